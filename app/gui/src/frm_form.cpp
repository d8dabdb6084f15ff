#include "frm_form.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <array>
#include <filesystem>

#include <algorithm>

#include "about_form.h"
#include "artwork.h"
#include "export_thread.h"
#include "frm_export.h"
#include "ini_file.h"
#include "page_options_form.h"
#include "pressmark/app/job.h"
#include "pressmark/app/slide_files.h"
#include "pressmark/app/tables.h"
#include "pressmark/base/errors.h"
#include "pressmark/base/shown_text.h"
#include "product_info.h"

namespace pressmark::gui {
namespace {

const QString kSection = QStringLiteral("Set");
// Settings defaults: PDF, A4, RLE (the destination defaults to the home folder).
constexpr int kDefaultFormat = 0;
constexpr int kDefaultPaper = static_cast<int>(DefaultPaperIndex);
constexpr int kDefaultCompression = DefaultCompressionIndex;
constexpr int kDefaultLinks = 0;  // links of a deck not followed
// Settings keys of the page options dialog, in TPageOptions order.
constexpr std::array<const char*, 9> kPageKeys{"pageOrientation", "pagePosition", "pageMono",
                                               "slideWidth",      "slideHeight",  "slideDpi",
                                               "jpegQuality",     "jpegChroma",   "searchableText"};
constexpr int kMaxSlideSide = MaxSlideSide;
constexpr int kColumnNo = 0, kColumnName = 1, kColumnPath = 2, kColumnStatus = 3;
// The name the file gives a row (before names are made unique for a run).
constexpr int kBaseNameRole = Qt::UserRole;
// The file's path as it is; the column shows it with control characters
// escaped (ShownText), as it shows the names.
constexpr int kPathRole = Qt::UserRole + 1;
// Settings keys of the window's place, written once it differs from the default.
constexpr std::array<const char*, 4> kPlaceKeys{"windowLeft", "windowTop", "windowWidth", "windowHeight"};
const QString kStopQuestion = QStringLiteral("Stop Exporting Now ? ");

// Every presentation the office reads; the dialog shows them under one filter.
const QString kImportFilter = QStringLiteral("Powerpoint File (%1)").arg(QString::fromStdString(DeckFilePatterns()));

// The job's name is the one the run writes the documents under (the command
// line's too): "Q3.review.ppt" is "Q3", ".hidden.ppt" is ".hidden".
QString JobName(const QString& path) { return QString::fromStdString(JobNameFromPath(path.toStdString())); }
// Text as the list shows it: a file's name may hold control characters,
// which would otherwise break the row or forge one.
QString Shown(const QString& text) { return QString::fromStdString(ShownText(text.toStdString())); }

QString homeFolder() { return QDir::homePath(); }

// How many decks a run converts at a time: "auto" (one per processor core,
// the default, also for files written before the key existed) or 1 to 64.
// Read only: the program never writes it, so the file keeps the user's line
// as it is and an old file stays as it was.
const QString kParallelKey = QStringLiteral("parallelDecks");
const QString kAutomatic = QStringLiteral("auto");

unsigned WorkersFromSetting(const QString& text) {
    bool ok = false;
    const int count = text.trimmed().toInt(&ok);
    return ok && count >= 1 && count <= 64 ? unsigned(count) : 0;
}

// Keys beyond the original four: a value at its default is written only when
// the file has the key already, so that a file of someone who never changed
// it keeps its bytes.
void WriteUnlessDefault(TIniFile& ini, const QString& key, int value, int def) {
    const bool present = ini.ReadString(kSection, key, QStringLiteral("\x01")) != QStringLiteral("\x01");
    if (value != def || present) ini.WriteInteger(kSection, key, value);
}

int indexOrDefault(int stored, int count, int def) { return stored >= 0 && stored < count ? stored : def; }

// A control of the layout: at least the size it has in the window's default
// look, more when its text needs more (a larger font); see fitToContents.
const char* const kLookSize = "pressmarkLookSize";
template <typename W>
W* sized(W* widget, const char* name, int w, int h = 0) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setProperty(kLookSize, QSize(w, h));
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return widget;
}

// The width a control's text needs in its font: a label's or button's whole
// text (with the button's icon and a margin), a list's widest entry with its
// arrow; the links list is measured by its default entry, as its longer
// entries never fitted.
int TextWidth(QWidget* widget) {
    widget->ensurePolished();  // the start button's font comes from its style sheet
    const QFontMetrics metrics(widget->font());
    if (auto* label = qobject_cast<QLabel*>(widget)) return metrics.horizontalAdvance(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return metrics.horizontalAdvance(QString(button->text()).remove(u'&')) + icon + 16;
    }
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        int widest = 0;
        const int entries = box->objectName() == QLatin1String("linksComboBox") ? 1 : box->count();
        for (int i = 0; i < entries; ++i) widest = std::max(widest, metrics.horizontalAdvance(box->itemText(i)));
        return widest + 32;
    }
    return 0;
}

// Gives each sized control, now that it holds its texts, the larger of its
// default look's width and what its text needs as its least width: the
// window is never made so small that a text is cut.
void fitToContents(QWidget& window) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QVariant look = widget->property(kLookSize);
        if (!look.isValid()) continue;
        const QSize size = look.toSize();
        const int width = std::max(size.width(), TextWidth(widget));
        widget->setMinimumSize(width, std::max(size.height(), widget->minimumSizeHint().height()));
        widget->setMaximumWidth(width);
    }
}

// What each compression does to the two kinds of page, as the list's
// tooltips say it (a 800 x 600 slide is 1.44 MB of colour samples).
QString CompressionTip(int index) {
    if (index < 0 || index >= int(CompressionNames.size())) return {};
    const std::string_view name = CompressionNames[std::size_t(index)];
    if (name == "rle")
        return QStringLiteral(
            "RLE: colour pages are stored uncompressed, about 1.4 MB a slide "
            "(run-length coded in PostScript); black-and-white pages are run-length coded");
    if (name == "g3")
        return QStringLiteral(
            "G3Fax: colour pages are stored uncompressed, about 1.4 MB a slide "
            "(run-length coded in PostScript); black-and-white pages become Group 3 fax pages");
    if (name == "g4")
        return QStringLiteral(
            "G4Fax: colour pages are stored uncompressed, about 1.4 MB a slide "
            "(run-length coded in PostScript); black-and-white pages become Group 4 fax pages, "
            "the smallest");
    if (name == "jpeg")
        return QStringLiteral(
            "Jpeg: colour pages are JPEG-coded, small but lossy (soft edges around text); "
            "black-and-white pages become Group 3 fax pages");
    if (name == "lzw") return QStringLiteral("LZW: colour and black-and-white pages are LZW-coded, lossless");
    if (name == "flate")
        return QStringLiteral(
            "Flate: colour and black-and-white pages are Flate-coded, lossless; "
            "the smallest lossless choice for colour slides");
    if (name == "auto")
        return QStringLiteral(
            "Auto: each page gets its own coding: colour pages Flate, a palette image, or a JPEG only where "
            "it looks the same as the slide; black-and-white pages become Group 4 fax pages");
    return {};
}

// A document's size as the progress line gives it: "216 MB", "1.46 MB", "84.2 kB".
QString SizeText(qint64 bytes) {
    const auto scaled = [](double value, const char* unit) {
        const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
        return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QLatin1String(unit);
    };
    if (bytes >= 1000 * 1000) return scaled(double(bytes) / 1e6, "MB");
    if (bytes >= 1000) return scaled(double(bytes) / 1e3, "kB");
    return QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

QStringList PresentationsIn(const QStringList& paths, QList<TRefusedPath>* refused) {
    // The command line finds decks by the same rule (ListDecks), so both
    // give one folder the same decks in the same order.
    QStringList found;
    const auto refuse = [refused](const QString& path, const char* reason) {
        if (refused) refused->append({path, QString::fromLatin1(reason)});
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            std::vector<std::filesystem::path> inside;
            try {
                inside = ListDecks(QFile::encodeName(info.absoluteFilePath()).toStdString());
            } catch (const ReadError&) {
                refuse(path, "the folder cannot be read");
                continue;
            }
            for (const auto& deck : inside) found << QFile::decodeName(QByteArray::fromStdString(deck.string()));
            if (inside.empty()) refuse(path, "the folder holds no presentation");
        } else if (!info.exists()) {
            refuse(path, "no such file or folder");
        } else if (info.isFile() && IsDeckFileName(QFile::encodeName(info.fileName()).toStdString())) {
            found << info.absoluteFilePath();
        } else {
            refuse(path, "not a presentation");
        }
    }
    return found;
}

QString SettingsFileNameFor(const QString& programPath, const QString& configHome) {
    const QFileInfo program(programPath);
    const QFileInfo beside(program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ini"));
    if (beside.isFile() && beside.isWritable()) return beside.absoluteFilePath();
    return configHome + QStringLiteral("/pressmark/slidepress.ini");
}

QString SettingsSeedFor(const QString& programPath, const QString& settingsFileName) {
    const QFileInfo program(programPath);
    const QFileInfo beside(program.absolutePath() + u'/' + program.completeBaseName() + QStringLiteral(".ini"));
    if (QFileInfo::exists(settingsFileName) || !beside.isFile() ||
        beside.absoluteFilePath() == QFileInfo(settingsFileName).absoluteFilePath())
        return {};
    return beside.absoluteFilePath();
}

QString DefaultSettingsFileName() {
    return SettingsFileNameFor(QCoreApplication::applicationFilePath(),
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

TfrmForm::TfrmForm(TFormServices services, QString settingsFileName, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      services_(std::move(services)),
      settingsFileName_(std::move(settingsFileName)) {
    // The control comes first: when it is not registered nothing else is built.
    if (services_.CreateControl) Slideport = services_.CreateControl();

    setObjectName(QStringLiteral("frmForm"));
    setWindowTitle(kProductName);
    setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    buildControls();
    // The layout's minimum may exceed the default size with a large font.
    resize(DefaultSize.expandedTo(minimumSizeHint()));
    openedSize_ = size();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    placedAt_ = pos();

    // The About box's link is the help as well, with the same messages.
    aboutForm_ = new TaboutForm(this, [this](const QUrl& url) {
        if (url == ProductHomePage())
            openHelp();
        else
            services_.OpenUrl(url);
    });
    pageOptionsForm_ = new TPageOptionsForm(this);
    connect(pageOptionsForm_, &QDialog::accepted, this, [this] { pageOptions_ = pageOptionsForm_->Options(); });
    frmExport_ = new TfrmExport(*this);

    worker_ = std::make_unique<TExportThread>(services_.RunConversion);
    connect(worker_.get(), &TExportThread::LineAdded, frmExport_, &TfrmExport::AddLine);
    connect(worker_.get(), &TExportThread::DeckStarted, frmExport_, [this](int deck, int decks) {
        const QTreeWidgetItem* row = ListView->topLevelItem(deck);
        frmExport_->ShowDeck(deck, decks, row ? row->text(kColumnName) : QString());
    });
    connect(worker_.get(), &TExportThread::SlidesExported, frmExport_, &TfrmExport::ShowSlidesExported);
    connect(worker_.get(), &TExportThread::PageDone, frmExport_, &TfrmExport::ShowPage);
    connect(worker_.get(), &TExportThread::DocumentWritten, this, &TfrmForm::onDocumentWritten);
    connect(worker_.get(), &TExportThread::DeckFinished, this, &TfrmForm::onDeckFinished);
    connect(worker_.get(), &TExportThread::RunFailed, this, [this](const QString& message) {
        frmExport_->AddLine(message);
        services_.Error(this, message);
    });
    connect(worker_.get(), &QThread::finished, this, &TfrmForm::onRunEnded);
}

TfrmForm::~TfrmForm() {
    // Stop and join the worker before the windows it reports to go away.
    worker_.reset();
}

void TfrmForm::buildControls() {
    // Laid out so that the default size gives the original look (each
    // control's place and size in a comment where it matters), the job list
    // takes what the window grows by and every text gets the room its font
    // needs.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 8, 6);
    rows->setSpacing(0);

    // Import (8, 8) and Remove... (106, 8) on the left, Help (468, 8) on the right, 92 x 30 each.
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    importButton = sized(new QPushButton(QStringLiteral(" Import"), this), "importButton", 92, 30);
    importButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    removeButton = sized(new QPushButton(QStringLiteral("Remove..."), this), "removeButton", 92, 30);
    removeButton->setEnabled(false);
    helpSpeedButton = sized(new QToolButton(this), "helpSpeedButton", 92, 30);
    helpSpeedButton->setText(QStringLiteral("  Help"));
    helpSpeedButton->setPopupMode(QToolButton::InstantPopup);
    buildHelpMenu();
    top->addWidget(importButton);
    top->addWidget(removeButton);
    top->addStretch(1);
    top->addWidget(helpSpeedButton);
    rows->addLayout(top);
    rows->addSpacing(8);

    // The job list (8, 46, 552 x 226), with the picture that covers it while it is empty.
    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setColumnCount(4);
    ListView->setHeaderLabels(
        {QStringLiteral("NO."), QStringLiteral("Name"), QStringLiteral("Path"), QStringLiteral("Status")});
    // The path takes whatever the other columns leave, so the status stays in
    // view also beside a scroll bar; the status is never narrower than its
    // longest word.
    const int statusWidth = std::max(75, ListView->fontMetrics().horizontalAdvance(QStringLiteral("Completed")) +
                                             2 * ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12);
    const int widths[] = {40, 100, 333, statusWidth};
    for (int c = 0; c < 4; ++c) {
        ListView->setColumnWidth(c, widths[c]);
        ListView->headerItem()->setTextAlignment(c,
                                                 c == kColumnNo ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    }
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    ListView->setUniformRowHeights(true);
    ListView->setAllColumnsShowFocus(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->setSectionsMovable(false);
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionResizeMode(kColumnPath, QHeaderView::Stretch);
    ListView->setMinimumSize(200, 60);
    // Grid lines between cells, as a report-style list shows them.
    ListView->setStyleSheet(
        QStringLiteral("QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"
                       // An item style replaces the native selection look, so it is restated.
                       "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"
                       // The item style also hides the focus frame: the list says it has the keys.
                       "QTreeView:focus { border: 1px solid palette(highlight); }"));
    auto* removeKey = new QShortcut(QKeySequence::Delete, ListView, this, &TfrmForm::removeButtonClick);
    removeKey->setContext(Qt::WidgetShortcut);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* picture = new QLabel(Panel);
    picture->setObjectName(QStringLiteral("PanelImage"));
    Panel->installEventFilter(this);
    auto* listArea = new QGridLayout;
    listArea->addWidget(ListView, 0, 0);
    listArea->addWidget(Panel, 0, 0);
    rows->addLayout(listArea, 1);
    Panel->raise();
    rows->addSpacing(11);

    // Two rows of choices in columns: labels (8 to 80), the fields (80 to
    // 388, then 10 free), "Compression:" and Browse (398), the compression
    // list and Open (482 to 560).
    auto* choices = new QGridLayout;
    choices->setSpacing(0);
    choices->setVerticalSpacing(10);
    choices->setColumnStretch(1, 1);
    const auto label = [this](const char* text, const char* name, int width) {
        auto* widget = sized(new QLabel(QString::fromLatin1(text), this), name, width);
        widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return widget;
    };
    auto* formateLabel = label("Formate:", "formateLabel", 72);
    formateComboBox = sized(new QComboBox(this), "formateComboBox", 120, 26);
    formateComboBox->addItems({QStringLiteral("Adobe PDF"), QStringLiteral("PostScript")});
    auto* sizeLabel = label("Size", "sizeLabel", 32);
    sizeComboBox = sized(new QComboBox(this), "sizeComboBox", 140, 26);
    for (const std::string_view text : PaperItemTexts) sizeComboBox->addItem(QString::fromUtf8(text));
    auto* compLabel = label("Compression:", "compLabel", 84);
    compComboBox = sized(new QComboBox(this), "compComboBox", 78, 26);
    for (const std::string_view text : CompressionItemTexts) {
        compComboBox->addItem(QString::fromUtf8(text));
        compComboBox->setItemData(compComboBox->count() - 1, CompressionTip(compComboBox->count() - 1),
                                  Qt::ToolTipRole);
    }
    // The closed list says what its current choice does as well.
    connect(compComboBox, &QComboBox::currentIndexChanged, compComboBox,
            [this](int index) { compComboBox->setToolTip(CompressionTip(index)); });
    formateComboBox->setCurrentIndex(kDefaultFormat);
    sizeComboBox->setCurrentIndex(kDefaultPaper);
    compComboBox->setCurrentIndex(kDefaultCompression);
    compComboBox->setToolTip(CompressionTip(kDefaultCompression));
    auto* formatAndSize = new QHBoxLayout;
    formatAndSize->setSpacing(0);
    formatAndSize->addWidget(formateComboBox);
    formatAndSize->addSpacing(14);
    formatAndSize->addWidget(sizeLabel);
    formatAndSize->addSpacing(2);
    formatAndSize->addWidget(sizeComboBox);
    // 10 pixels before "Compression:", given up first when a larger font needs the room.
    formatAndSize->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding));
    choices->addWidget(formateLabel, 0, 0);
    choices->addLayout(formatAndSize, 0, 1);
    choices->addWidget(compLabel, 0, 2);
    choices->addWidget(compComboBox, 0, 3);

    auto* outputLabel = label("Destination:", "outputLabel", 72);
    outputEdit = new QLineEdit(homeFolder(), this);
    outputEdit->setObjectName(QStringLiteral("outputEdit"));
    outputEdit->setMinimumHeight(26);
    outputEdit->setReadOnly(true);
    outputEdit->setToolTip(QStringLiteral("Output Path"));
    browseBitBtn = sized(new QPushButton(QStringLiteral("Browse"), this), "browseBitBtn", 78, 28);
    browseBitBtn->setToolTip(QStringLiteral("Select  Output Path"));
    openBitBtn = sized(new QPushButton(QStringLiteral("Open"), this), "openBitBtn", 78, 28);
    openBitBtn->setToolTip(QStringLiteral("Open Path"));
    auto* destination = new QHBoxLayout;
    destination->setSpacing(0);
    destination->addWidget(outputEdit, 1);
    destination->addSpacing(10);
    choices->addWidget(outputLabel, 1, 0);
    choices->addLayout(destination, 1, 1);
    choices->addWidget(browseBitBtn, 1, 2, Qt::AlignLeft);
    choices->addWidget(openBitBtn, 1, 3, Qt::AlignRight);
    rows->addLayout(choices);
    rows->addSpacing(9);

    // Links (8, 360; list from 52 to 302), Page... (312) and the start button (440 to 560, 36 high).
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    auto* linksLabel = label("Links:", "linksLabel", 42);
    linksComboBox = sized(new QComboBox(this), "linksComboBox", 250, 26);
    linksComboBox->addItems({QStringLiteral("Not followed (deck contents only)"),
                             QStringLiteral("Only files beside the deck"),
                             QStringLiteral("All, also the network (trusted decks only)")});
    linksComboBox->setToolTip(
        QStringLiteral("Linked pictures, media and OLE links of the presentations. "
                       "Macros never run."));
    linksComboBox->setCurrentIndex(kDefaultLinks);
    // Choices beyond the original ones live in a dialog, so that the window
    // keeps its controls.
    pageButton = sized(new QPushButton(QStringLiteral("Page..."), this), "pageButton", 96, 28);
    pageButton->setToolTip(QStringLiteral("Orientation, position, black and white, slide size"));
    startButton = sized(new QPushButton(QStringLiteral("Star"), this), "startButton", 120, 36);
    startButton->setDefault(true);
    startButton->setEnabled(false);
    startButton->setStyleSheet(
        QStringLiteral("QPushButton { color: #1b8a1b; font-weight: bold; font-size: 16pt; }"
                       "QPushButton:disabled { color: #8fb88f; }"));
    bottom->addWidget(linksLabel);
    bottom->addSpacing(2);
    bottom->addWidget(linksComboBox);
    bottom->addSpacing(10);
    bottom->addWidget(pageButton);
    bottom->addStretch(1);
    bottom->addSpacing(8);
    bottom->addWidget(startButton);
    rows->addLayout(bottom);

    // The control's place: never shown, outside the layout.
    SlideportArea = new QWidget(this);
    SlideportArea->setObjectName(QStringLiteral("Slideport"));
    SlideportArea->setGeometry(440, 392, 100, 50);
    SlideportArea->setAttribute(Qt::WA_NativeWindow);
    SlideportArea->setAttribute(Qt::WA_DontCreateNativeAncestors);
    SlideportArea->hide();

    connect(importButton, &QPushButton::clicked, this, &TfrmForm::importButtonClick);
    connect(removeButton, &QPushButton::clicked, this, &TfrmForm::removeButtonClick);
    connect(browseBitBtn, &QPushButton::clicked, this, &TfrmForm::browseBitBtnClick);
    connect(openBitBtn, &QPushButton::clicked, this, &TfrmForm::openBitBtnClick);
    connect(startButton, &QPushButton::clicked, this, &TfrmForm::startButtonClick);
    connect(pageButton, &QPushButton::clicked, this, &TfrmForm::pageButtonClick);
    fitToContents(*this);
    setTabOrderAsShown();
}

void TfrmForm::setTabOrderAsShown() {
    // Row by row, left to right, as the window shows them.
    const QList<QWidget*> order{importButton,  removeButton, helpSpeedButton, ListView,     formateComboBox,
                                sizeComboBox,  compComboBox, outputEdit,      browseBitBtn, openBitBtn,
                                linksComboBox, pageButton,   startButton};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

bool TfrmForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel && event->type() == QEvent::Resize) {
        auto* picture = Panel->findChild<QLabel*>(QStringLiteral("PanelImage"));
        picture->setGeometry(Panel->contentsRect());
        picture->setPixmap(PanelPicture(Panel->contentsRect().size()));
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmForm::pageButtonClick() {
    pageOptionsForm_->SetOptions(pageOptions_);
    pageOptionsForm_->open();
}

void TfrmForm::buildHelpMenu() {
    helpMenu = new QMenu(helpSpeedButton);
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    const auto add = [this](const char* name, const QString& text, void (TfrmForm::*handler)()) {
        QAction* action = helpMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
    };
    add("erer1", QStringLiteral("Help"), &TfrmForm::erer1Click);
    add("Home1", QStringLiteral("Home Page"), &TfrmForm::Home1Click);
    add("Abo1", QStringLiteral("About..."), &TfrmForm::Abo1Click);
    helpSpeedButton->setMenu(helpMenu);
}

// ---- settings ----

void TfrmForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!settingsRead_) FormShow();
}

void TfrmForm::FormShow() {
    settingsRead_ = true;
    readSettings();
}

void TfrmForm::readSettings() {
    const QString seed = SettingsSeedFor(QCoreApplication::applicationFilePath(), settingsFileName_);
    const TIniFile ini(seed.isEmpty() ? settingsFileName_ : seed);
    formateComboBox->setCurrentIndex(
        indexOrDefault(ini.ReadInteger(kSection, QStringLiteral("formateComboBox"), kDefaultFormat),
                       formateComboBox->count(), kDefaultFormat));
    sizeComboBox->setCurrentIndex(
        indexOrDefault(ini.ReadInteger(kSection, QStringLiteral("sizeComboBox"), kDefaultPaper), sizeComboBox->count(),
                       kDefaultPaper));
    compComboBox->setCurrentIndex(
        indexOrDefault(ini.ReadInteger(kSection, QStringLiteral("compComboBox"), kDefaultCompression),
                       compComboBox->count(), kDefaultCompression));
    outputEdit->setText(ini.ReadString(kSection, QStringLiteral("outputEdit"), homeFolder()));
    linksComboBox->setCurrentIndex(
        indexOrDefault(ini.ReadInteger(kSection, QStringLiteral("linksComboBox"), kDefaultLinks),
                       linksComboBox->count(), kDefaultLinks));
    // Keys of the page options dialog; files without them give the defaults.
    const TPageOptions defaults;
    const auto inRange = [&](const char* key, int def, int low, int high) {
        const int value = ini.ReadInteger(kSection, QString::fromLatin1(key), def);
        return value >= low && value <= high ? value : def;
    };
    pageOptions_.Orientation = inRange(kPageKeys[0], defaults.Orientation, 0, 2);
    pageOptions_.Position = inRange(kPageKeys[1], defaults.Position, 0, 1);
    pageOptions_.Mono = inRange(kPageKeys[2], defaults.Mono, 0, 2);
    pageOptions_.SlideWidth = inRange(kPageKeys[3], defaults.SlideWidth, 1, kMaxSlideSide);
    pageOptions_.SlideHeight = inRange(kPageKeys[4], defaults.SlideHeight, 1, kMaxSlideSide);
    // Off, or a resolution the command line would accept as well.
    const int dpi = ini.ReadInteger(kSection, QString::fromLatin1(kPageKeys[5]), defaults.Dpi);
    pageOptions_.Dpi = dpi == 0 || (dpi >= MinSlideDpi && dpi <= MaxSlideDpi) ? dpi : defaults.Dpi;
    pageOptions_.JpegQuality = inRange(kPageKeys[6], defaults.JpegQuality, 1, 100);
    pageOptions_.JpegChroma = inRange(kPageKeys[7], defaults.JpegChroma, 0, 1);
    pageOptions_.SearchableText = inRange(kPageKeys[8], defaults.SearchableText, 0, 1);
    workers_ = WorkersFromSetting(ini.ReadString(kSection, kParallelKey, kAutomatic));
    readWindowPlace(ini);
}

void TfrmForm::readWindowPlace(const TIniFile& ini) {
    const auto value = [&](std::size_t key, int def) {
        return ini.ReadInteger(kSection, QString::fromLatin1(kPlaceKeys[key]), def);
    };
    const QSize size(value(2, width()), value(3, height()));
    // A size beyond every screen (or below the layout's minimum) is not kept.
    const QSize screens = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualSize()
                                                           : QSize(16384, 16384);
    if (size.width() <= screens.width() && size.height() <= screens.height())
        resize(size.expandedTo(minimumSizeHint()));
    const QPoint at(value(0, pos().x()), value(1, pos().y()));
    // Only a place where the title bar can be reached on some screen.
    if (at != pos() && QGuiApplication::screenAt(at + QPoint(width() / 2, 8)) != nullptr) move(at);
    placedAt_ = pos();
}

void TfrmForm::writeWindowPlace(TIniFile& ini) const {
    // Like the page options: a key at its default is written only when the
    // file has it already, so that an unmoved window adds nothing to a file.
    const QPoint at = isVisible() ? pos() : placedAt_;
    const int values[] = {at.x(), at.y(), width(), height()};
    const int defaults[] = {placedAt_.x(), placedAt_.y(), openedSize_.width(), openedSize_.height()};
    const bool moved = at != placedAt_;
    for (std::size_t i = 0; i < kPlaceKeys.size(); ++i) {
        // The place is kept as a whole once the window moved.
        const int def = i < 2 && moved ? values[i] + 1 : defaults[i];
        WriteUnlessDefault(ini, QString::fromLatin1(kPlaceKeys[i]), values[i], def);
    }
}

void TfrmForm::writeSettings() {
    // The first save keeps every line of the file the settings came from.
    if (const QString seed = SettingsSeedFor(QCoreApplication::applicationFilePath(), settingsFileName_);
        !seed.isEmpty() && QDir().mkpath(QFileInfo(settingsFileName_).absolutePath()) &&
        QFile::copy(seed, settingsFileName_))
        QFile::setPermissions(settingsFileName_, QFile::ReadOwner | QFile::WriteOwner);
    TIniFile ini(settingsFileName_);
    ini.WriteInteger(kSection, QStringLiteral("formateComboBox"), formateComboBox->currentIndex());
    ini.WriteInteger(kSection, QStringLiteral("sizeComboBox"), sizeComboBox->currentIndex());
    ini.WriteInteger(kSection, QStringLiteral("compComboBox"), compComboBox->currentIndex());
    ini.WriteString(kSection, QStringLiteral("outputEdit"), outputEdit->text());
    WriteUnlessDefault(ini, QStringLiteral("linksComboBox"), linksComboBox->currentIndex(), kDefaultLinks);
    // A page option at its default is written only when the file already has
    // its key, so a file of someone who never changed them keeps the original
    // four keys.
    const TPageOptions defaults;
    const int values[] = {pageOptions_.Orientation, pageOptions_.Position,    pageOptions_.Mono,
                          pageOptions_.SlideWidth,  pageOptions_.SlideHeight, pageOptions_.Dpi,
                          pageOptions_.JpegQuality, pageOptions_.JpegChroma,  pageOptions_.SearchableText};
    const int defaultValues[] = {defaults.Orientation, defaults.Position,    defaults.Mono,
                                 defaults.SlideWidth,  defaults.SlideHeight, defaults.Dpi,
                                 defaults.JpegQuality, defaults.JpegChroma,  defaults.SearchableText};
    static_assert(std::size(values) == kPageKeys.size() && std::size(defaultValues) == kPageKeys.size());
    for (std::size_t i = 0; i < kPageKeys.size(); ++i) {
        const QString key = QString::fromLatin1(kPageKeys[i]);
        const bool present = ini.ReadString(kSection, key, QStringLiteral("\x01")) != QStringLiteral("\x01");
        if (values[i] != defaultValues[i] || present) ini.WriteInteger(kSection, key, values[i]);
    }
    writeWindowPlace(ini);
    ini.UpdateFile();
}

void TfrmForm::FormClose() {
    try {
        writeSettings();
    } catch (const WriteError&) {
        // Said once; the choices are lost for this session but the user can leave.
        if (!settingsErrorShown_) {
            settingsErrorShown_ = true;
            services_.Error(this,
                            QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(settingsFileName_)));
        }
    }
}

void TfrmForm::closeEvent(QCloseEvent* event) {
    if (RunInProgress() && Exporting && !services_.AskYesNo(this, kStopQuestion)) {
        event->ignore();
        return;
    }
    closing_ = true;
    if (RunInProgress()) StopExporting();
    FormClose();
    frmExport_->hide();
    aboutForm_->hide();
    event->accept();
}

// ---- job list ----

namespace {
QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}
}  // namespace

void TfrmForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!RunInProgress() && !PresentationsIn(LocalFiles(event->mimeData())).isEmpty()) event->acceptProposedAction();
}

void TfrmForm::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (RunInProgress() || PresentationsIn(paths).isEmpty()) return;
    event->acceptProposedAction();
    // The message (if any) comes after the drop has ended, so that the file
    // manager the files came from is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { AddPaths(paths); });
}

void TfrmForm::followList() {
    const bool hasRows = ListView->topLevelItemCount() > 0;
    const bool idle = !RunInProgress();
    removeButton->setEnabled(hasRows && idle);
    startButton->setEnabled(hasRows && idle);
    importButton->setEnabled(idle);
    Panel->setVisible(!hasRows);
}

void TfrmForm::importButtonClick() {
    if (!services_.PresentationAppInstalled()) {
        services_.Information(this, QStringLiteral("PowerPoint   may   not   be   installed"));
        return;
    }
    AddFiles(services_.OpenFiles(this, QStringLiteral("Select PowerPoint Files"), kImportFilter));
}

void TfrmForm::AddFiles(const QStringList& files) {
    if (RunInProgress()) return;
    for (const QString& file : files) {
        auto* row = new QTreeWidgetItem(ListView);
        row->setText(kColumnNo, QString::number(ListView->topLevelItemCount()));
        row->setText(kColumnName, Shown(JobName(file)));
        row->setData(kColumnName, kBaseNameRole, JobName(file));
        const QString path = QFileInfo(file).absoluteFilePath();
        row->setText(kColumnPath, Shown(QDir::toNativeSeparators(path)));
        row->setData(kColumnPath, kPathRole, path);
        row->setText(kColumnStatus, QStringLiteral("-"));
        for (int c = kColumnName; c <= kColumnStatus; ++c) row->setTextAlignment(c, Qt::AlignCenter);
        row->setToolTip(kColumnPath, row->text(kColumnPath));
    }
    if (ListView->topLevelItemCount() > 0) ListView->setCurrentItem(ListView->topLevelItem(0));
    followList();
}

void TfrmForm::AddPaths(const QStringList& paths) {
    if (RunInProgress()) return;
    QList<TRefusedPath> refused;
    AddFiles(PresentationsIn(paths, &refused));
    if (refused.isEmpty()) return;
    QStringList lines{refused.size() == 1 ? QStringLiteral("1 file was not added:")
                                          : QStringLiteral("%1 files were not added:").arg(refused.size())};
    for (const TRefusedPath& path : refused)
        lines << QStringLiteral("%1 (%2)").arg(Shown(QDir::toNativeSeparators(path.Path)), Shown(path.Reason));
    services_.Information(this, lines.join(u'\n'));
}

void TfrmForm::renumberRows() {
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        ListView->topLevelItem(i)->setText(kColumnNo, QString::number(i + 1));
}

void TfrmForm::removeButtonClick() {
    if (RunInProgress()) return;
    const QList<QTreeWidgetItem*> selected = ListView->selectedItems();
    if (selected.isEmpty()) return;
    qDeleteAll(selected);
    renumberRows();
    if (ListView->topLevelItemCount() > 0) {
        ListView->setFocus();
        ListView->setCurrentItem(ListView->topLevelItem(0));
    }
    followList();
}

// ---- destination and help ----

void TfrmForm::browseBitBtnClick() {
    // The dialog opens at the destination (or the home folder while it is gone).
    const QString destination = QDir::fromNativeSeparators(outputEdit->text());
    const QString start = QFileInfo(destination).isDir() ? destination : homeFolder();
    const QString chosen = services_.ChooseFolder(this, QStringLiteral("Select Output Path"), start);
    if (chosen.isEmpty()) return;
    outputEdit->setText(QDir::toNativeSeparators(QDir::cleanPath(chosen)));
}

void TfrmForm::openBitBtnClick() { services_.OpenUrl(QUrl::fromLocalFile(outputEdit->text())); }

void TfrmForm::openHelp() {
    const QUrl page = ProductHomePage();
    const QString shown = page.isLocalFile() ? QDir::toNativeSeparators(page.toLocalFile()) : page.toString();
    if (page.isLocalFile() && !QFileInfo::exists(page.toLocalFile())) {
        services_.Error(this, QStringLiteral("The help is missing: %1 does not exist.").arg(shown));
        return;
    }
    if (!services_.OpenUrl(page))
        services_.Information(this, QStringLiteral("No program could be started to show the help. "
                                                   "It is here:\n%1")
                                        .arg(shown));
}

void TfrmForm::erer1Click() { openHelp(); }

void TfrmForm::Home1Click() { openHelp(); }

void TfrmForm::Abo1Click() { aboutForm_->exec(); }

// ---- the run ----

bool TfrmForm::RunInProgress() const { return worker_ && worker_->isRunning(); }

std::uintptr_t TfrmForm::ControlHostWindow() {
    // Only X11 window ids mean anything to the control.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return 0;
    return static_cast<std::uintptr_t>(SlideportArea->winId());
}

void TfrmForm::StopExporting() {
    Exporting = false;
    worker_->RequestStop();
    frmExport_->ShowStopping();
}

void TfrmForm::startButtonClick() {
    if (RunInProgress() || ListView->topLevelItemCount() == 0) return;
    prepareRowsForRun();
    TRunRequest request;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListView->topLevelItem(i);
        // The file's own name: the run makes the names unique as the rows show them.
        request.Jobs.push_back(
            {row->data(kColumnName, kBaseNameRole).toString(), row->data(kColumnPath, kPathRole).toString()});
    }
    request.FormatIndex = formateComboBox->currentIndex();
    request.PaperIndex = sizeComboBox->currentIndex();
    request.CompressionIndex = compComboBox->currentIndex();
    request.Destination = outputEdit->text();
    request.LinksIndex = linksComboBox->currentIndex();
    request.Page = pageOptions_;
    request.HostWindow = ControlHostWindow();

    request.Workers = workers_;
    runStoresColourUncompressed_ = request.Page.Mono == 0 &&
                                   StoresColourUncompressed(request.FormatIndex == 1 ? TOutputFormat::PostScript
                                                                                     : TOutputFormat::PDF,
                                                            request.CompressionIndex);
    decksDone_ = 0;
    frmExport_->BeginRun();
    frmExport_->ShowDeckDone(0, int(request.Jobs.size()));
    // Over the main window, inside the screen it is on.
    QRect place(QPoint(), frmExport_->size());
    place.moveCenter(frameGeometry().center());
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() - place.width())));
        place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() - place.height())));
    }
    frmExport_->move(place.topLeft());
    frmExport_->show();
    frmExport_->raise();
    Exporting = true;
    worker_->StartRun(std::move(request));
    // The list stays as the run sees it until the run ends.
    followList();
}

void TfrmForm::prepareRowsForRun() {
    std::vector<TJob> jobs;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        TJob job;
        job.Name = ListView->topLevelItem(i)->data(kColumnName, kBaseNameRole).toString().toStdString();
        jobs.push_back(std::move(job));
    }
    const std::vector<std::string> names = UniqueOutputNames(jobs);
    const QString waiting = QString::fromUtf8(StatusText(TJobState::Pending));
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        row->setText(kColumnName, Shown(QString::fromStdString(names[std::size_t(i)])));
        row->setText(kColumnStatus, waiting);
        row->setData(kColumnStatus, Qt::ForegroundRole, QVariant());
        for (int c = kColumnNo; c <= kColumnStatus; ++c)
            row->setToolTip(c, c == kColumnPath ? row->text(kColumnPath) : QString());
    }
}

void TfrmForm::onDocumentWritten(int deck, int pages, qint64 bytes) {
    const QTreeWidgetItem* row = ListView->topLevelItem(deck);
    QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss:")) +
                   (row ? row->text(kColumnName) : QString()) +
                   QStringLiteral(" done, %1, %2")
                       .arg(pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages),
                            SizeText(bytes));
    if (runStoresColourUncompressed_)
        line += QStringLiteral(": colour pages stored uncompressed; Flate keeps them lossless and smaller");
    frmExport_->AddLine(line);
}

void TfrmForm::onDeckFinished(int deck, bool completed, const QString& status, const QString& reason) {
    if (QTreeWidgetItem* row = ListView->topLevelItem(deck)) {
        // The column is narrow: it says what became of the deck, the row's
        // tooltip says why, in full.
        row->setText(kColumnStatus, status);
        const QString tip = reason.isEmpty() ? status : status + QStringLiteral(": ") + reason;
        for (int c = kColumnNo; c <= kColumnStatus; ++c)
            row->setToolTip(c, c == kColumnPath && reason.isEmpty() ? row->text(kColumnPath) : tip);
        row->setForeground(kColumnStatus, completed ? palette().text() : QBrush(QColor(180, 30, 30)));
    }
    frmExport_->EndDeck(deck);
    frmExport_->ShowDeckDone(++decksDone_, ListView->topLevelItemCount());
}

void TfrmForm::closeStopQuestions() {
    for (QMessageBox* box : findChildren<QMessageBox*>())
        if (box->isVisible() && box->text() == kStopQuestion) box->done(QMessageBox::No);
}

void TfrmForm::onRunEnded() {
    Exporting = false;
    closeStopQuestions();
    frmExport_->hide();
    followList();
    if (closing_) return;
    // Asked once the closed question's own loop has returned, so that the
    // two never stand on top of each other.
    QTimer::singleShot(0, this, [this] {
        if (closing_ || RunInProgress()) return;
        if (services_.AskYesNo(this, QStringLiteral("Open the output directory now ? ")))
            services_.OpenUrl(QUrl::fromLocalFile(outputEdit->text()));
        emit RunFinished();
    });
}

}  // namespace pressmark::gui
