/*
 * Loads Qt's simplified Chinese catalogues from Qt's translations folder, one QTranslator each,
 * and installs those that load.
 */
#include "host/gui/base/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vostra::gui {

bool InstallQtTranslations() {
  const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  bool any = false;
  // "qt" gathers the modules' catalogues (qtbase, qtmultimedia, ...); the browser's own apart.
  for (const char* catalogue : {"qt", "qtbase", "qtwebengine"}) {
    // The application object owns each translator, so installed ones live as long as the program.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator)) {
      any = true;
    } else {
      // A catalogue that is not there, or does not install, is deleted and does not count.
      delete translator;
    }
  }
  return any;
}

}  // namespace vostra::gui
