// vostra-simulator: the public services of all engines and the maker's platform, offline, on
// 127.0.0.1. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/simulator/Simulator.h"

namespace {

// Also printed after every usage error; --help prints it to stdout and exits with 0.
constexpr char kUsage[] =
    "usage: vostra-simulator [options]\n"
    "  --port N               listen on 127.0.0.1:N (default 0: any free port)\n"
    "  --latency MS           add MS milliseconds to every answer\n"
    "  --jitter MS            vary the latency by up to MS either way\n"
    "  --fail-rate F          answer this share (0..1) of service requests with 503\n"
    "  --write-services PATH  write a services.ini that points every engine here\n"
    "  --update-version V     version offered by update.ini (default 1.0.0.1)\n"
    "  --account NAME:PASS    an account the login accepts (repeatable; default demo:demo)\n"
    "  --verbose              log every request on stderr\n"
    "Prints \"listening on http://127.0.0.1:PORT\" once it serves.\n";

// Usage errors exit with status 2, which keeps them apart from the 1 that main returns when the
// simulator itself fails.
[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "vostra-simulator: " << message << "\n" << kUsage;
  std::exit(2);
}

// strtol in base 10 must consume the whole argument and land in [low, high]. "80x" stops at 'x'
// and "" consumes nothing, so both are rejected; strtol does accept leading blanks and a sign.
long Number(std::string_view option, const char* text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high)
    Fail(std::string(option) + " needs a whole number from " + std::to_string(low) + " to " +
         std::to_string(high));
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  vostra::sim::SimulatorOptions options;
  std::string servicesPath;
  bool accountsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    // Every option other than --help and --verbose takes the next argument as its value, so an
    // option given last on the line fails here.
    if (i + 1 >= argc) Fail("missing value for " + std::string(arg));
    const char* value = argv[++i];
    if (arg == "--port") {
      options.port = static_cast<int>(Number(arg, value, 0, 65535));
    } else if (arg == "--latency") {
      options.latencyMs = static_cast<int>(Number(arg, value, 0, 600000));
    } else if (arg == "--jitter") {
      options.jitterMs = static_cast<int>(Number(arg, value, 0, 600000));
    } else if (arg == "--fail-rate") {
      char* end = nullptr;
      options.failRate = std::strtod(value, &end);
      // Written as a negated range test so that "nan", which strtod accepts, fails as well.
      if (end == value || *end != '\0' || !(options.failRate >= 0 && options.failRate <= 1))
        Fail("--fail-rate needs a number from 0 to 1");
    } else if (arg == "--write-services") {
      servicesPath = value;
    } else if (arg == "--update-version") {
      options.updateVersion = value;
    } else if (arg == "--account") {
      const std::string account = value;
      const size_t colon = account.find(':');
      // Splits at the first colon, so the password may be empty or contain colons: "a:b:c" gives
      // name "a" and password "b:c".
      if (colon == std::string::npos || colon == 0) Fail("--account needs NAME:PASSWORD");
      // The first --account drops the default accounts, and each later one adds to the list.
      if (!accountsGiven) options.accounts.clear();
      accountsGiven = true;
      options.accounts.push_back({account.substr(0, colon), account.substr(colon + 1)});
    } else {
      Fail("unknown option " + std::string(arg));
    }
  }

  // The serving threads inherit this mask; the main thread waits for the signals below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // SIGHUP is blocked and waited for as well, so it also ends the run.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    vostra::sim::Simulator simulator(options);
    simulator.Start();
    if (!servicesPath.empty()) simulator.WriteServicesIni(servicesPath);
    // Printed after Start and after services.ini is written, so a reader waiting for this line
    // finds both ready. The flush sends the line at once even when stdout is a buffered pipe.
    std::printf("listening on %s\n", simulator.Root().c_str());
    std::fflush(stdout);
    int signal = 0;
    // Returns when any of the three blocked signals arrives, and Stop then runs before main
    // returns.
    sigwait(&stopSignals, &signal);
    simulator.Stop();
  } catch (const std::exception& error) {
    // A failure while starting, writing services.ini or stopping ends the run with status 1.
    std::cerr << "vostra-simulator: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
