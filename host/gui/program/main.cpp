// VostraDesk's program: one running copy per user, the login, the main window until Quit, the
// settings saved at the end.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <variant>

#include "host/core/Settings.h"
#include "host/gui/base/Actions.h"
#include "host/gui/desktop/BusService.h"
#include "host/gui/history/HistoryWindow.h"
#include "host/gui/settings/HistoryPage.h"
#include "host/gui/instance/HandOver.h"
#include "host/gui/mainwindow/LoginDialog.h"
#include "host/gui/settings/LocalDictsPage.h"
#include "host/gui/base/Messages.h"
#include "host/gui/settings/NetworkPage.h"
#include "host/gui/base/QtText.h"
#include "host/gui/base/QtTranslations.h"
#include "host/gui/instance/QuietLog.h"
#include "host/gui/screentext/ScreenText.h"
#include "host/gui/settings/ScreenTextPage.h"
#include "host/gui/popup/Selection.h"
#include "host/gui/settings/ServicesPage.h"
#include "host/gui/settings/ShortcutsPage.h"
#include "host/gui/instance/SingleInstance.h"
#include "host/gui/speech/SpeechControls.h"
#include "host/gui/program/WebEngineBrowser.h"
#include "host/gui/wordbook/WordBookWindow.h"
#include "host/gui/mainwindow/MainWindow.h"

using namespace vostra;
using namespace vostra::gui;

namespace {

// The general error handler: an error that no handler of the window reports itself is shown,
// and the program goes on.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowError(activeWindow(), WithDetail(QStringLiteral("程序出错，当前操作未能完成。"),
                                           QString::fromUtf8(e.what())));
    } catch (...) {
      ShowError(activeWindow(), QStringLiteral("未知错误"));
    }
    return false;
  }
};

// Ends the process at once: engines that still run are neither cancelled nor waited for.
[[noreturn]] void EndProgram(TSingleInstance& instance, int code) {
  instance.Release();
  host::SaveSysCfg(host::SysCfg);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

// The program, loaded and run by the VostraDesk executable (Launcher.cpp) once no running copy
// took its request.
extern "C" __attribute__((visibility("default"))) int VostraDeskMain(int argc, char** argv) {
  // The program's own arguments (a request for the running copy); the rest is Qt's.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto commandLine = ParseCommandLine(arguments);
  if (const QString* error = std::get_if<QString>(&commandLine)) {
    ReportUsageError(*error);
    return 2;
  }
  const std::optional<TInstanceRequest> request = std::get<TCommandLine>(commandLine).request;
  QList<QByteArray> ownArguments{QByteArray(argv[0])};
  for (const QString& a : std::get<TCommandLine>(commandLine).rest) ownArguments << a.toLocal8Bit();
  std::vector<char*> qtArgv;
  for (QByteArray& a : ownArguments) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(ownArguments.size());

  // Qt WebEngine's own talk stays off the terminal unless VOSTRA_LOG asks for it.
  const LogLevel logLevel = logging::Current();
  InstallMessageHandler(logLevel);
  // Qt WebEngine refuses to run as root inside its sandbox.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

  host::Settings& settings = host::Settings::Instance();
  settings.Open();

  // The browser side of Qt WebEngine frees many blocks of some hundred kilobytes while pages
  // load. Under glibc's sliding threshold such blocks come from the heap and stay there once
  // freed; at a fixed threshold they are mapped on their own and go back to the system.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt WebEngine's start-up switches: the program's own (pages of one site share a renderer,
  // Chromium's log kept quiet, no idle zygote without the sandbox), merged with the user's.
  TWebEngineArguments engineArguments(
      qtArgc, qtArgv.data(),
      QuietChromiumSwitches(logLevel) +
          SandboxChromiumSwitches(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")));
  TApplication app(engineArguments.Argc(), engineArguments.Argv());
  QApplication::setApplicationName(QStringLiteral("VostraDesk"));
  // Qt's own buttons and dialogs in Chinese like the rest of the program.
  if (!InstallQtTranslations())
    std::fprintf(stderr,
                 "VostraDesk: Qt's Chinese translations were not found (Debian package "
                 "qt6-translations-l10n); Qt's own buttons stay in English\n");
  // The proxy of the settings, before any browser is made and whenever it changes; the settings
  // dialog's pages.
  ApplyProxySetting();
  const auto proxyFollows = settings.Subscribe([](unsigned changes) {
    if (changes & (host::Settings::kServicesFile | host::Settings::kKeysFile)) ApplyProxySetting();
  });
  RegisterSettingsPage(&MakeNetworkPage);
  RegisterSettingsPage(&MakeLocalDictsPage);
  RegisterSettingsPage(&MakeServicesPage);
  RegisterSettingsPage(&MakeShortcutsPage);
  RegisterSettingsPage(&MakeScreenTextPage);
  RegisterSettingsPage(&MakeHistoryPage);
  app.setQuitOnLastWindowClosed(false);

  TSingleInstance instance(QStringLiteral("TOOLS_VOSTRA_TRANSLATE"));
  if (!instance.Problem().isEmpty())
    std::fprintf(stderr,
                 "VostraDesk: no private folder for the running copy's socket (%s); this "
                 "copy runs on its own\n",
                 qPrintable(instance.Problem()));
  if (!instance.TryAcquire()) {
    // Another copy runs: it shows its window (if it has one yet), and this copy shows nothing.
    if (!request) {
      QString reason;
      if (instance.Send(TInstanceRequest{}, &reason) == TSingleInstance::Delivery::Untrusted)
        std::fprintf(stderr, "VostraDesk: the running copy was not asked to show itself: %s\n",
                     qPrintable(reason));
      EndProgram(instance, 0);
    }
    // A request goes to the running copy, which says whether it took it. This copy changed no
    // setting and writes none: a desktop shortcut may start one at every press, and the running
    // copy's settings must not be overwritten with what this one read.
    QString reason;
    const int status = ReportDelivery(instance.Send(*request, &reason), reason);
    std::fflush(nullptr);
    std::_Exit(status);
  }

  // Settings that could not be read are not written at the end either: the user hears it once.
  ReportUnreadableSettings(nullptr, host::SysCfg);

  SetBrowserFactory(&TWebEngineBrowser::Create);
  SetApplicationTitle(Q(host::UIText(u"", u"application", u"Title", u"Vostra翻译一站通")));
  // The program's commands (the tray menu, the buttons over the tabs), which the main window and
  // the features below add to; they outlive them all.
  TActions actions;
  // The main window is built while the login dialog is on screen, and started once it is done.
  std::unique_ptr<TMainWindow> window;
  std::string windowError;
  const auto buildWindow = [&window, &windowError, &actions] {
    try {
      window = std::make_unique<TMainWindow>(TMainWindow::Deferred{}, actions);
    } catch (const std::exception& e) {
      windowError = e.what();
    }
  };
  if (!LoginGate(nullptr, buildWindow)) EndProgram(instance, 0);
  if (!window && windowError.empty()) buildWindow();
  if (!window) {
    // A plug-in library that cannot be bound: the program cannot run.
    std::fprintf(stderr, "VostraDesk: %s\n", windowError.c_str());
    EndProgram(instance, 1);
  }
  window->Start();
  // The libraries read their settings again whenever a settings file changed.
  host::Settings::Subscription pluginsFollow;
  try {
    std::vector<void (*)()> updateConfigs;
    for (const char* library : {"libProseFetch.so", "libLexFetch.so", "libSampleFetch.so"})
      updateConfigs.push_back(host::PluginFunctions::Linked(library).UpdateConfig);
    pluginsFollow = host::FollowInPlugins(settings, std::move(updateConfigs));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VostraDesk: the libraries will not follow changed settings: %s\n",
                 e.what());
  }
  QObject::connect(&instance, &TSingleInstance::ShowRequested, window.get(), [&window] {
    QCoreApplication::postEvent(window.get(), new QEvent(QEvent::Type(kShowMainWindowEvent)));
  });
  // The word book and the query history, in the tray menu and over the tabs.
  InstallWordBook(actions, window.get());
  InstallHistory(actions, *window);
  // Selection translation: the popup for --query and --translate-selection of later copies, the
  // global shortcuts and the clipboard watch.
  TSelectionTranslation selection(*window, actions);
  QObject::connect(&instance, &TSingleInstance::QueryRequested, &selection,
                   [&selection](const QString& text, std::optional<host::QueryKind> kind) {
                     selection.Query(text, kind);
                   });
  QObject::connect(&instance, &TSingleInstance::TranslateSelectionRequested, &selection,
                   &TSelectionTranslation::TranslateSelection);
  // Screen text (截图翻译, 截图识字; VostraDesk --ocr [--copy]) and speech.
  TScreenText* screenText = InstallScreenText(*window, actions, selection);
  QObject::connect(&instance, &TSingleInstance::OcrRequested, screenText,
                   [screenText](bool copyOnly) {
                     screenText->Start(copyOnly ? TScreenText::Purpose::CopyText
                                                : TScreenText::Purpose::Translate);
                   });
  InstallSpeechControls(*window);
  // Other programs: the same requests over the session bus, and queries with their answers.
  InstallBusService(*window,
                    {[&selection](const QString& text, std::optional<host::QueryKind> kind) {
                       selection.Query(text, kind);
                     },
                     [&selection] { selection.TranslateSelection(); },
                     [screenText] { screenText->Start(TScreenText::Purpose::Translate); }});
  if (QString error; !instance.Listen(&error) && instance.Problem().isEmpty())
    std::fprintf(stderr, "VostraDesk: later copies cannot reach this one: %s\n", qPrintable(error));
  QObject::connect(window.get(), &TMainWindow::QuitChosen, &app, &QApplication::quit,
                   Qt::QueuedConnection);

  // The updater was started during creation: the program ends without running.
  if (!window->EndRequested()) {
    if (request) {
      // This copy's own request, once its window is there. The window comes up behind without
      // taking the focus: its activation, arriving after the popup, would close the popup.
      window->setAttribute(Qt::WA_ShowWithoutActivating);
      window->show();
      window->setAttribute(Qt::WA_ShowWithoutActivating, false);
      QTimer::singleShot(0, &instance, [&instance, &request] { instance.Perform(*request); });
    } else {
      window->ShowMain();
    }
    // The popup is made ahead, once the window has settled: a later copy's request shows it at
    // once.
    QTimer::singleShot(1000, &selection, [&selection] { selection.Popup(); });
    app.exec();
  }
  EndProgram(instance, 0);
}
