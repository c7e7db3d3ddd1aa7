#include "DoTranslate.h"

#include <mutex>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "plugin-runtime/ServiceKeys.h"
#include "plugin-runtime/web/ServiceConfig.h"

namespace vostra {

void EngineRegistry::RegisterEngine(EngineFactory engineClass, uint8_t kind,
                                    std::u16string name) {
  entries_.push_back({engineClass, kind, std::move(name)});
}

std::u16string EngineRegistry::EngineList() const {
  std::u16string list;
  for (const auto& entry : entries_) list += entry.Name + u",";
  return list;
}

TDoTranslate::TDoTranslate(const PluginDefinition& definition)
    : kind_(definition.Kind), section_(definition.SwitchSection) {
  for (const auto& entry : definition.Engines)
    registry_.RegisterEngine(entry.EngineClass, entry.Kind, entry.Name);
  engineList_ = registry_.EngineList();
  LoadEngineSwitches();
  web::ServiceConfig::Reload();
}

TDoTranslate::~TDoTranslate() {
  CancelAll();
  // Workers borrow the engine objects; if one does not end in time, the engines are left alive
  // rather than freed under it.
  if (!gate_.WaitIdle(10000))
    for (auto& owned : engines_) owned.engine.release();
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

TWebTranslate& TDoTranslate::GetEngine(EngineFactory engineClass) {
  for (auto& owned : engines_)
    if (owned.engineClass == engineClass) return *owned.engine;
  auto engine = engineClass();
  engine->Init();
  engines_.push_back({engineClass, std::move(engine)});
  return *engines_.back().engine;
}

void TDoTranslate::Start(const TtsEngineInfo& entry, const RunRequest& request) {
  GetEngine(entry.EngineClass).StartWorker(request, gate_);
}

void TDoTranslate::RunJob(std::u16string_view text, int32_t sourceLang, int32_t targetLang,
                          TsCallback onBegin, TsCallback onResult) {
  board_.Clear();
  const RunRequest request{std::u16string(text), sourceLang, targetLang, onBegin, onResult, &board_};
  for (const auto& entry : registry_.Entries())
    if (entry.Kind == kind_ && SwitchedOn(entry.Name)) Start(entry, request);
}

void TDoTranslate::RunNamedEngine(std::u16string_view text, int32_t sourceLang,
                                  int32_t targetLang, std::u16string_view engineName,
                                  TsCallback onBegin, TsCallback onResult) {
  // Asked for by name, an engine runs even while it is suspended.
  const RunRequest request{std::u16string(text), sourceLang, targetLang, onBegin, onResult,
                           &board_, /*HonourSuspension=*/false};
  for (const auto& entry : registry_.Entries()) {
    if (EqualsIgnoreAsciiCase(entry.Name, engineName)) {
      Start(entry, request);
      return;
    }
  }
}

void TDoTranslate::CancelAll() {
  // A caller that cancels from inside a result callback already holds the delivery lock shared.
  std::unique_lock<std::shared_mutex> delivery(gate_.DeliveryLock(), std::defer_lock);
  if (!RunGate::InCallback()) delivery.lock();
  for (auto it = engines_.rbegin(); it != engines_.rend(); ++it) it->engine->CancelRun();
  board_.CancelRunning();
}

bool TDoTranslate::AllCompleted() const {
  for (auto it = engines_.rbegin(); it != engines_.rend(); ++it)
    if (it->engine->Running()) return false;
  return true;
}

void PluginUpdateConfig(TDoTranslate& job) {
  job.LoadEngineSwitches();
  web::ServiceConfig::Reload();
  ServiceKeys::Reload();
}

}  // namespace vostra
