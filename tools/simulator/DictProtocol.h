// A dictionary server (RFC 2229) beside the simulated web services, for the DICT服务器 engine: one
// database that defines the words of the vocabulary. It answers CLIENT, DEFINE, QUIT and, for
// anything else, 500; on 127.0.0.1 only.
#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/simulator/Vocabulary.h"

namespace vostra::sim {

inline constexpr char kDictDatabase[] = "vostra-sim";
inline constexpr char kDictDatabaseName[] = "模拟词典 (vostra-simulator)";

class DictProtocolServer {
 public:
  // `delay` runs before each definition is sent (the simulator's latency).
  DictProtocolServer(const Vocabulary& vocabulary, std::function<void()> delay);
  ~DictProtocolServer();
  DictProtocolServer(const DictProtocolServer&) = delete;
  DictProtocolServer& operator=(const DictProtocolServer&) = delete;

  // Listens on a free port of 127.0.0.1 and serves on threads of its own; the port. Throws
  // std::runtime_error when it cannot listen.
  int Start();
  // Ends the connections and the threads.
  void Stop();
  int Port() const { return port_; }

  // The answer to one command line (without its line end), "" for QUIT's connection end too:
  // what the server sends back, lines ending in CRLF. Sets `quit` for QUIT.
  std::string Answer(std::string_view line, bool& quit) const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  const Vocabulary& vocabulary_;
  std::function<void()> delay_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::set<int> clients_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace vostra::sim
