/*
 * Splits the arguments after a command's name into valued options, bare flags, a help request and
 * operands in one left-to-right pass. Option and Flag then read the result, and callers pass the
 * error text to ReportUsageError. Results are appended to the caller's CommandArguments, so a
 * reused struct keeps its earlier entries.
 */
#include "host/cli/CommandArguments.h"

#include <algorithm>
#include <ostream>

#include "host/cli/Cli.h"

namespace vostra::host::cli {

bool ReadCommandArguments(const std::vector<std::string>& args, size_t first,
                          const std::vector<std::string>& valued, CommandArguments& parsed,
                          std::string* error, const std::vector<std::string>& flags) {
  bool optionsEnded = false;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and anything not starting with a dash are operands, and after "--" every argument
    // is one: `-- -h` yields the operand "-h".
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      parsed.operands.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      parsed.help = true;
    } else {
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      // A flag counts only without '=': "--json=1" is checked as a valued option and is unknown
      // unless it is listed there too.
      if (eq == std::string::npos && std::find(flags.begin(), flags.end(), name) != flags.end()) {
        parsed.flags.push_back(name);
        continue;
      }
      if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
        *error = "unknown option " + name;
        return false;
      }
      if (eq != std::string::npos) {
        parsed.options.emplace_back(name, arg.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        // The next argument is the value even if it starts with a dash: "--limit --json" sets
        // --limit to "--json".
        parsed.options.emplace_back(name, args[++i]);
      } else {
        *error = name + " needs a value";
        return false;
      }
    }
  }
  return true;
}

std::optional<std::string> Option(const CommandArguments& parsed, const std::string& name) {
  std::optional<std::string> value;
  for (const auto& [key, v] : parsed.options)
    if (key == name) value = v;  // the last one given counts
  return value;
}

bool Flag(const CommandArguments& parsed, const std::string& name) {
  return std::find(parsed.flags.begin(), parsed.flags.end(), name) != parsed.flags.end();
}

void ReportUsageError(std::ostream& err, const std::string& message, const std::string& command) {
  // The message may hold what the user typed: its control bytes are shown, not sent.
  err << "vostra: " << TerminalSafeUtf8(message) << "\n"
      << "(vostra " << (command.empty() ? "" : command + " ") << "--help shows the usage)\n";
}

}  // namespace vostra::host::cli
