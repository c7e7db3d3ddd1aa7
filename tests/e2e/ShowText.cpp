// Shows a line of text in a plain window until it is ended, as another program would show text
// that cannot be selected: vostra-show-text X Y TEXT (the window's top left, the text).
#include <QApplication>
#include <QLabel>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vostra-show-text X Y TEXT\n");
    return 2;
  }
  QApplication app(argc, argv);
  QLabel label(QString::fromLocal8Bit(argv[3]));
  label.setWindowTitle(QStringLiteral("vostra-show-text"));
  label.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(30);
  label.setFont(font);
  label.setStyleSheet(QStringLiteral("background: white; color: black; padding: 16px"));
  label.adjustSize();
  label.move(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt());
  label.show();
  return app.exec();
}
