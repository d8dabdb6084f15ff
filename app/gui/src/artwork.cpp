/*
 * Paints the program's pictures at any size given. The panel picture has a vertical light
 * gradient, two overlapping slide sheets and a caption. The splash picture has a diagonal green
 * gradient, three stacked sheets, the product name and a subtitle with the version. The icon is
 * loaded from a Qt resource. Sheet sizes and text positions are fractions of the picture's size,
 * so the pictures scale.
 */
#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "product_info.h"

namespace pressmark::gui {
namespace {

// A slide drawn as a white sheet with a title bar and two bullet lines.
void drawSheet(QPainter& p, const QRectF& r, const QColor& accent) {
    p.setPen(QPen(QColor(90, 90, 90), 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 3, 3);
    // The margin is 10% of the sheet's width on every side. For a sheet 100 wide, the bars are 80
    // wide and the last bullet line is 48.
    const qreal m = r.width() * 0.1;
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRect(QRectF(r.left() + m, r.top() + m, r.width() - 2 * m, r.height() * 0.16));
    p.setBrush(QColor(180, 180, 180));
    // The lines start at 42%, 58% and 74% of the height and are each 6% tall, so they sit below
    // the title bar, which covers 10% to 26% for a square sheet.
    for (int i = 0; i < 3; ++i) {
        const qreal y = r.top() + r.height() * (0.42 + 0.16 * i);
        p.drawRect(QRectF(r.left() + m, y, (r.width() - 2 * m) * (i == 2 ? 0.6 : 1.0), r.height() * 0.06));
    }
}

}  // namespace

QPixmap PanelPicture(QSize size) {
    // The pixmap's content is undefined until painted, which is why the gradient fills the whole
    // rectangle first.
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, size.height());
    background.setColorAt(0, QColor(245, 248, 252));
    background.setColorAt(1, QColor(222, 230, 240));
    p.fillRect(pixmap.rect(), background);

    // The sheet size follows the height: at a height of 300, w is 126 and h is 94.5, centred
    // horizontally and at 42% of the height.
    const qreal w = size.height() * 0.42, h = w * 0.75;
    const QPointF c(size.width() / 2.0, size.height() * 0.42);
    // The second sheet is offset by 0.4 w and 0.4 h and is drawn over the first.
    drawSheet(p, QRectF(c.x() - w * 0.7, c.y() - h * 0.7, w, h), QColor(200, 90, 40));
    drawSheet(p, QRectF(c.x() - w * 0.3, c.y() - h * 0.3, w, h), QColor(46, 125, 50));

    QFont font = p.font();
    font.setPointSizeF(11);
    p.setFont(font);
    p.setPen(QColor(70, 80, 95));
    // The caption sits in a band from 78% to 93% of the height.
    p.drawText(QRectF(0, size.height() * 0.78, size.width(), size.height() * 0.15), Qt::AlignCenter,
               QStringLiteral("Import presentations to convert them to PDF or PostScript"));
    return pixmap;
}

QPixmap SplashPicture(QSize size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, size.width(), size.height());
    background.setColorAt(0, QColor(27, 94, 32));
    background.setColorAt(1, QColor(56, 142, 60));
    p.fillRect(pixmap.rect(), background);

    const qreal w = size.height() * 0.45, h = w * 0.75;
    // Each sheet sits 12 pixels right of and below the previous one, starting at 62% of the width.
    for (int i = 0; i < 3; ++i)
        drawSheet(p, QRectF(size.width() * 0.62 + 12 * i, size.height() * 0.22 + 12 * i, w, h), QColor(200, 90, 40));

    p.setPen(Qt::white);
    QFont title = p.font();
    title.setPointSizeF(28);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(28, size.height() * 0.28, size.width() * 0.6, 60), Qt::AlignLeft | Qt::AlignVCenter,
               kProductName);
    QFont small = p.font();
    small.setPointSizeF(10);
    small.setBold(false);
    p.setFont(small);
    // The subtitle starts 58 pixels below the top of the 60-high title box, just under the title.
    p.drawText(QRectF(30, size.height() * 0.28 + 58, size.width() * 0.6, 40), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Presentations to PDF and PostScript\n") + kProductVersionText);
    return pixmap;
}

// The icon comes from the compiled-in Qt resource, not from a file beside the program.
QIcon ProgramIcon() { return QIcon(QStringLiteral(":/pressmark/slidepress.png")); }

}  // namespace pressmark::gui
