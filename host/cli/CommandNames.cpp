// The names and usage of the commands that vostra runs from a module of their own (ocr, speak,
// wordbook, history; CommandModule.h): `vostra --help` prints them without loading it.
#include <string>
#include <vector>

#include "host/cli/HistoryCommands.h"
#include "host/cli/MediaCommands.h"
#include "host/cli/WordBookCommands.h"

namespace vostra::host::cli {

// Only the first argument is looked at, so a list that starts with an option is not a media
// command; an empty list matches nothing.
bool IsMediaCommand(const std::vector<std::string>& args) {
  return !args.empty() && (args.front() == "ocr" || args.front() == "speak");
}

// One text serves both ocr and speak, and RunOcr and RunSpeak each print it whole for --help. The
// exit statuses it lists are the ones those two commands return, and the two must change together.
std::string MediaUsageText() {
  return "usage: vostra ocr [--lang LANGS] IMAGE\n"
         "  prints the text recognised in a PNG, JPEG, BMP or TIFF image.\n"
         "  LANGS    recognition languages joined with +, such as eng, chi_sim or chi_sim+eng "
         "(the\n"
         "           default); or zh, en, ja, ko, a locale id. Data: Debian's tesseract-ocr-* "
         "packages.\n"
         "  Exit status: 0 when text was found, 1 when none was, 2 on a usage error or bad input.\n"
         "usage: vostra speak [--lang LANG] [--output FILE.wav] TEXT...\n"
         "  speaks the text, or writes it to FILE.wav (16-bit PCM).\n"
         "  LANG     en, en-us, zh, yue, ja, ko, fr, de, ru, es or a locale id; by default the "
         "text's\n"
         "           script decides (Chinese, Japanese, Korean, Russian, else English).\n"
         "  Exit status: 0 when spoken or written, 2 on a usage error or failure.\n";
}

// Matches the exact word "wordbook" only; which subcommand was asked for is left to the module.
bool IsWordBookCommand(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "wordbook";
}

// The exit statuses listed here are what scripts see from the word book command, so they must stay
// in step with what it returns.
std::string WordBookUsageText() {
  return "usage: vostra wordbook list [--sort date|word] [SEARCH]\n"
         "       vostra wordbook add [--from LANG] [--to LANG] [--engine NAME]... WORD...\n"
         "       vostra wordbook delete WORD...\n"
         "       vostra wordbook export [--format anki|csv] FILE\n"
         "       vostra wordbook anki [--deck NAME] [--url URL] [WORD...]\n"
         "  The word book (生词本) shared with VostraDesk: words with the first answers of up to\n"
         "  three dictionary engines. list prints word, direction, date and answers, "
         "tab-separated,\n"
         "  newest first; SEARCH is a part of the word. add looks the word up as `vostra dict`\n"
         "  does and keeps it (again: updated). export writes Anki's text import (tab-separated),\n"
         "  or CSV for --format csv or a FILE ending in .csv. anki adds the words (all when none\n"
         "  is named) to a running Anki through AnkiConnect (--url, default the address of the\n"
         "  settings or http://127.0.0.1:8765) as notes of the note type chosen in the 生词本\n"
         "  window (else Basic): word, answers, direction; words the deck has are skipped.\n"
         "  Exit status: 0 done, 1 nothing listed, deleted or exported, or no engine answered the\n"
         "  word add kept; 2 on a usage error or when the word book cannot be used.\n";
}

// "history" must be the first argument; RunHistoryCommand then chooses between clear and a listing
// from the second.
bool IsHistoryCommand(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "history";
}

// Printed both for --help and after every history usage error, so it covers listing and clear
// together. The "-- clear" example holds because RunHistoryCommand checks only args[1] for "clear"
// and finds "--" there. ReadCommandArguments then takes everything after "--" as an operand, which
// makes "clear" the search.
std::string HistoryUsageText() {
  return "usage: vostra history [SEARCH] [--limit N] [--json]\n"
         "       vostra history clear\n"
         "  The query history (历史) shared with VostraDesk, newest first: time, kind, direction,\n"
         "  text and the first line of each engine's answer, tab-separated; --json prints one\n"
         "  object per query with its answers in full. SEARCH finds queries whose text or answers\n"
         "  hold every word of it (`vostra history -- clear` searches for \"clear\"). clear\n"
         "  deletes every query. [History] Keep=0 in cnfg.ini keeps no history; Limit (10000)\n"
         "  is how many are kept.\n"
         "  Exit status: 0 done, 1 nothing listed, 2 on a usage error or when the history cannot\n"
         "  be used.\n";
}

}  // namespace vostra::host::cli
