/*
 * Shows the splash window, builds the main window behind it, then swaps one for the other and runs
 * the event loop; a main window that cannot be built ends the program with 1.
 */
#include "startup.h"

#include <QApplication>
#include <exception>
#include <memory>

#include "frm_flash.h"
#include "frm_form.h"
#include "product_info.h"

namespace pressmark::gui {

int RunSlidepress(QApplication& app, TFormServices services, QString settingsFileName, QStringList files) {
    auto flash = std::make_unique<TfrmFlash>();
    flash->show();
    flash->repaint();
    app.processEvents();

    QApplication::setApplicationDisplayName(kProductName);
    std::unique_ptr<TfrmForm> frmForm;
    try {
        // services is copied here, not moved, so the error report below can still use it.
        frmForm = std::make_unique<TfrmForm>(services, std::move(settingsFileName));
    } catch (const std::exception& e) {
        services.Error(flash.get(), QString::fromUtf8(e.what()));
        return 1;
    }
    flash->hide();
    flash.reset();

    frmForm->show();
    if (!files.isEmpty()) frmForm->AddPaths(files);
    return app.exec();
}

}  // namespace pressmark::gui
