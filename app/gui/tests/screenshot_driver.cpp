// Drives the real program's windows for scripts/screenshots.sh: imports decks
// through a scripted dialog, takes a picture of the screen with ImageMagick's
// `import` when the main window is ready, while the progress window shows
// decks converted in parallel (a bar each), after the run, with the
// tooltip of a failed row, resized to about twice its size, and while a
// second run of the same list begins (every row waiting again), and exits.
// Usage: slidepress_screenshots <out dir> <deck>...
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <cstdio>

#include "artwork.h"
#include "form_services.h"
#include "frm_export.h"
#include "frm_form.h"
#include "product_info.h"

using namespace pressmark::gui;

namespace {

bool Shoot(const QString& file) {
    QApplication::processEvents();
    const int code = QProcess::execute(QStringLiteral("import"),
                                       {QStringLiteral("-window"), QStringLiteral("root"), file});
    std::printf("%s %s\n", code == 0 ? "saved" : "FAILED", qPrintable(file));
    return code == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: slidepress_screenshots <out dir> <deck>...\n");
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QStringList decks;
    for (int i = 2; i < argc; ++i) decks << QString::fromLocal8Bit(argv[i]);
    QApplication::setApplicationDisplayName(kProductName);
    QApplication::setWindowIcon(ProgramIcon());
    QTemporaryDir work;

    bool ok = true, progressShot = false, rerunShot = false;
    int runs = 0;
    TFormServices services = DefaultFormServices();
    services.OpenFiles = [&](QWidget*, const QString&, const QString&) { return decks; };
    services.AskYesNo = [](QWidget*, const QString&) { return false; };
    services.OpenUrl = [](const QUrl&) { return true; };
    services.Error = [&](QWidget*, const QString& text) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
        ok = false;
    };
    services.Information = services.Error;
    TfrmForm form(services, work.filePath(QStringLiteral("slidepress.ini")));
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(work.path());
    form.importButtonClick();
    TfrmExport* progress = form.ExportForm();
    auto* list = form.findChild<QTreeWidget*>(QStringLiteral("ListView"));

    // The progress window is shot once two decks are in progress at a time
    // and the office renders them.
    const auto barsShown = [&] {
        int shown = 0;
        bool rendering = false;
        for (QProgressBar* bar : progress->findChildren<QProgressBar*>()) {
            if (!bar->objectName().startsWith(QStringLiteral("pageProgressBar")) || !bar->isVisible()) continue;
            ++shown;
            rendering |= bar->text().contains(QRegularExpression(QStringLiteral("[0-9]")));
        }
        return rendering ? shown : 0;
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto* lines = progress->findChild<QListWidget*>(QStringLiteral("exportListBox"));
        if (!progressShot && progress->isVisible() && form.Exporting && barsShown() >= 2 && lines->count() >= 2) {
            progressShot = true;
            ok &= Shoot(out.filePath(QStringLiteral("progress-window.png")));
        }
    });
    // The second run is shot as its first deck begins, the rows still
    // waiting and the progress window over the resized main window.
    QTimer rerunPoll;
    QObject::connect(&rerunPoll, &QTimer::timeout, [&] {
        const auto* lines = progress->findChild<QListWidget*>(QStringLiteral("exportListBox"));
        if (!rerunShot && progress->isVisible() && lines->count() >= 1) {
            rerunShot = true;
            rerunPoll.stop();
            ok &= Shoot(out.filePath(QStringLiteral("rerun-in-progress.png")));
        }
    });
    const auto resizedAndRerun = [&] {
        form.resize(TfrmForm::DefaultSize * 1.6);
        QTimer::singleShot(500, [&] {
            ok &= Shoot(out.filePath(QStringLiteral("main-window-resized.png")));
            rerunPoll.start(50);
            form.startButtonClick();
        });
    };
    QObject::connect(&form, &TfrmForm::RunFinished, [&] {
        if (++runs == 2) {
            app.quit();
            return;
        }
        poll.stop();
        ok &= Shoot(out.filePath(QStringLiteral("main-window-after-run.png")));
        // The first failed row, with its reason as the tooltip shows it.
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            if (row->text(3) != QLatin1String("Failed")) continue;
            list->setCurrentItem(row);
            const QRect cell = list->visualItemRect(row);
            const QPoint at = list->viewport()->mapToGlobal(
                QPoint(list->columnViewportPosition(3) + list->columnWidth(3) / 2, cell.center().y()));
            QToolTip::showText(at, row->toolTip(3), list->viewport());
            QTimer::singleShot(700, [&] {
                ok &= Shoot(out.filePath(QStringLiteral("failed-row-tooltip.png")));
                QToolTip::hideText();
                resizedAndRerun();
            });
            return;
        }
        std::fprintf(stderr, "error: no failed row to show\n");
        ok = false;
        app.quit();
    });
    QTimer::singleShot(500, [&] {
        ok &= Shoot(out.filePath(QStringLiteral("main-window.png")));
        poll.start(100);
        form.startButtonClick();
    });
    QTimer::singleShot(600000, &app, &QApplication::quit);
    app.exec();
    if (!progressShot) std::fprintf(stderr, "error: never saw two decks in progress at a time\n");
    if (!rerunShot) std::fprintf(stderr, "error: never saw the second run begin\n");
    return ok && progressShot && rerunShot ? 0 : 1;
}
