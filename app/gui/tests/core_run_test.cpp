// The start button through the real conversion core, with a stand-in for the
// slide-show control that writes slide images: rows, progress and documents
// come out as the user sees them. Documents are checked with qpdf.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core_runner.h"
#include "frm_export.h"
#include "frm_form.h"
#include "pressmark/app/text_source.h"
#include "pressmark/testsupport/test_files.h"
#include "scripted_services.h"

using namespace pressmark::gui;
using pressmark::gui::testing::TScript;

namespace {

// A 24-bit BMP of w x h pixels in one colour, written by hand.
QByteArray Bmp(int w, int h, char blue, char green, char red) {
    const int stride = (w * 3 + 3) / 4 * 4;
    QByteArray data;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) data.append(char(v >> (8 * i)));
    };
    const auto u16 = [&](quint16 v) {
        data.append(char(v));
        data.append(char(v >> 8));
    };
    data.append("BM");
    u32(54 + stride * h);
    u32(0);
    u32(54);
    u32(40);
    u32(w);
    u32(h);
    u16(1);
    u16(24);
    u32(0);
    u32(stride * h);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            data.append(blue);
            data.append(green);
            data.append(red);
        }
        data.append(QByteArray(stride - w * 3, '\0'));
    }
    return data;
}

// The threads the exporters of a run were made on; spoiled when one was
// used on another (the control's apartment rule). A run may make one
// exporter per worker.
struct TExporterThreads {
    std::mutex mutex;
    std::set<std::thread::id> made;
    bool spoiled = false;
    bool Kept() {
        std::lock_guard lock(mutex);
        return !made.empty() && !spoiled && !made.count(std::this_thread::get_id());
    }
};

// Writes `slides` images for every export.
class TFakeExporter final : public pressmark::ISlideExporter {
public:
    TFakeExporter(int slides, TExporterThreads* threads)
        : slides_(slides), madeOn_(std::this_thread::get_id()), threads_(threads) {
        std::lock_guard lock(threads_->mutex);
        threads_->made.insert(madeOn_);
    }
    bool InitControl() override { return check(); }
    bool LoadFile(const std::string&) override { return check(); }
    bool Export(const std::string&, const std::string& dir, const std::string& type, std::int16_t w,
                std::int16_t h) override {
        // The window asks for the slides' text too unless told not to; this
        // control writes images only, as a control without a text source does.
        if ((type != "BMP" && type != pressmark::WithTextSource("BMP")) || w != 800 || h != 600) return false;
        for (int i = 1; i <= slides_; ++i) {
            QFile file(QString::fromStdString(dir) + QStringLiteral("Slide%1.BMP").arg(i));
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write(Bmp(80, 60, char(40 * i), 0, 0));
        }
        return check();
    }
    void Quit() override { check(); }

private:
    bool check() {
        if (madeOn_ != std::this_thread::get_id()) {
            std::lock_guard lock(threads_->mutex);
            threads_->spoiled = true;  // moved threads
        }
        return true;
    }
    int slides_;
    std::thread::id madeOn_;
    TExporterThreads* threads_;
};

// An empty deck file: the run looks for the file before the control opens it.
bool TouchDeck(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Starts the form's run and waits until it has finished.
bool RunToTheEnd(TfrmForm& form) {
    QSignalSpy finished(&form, &TfrmForm::RunFinished);
    form.startButtonClick();
    return finished.wait(30000);
}

}  // namespace

class TCoreRunTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void runWritesDocumentsAndMarksRows_data() {
        QTest::addColumn<int>("slides");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("pages");
        QTest::newRow("two slides") << 2 << "Completed" << 2;
        QTest::newRow("no slide image") << 0 << "Failed" << -1;
    }
    void runWritesDocumentsAndMarksRows() {
        QFETCH(int, slides);
        QFETCH(QString, status);
        QFETCH(int, pages);
        const QString out = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QDir().mkpath(out);
        TExporterThreads exporterThreads;
        TScript script;
        TFormServices services = script.Services();
        services.RunConversion = CoreConversionRunner(
            [&] { return std::make_unique<TFakeExporter>(slides, &exporterThreads); });
        TfrmForm form(services, dir_.filePath(QStringLiteral("s.ini")));
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out);
        const QString deck = dir_.filePath(QStringLiteral("Talk.review.ppt"));
        QVERIFY(TouchDeck(deck));
        script.FilesToOpen = {deck};
        form.importButtonClick();
        QVERIFY(RunToTheEnd(form));

        auto* row = form.findChild<QTreeWidget*>(QStringLiteral("ListView"))->topLevelItem(0);
        QCOMPARE(row->text(3), status);
        QVERIFY(exporterThreads.Kept());  // made and used on the workers
        auto* lines = form.ExportForm()->findChild<QListWidget*>(QStringLiteral("exportListBox"));
        QVERIFY(lines->count() >= 2);
        QVERIFY(lines->item(0)->text().endsWith(QStringLiteral(":Exporting Talk")));
        if (pages > 0) {
            QCOMPARE(pressmark::testing::PdfPageCount((out + QStringLiteral("/Talk.pdf")).toStdString()), pages);
        } else {
            QVERIFY(!QFile::exists(out + QStringLiteral("/Talk.pdf")));
            const QString reason = QStringLiteral("the export produced no slide image");
            QCOMPARE(row->toolTip(3), QStringLiteral("Failed: ") + reason);
            bool reasonListed = false;
            for (int i = 0; i < lines->count(); ++i) reasonListed |= lines->item(i)->text().contains(reason);
            QVERIFY(reasonListed);
        }
    }

    // The window's link choice reaches the offices as a value of the run,
    // not through the process's environment (which the window's other
    // threads read while the worker would write it).
    void linkChoiceReachesTheOfficesAsAValue() {
        const QString out = dir_.filePath(QStringLiteral("links"));
        QVERIFY(QDir().mkpath(out));
        const QString ini = out + QStringLiteral(".ini");
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Set]\nlinksComboBox=2\noutputEdit=" + out.toUtf8() + "\n");
        }
        ::unsetenv("PRESSMARK_ALLOW_LINKS");
        std::optional<std::string> links;
        TExporterThreads exporterThreads;
        TScript script;
        TFormServices services = script.Services();
        services.RunConversion = CoreConversionRunner(
            [&](std::uintptr_t, const pressmark::office::HostOfficeSettings& settings) {
                {
                    std::lock_guard lock(exporterThreads.mutex);  // one call per worker
                    links = settings.links;
                }
                return std::make_unique<TFakeExporter>(1, &exporterThreads);
            });
        TfrmForm form(services, ini);
        form.show();
        const QString deck = dir_.filePath(QStringLiteral("Linked.ppt"));
        QVERIFY(TouchDeck(deck));
        script.FilesToOpen = {deck};
        form.importButtonClick();
        QVERIFY(RunToTheEnd(form));
        QCOMPARE(links, std::optional<std::string>("all"));
        QVERIFY(std::getenv("PRESSMARK_ALLOW_LINKS") == nullptr);
    }

    // The real writers' document: a deck whose colour slides RLE stored
    // uncompressed says so on its line, with its size; Flate's does not.
    void uncompressedColourIsSaidOfTheRealDocument_data() {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("hint");
        QTest::newRow("RLE") << 0 << true;
        QTest::newRow("Flate") << 5 << false;
    }
    void uncompressedColourIsSaidOfTheRealDocument() {
        QFETCH(int, compression);
        QFETCH(bool, hint);
        const QString out = dir_.filePath(QStringLiteral("hint-") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(out));
        const QString ini = out + QStringLiteral(".ini");
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Set]\ncompComboBox=" + QByteArray::number(compression) + "\noutputEdit=" + out.toUtf8() +
                       "\n");
        }
        const QString deck = dir_.filePath(QStringLiteral("Colours.ppt"));
        QVERIFY(TouchDeck(deck));
        TExporterThreads exporterThreads;
        TScript script;
        script.FilesToOpen = {deck};
        TFormServices services = script.Services();
        services.RunConversion = CoreConversionRunner(
            [&] { return std::make_unique<TFakeExporter>(2, &exporterThreads); });
        TfrmForm form(services, ini);
        form.show();
        form.importButtonClick();
        QVERIFY(RunToTheEnd(form));
        auto* lines = form.ExportForm()->findChild<QListWidget*>(QStringLiteral("exportListBox"));
        const QString line = lines->item(lines->count() - 1)->text();
        QVERIFY2(line.contains(QStringLiteral("Colours done, 2 pages, ")), qPrintable(line));
        QCOMPARE(line.endsWith(QStringLiteral(": colour pages stored uncompressed; Flate keeps them lossless and "
                                              "smaller")),
                 hint);
        // Two 80 x 60 colour slides are 28.8 kB of samples: stored as they are, or Flate-coded to far less.
        const qint64 bytes = QFileInfo(out + QStringLiteral("/Colours.pdf")).size();
        QVERIFY2(hint ? bytes > 28800 : bytes < 28800, qPrintable(QString::number(bytes)));
    }

    // A deck named with ESC and a newline: the list and the progress lines
    // show the name with those escaped (no row broken, no line forged), and
    // the deck is still read from and written under its real name.
    void controlCharactersInNamesAreShownEscaped() {
        const QString out = dir_.filePath(QStringLiteral("control"));
        const QString decks = dir_.filePath(QStringLiteral("control-decks"));
        QVERIFY(QDir().mkpath(out) && QDir().mkpath(decks));
        const QString name = QStringLiteral("red\x1b[31m\nforged");
        const QString shown = QStringLiteral("red\\x1b[31m\\nforged");
        const QString deck = decks + u'/' + name + QStringLiteral(".ppt");
        QVERIFY(TouchDeck(deck));
        TExporterThreads exporterThreads;
        TScript script;
        script.FilesToOpen = {deck};
        TFormServices services = script.Services();
        services.RunConversion = CoreConversionRunner(
            [&] { return std::make_unique<TFakeExporter>(1, &exporterThreads); });
        TfrmForm form(services, dir_.filePath(QStringLiteral("control.ini")));
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out);
        form.importButtonClick();
        auto* row = form.findChild<QTreeWidget*>(QStringLiteral("ListView"))->topLevelItem(0);
        QCOMPARE(row->text(2), decks + u'/' + shown + QStringLiteral(".ppt"));
        QVERIFY(RunToTheEnd(form));

        QCOMPARE(row->text(1), shown);
        QCOMPARE(row->text(3), QStringLiteral("Completed"));
        QCOMPARE(pressmark::testing::PdfPageCount((out + u'/' + name + QStringLiteral(".pdf")).toStdString()), 1);
        auto* lines = form.ExportForm()->findChild<QListWidget*>(QStringLiteral("exportListBox"));
        QVERIFY(lines->count() >= 2);
        QVERIFY2(lines->item(0)->text().endsWith(QStringLiteral(":Exporting ") + shown),
                 qPrintable(lines->item(0)->text()));
        for (int i = 0; i < lines->count(); ++i)
            for (const QChar c : lines->item(i)->text())
                QVERIFY2(c.unicode() >= 0x20, qPrintable(lines->item(i)->text()));
    }

    // Rows carry the core's job names, so that a deck whose name starts with
    // dots is written where the command line writes it: under its own name
    // inside the destination, never into the destination itself or its parent
    // (where the run would also clear another's slide images).
    void dotNamedDecksWriteInsideTheDestination() {
        const QString parent = dir_.filePath(QStringLiteral("dots"));
        const QString out = parent + QStringLiteral("/out");
        const QString decks = dir_.filePath(QStringLiteral("dot-decks"));
        QVERIFY(QDir().mkpath(out) && QDir().mkpath(decks));
        for (const QString& stranger : {parent + QStringLiteral("/Slide9.BMP"), out + QStringLiteral("/Slide9.BMP")}) {
            QFile file(stranger);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
        }
        const QStringList names{QStringLiteral(".notes.ppt"), QStringLiteral("...ppt"), QStringLiteral(".ppt")};
        const QStringList expected{QStringLiteral(".notes"), QStringLiteral("...ppt"), QStringLiteral(".ppt")};
        TScript script;
        for (const QString& name : names) {
            QFile file(decks + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            script.FilesToOpen.append(file.fileName());
        }
        TExporterThreads exporterThreads;
        TFormServices services = script.Services();
        services.RunConversion = CoreConversionRunner(
            [&] { return std::make_unique<TFakeExporter>(1, &exporterThreads); });
        TfrmForm form(services, dir_.filePath(QStringLiteral("dots.ini")));
        form.show();
        form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out);
        form.importButtonClick();
        QVERIFY(RunToTheEnd(form));

        const auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        const auto entries = [&](const QString& folder) {
            return sorted(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        };
        QCOMPARE(entries(parent), sorted({QStringLiteral("Slide9.BMP"), QStringLiteral("out")}));
        QCOMPARE(entries(out), sorted({QStringLiteral(".notes"), QStringLiteral(".notes.pdf"), QStringLiteral(".ppt"),
                                       QStringLiteral(".ppt.pdf"), QStringLiteral("...ppt"),
                                       QStringLiteral("...ppt.pdf"), QStringLiteral("Slide9.BMP")}));

        auto* list = form.findChild<QTreeWidget*>(QStringLiteral("ListView"));
        QCOMPARE(list->topLevelItemCount(), int(expected.size()));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString& name = expected[i];
            QCOMPARE(list->topLevelItem(i)->text(1), name);
            QCOMPARE(list->topLevelItem(i)->text(3), QStringLiteral("Completed"));
            QCOMPARE(pressmark::testing::PdfPageCount((out + u'/' + name + QStringLiteral(".pdf")).toStdString()), 1);
            QVERIFY2(QFile::exists(out + u'/' + name + QStringLiteral("/Slide1.BMP")), qPrintable(name));
        }
    }
};

QTEST_MAIN(TCoreRunTest)
#include "core_run_test.moc"
