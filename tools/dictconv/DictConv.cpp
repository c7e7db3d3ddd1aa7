/*
 * Implements the vostra-dictconv command. RunDictConv parses and validates the arguments, then
 * sets up a StarDictWriter with the format version, offset width, date, name and description. It
 * hands the opened input to the CC-CEDICT or ECDICT converter, which fills the writer, and only
 * then are the files written. Each failure prints a message to err and returns kUsageError for bad
 * arguments, or kFailed for input, conversion or writing problems. Success prints a summary to
 * out.
 */
#include "tools/dictconv/DictConv.h"

#include <ctime>
#include <fstream>
#include <iostream>

#include "localdict/StarDictWriter.h"
#include "tools/dictconv/Sources.h"

namespace vostra::dictconv {
namespace {

// Formats the current UTC time with %Y.%m.%d: ten characters plus the terminator for a four-digit
// year, well inside the 16-byte buffer. gmtime_r is the POSIX reentrant form.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y.%m.%d", &tm);
  return text;
}

}  // namespace

std::string UsageText() {
  return "usage: vostra-dictconv cedict|ecdict [--version 2.4.2|3.0.0] [--offset-bits 32|64]\n"
         "                       [--name NAME] INPUT OUTPUT\n"
         "  cedict   INPUT is CC-CEDICT text (traditional simplified [pin1 yin1] /meaning/.../)\n"
         "  ecdict   INPUT is ECDICT CSV (word,phonetic,definition,translation,...)\n"
         "  INPUT    the source file, or - for standard input\n"
         "  OUTPUT   the dictionary without extension: writes OUTPUT.ifo, OUTPUT.idx, OUTPUT.dict\n"
         "           and, for synonyms, OUTPUT.syn\n"
         "  --version      StarDict format version (default 2.4.2)\n"
         "  --offset-bits  64 for articles beyond 4 GB (version 3.0.0 only; default 32)\n"
         "  --name         the dictionary's name (bookname)\n"
         "Put the files into ~/.local/share/vostra/dicts (or dicts/ of the program folder).\n"
         "Exit status: 0 when the dictionary was written, 1 when it could not be, 2 on a usage "
         "error.\n";
}

int RunDictConv(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto usage = [&](const std::string& problem) {
    err << "vostra-dictconv: " << problem << "\n" << UsageText();
    return kUsageError;
  };
  std::string format, version = "2.4.2", name, offsetBits = "32";
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --help or -h anywhere before -- prints the usage to out and succeeds, even when other
    // arguments came first.
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      out << UsageText();
      return kWritten;
    }
    // After --, every argument is positional, so an INPUT or OUTPUT beginning with -- can still be
    // given.
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A value comes after = or from the next argument, so --name=x and --name x are the same. An
    // unknown option without = keeps an empty value and is then reported as unknown.
    if (!optionsEnded && arg.starts_with("--")) {
      std::string option = arg, value;
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        option = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      } else if (option == "--version" || option == "--name" || option == "--offset-bits") {
        // A value-taking option given as the last argument is a usage error rather than an empty
        // value.
        if (i + 1 >= args.size()) return usage(option + " needs a value");
        value = args[++i];
      }
      if (option == "--version")
        version = value;
      else if (option == "--name")
        name = value;
      else if (option == "--offset-bits")
        offsetBits = value;
      else
        return usage("unknown option " + option);
      continue;
    }
    // Single-dash arguments other than -h, including - for standard input, count as positional.
    positional.push_back(arg);
  }
  // Checks run in this order: format, argument count, version, offset width, then name. The first
  // problem found is the one reported, and all of them come before any file is opened.
  if (positional.empty()) return usage("no source format (cedict or ecdict)");
  format = positional[0];
  if (format != "cedict" && format != "ecdict")
    return usage("unknown source format \"" + format + "\"");
  if (positional.size() != 3) return usage("give one INPUT and one OUTPUT");
  if (version != "2.4.2" && version != "3.0.0") return usage("--version must be 2.4.2 or 3.0.0");
  if (offsetBits != "32" && offsetBits != "64") return usage("--offset-bits must be 32 or 64");
  // 64-bit offsets are accepted only together with version 3.0.0.
  if (offsetBits == "64" && version != "3.0.0")
    return usage("--offset-bits 64 needs --version 3.0.0");
  if (name.find_first_of("\r\n") != std::string::npos) return usage("--name must be one line");
  const std::string& input = positional[1];
  const std::string& output = positional[2];
  // OUTPUT is the base name of several files, so - cannot stand for standard output.
  if (output.empty() || output == "-") return usage("OUTPUT must be a path");

  localdict::StarDictWriterOptions options;
  options.version = version;
  options.offsets64 = offsetBits == "64";
  options.date = Today();
  if (format == "cedict") {
    options.bookname = name.empty() ? "CC-CEDICT 汉英词典" : name;
    options.description = "CC-CEDICT, licensed under CC BY-SA 4.0";
  } else {
    options.bookname = name.empty() ? "ECDICT 英汉词典" : name;
    options.description = "ECDICT, licensed under the MIT licence";
  }
  localdict::StarDictWriter writer(options);

  std::ifstream file;
  // For - the ifstream stays unopened and standard input is read instead.
  if (input != "-") {
    file.open(input, std::ios::binary);
    if (!file) {
      err << "vostra-dictconv: cannot open " << input << "\n";
      return kFailed;
    }
  }
  std::istream& in = input == "-" ? std::cin : file;
  ConvertStats stats;
  std::string error;
  const bool read = format == "cedict" ? ConvertCedict(in, writer, stats, &error)
                                       : ConvertEcdict(in, writer, stats, &error);
  // The converter fills error with the read or CSV problem it met.
  if (!read) {
    err << "vostra-dictconv: " << input << ": " << error << "\n";
    return kFailed;
  }
  // Input that reads without error but yields no headword still fails, so no empty dictionary is
  // written.
  if (writer.WordCount() == 0) {
    err << "vostra-dictconv: " << input << ": no entries found\n";
    return kFailed;
  }
  if (!writer.Write(output, &error)) {
    err << "vostra-dictconv: " << error << "\n";
    return kFailed;
  }
  // For example: wrote out.ifo: 120 headwords, 30 synonyms from 150 entries (4 skipped). The part
  // in parentheses appears only when the skipped count is non-zero.
  out << "wrote " << output << ".ifo: " << writer.WordCount() << " headwords, "
      << writer.SynonymCount() << " synonyms from " << stats.records << " entries";
  if (stats.skipped) out << " (" << stats.skipped << " skipped)";
  out << "\n";
  return kWritten;
}

}  // namespace vostra::dictconv
