// VostraDesk on the session bus, for other programs and desktop shortcuts: the name, object path
// and interface are the application id (data/desktop/example.vostradesk.VostraDesk.xml describes
// the interface; the install puts it in share/dbus-1/interfaces).
//   Translate(kind, text, source, target) -> JSON  the query's answers and the reasons of the
//                                                   engines without one (AnswerJson.h)
//   ShowPopup(text, kind)                           the popup with the text's answers
//   TranslateSelection()                            the selection's answers in the popup
//   StartScreenTranslation()                        screen text: pick a region, translate
//   KeepWord(word, source, target) -> JSON          looks the word up, keeps it in the word book
// kind is dict, examples or text (ShowPopup also auto or empty: decided by the text); source
// and target are zh, en, ja, ko or empty (the settings' direction), one side Chinese. A blank
// text, one with NUL, one larger than the single-instance channel takes, or any other value is
// refused with org.freedesktop.DBus.Error.InvalidArgs. Each call runs a query of its own on the
// program's query service (any number at once); each is kept in the query history.
#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/core/Bridge.h"

namespace vostra::gui {

class TQuery;
class TMainWindow;

inline constexpr char kBusName[] = "example.vostradesk.VostraDesk";
inline constexpr char kBusPath[] = "/example/vostradesk/VostraDesk";

class TBusService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "example.vostradesk.VostraDesk")
 public:
  struct Actions {
    std::function<void(const QString& text, std::optional<host::QueryKind> kind)> showPopup;
    std::function<void()> translateSelection;
    std::function<void()> startScreenTranslation;
  };

  TBusService(TMainWindow& main, Actions actions, QObject* parent = nullptr);
  ~TBusService() override;

  // Puts the object and the name on the connection. False with the reason when the name is
  // taken or the bus cannot be reached.
  bool Register(QDBusConnection connection, QString* error = nullptr);

 public slots:
  Q_SCRIPTABLE QString Translate(const QString& kind, const QString& text, const QString& source,
                                 const QString& target);
  Q_SCRIPTABLE void ShowPopup(const QString& text, const QString& kind);
  Q_SCRIPTABLE void TranslateSelection();
  Q_SCRIPTABLE void StartScreenTranslation();
  Q_SCRIPTABLE QString KeepWord(const QString& word, const QString& source, const QString& target);

 private:
  struct Job {
    host::QueryKind kind;
    std::u16string text;
    int32_t langSrc, langTar;
    bool keepWord;
    QDBusMessage call;
    QDBusConnection connection;
    std::unique_ptr<TQuery> query = nullptr;
  };
  // Checks the arguments; false after an error reply.
  bool Refuse(const QString& reason);
  bool ReadText(const QString& text, std::u16string& out);
  bool ReadDirection(const QString& source, const QString& target, int32_t& langSrc,
                     int32_t& langTar);
  void Start(Job job);
  void Finish(Job* job);
  // The reply to a finished job: the answers, or the word as kept.
  QDBusMessage Reply(const Job& job);

  TMainWindow& main_;
  Actions actions_;
  std::vector<std::unique_ptr<Job>> jobs_;
  QDBusConnection connection_{QString()};
};

// The service on the session bus for the running program; null when the bus cannot be reached
// or the name is taken (said on the terminal).
TBusService* InstallBusService(TMainWindow& main, TBusService::Actions actions);

}  // namespace vostra::gui
