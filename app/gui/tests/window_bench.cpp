// Not a test: converts the presentations named on its command line through
// the desktop program's own window (the real control and office, dialogs
// answered by the program), from the press of the start button to the end
// of the run, and prints the seconds that took. scripts/bench-window.sh
// compares it with the command line.
//
// Usage: slidepress_window_bench <output folder> <deck>...
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "form_services.h"
#include "frm_form.h"

using namespace pressmark::gui;

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: slidepress_window_bench <output folder> <deck>...\n");
        return 2;
    }
    const QString out = args[1];
    const QStringList decks = args.mid(2);
    QTemporaryDir settings;
    TFormServices services = DefaultFormServices();
    int failures = 0;
    services.Error = [&](QWidget*, const QString& text) {
        ++failures;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    services.AskYesNo = [](QWidget*, const QString&) { return false; };
    services.OpenUrl = [](const QUrl&) { return true; };
    TfrmForm form(services, settings.filePath(QStringLiteral("slidepress.ini")));
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("outputEdit"))->setText(out);
    form.AddFiles(PresentationsIn(decks));
    QSignalSpy finished(&form, &TfrmForm::RunFinished);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    if (!finished.wait(600000)) return 1;
    std::printf("%.2f\n", timer.elapsed() / 1000.0);
    return failures == 0 ? 0 : 1;
}
