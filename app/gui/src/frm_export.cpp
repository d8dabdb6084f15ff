/*
 * Shows one conversion run's progress: a line list, a deck bar, and one page bar per deck in
 * progress. bars_, barDeck_ and barText_ are parallel vectors of equal length, with slot 0 always
 * pageProgressBar. ShowDeck claims a slot that is free or already holds that deck, adding a bar
 * when none is free; EndDeck frees the slot. relabel rebuilds every bar's format from barText_ and
 * the deck names. BeginRun resets all of this and must come before each run; the constructor calls
 * it once.
 */
#include "frm_export.h"

#include <algorithm>

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "frm_form.h"

namespace pressmark::gui {
namespace {
const QString kExportingCaption = QStringLiteral("Exporting...");
// Must match the main window's question text: when a run ends, its closeStopQuestions answers No
// to any visible box it finds by this text.
const QString kStopQuestion = QStringLiteral("Stop Exporting Now ? ");
}  // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar without close or minimize
// buttons.
TfrmExport::TfrmExport(TfrmForm& owner)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), owner_(owner) {
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("Exporting"));
    setModal(false);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    cLabel = new QLabel(kExportingCaption, this);
    cLabel->setObjectName(QStringLiteral("cLabel"));
    cLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->addWidget(cLabel);

    exportListBox = new QListWidget(this);
    exportListBox->setObjectName(QStringLiteral("exportListBox"));
    exportListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    exportListBox->setSortingEnabled(false);
    exportListBox->setMinimumHeight(40);
    // Long lines (a failure's reason) can be read by scrolling sideways or
    // as the line's tooltip.
    exportListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(exportListBox, 1);

    deckProgressBar = new QProgressBar(this);
    deckProgressBar->setObjectName(QStringLiteral("deckProgressBar"));
    layout->addWidget(deckProgressBar);
    barLayout_ = new QVBoxLayout;
    barLayout_->setSpacing(4);
    layout->addLayout(barLayout_);
    pageProgressBar = new QProgressBar(this);
    pageProgressBar->setObjectName(QStringLiteral("pageProgressBar"));
    barLayout_->addWidget(pageProgressBar);
    // One entry per bar in each of the three vectors; every later push keeps them the same length.
    bars_.push_back(pageProgressBar);
    barDeck_.push_back(-1);
    barText_.emplace_back();

    Button1 = new QPushButton(QStringLiteral("&Abort"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(75);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, &TfrmExport::Button1Click);
    resize(293, 177);
    BeginRun();
}

void TfrmExport::BeginRun() {
    exportListBox->clear();
    cLabel->setText(kExportingCaption);
    // Range 0 to 1 at value 0 shows an empty bar until the first deck gives the real count.
    deckProgressBar->setRange(0, 1);
    deckProgressBar->setValue(0);
    deckProgressBar->setFormat(QStringLiteral("Deck %v of %m"));
    deckNames_.clear();
    decks_ = 0;
    firstBarDeck_ = -1;
    // Bars made by earlier runs are kept but hidden, leaving only the first visible.
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        barDeck_[i] = -1;
        barText_[i] = QStringLiteral("Page %v of %m");
        bars_[i]->setRange(0, 1);
        bars_[i]->setValue(0);
        bars_[i]->setFormat(QStringLiteral("Page %v of %m"));
        bars_[i]->setVisible(i == 0);
    }
    Button1->setEnabled(true);
}

void TfrmExport::AddLine(const QString& text) {
    auto* item = new QListWidgetItem(text, exportListBox);
    // The full line is also the tooltip, for lines wider than the list.
    item->setToolTip(text);
    exportListBox->scrollToBottom();
}

QProgressBar* TfrmExport::barOf(int deck) const {
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (barDeck_[i] == deck) return bars_[i];
    return nullptr;
}

// Stores the text in the bar's slot; relabel then rebuilds every bar's format, so deck names
// appear or go as the count of decks in progress changes.
void TfrmExport::setBarText(QProgressBar* bar, int deck, const QString& text) {
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (bars_[i] == bar) barText_[i] = text;
    (void)deck;
    relabel();
}

void TfrmExport::relabel() {
    const auto inProgress = std::count_if(barDeck_.begin(), barDeck_.end(), [](int deck) { return deck >= 0; });
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        // Each bar says whose it is, one deck at a time as well as several.
        const int deck = barDeck_[i] >= 0 ? barDeck_[i] : i == 0 ? firstBarDeck_ : -1;
        const QString name = deck >= 0 ? deckNames_.value(deck) : QString();
        // Qt still fills in %v and %m after the name is added, e.g. "Q3: Page 4 of 12".
        bars_[i]->setFormat(!name.isEmpty() ? name + QStringLiteral(": ") + barText_[i] : barText_[i]);
    }
    // decks_ is only set by ShowDeck. With two decks running this reads "2 decks in progress, 3 of
    // 10 done"; with one, lastDeck_ 3 gives "Deck 4 of 10".
    if (decks_ > 0)
        deckProgressBar->setFormat(inProgress > 1
                                       ? QStringLiteral("%1 decks in progress, %v of %m done").arg(inProgress)
                                       : QStringLiteral("Deck %1 of %2").arg(lastDeck_ + 1).arg(decks_));
}

void TfrmExport::ShowDeck(int deck, int decks, const QString& name) {
    deckProgressBar->setRange(0, decks);
    lastDeck_ = deck;
    decks_ = decks;
    if (!name.isEmpty()) deckNames_[deck] = name;
    std::size_t slot = 0;
    while (slot < bars_.size() && barDeck_[slot] != -1 && barDeck_[slot] != deck) ++slot;
    if (slot == bars_.size()) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("pageProgressBar%1").arg(slot + 1));
        barLayout_->addWidget(bar);
        bars_.push_back(bar);
        barDeck_.push_back(-1);
        barText_.emplace_back();
        // Room for the new bar, the list keeping its height.
        resize(width(), height() + bar->sizeHint().height() + barLayout_->spacing());
    }
    barDeck_[slot] = deck;
    if (slot == 0) firstBarDeck_ = deck;
    QProgressBar* bar = bars_[slot];
    bar->setVisible(true);
    bar->setRange(0, 1);
    bar->setValue(0);
    setBarText(bar, deck, QStringLiteral("Rendering slides..."));
}

void TfrmExport::ShowSlidesExported(int deck, int slides, int total) {
    QProgressBar* bar = barOf(deck);
    // A deck without a bar, for example one reporting after EndDeck, falls back to the first bar.
    if (bar == nullptr) bar = pageProgressBar;
    if (total > 0) {
        bar->setRange(0, total);
        // Clamped so a count above the total still shows a full bar.
        bar->setValue(std::min(slides, total));
        setBarText(bar, deck, QStringLiteral("Rendering slide %1 of %2").arg(slides).arg(total));
    } else {
        // Total unknown: the bar stays empty and the text gives the count, e.g. "3 slides
        // rendered".
        bar->setRange(0, 1);
        bar->setValue(0);
        setBarText(bar, deck,
                   slides == 1 ? QStringLiteral("1 slide rendered") : QStringLiteral("%1 slides rendered").arg(slides));
    }
}

void TfrmExport::ShowPage(int deck, int page, int pages) {
    QProgressBar* bar = barOf(deck);
    if (bar == nullptr) bar = pageProgressBar;
    bar->setRange(0, pages);
    bar->setValue(page);
    setBarText(bar, deck, QStringLiteral("Page %v of %m"));
}

void TfrmExport::EndDeck(int deck) {
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        if (barDeck_[i] != deck) continue;
        barDeck_[i] = -1;
        // The first bar stays with the last page it showed; the others go.
        if (i > 0) bars_[i]->hide();
    }
    relabel();
}

void TfrmExport::ShowDeckDone(int decksDone, int decks) {
    deckProgressBar->setRange(0, decks);
    deckProgressBar->setValue(decksDone);
}

void TfrmExport::ShowStopping() {
    cLabel->setText(QStringLiteral("Stopping..."));
    // Disabled so a second stop cannot be asked for while the first is pending.
    Button1->setEnabled(false);
}

bool TfrmExport::confirmStop() {
    if (!owner_.Services().AskYesNo(this, kStopQuestion)) return false;
    // The answer may come after the run ended on its own.
    if (owner_.Exporting) owner_.StopExporting();
    return true;
}

void TfrmExport::Button1Click() {
    // The window stays open until the run has stopped, showing that it is
    // stopping; the run ends at its next page or deck boundary.
    if (owner_.Exporting) confirmStop();
}

// Escape goes through close(), so it meets closeEvent's stop question instead of just hiding the
// window.
void TfrmExport::reject() { close(); }

void TfrmExport::closeEvent(QCloseEvent* event) {
    // Closing during a run is a request to stop it; answering No keeps both
    // the run and its window.
    if (owner_.Exporting && !confirmStop()) {
        // Ignoring the event keeps the window open while the run continues.
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace pressmark::gui
