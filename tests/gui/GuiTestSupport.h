// Test support for the desktop program's windows: a recording browser, fake plug-in libraries
// that the test drives by hand, a program folder with the shipped data files, and a watcher
// that answers message boxes and dialogs.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/Login.h"
#include "host/core/Settings.h"
#include "host/gui/views/Browser.h"
#include "host/gui/base/QtText.h"
#include "tests/support/PluginHarness.h"

namespace vostra::test {

// Remembers what the window asked of it instead of showing pages.
class FakeBrowser : public gui::TBrowser {
 public:
  using TBrowser::TBrowser;
  void Navigate(const QString& urlOrPath) override { navigations << urlOrPath; }
  void SetBodyHtml(const QString& html) override { bodies << html; }
  // Recorded as a navigation, with what the page may load.
  void NavigateRestricted(const QString& path, const gui::TPageAccess& access) override {
    navigations << path;
    accesses << access;
  }
  QString LastNavigation() const { return navigations.isEmpty() ? QString() : navigations.last(); }

  QStringList navigations;
  QStringList bodies;
  QList<gui::TPageAccess> accesses;

  static gui::TBrowser* Create(QWidget* parent) { return new FakeBrowser(parent); }
};

// A plug-in library of one kind whose engines the test runs by hand. Documents are delivered
// from a worker thread, as the real libraries do.
struct FakePluginState {
  std::mutex lock;
  TTsCallback onBegin = nullptr;
  void* beginContext = nullptr;
  TTsCallback onResult = nullptr;
  void* resultContext = nullptr;
  std::vector<std::u16string> texts;
  int32_t source = 0, target = 0;
  std::atomic<int> cancels{0};
  std::atomic<bool> completed{true};
  std::u16string outcomes = u"[]";  // the outcome report, for a library that has one
};

// One engine's entry in an outcome report.
struct FakeOutcome {
  QString engine{};
  QString outcome{};  // "answered", "timed-out", ..., "running"
  int status = 0;
  QString detail{};
  int ms = 0;
};

// The report as the plug-ins' getRunOutcomes gives it.
inline std::u16string OutcomeReport(const std::vector<FakeOutcome>& entries) {
  QJsonArray list;
  for (const auto& e : entries)
    list.append(QJsonObject{{"EngineName", e.engine},
                            {"Outcome", e.outcome},
                            {"Status", e.status},
                            {"Detail", e.detail},
                            {"Ms", e.ms},
                            {"Requests", QJsonArray()}});
  return gui::U(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

// Order of UpdateConfig calls over all three kinds.
inline std::vector<int>& UpdateLog() {
  static std::vector<int> log;
  return log;
}

template <int Kind>
struct FakePlugin {
  static FakePluginState& State() {
    static FakePluginState state;
    return state;
  }
  static void Reset() {
    auto& s = State();
    std::lock_guard lock(s.lock);
    s.onBegin = s.onResult = nullptr;
    s.texts.clear();
    s.cancels = 0;
    s.completed = true;
    s.outcomes = u"[]";
  }
  // The report that getRunOutcomes gives from now on.
  static void SetOutcomes(const std::vector<FakeOutcome>& entries) {
    auto& s = State();
    std::lock_guard lock(s.lock);
    s.outcomes = OutcomeReport(entries);
  }
  static const vostra_char16* RunOutcomes() {
    // The text stays valid until the next report is set, which the test does between events.
    auto& s = State();
    std::lock_guard lock(s.lock);
    return s.outcomes.c_str();
  }
  static const vostra_char16* EngineList() { return u""; }
  static void UpdateConfig() { UpdateLog().push_back(Kind); }
  static void Translate(const vostra_char16* text, int32_t source, int32_t target,
                        TTsCallback onBegin, void* beginContext, TTsCallback onResult,
                        void* resultContext) {
    auto& s = State();
    std::lock_guard lock(s.lock);
    s.texts.emplace_back(text);
    s.source = source;
    s.target = target;
    s.onBegin = onBegin;
    s.beginContext = beginContext;
    s.onResult = onResult;
    s.resultContext = resultContext;
    s.completed = false;
  }
  static void TranslateEx(const vostra_char16*, int32_t, int32_t, const vostra_char16*, TTsCallback,
                          void*, TTsCallback, void*) {}
  static void Cancel() { ++State().cancels; }
  static uint8_t Completed() { return State().completed ? 1 : 0; }

  // One engine run: begin, then (with `last`, after the job's completion mark) the document.
  static void Deliver(const std::u16string& document, bool last) {
    auto& s = State();
    std::thread worker([&s, document, last] {
      s.onBegin(s.beginContext, u"engine");
      if (last) s.completed = true;
      s.onResult(s.resultContext, document.c_str());
    });
    worker.join();
  }

  // The six functions, and with `reportsOutcomes` the outcome report beside them.
  static host::PluginFunctions Functions(bool reportsOutcomes = false) {
    host::PluginFunctions f;
    if (reportsOutcomes) f.getRunOutcomes = &RunOutcomes;
    f.getEngineList = &EngineList;
    f.UpdateConfig = &UpdateConfig;
    f.Translate = &Translate;
    f.TranslateEx = &TranslateEx;
    f.Cancel = &Cancel;
    f.Completed = &Completed;
    return f;
  }
};

using FakeText = FakePlugin<0>;
using FakeDict = FakePlugin<1>;
using FakeExam = FakePlugin<2>;

// Libraries without an outcome report by default, as before they had one.
inline std::unique_ptr<host::TPluginBridge> FakeBridge(bool reportsOutcomes = false) {
  FakeText::Reset();
  FakeDict::Reset();
  FakeExam::Reset();
  UpdateLog().clear();
  return std::make_unique<host::TPluginBridge>(FakeText::Functions(reportsOutcomes),
                                               FakeDict::Functions(reportsOutcomes),
                                               FakeExam::Functions(reportsOutcomes));
}

// A program folder with the shipped UI.Dat and page template; VOSTRA_HOME points at it.
class ProgramFolderFixture {
 public:
  ProgramFolderFixture() {
    const std::filesystem::path data = std::filesystem::path(VOSTRA_SOURCE_DIR) / "data";
    std::filesystem::copy_file(data / "UI.Dat", folder_.Path() / "UI.Dat");
    std::filesystem::copy_file(data / "files" / "model.html",
                               folder_.Path() / "files" / "model.html");
  }
  const std::filesystem::path& Path() const { return folder_.Path(); }
  void Write(const std::string& relative, const std::string& utf8) const {
    folder_.WriteFile(relative, utf8);
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(folder_.Path() / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The settings service reads this folder's files; LoginCfg starts empty.
  void LoadSettings() const { host::Settings::Instance().Open(AppPaths::Portable(folder_.Path())); }

 private:
  TempProgramFolder folder_;
};

// Answers every modal window that opens: message boxes with the next queued button (OK/Yes when
// nothing is queued), other dialogs with `dialogAnswer` (reject by default). Records what it saw.
class ModalWatcher : public QObject {
 public:
  ModalWatcher() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::Poll);
    timer_.start();
  }

  std::deque<QMessageBox::StandardButton> answers;
  std::function<void(QDialog*)> dialogAnswer = [](QDialog* d) { d->reject(); };
  QStringList messages;  // texts of the message boxes, in order
  QStringList captions;
  std::vector<QMessageBox::Icon> icons;
  QStringList dialogs;  // object names of other dialogs

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == handled_) return;
    handled_ = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages << box->text();
      captions << box->windowTitle();
      icons.push_back(box->icon());
      QMessageBox::StandardButton answer = QMessageBox::NoButton;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr;
      if (!button) button = box->button(QMessageBox::Ok);
      if (!button) button = box->button(QMessageBox::Yes);
      button->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialogs << dialog->objectName();
      // Answered outside this timer's slot: the answer may open message boxes of its own.
      QTimer::singleShot(0, dialog, [this, dialog] { dialogAnswer(dialog); });
    }
  }

  QTimer timer_;
  QPointer<QWidget> handled_;
};

// Receives the addresses the program asks the desktop to open (QDesktopServices::setUrlHandler).
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls << url; }
};

}  // namespace vostra::test

Q_DECLARE_METATYPE(vostra::test::FakeOutcome)
