#pragma once
// TfrmExport: the progress window of a run. It lists the run's progress
// lines (all of them, until the next run), shows one bar for the decks done
// and one for each deck in progress (several when decks are converted in
// parallel), and offers "&Abort", which stops the run after asking. It can
// be resized; the list takes the room.
#include <QDialog>
#include <QMap>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace pressmark::gui {

class TfrmForm;

class TfrmExport : public QDialog {
    Q_OBJECT
public:
    // owner: the main window, whose Exporting field and stop this window uses.
    explicit TfrmExport(TfrmForm& owner);

    // A new run: empties the list, resets both bars and enables "&Abort".
    void BeginRun();
    void AddLine(const QString& text);
    // Deck `deck` (0-based) of `decks` begins: it gets a bar of its own.
    void ShowDeck(int deck, int decks, const QString& name = {});
    void ShowSlidesExported(int deck, int slides, int total);  // total 0: not known
    void ShowPage(int deck, int page, int pages);              // page is 1-based
    // Deck `deck` ended: its bar goes (or waits for the next deck).
    void EndDeck(int deck);
    void ShowDeckDone(int decksDone, int decks);
    // Stop asked for: the run ends at its next boundary, "&Abort" is spent.
    void ShowStopping();

public slots:
    void Button1Click();
    void reject() override;  // Escape closes through FormClose as well

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks "Stop Exporting Now ? " and on Yes stops the run; true on Yes.
    bool confirmStop();
    // The bar of a deck in progress; nullptr for a deck without one.
    QProgressBar* barOf(int deck) const;
    void setBarText(QProgressBar* bar, int deck, const QString& text);
    // Names the decks on their bars when more than one is in progress, and
    // says on the deck bar how many are.
    void relabel();

    TfrmForm& owner_;
    QLabel* cLabel = nullptr;
    QListWidget* exportListBox = nullptr;
    QProgressBar* deckProgressBar = nullptr;
    // The bar of the first deck in progress; more decks at once get more
    // bars below it, made when needed and kept for the next run.
    QProgressBar* pageProgressBar = nullptr;
    QVBoxLayout* barLayout_ = nullptr;
    std::vector<QProgressBar*> bars_;  // pageProgressBar first
    std::vector<int> barDeck_;         // the deck each bar shows, -1: free
    std::vector<QString> barText_;     // what each bar says, without the deck's name
    int lastDeck_ = 0, decks_ = 0;
    // The deck the first bar showed last: it keeps that deck's name and page
    // after the deck ended. -1: none yet in this run.
    int firstBarDeck_ = -1;
    QMap<int, QString> deckNames_;
    QPushButton* Button1 = nullptr;
};

}  // namespace pressmark::gui
