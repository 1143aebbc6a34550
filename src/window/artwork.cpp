/*
 * Paints the pictures with QPainter into pixmaps of fixed size. The browse and start pictures
 * begin as a shared raised button face and add their own marks; the icon begins as a transparent
 * pixmap. The play mark goes on last in both pictures that have one, because drawing it leaves the
 * painter with antialiasing on and no pen.
 */
#include "window/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

namespace kobl::window {

namespace {

const QColor face(192, 192, 192);
const QColor shadow(128, 128, 128);

// A raised button face filling the whole pixmap: light upper-left edges,
// shadowed lower-right edges, as push buttons of the classic look have.
QPixmap button_face(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(face);
  QPainter painter(&pixmap);
  // Lines include both end points, so the last column and row are one less than the size: 15 and
  // 17 for a 16 x 18 face.
  const int right = width - 1;
  const int bottom = height - 1;
  painter.setPen(Qt::white);
  painter.drawLine(0, 0, right - 1, 0);
  painter.drawLine(0, 0, 0, bottom - 1);
  painter.setPen(Qt::black);
  painter.drawLine(0, bottom, right, bottom);
  painter.drawLine(right, 0, right, bottom);
  painter.setPen(shadow);
  painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
  painter.drawLine(right - 1, 1, right - 1, bottom - 1);
  return pixmap;
}

// A right-pointing triangle inside `box`.
void draw_play_mark(QPainter& painter, const QRectF& box, const QColor& colour) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPolygon(
      QPolygonF({box.topLeft(), QPointF(box.right(), box.center().y()), box.bottomLeft()}));
}

}  // namespace

QPixmap browse_picture() {
  QPixmap pixmap = button_face(16, 18);
  QPainter painter(&pixmap);
  painter.fillRect(6, 11, 3, 3, Qt::black);
  return pixmap;
}

QPixmap start_picture() {
  QPixmap pixmap = button_face(41, 40);
  QPainter painter(&pixmap);
  const QRect block(5, 5, 30, 29);
  QLinearGradient green(block.topLeft(), block.bottomLeft());
  green.setColorAt(0, QColor(96, 200, 96));
  green.setColorAt(1, QColor(0, 120, 40));
  painter.fillRect(block, green);
  painter.setPen(QColor(0, 70, 20));
  // The outline reaches one pixel past the rectangle's size, so the size is cut by one: 29 x 28
  // from (5, 5) covers 5 to 34 across and 5 to 33 down, exactly the block's edge.
  painter.drawRect(block.adjusted(0, 0, -1, -1));
  draw_play_mark(painter, QRectF(14, 11, 12, 17), Qt::white);
  return pixmap;
}

QIcon program_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.fillRect(1, 4, 30, 24, QColor(24, 24, 24));
  // x takes 3, 8, 13, 18, 23 and 28; the last hole covers 28 to 30 and so ends on the strip's last
  // column.
  for (int x = 3; x < 30; x += 5) {  // the film's perforation
    painter.fillRect(x, 6, 3, 3, QColor(230, 230, 230));
    painter.fillRect(x, 23, 3, 3, QColor(230, 230, 230));
  }
  painter.fillRect(3, 10, 26, 12, QColor(40, 90, 200));
  draw_play_mark(painter, QRectF(12, 11, 9, 10), QColor(255, 200, 40));
  return QIcon(pixmap);
}

}  // namespace kobl::window
