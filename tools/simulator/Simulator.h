// The service simulator: every engine's service under its own path prefix, and the maker's
// platform, on one port of 127.0.0.1, with optional added latency and failures.
#pragma once
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/simulator/DictProtocol.h"
#include "tools/simulator/Services.h"

namespace vostra::sim {

struct SimulatorOptions {
  int port = 0;                           // 0: any free port
  int latencyMs = 0;                      // added to every answer
  int jitterMs = 0;                       // the latency varies by up to this much either way
  double failRate = 0;                    // share of service requests answered with 503
  std::string updateVersion = "1.0.0.1";  // offered by update.ini
  std::vector<Account> accounts = {{"demo", "demo"}};
  bool verbose = false;  // one line per request on stderr
};

// One engine as services.ini lists it.
struct SimulatedEngine {
  std::string_view section;  // TextTS, DictTS, ExamTS
  std::string_view name;     // display name
  std::string_view prefix;   // path prefix of its service
  AddRoutes routes;          // none for an engine that never contacts its service
};

const std::vector<SimulatedEngine>& SimulatedEngines();

// The engine that asks a dictionary server (RFC 2229) rather than a web service: services.ini
// points it at the simulator's DICT server.
inline constexpr std::string_view kDictServerEngine = "DICT服务器";

// The engine sections of files/cnfg.ini with every engine switched on.
std::string AllEnginesOnSwitches();

class Simulator {
 public:
  explicit Simulator(SimulatorOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds 127.0.0.1 and returns the port (the DICT server starts on a port of its own); throws
  // std::runtime_error when that fails.
  int Bind();
  // Serves until Stop (after Bind).
  void Run();
  // Bind, then serve on a thread of its own.
  void Start();
  void Stop();

  int Port() const { return port_; }
  // The DICT server's address, "dict://127.0.0.1:PORT" (after Bind).
  std::string DictAddress() const;
  std::string Root() const;  // "http://127.0.0.1:PORT"
  // files/services.ini pointing every engine, [host] and [keys] at this simulator.
  std::string ServicesIni() const;
  void WriteServicesIni(const std::filesystem::path& path) const;

 private:
  void AddRoutes();
  void Delay() const;
  bool ShouldFail() const;

  SimulatorOptions options_;
  ServiceContext context_;
  httplib::Server server_;
  std::unique_ptr<DictProtocolServer> dict_;
  std::thread thread_;
  int port_ = 0;
  int listenSocket_ = -1;
};

}  // namespace vostra::sim
