// Test support: a plug-in library loaded with dlopen exactly as a foreign caller would, a
// program folder of its own, and a thread-safe collector of the callbacks' texts.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TextCodec.h"
#include "vostra/PluginApi.h"

namespace vostra::test {

// A fresh program folder (files/ inside); VOSTRA_HOME points at it while it lives.
class TempProgramFolder {
 public:
  TempProgramFolder() {
    char pattern[] = "/tmp/vostra-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    std::filesystem::create_directories(path_ / "files");
    setenv("VOSTRA_HOME", path_.c_str(), 1);
  }
  ~TempProgramFolder() {
    // A newer folder made before this one goes keeps its VOSTRA_HOME.
    if (const char* home = getenv("VOSTRA_HOME"); home && path_ == home) unsetenv("VOSTRA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  void WriteFile(const std::string& relative, const std::string& utf8) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << utf8;
  }

 private:
  std::filesystem::path path_;
};

struct PluginLibrary {
  explicit PluginLibrary(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    Resolve(getEngineList, "getEngineList");
    Resolve(UpdateConfig, "UpdateConfig");
    Resolve(Translate, "Translate");
    Resolve(TranslateEx, "TranslateEx");
    Resolve(Cancel, "Cancel");
    Resolve(Completed, "Completed");
    getRunOutcomes = reinterpret_cast<decltype(getRunOutcomes)>(dlsym(handle, "getRunOutcomes"));
    Optional(QueryStart, "QueryStart");
    Optional(QueryCancel, "QueryCancel");
    Optional(QueryCompleted, "QueryCompleted");
    Optional(getQueryOutcomes, "getQueryOutcomes");
    Optional(QueryRelease, "QueryRelease");
  }
  // The library stays loaded: the job object lives as long as the process, as in the host.
  PluginLibrary(const PluginLibrary&) = delete;

  std::u16string EngineList() const { return getEngineList(); }

  void* handle = nullptr;
  decltype(&::getEngineList) getEngineList = nullptr;
  decltype(&::UpdateConfig) UpdateConfig = nullptr;
  decltype(&::Translate) Translate = nullptr;
  decltype(&::TranslateEx) TranslateEx = nullptr;
  decltype(&::Cancel) Cancel = nullptr;
  decltype(&::Completed) Completed = nullptr;
  decltype(&::getRunOutcomes) getRunOutcomes = nullptr;  // optional
  // Queries of their own, optional.
  decltype(&::QueryStart) QueryStart = nullptr;
  decltype(&::QueryCancel) QueryCancel = nullptr;
  decltype(&::QueryCompleted) QueryCompleted = nullptr;
  decltype(&::getQueryOutcomes) getQueryOutcomes = nullptr;
  decltype(&::QueryRelease) QueryRelease = nullptr;

 private:
  template <class F>
  void Optional(F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
  }
  template <class F>
  void Resolve(F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (!fn) throw std::runtime_error(std::string("missing export ") + name);
  }
};

// Collects begin and result texts from any thread.
class Collector {
 public:
  static void OnBegin(void* self, const char16_t* text) {
    static_cast<Collector*>(self)->Add(true, text);
  }
  static void OnResult(void* self, const char16_t* text) {
    static_cast<Collector*>(self)->Add(false, text);
  }

  // Waits until at least `count` results arrived; false on time-out.
  bool WaitResults(size_t count, int timeoutMs = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return results_.size() >= count; });
  }
  std::vector<std::u16string> Results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::u16string> Begins() {
    std::lock_guard lock(mutex_);
    return begins_;
  }
  // The result whose document names this engine (JSON-quoted name inside), or empty.
  std::u16string ResultOf(const std::u16string& quotedName) {
    std::lock_guard lock(mutex_);
    for (const auto& r : results_)
      if (r.find(u"\"EngineName\":" + quotedName) != std::u16string::npos) return r;
    return {};
  }

  void Translate(PluginLibrary& lib, const std::u16string& text, int32_t from, int32_t to) {
    lib.Translate(text.c_str(), from, to, &OnBegin, this, &OnResult, this);
  }
  void TranslateEx(PluginLibrary& lib, const std::u16string& text, int32_t from, int32_t to,
                   const std::u16string& engine) {
    lib.TranslateEx(text.c_str(), from, to, engine.c_str(), &OnBegin, this, &OnResult, this);
  }

 private:
  void Add(bool begin, const char16_t* text) {
    std::lock_guard lock(mutex_);
    (begin ? begins_ : results_).emplace_back(text);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> begins_, results_;
};

// One query of its own and everything it reports, from any thread.
class QueryCollector {
 public:
  // Starts the query; engineNames as QueryStart takes them ("A,B,"), null for the switched-on.
  QueryCollector(PluginLibrary& lib, const std::u16string& text, int32_t from, int32_t to,
                 const char16_t* engineNames = nullptr)
      : lib_(lib) {
    const TQueryCallbacks callbacks{this, &OnBegin, &OnResult, &OnOutcome, &OnFinished};
    query_ = lib.QueryStart(text.c_str(), from, to, engineNames, &callbacks);
    if (!query_) throw std::runtime_error("QueryStart gave no query");
  }
  ~QueryCollector() { Release(); }
  QueryCollector(const QueryCollector&) = delete;

  VostraQuery* Handle() const { return query_; }
  void Cancel() { lib_.QueryCancel(query_); }
  void Release() {
    if (query_) lib_.QueryRelease(query_);
    query_ = nullptr;
  }
  bool Completed() { return lib_.QueryCompleted(query_) != 0; }
  std::u16string Outcomes() { return lib_.getQueryOutcomes(query_); }

  // Waits for the end of the query; false on time-out.
  bool WaitFinished(int timeoutMs = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return !finished_.empty(); });
  }
  bool WaitResults(size_t count, int timeoutMs = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return results_.size() >= count; });
  }
  // What arrived, in order, each as "begin:", "result:", "outcome:" or "finished:" and its text.
  std::vector<std::u16string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::u16string> Results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  // Every result, one after another.
  std::u16string ResultsText() {
    std::lock_guard lock(mutex_);
    std::u16string all;
    for (const auto& r : results_) all += r;
    return all;
  }
  std::vector<std::u16string> Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  static void OnBegin(void* self, const char16_t* text) {
    static_cast<QueryCollector*>(self)->Add(u"begin:", text);
  }
  static void OnResult(void* self, const char16_t* text) {
    static_cast<QueryCollector*>(self)->Add(u"result:", text);
  }
  static void OnOutcome(void* self, const char16_t* text) {
    static_cast<QueryCollector*>(self)->Add(u"outcome:", text);
  }
  static void OnFinished(void* self, const char16_t* text) {
    static_cast<QueryCollector*>(self)->Add(u"finished:", text);
  }
  void Add(const std::u16string& what, const char16_t* text) {
    std::lock_guard lock(mutex_);
    events_.push_back(what + text);
    if (what == u"result:") results_.emplace_back(text);
    if (what == u"finished:") finished_.emplace_back(text);
    changed_.notify_all();
  }

  PluginLibrary& lib_;
  VostraQuery* query_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> events_, results_, finished_;
};

// Waits until the library reports completion; false on time-out.
inline bool WaitCompleted(PluginLibrary& lib, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!lib.Completed()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(2000);
  }
  return true;
}

}  // namespace vostra::test
