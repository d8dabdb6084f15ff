// slidepress: converts presentations in batches to PDF or PostScript.
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "pressmark/base/page_memory.h"
#include "artwork.h"
#include "control_registry.h"
#include "frm_form.h"
#include "startup.h"
#ifdef PRESSMARK_BUILD_TREE
#include "pressmark/platform/registry.h"
#endif

// The slide-show control's About box in this program's own look: the control
// looks for this function in the program that hosts it (it is exported for
// that, see CMakeLists.txt) and shows a plain window of its own otherwise.
// Only the user-interface thread may show Qt windows; elsewhere the control
// shows its own.
extern "C" int PressmarkShowAboutBox(const char* title, const char* text) {
    if (qApp == nullptr || QThread::currentThread() != qApp->thread()) return 0;
    QMessageBox::about(QApplication::activeWindow(), QString::fromUtf8(title), QString::fromUtf8(text));
    return 1;
}

int main(int argc, char* argv[]) {
    pressmark::KeepPageBuffersInTheHeap();
#ifdef PRESSMARK_BUILD_TREE
    pressmark::platform::useBuildTreeRegistry(PRESSMARK_BUILD_TREE);
#endif
    QApplication app(argc, argv);
    const pressmark::gui::TApartment apartment;
    QApplication::setApplicationName(QStringLiteral("slidepress"));
    QApplication::setDesktopFileName(QStringLiteral("slidepress"));
    QApplication::setWindowIcon(pressmark::gui::ProgramIcon());
    // What is left after Qt took its own options: presentations and folders
    // (a file manager's "Open with" passes them), relative to where we start.
    QStringList files = QApplication::arguments();
    files.removeFirst();
    return pressmark::gui::RunSlidepress(app, pressmark::gui::DefaultFormServices(),
                                         pressmark::gui::DefaultSettingsFileName(), files);
}
