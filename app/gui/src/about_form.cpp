/*
 * Builds the modal about box: the program icon, the product name in a larger bold font, the
 * version, maker and contact lines, the home-page link, and an Ok button that accepts the dialog.
 * Link clicks go to the openUrl callback given at construction, not to Qt's own link handling.
 * After the layouts are built, the size is fixed from the layout's size hint, never smaller than
 * kSmallestSize.
 */
#include "about_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "artwork.h"
#include "product_info.h"

namespace pressmark::gui {
namespace {
// The box is never smaller than this; a longer text (the home page a
// packager sets, a larger system font) makes it wider or taller instead of
// being cut at its edge.
constexpr QSize kSmallestSize(320, 200);
}  // namespace

TaboutForm::TaboutForm(QWidget* parent, std::function<void(const QUrl&)> openUrl)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), openUrl_(std::move(openUrl)) {
    setObjectName(QStringLiteral("aboutForm"));
    setWindowTitle(QStringLiteral("About..."));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    icon->setFixedSize(64, 64);

    auto* product = new QLabel(kProductName, this);
    product->setObjectName(QStringLiteral("productLabel"));
    QFont big = product->font();
    // Scales the label's own font, so the name stays 1.6 times whatever the system font is.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    product->setFont(big);

    auto* version = new QLabel(kProductVersionText, this);
    version->setObjectName(QStringLiteral("versionLabel"));
    auto* maker = new QLabel(QStringLiteral("Made by the Pressmark developers"), this);
    maker->setObjectName(QStringLiteral("makerLabel"));
    auto* contact = new QLabel(QStringLiteral("Questions and reports: see the web site"), this);
    contact->setObjectName(QStringLiteral("contactLabel"));

    const QUrl home = ProductHomePage();
    // The href carries the encoded URL and the text its display form; both are HTML-escaped, so an
    // & or < in a packager's URL cannot break the markup.
    linkLabel = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(QString::fromUtf8(home.toEncoded()).toHtmlEscaped(),
                                    home.toDisplayString().toHtmlEscaped()),
                           this);
    linkLabel->setObjectName(QStringLiteral("linkLabel"));
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, Qt emits linkActivated instead of opening the link, and the
    // callback decides what happens.
    linkLabel->setOpenExternalLinks(false);
    connect(linkLabel, &QLabel::linkActivated, this, [this](const QString& link) {
        // With no callback, a click does nothing; the link text is turned back into a URL from its
        // encoded form.
        if (openUrl_) openUrl_(QUrl::fromEncoded(link.toUtf8()));
    });

    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // As the default button, Ok is also pressed by Enter.
    Button1->setDefault(true);
    Button1->setMinimumSize(75, 28);
    connect(Button1, &QPushButton::clicked, this, &TaboutForm::Button1Click);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addSpacing(4);
    texts->addWidget(maker);
    texts->addWidget(contact);
    texts->addSpacing(6);
    texts->addWidget(linkLabel);
    texts->addStretch();

    auto* content = new QHBoxLayout;
    content->setSpacing(16);
    content->addWidget(icon, 0, Qt::AlignTop);
    content->addLayout(texts, 1);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 16, 16, 14);
    box->addLayout(content, 1);
    box->addWidget(Button1, 0, Qt::AlignHCenter);

    // expandedTo takes the larger value of each side: a hint of 290 x 240 gives 320 x 240.
    setFixedSize(sizeHint().expandedTo(kSmallestSize));
}

void TaboutForm::Button1Click() { accept(); }

}  // namespace pressmark::gui
