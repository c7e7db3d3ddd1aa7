// vostra: the command-line front end of the translation client.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/cli/Cli.h"
#include "host/core/Settings.h"

namespace {

// Written only by the signal handler and read by the commands; lock-free (checked below), so
// storing it inside a handler is allowed.
std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted.store(true); }

}  // namespace

int main(int argc, char** argv) {
  using namespace vostra::host;
  static_assert(std::atomic<bool>::is_always_lock_free);
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  // SIGINT and SIGTERM only raise the flag; the running command notices it and returns
  // kInterrupted itself.
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The program name is dropped, so args[0] is the command.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Asked before anything is read or bound.
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "vostra " << VOSTRA_VERSION << "\n";
    return cli::kAnswered;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << cli::UsageText();
    return cli::kAnswered;
  }
  // Settings are opened only after --version and --help, which need none.
  Settings::Instance().Open();
  int status;
  try {
    TPluginBridge bridge;
    status = cli::RunCli(args, SysCfg, bridge, std::cout, std::cerr, isatty(STDERR_FILENO) != 0,
                         gInterrupted);
  } catch (const std::exception& e) {
    std::cerr << "vostra: " << e.what() << "\n";
    // Any exception escaping a command ends the run with kNoAnswer.
    status = cli::kNoAnswer;
  }
  // Engines that were cancelled need not be waited for.
  std::cout.flush();
  std::cerr.flush();
  // std::_Exit runs no destructors and no atexit handlers, hence the explicit flushes just above.
  std::_Exit(status);
}
