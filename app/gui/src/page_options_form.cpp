/*
 * Builds the page options dialog as a form with one row per TPageOptions field, and converts
 * between the two: SetOptions loads a value into the widgets and Options reads them back. Each
 * combo box's item index is the number the field stores. The resolution box uses its lowest value
 * as "off", which dpi() turns into 0. followDpi keeps the slide size boxes disabled while a
 * resolution is set, after every resolution change and after each SetOptions.
 */
#include "page_options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include "pressmark/app/tables.h"

namespace pressmark::gui {
namespace {

// The largest slide side the conversion accepts.
constexpr int kMaxSide = 10000;

// Gives a widget its object name and hands back the same pointer with its own type, so creating,
// naming and assigning fit on one line.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

TPageOptionsForm::TPageOptionsForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PageOptionsForm"));
    setWindowTitle(QStringLiteral("Page Options"));
    setModal(true);
    // The form layout becomes the dialog's layout; every row below is added to it in the order
    // shown.
    auto* form = new QFormLayout(this);

    orientationComboBox = named(new QComboBox(this), "orientationComboBox");
    orientationComboBox->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape"),
                                   QStringLiteral("Automatic (landscape for wide slides)")});
    form->addRow(QStringLiteral("Orientation:"), orientationComboBox);

    positionComboBox = named(new QComboBox(this), "positionComboBox");
    positionComboBox->addItems({QStringLiteral("Top-left corner"), QStringLiteral("Centre")});
    form->addRow(QStringLiteral("Position:"), positionComboBox);

    monoComboBox = named(new QComboBox(this), "monoComboBox");
    monoComboBox->addItems({QStringLiteral("Colour"), QStringLiteral("Black and white (threshold)"),
                            QStringLiteral("Black and white (dithered)")});
    monoComboBox->setToolTip(
        QStringLiteral("Black-and-white pages make G3Fax, G4Fax and RLE real fax and run-length pages"));
    form->addRow(QStringLiteral("Colours:"), monoComboBox);

    slideWidthSpinBox = named(new QSpinBox(this), "slideWidthSpinBox");
    slideHeightSpinBox = named(new QSpinBox(this), "slideHeightSpinBox");
    for (QSpinBox* box : {slideWidthSpinBox, slideHeightSpinBox}) {
        // When a value is loaded, the spin box clamps a stored size outside this range to 1 or
        // kMaxSide.
        box->setRange(1, kMaxSide);
        box->setSuffix(QStringLiteral(" px"));
    }
    form->addRow(QStringLiteral("Slide width:"), slideWidthSpinBox);
    form->addRow(QStringLiteral("Slide height:"), slideHeightSpinBox);

    dpiSpinBox = named(new QSpinBox(this), "dpiSpinBox");
    // The command line's range, with "Off" one step below its lowest value,
    // so that no arrow press or typed number gives a resolution it refuses.
    dpiSpinBox->setRange(MinSlideDpi - 1, MaxSlideDpi);
    dpiSpinBox->setSpecialValueText(QStringLiteral("Off (use the slide size)"));
    dpiSpinBox->setSuffix(QStringLiteral(" dpi"));
    dpiSpinBox->setToolTip(QStringLiteral("Render each slide to cover the paper at this resolution"));
    form->addRow(QStringLiteral("Resolution:"), dpiSpinBox);
    connect(dpiSpinBox, &QSpinBox::valueChanged, this, &TPageOptionsForm::followDpi);

    // For the Jpeg compression; Auto chooses its own JPEG settings.
    jpegQualitySpinBox = named(new QSpinBox(this), "jpegQualitySpinBox");
    jpegQualitySpinBox->setRange(1, 100);
    jpegQualitySpinBox->setToolTip(QStringLiteral("Quality of Jpeg pages: higher is sharper and larger"));
    form->addRow(QStringLiteral("JPEG quality:"), jpegQualitySpinBox);
    jpegChromaComboBox = named(new QComboBox(this), "jpegChromaComboBox");
    jpegChromaComboBox->addItems({QStringLiteral("4:2:0 (smaller)"), QStringLiteral("4:4:4 (sharp coloured text)")});
    jpegChromaComboBox->setToolTip(QStringLiteral("Colour resolution of Jpeg pages"));
    form->addRow(QStringLiteral("JPEG colour:"), jpegChromaComboBox);
    searchableTextCheckBox = named(new QCheckBox(QStringLiteral("Searchable text"), this), "searchableTextCheckBox");
    searchableTextCheckBox->setToolTip(
        QStringLiteral("Put each slide's own text, links and title into the document: its words can be searched, "
                       "selected and copied, its links clicked, its slides found by their titles"));
    form->addRow(QString(), searchableTextCheckBox);

    // OK and Cancel only close the dialog with accept or reject; nothing is copied out until
    // Options() is called.
    auto* buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    // Loads the defaults of TPageOptions, so the dialog shows them until SetOptions is called
    // again.
    SetOptions({});
}

void TPageOptionsForm::SetOptions(const TPageOptions& options) {
    orientationComboBox->setCurrentIndex(options.Orientation);
    positionComboBox->setCurrentIndex(options.Position);
    monoComboBox->setCurrentIndex(options.Mono);
    slideWidthSpinBox->setValue(options.SlideWidth);
    slideHeightSpinBox->setValue(options.SlideHeight);
    // Any stored value below MinSlideDpi, 0 included, shows as the "Off" entry rather than being
    // clamped up to the lowest real resolution.
    dpiSpinBox->setValue(options.Dpi >= MinSlideDpi ? options.Dpi : dpiSpinBox->minimum());
    jpegQualitySpinBox->setValue(options.JpegQuality);
    jpegChromaComboBox->setCurrentIndex(options.JpegChroma);
    searchableTextCheckBox->setChecked(options.SearchableText != 0);
    // Called here too because setValue emits valueChanged only when the value changes; loading the
    // value already shown would otherwise leave the size boxes' state as it was.
    followDpi();
}

TPageOptions TPageOptionsForm::Options() const {
    // The values in the order TPageOptions declares its fields; a field added there must be placed
    // here at the same position.
    return {orientationComboBox->currentIndex(),
            positionComboBox->currentIndex(),
            monoComboBox->currentIndex(),
            slideWidthSpinBox->value(),
            slideHeightSpinBox->value(),
            dpi(),
            jpegQualitySpinBox->value(),
            jpegChromaComboBox->currentIndex(),
            searchableTextCheckBox->isChecked() ? 1 : 0};
}

// The minimum is the "Off" entry, so it reads as 0; any other value is a resolution in dots per
// inch.
int TPageOptionsForm::dpi() const { return dpiSpinBox->value() == dpiSpinBox->minimum() ? 0 : dpiSpinBox->value(); }

void TPageOptionsForm::followDpi() {
    const bool bySize = dpi() == 0;
    slideWidthSpinBox->setEnabled(bySize);
    slideHeightSpinBox->setEnabled(bySize);
}

}  // namespace pressmark::gui
