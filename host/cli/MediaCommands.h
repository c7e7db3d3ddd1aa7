// `vostra ocr` and `vostra speak`: text recognised in an image file, and a text spoken aloud or
// into a WAV file.
//   vostra ocr [--lang LANGS] IMAGE
//   vostra speak [--lang LANG] [--output FILE.wav] TEXT...
#pragma once
#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace vostra::host::cli {

// True when the first argument names one of these commands.
bool IsMediaCommand(const std::vector<std::string>& args);

// Runs `ocr` or `speak` (args[0]). Exit statuses: ocr 0 when text was found, 1 when none was;
// speak 0 when the text was spoken or written; both 2 on a usage error or bad input, 130 when
// `interrupted` rose.
int RunMediaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::atomic<bool>& interrupted);

std::string MediaUsageText();

}  // namespace vostra::host::cli
