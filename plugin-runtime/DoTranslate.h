// The job object of a plug-in library: its engine registry, its engine switches and the engine
// objects that every query reuses, behind the six exported functions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-runtime/WebTranslate.h"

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

  void RunJob(std::u16string_view text, int32_t sourceLang, int32_t targetLang,
              TsCallback onBegin, TsCallback onResult);
  void RunNamedEngine(std::u16string_view text, int32_t sourceLang, int32_t targetLang,
                      std::u16string_view engineName, TsCallback onBegin, TsCallback onResult);
  void CancelAll();
  bool AllCompleted() const;

  TWebTranslate& GetEngine(EngineFactory engineClass);
  // How the runs of the current query ended (OutcomeBoard::Json).
  std::u16string OutcomesJson() const { return board_.Json(); }

 private:
  bool SwitchedOn(std::u16string_view name) const;
  void Start(const TtsEngineInfo& entry, const RunRequest& request);

  uint8_t kind_;
  std::u16string section_;
  EngineRegistry registry_;
  std::u16string engineList_;
  std::vector<std::u16string> switches_;
  struct Owned {
    EngineFactory engineClass;
    std::unique_ptr<TWebTranslate> engine;
  };
  std::vector<Owned> engines_;
  RunGate gate_;
  OutcomeBoard board_;
};

}  // namespace vostra

// Defines the six exported functions of a plug-in library around one job object, created when
// the library loads. `definitionFn` is a function returning the PluginDefinition.
#define VOSTRA_DEFINE_PLUGIN(definitionFn)                                                      \
  namespace {                                                                                   \
  vostra::TDoTranslate& PluginJob() {                                                           \
    static vostra::TDoTranslate job(definitionFn());                                            \
    return job;                                                                                 \
  }                                                                                             \
  /* Nothing may throw out of a library's load: a job that cannot be made now is made on the   \
     first call instead. */                                                                     \
  __attribute__((constructor)) void PluginLoaded() {                                            \
    try {                                                                                       \
      PluginJob();                                                                              \
    } catch (...) {                                                                             \
    }                                                                                           \
  }                                                                                             \
  }                                                                                             \
  extern "C" {                                                                                  \
  VOSTRA_EXPORT const vostra_char16* getEngineList(void) {                                      \
    return PluginJob().EngineListText().c_str();                                                \
  }                                                                                             \
  VOSTRA_EXPORT void UpdateConfig(void) { vostra::PluginUpdateConfig(PluginJob()); }            \
  VOSTRA_EXPORT void Translate(const vostra_char16* text, int32_t sourceLang, int32_t targetLang, \
                               TTsCallback onBegin, void* beginContext, TTsCallback onResult,   \
                               void* resultContext) {                                           \
    if (!text) return;                                                                          \
    PluginJob().RunJob(text, sourceLang, targetLang, {onBegin, beginContext},                   \
                       {onResult, resultContext});                                              \
  }                                                                                             \
  VOSTRA_EXPORT void TranslateEx(const vostra_char16* text, int32_t sourceLang,                 \
                                 int32_t targetLang, const vostra_char16* engineName,           \
                                 TTsCallback onBegin, void* beginContext, TTsCallback onResult, \
                                 void* resultContext) {                                         \
    if (!text || !engineName) return;                                                          \
    PluginJob().RunNamedEngine(text, sourceLang, targetLang, engineName,                        \
                               {onBegin, beginContext}, {onResult, resultContext});             \
  }                                                                                             \
  VOSTRA_EXPORT void Cancel(void) { PluginJob().CancelAll(); }                                  \
  VOSTRA_EXPORT uint8_t Completed(void) { return PluginJob().AllCompleted() ? 1 : 0; }          \
  VOSTRA_EXPORT const vostra_char16* getRunOutcomes(void) {                                     \
    thread_local std::u16string outcomes;                                                       \
    try {                                                                                       \
      outcomes = PluginJob().OutcomesJson();                                                    \
    } catch (...) {                                                                             \
      outcomes = u"[]";                                                                         \
    }                                                                                           \
    return outcomes.c_str();                                                                    \
  }                                                                                             \
  }

namespace vostra {
// UpdateConfig: the switches, the service addresses and the user's keys are read again.
void PluginUpdateConfig(TDoTranslate& job);
}  // namespace vostra
