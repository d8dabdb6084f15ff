/*
 * Builds the program's real TFormServices, each member a lambda over Qt's file and folder dialogs,
 * message boxes and desktop services, or over the presentation-application probes. The open-file
 * dialog keeps a folder shared by every copy of its function. The conversion member wraps the core
 * runner and ends the idle presentation application once the run returns or throws.
 */
#include "form_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

#include "control_registry.h"
#include "core_runner.h"

namespace pressmark::gui {
namespace {

// Every message box is titled with the application's display name.
QString boxTitle() { return QApplication::applicationDisplayName(); }

}  // namespace

TFormServices DefaultFormServices() {
    TFormServices services;
    // The open-file dialog remembers its folder for the session, like the platform's.
    auto lastImportFolder = std::make_shared<QString>();
    services.OpenFiles = [lastImportFolder](QWidget* parent, const QString& title, const QString& filter) {
        const QStringList files = QFileDialog::getOpenFileNames(parent, title, *lastImportFolder, filter);
        // A cancelled dialog returns an empty list and leaves the folder as it was; otherwise the
        // first chosen file's folder is remembered.
        if (!files.isEmpty()) *lastImportFolder = QFileInfo(files.front()).absolutePath();
        return files;
    };
    services.ChooseFolder = [](QWidget* parent, const QString& title, const QString& startFolder) {
        return QFileDialog::getExistingDirectory(parent, title, startFolder);
    };
    services.Information = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, boxTitle(), text, QMessageBox::Ok);
    };
    services.Error = [](QWidget* parent, const QString& text) {
        QMessageBox::critical(parent, boxTitle(), text, QMessageBox::Ok);
    };
    services.AskYesNo = [](QWidget* parent, const QString& text) {
        // Yes is the default button, so Enter answers Yes.
        return QMessageBox::question(parent, boxTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
               QMessageBox::Yes;
    };
    services.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    services.PresentationAppInstalled = [] { return PresentationApplicationRegistered(); };
    services.CreateControl = [] { return CreateSlideportProbe(); };
    // The core runner and its exporter factory are made once, when the services are built, and
    // serve every run.
    services.RunConversion = [run = CoreConversionRunner(SlideportFactory())](const TRunRequest& request,
                                                                              TRunProgress& progress,
                                                                              std::stop_token stop) {
        // A destructor guard, so the presentation application is ended both after a normal return
        // and during unwinding.
        struct TEndOffice {
            ~TEndOffice() { EndIdlePresentationApplication(); }
        } endOffice;  // also when the run throws
        run(request, progress, std::move(stop));
    };
    return services;
}

}  // namespace pressmark::gui
