// Test support: images of text drawn with Qt (offscreen) in a font that Debian ships
// (fonts-noto-cjk), the kind of picture a screen region or a scan gives the recogniser.
#pragma once
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vostra::test {

struct TextPicture {
  QStringList lines;
  int pixelSize = 32;
  QColor ink = Qt::black;
  QColor ground = Qt::white;
  int margin = 16;
  QString family = QStringLiteral("Noto Sans CJK SC");
};

inline QImage RenderText(const TextPicture& picture) {
  QFont font(picture.family);
  font.setPixelSize(picture.pixelSize);
  font.setStyleStrategy(QFont::PreferAntialias);
  const QFontMetrics metrics(font);
  int width = 0;
  for (const auto& line : picture.lines) width = std::max(width, metrics.horizontalAdvance(line));
  const int lineHeight = metrics.height();
  QImage image(width + 2 * picture.margin,
               int(picture.lines.size()) * lineHeight + 2 * picture.margin, QImage::Format_RGB32);
  image.fill(picture.ground);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(picture.ink);
  for (int i = 0; i < picture.lines.size(); ++i)
    painter.drawText(picture.margin, picture.margin + i * lineHeight + metrics.ascent(),
                     picture.lines[i]);
  painter.end();
  return image;
}

}  // namespace vostra::test
