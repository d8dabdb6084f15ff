// slidepress: converts presentations in batches to PDF or PostScript.
#include <QApplication>

#include "artwork.h"
#include "control_registry.h"
#include "frm_form.h"
#include "startup.h"
#ifdef PRESSMARK_BUILD_TREE
#include "pressmark/platform/registry.h"
#endif

int main(int argc, char* argv[]) {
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
