// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/forms/FamilyIcon.h"
#include <QPainter>
#include <QPainterPath>

namespace forms {

namespace {

// Paints a small truck onto a transparent image, back to front, so later shapes cover earlier
// ones.
const QColor Cyan(0, 255, 255);
const QColor Navy(0, 0, 128);
const QColor LineBlue(0, 0, 192);
const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

} // namespace

QImage FamilyIcon() {
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, so it is cleared before painting.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Navy, 1));
    p.setBrush(Navy);
    // Half coordinates keep the 1-pixel outline sharp: centred on x = 1.5, it fills 1 to 2, one
    // whole column.
    p.drawRoundedRect(QRectF(1.5, 5.5, 21, 17), 2, 2); // body
    p.setBrush(LineBlue);
    QPainterPath cab;
    cab.moveTo(23.5, 10.5);
    cab.lineTo(28.5, 10.5);
    cab.lineTo(30.5, 15.5);
    cab.lineTo(30.5, 22.5);
    cab.lineTo(23.5, 22.5);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(White);
    p.drawRect(QRectF(25.5, 12.5, 3, 3)); // cab window
    p.setPen(QPen(Cyan, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 19), QPointF(18, 9)}));
    p.setPen(QPen(Black, 1));
    p.setBrush(QColor(64, 64, 64));
    // With radius 3.5 around y = 25.5 the wheels start at 22, overlapping the body's lower edge at
    // 22.5.
    for (double x : {7.0, 19.0, 27.0})
        p.drawEllipse(QPointF(x, 25.5), 3.5, 3.5);
    return icon;
}

} // namespace forms
