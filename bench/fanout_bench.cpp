// Fan-out and cancel of the three plug-in libraries against the service simulator (in this
// process, with added latency):
//  - fan-out: time from Translate to the last result of each kind with all engines on, against
//    the slowest engine of that kind asked alone (TranslateEx); and every engine at once;
//  - cancel: time from Cancel until no worker thread is busy any more (ended, or back waiting
//    for work in its pool), with every engine in flight.
// The engines with accounts get the keys the simulator accepts, so every engine asks.
// --original: only the first engines of each library (8 text, 10 dictionary, 7 example engines),
// to compare with figures taken before the others came.
// Prints one table per measurement; every figure is the median of --runs runs.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/TextCodec.h"
#include "tests/support/PluginHarness.h"
#include "tools/simulator/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using vostra::test::PluginLibrary;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Result arrival times of one query, from any worker thread.
class Arrivals {
 public:
  static void OnBegin(void*, const char16_t*) {}
  static void OnResult(void* self, const char16_t*) {
    auto* arrivals = static_cast<Arrivals*>(self);
    std::lock_guard lock(arrivals->mutex_);
    arrivals->times_.push_back(Clock::now());
    arrivals->changed_.notify_all();
  }
  // The moment the count-th result arrived.
  Clock::time_point WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return times_.size() >= count; }))
      throw std::runtime_error("results missing after 60 s");
    return *std::max_element(times_.begin(), times_.end());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> times_;
};

struct Kind {
  const char* label;
  const char* section;
  std::u16string query;
  PluginLibrary* library = nullptr;
  std::vector<std::u16string> engines;
};

constexpr int32_t kEnglish = 1033, kChinese = 2052;

void WaitIdle(PluginLibrary& library) {
  if (!vostra::test::WaitCompleted(library, 60000)) throw std::runtime_error("engines hang");
}

// Milliseconds from the call to the last of `count` results.
double TimeQuery(Kind& kind, const std::u16string* engine, size_t count) {
  Arrivals arrivals;
  const auto start = Clock::now();
  if (engine)
    kind.library->TranslateEx(kind.query.c_str(), kEnglish, kChinese, engine->c_str(),
                              &Arrivals::OnBegin, &arrivals, &Arrivals::OnResult, &arrivals);
  else
    kind.library->Translate(kind.query.c_str(), kEnglish, kChinese, &Arrivals::OnBegin, &arrivals,
                            &Arrivals::OnResult, &arrivals);
  const double ms = Ms(arrivals.WaitFor(count) - start);
  WaitIdle(*kind.library);
  return ms;
}

std::string ReadSmall(const std::string& path) {
  std::string text(128, '\0');
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return {};
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// Threads of the process that are doing something: every thread but the plug-ins' pooled
// workers that wait for work (named "vostra-worker", blocked in futex, system call 202). A
// library that starts a thread per run has no such idle workers: its count is every thread.
size_t BusyThreadCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = std::string("/proc/self/task/") + entry->d_name;
      const bool idleWorker = ReadSmall(task + "/comm").starts_with("vostra-worker") &&
                              ReadSmall(task + "/syscall").starts_with("202 ");
      count += !idleWorker;
    }
    closedir(dir);
  }
  return count;
}

void Usage() {
  std::fprintf(stderr,
               "usage: fanout_bench --app DIR [--latency MS] [--cancel-latency MS] [--runs N] "
               "[--original]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string app;
  int latency = 300, cancelLatency = 2000, runs = 5;
  bool originalOnly = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--original") {
      originalOnly = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) Usage();
    if (arg == "--app")
      app = argv[i + 1];
    else if (arg == "--latency")
      latency = std::atoi(argv[i + 1]);
    else if (arg == "--cancel-latency")
      cancelLatency = std::atoi(argv[i + 1]);
    else if (arg == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else
      Usage();
  }
  if (app.empty()) Usage();
  setvbuf(stdout, nullptr, _IOLBF, 0);

  vostra::test::TempProgramFolder folder;
  vostra::sim::Simulator simulator({.latencyMs = latency});
  simulator.Start();
  simulator.WriteServicesIni(folder.Path() / "files" / "services.ini");
  vostra::sim::WriteDemoKeys(folder.Path() / "files" / "keys.ini");

  std::vector<Kind> kinds = {{"text", "TextTS", u"Hello, world!", nullptr, {}},
                             {"dictionary", "DictTS", u"hello", nullptr, {}},
                             {"examples", "ExamTS", u"hello", nullptr, {}}};
  for (Kind& kind : kinds)
    for (const auto& engine : vostra::sim::SimulatedEngines())
      if (engine.section == kind.section) kind.engines.push_back(vostra::FromUtf8(engine.name));
  if (originalOnly) {
    const size_t originals[] = {8, 10, 7};
    std::string switches;
    for (size_t k = 0; k < kinds.size(); ++k) {
      kinds[k].engines.resize(std::min(kinds[k].engines.size(), originals[k]));
      switches += std::string("[") + kinds[k].section + "]\n";
      for (const auto& engine : kinds[k].engines) switches += vostra::ToUtf8(engine) + "=1\n";
    }
    folder.WriteFile("files/cnfg.ini", switches);
  } else {
    folder.WriteFile("files/cnfg.ini", vostra::sim::AllEnginesOnSwitches());
  }
  PluginLibrary text(app + "/libProseFetch.so"), dict(app + "/libLexFetch.so"),
      examples(app + "/libSampleFetch.so");
  kinds[0].library = &text;
  kinds[1].library = &dict;
  kinds[2].library = &examples;

  // Fan-out.
  std::printf("Fan-out: simulator latency %d ms per request, median of %d runs\n", latency, runs);
  std::printf("%-12s %8s %16s %16s %14s  %s\n", "kind", "engines", "slowest alone",
              "all engines on", "difference", "slowest engine");
  const auto row = [](const char* kind, size_t engines, double slowest, double all,
                      const std::string& name) {
    std::printf("%-12s %8zu %13.1f ms %13.1f ms %11.1f ms  %s\n", kind, engines, slowest, all,
                all - slowest, name.c_str());
  };
  double slowestOfAll = 0;
  std::string slowestOfAllName;
  for (Kind& kind : kinds) {
    TimeQuery(kind, nullptr, kind.engines.size());  // warm-up
    double slowest = 0;
    std::string slowestName;
    for (const std::u16string& engine : kind.engines) {
      std::vector<double> times;
      for (int r = 0; r < runs; ++r) times.push_back(TimeQuery(kind, &engine, 1));
      if (Median(times) > slowest) slowest = Median(times), slowestName = vostra::ToUtf8(engine);
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(TimeQuery(kind, nullptr, kind.engines.size()));
    row(kind.label, kind.engines.size(), slowest, Median(times), slowestName);
    if (slowest > slowestOfAll) slowestOfAll = slowest, slowestOfAllName = slowestName;
  }
  size_t engineCount = 0;
  for (const Kind& kind : kinds) engineCount += kind.engines.size();
  {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      Arrivals arrivals;
      const auto start = Clock::now();
      for (Kind& kind : kinds)
        kind.library->Translate(kind.query.c_str(), kEnglish, kChinese, &Arrivals::OnBegin,
                                &arrivals, &Arrivals::OnResult, &arrivals);
      times.push_back(Ms(arrivals.WaitFor(engineCount) - start));
      for (Kind& kind : kinds) WaitIdle(*kind.library);
    }
    row("all three", engineCount, slowestOfAll, Median(times), slowestOfAllName);
  }

  // Cancel: every engine waits for a slow answer when Cancel comes.
  vostra::sim::Simulator slow({.latencyMs = cancelLatency});
  slow.Start();
  slow.WriteServicesIni(folder.Path() / "files" / "services.ini");
  for (Kind& kind : kinds) kind.library->UpdateConfig();
  // The simulator makes its worker threads once it listens; count the threads after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t idleThreads = BusyThreadCount();
  std::vector<double> cancelTimes, inFlight;
  for (int r = 0; r < runs; ++r) {
    Arrivals arrivals;  // nothing is delivered after a cancel
    for (Kind& kind : kinds)
      kind.library->Translate(kind.query.c_str(), kEnglish, kChinese, &Arrivals::OnBegin, &arrivals,
                              &Arrivals::OnResult, &arrivals);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    inFlight.push_back(static_cast<double>(BusyThreadCount() - idleThreads));
    const auto start = Clock::now();
    for (Kind& kind : kinds) kind.library->Cancel();
    while (BusyThreadCount() > idleThreads) {
      if (Clock::now() - start > std::chrono::seconds(30))
        throw std::runtime_error("workers still running 30 s after Cancel");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    cancelTimes.push_back(Ms(Clock::now() - start));
    // The simulator's handlers still sleep through their latency; let them finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(cancelLatency + 200));
  }
  std::printf("\nCancel: %zu engines waiting for a %d ms answer, median of %d runs\n", engineCount,
              cancelLatency, runs);
  std::printf("%-26s %14s %14s\n", "", "median", "slowest");
  std::printf("%-26s %14.0f %14.0f\n", "worker threads in flight", Median(inFlight),
              *std::max_element(inFlight.begin(), inFlight.end()));
  std::printf("%-26s %11.1f ms %11.1f ms\n", "Cancel to last worker idle", Median(cancelTimes),
              *std::max_element(cancelTimes.begin(), cancelTimes.end()));
  slow.Stop();
  simulator.Stop();
  std::fflush(stdout);
  std::_Exit(0);  // the libraries stay loaded to the end, as in the host
}
