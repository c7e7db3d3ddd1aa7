#include "DoTranslate.h"

#include <algorithm>
#include <mutex>

#include "common/AppPaths.h"
#include "common/Log.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "web/ServiceKeys.h"
#include "web/ServiceConfig.h"

// The handle of a query of its own, as the exports hand it out.
struct VostraQuery {
  std::shared_ptr<vostra::JobQuery> query;
};

namespace vostra {
namespace {

// Objects of one engine kept for later runs; more at once are made for a run and then dropped.
constexpr size_t kKeptObjects = 4;
// Workers per engine of the library: a query runs every engine at once, and a few queries may
// run side by side; beyond that, runs wait for a worker.
constexpr size_t kWorkersPerEngine = 3;
constexpr size_t kFewestWorkers = 8;

}  // namespace

void EngineRegistry::RegisterEngine(EngineFactory engineClass, uint8_t kind, std::u16string name) {
  entries_.push_back({engineClass, kind, std::move(name)});
}

std::u16string EngineRegistry::EngineList() const {
  std::u16string list;
  for (const auto& entry : entries_) list += entry.Name + u",";
  return list;
}

// --- EngineStock ---

std::unique_ptr<TWebTranslate> EngineStock::Lease() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto engine = std::move(idle_.back());
      idle_.pop_back();
      return engine;
    }
  }
  auto engine = entry_.EngineClass();
  engine->Init();
  engine->ShareHealth(health_);
  return engine;
}

void EngineStock::Return(std::unique_ptr<TWebTranslate> engine) {
  std::unique_lock lock(mutex_);
  if (idle_.size() >= kKeptObjects) {
    lock.unlock();
    return;  // the object goes
  }
  idle_.push_back(std::move(engine));
}

size_t EngineStock::Kept() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

// --- JobQuery ---

std::shared_ptr<RunTicket> JobQuery::AddRun() {
  auto ticket = std::make_shared<RunTicket>();
  std::lock_guard lock(mutex_);
  std::erase_if(runs_, [](const auto& run) { return !run->Active(); });
  runs_.push_back(ticket);
  ++pending_;
  return ticket;
}

void JobQuery::Hold() {
  std::lock_guard lock(mutex_);
  ++pending_;
}

void JobQuery::Cancel() {
  // A caller that cancels from inside a result callback already holds the delivery lock shared.
  std::unique_lock<std::shared_mutex> delivery(delivery_, std::defer_lock);
  if (!RunGate::InCallback()) delivery.lock();
  std::vector<std::shared_ptr<RunTicket>> runs;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    runs = runs_;
  }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) (*it)->Cancel();
  board_.CancelRunning();
}

bool JobQuery::Completed() const {
  std::lock_guard lock(mutex_);
  return std::none_of(runs_.begin(), runs_.end(), [](const auto& run) { return run->Active(); });
}

void JobQuery::RunEnded(std::u16string_view engine, bool delivered) {
  std::shared_lock delivery(delivery_);
  const auto cancelled = [this] {
    std::lock_guard lock(mutex_);
    return cancelled_;
  };
  RunGate::CallbackScope inCallback;
  // The run's outcome before it counts as ended, so that the end of the query comes after
  // every run's result and outcome.
  try {
    if (delivered && callbacks_.OnOutcome && !cancelled())
      callbacks_.OnOutcome(board_.EntryJson(engine));
  } catch (...) {
    logging::Caught("runtime", "handing on an engine's outcome");
  }
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    last = --pending_ == 0 && !cancelled_;
  }
  try {
    if (last && callbacks_.OnFinished) callbacks_.OnFinished(board_.Json());
  } catch (...) {
    logging::Caught("runtime", "telling that a query ended");
  }
}

// --- TDoTranslate ---

TDoTranslate::TDoTranslate(const PluginDefinition& definition)
    : kind_(definition.Kind), section_(definition.SwitchSection) {
  for (const auto& entry : definition.Engines) {
    registry_.RegisterEngine(entry.EngineClass, entry.Kind, entry.Name);
    stocks_.push_back(std::make_unique<EngineStock>(entry));
  }
  legacyRuns_.resize(stocks_.size());
  pool_ = std::make_unique<WorkerPool>(
      std::max(kFewestWorkers, kWorkersPerEngine * definition.Engines.size()));
  engineList_ = registry_.EngineList();
  LoadEngineSwitches();
  web::ServiceConfig::Reload();
}

TDoTranslate::~TDoTranslate() {
  CancelAll();
  {
    std::lock_guard lock(queriesMutex_);
    for (auto& weak : queries_)
      if (auto query = weak.lock()) query->Cancel();
  }
  // Workers borrow the engine objects; if one does not end in time, the pool and the engines
  // are left alive rather than freed under it.
  if (!pool_->Shutdown(10000)) {
    pool_.release();
    for (auto& stock : stocks_) stock.release();
  }
}

void TDoTranslate::LoadEngineSwitches() {
  switches_ = ReadProfileSection(AppPaths::Current().SettingsFile(), section_);
}

bool TDoTranslate::SwitchedOn(std::u16string_view name) const {
  for (const auto& line : switches_) {
    const size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) continue;
    if (EqualsIgnoreCase(std::u16string_view(line).substr(0, eq), name))
      return std::u16string_view(line).substr(eq + 1) == u"1";  // the first line counts
  }
  return false;
}

EngineStock* TDoTranslate::Stock(std::u16string_view name) {
  for (auto& stock : stocks_)
    if (stock->Entry().Name == name) return stock.get();
  return nullptr;
}

std::shared_ptr<RunTicket> TDoTranslate::Start(EngineStock& stock,
                                               const std::shared_ptr<JobQuery>& query,
                                               RunRequest request) {
  // Held by the task, given back to the stock when the run has ended.
  struct Lease {
    EngineStock& stock;
    std::unique_ptr<TWebTranslate> engine;
  };
  auto lease = std::make_shared<Lease>(Lease{stock, stock.Lease()});
  const std::u16string name = lease->engine->GetEngineName();
  request.Board = &query->Board();
  request.BoardTicket = ++lastTicket_;
  auto ticket = query->AddRun();
  query->Board().Started(name, request.BoardTicket);
  const bool queued = pool_->Submit([lease, query, ticket, request = std::move(request)] {
    lease->engine->Perform(*ticket, request, query->DeliveryLock());
    const std::u16string engine = lease->engine->GetEngineName();
    lease->stock.Return(std::move(lease->engine));
    query->RunEnded(engine, ticket->Delivered());
  });
  if (!queued) {
    // No worker: the run ends at once without a result.
    ticket->Cancel();
    RunOutcome outcome;
    outcome.kind = Outcome::Internal;
    outcome.detail = "no worker thread could be started";
    query->Board().Finished(name, request.BoardTicket, outcome);
    stock.Return(std::move(lease->engine));
    query->RunEnded(name, false);
  }
  return ticket;
}

void TDoTranslate::StartLegacy(size_t index, RunRequest request) {
  std::lock_guard lock(legacyMutex_);
  // A run still going for the engine can never deliver now; its transfer ends early.
  if (legacyRuns_[index]) legacyRuns_[index]->Cancel();
  legacyRuns_[index] = Start(*stocks_[index], legacy_, std::move(request));
}

void TDoTranslate::RunJob(std::u16string_view text, int32_t sourceLang, int32_t targetLang,
                          TsCallback onBegin, TsCallback onResult) {
  legacy_->Board().Clear();
  const RunRequest request{std::u16string(text), sourceLang, targetLang, onBegin, onResult};
  for (size_t i = 0; i < stocks_.size(); ++i) {
    const auto& entry = stocks_[i]->Entry();
    if (entry.Kind == kind_ && SwitchedOn(entry.Name)) StartLegacy(i, request);
  }
}

void TDoTranslate::RunNamedEngine(std::u16string_view text, int32_t sourceLang, int32_t targetLang,
                                  std::u16string_view engineName, TsCallback onBegin,
                                  TsCallback onResult) {
  // Asked for by name, an engine runs even while it is suspended.
  const RunRequest request{
      std::u16string(text),      sourceLang, targetLang, onBegin, onResult, nullptr,
      /*HonourSuspension=*/false};
  for (size_t i = 0; i < stocks_.size(); ++i) {
    if (EqualsIgnoreAsciiCase(stocks_[i]->Entry().Name, engineName)) {
      StartLegacy(i, request);
      return;
    }
  }
}

void TDoTranslate::CancelAll() { legacy_->Cancel(); }

bool TDoTranslate::AllCompleted() const { return legacy_->Completed(); }

std::shared_ptr<JobQuery> TDoTranslate::StartQuery(std::u16string_view text, int32_t sourceLang,
                                                   int32_t targetLang, const char16_t* engineNames,
                                                   TsCallback onBegin, TsCallback onResult,
                                                   JobQuery::Callbacks callbacks) {
  auto query = std::make_shared<JobQuery>(callbacks);
  {
    std::lock_guard lock(queriesMutex_);
    std::erase_if(queries_, [](const auto& weak) { return weak.expired(); });
    queries_.push_back(query);
  }
  // Held until every run has been started, so that the query cannot end before.
  query->Hold();
  RunRequest request{std::u16string(text), sourceLang, targetLang, onBegin, onResult};
  if (!engineNames) {
    for (auto& stock : stocks_)
      if (stock->Entry().Kind == kind_ && SwitchedOn(stock->Entry().Name))
        Start(*stock, query, request);
  } else {
    // Asked for by name, an engine runs even while it is suspended; each runs once.
    request.HonourSuspension = false;
    std::vector<const EngineStock*> started;
    std::u16string_view rest(engineNames);
    while (!rest.empty()) {
      const size_t comma = rest.find(u',');
      const std::u16string_view name = rest.substr(0, comma);
      rest.remove_prefix(comma == std::u16string_view::npos ? rest.size() : comma + 1);
      for (auto& stock : stocks_) {
        if (!EqualsIgnoreAsciiCase(stock->Entry().Name, name)) continue;
        if (std::find(started.begin(), started.end(), stock.get()) == started.end()) {
          started.push_back(stock.get());
          Start(*stock, query, request);
        }
        break;
      }
    }
  }
  // The hold ends on a worker too: every callback of a query comes from one.
  if (!pool_->Submit([query] { query->RunEnded({}, false); })) query->RunEnded({}, false);
  return query;
}

void PluginUpdateConfig(TDoTranslate& job) {
  job.LoadEngineSwitches();
  web::ServiceConfig::Reload();
  ServiceKeys::Reload();
}

VostraQuery* PluginQueryStart(TDoTranslate& job, const vostra_char16* text, int32_t sourceLang,
                              int32_t targetLang, const vostra_char16* engineNames,
                              const TQueryCallbacks* callbacks) {
  if (!text || !callbacks) return nullptr;
  try {
    auto handle = std::make_unique<VostraQuery>();
    handle->query = job.StartQuery(
        text, sourceLang, targetLang, engineNames, {callbacks->onBegin, callbacks->context},
        {callbacks->onResult, callbacks->context},
        {{callbacks->onOutcome, callbacks->context}, {callbacks->onFinished, callbacks->context}});
    return handle.release();
  } catch (...) {
    // The caller sees no query; why shows in the log.
    logging::Caught("runtime", "starting a query");
    return nullptr;
  }
}

void PluginQueryCancel(VostraQuery* query) {
  if (query) query->query->Cancel();
}

bool PluginQueryCompleted(VostraQuery* query) { return !query || query->query->Completed(); }

const vostra_char16* PluginQueryOutcomes(VostraQuery* query) {
  thread_local std::u16string outcomes;
  try {
    outcomes = query ? query->query->Board().Json() : u"[]";
  } catch (...) {
    logging::Caught("runtime", "listing a query's outcomes");
    outcomes = u"[]";
  }
  return outcomes.c_str();
}

void PluginQueryRelease(VostraQuery* query) {
  if (!query) return;
  query->query->Cancel();
  delete query;  // the runs still ending hold the query itself
}

}  // namespace vostra
