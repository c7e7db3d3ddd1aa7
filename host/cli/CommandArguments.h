// The arguments of the vostra commands that take named options: --name VALUE or --name=VALUE,
// -h/--help, "--" ending the options, and the other arguments in order.
#pragma once
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vostra::host::cli {

struct CommandArguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  std::vector<std::string> flags;  // the options without a value that were given
  bool help = false;
};

// Reads args[first..]; `valued` lists the options that take a value, `flags` those that take
// none. False with `error` set for an unknown option or one without its value.
bool ReadCommandArguments(const std::vector<std::string>& args, size_t first,
                          const std::vector<std::string>& valued, CommandArguments& parsed,
                          std::string* error, const std::vector<std::string>& flags = {});

// A usage error on err: "vostra: MESSAGE" and how to see the usage ("vostra COMMAND --help";
// command empty: "vostra --help"), rather than the whole usage text.
void ReportUsageError(std::ostream& err, const std::string& message,
                      const std::string& command = {});

// The value of the option as last given, if it was.
std::optional<std::string> Option(const CommandArguments& parsed, const std::string& name);
// Whether the option without a value was given.
bool Flag(const CommandArguments& parsed, const std::string& name);

}  // namespace vostra::host::cli
