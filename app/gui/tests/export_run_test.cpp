// A run seen from the windows: the worker's reports reach the rows, the
// progress list and the bars; "&Abort" and closing the progress window stop
// the run at the next boundary on any deck; the window answers throughout.
// The run is a scripted stand-in that pauses on a gate inside one deck.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "frm_export.h"
#include "frm_form.h"
#include "scripted_services.h"

using namespace pressmark::gui;
using pressmark::gui::testing::TScript;

namespace {

// Holds the run inside a deck until the test opens it or the run is stopped.
class TGate {
public:
    // True when the wait ended by a stop request.
    bool Wait(std::stop_token stop) {
        // Sets waiting_ before blocking, under the same lock, so Waiting() turns true only once
        // the worker is inside the gate; it never turns false again.
        std::unique_lock lock(mutex_);
        waiting_ = true;
        // The stop_token overload of condition_variable_any also wakes on a stop request, not only
        // on notify_all; the predicate keeps a spurious wake from letting the run through while
        // the gate is shut.
        cv_.wait(lock, stop, [this] { return open_; });
        // Open wins over stop: a stop requested while the gate is shut gives true, but a gate
        // opened before the wait returns gives false even if a stop came too, and the deck goes
        // on.
        return stop.stop_requested() && !open_;
    }
    // Opening is for good: a gate once opened lets every later Wait through at once, so each test
    // uses a fresh gate for each pause it wants.
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notifies after the lock is released, so the woken worker does not block on the mutex the
        // notifier still holds.
        cv_.notify_all();
    }
    // Polled from the test thread through QTRY_VERIFY while the worker may be setting the flag,
    // hence the lock.
    bool Waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    // Guards both flags; the stop_token wake goes through the same mutex inside cv_.wait.
    std::mutex mutex_;
    std::condition_variable_any cv_;
    bool open_ = false;
    bool waiting_ = false;
};

// Two pages per deck; a deck named "bad" fails; the gate sits between the
// two pages of deck gateDeck.
TConversionRunner ScriptedRun(TGate& gate, int gateDeck, TRunRequest* seen) {
    // The gate is captured by reference, so it must outlive the run; each test waits for
    // RunFinished, or destroys the form first, before its gate goes.
    return [&gate, gateDeck, seen](const TRunRequest& request, TRunProgress& progress, std::stop_token stop) {
        // Copies the whole request for the test to read after the run, since the request itself
        // lives only for this call.
        if (seen) *seen = request;
        const int decks = int(request.Jobs.size());
        for (int d = 0; d < decks; ++d) {
            // The only stop check between decks: a stop requested at the gate ends the run here
            // without starting later decks, which keep their "-" status.
            if (stop.stop_requested()) return;
            const QString& name = request.Jobs[d].Name;
            // Start, one line and page 1 of 2 come before the gate, so while it waits the page bar
            // reads 1 with maximum 2 and the list holds exactly one line.
            progress.DeckStarted(d, decks);
            progress.Line(QStringLiteral("10:00:00:Exporting ") + name);
            progress.PageDone(d, 1, 2);
            // With gateDeck -1 no deck matches and the run never pauses; when the gate is opened
            // rather than stopped, the deck carries on to its name check.
            if (d == gateDeck && gate.Wait(stop)) {
                progress.Line(QStringLiteral("10:00:01:Aborted ") + name);
                progress.DeckFinished(d, false, QStringLiteral("Aborted"));
                return;
            }
            // Checked after the gate, so a gated "bad" deck still fails once opened; `continue`
            // moves on, so the deck after a failure still completes.
            if (name == QLatin1String("bad")) {
                progress.Line(QStringLiteral("10:00:01:Failed bad: cannot read Slide2.BMP"));
                // The fourth argument is the reason that becomes the row's tooltip, "Failed:
                // cannot read Slide2.BMP".
                progress.DeckFinished(d, false, QStringLiteral("Failed"), QStringLiteral("cannot read Slide2.BMP"));
                continue;
            }
            // Completed decks add no line of their own, so for one, bad, three the last line is
            // "10:00:00:Exporting three".
            progress.PageDone(d, 2, 2);
            progress.DeckFinished(d, true, QStringLiteral("Completed"));
        }
    };
}

}  // namespace

class TExportRunTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Finds a control by object name; a missing one ends the whole test program through qFatal,
    // not just the current test.
    template <typename W>
    static W* child(QObject& form, const char* name) {
        W* w = form.findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    // Column 3 of each row is the status text ("-", "Completed", "Failed", "Aborted").
    static QStringList statuses(TfrmForm& form) {
        auto* view = child<QTreeWidget>(form, "ListView");
        QStringList texts;
        for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(3);
        return texts;
    }
    static QStringList progressLines(TfrmForm& form) {
        auto* box = child<QListWidget>(*form.ExportForm(), "exportListBox");
        QStringList lines;
        for (int i = 0; i < box->count(); ++i) lines << box->item(i)->text();
        return lines;
    }
    // FilesToOpen must be set before the import click, which adds a row per file; the start click
    // then begins the run on those rows.
    void start(TScript& script, TfrmForm& form, const QStringList& files) {
        script.FilesToOpen = files;
        form.importButtonClick();
        form.startButtonClick();
    }

private slots:
    // While the office renders, the page bar counts rendered slides (the
    // core reports them from its folder watcher, a thread of its own); the
    // pages written then take the bar over.
    void renderedSlidesMoveThePageBar() {
        TGate gate;
        TScript script;
        script.Runner = [&gate](const TRunRequest&, TRunProgress& progress, std::stop_token stop) {
            progress.DeckStarted(0, 1);
            // The slide count comes from a second thread, as from the core's folder watcher; join
            // keeps the progress reference in use only while the runner is still inside.
            std::thread([&] { progress.SlidesExported(0, 37, 105); }).join();
            if (gate.Wait(stop)) return;
            progress.PageDone(0, 1, 105);
            progress.DeckFinished(0, true, QStringLiteral("Completed"));
        };
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("r.ini")));
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/long.ppt"});
        QTRY_VERIFY(gate.Waiting());
        auto* bar = child<QProgressBar>(*form.ExportForm(), "pageProgressBar");
        // QTRY because the report crosses from the worker to the window's thread before the bar
        // moves.
        QTRY_COMPARE(bar->value(), 37);
        QCOMPARE(bar->maximum(), 105);
        // One deck at a time, the bar names it as well.
        QCOMPARE(bar->text(), QStringLiteral("long: Rendering slide 37 of 105"));
        gate.Open();
        QVERIFY(finished.wait(5000));
        // After PageDone(0, 1, 105) the bar counts pages: it falls from 37 to 1 with the text
        // changing to "Page".
        QCOMPARE(bar->value(), 1);
        QCOMPARE(bar->text(), QStringLiteral("long: Page 1 of 105"));

        // Without the deck's total the count alone is shown, in words.
        form.ExportForm()->ShowSlidesExported(0, 1, 0);
        QCOMPARE(bar->text(), QStringLiteral("long: 1 slide rendered"));
        form.ExportForm()->ShowSlidesExported(0, 12, 0);
        QCOMPARE(bar->text(), QStringLiteral("long: 12 slides rendered"));
    }

    void runReportsToRowsListAndBars() {
        TGate gate;
        TRunRequest seen;
        TScript script;
        script.Runner = ScriptedRun(gate, 0, &seen);
        // Only the open-output question gets Yes, so the run's destination is then opened as a
        // URL.
        script.Answer = [](const QString& q) { return q == QLatin1String("Open the output directory now ? "); };
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("s.ini")));
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/one.ppt", "/t/bad.ppt", "/t/three.pps"});

        QTRY_VERIFY(gate.Waiting());
        // While the run waits in the first deck the window is live and shows it.
        QTRY_COMPARE(child<QProgressBar>(*form.ExportForm(), "pageProgressBar")->value(), 1);
        QVERIFY(form.ExportForm()->isVisible());
        // Exporting is the form's flag for a run in progress; import, start and remove stay
        // disabled while it is set.
        QVERIFY(form.Exporting);
        QVERIFY(!child<QPushButton>(form, "startButton")->isEnabled());
        QVERIFY(!child<QPushButton>(form, "importButton")->isEnabled());
        QVERIFY(!child<QPushButton>(form, "removeButton")->isEnabled());
        QCOMPARE(child<QProgressBar>(*form.ExportForm(), "pageProgressBar")->maximum(), 2);
        QCOMPARE(child<QProgressBar>(*form.ExportForm(), "deckProgressBar")->maximum(), 3);
        QCOMPARE(progressLines(form), QStringList{"10:00:00:Exporting one"});

        gate.Open();
        QVERIFY(finished.wait(5000));
        QCOMPARE(statuses(form), (QStringList{"Completed", "Failed", "Completed"}));
        // The reason, cut by no column, is the failed row's tooltip.
        QCOMPARE(child<QTreeWidget>(form, "ListView")->topLevelItem(1)->toolTip(3),
                 QStringLiteral("Failed: cannot read Slide2.BMP"));
        QVERIFY(progressLines(form).contains("10:00:01:Failed bad: cannot read Slide2.BMP"));
        QCOMPARE(progressLines(form).last(), QStringLiteral("10:00:00:Exporting three"));
        // The deck bar counts finished decks whether they completed or failed: three decks give 3.
        QCOMPARE(child<QProgressBar>(*form.ExportForm(), "deckProgressBar")->value(), 3);
        // When the run ends the progress window hides, the flag clears and the open-output
        // question is asked once.
        QVERIFY(!form.ExportForm()->isVisible());
        QVERIFY(!form.Exporting);
        QCOMPARE(script.Questions, QStringList{"Open the output directory now ? "});
        QCOMPARE(script.OpenedUrls, QList<QUrl>{QUrl::fromLocalFile(QDir::homePath())});
        QVERIFY(child<QPushButton>(form, "startButton")->isEnabled());
        QVERIFY(child<QPushButton>(form, "removeButton")->isEnabled());

        QCOMPARE(int(seen.Jobs.size()), 3);
        QCOMPARE(seen.Jobs[2].Name, QStringLiteral("three"));
        QCOMPARE(seen.Jobs[2].Path, QStringLiteral("/t/three.pps"));
        QCOMPARE(seen.PaperIndex, 4);
        // With no destination chosen the request carries the home folder, the same folder the Yes
        // answer opens.
        QCOMPARE(seen.Destination, QDir::homePath());
    }

    // How the user asks, what they answer, and in which deck.
    void abortQuestion_data() {
        // byClosing picks the window's close over its "Button1"; windowAfterAnswer is whether the
        // progress window still shows right after the answer.
        QTest::addColumn<bool>("byClosing");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("gateDeck");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<bool>("windowAfterAnswer");
        const QStringList done{"Completed", "Completed", "Completed"};
        // Gate in deck 0 with Yes: that deck is Aborted and decks b and c never start, so they
        // stay "-".
        QTest::newRow("Abort, Yes, first deck") << false << true << 0 << QStringList{"Aborted", "-", "-"} << true;
        QTest::newRow("Abort, Yes, second deck")
            << false << true << 1 << QStringList{"Completed", "Aborted", "-"} << true;
        // No lets the run go on once the gate opens, so every deck completes.
        QTest::newRow("Abort, No") << false << false << 1 << done << true;
        // Closing with Yes hides the window at once, while the Abort button leaves it showing
        // "Stopping...".
        QTest::newRow("close, Yes, second deck")
            << true << true << 1 << QStringList{"Completed", "Aborted", "-"} << false;
        QTest::newRow("close, No") << true << false << 0 << done << true;
    }
    void abortQuestion() {
        QFETCH(bool, byClosing);
        QFETCH(bool, yes);
        QFETCH(int, gateDeck);
        QFETCH(QStringList, statuses);
        QFETCH(bool, windowAfterAnswer);
        TGate gate;
        TScript script;
        script.Runner = ScriptedRun(gate, gateDeck, nullptr);
        // Yes only when the row asks for it and only to the stop question; the open-output
        // question is always answered No.
        script.Answer = [yes](const QString& q) { return yes && q == QLatin1String("Stop Exporting Now ? "); };
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("s.ini")));
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/a.ppt", "/t/b.ppt", "/t/c.ppt"});
        QTRY_VERIFY(gate.Waiting());

        if (byClosing)
            form.ExportForm()->close();
        else
            child<QPushButton>(*form.ExportForm(), "Button1")->click();
        // The question is asked inside the click or close, so it is already recorded when that
        // call returns.
        QCOMPARE(script.Questions, QStringList{"Stop Exporting Now ? "});
        QCOMPARE(form.ExportForm()->isVisible(), windowAfterAnswer);
        // Exporting clears as soon as Yes is given, before the worker has noticed the stop.
        QCOMPARE(form.Exporting, !yes);
        if (yes && !byClosing) {
            QCOMPARE(child<QLabel>(*form.ExportForm(), "cLabel")->text(), QStringLiteral("Stopping..."));
            QVERIFY(!child<QPushButton>(*form.ExportForm(), "Button1")->isEnabled());
        }
        // On No the gate must be opened by hand; on Yes the stop request ends the gate's wait and
        // the runner reports Aborted.
        if (!yes) gate.Open();  // the run goes on
        QVERIFY(finished.wait(5000));
        QCOMPARE(this->statuses(form), statuses);
        QVERIFY(!form.ExportForm()->isVisible());
        // Even an aborted run ends with the open-output question, and the stop question is never
        // asked a second time.
        QCOMPARE(script.Questions.last(), QStringLiteral("Open the output directory now ? "));
        QCOMPARE(script.Questions.count(QStringLiteral("Stop Exporting Now ? ")), 1);
    }

    // Decks in parallel: each deck in progress has a bar of its own that
    // names it, and the setting "parallelDecks" (absent in older files:
    // automatic) says how many decks a run converts at a time.
    void parallelDecksHaveABarEachAndFollowTheSetting_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<unsigned>("workers");
        // The key absent, "auto", a word and 65 all give Workers 0; only "2" passes a count
        // through.
        QTest::newRow("older file without the key") << QByteArray("[Set]\nsizeComboBox=4\n") << 0u;
        QTest::newRow("auto") << QByteArray("[Set]\nparallelDecks=auto\n") << 0u;
        QTest::newRow("two") << QByteArray("[Set]\nparallelDecks=2\n") << 2u;
        QTest::newRow("not a count") << QByteArray("[Set]\nparallelDecks=many\n") << 0u;
        QTest::newRow("out of range") << QByteArray("[Set]\nparallelDecks=65\n") << 0u;
    }
    void parallelDecksHaveABarEachAndFollowTheSetting() {
        QFETCH(QByteArray, settings);
        QFETCH(unsigned, workers);
        const QString ini = dir_.filePath(QStringLiteral("parallel.ini"));
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        TGate gate;
        TRunRequest seen;
        TScript script;
        // Two decks report at once before the gate: deck 0 renders 4 of 10 while deck 1 writes
        // page 1 of 2, so each needs a bar.
        script.Runner = [&](const TRunRequest& request, TRunProgress& progress, std::stop_token stop) {
            seen = request;
            progress.DeckStarted(0, 3);
            progress.DeckStarted(1, 3);
            progress.SlidesExported(0, 4, 10);
            progress.PageDone(1, 1, 2);
            if (gate.Wait(stop)) return;
            progress.DeckFinished(0, true, QStringLiteral("Completed"));
            progress.DeckStarted(2, 3);
            progress.DeckFinished(1, true, QStringLiteral("Completed"));
            progress.DeckFinished(2, true, QStringLiteral("Completed"));
        };
        TfrmForm form(script.Services(), ini);
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/one.ppt", "/t/two.ppt", "/t/three.ppt"});
        QTRY_VERIFY(gate.Waiting());
        QCOMPARE(seen.Workers, workers);
        auto* first = child<QProgressBar>(*form.ExportForm(), "pageProgressBar");
        // The extra bar is made when the second deck's first report arrives, hence the wait for
        // it.
        QTRY_VERIFY(form.ExportForm()->findChild<QProgressBar*>(QStringLiteral("pageProgressBar2")));
        auto* second = child<QProgressBar>(*form.ExportForm(), "pageProgressBar2");
        QTRY_COMPARE(first->text(), QStringLiteral("one: Rendering slide 4 of 10"));
        QTRY_COMPARE(second->text(), QStringLiteral("two: Page 1 of 2"));
        QVERIFY(second->isVisibleTo(form.ExportForm()));
        gate.Open();
        QVERIFY(finished.wait(5000));
        QCOMPARE(statuses(form), (QStringList{"Completed", "Completed", "Completed"}));
        QCOMPARE(child<QProgressBar>(*form.ExportForm(), "deckProgressBar")->value(), 3);
        QVERIFY2(!second->isVisibleTo(form.ExportForm()), "a finished deck's extra bar goes");
        // The program never writes the key: the user's line stays as it was.
        form.close();
        QFile written(ini);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().contains("parallelDecks"), settings.contains("parallelDecks"));
    }

    // A second run of the same list: before its first deck starts every row
    // waits again, without the last run's colour or reason.
    void rerunShowsEveryRowWaiting() {
        TGate first, second;
        TScript script;
        // Gate deck -1, so the first run goes straight through to Completed, Failed, Completed.
        script.Runner = ScriptedRun(first, -1, nullptr);
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("s.ini")));
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/one.ppt", "/t/bad.ppt", "/t/three.ppt"});
        QVERIFY(finished.wait(5000));
        QCOMPARE(statuses(form), (QStringList{"Completed", "Failed", "Completed"}));

        // The second runner reports nothing and only waits, so what the rows show now is the reset
        // the start click made.
        script.Runner = [&second](const TRunRequest&, TRunProgress&, std::stop_token stop) { second.Wait(stop); };
        form.startButtonClick();
        QTRY_VERIFY(second.Waiting());
        QCOMPARE(statuses(form), (QStringList{"-", "-", "-"}));
        auto* view = child<QTreeWidget>(form, "ListView");
        QCOMPARE(view->topLevelItem(1)->toolTip(3), QString());
        // The failed row's status colour matches the first row's again, so the red of the last run
        // is gone.
        QCOMPARE(view->topLevelItem(1)->foreground(3), view->topLevelItem(0)->foreground(3));
        QCOMPARE(child<QProgressBar>(*form.ExportForm(), "deckProgressBar")->value(), 0);
        second.Open();
        QVERIFY(finished.wait(5000));
    }

    // "Stop Exporting Now ? " asked while the run ends by itself: the
    // question goes with the run (answered No), and "Open the output
    // directory now ? " comes once it is gone, never on top of it.
    void stopQuestionGoesWhenTheRunEnds() {
        TGate gate;
        TScript script;
        script.Runner = ScriptedRun(gate, 0, nullptr);
        TFormServices services = script.Services();
        bool stopAnswer = true;
        int boxesUnderOpenQuestion = -1;
        // The stop question shows a real modal box; the open-output question counts the message
        // boxes still visible and answers No.
        services.AskYesNo = [&](QWidget* parent, const QString& text) {
            if (text == QLatin1String("Stop Exporting Now ? ")) {
                stopAnswer = QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No) ==
                             QMessageBox::Yes;
                return stopAnswer;
            }
            // Starts at -1, so a 0 at the end also proves the open-output question was asked.
            boxesUnderOpenQuestion = 0;
            for (QWidget* window : QApplication::topLevelWidgets())
                boxesUnderOpenQuestion += qobject_cast<QMessageBox*>(window) && window->isVisible();
            return false;
        };
        TfrmForm form(services, dir_.filePath(QStringLiteral("s.ini")));
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/a.ppt", "/t/b.ppt"});
        QTRY_VERIFY(gate.Waiting());
        // Once the question is on the screen, the run goes on to its end.
        QTimer poll;
        // The timer fires inside the modal box's event loop; once the box is visible it opens the
        // gate and the run ends while the question is up.
        connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox*>(window) && window->isVisible()) {
                    poll.stop();
                    gate.Open();
                }
        });
        poll.start(20);
        // Blocks in QMessageBox::question until the box goes; the form must close it when the run
        // ends, which yields No.
        child<QPushButton>(*form.ExportForm(), "Button1")->click();
        QVERIFY(!stopAnswer);
        QVERIFY(finished.wait(5000));
        QCOMPARE(boxesUnderOpenQuestion, 0);
        QCOMPARE(statuses(form), (QStringList{"Completed", "Completed"}));
    }

    // Each written deck's line gives its pages and size, and says so when
    // its colour pages were stored uncompressed.
    void uncompressedColourIsSaid_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("mono");
        QTest::addColumn<bool>("hint");
        // The hint appears only for PDF colour pages with compression 0, 1 or 2; black and white
        // or PostScript never get it.
        QTest::newRow("PDF, RLE, colour") << 0 << 0 << 0 << true;
        QTest::newRow("PDF, G3Fax, colour") << 0 << 1 << 0 << true;
        QTest::newRow("PDF, G4Fax, colour") << 0 << 2 << 0 << true;
        QTest::newRow("PDF, Jpeg") << 0 << 3 << 0 << false;
        QTest::newRow("PDF, LZW") << 0 << 4 << 0 << false;
        QTest::newRow("PDF, Flate") << 0 << 5 << 0 << false;
        QTest::newRow("PDF, RLE, black and white") << 0 << 0 << 1 << false;
        QTest::newRow("PostScript, RLE (run-length coded)") << 1 << 0 << 0 << false;
    }
    void uncompressedColourIsSaid() {
        QFETCH(int, format);
        QFETCH(int, compression);
        QFETCH(int, mono);
        QFETCH(bool, hint);
        const QString ini = dir_.filePath(QStringLiteral("hint.ini"));
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("[Set]\nformateComboBox=%1\ncompComboBox=%2\npageMono=%3\n")
                           .arg(format)
                           .arg(compression)
                           .arg(mono)
                           .toLatin1());
        }
        TScript script;
        script.Runner = [](const TRunRequest&, TRunProgress& progress, std::stop_token) {
            progress.DeckStarted(0, 1);
            // 216,000,000 bytes are shown as "216 MB" after the page count, as the expected line
            // below spells out.
            progress.DocumentWritten(0, 150, 216'000'000);
            progress.DeckFinished(0, true, QStringLiteral("Completed"));
        };
        TfrmForm form(script.Services(), ini);
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/long.ppt"});
        QVERIFY(finished.wait(5000));
        const QString line = progressLines(form).last();
        QVERIFY2(line.endsWith(hint ? QStringLiteral("long done, 150 pages, 216 MB: colour pages stored "
                                                     "uncompressed; Flate keeps them lossless and smaller")
                                    : QStringLiteral("long done, 150 pages, 216 MB")),
                 qPrintable(line));
    }

    // Two decks both named "long" show, once the run fixes the names, which
    // document each gives; the run is given the files' own names.
    void sameNamesShowTheirDocuments() {
        TRunRequest seen;
        TScript script;
        // The runner only records the request and finishes at once, so the names shown are those
        // fixed at the run's start.
        script.Runner = [&seen](const TRunRequest& request, TRunProgress&, std::stop_token) { seen = request; };
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("s.ini")));
        form.show();
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/long.ppt", "/t/talk.ppt", "/u/long.pps"});
        QVERIFY(finished.wait(5000));
        auto* view = child<QTreeWidget>(form, "ListView");
        QCOMPARE(view->topLevelItem(0)->text(1), QStringLiteral("long"));
        // The second "long" row, from another folder, is shown as "long (2)", while the job given
        // to the run keeps the file's own name.
        QCOMPARE(view->topLevelItem(2)->text(1), QStringLiteral("long (2)"));
        QCOMPARE(seen.Jobs[2].Name, QStringLiteral("long"));
    }

    void failedRunIsReported() {
        TScript script;
        script.Runner = [](const TRunRequest&, TRunProgress&, std::stop_token) {
            // An exception out of the runner ends the run: its message goes to the error service
            // and into the progress list.
            throw std::runtime_error("the slide control could not be created");
        };
        TfrmForm form(script.Services(), dir_.filePath(QStringLiteral("s.ini")));
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        start(script, form, {"/t/a.ppt"});
        QVERIFY(finished.wait(5000));
        QCOMPARE(script.Errors, QStringList{"the slide control could not be created"});
        QVERIFY(progressLines(form).contains("the slide control could not be created"));
        // The form was never shown, yet the run still reports and re-enables the start button
        // after the failure.
        QVERIFY(child<QPushButton>(form, "startButton")->isEnabled());
    }

    // The window can go while a run waits inside a deck: it stops the run and
    // joins the worker instead of hanging or reporting to a dead window.
    void destroyingTheWindowStopsTheRun() {
        TGate gate;
        TScript script;
        script.Runner = ScriptedRun(gate, 0, nullptr);
        // Held by unique_ptr so it can be destroyed mid-run; the gate is declared first and so
        // outlives the worker the form joins.
        auto form = std::make_unique<TfrmForm>(script.Services(), dir_.filePath(QStringLiteral("s.ini")));
        start(script, *form, {"/t/a.ppt", "/t/b.ppt"});
        QTRY_VERIFY(gate.Waiting());
        // Destroying the form must request the stop, which ends the gate's wait, and join the
        // worker before reporting could reach it.
        form.reset();
        QVERIFY(script.Errors.isEmpty());
    }
};

QTEST_MAIN(TExportRunTest)
#include "export_run_test.moc"
