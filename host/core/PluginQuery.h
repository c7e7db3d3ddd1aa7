// One query in one plug-in library, with its own answers and outcomes: any number run at once,
// in one library and across the three, each with its own text, direction and engines.
//
// Typical use:
//   auto query = TPluginQuery::Start(bridge.Binding(QueryKind::Dict), {u"hello", 1033, 2052},
//                                    events);
//   ... on an event (posted to the owner's thread): query->DictResults(), query->Outcomes(),
//   query->Completed().
// The events are raised on the plug-in's worker threads: they must only post and return. Once
// the query has been cancelled or destroyed, no event of it runs or comes.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/EngineOutcome.h"

namespace vostra::host {

struct TQueryRequest {
  std::u16string Text;
  int32_t LangSrc = 0;
  int32_t LangTar = 0;
  std::vector<std::u16string> Engines;  // empty: the switched-on engines
};

class TPluginQuery {
 public:
  struct Events {
    std::function<void(std::u16string_view engine)> begun;  // an engine started
    // An engine ended with this result document; stored: a record was added to the answers.
    std::function<void(std::u16string_view document, bool stored)> answered;
    // How that engine's run ended (libraries with queries of their own).
    std::function<void(const TEngineOutcome& outcome)> outcome;
    std::function<void()> finished;  // the last engine ended (once; not after Cancel)
  };

  // Starts the query in the binding's library. A library without queries of its own runs one
  // at a time: a query started there ends (finished) the one before it.
  static std::unique_ptr<TPluginQuery> Start(TtranslateIntf& binding, TQueryRequest request,
                                             Events events);
  // Cancels the query.
  ~TPluginQuery();
  TPluginQuery(const TPluginQuery&) = delete;
  TPluginQuery& operator=(const TPluginQuery&) = delete;

  QueryKind Kind() const { return kind_; }
  const TQueryRequest& Request() const { return request_; }

  // No engine of the query delivers afterwards, and no event comes.
  void Cancel();
  // No engine of the query still runs.
  bool Completed() const;
  // How each engine of the query ended, or that it still runs; empty when the library does not
  // report outcomes.
  std::vector<TEngineOutcome> Outcomes() const;

  // Snapshots of the answers stored so far, in the order they came (of the query's kind; the
  // others are empty).
  TtextInfoList TextResults() const;
  TDictResultList DictResults() const;
  TSentInfoList ExamResults() const;

 private:
  TPluginQuery(TtranslateIntf& binding, TQueryRequest request, Events events);
  void StartOwn();
  void StartShared();
  void Begun(std::u16string_view engine);
  void Answered(std::u16string_view document);
  void Finish();

  static void OnBegin(void* self, const vostra_char16* text);
  static void OnResult(void* self, const vostra_char16* text);
  static void OnOutcome(void* self, const vostra_char16* text);
  static void OnFinished(void* self, const vostra_char16* text);
  static void OnSharedResult(void* self, const vostra_char16* text);

  TtranslateIntf& binding_;
  const PluginFunctions& plugin_;
  const QueryKind kind_;
  const TQueryRequest request_;
  const Events events_;
  VostraQuery* handle_ = nullptr;  // with queries of their own
  std::atomic<bool> finished_{false};
  // Set while Translate/TranslateEx still start engines: an early engine's result must not end a
  // query whose later engines are not started yet.
  std::atomic<bool> starting_{false};
  std::atomic<bool> cancelled_{false};
  mutable std::mutex lock_;
  std::variant<TtextInfoList, TDictResultList, TSentInfoList> answers_;
};

}  // namespace vostra::host
