#include "host/gui/base/AppIcon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace vostra::gui {

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
    // The regular face the widgets use anyway: a bold CJK face would be mapped for this alone.
    QFont font;
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("译"));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace vostra::gui
