/*
 * Draws the mark in code on a transparent 16 by 16 pixmap, so it needs no image file.
 */
#include "app/views/MenuMark.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

QIcon MenuMarkIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::black);
  painter.setPen(Qt::NoPen);
  painter.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(12, 8), QPointF(5, 13)}));
  return QIcon(pixmap);
}
