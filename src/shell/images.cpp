/*
 * Paints the program's pictures at run time with antialiasing on transparent pixmaps: a 220×160
 * main picture of stacked sheets and a green arrow, and two 32×32 tool bar icons.
 */
#include "shell/images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace images {

QPixmap mainPicture()
{
    QPixmap pm(220, 160);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A stack of invoices on their way to the authority.
    for (int i = 2; i >= 0; --i) {
        const QRectF sheet(20 + i * 14, 16 + i * 10, 110, 120);
        p.setPen(QPen(QColor(60, 70, 90), 1.5));
        p.setBrush(QColor(250 - i * 12, 250 - i * 12, 245 - i * 12));
        p.drawRoundedRect(sheet, 4, 4);
    }
    p.setPen(QPen(QColor(150, 160, 175), 2));
    // Ruled only on the front sheet: eight lines at y 40 to 124, in steps of 12.
    for (int y = 40; y < 128; y += 12)
        p.drawLine(QPointF(32, y), QPointF(116, y));
    QLinearGradient g(150, 60, 215, 100);
    g.setColorAt(0, QColor(30, 120, 60));
    g.setColorAt(1, QColor(60, 170, 90));
    QPainterPath arrow;
    // The shaft runs from x 150 to 185 between y 78 and 106. The head widens to y 62–122, with its
    // tip at (215, 92).
    arrow.moveTo(150, 78);
    arrow.lineTo(185, 78);
    arrow.lineTo(185, 62);
    arrow.lineTo(215, 92);
    arrow.lineTo(185, 122);
    arrow.lineTo(185, 106);
    arrow.lineTo(150, 106);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(arrow);
    return pm;
}

QPixmap exitButton()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 60, 30), 2));
    p.setBrush(QColor(200, 150, 90));
    p.drawRect(6, 3, 16, 26);
    p.setPen(QPen(QColor(180, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(16, 16, 29, 16);
    p.drawLine(24, 11, 29, 16);
    p.drawLine(24, 21, 29, 16);
    return pm;
}

QPixmap processButton()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 100), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(4, 4, 18, 24);
    p.setPen(QPen(QColor(120, 130, 150), 1.5));
    // Four lines at y 10, 15, 20 and 25; the triangle is drawn after them, so it lies on top.
    for (int y = 10; y < 26; y += 5)
        p.drawLine(8, y, 18, y);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 150, 70));
    const QPointF tri[3] = {QPointF(18, 12), QPointF(30, 19), QPointF(18, 26)};
    p.drawPolygon(tri, 3);
    return pm;
}

} // namespace images
