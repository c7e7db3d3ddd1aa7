/*
 * Runs one translation query in a plug-in library along one of two paths. Libraries with queries
 * of their own get a per-query handle and a callback table. Others serve one query at a time
 * through state shared in the binding (legacyLock_ and legacyQuery_), where a new query supersedes
 * and finishes the earlier one. Static trampolines receive the query as a void pointer and forward
 * to Begun, Answered and Finish. Answers are appended under lock_ into the list matching the
 * query's kind and copied out as snapshots. Finish fires the finished event at most once,
 * whichever path reaches it first.
 */
#include "host/core/PluginQuery.h"

#include "common/Log.h"
#include "common/StrUtil.h"

namespace vostra::host {

// The object exists before anything starts, because the plug-in's callbacks receive its raw
// address; the returned pointer must outlive delivery until Cancel or destruction.
std::unique_ptr<TPluginQuery> TPluginQuery::Start(TtranslateIntf& binding, TQueryRequest request,
                                                  Events events) {
  std::unique_ptr<TPluginQuery> query(
      new TPluginQuery(binding, std::move(request), std::move(events)));
  if (query->plugin_.HasQueries())
    query->StartOwn();
  else
    query->StartShared();
  return query;
}

TPluginQuery::TPluginQuery(TtranslateIntf& binding, TQueryRequest request, Events events)
    : binding_(binding),
      plugin_(binding.Plugin()),
      kind_(binding.GetKind()),
      request_(std::move(request)),
      events_(std::move(events)) {
  // Only the alternative matching the kind is ever stored, so Answered appends to the right list
  // type and the getters for other kinds return empty.
  switch (kind_) {
    case QueryKind::Text: answers_ = TtextInfoList{}; break;
    case QueryKind::Dict: answers_ = TDictResultList{}; break;
    case QueryKind::Exam: answers_ = TSentInfoList{}; break;
  }
}

TPluginQuery::~TPluginQuery() {
  // Cancel runs before the handle is released so that nothing is still delivering to this object.
  Cancel();
  if (handle_) plugin_.QueryRelease(handle_);
}

void TPluginQuery::StartOwn() {
  std::u16string names;
  // For engines {"A","B"} the string is "A,B,". No names passes nullptr, meaning the switched-on
  // engines.
  for (const auto& name : request_.Engines) names += name + u",";
  const TQueryCallbacks callbacks{this, &OnBegin, &OnResult, &OnOutcome, &OnFinished};
  handle_ = plugin_.QueryStart(request_.Text.c_str(), request_.LangSrc, request_.LangTar,
                               request_.Engines.empty() ? nullptr : names.c_str(), &callbacks);
  // A start that yields no handle finishes immediately, so the owner still receives finished.
  if (!handle_) Finish();
}

// A library that serves one query at a time: the query before this one ends here, and this one
// ends when the library reports completion after a result.
void TPluginQuery::StartShared() {
  {
    // The lock covers both the cancel and the takeover, so the earlier query's Cancel, Completed
    // and Outcomes see either it or this query as current, never a mix.
    std::lock_guard lock(binding_.legacyLock_);
    // When Cancel returns, no callback of the earlier query runs or comes.
    plugin_.Cancel();
    if (TPluginQuery* earlier = binding_.legacyQuery_) {
      // The earlier query is finished here, under the lock, so the handler it registered for
      // finished must only post.
      earlier->cancelled_ = true;
      earlier->Finish();
    }
    binding_.legacyQuery_ = this;
  }
  // While this is set, OnSharedResult does not finish the query even if the library reports
  // completion between two TranslateEx calls.
  starting_ = true;
  if (request_.Engines.empty()) {
    plugin_.Translate(request_.Text.c_str(), request_.LangSrc, request_.LangTar, &OnBegin, this,
                      &OnSharedResult, this);
  } else {
    for (const auto& name : request_.Engines)
      plugin_.TranslateEx(request_.Text.c_str(), request_.LangSrc, request_.LangTar, name.c_str(),
                          &OnBegin, this, &OnSharedResult, this);
  }
  starting_ = false;
  // Results that arrived during starting skipped finishing. If all engines already ended (for
  // example, each answered synchronously), this check finishes the query instead.
  if (plugin_.Completed()) Finish();  // no engine ran, or every one ended while starting
}

void TPluginQuery::Cancel() {
  cancelled_ = true;
  if (handle_) {
    plugin_.QueryCancel(handle_);
    return;
  }
  std::lock_guard lock(binding_.legacyLock_);
  // A query that has been superseded leaves the library alone, so it cannot cancel the newer
  // query's engines.
  if (binding_.legacyQuery_ != this) return;
  plugin_.Cancel();
  binding_.legacyQuery_ = nullptr;
}

bool TPluginQuery::Completed() const {
  if (handle_) return plugin_.QueryCompleted(handle_) != 0;
  if (finished_) return true;
  std::lock_guard lock(binding_.legacyLock_);
  // A superseded query counts as completed even while the library is still running the newer one.
  return binding_.legacyQuery_ != this || plugin_.Completed() != 0;
}

std::vector<TEngineOutcome> TPluginQuery::Outcomes() const {
  if (handle_) return ParseOutcomes(plugin_.getQueryOutcomes(handle_));
  {
    std::lock_guard lock(binding_.legacyLock_);
    // The lock is released before getRunOutcomes is called; only the superseded check needs it.
    if (binding_.legacyQuery_ != this || !plugin_.getRunOutcomes) return {};
  }
  std::vector<TEngineOutcome> outcomes = ParseOutcomes(plugin_.getRunOutcomes());
  // Engines asked for by name replace only their own entries: entries of other engines may be
  // left from an earlier query.
  if (!request_.Engines.empty()) {
    // Matching is case-insensitive on ASCII, so "Bing" keeps an outcome named "bing".
    std::erase_if(outcomes, [this](const TEngineOutcome& o) {
      for (const auto& name : request_.Engines)
        if (EqualsIgnoreAsciiCase(name, o.EngineName)) return false;
      return true;
    });
  }
  return outcomes;
}

template <class List>
static List Snapshot(std::mutex& lock,
                     const std::variant<TtextInfoList, TDictResultList, TSentInfoList>& answers) {
  std::lock_guard guard(lock);
  // get_if returns null when the variant holds another kind's list, which yields an empty list.
  if (const auto* list = std::get_if<List>(&answers)) return *list;
  return {};
}

TtextInfoList TPluginQuery::TextResults() const { return Snapshot<TtextInfoList>(lock_, answers_); }
TDictResultList TPluginQuery::DictResults() const {
  return Snapshot<TDictResultList>(lock_, answers_);
}
TSentInfoList TPluginQuery::ExamResults() const { return Snapshot<TSentInfoList>(lock_, answers_); }

void TPluginQuery::Begun(std::u16string_view engine) {
  if (events_.begun) events_.begun(engine);
}

void TPluginQuery::Answered(std::u16string_view document) {
  bool stored = false;
  try {
    // The guard's scope ends before the event is raised, so an answered handler may call the
    // snapshot getters without deadlocking on lock_.
    std::lock_guard lock(lock_);
    stored = std::visit([&](auto& list) { return AppendResult(document, list); }, answers_);
  } catch (...) {
    logging::Caught("host", "keeping an engine's answer");
    stored = false;
  }
  if (events_.answered) events_.answered(document, stored);
}

void TPluginQuery::Finish() {
  // The exchange lets only the first caller through, whether that is OnFinished, OnSharedResult, a
  // start function or a later query's StartShared.
  if (finished_.exchange(true)) return;
  if (events_.finished) events_.finished();
}

// The callbacks come from the plug-in's workers; nothing may cross back into the plug-in.

void TPluginQuery::OnBegin(void* self, const vostra_char16* text) {
  // Each trampoline catches everything, because an exception must not unwind into the plug-in's
  // code.
  try {
    static_cast<TPluginQuery*>(self)->Begun(text ? std::u16string_view(text) : u"");
  } catch (...) {
    logging::Caught("host", "telling that an engine began");
  }
}

void TPluginQuery::OnResult(void* self, const vostra_char16* text) {
  try {
    static_cast<TPluginQuery*>(self)->Answered(text ? std::u16string_view(text) : u"");
  } catch (...) {
    logging::Caught("host", "taking an engine's answer");
  }
}

void TPluginQuery::OnOutcome(void* self, const vostra_char16* text) {
  try {
    auto* query = static_cast<TPluginQuery*>(self);
    if (!text || !query->events_.outcome) return;
    // The single outcome is wrapped in brackets so that the list parser can read it; only the
    // first entry is used.
    const auto outcomes = ParseOutcomes(u"[" + std::u16string(text) + u"]");
    if (!outcomes.empty()) query->events_.outcome(outcomes.front());
  } catch (...) {
    logging::Caught("host", "taking an engine's outcome");
  }
}

void TPluginQuery::OnFinished(void* self, const vostra_char16*) {
  try {
    static_cast<TPluginQuery*>(self)->Finish();
  } catch (...) {
    logging::Caught("host", "ending a query");
  }
}

void TPluginQuery::OnSharedResult(void* self, const vostra_char16* text) {
  try {
    auto* query = static_cast<TPluginQuery*>(self);
    // The answer is stored before the completion check, so finished follows the last engine's
    // answered event.
    query->Answered(text ? std::u16string_view(text) : u"");
    // The library marks the last engine ended before it delivers that engine's result.
    if (!query->starting_ && query->plugin_.Completed()) query->Finish();
  } catch (...) {
    logging::Caught("host", "taking an answer of the shared query");
  }
}

}  // namespace vostra::host
