/*
 * Runs the `wordbook` subcommands (list, add, delete, export, anki) against the user's word book
 * and turns each outcome into an exit status. RunWordBookCommand picks the subcommand from
 * args[1]. Each handler reads its own options from args[2] on, answers --help with the usage text,
 * and only then opens the book through OpenBook, so a usage error never touches the file. Add
 * reuses the `dict` argument parser and query binding, polls the query until it ends or
 * `interrupted` rises, and keeps the answers in the engines' configured order. Anki sends stored
 * entries through AnkiConnect and reports how many were added, skipped or refused.
 */
#include "host/cli/WordBookCommands.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include "common/AppPaths.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/cli/Cli.h"
#include "host/cli/CommandArguments.h"
#include "host/records/AnkiConnect.h"
#include "host/records/WordBook.h"

namespace vostra::host::cli {
namespace {

namespace fs = std::filesystem;

// The poll interval of Add: after the interrupt flag rises, the query is cancelled at most about
// this long later.
constexpr auto kQueryPoll = std::chrono::milliseconds(50);

// Operands joined by single spaces, then trimmed; e.g. {"ice", "cream"} gives "ice cream". No
// operands give an empty string, which List takes as "no search" and Delete as a usage error.
std::u16string JoinedWords(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return Trim(FromUtf8(text));
}

// Returns kUsageError so that a handler can report and exit in one `return`.
int UsageError(std::ostream& err, const std::string& message) {
  ReportUsageError(err, message, "wordbook");
  return kUsageError;
}

// Tabs, newlines and carriage returns become spaces before other control characters are escaped,
// so a value never breaks the one-line, tab-separated rows of `list`.
std::string Field(std::u16string_view text) { return TerminalField(text); }

// Each answer becomes "engine: text", joined by " | "; e.g. answers A "x" and B "y" give "A: x |
// B: y". No answers give an empty field.
std::string AnswersLine(const WordBookEntry& entry) {
  std::u16string line;
  for (const auto& answer : entry.Answers)
    line += (line.empty() ? u"" : u" | ") + answer.Engine + u": " + answer.Text;
  return Field(line);
}

// The book of this user; says where a damaged book went. Nothing when it cannot be used.
std::optional<WordBook> OpenBook(std::ostream& err) {
  // The path comes from AppPaths::Current(), so every subcommand works on the same file.
  const fs::path file = AppPaths::Current().WordBookFile();
  try {
    // A damaged file is moved aside and a fresh book returned, which is still used after the
    // notice; only a WordBookError makes the book unusable.
    WordBook book(file);
    if (!book.MovedAside().empty())
      err << "vostra: the word book " << file.string() << " was damaged; it was moved to "
          << book.MovedAside().string() << " and a new word book was started\n";
    return book;
  } catch (const WordBookError& e) {
    err << "vostra: the word book " << e.File().string() << " cannot be used: " << e.Reason()
        << "\n";
    return std::nullopt;
  }
}

// Prints one tab-separated row per entry (word, direction, local date, answers). Prints no rows
// and returns kNoAnswer when nothing matches, with a message that tells an empty book from a
// search that found nothing.
int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 2, {"--sort"}, parsed, &error)) return UsageError(err, error);
  if (parsed.help) {
    out << WordBookUsageText();
    return kAnswered;
  }
  WordBookSort sort = WordBookSort::ByDate;
  if (const auto value = Option(parsed, "--sort")) {
    if (*value == "word")
      sort = WordBookSort::ByWord;
    else if (*value != "date")
      return UsageError(err, "--sort takes date or word");
  }
  // All operands form one search text; an empty search lists every entry.
  const std::u16string search = JoinedWords(parsed.operands);
  auto book = OpenBook(err);
  if (!book) return kUsageError;
  const auto entries = book->List(search, sort);
  for (const auto& entry : entries)
    out << Field(entry.Word) << "\t" << ToUtf8(DirectionText(entry.LangSrc, entry.LangTar)) << "\t"
        << FormatLocalTime(entry.Added, "%Y-%m-%d") << "\t" << AnswersLine(entry) << "\n";
  if (entries.empty()) {
    err << (search.empty()
                ? std::string("vostra: the word book is empty\n")
                : "vostra: no word in the word book contains \"" + Field(search) + "\"\n");
    return kNoAnswer;
  }
  return kAnswered;
}

// The format comes from the file name first; --format replaces it. A successful write of zero
// entries still reports the file but returns kNoAnswer.
int Export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 2, {"--format"}, parsed, &error)) return UsageError(err, error);
  if (parsed.help) {
    out << WordBookUsageText();
    return kAnswered;
  }
  if (parsed.operands.size() != 1) return UsageError(err, "export needs one file name");
  const fs::path file = parsed.operands.front();
  ExportFormat format = ExportFormatFor(file);
  if (const auto value = Option(parsed, "--format")) {
    if (*value == "anki")
      format = ExportFormat::Anki;
    else if (*value == "csv")
      format = ExportFormat::Csv;
    else
      return UsageError(err, "--format takes anki or csv");
  }
  auto book = OpenBook(err);
  if (!book) return kUsageError;
  size_t written = 0;
  try {
    written = book->Export(file, format);
  } catch (const WordBookError& e) {
    err << "vostra: " << TerminalSafeUtf8(e.File().string())
        << " could not be written: " << e.Reason() << "\n";
    return kUsageError;
  }
  out << "Exported " << written << (written == 1 ? " word" : " words") << " to "
      << TerminalSafeUtf8(file.string()) << (format == ExportFormat::Csv ? " (CSV)" : " (Anki)")
      << ".\n";
  // The file exists at this point; only the status and the notice say it holds no words.
  if (written == 0) {
    err << "vostra: the word book is empty; the file has the header lines only\n";
    return kNoAnswer;
  }
  return kAnswered;
}

// RemoveWord returns how many entries went; a word kept in several directions counts each, e.g. 2
// prints "Deleted apple (2 directions)." and 0 returns kNoAnswer.
int Delete(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 2, {}, parsed, &error)) return UsageError(err, error);
  if (parsed.help) {
    out << WordBookUsageText();
    return kAnswered;
  }
  const std::u16string word = JoinedWords(parsed.operands);
  if (word.empty()) return UsageError(err, "delete needs the word");
  auto book = OpenBook(err);
  if (!book) return kUsageError;
  const int removed = book->RemoveWord(word);
  if (removed == 0) {
    err << "vostra: \"" << Field(word) << "\" is not in the word book\n";
    return kNoAnswer;
  }
  out << "Deleted " << Field(word)
      << (removed == 1 ? std::string() : " (" + std::to_string(removed) + " directions)") << ".\n";
  return kAnswered;
}

// The remaining operands are handed to ParseArguments behind "dict", so --from, --to and --engine
// mean what they mean for `vostra dict`; --json and --verbose are refused because the output here
// is fixed.
int Add(const std::vector<std::string>& args, const TSysCfg& cfg, TPluginBridge& bridge,
        std::ostream& out, std::ostream& err, const std::atomic<bool>& interrupted) {
  // The word and its direction are read as `vostra dict` reads them.
  std::vector<std::string> queryArgs = {"dict"};
  queryArgs.insert(queryArgs.end(), args.begin() + 2, args.end());
  CliOptions options;
  std::string error;
  if (!ParseArguments(queryArgs, cfg, options, &error)) return UsageError(err, error);
  if (options.help) {
    out << WordBookUsageText();
    return kAnswered;
  }
  if (options.json || options.verbose)
    return UsageError(err, "add takes --from, --to and --engine only");

  TtranslateIntf& binding = bridge.Binding(QueryKind::Dict);
  const auto known = binding.EngineNames();
  // Requested engine names are checked against the binding's list before any lookup starts.
  if (const std::u16string* unknown = UnknownEngine(known, options.engines))
    return UsageError(err, "no dictionary engine named \"" + ToUtf8(*unknown) + "\"");
  // Opened before the query, so that a book that cannot be used costs no lookup.
  auto book = OpenBook(err);
  if (!book) return kUsageError;

  // The query is polled rather than waited on so that an interrupt is seen; on interrupt it
  // returns before Keep, leaving the book unchanged.
  const auto query = StartQuery(binding, options);
  while (!query->Completed()) {
    if (interrupted.load()) {
      query->Cancel();
      err << "vostra: cancelled; nothing was kept\n";
      return kInterrupted;
    }
    std::this_thread::sleep_for(kQueryPoll);
  }
  // Every engine has ended; Cancel returns once a delivery still in progress is done.
  query->Cancel();

  // The engines in their configured order rather than in the order their answers came, so that
  // the same word keeps the same engines' answers.
  TDictResultList results = query->DictResults();
  // Index of an engine in the configured list; a name not in it gives known.size() and so sorts
  // last. E.g. known {A, B} and arrivals B, X, A give A, B, X.
  const auto position = [&known](const std::u16string& name) {
    return std::find(known.begin(), known.end(), name) - known.begin();
  };
  // stable_sort keeps arrival order among results with the same position.
  std::stable_sort(results.begin(), results.end(), [&](const auto& a, const auto& b) {
    return position(a.EngineName) < position(b.EngineName);
  });
  const auto answers = FirstAnswers(results, options.text, options.to);
  WordBookEntry entry;
  try {
    // The stored entry is returned, not the argument: with no new answers it can still carry
    // answers from an earlier Keep, which the message below reports.
    entry = book->Keep({options.text, options.from, options.to, answers, 0});
  } catch (const WordBookError& e) {
    err << "vostra: the word could not be kept in " << e.File().string() << ": " << e.Reason()
        << "\n";
    return kUsageError;
  }
  out << "Kept " << Field(entry.Word) << " (" << ToUtf8(DirectionText(entry.LangSrc, entry.LangTar))
      << ")";
  // The word is kept even when no engine answered; the status is then kNoAnswer.
  if (answers.empty()) {
    out << ", but no dictionary engine answered"
        << (entry.Answers.empty() ? ": it has no answers.\n" : "; its earlier answers stay.\n");
    return kNoAnswer;
  }
  out << ":\n";
  for (const auto& answer : entry.Answers)
    out << "  " << Field(answer.Engine) << ": " << Field(answer.Text) << "\n";
  return kAnswered;
}

// Settings are loaded from the configuration file, then --url and --deck override them for this
// run only; a blank deck after trimming is a usage error.
int Anki(const std::vector<std::string>& args, const TSysCfg& cfg, std::ostream& out,
         std::ostream& err) {
  CommandArguments parsed;
  std::string error;
  if (!ReadCommandArguments(args, 2, {"--deck", "--url"}, parsed, &error))
    return UsageError(err, error);
  if (parsed.help) {
    out << WordBookUsageText();
    return kAnswered;
  }
  AnkiSettings settings = LoadAnkiSettings(cfg.SettingsPath);
  if (const auto url = Option(parsed, "--url")) settings.Address = *url;
  if (const auto deck = Option(parsed, "--deck")) settings.Deck = FromUtf8(*deck);
  if (Trim(settings.Deck).empty())
    return UsageError(err, "anki needs --deck NAME (no deck was chosen in the 生词本 window)");

  auto book = OpenBook(err);
  if (!book) return kUsageError;
  // The whole book newest first, reversed so the oldest entry is sent first.
  std::vector<WordBookEntry> entries = book->List({}, WordBookSort::ByDate);
  std::reverse(entries.begin(), entries.end());  // oldest first, as an export has them
  // Each operand is trimmed and matched without regard to ASCII case; every direction of a
  // matching word is added, and an operand given twice adds its entries twice. An operand with no
  // match is reported and the others still go.
  if (!parsed.operands.empty()) {
    std::vector<WordBookEntry> named;
    for (const auto& word : parsed.operands) {
      const size_t before = named.size();
      for (const auto& entry : entries)
        if (EqualsIgnoreAsciiCase(entry.Word, Trim(FromUtf8(word)))) named.push_back(entry);
      if (named.size() == before)
        err << "vostra: \"" << Field(FromUtf8(word)) << "\" is not in the word book\n";
    }
    entries = std::move(named);
  }
  if (entries.empty()) {
    err << "vostra: no word to send to Anki\n";
    return kNoAnswer;
  }
  // Failures of the Anki connection are reported as usage errors; this command only reads the word
  // book.
  try {
    AnkiConnect anki(settings.Address);
    const AnkiPushResult result = PushToAnki(anki, entries, settings.Deck, settings.NoteType);
    out << "Anki deck " << Field(settings.Deck) << ": " << result.added << " added, "
        << result.skipped << " already there (skipped)";
    if (result.failed) out << ", " << result.failed << " refused by Anki";
    out << ".\n";
    // kAnswered only when nothing was refused and at least one note was added; e.g. 0 added and 3
    // skipped give kNoAnswer.
    return result.failed == 0 && result.added > 0 ? kAnswered : kNoAnswer;
  } catch (const AnkiError& e) {
    err << "vostra: " << e.what() << "\nNothing was changed in the word book.\n";
    return kUsageError;
  }
}

}  // namespace

// args[1] picks the subcommand; a missing one gets a usage error that lists the choices.
int RunWordBookCommand(const std::vector<std::string>& args, const TSysCfg& cfg,
                       TPluginBridge& bridge, std::ostream& out, std::ostream& err,
                       const std::atomic<bool>& interrupted) {
  const std::string sub = args.size() > 1 ? args[1] : "";
  if (sub == "list") return List(args, out, err);
  if (sub == "add") return Add(args, cfg, bridge, out, err, interrupted);
  if (sub == "delete") return Delete(args, out, err);
  if (sub == "export") return Export(args, out, err);
  if (sub == "anki") return Anki(args, cfg, out, err);
  if (sub == "-h" || sub == "--help") {
    out << WordBookUsageText();
    return kAnswered;
  }
  return UsageError(err, sub.empty() ? "wordbook needs list, add, delete, export or anki"
                                     : "unknown wordbook command \"" + sub + "\"");
}

}  // namespace vostra::host::cli
