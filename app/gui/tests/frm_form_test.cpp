// The main window, its job list and its settings, driven in-process with
// scripted dialogs on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <future>
#include <unistd.h>
#include <memory>

#include "about_form.h"
#include "conversion_runner.h"
#include "frm_export.h"
#include "frm_form.h"
#include "product_info.h"
#include "page_options_form.h"
#include "pressmark/app/slide_files.h"
#include "scripted_services.h"

using namespace pressmark::gui;
using pressmark::gui::testing::TScript;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class TfrmFormTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString settingsPath() const { return dir_.filePath(QStringLiteral("slidepress.ini")); }

    template <typename W>
    static W* child(QObject& form, const char* name) {
        W* w = form.findChild<W*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    static QTreeWidget* list(TfrmForm& f) { return child<QTreeWidget>(f, "ListView"); }
    static QStringList column(TfrmForm& f, int c) {
        QStringList texts;
        for (int i = 0; i < list(f)->topLevelItemCount(); ++i) texts << list(f)->topLevelItem(i)->text(c);
        return texts;
    }
    // Imports files through the scripted open dialog.
    static void import(TScript& script, TfrmForm& form, const QStringList& files) {
        script.FilesToOpen = files;
        form.importButtonClick();
    }
    // The list, its buttons and Panel agree on whether there are rows.
    static void verifyFollowsList(TfrmForm& form, bool hasRows) {
        QCOMPARE(child<QPushButton>(form, "removeButton")->isEnabled(), hasRows);
        QCOMPARE(child<QPushButton>(form, "startButton")->isEnabled(), hasRows);
        QCOMPARE(child<QWidget>(form, "Panel")->isVisibleTo(&form), !hasRows);
    }

    // The button whose caption is `caption`: the tests press what the user sees.
    static QAbstractButton* button(QWidget& window, const QString& caption) {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (b->text() == caption) return b;
        qFatal("no button captioned \"%s\"", qPrintable(caption));
    }
    // The Help menu's entry whose text is `text`.
    static QAction* menuEntry(TfrmForm& form, const QString& text) {
        QMenu* menu = qobject_cast<QToolButton*>(button(form, QStringLiteral("  Help")))->menu();
        if (!menu) qFatal("the Help button has no menu");
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        qFatal("no Help menu entry \"%s\"", qPrintable(text));
    }
    // Presses the start button and answers the request the run was given
    // (an empty one when the run did not end).
    static TRunRequest runRequest(TScript& script, TfrmForm& form) {
        auto seen = std::make_shared<TRunRequest>();
        script.Runner = [seen](const TRunRequest& request, TRunProgress&, std::stop_token) { *seen = request; };
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        button(form, QStringLiteral("Star"))->click();
        if (!finished.wait(5000)) return {};
        return *seen;
    }

private slots:
    void init() { QFile::remove(settingsPath()); }

    // The window opens at its original size and can be resized, minimised
    // and maximised; the job list takes the room it grows by.
    void windowOpensAtItsSizeAndResizes() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Pressmark"));
        QCOMPARE(form.size(), QSize(568, 398));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
        const QSize listBefore = list(form)->size();
        const QSize startBefore = child<QPushButton>(form, "startButton")->size();
        form.resize(568 * 2, 398 * 2);
        QTRY_COMPARE(form.size(), QSize(568 * 2, 398 * 2));
        QTRY_VERIFY(list(form)->width() > listBefore.width() + 500);
        QVERIFY(list(form)->height() > listBefore.height() + 350);
        QCOMPARE(child<QPushButton>(form, "startButton")->size(), startBefore);
        // The start button stays in the bottom right corner.
        const QRect start = child<QPushButton>(form, "startButton")->geometry();
        QVERIFY(form.width() - start.right() < 16 && form.height() - start.bottom() < 16);
    }

    // Size and place are kept under keys of their own, only once they differ
    // from the default; an unmoved window of the default size adds nothing.
    void windowSizeAndPlaceAreKept() {
        QPoint movedTo;
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            form.resize(800, 500);
            movedTo = form.pos() + QPoint(20, 10);
            form.move(movedTo);
            QTRY_COMPARE(form.pos(), movedTo);
            form.close();
        }
        const QByteArray written = readAll(settingsPath());
        for (const QByteArray& line : QList<QByteArray>{"windowWidth=800\n", "windowHeight=500\n",
                                                        "windowLeft=" + QByteArray::number(movedTo.x()) + "\n",
                                                        "windowTop=" + QByteArray::number(movedTo.y()) + "\n"})
            QVERIFY2(written.contains(line), written.constData());
        TScript script;
        TfrmForm again(script.Services(), settingsPath());
        again.show();
        QCOMPARE(again.size(), QSize(800, 500));
        QCOMPARE(again.pos(), movedTo);

        // A size no screen holds is not taken.
        writeFile(settingsPath(), "[Set]\nwindowWidth=90000\nwindowHeight=400\n");
        TfrmForm huge(script.Services(), settingsPath());
        huge.show();
        QCOMPARE(huge.size(), QSize(568, 398));
    }

    // Without a settings file the window shows the defaults, and a run
    // started at once is given them: PDF, A4, run-length, links not followed,
    // the home folder.
    void defaultsAreShownAndRun() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(child<QComboBox>(form, "formateComboBox")->currentText(), QStringLiteral("Adobe PDF"));
        QCOMPARE(child<QComboBox>(form, "sizeComboBox")->currentText(), QStringLiteral("A4"));
        QCOMPARE(child<QComboBox>(form, "compComboBox")->currentText(), QStringLiteral("RLE"));
        QCOMPARE(child<QComboBox>(form, "linksComboBox")->currentText(),
                 QStringLiteral("Not followed (deck contents only)"));
        auto* output = child<QLineEdit>(form, "outputEdit");
        QCOMPARE(output->text(), QDir::homePath());
        QCOMPARE(output->toolTip(), QStringLiteral("Output Path"));
        import(script, form, {"/t/a.ppt"});
        const TRunRequest request = runRequest(script, form);
        QCOMPARE(request.FormatIndex, 0);
        QCOMPARE(request.PaperIndex, 4);
        QCOMPARE(request.CompressionIndex, 0);
        QCOMPARE(request.LinksIndex, 0);
        QCOMPARE(request.Destination, QDir::homePath());
        QCOMPARE(request.Jobs.size(), std::size_t{1});
    }

    // Each choice the user picks by its text is what the run is given, is
    // saved as its index (see below for the links' default) (the indices of older settings files keep their
    // meaning: the original four compressions first), and is shown again
    // by the next window.
    void choiceIsRunSavedAndShownAgain_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("index");
        const auto rows = [](const char* box, const QStringList& texts) {
            for (int i = 0; i < texts.size(); ++i)
                QTest::addRow("%s %s", box, qPrintable(texts[i])) << QString::fromLatin1(box) << texts[i] << i;
        };
        rows("formateComboBox", {"Adobe PDF", "PostScript"});
        rows("sizeComboBox", {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "B5", "letter (8.5\"x11\")",
                              "Legal (8.5\"x14\")", "ledger (17\"x11\")", "11\"x17\""});
        rows("compComboBox", {"RLE", "G3Fax", "G4Fax", "Jpeg", "LZW", "Flate"});
        rows("linksComboBox", {"Not followed (deck contents only)", "Only files beside the deck",
                               "All, also the network (trusted decks only)"});
    }
    void choiceIsRunSavedAndShownAgain() {
        QFETCH(QString, box);
        QFETCH(QString, shown);
        QFETCH(int, index);
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            auto* combo = child<QComboBox>(form, box.toLatin1().constData());
            QCOMPARE(combo->findText(shown, Qt::MatchExactly), index);
            combo->setCurrentIndex(combo->findText(shown, Qt::MatchExactly));
            import(script, form, {"/t/a.ppt"});
            const TRunRequest request = runRequest(script, form);
            QCOMPARE(request.Jobs.size(), std::size_t{1});
            const int given = box == QLatin1String("formateComboBox") ? request.FormatIndex
                              : box == QLatin1String("sizeComboBox")  ? request.PaperIndex
                              : box == QLatin1String("compComboBox")  ? request.CompressionIndex
                                                                      : request.LinksIndex;
            QCOMPARE(given, index);
            form.close();
        }
        const QByteArray written = readAll(settingsPath());
        // The links key, newer than the original four, is written only once
        // it differs from its default, so that an older file keeps its bytes.
        if (box == QLatin1String("linksComboBox") && index == 0)
            QVERIFY2(!written.contains("linksComboBox"), written.constData());
        else
            QVERIFY2(written.contains("\n" + box.toLatin1() + "=" + QByteArray::number(index) + "\n"),
                     written.constData());
        TScript script;
        TfrmForm again(script.Services(), settingsPath());
        again.show();
        QCOMPARE(child<QComboBox>(again, box.toLatin1().constData())->currentText(), shown);
    }

    // The buttons, found by their captions, do what they say when pressed;
    // Remove and Star wait for a row.
    void buttonsDoWhatTheirCaptionsSay() {
        TScript script;
        script.FilesToOpen = {"/t/a.ppt", "/t/b.ppt"};
        script.FolderToChoose = dir_.filePath(QStringLiteral("chosen"));
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QAbstractButton* remove = button(form, QStringLiteral("Remove..."));
        QAbstractButton* start = button(form, QStringLiteral("Star"));
        QVERIFY(!remove->isEnabled());
        QVERIFY(!start->isEnabled());
        QVERIFY(qobject_cast<QPushButton*>(start)->isDefault());  // Enter starts a run

        button(form, QStringLiteral(" Import"))->click();
        QCOMPARE(script.OpenDialogs, 1);
        QCOMPARE(column(form, 1), (QStringList{"a", "b"}));
        QVERIFY(remove->isEnabled());
        QVERIFY(start->isEnabled());
        remove->click();
        QCOMPARE(column(form, 1), QStringList{"b"});

        QAbstractButton* browse = button(form, QStringLiteral("Browse"));
        QCOMPARE(browse->toolTip(), QStringLiteral("Select  Output Path"));
        browse->click();
        QCOMPARE(script.FolderTitle, QStringLiteral("Select Output Path"));
        QCOMPARE(child<QLineEdit>(form, "outputEdit")->text(), script.FolderToChoose);
        script.FolderToChoose.clear();  // a cancelled choice keeps the destination
        browse->click();
        QCOMPARE(child<QLineEdit>(form, "outputEdit")->text(), dir_.filePath(QStringLiteral("chosen")));

        QAbstractButton* open = button(form, QStringLiteral("Open"));
        QCOMPARE(open->toolTip(), QStringLiteral("Open Path"));
        open->click();
        QCOMPARE(script.OpenedUrls, QList<QUrl>{QUrl::fromLocalFile(dir_.filePath(QStringLiteral("chosen")))});
    }

    // The destination is chosen, never typed: keys in its field change nothing.
    void destinationCannotBeTyped() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        auto* output = child<QLineEdit>(form, "outputEdit");
        output->setFocus();
        QTest::keyClicks(output, QStringLiteral("/elsewhere"));
        QTest::keyClick(output, Qt::Key_Backspace);
        QCOMPARE(output->text(), QDir::homePath());
    }

    // An imported row shows its number, name, path and status under the
    // headings; a row cannot be edited, and a click anywhere on it selects
    // the whole row for Remove.
    void rowsShowUnderTheirHeadingsAndSelectWhole() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        import(script, form, {"/t/Q3.review.ppt", "/t/b.pps", "/t/c.odp"});
        QTreeWidget* view = list(form);
        const QStringList headings{"NO.", "Name", "Path", "Status"};
        const QStringList first{"1", "Q3", "/t/Q3.review.ppt", "-"};
        QCOMPARE(view->columnCount(), headings.size());
        for (int c = 0; c < headings.size(); ++c) {
            QCOMPARE(view->headerItem()->text(c), headings[c]);
            QCOMPARE(view->topLevelItem(0)->text(c), first[c]);
        }
        // All four columns are in view without scrolling sideways.
        QVERIFY(view->header()->length() <= view->viewport()->width());

        const QRect name = view->visualItemRect(view->topLevelItem(1));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->columnWidth(0) + 10, name.center().y()));
        QVERIFY(view->viewport()->findChildren<QLineEdit*>().isEmpty());
        QCOMPARE(column(form, 1), (QStringList{"Q3", "b", "c"}));

        // A click on the third row's status cell, then Remove: the third row goes.
        const QRect third = view->visualItemRect(view->topLevelItem(2));
        const int statusX = view->columnViewportPosition(3) + 5;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(statusX, third.center().y()));
        QCOMPARE(view->selectedItems(), QList<QTreeWidgetItem*>{view->topLevelItem(2)});
        button(form, QStringLiteral("Remove..."))->click();
        QCOMPARE(column(form, 1), (QStringList{"Q3", "b"}));
    }

    // A run shows the progress window with its caption, its line and a
    // working "&Abort"; it is hidden before.
    void runShowsTheProgressWindow() {
        TScript script;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        script.Runner = [released](const TRunRequest&, TRunProgress&, std::stop_token) { released.wait(); };
        TfrmForm form(script.Services(), settingsPath());
        // The run is let go also when a check fails early, before the window goes.
        struct Opener {
            std::promise<void>& gate;
            ~Opener() {
                try {
                    gate.set_value();
                } catch (const std::future_error&) {
                }
            }
        } opener{release};
        form.show();
        TfrmExport* progress = form.ExportForm();
        QVERIFY(!progress->isVisible());
        import(script, form, {"/t/a.ppt"});
        QSignalSpy finished(&form, &TfrmForm::RunFinished);
        button(form, QStringLiteral("Star"))->click();
        QTRY_VERIFY(progress->isVisible());
        QCOMPARE(progress->windowTitle(), QStringLiteral("Exporting"));
        QCOMPARE(child<QLabel>(*progress, "cLabel")->text(), QStringLiteral("Exporting..."));
        QVERIFY(button(*progress, QStringLiteral("&Abort"))->isEnabled());
        QVERIFY2(!button(form, QStringLiteral("Star"))->isEnabled(), "one run at a time");
        release.set_value();
        QVERIFY(finished.wait(5000));
    }

    // Rows are numbered as they stand (again after a Remove), named by the
    // file name cut before its first dot.
    void importNamesAndNumbers_data() {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<int>("removeRow");  // -1: nothing removed
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("numbering after removing row 2")
            << QStringList{"/t/a.ppt", "/t/b.ppt", "/t/c.ppt"} << 1 << QStringList{"/t/d.ppt", "/t/e.ppt", "/t/f.ppt"}
            << QStringList{"1", "2", "3", "4", "5"} << QStringList{"a", "c", "d", "e", "f"};
        QTest::newRow("deck.ppt and deck.pps give two rows named deck")
            << QStringList{"/t/deck.ppt", "/t/deck.pps"} << -1 << QStringList{} << QStringList{"1", "2"}
            << QStringList{"deck", "deck"};
        QTest::newRow("Q3.review.ppt is named Q3")
            << QStringList{"/t/Q3.review.ppt"} << -1 << QStringList{} << QStringList{"1"} << QStringList{"Q3"};
        QTest::newRow("every format the office reads")
            << QStringList{"/t/a.pptx", "/t/b.ppsx", "/t/c.odp"} << -1 << QStringList{} << QStringList{"1", "2", "3"}
            << QStringList{"a", "b", "c"};
    }
    void importNamesAndNumbers() {
        QFETCH(QStringList, first);
        QFETCH(int, removeRow);
        QFETCH(QStringList, second);
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, names);
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        import(script, form, first);
        if (removeRow >= 0) {
            list(form)->setCurrentItem(list(form)->topLevelItem(removeRow));
            form.removeButtonClick();
        }
        if (!second.isEmpty()) import(script, form, second);
        QCOMPARE(column(form, 0), numbers);
        QCOMPARE(column(form, 1), names);
        for (const QString& status : column(form, 3)) QCOMPARE(status, QStringLiteral("-"));
        QCOMPARE(column(form, 2).last(), (second.isEmpty() ? first : second).last());
        QCOMPARE(list(form)->currentItem(), list(form)->topLevelItem(0));
        verifyFollowsList(form, true);
    }

    void importDialogAcceptsWhatTheOfficeReads() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.importButtonClick();
        QCOMPARE(script.OpenTitle, QStringLiteral("Select PowerPoint Files"));
        // The patterns inside the filter's parentheses, as a file dialog applies them.
        const QString patterns =
            QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(script.OpenFilter).captured(1);
        for (const char* file : {"a.ppt", "a.pps", "a.pptx", "a.ppsx", "a.odp"}) {
            bool matched = false;
            for (const QString& p : patterns.split(u' ', Qt::SkipEmptyParts))
                matched |=
                    QRegularExpression::fromWildcard(p, Qt::CaseInsensitive).match(QLatin1String(file)).hasMatch();
            QVERIFY2(matched, file);
        }
    }

    // A folder's decks come from the core's list, in its order, as on the
    // command line: accents, case and numbers give both front ends one order.
    void foldersListThroughTheCoresDeckList() {
        const QString talks = dir_.filePath(QStringLiteral("core-order"));
        QVERIFY(QDir().mkpath(talks));
        for (const QString& name :
             {QStringLiteral("\u00E9t\u00E9.ppt"), QStringLiteral("Talk 10.pptx"), QStringLiteral("talk 9.PPT"),
              QStringLiteral("Talk 9.odp"), QStringLiteral("notes.txt")})
            writeFile(talks + u'/' + name, "x");
        QStringList expected;
        for (const auto& deck : pressmark::ListDecks(QFile::encodeName(talks).toStdString()))
            expected << QFile::decodeName(QByteArray::fromStdString(deck.string()));
        QCOMPARE(expected.size(), 4);
        QCOMPARE(PresentationsIn({talks}), expected);
    }

    // Files named on the program's command line and files or folders dropped
    // on the window join the list as imported ones do: a folder stands for
    // the presentations directly in it, in name order with numbers by value,
    // and what is no presentation is left out and named in one message.
    void filesGivenOrDroppedJoinTheList() {
        const QString talks = dir_.filePath(QStringLiteral("talks"));
        QVERIFY(QDir().mkpath(talks + QStringLiteral("/inner")));
        for (const char* name : {"talks/b10.ppt", "talks/b2.pps", "talks/c.ODP", "talks/notes.txt", "talks/inner/x.ppt",
                                 "a.pptx", "readme.txt"})
            writeFile(dir_.filePath(QString::fromLatin1(name)), "x");
        const QStringList given{dir_.filePath(QStringLiteral("a.pptx")), talks,
                                dir_.filePath(QStringLiteral("readme.txt")),
                                dir_.filePath(QStringLiteral("missing.ppt"))};
        const QStringList expected{dir_.filePath(QStringLiteral("a.pptx")), talks + QStringLiteral("/b2.pps"),
                                   talks + QStringLiteral("/b10.ppt"), talks + QStringLiteral("/c.ODP")};
        QList<TRefusedPath> refusedPaths;
        QCOMPARE(PresentationsIn(given, &refusedPaths), expected);
        const QList<TRefusedPath> reasons{{dir_.filePath(QStringLiteral("readme.txt")), "not a presentation"},
                                          {dir_.filePath(QStringLiteral("missing.ppt")), "no such file or folder"}};
        QCOMPARE(refusedPaths, reasons);

        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        import(script, form, {"/t/first.ppt"});
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : given) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        QTRY_COMPARE(column(form, 0), (QStringList{"1", "2", "3", "4", "5"}));
        QCOMPARE(script.Informations,
                 QStringList{"2 files were not added:\n" + reasons[0].Path + " (not a presentation)\n" +
                             reasons[1].Path + " (no such file or folder)"});
        QCOMPARE(column(form, 1), (QStringList{"first", "a", "b2", "b10", "c"}));
        QCOMPARE(column(form, 2).mid(1), expected);
        verifyFollowsList(form, true);

        // Nothing to convert among the files: the drop is refused.
        QMimeData text;
        text.setUrls({QUrl::fromLocalFile(dir_.filePath(QStringLiteral("readme.txt")))});
        QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        refused.setAccepted(false);
        QApplication::sendEvent(&form, &refused);
        QVERIFY(!refused.isAccepted());
    }

    // Paths given on the command line that give no row are named with their
    // reasons, in one message, as the command line names them.
    void pathsThatGiveNoRowAreNamed_data() {
        QTest::addColumn<QStringList>("given");  // relative to the test folder
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");  // "" : none
        QTest::newRow("all presentations") << QStringList{"a.pptx"} << QStringList{"a"} << QString();
        QTest::newRow("one missing") << QStringList{"a.pptx", "gone.ppt"} << QStringList{"a"}
                                     << "1 file was not added:\n@/gone.ppt (no such file or folder)";
        QTest::newRow("a text file and an empty folder")
            << QStringList{"readme.txt", "empty"} << QStringList{}
            << "2 files were not added:\n@/readme.txt (not a presentation)\n@/empty (the folder holds no presentation)";
    }
    void pathsThatGiveNoRowAreNamed() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        writeFile(dir_.filePath(QStringLiteral("a.pptx")), "x");
        writeFile(dir_.filePath(QStringLiteral("readme.txt")), "x");
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("empty"))));
        for (QString& path : given) path = dir_.filePath(path);
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.AddPaths(given);
        QCOMPARE(column(form, 1), rows);
        QCOMPARE(script.Informations,
                 message.isEmpty() ? QStringList{} : QStringList{message.replace(u'@', dir_.path())});
    }

    void cancelledImportLeavesEmptyList() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.importButtonClick();
        QCOMPARE(script.OpenDialogs, 1);
        QCOMPARE(list(form)->topLevelItemCount(), 0);
        verifyFollowsList(form, false);
    }

    void importWithoutPresentationApplication() {
        TScript script;
        script.PresentationAppInstalled = false;
        TfrmForm form(script.Services(), settingsPath());
        import(script, form, {"/t/a.ppt"});
        QCOMPARE(script.Informations, QStringList{"PowerPoint   may   not   be   installed"});
        QCOMPARE(script.OpenDialogs, 0);
        QCOMPARE(list(form)->topLevelItemCount(), 0);
        verifyFollowsList(form, false);
    }

    void removeFollowsList() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        import(script, form, {"/t/a.ppt", "/t/b.ppt"});
        list(form)->setCurrentItem(nullptr);
        list(form)->clearSelection();
        form.removeButtonClick();  // nothing selected: nothing removed
        QCOMPARE(list(form)->topLevelItemCount(), 2);

        list(form)->setCurrentItem(list(form)->topLevelItem(0));
        form.removeButtonClick();
        QCOMPARE(column(form, 1), QStringList{"b"});
        QCOMPARE(list(form)->currentItem(), list(form)->topLevelItem(0));
        verifyFollowsList(form, true);

        form.removeButtonClick();
        QCOMPARE(list(form)->topLevelItemCount(), 0);
        verifyFollowsList(form, false);
    }

    // Several rows can be selected and go at once, by Remove... or by the
    // Delete key in the list; the numbers close up.
    void selectedRowsGoByRemoveOrDelete_data() {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Remove...") << false;
        QTest::newRow("Delete key") << true;
    }
    void selectedRowsGoByRemoveOrDelete() {
        QFETCH(bool, byKey);
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        import(script, form, {"/t/a.ppt", "/t/b.ppt", "/t/c.ppt", "/t/d.ppt"});
        QTreeWidget* view = list(form);
        const auto rowCentre = [view](int row) { return view->visualItemRect(view->topLevelItem(row)).center(); };
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowCentre(0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
        QCOMPARE(view->selectedItems().size(), 2);
        if (byKey) {
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Delete);
        } else {
            button(form, QStringLiteral("Remove..."))->click();
        }
        QCOMPARE(column(form, 1), (QStringList{"b", "d"}));
        QCOMPARE(column(form, 0), (QStringList{"1", "2"}));
    }

    // Tab goes through the controls as the window shows them, row by row.
    void tabFollowsTheWindow() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        import(script, form, {"/t/a.ppt"});
        const QStringList expected{"importButton",    "removeButton", "helpSpeedButton", "ListView",
                                   "formateComboBox", "sizeComboBox", "compComboBox",    "outputEdit",
                                   "browseBitBtn",    "openBitBtn",   "linksComboBox",   "pageButton",
                                   "startButton"};
        QWidget* at = child<QWidget>(form, "importButton");
        QStringList seen{at->objectName()};
        for (int i = 1; i < expected.size(); ++i) {
            at = at->nextInFocusChain();
            while (at->focusPolicy() == Qt::NoFocus || !at->isVisibleTo(&form) || at->objectName().isEmpty() ||
                   !expected.contains(at->objectName()))
                at = at->nextInFocusChain();
            seen << at->objectName();
        }
        QCOMPARE(seen, expected);
    }

    // Browse opens at the destination the window shows.
    void browseOpensAtTheDestination() {
        const QString destination = dir_.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(destination));
        writeFile(settingsPath(), "[Set]\noutputEdit=" + destination.toUtf8() + "\n");
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        form.browseBitBtnClick();
        QCOMPARE(script.FolderStart, destination);
    }

    // Each compression says what it does to colour and to black-and-white
    // pages, in its tooltip; the closed list says it for its current choice.
    void compressionsExplainThemselves() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        auto* comp = child<QComboBox>(form, "compComboBox");
        for (int i = 0; i < comp->count(); ++i) {
            const QString tip = comp->itemData(i, Qt::ToolTipRole).toString();
            QVERIFY2(tip.startsWith(comp->itemText(i) + u':') && tip.contains(QStringLiteral("colour")) &&
                         tip.contains(QStringLiteral("black-and-white")),
                     qPrintable(comp->itemText(i) + QStringLiteral(": ") + tip));
            comp->setCurrentIndex(i);
            QCOMPARE(comp->toolTip(), tip);
        }
        QVERIFY(comp->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("uncompressed")));
    }

    // ---- settings ----

    // A settings file beside the program is used when there is one; a new one
    // is made in the user's configuration folder, never in the program's.
    void settingsFileLocation_data() {
        QTest::addColumn<bool>("besideExists");
        QTest::addColumn<bool>("besideWritable");
        QTest::addColumn<bool>("beside");
        QTest::newRow("none beside the program") << false << true << false;
        QTest::newRow("one beside the program") << true << true << true;
        QTest::newRow("a read-only one beside the program") << true << false << false;
    }
    void settingsFileLocation() {
        QFETCH(bool, besideExists);
        QFETCH(bool, besideWritable);
        QFETCH(bool, beside);
        if (!besideWritable && ::geteuid() == 0) QSKIP("root writes every file");
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        const QString config = dir_.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(bin));
        const QString besideFile = bin + QStringLiteral("/slidepress.ini");
        QFile::remove(besideFile);
        if (besideExists) {
            writeFile(besideFile, "[Set]\n");
            if (!besideWritable) QFile::setPermissions(besideFile, QFile::ReadOwner);
        }
        QCOMPARE(SettingsFileNameFor(bin + QStringLiteral("/slidepress"), config),
                 beside ? besideFile : config + QStringLiteral("/pressmark/slidepress.ini"));
        QFile::setPermissions(besideFile, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(besideFile);
    }

    // A settings file beside the program that cannot be written (one for
    // every user) is read until the user's own exists.
    void readOnlySettingsBesideTheProgramAreRead() {
        const QString bin = dir_.filePath(QStringLiteral("shared-bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString besideFile = bin + QStringLiteral("/slidepress.ini");
        const QString own = dir_.filePath(QStringLiteral("own/pressmark/slidepress.ini"));
        writeFile(besideFile, "[Set]\ncompComboBox=5\n");
        const QString program = bin + QStringLiteral("/slidepress");
        QCOMPARE(SettingsSeedFor(program, own), besideFile);
        QCOMPARE(SettingsSeedFor(program, besideFile), QString());  // it is the settings file itself
        QVERIFY(QDir().mkpath(QFileInfo(own).absolutePath()));
        writeFile(own, "[Set]\n");
        QCOMPARE(SettingsSeedFor(program, own), QString());  // the user's own is there
        QCOMPARE(SettingsSeedFor(dir_.filePath(QStringLiteral("elsewhere/slidepress")),
                                 dir_.filePath(QStringLiteral("none.ini"))),
                 QString());
    }

    // The window reads such a file and its first save copies it whole.
    void settingsBesideTheProgramSeedTheUsersOwn() {
        const QString beside = QCoreApplication::applicationDirPath() + u'/' +
                               QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                               QStringLiteral(".ini");
        if (QFile::exists(beside)) QSKIP("a settings file lies beside the test program");
        writeFile(beside, "[Set]\ncompComboBox=5\nparallelDecks=2\n");
        struct TRemove {
            QString path;
            ~TRemove() { QFile::remove(path); }
        } remove{beside};
        const QString own = dir_.filePath(QStringLiteral("seeded/pressmark/slidepress.ini"));
        TScript script;
        TfrmForm form(script.Services(), own);
        form.show();
        QCOMPARE(child<QComboBox>(form, "compComboBox")->currentText(), QStringLiteral("Flate"));
        form.close();
        QCOMPARE(readAll(own), QByteArray("[Set]\ncompComboBox=5\nparallelDecks=2\nformateComboBox=0\n"
                                          "sizeComboBox=4\noutputEdit=") +
                                   QDir::homePath().toUtf8() + "\n");
        QCOMPARE(readAll(beside), QByteArray("[Set]\ncompComboBox=5\nparallelDecks=2\n"));
    }

    // The program's own choice, with a writable program folder (as root, or
    // the build tree): the file appears under $XDG_CONFIG_HOME/pressmark/.
    void newSettingsFileGoesToTheConfigFolder() {
        const QString beside = QCoreApplication::applicationDirPath() + u'/' +
                               QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                               QStringLiteral(".ini");
        if (QFile::exists(beside)) QSKIP("a settings file lies beside the test program");
        const QString config = dir_.filePath(QStringLiteral("xdg"));
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        const QString chosen = DefaultSettingsFileName();
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(chosen, config + QStringLiteral("/pressmark/slidepress.ini"));
        TScript script;
        TfrmForm form(script.Services(), chosen);
        form.show();
        form.close();
        QVERIFY(QFile::exists(chosen));
        QVERIFY(!QFile::exists(beside));
    }

    // A file of the original keys (as an older version wrote it) keeps its
    // bytes after a run and a close.
    void originalKeysKeepTheirBytes() {
        const QByteArray original = "[Set]\nformateComboBox=1\nsizeComboBox=2\ncompComboBox=3\noutputEdit=" +
                                    dir_.path().toUtf8() + "\n";
        writeFile(settingsPath(), original);
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            import(script, form, {"/t/a.ppt"});
            QCOMPARE(runRequest(script, form).Jobs.size(), std::size_t{1});
            form.close();
        }
        QCOMPARE(readAll(settingsPath()), original);
    }

    void settingsDefaultsWithoutFileAndWrittenOnClose() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(child<QLineEdit>(form, "outputEdit")->text(), QDir::homePath());
        form.close();
        QCOMPARE(readAll(settingsPath()),
                 QByteArray("[Set]\nformateComboBox=0\nsizeComboBox=4\ncompComboBox=0\noutputEdit=") +
                     QDir::homePath().toUtf8() + "\n");
        QVERIFY(script.Errors.isEmpty());
    }

    void settingsRoundTrip() {
        {
            TScript script;
            script.FolderToChoose = dir_.filePath(QStringLiteral("out"));
            QDir().mkpath(script.FolderToChoose);
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            child<QComboBox>(form, "formateComboBox")->setCurrentIndex(1);
            child<QComboBox>(form, "sizeComboBox")->setCurrentIndex(11);
            child<QComboBox>(form, "compComboBox")->setCurrentIndex(3);
            child<QComboBox>(form, "linksComboBox")->setCurrentIndex(1);
            form.browseBitBtnClick();
            QCOMPARE(script.FolderTitle, QStringLiteral("Select Output Path"));
            form.close();
        }
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(child<QComboBox>(form, "formateComboBox")->currentIndex(), 1);
        QCOMPARE(child<QComboBox>(form, "sizeComboBox")->currentIndex(), 11);
        QCOMPARE(child<QComboBox>(form, "compComboBox")->currentIndex(), 3);
        QCOMPARE(child<QComboBox>(form, "linksComboBox")->currentIndex(), 1);
        QCOMPARE(child<QLineEdit>(form, "outputEdit")->text(), dir_.filePath(QStringLiteral("out")));
    }

    // The page options dialog's choices live under keys of their own; they are
    // written once changed and read back, and a file without them gives the
    // original pages.
    void pageOptionsKeptUnderNewKeys() {
        const TPageOptions chosen{2, 1, 2, 1600, 1200, 0};
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            QCOMPARE(form.PageOptions(), TPageOptions{});
            form.pageButtonClick();
            QVERIFY(form.PageOptionsForm()->isVisible());
            form.PageOptionsForm()->SetOptions(chosen);
            form.PageOptionsForm()->accept();
            QCOMPARE(form.PageOptions(), chosen);
            // Cancel keeps what was there.
            form.pageButtonClick();
            form.PageOptionsForm()->SetOptions({});
            form.PageOptionsForm()->reject();
            QCOMPARE(form.PageOptions(), chosen);
            form.close();
        }
        const QByteArray written = readAll(settingsPath());
        for (const char* line :
             {"pageOrientation=2\n", "pagePosition=1\n", "pageMono=2\n", "slideWidth=1600\n", "slideHeight=1200\n"})
            QVERIFY2(written.contains(line), written.constData());
        QVERIFY2(!written.contains("slideDpi"), written.constData());
        QVERIFY2(!written.contains("searchableText"), written.constData());
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(form.PageOptions(), chosen);

        // Values out of range fall back to the defaults, one by one.
        writeFile(settingsPath(), "[Set]\npageOrientation=7\nslideWidth=20000\nslideDpi=200\n");
        TfrmForm again(script.Services(), settingsPath());
        again.show();
        QCOMPARE(again.PageOptions(), (TPageOptions{0, 0, 0, 800, 600, 200}));
    }

    // "Auto" follows the original compressions in the list and is kept as its
    // index; the JPEG settings of "Page..." are written only once they differ
    // from quality 80 and 4:2:0, so the original keys stay all there is.
    void autoCompressionAndJpegSettingsKept() {
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            auto* compression = child<QComboBox>(form, "compComboBox");
            QCOMPARE(compression->count(), 7);
            QCOMPARE(compression->itemText(5), QStringLiteral("Flate"));
            QCOMPARE(compression->itemText(6), QStringLiteral("Auto"));
            compression->setCurrentIndex(6);
            form.close();
        }
        QByteArray written = readAll(settingsPath());
        QVERIFY2(written.contains("compComboBox=6\n"), written.constData());
        QVERIFY2(!written.contains("jpeg"), written.constData());
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            QCOMPARE(child<QComboBox>(form, "compComboBox")->currentIndex(), 6);
            TPageOptions chosen;
            chosen.JpegQuality = 92;
            chosen.JpegChroma = 1;
            form.pageButtonClick();
            form.PageOptionsForm()->SetOptions(chosen);
            QCOMPARE(child<QSpinBox>(*form.PageOptionsForm(), "jpegQualitySpinBox")->value(), 92);
            QCOMPARE(child<QComboBox>(*form.PageOptionsForm(), "jpegChromaComboBox")->currentIndex(), 1);
            form.PageOptionsForm()->accept();
            QCOMPARE(form.PageOptions(), chosen);
            form.close();
        }
        written = readAll(settingsPath());
        QVERIFY2(written.contains("jpegQuality=92\n") && written.contains("jpegChroma=1\n"), written.constData());
        QVERIFY2(!written.contains("pageOrientation"), written.constData());
        // Out of range reads as the default.
        writeFile(settingsPath(), "[Set]\njpegQuality=101\njpegChroma=2\n");
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(form.PageOptions(), TPageOptions{});
    }

    // The resolution takes what the command line takes (10 to 1200 dpi) or
    // Off; a settings file's value outside that reads as Off.
    void resolutionHasTheCommandLinesRange_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("read");
        QTest::newRow("1 dpi") << QByteArray("1") << 0;
        QTest::newRow("9 dpi") << QByteArray("9") << 0;
        QTest::newRow("10 dpi") << QByteArray("10") << 10;
        QTest::newRow("1200 dpi") << QByteArray("1200") << 1200;
        QTest::newRow("1201 dpi") << QByteArray("1201") << 0;
        QTest::newRow("-5 dpi") << QByteArray("-5") << 0;
    }
    void resolutionHasTheCommandLinesRange() {
        QFETCH(QByteArray, stored);
        QFETCH(int, read);
        writeFile(settingsPath(), "[Set]\nslideDpi=" + stored + "\n");
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(form.PageOptions().Dpi, read);
    }

    // In the dialog one arrow press from Off gives 10 dpi and back; 1 to 9
    // cannot be typed.
    void resolutionStepsFromOffToTen() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.pageButtonClick();
        auto* dpi = child<QSpinBox>(*form.PageOptionsForm(), "dpiSpinBox");
        QCOMPARE(form.PageOptionsForm()->Options().Dpi, 0);
        dpi->stepUp();
        QCOMPARE(form.PageOptionsForm()->Options().Dpi, 10);
        dpi->stepDown();
        QCOMPARE(form.PageOptionsForm()->Options().Dpi, 0);
        for (const char* typed : {"1", "5", "9"}) {
            dpi->setValue(dpi->minimum());
            dpi->selectAll();
            QTest::keyClicks(dpi, QString::fromLatin1(typed));
            dpi->interpretText();
            const int chosen = form.PageOptionsForm()->Options().Dpi;
            QVERIFY2(chosen == 0 || chosen >= 10, qPrintable(QString::number(chosen)));
        }
        form.PageOptionsForm()->reject();
    }

    // "Searchable text" is on unless switched off, and only then does the
    // settings file get its key.
    void searchableTextKeptOnlyWhenSwitchedOff() {
        {
            TScript script;
            TfrmForm form(script.Services(), settingsPath());
            form.show();
            form.pageButtonClick();
            auto* box = child<QCheckBox>(*form.PageOptionsForm(), "searchableTextCheckBox");
            QVERIFY(box->isChecked());
            box->setChecked(false);
            form.PageOptionsForm()->accept();
            QCOMPARE(form.PageOptions().SearchableText, 0);
            form.close();
        }
        QVERIFY2(readAll(settingsPath()).contains("searchableText=0\n"), readAll(settingsPath()).constData());
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(form.PageOptions().SearchableText, 0);
    }

    // Files written by hand or on Windows read as the Windows profile
    // functions read them; what we do not own survives our write.
    void settingsFileSyntax_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<QString>("output");
        QTest::newRow("backslashes are not escapes")
            << QByteArray(
                   "[Set]\r\nformateComboBox=1\r\nsizeComboBox=2\r\ncompComboBox=3\r\noutputEdit=D:\\Out\\new\r\n")
            << QList<int>{1, 2, 3} << "D:\\Out\\new";
        QTest::newRow("names ignore case, blanks and quotes are dropped")
            << QByteArray(
                   "; kept comment\n[other]\nx=1\n[SET]\n  FormateComboBox = 1 \nOUTPUTEDIT = \"/srv/my out\" \n")
            << QList<int>{1, 4, 0} << "/srv/my out";
        QTest::newRow("out-of-range and non-integer indices fall back to the defaults")
            << QByteArray("[Set]\nformateComboBox=2\nsizeComboBox=12\ncompComboBox=x1\n") << QList<int>{0, 4, 0}
            << QDir::homePath();
        QTest::newRow("negative index falls back")
            << QByteArray("[Set]\nsizeComboBox=-1\n") << QList<int>{0, 4, 0} << QDir::homePath();
    }
    void settingsFileSyntax() {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, indices);
        QFETCH(QString, output);
        writeFile(settingsPath(), file);
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.show();
        QCOMPARE(child<QComboBox>(form, "formateComboBox")->currentIndex(), indices[0]);
        QCOMPARE(child<QComboBox>(form, "sizeComboBox")->currentIndex(), indices[1]);
        QCOMPARE(child<QComboBox>(form, "compComboBox")->currentIndex(), indices[2]);
        QCOMPARE(child<QLineEdit>(form, "outputEdit")->text(), output);
        form.close();
        const QByteArray written = readAll(settingsPath());
        // Our keys are written back unescaped, other lines are kept as they were.
        QVERIFY2(written.contains("outputEdit=" + output.toUtf8() + "\n"), written.constData());
        if (file.contains("kept comment"))
            QCOMPARE(written, QByteArray("; kept comment\n[other]\nx=1\n[SET]\nformateComboBox=1\n"
                                         "outputEdit=/srv/my out\nsizeComboBox=4\ncompComboBox=0\n"));
    }

    void unwritableSettingsShowsOneErrorAndCloses() {
        // A settings path below a regular file can never be created, even for root.
        const QString blocker = dir_.filePath(QStringLiteral("blocker"));
        writeFile(blocker, "x");
        const QString path = blocker + QStringLiteral("/slidepress.ini");
        TScript script;
        TfrmForm form(script.Services(), path);
        form.show();
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QCOMPARE(script.Errors, QStringList{"Unable to write to " + path});
        form.show();
        QVERIFY(form.close());
        QCOMPARE(script.Errors.size(), 1);
    }

    // ---- help menu and About box ----

    // Help that cannot be shown says so, with the path.
    void helpThatCannotBeShownSaysWhere() {
        TScript script;
        script.UrlsOpen = false;
        TfrmForm form(script.Services(), settingsPath());
        menuEntry(form, QStringLiteral("Help"))->trigger();
        QCOMPARE(script.Informations.size() + script.Errors.size(), 1);
        const QString said = (script.Informations + script.Errors).front();
        QVERIFY2(said.contains(QDir::toNativeSeparators(ProductHomePage().toLocalFile())), qPrintable(said));
    }

    // "Help" and "Home Page" open the product's page; "About..." shows the
    // About box, modal, whose link opens the same page and whose "&Ok" closes it.
    void helpMenuOpensTheWebSiteAndAbout() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        QCOMPARE(qobject_cast<QToolButton*>(button(form, QStringLiteral("  Help")))->menu()->actions().size(), 3);
        menuEntry(form, QStringLiteral("Help"))->trigger();
        menuEntry(form, QStringLiteral("Home Page"))->trigger();
        QCOMPARE(script.OpenedUrls.size(), 2);
        QVERIFY(script.OpenedUrls[0].isValid());
        QCOMPARE(script.OpenedUrls[0], ProductHomePage());
        QCOMPARE(script.OpenedUrls[0], script.OpenedUrls[1]);
        // From the build tree: the source tree's README, which exists.
        QVERIFY(QFileInfo::exists(script.OpenedUrls[0].toLocalFile()));
        QVERIFY(script.OpenedUrls[0].toLocalFile().endsWith(QStringLiteral("/README.md")));
        QVERIFY(script.Errors.isEmpty() && script.Informations.isEmpty());

        QVERIFY(!form.AboutForm()->isVisible());
        bool shownModal = false;
        QString title, version;
        QTimer::singleShot(0, [&] {
            TaboutForm* about = form.AboutForm();
            shownModal = about->isVisible() && about->isModal();
            title = about->windowTitle();
            version = child<QLabel>(*about, "versionLabel")->text();
            auto* link = child<QLabel>(*about, "linkLabel");
            emit link->linkActivated(link->text().section(u'"', 1, 1));
            button(*about, QStringLiteral("&Ok"))->click();
        });
        menuEntry(form, QStringLiteral("About..."))->trigger();
        QVERIFY(shownModal);
        QCOMPARE(title, QStringLiteral("About..."));
        QCOMPARE(version, QStringLiteral("Version: 2.1"));
        QVERIFY(!form.AboutForm()->isVisible());
        QCOMPARE(script.OpenedUrls.size(), 3);
        QCOMPARE(script.OpenedUrls[2], script.OpenedUrls[0]);
    }

    void openShowsTheDestination() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.openBitBtnClick();
        QCOMPARE(script.OpenedUrls, QList<QUrl>{QUrl::fromLocalFile(QDir::homePath())});
    }

    void closingIdleProgressWindowAsksNothing() {
        TScript script;
        TfrmForm form(script.Services(), settingsPath());
        form.ExportForm()->show();
        QVERIFY(form.ExportForm()->close());
        QVERIFY(!form.ExportForm()->isVisible());
        QVERIFY(script.Questions.isEmpty());
    }
};

QTEST_MAIN(TfrmFormTest)
#include "frm_form_test.moc"
