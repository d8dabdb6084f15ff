#pragma once
// TPageOptionsForm: the page options dialog, opened from the main window's
// "Page..." button. It edits a TPageOptions; the main window keeps the value
// and stores it in the settings file.
#include <QDialog>

#include "page_options.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace pressmark::gui {

class TPageOptionsForm : public QDialog {
    Q_OBJECT
public:
    explicit TPageOptionsForm(QWidget* parent);

    void SetOptions(const TPageOptions& options);
    TPageOptions Options() const;

private:
    int dpi() const;   // 0: off
    void followDpi();  // the size boxes are used only while no resolution is set

    QComboBox* orientationComboBox = nullptr;
    QComboBox* positionComboBox = nullptr;
    QComboBox* monoComboBox = nullptr;
    QSpinBox* slideWidthSpinBox = nullptr;
    QSpinBox* slideHeightSpinBox = nullptr;
    QSpinBox* dpiSpinBox = nullptr;
    QSpinBox* jpegQualitySpinBox = nullptr;
    QComboBox* jpegChromaComboBox = nullptr;
    QCheckBox* searchableTextCheckBox = nullptr;
};

}  // namespace pressmark::gui
