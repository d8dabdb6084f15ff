// The program converts a real presentation through its own start handler,
// with the real control and the real presentation application; only the
// dialogs are scripted. Skipped when the build has not registered the modules.
#include <QApplication>
#include <QListWidget>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "form_services.h"
#include "pressmark/app/slideport.h"
#include "pressmark/platform/dispatch_client.h"
#include "pressmark/testsupport/decks.h"
#include "pressmark/testsupport/modules.h"
#include "pressmark/testsupport/test_files.h"
#include "frm_export.h"
#include "frm_form.h"

// Last: Xlib's macros (Button1, None, Bool, ...) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace pressmark::gui;

namespace {

// Why the whole chain cannot run here, or nothing: the registry this test
// is given (the build's) must hold both modules.
std::optional<std::string> ModulesMissing() {
    return pressmark::testing::modulesMissing(qEnvironmentVariable("PRESSMARK_CLASSES_REG").toStdString());
}

bool HasClass(Display* display, Window window, const char* name) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return false;
    const bool match = (hint.res_class && qstrcmp(hint.res_class, name) == 0) ||
                       (hint.res_name && qstrcmp(hint.res_name, name) == 0);
    if (hint.res_class) XFree(hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    return match;
}

// Whether `window` names this process as its maker: other tests may show
// slides on the same display at the same time.
bool MadeByThisProcess(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    bool ours = false;
    if (XGetWindowProperty(display, window, pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data) ==
            Success &&
        data != nullptr && format == 32 && items == 1)
        ours = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(::getpid());
    if (data) XFree(data);
    return ours;
}

bool IsOurShow(Display* display, Window window) {
    return HasClass(display, window, "screenClass") && MadeByThisProcess(display, window);
}

std::vector<Window> ChildrenOf(Display* display, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    return list;
}

// Looks at the display's window tree every 100 ms from a thread of its own
// with a connection of its own: counts the samples in which a slide-show
// window ("screenClass") of this process could be seen at the top level
// (directly under the root or in a window manager's frame), and those in
// which one existed at all.
class TShowWatcher {
public:
    TShowWatcher() : display_(XOpenDisplay(nullptr)) {
        // Windows of other clients may go at any time. Set here, before the
        // run: the control's error traps put back whatever handler they find.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (display_) thread_ = std::thread([this] { Watch(); });
    }
    ~TShowWatcher() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    int ViewableSamples() const { return viewable_; }
    int ExistingSamples() const { return existing_; }
    int Samples() const { return samples_; }

private:
    bool Viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
    }
    bool Anywhere(Window w, int depth) {
        if (IsOurShow(display_, w)) return true;
        if (depth == 0) return false;
        for (Window c : ChildrenOf(display_, w))
            if (Anywhere(c, depth - 1)) return true;
        return false;
    }
    void Watch() {
        while (!stop_) {
            bool seen = false, exists = false;
            for (Window top : ChildrenOf(display_, DefaultRootWindow(display_))) {
                if (IsOurShow(display_, top) && Viewable(top)) seen = true;
                for (Window framed : ChildrenOf(display_, top))
                    if (IsOurShow(display_, framed) && Viewable(framed) && Viewable(top)) seen = true;
                exists = exists || Anywhere(top, 6);
            }
            ++samples_;
            if (seen) ++viewable_;
            if (exists) ++existing_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    Display* display_;
    std::atomic<bool> stop_{false};
    std::atomic<int> viewable_{0}, existing_{0}, samples_{0};
    std::thread thread_;
};

// The office processes this program started (its children), by /proc.
int OfficeChildren() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid);
        if (ppid == ::getpid() && name.find("soffice") != std::string::npos && state != 'Z') ++count;
    }
    closedir(proc);
    return count;
}

// Slide images and unfinished export folders left under `folder`.
QStringList LeftImages(const QString& folder) {
    QStringList left;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".BMP"), Qt::CaseInsensitive) || path.contains(QStringLiteral(".export-")))
            left << path;
    }
    return left;
}

struct TAnswers {
    QStringList Errors, Questions;
    bool StopAnswer = true;
};

TFormServices ScriptedDialogs(TAnswers& answers, const QStringList& decks) {
    TFormServices services = DefaultFormServices();
    services.OpenFiles = [decks](QWidget*, const QString&, const QString&) { return decks; };
    services.Information = [&answers](QWidget*, const QString& text) { answers.Errors << text; };
    services.Error = [&answers](QWidget*, const QString& text) { answers.Errors << text; };
    services.AskYesNo = [&answers](QWidget*, const QString& text) {
        answers.Questions << text;
        return text == QLatin1String("Stop Exporting Now ? ") && answers.StopAnswer;
    };
    services.OpenUrl = [](const QUrl&) { return true; };
    return services;
}

QString Deck(const char* name) { return QString::fromStdString(pressmark::testing::testDeck(name)); }

}  // namespace

class TSlidepressEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // With the default RLE the deck's colour pages are stored uncompressed,
    // and its progress line says so; with Flate it does not.
    void convertsTheBasicDeck_data() {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("hint");
        QTest::newRow("RLE") << 0 << true;
        QTest::newRow("Flate") << 5 << false;
    }
    void convertsTheBasicDeck() {
        if (const auto missing = ModulesMissing()) QSKIP(missing->c_str());
        QFETCH(int, compression);
        QFETCH(bool, hint);
        QTemporaryDir out;
        QTemporaryDir settings;
        const QString deck = QString::fromStdString(pressmark::testing::testDeck("text.ppt"));
        QVERIFY(QFile::exists(deck));

        QStringList errors, questions;
        TFormServices services = DefaultFormServices();
        services.OpenFiles = [&](QWidget*, const QString&, const QString&) { return QStringList{deck}; };
        services.Information = [&](QWidget*, const QString& text) { errors << text; };
        services.Error = [&](QWidget*, const QString& text) { errors << text; };
        services.AskYesNo = [&](QWidget*, const QString& text) {
            questions << text;
            return false;
        };
        services.OpenUrl = [](const QUrl&) { return true; };

        TfrmForm form(services, settings.filePath(QStringLiteral("slidepress.ini")));
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out.path());
        form.findChild<QComboBox*>(QStringLiteral("compComboBox"))->setCurrentIndex(compression);
        form.importButtonClick();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        form.startButtonClick();
        QVERIFY(finished.wait(240000));

        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(form.findChild<QTreeWidget*>(QStringLiteral("ListView"))->topLevelItem(0)->text(3),
                 QStringLiteral("Completed"));
        QCOMPARE(pressmark::testing::PdfPageCount(out.filePath(QStringLiteral("text.pdf")).toStdString()), 2);
        QCOMPARE(questions, QStringList{"Open the output directory now ? "});
        auto* lines = form.ExportForm()->findChild<QListWidget*>(QStringLiteral("exportListBox"));
        const QString last = lines->item(lines->count() - 1)->text();
        QVERIFY2(last.contains(QStringLiteral("text done, 2 pages, ")), qPrintable(last));
        QCOMPARE(last.contains(QStringLiteral("colour pages stored uncompressed")), hint);
    }

    // On a display: the main window hosts the control in a hidden area, so
    // the slide show of every deck is adopted there and is never seen on its
    // own, also with decks converted in parallel; Star is pressed as a user
    // presses it.
    void slideShowNeverAppearsOnTheScreen() {
        if (const auto missing = ModulesMissing()) QSKIP(missing->c_str());
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X display");
        QTemporaryDir out, settings;
        TAnswers answers;
        answers.StopAnswer = false;
        TfrmForm form(ScriptedDialogs(answers, {Deck("text.ppt"), Deck("text.pps"), Deck("protected.odp")}),
                      settings.filePath(QStringLiteral("slidepress.ini")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out.path());
        form.importButtonClick();
        TShowWatcher watcher;
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
        QVERIFY(finished.wait(240000));

        QVERIFY2(answers.Errors.isEmpty(), qPrintable(answers.Errors.join(u'\n')));
        auto* list = form.findChild<QTreeWidget*>(QStringLiteral("ListView"));
        QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("Completed"));
        QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("Completed"));
        QCOMPARE(list->topLevelItem(2)->text(3), QStringLiteral("Failed"));
        QVERIFY(list->topLevelItem(2)->toolTip(3).contains(QStringLiteral("password")));
        QCOMPARE(pressmark::testing::PdfPageCount(out.filePath(QStringLiteral("text.pdf")).toStdString()), 2);
        QCOMPARE(pressmark::testing::PdfPageCount(out.filePath(QStringLiteral("text (2).pdf")).toStdString()), 3);
        qInfo("%d samples, a show existed in %d, one was viewable at the top level in %d", watcher.Samples(),
              watcher.ExistingSamples(), watcher.ViewableSamples());
        QVERIFY(watcher.Samples() > 0);
        QCOMPARE(watcher.ViewableSamples(), 0);
    }

    // A host that shows the control sees the slide show inside it, and the
    // control's Next, position and count drive and follow it.
    void aShownControlShowsTheSlideShowInside() {
        if (const auto missing = ModulesMissing()) QSKIP(missing->c_str());
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X display");
        QWidget host;
        host.setAttribute(Qt::WA_NativeWindow);
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        pressmark::TSlideport control(static_cast<pressmark::platform::HWND>(host.winId()));
        QVERIFY(control.InitControl());
        QVERIFY(control.LoadFile(Deck("text.ppt").toStdString()));
        const auto dispatch = control.Control().query<pressmark::platform::IDispatch>();
        QVERIFY(dispatch);
        const auto call = [&](pressmark::platform::DISPID dispid) {
            return pressmark::platform::invokeMethod(dispatch.get(), dispid, {});
        };
        constexpr pressmark::platform::DISPID kNext = 2, kPrevious = 3, kPosition = 4, kCount = 8;

        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        std::function<Window(Window)> findShow = [&](Window w) -> Window {
            if (HasClass(display, w, "screenClass")) return w;
            for (Window c : ChildrenOf(display, w))
                if (Window found = findShow(c)) return found;
            return 0;
        };
        const Window show = findShow(static_cast<Window>(host.winId()));
        XWindowAttributes attributes{};
        const bool viewable = show != 0 && XGetWindowAttributes(display, show, &attributes) &&
                              attributes.map_state == IsViewable;
        XCloseDisplay(display);
        QVERIFY2(show != 0, "the show is not inside the control's host");
        QVERIFY2(viewable, "the show inside a shown control is not shown");

        QCOMPARE(call(kCount).toLong(), 2);
        QCOMPARE(call(kPosition).toLong(), 1);
        call(kNext);
        QCOMPARE(call(kPosition).toLong(), 2);
        call(kPrevious);
        QCOMPARE(call(kPosition).toLong(), 1);
        control.Quit();
    }

    // "&Abort" (and Yes), or closing the main window, in the middle of a
    // 150-slide deck: the office stops between two slides, the deck is
    // "Aborted" with no document and no slide image, and no office of ours
    // is left. The time from the event to the end of the run is printed.
    void abortAndCloseStopALongDeck_data() {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("Abort") << false;
        QTest::newRow("close the main window") << true;
    }
    void abortAndCloseStopALongDeck() {
        if (const auto missing = ModulesMissing()) QSKIP(missing->c_str());
        QFETCH(bool, closeWindow);
        QTemporaryDir out, settings;
        TAnswers answers;
        TfrmForm form(ScriptedDialogs(answers, {Deck("long.ppt")}),
                      settings.filePath(QStringLiteral("slidepress.ini")));
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out.path());
        form.importButtonClick();
        form.startButtonClick();
        // Well into the office's export: some slides rendered, most not (the
        // control counts a .ppt before it exports it, so the bar knows all 150).
        auto* bar = form.ExportForm()->findChild<QProgressBar*>(QStringLiteral("pageProgressBar"));
        QTRY_VERIFY_WITH_TIMEOUT(bar->text().startsWith(QStringLiteral("long: Rendering slide")) && bar->value() >= 10,
                                 120000);

        QElapsedTimer sinceEvent;
        sinceEvent.start();
        if (closeWindow)
            form.close();
        else
            QTest::mouseClick(form.ExportForm()->findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form.RunInProgress(), 60000);
        const qint64 latency = sinceEvent.elapsed();
        qInfo("%s: the run ended %lld ms after the event (%s)", QTest::currentDataTag(), latency,
              qPrintable(bar->text()));

        QVERIFY(answers.Questions.contains(QStringLiteral("Stop Exporting Now ? ")));
        QCOMPARE(form.findChild<QTreeWidget*>(QStringLiteral("ListView"))->topLevelItem(0)->text(3),
                 QStringLiteral("Aborted"));
        QVERIFY(bar->text().startsWith(QStringLiteral("long: Rendering slide")));
        QVERIFY(bar->value() < 150);
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("long.pdf"))));
        QCOMPARE(LeftImages(out.path()), QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(OfficeChildren(), 0, 15000);
    }
};

int main(int argc, char* argv[]) {
    // On a display when there is one (CI starts Xvfb), offscreen otherwise.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSlidepressEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "slidepress_e2e_test.moc"
