// The yardstick of the desktop program's memory benchmark: one Qt WebEngine view in a window of
// the main window's size, showing one page, with nothing of the program around it.
//
// usage: bare_webview URL
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webview URL\n");
    return 2;
  }
  QWebEngineView view;
  view.resize(372, 535);
  view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
