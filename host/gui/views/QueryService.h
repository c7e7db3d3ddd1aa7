// The desktop program's queries: one service owns the three plug-in bindings and hands every
// view (the main window's tabs, the popup) a query object of its own. Any number run at once,
// of any kind; a query never ends another's, and its answers and signals are its own alone.
//
//   auto query = service.Start(QueryKind::Dict, {u"hello", 1033, 2052});
//   connect(query.get(), &TQuery::answered, ...);   // on the window thread
//   query.reset();                                   // cancelled: nothing more comes
#pragma once
#include <QObject>
#include <QString>
#include <memory>

#include "host/core/Bridge.h"
#include "host/core/EngineOutcome.h"
#include "host/core/PluginQuery.h"

Q_DECLARE_METATYPE(vostra::host::TEngineOutcome)

namespace vostra::gui {

class TQuery : public QObject {
  Q_OBJECT
 public:
  // Cancels the query: no signal of it comes afterwards.
  ~TQuery() override;

  host::QueryKind Kind() const { return core_->Kind(); }
  const std::u16string& Text() const { return core_->Request().Text; }
  // The answers, the outcomes and the completion, read on the window thread.
  const host::TPluginQuery& Core() const { return *core_; }
  // finished has been signalled.
  bool Finished() const { return finished_; }

 public slots:
  // No signal of the query comes afterwards.
  void cancel();

 signals:
  void begun(const QString& engine);
  // An engine's result document (stored: it gave a record to Core()'s answers).
  void answered(const QString& engine, const QString& document, bool stored);
  void outcome(const vostra::host::TEngineOutcome& outcome);
  // The last engine has ended.
  void finished();

 private:
  friend class TQueryService;
  explicit TQuery(QObject* parent = nullptr);

  std::unique_ptr<host::TPluginQuery> core_;
  bool finished_ = false;
};

class TQueryService : public QObject {
  Q_OBJECT
 public:
  explicit TQueryService(std::unique_ptr<host::TPluginBridge> bridge, QObject* parent = nullptr);
  // The queries still alive are cancelled first: the bindings go last.
  ~TQueryService() override;

  // Starts a query of the kind; it runs until it has finished, is cancelled or destroyed.
  std::unique_ptr<TQuery> Start(host::QueryKind kind, host::TQueryRequest request);

  host::TPluginBridge& Bridge() { return *bridge_; }
  // The libraries read their settings again (translation, dictionary, examples).
  void UpdatePlugins() { bridge_->UpdatePlugins(); }

 private:
  std::unique_ptr<host::TPluginBridge> bridge_;
};

}  // namespace vostra::gui
