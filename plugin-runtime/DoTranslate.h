// The job object of a plug-in library: its engine registry, its engine switches, the engine
// objects that the queries reuse and the workers that run them, behind the exported functions.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/Log.h"
#include "plugin-runtime/WebTranslate.h"
#include "plugin-runtime/WorkerPool.h"

namespace vostra {

using EngineFactory = std::unique_ptr<TWebTranslate> (*)();

template <class Engine>
std::unique_ptr<TWebTranslate> CreateEngine() {
  return std::make_unique<Engine>();
}

struct TtsEngineInfo {
  EngineFactory EngineClass;  // identifies the engine class
  uint8_t Kind;               // 0 text, 1 dictionary, 2 example sentences
  std::u16string Name;        // display name, also the key of its switch
};

// An engine that runs a card: every engine object of it (one per run) shares the one card.
template <class Engine, class Card>
std::unique_ptr<TWebTranslate> CreateCardEngine() {
  static const Card card;
  return std::make_unique<Engine>(card);
}

// The entry through which a card registers, run by Engine.
template <class Engine, class Card>
TtsEngineInfo CardEntry(uint8_t kind, std::u16string_view name) {
  return {&CreateCardEngine<Engine, Card>, kind, std::u16string(name)};
}

class EngineRegistry {
 public:
  void RegisterEngine(EngineFactory engineClass, uint8_t kind, std::u16string name);
  const std::vector<TtsEngineInfo>& Entries() const { return entries_; }
  // Every display name followed by ",".
  std::u16string EngineList() const;

 private:
  std::vector<TtsEngineInfo> entries_;
};

// What a plug-in library is: its kind, its settings section and its engines in order.
struct PluginDefinition {
  uint8_t Kind;
  std::u16string SwitchSection;  // "TextTS", "DictTS" or "ExamTS"
  std::vector<TtsEngineInfo> Engines;
};

// One engine of a library: its entry, the health its objects share, and the objects not running
// now, kept for the next run.
class EngineStock {
 public:
  explicit EngineStock(TtsEngineInfo entry) : entry_(std::move(entry)) {}
  const TtsEngineInfo& Entry() const { return entry_; }
  // An object for one run: one kept, or a new one.
  std::unique_ptr<TWebTranslate> Lease();
  // The run has ended; the object is kept for the next one (a few are).
  void Return(std::unique_ptr<TWebTranslate> engine);
  // The objects kept; they go with the stock (tests and benchmarks).
  size_t Kept() const;

 private:
  TtsEngineInfo entry_;
  std::shared_ptr<EngineHealth> health_ = std::make_shared<EngineHealth>();
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<TWebTranslate>> idle_;
};

// The runs of one query: their tickets, their outcomes and the lock under which they deliver.
// What the query tells beyond each run's own callbacks (an outcome after each result, the end)
// goes to its callbacks.
class JobQuery {
 public:
  struct Callbacks {
    TsCallback OnOutcome;
    TsCallback OnFinished;
  };
  explicit JobQuery(Callbacks callbacks = {}) : callbacks_(callbacks) {}

  OutcomeBoard& Board() { return board_; }
  std::shared_mutex& DeliveryLock() { return delivery_; }

  // A run of the query begins; a new ticket for it.
  std::shared_ptr<RunTicket> AddRun();
  // The query cannot end before a RunEnded that answers this.
  void Hold();
  // Every run is cancelled; once this returns (outside a callback) nothing is delivered.
  void Cancel();
  // No run is still running.
  bool Completed() const;
  // A run of the engine has ended (delivered or not); the last one ends the query.
  void RunEnded(std::u16string_view engine, bool delivered);

 private:
  Callbacks callbacks_;
  OutcomeBoard board_;
  std::shared_mutex delivery_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<RunTicket>> runs_;  // those still running, and a few ended
  int pending_ = 0;                               // runs not yet ended
  bool cancelled_ = false;
};

class TDoTranslate {
 public:
  explicit TDoTranslate(const PluginDefinition& definition);
  // Cancels every run and waits (bounded) for the workers before the engines go.
  ~TDoTranslate();

  const EngineRegistry& Registry() const { return registry_; }
  const std::u16string& EngineListText() const { return engineList_; }

  // Re-reads the switches from the settings file (files/cnfg.ini in the program folder).
  void LoadEngineSwitches();
  const std::vector<std::u16string>& EngineSwitches() const { return switches_; }

  // --- the queries of Translate and TranslateEx: one run per engine at a time ---
  void RunJob(std::u16string_view text, int32_t sourceLang, int32_t targetLang, TsCallback onBegin,
              TsCallback onResult);
  void RunNamedEngine(std::u16string_view text, int32_t sourceLang, int32_t targetLang,
                      std::u16string_view engineName, TsCallback onBegin, TsCallback onResult);
  void CancelAll();
  bool AllCompleted() const;
  // How the runs of the current query ended (OutcomeBoard::Json).
  std::u16string OutcomesJson() const { return legacy_->Board().Json(); }

  // --- queries of their own ---
  // Starts the switched-on engines (engineNames null) or the named ones ("A,B,"), each run with
  // the query's begin and result callbacks.
  std::shared_ptr<JobQuery> StartQuery(std::u16string_view text, int32_t sourceLang,
                                       int32_t targetLang, const char16_t* engineNames,
                                       TsCallback onBegin, TsCallback onResult,
                                       JobQuery::Callbacks callbacks);

  // The stock of the engine that has this display name (tests); null when none has.
  EngineStock* Stock(std::u16string_view name);
  size_t WorkerThreads() const { return pool_->Threads(); }

 private:
  bool SwitchedOn(std::u16string_view name) const;
  // Starts one run of the stock's engine for the query; returns its ticket.
  std::shared_ptr<RunTicket> Start(EngineStock& stock, const std::shared_ptr<JobQuery>& query,
                                   RunRequest request);
  void StartLegacy(size_t index, RunRequest request);

  uint8_t kind_;
  std::u16string section_;
  EngineRegistry registry_;
  std::u16string engineList_;
  std::vector<std::u16string> switches_;
  std::vector<std::unique_ptr<EngineStock>> stocks_;  // in registration order
  std::unique_ptr<WorkerPool> pool_;
  std::atomic<uint64_t> lastTicket_{0};

  // Translate and TranslateEx: one query whose runs a newer run of the same engine supersedes.
  std::shared_ptr<JobQuery> legacy_ = std::make_shared<JobQuery>();
  std::mutex legacyMutex_;
  std::vector<std::shared_ptr<RunTicket>> legacyRuns_;  // per stock, the latest run

  // Queries of their own that may still run, for the end of the library.
  std::mutex queriesMutex_;
  std::vector<std::weak_ptr<JobQuery>> queries_;
};

}  // namespace vostra

// Defines the six exported functions of a plug-in library around one job object, created when
// the library loads. `definitionFn` is a function returning the PluginDefinition.
#define VOSTRA_DEFINE_PLUGIN(definitionFn)                                                        \
  namespace {                                                                                     \
  vostra::TDoTranslate& PluginJob() {                                                             \
    static vostra::TDoTranslate job(definitionFn());                                              \
    return job;                                                                                   \
  }                                                                                               \
  /* Nothing may throw out of a library's load: a job that cannot be made now is made on the      \
     first call instead. */                                                                       \
  __attribute__((constructor)) void PluginLoaded() {                                              \
    try {                                                                                         \
      PluginJob();                                                                                \
    } catch (...) {                                                                               \
      vostra::logging::Caught("runtime", "making the library's job at load");                     \
    }                                                                                             \
  }                                                                                               \
  }                                                                                               \
  extern "C" {                                                                                    \
  VOSTRA_EXPORT const vostra_char16* getEngineList(void) {                                        \
    return PluginJob().EngineListText().c_str();                                                  \
  }                                                                                               \
  VOSTRA_EXPORT void UpdateConfig(void) { vostra::PluginUpdateConfig(PluginJob()); }              \
  VOSTRA_EXPORT void Translate(const vostra_char16* text, int32_t sourceLang, int32_t targetLang, \
                               TTsCallback onBegin, void* beginContext, TTsCallback onResult,     \
                               void* resultContext) {                                             \
    if (!text) return;                                                                            \
    PluginJob().RunJob(text, sourceLang, targetLang, {onBegin, beginContext},                     \
                       {onResult, resultContext});                                                \
  }                                                                                               \
  VOSTRA_EXPORT void TranslateEx(const vostra_char16* text, int32_t sourceLang,                   \
                                 int32_t targetLang, const vostra_char16* engineName,             \
                                 TTsCallback onBegin, void* beginContext, TTsCallback onResult,   \
                                 void* resultContext) {                                           \
    if (!text || !engineName) return;                                                             \
    PluginJob().RunNamedEngine(text, sourceLang, targetLang, engineName, {onBegin, beginContext}, \
                               {onResult, resultContext});                                        \
  }                                                                                               \
  VOSTRA_EXPORT void Cancel(void) { PluginJob().CancelAll(); }                                    \
  VOSTRA_EXPORT uint8_t Completed(void) { return PluginJob().AllCompleted() ? 1 : 0; }            \
  VOSTRA_EXPORT const vostra_char16* getRunOutcomes(void) {                                       \
    thread_local std::u16string outcomes;                                                         \
    try {                                                                                         \
      outcomes = PluginJob().OutcomesJson();                                                      \
    } catch (...) {                                                                               \
      vostra::logging::Caught("runtime", "listing the outcomes");                                 \
      outcomes = u"[]";                                                                           \
    }                                                                                             \
    return outcomes.c_str();                                                                      \
  }                                                                                               \
  VOSTRA_EXPORT VostraQuery* QueryStart(const vostra_char16* text, int32_t sourceLang,            \
                                        int32_t targetLang, const vostra_char16* engineNames,     \
                                        const TQueryCallbacks* callbacks) {                       \
    return vostra::PluginQueryStart(PluginJob(), text, sourceLang, targetLang, engineNames,       \
                                    callbacks);                                                   \
  }                                                                                               \
  VOSTRA_EXPORT void QueryCancel(VostraQuery* query) { vostra::PluginQueryCancel(query); }        \
  VOSTRA_EXPORT uint8_t QueryCompleted(VostraQuery* query) {                                      \
    return vostra::PluginQueryCompleted(query) ? 1 : 0;                                           \
  }                                                                                               \
  VOSTRA_EXPORT const vostra_char16* getQueryOutcomes(VostraQuery* query) {                       \
    return vostra::PluginQueryOutcomes(query);                                                    \
  }                                                                                               \
  VOSTRA_EXPORT void QueryRelease(VostraQuery* query) { vostra::PluginQueryRelease(query); }      \
  }

namespace vostra {
// UpdateConfig: the switches, the service addresses and the user's keys are read again.
void PluginUpdateConfig(TDoTranslate& job);
// The query exports; nothing thrown crosses them.
VostraQuery* PluginQueryStart(TDoTranslate& job, const vostra_char16* text, int32_t sourceLang,
                              int32_t targetLang, const vostra_char16* engineNames,
                              const TQueryCallbacks* callbacks);
void PluginQueryCancel(VostraQuery* query);
bool PluginQueryCompleted(VostraQuery* query);
const vostra_char16* PluginQueryOutcomes(VostraQuery* query);
void PluginQueryRelease(VostraQuery* query);
}  // namespace vostra
