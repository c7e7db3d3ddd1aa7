// The names and usage of the commands that vostra runs from a module of their own (ocr, speak,
// wordbook; CommandModule.h): `vostra --help` prints them without loading it.
#include <string>
#include <vector>

#include "host/cli/MediaCommands.h"
#include "host/cli/WordBookCommands.h"

namespace vostra::host::cli {

bool IsMediaCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args.front() == "ocr" || args.front() == "speak");
}

std::string MediaUsageText() {
  return "usage: vostra ocr [--lang LANGS] IMAGE\n"
         "  prints the text recognised in a PNG, JPEG, BMP or TIFF image.\n"
         "  LANGS    recognition languages joined with +, such as eng, chi_sim or chi_sim+eng (the\n"
         "           default); or zh, en, ja, ko, a locale id. Data: Debian's tesseract-ocr-* "
         "packages.\n"
         "  Exit status: 0 when text was found, 1 when none was, 2 on a usage error or bad input.\n"
         "usage: vostra speak [--lang LANG] [--output FILE.wav] TEXT...\n"
         "  speaks the text, or writes it to FILE.wav (16-bit PCM).\n"
         "  LANG     en, en-us, zh, yue, ja, ko, fr, de, ru, es or a locale id; by default the text's\n"
         "           script decides (Chinese, Japanese, Korean, Russian, else English).\n"
         "  Exit status: 0 when spoken or written, 2 on a usage error or failure.\n";
}

bool IsWordBookCommand(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "wordbook";
}

std::string WordBookUsageText() {
  return "usage: vostra wordbook list [--sort date|word] [SEARCH]\n"
         "       vostra wordbook add [--from LANG] [--to LANG] [--engine NAME]... WORD...\n"
         "       vostra wordbook delete WORD...\n"
         "       vostra wordbook export [--format anki|csv] FILE\n"
         "  The word book (生词本) shared with VostraDesk: words with the first answers of up to\n"
         "  three dictionary engines. list prints word, direction, date and answers, tab-separated,\n"
         "  newest first; SEARCH is a part of the word. add looks the word up as `vostra dict`\n"
         "  does and keeps it (again: updated). export writes Anki's text import (tab-separated),\n"
         "  or CSV for --format csv or a FILE ending in .csv.\n"
         "  Exit status: 0 done, 1 nothing listed, deleted or exported, or no engine answered the\n"
         "  word add kept; 2 on a usage error or when the word book cannot be used.\n";
}

}  // namespace vostra::host::cli
