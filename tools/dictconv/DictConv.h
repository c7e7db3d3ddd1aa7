// vostra-dictconv: CC-CEDICT or ECDICT into a StarDict dictionary.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace vostra::dictconv {

constexpr int kWritten = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

std::string UsageText();

// Runs the command with its arguments (without the program name); returns the exit status.
int RunDictConv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vostra::dictconv
