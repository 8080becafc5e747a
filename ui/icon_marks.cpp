/*
 * Draws small status marks over an icon and returns the result as a new icon. markedIcon paints
 * each size of the icon separately: markRect gives a lower corner, and drawWarning and drawBusy
 * scale their shapes and line widths to it. The marks take opposite corners, so both can be shown
 * at once.
 */
#include "ui/icon_marks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace tw {
namespace {

// A mark takes half the icon, so that it still reads at the 16 to 24 pixels of a tray.
QRectF markRect(const QRectF& icon, Qt::Corner corner) {
    // On a 24-pixel icon both marks are 12 pixels wide and begin 12 pixels down, the left one at
    // 0, the right one at 12.
    const qreal side = icon.width() / 2;
    const qreal left = corner == Qt::BottomLeftCorner ? icon.left() : icon.right() - side;
    return {left, icon.bottom() - side, side, side};
}

// A white clock face on blue, its hands at ten past twelve.
void drawBusy(QPainter& painter, const QRectF& icon) {
    const QRectF face = markRect(icon, Qt::BottomRightCorner);
    const qreal line = std::max<qreal>(1, face.width() / 8);
    painter.setPen(QPen(Qt::white, line));
    painter.setBrush(QColor(0x1c, 0x71, 0xd8));
    // A pen's line lies half outside the shape; drawn half a line further in, the rim is not cut
    // off at the icon's edge.
    painter.drawEllipse(face.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    const QPointF centre = face.center();
    const qreal hand = face.width() * 0.3;
    painter.setPen(QPen(Qt::white, line, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre - QPointF(0, hand));
    painter.drawLine(centre, centre + QPointF(hand * 0.8, 0));
}

// An amber triangle with a dark exclamation mark.
void drawWarning(QPainter& painter, const QRectF& icon) {
    const QRectF sign = markRect(icon, Qt::BottomLeftCorner);
    // At 16 pixels the sign is 8 wide and a tenth of it would be 0.8, so the line is raised to 1.
    const qreal line = std::max<qreal>(1, sign.width() / 10);
    QPainterPath triangle;
    triangle.moveTo(sign.center().x(), sign.top() + line);
    triangle.lineTo(sign.right() - line / 2, sign.bottom() - line / 2);
    triangle.lineTo(sign.left() + line / 2, sign.bottom() - line / 2);
    triangle.closeSubpath();
    const QColor dark(0x24, 0x1f, 0x31);
    painter.setPen(QPen(dark, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xf6, 0xd3, 0x2d));
    painter.drawPath(triangle);
    const qreal x = sign.center().x();
    const qreal stroke = std::max<qreal>(1, sign.width() / 7);
    painter.setPen(QPen(dark, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x, sign.top() + sign.height() * 0.38),
                     QPointF(x, sign.top() + sign.height() * 0.66));
    painter.drawPoint(QPointF(x, sign.top() + sign.height() * 0.82));
}

}  // namespace

QIcon markedIcon(const QIcon& icon, IconMarks marks) {
    if (marks == IconMarks{}) {
        return icon;
    }
    QIcon marked;
    for (const QSize& size : icon.availableSizes()) {
        // At ratio 1.0 the painter's units are the pixmap's pixels, so `whole` covers it exactly.
        QPixmap pixmap = icon.pixmap(size, 1.0);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF whole(QPointF(0, 0), QSizeF(pixmap.size()));
        if (marks.warning) {
            drawWarning(painter, whole);
        }
        if (marks.busy) {
            drawBusy(painter, whole);
        }
        // Painting has to be over before the pixmap is handed on.
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

}  // namespace tw
