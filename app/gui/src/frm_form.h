#pragma once
// TfrmForm: the main window. It holds the job list and the run options, keeps
// the options in the settings file between sessions, and starts a conversion
// run on a worker thread so that the window keeps answering during a run.
#include <QList>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "form_services.h"
#include "page_options.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace pressmark::gui {

class TaboutForm;
class TIniFile;
class TPageOptionsForm;
class TfrmExport;
class TExportThread;

// A path given or dropped that gave no row, and why, in the command line's words.
struct TRefusedPath {
    QString Path;
    QString Reason;  // "no such file or folder", "not a presentation", ...
    friend bool operator==(const TRefusedPath&, const TRefusedPath&) = default;
};

// The presentations among dropped or given paths: a presentation file
// (.ppt, .pps, .pptx, .ppsx, .odp, as the import dialog offers them) stands
// for itself, a folder for the presentations directly in it, in name order
// with numbers compared by value; anything else is left out, and listed in
// `refused` when given.
QStringList PresentationsIn(const QStringList& paths, QList<TRefusedPath>* refused = nullptr);

// The settings file of a program at `programPath`: the one beside the program
// (named after it) when that file exists and can be written, so that a
// portable copy keeps its settings with it; otherwise
// <configHome>/pressmark/slidepress.ini, so that a program folder shared by
// every user (or the build tree run as root) never gets one.
QString SettingsFileNameFor(const QString& programPath, const QString& configHome);
// The same for this program and $XDG_CONFIG_HOME (~/.config when unset).
QString DefaultSettingsFileName();
// The file the settings are first read from while `settingsFileName` does
// not exist yet: a read-only one beside the program at `programPath` (one
// for every user, say), which the first save then copies; empty otherwise.
QString SettingsSeedFor(const QString& programPath, const QString& settingsFileName);

class TfrmForm : public QWidget {
    Q_OBJECT
public:
    // Creates the slide-show control first (throws when it cannot be created,
    // before any window is shown), then the About box and the progress window.
    TfrmForm(TFormServices services, QString settingsFileName, QWidget* parent = nullptr);
    ~TfrmForm() override;

    const QString& SettingsFileName() const { return settingsFileName_; }
    TaboutForm* AboutForm() const { return aboutForm_; }
    TfrmExport* ExportForm() const { return frmExport_; }
    TPageOptionsForm* PageOptionsForm() const { return pageOptionsForm_; }
    // The page options the next run uses (kept in the settings file).
    const TPageOptions& PageOptions() const { return pageOptions_; }
    const TFormServices& Services() const { return services_; }

    // True from the start of a run until it ends or the user asks it to stop;
    // the progress window asks before closing only while this is true.
    bool Exporting = false;
    // True while the worker runs (also after a stop was asked for).
    bool RunInProgress() const;
    // The hidden control area's native window, 0 when the window system has
    // none to offer (no X11).
    std::uintptr_t ControlHostWindow();
    // Asks the running conversion to stop at its next page or deck boundary.
    void StopExporting();
    // Adds a row per file, as the import dialog does (numbered on, named by
    // the file, duplicates allowed); nothing while a run is in progress.
    void AddFiles(const QStringList& files);
    // Adds the presentations among paths given on the command line or
    // dropped (see PresentationsIn); the paths that gave no row are named in
    // one message, with the reason for each.
    void AddPaths(const QStringList& paths);
    // The window's size when the settings file names none.
    static constexpr QSize DefaultSize{568, 398};

public slots:
    void FormShow();
    void importButtonClick();
    void removeButtonClick();
    void browseBitBtnClick();
    void openBitBtnClick();
    void startButtonClick();
    // The three Help menu entries keep the names the form's menu items have.
    void erer1Click();  // "Help": opens the product's home page in the browser
    void Home1Click();  // "Home Page": opens the same page
    void Abo1Click();   // "About...": shows the About box, modal
    // Opens the page options dialog; its OK keeps the choices.
    void pageButtonClick();

signals:
    // A run has ended (completed, failed or stopped) and its question was asked.
    void RunFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Presentation files and folders dropped on the window (the job list,
    // or the picture that covers it while it is empty) join the list.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Redraws the empty list's picture at the size the layout gives it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildHelpMenu();
    void setTabOrderAsShown();
    // Opens the product's page (the help); says so with the path when it is
    // missing or no program could show it.
    void openHelp();
    void readWindowPlace(const TIniFile& ini);
    void writeWindowPlace(TIniFile& ini) const;
    // FormClose: writes the settings; a failure is shown once and never keeps
    // the window open.
    void FormClose();
    void readSettings();
    void writeSettings();
    void followList();    // buttons and Panel follow whether the list has rows
    void renumberRows();  // NO. counts the rows as they stand
    // Every row as it waits for a run, its name the one the run gives its
    // documents (two decks named "long" become "long" and "long (2)").
    void prepareRowsForRun();
    void onDocumentWritten(int deck, int pages, qint64 bytes);
    void onDeckFinished(int deck, bool completed, const QString& status, const QString& reason);
    void onRunEnded();
    // Closes a "Stop Exporting Now ? " question still open when the run ended
    // by itself; it has nothing left to stop.
    void closeStopQuestions();

    TFormServices services_;
    QString settingsFileName_;
    std::unique_ptr<TControlProbe> Slideport;  // proves the control is registered
    // The control's place on the window: 100 x 50 pixels, never shown. Each
    // run's controls make their windows inside it, and the slide show they
    // adopt with them, so the show never appears on the screen.
    QWidget* SlideportArea = nullptr;
    bool settingsRead_ = false;
    bool settingsErrorShown_ = false;
    bool closing_ = false;
    unsigned workers_ = 0;  // decks at a time, 0: one per core (setting "parallelDecks")
    int decksDone_ = 0;     // a run that ends after the window closed asks nothing
    // Whether the running choices store colour pages uncompressed (the
    // progress line of each deck then says so, with the way out).
    bool runStoresColourUncompressed_ = false;
    // Where the window was put at start-up; it is kept only once it moved.
    QPoint placedAt_;
    // The size it opens at without a setting: the default one, or what the
    // texts need with a larger font. Kept only once the window differs.
    QSize openedSize_;

    QPushButton* importButton = nullptr;
    QPushButton* removeButton = nullptr;
    QToolButton* helpSpeedButton = nullptr;
    QMenu* helpMenu = nullptr;
    QTreeWidget* ListView = nullptr;
    QFrame* Panel = nullptr;
    QComboBox* formateComboBox = nullptr;
    QComboBox* sizeComboBox = nullptr;
    QComboBox* compComboBox = nullptr;
    QLineEdit* outputEdit = nullptr;
    QComboBox* linksComboBox = nullptr;
    QPushButton* browseBitBtn = nullptr;
    QPushButton* openBitBtn = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* pageButton = nullptr;
    TPageOptions pageOptions_;
    TPageOptionsForm* pageOptionsForm_ = nullptr;  // owned by Qt (child window)

    TaboutForm* aboutForm_ = nullptr;        // owned by Qt (child window)
    TfrmExport* frmExport_ = nullptr;        // owned by Qt (child window)
    std::unique_ptr<TExportThread> worker_;  // its destructor stops the run and waits
};

}  // namespace pressmark::gui
