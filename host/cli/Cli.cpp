/*
 * Runs the dict, examples and text commands. It parses the arguments into CliOptions and settles
 * the language direction from the sides given, the text's detected language and the stored
 * settings. It then starts a plug-in query and prints results while they arrive. Worker threads
 * report only into an Inbox, and the command's own thread polls it every 100 ms to print new
 * records or JSON documents, redraw a progress line on stderr and watch the interrupt flag. When
 * the query ends it lists engines without an answer, prints a summary, records the query in
 * history and returns an exit status.
 */
#include "host/cli/Cli.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <utility>

#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/cli/CommandArguments.h"
#include "host/cli/HistoryCommands.h"
#include "host/cli/MediaCommands.h"
#include "host/cli/WordBookCommands.h"
#include "host/core/LanguageDetect.h"

namespace vostra::host::cli {
namespace {

struct LanguageName {
  const char* code;
  int32_t id;
};
// These short names are accepted by --from and --to, matched without regard to ASCII case. Any
// other language must be given as a numeric id.
constexpr LanguageName kLanguages[] = {
    {"zh", kLangChinese}, {"en", kLangEnglish}, {"ja", kLangJapanese}, {"ko", kLangKorean}};

// Maps the first positional argument to a query kind. For any other word it returns false and
// leaves kind untouched.
bool KindFromName(const std::string& name, QueryKind& kind) {
  if (name == "dict")
    kind = QueryKind::Dict;
  else if (name == "examples")
    kind = QueryKind::Exam;
  else if (name == "text")
    kind = QueryKind::Text;
  else
    return false;
  return true;
}

// A direction given in full must keep the rule itself; otherwise the side the user did not give
// yields as in the settings dialog.
bool ResolveDirection(bool fromGiven, bool toGiven, int32_t& from, int32_t& to,
                      std::string* error) {
  if (fromGiven && toGiven) {
    if (from == to) {
      *error = "source and target language are the same";
      return false;
    }
    // For example, en to ja fails here, while zh to en passes.
    if (from != kLangChinese && to != kLangChinese) {
      *error = "one side of the direction must be Chinese (zh)";
      return false;
    }
    return true;
  }
  // Only a target the user gave makes the source yield; a stored direction keeps its source.
  ChineseForced(from, to, toGiven ? DirectionSide::Target : DirectionSide::Source);
  return true;
}

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

constexpr const char* kAnswerIndent = "  ";

// What the plug-in's worker threads hand to the command's own thread.
class Inbox {
 public:
  // Each call counts one begun engine. notify_all wakes the command thread from Wait early.
  void Begin() {
    std::lock_guard lock(mutex_);
    ++begun_;
    changed_.notify_all();
  }
  // The view is copied into an owned string here, since it need not outlive the call. stored is
  // counted apart from delivered, and only stored counts as an answer in the summary.
  void Document(std::u16string_view document, bool stored) {
    std::lock_guard lock(mutex_);
    documents_.emplace_back(document);
    ++delivered_;
    if (stored) ++stored_;
    changed_.notify_all();
  }
  // Waits at most step and returns early on any change. A notify that comes before the wait only
  // costs one timeout, because the caller loops and checks again.
  void Wait(std::chrono::milliseconds step) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, step);
  }
  // Hands over every queued document at once and leaves the queue empty, so each document is
  // printed only once.
  std::deque<std::u16string> TakeDocuments() {
    std::lock_guard lock(mutex_);
    return std::exchange(documents_, {});
  }
  struct Counts {
    int begun, delivered, stored;
  };
  // Returns the three counters as one snapshot taken under a single lock.
  Counts Get() {
    std::lock_guard lock(mutex_);
    return {begun_, delivered_, stored_};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::u16string> documents_;
  int begun_ = 0, delivered_ = 0, stored_ = 0;
};

// printed is kept by the caller across calls, so each call prints only the records appended since
// the last one. This relies on records growing only at the end.
template <class List>
void PrintNew(const List& records, size_t& printed, std::ostream& out) {
  for (; printed < records.size(); ++printed) {
    const auto& record = records[printed];
    out << "[" << Utf8(TerminalSafe(record.EngineName)) << "]\n";
    // Indented, so that no answer line can pass for an engine's header.
    for (const auto& line : AnswerLines(record))
      out << (line.empty() ? "" : kAnswerIndent) << Utf8(TerminalSafe(line)) << "\n";
    out << "\n";
  }
}

// A text that may hold line breaks, each of its lines behind the prefix (the first) or the
// indent (the others), so that a multi-line explanation stays inside its block.
void AddIndented(std::vector<std::u16string>& lines, std::u16string_view prefix,
                 std::u16string_view text) {
  const auto parts = SplitLines(text);
  // Empty text still gives one line that holds only the prefix, so a numbered example keeps its
  // number. Later lines are padded with prefix.size() spaces, for example three spaces after "1.
  // ".
  if (parts.empty()) lines.emplace_back(prefix);
  for (size_t i = 0; i < parts.size(); ++i)
    lines.push_back((i == 0 ? std::u16string(prefix) : std::u16string(prefix.size(), u' ')) +
                    parts[i]);
}
// Says which of the program's files could not be read, since a query then runs on defaults
// (settings) or without addresses (services). False when the settings were not read.
bool ReportUnreadableFiles(const TSysCfg& cfg, std::ostream& err) {
  if (!cfg.SettingsError.empty())
    err << "vostra: " << cfg.SettingsPath.string() << " could not be read ("
        << Utf8(cfg.SettingsError) << "); running on default settings, the file is left as it is\n";
  ProfileFile services(cfg.ServicesPath);
  if (!services.Load()) {
    err << "vostra: " << services.Path().string()
        << (services.Missing() ? " is missing"
                               : " could not be read (" + services.LoadError() + ")")
        << ": the engines have no service addresses\n";
  }
  // Only the settings file decides the result. A missing or unreadable services file is reported
  // but does not change it.
  return cfg.SettingsError.empty();
}

// An engine whose language table lacks a side of the direction asks its service nothing.
bool OutOfDirection(const TEngineOutcome& outcome) {
  // Matches the outcome's text code exactly.
  return outcome.Outcome == "direction-unsupported";
}

// One line per engine without an answer: its name, why, and how long it took; with verbose,
// every engine's requests too. Engines the user did not name that cannot serve the direction are
// left out (but with verbose).
void ReportOutcomes(const std::vector<TEngineOutcome>& outcomes, bool named, bool verbose,
                    std::ostream& err) {
  for (const auto& o : outcomes) {
    const std::string name = Utf8(TerminalSafe(o.EngineName));
    // Unless engines were named or verbose is on, engines that cannot serve the direction stay
    // silent.
    if (!named && !verbose && OutOfDirection(o)) continue;
    if (!o.Answered()) {
      err << "vostra: [" << name << "] " << OutcomeReasonText(o) << " (" << o.Ms << " ms)";
      if (!o.Detail.empty()) err << ": " << Utf8(TerminalSafe(FromUtf8(o.Detail)));
      err << "\n";
    }
    if (!verbose) continue;
    // Engines that answered are mentioned only in verbose mode.
    if (o.Answered()) err << "vostra: [" << name << "] answered (" << o.Ms << " ms)\n";
    for (const auto& r : o.Requests)
      err << "vostra:   " << r.Method << " " << Utf8(TerminalSafe(FromUtf8(r.Address))) << " -> "
          << (r.Status ? "HTTP " + std::to_string(r.Status) : std::string("no answer")) << ", "
          << r.Bytes << " bytes, " << r.Ms << " ms\n";
  }
}

}  // namespace

// Short names are tried first. Otherwise only an all-digit string of at most nine digits is taken
// as an id, which keeps std::stol inside int32. "2052" gives 2052, while "-1", "12a" or a
// ten-digit string give 0, which callers treat as unknown.
int32_t ParseLanguage(const std::string& text) {
  for (const auto& language : kLanguages)
    if (EqualsIgnoreAsciiCase(FromUtf8(text), FromUtf8(language.code))) return language.id;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return 0;
  return static_cast<int32_t>(std::stol(text));
}

std::string UsageText() {
  return "usage: vostra dict|examples|text [--from LANG|auto] [--to LANG] [--engine NAME]... "
         "[--json] [--verbose] WORDS...\n"
         "  LANG     zh, en, ja, ko or a locale id (2052, 1033, 1041, 1042); one side must be "
         "Chinese.\n"
         "  --from auto (the default) tells the language of the words: Chinese goes to the\n"
         "           other language of langsrc/langtar in files/cnfg.ini (English by default),\n"
         "           any other language to Chinese.\n"
         "  --engine run the named engine (repeatable) instead of the switched-on ones\n"
         "  --json   print each result document as delivered, one per line\n"
         "  --verbose, -v  also print each engine's request addresses and timings on stderr\n"
         "Engines without an answer are listed on stderr with the reason.\n"
         "Exit status: 0 when an engine answered, 1 when none did, 2 on a usage error.\n"
         "usage: vostra --version\n" +
         MediaUsageText() + WordBookUsageText() + HistoryUsageText();
}

// Resets options, then reads args from left to right. Long options take an inline "=value" or the
// next argument, "--" ends the options, the first positional argument is the query kind, and the
// rest are words joined by single spaces. The direction is settled last.
bool ParseArguments(const std::vector<std::string>& args, const TSysCfg& cfg, CliOptions& options,
                    std::string* error) {
  bool kindSeen = false, fromGiven = false, toGiven = false, optionsEnded = false;
  std::vector<std::string> words;
  options = CliOptions{};
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A bare "--" has size 2, so it skips this branch and ends the options below.
    if (!optionsEnded && arg.starts_with("--") && arg.size() > 2) {
      std::string name = arg, value;
      const size_t eq = arg.find('=');
      const bool inlineValue = eq != std::string::npos;
      if (inlineValue) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      const auto takeValue = [&]() -> bool {
        if (inlineValue) return true;
        if (i + 1 >= args.size()) {
          *error = name + " needs a value";
          return false;
        }
        // The next argument is consumed even if it starts with "--". So "--to --json" tries
        // "--json" as a language and fails as unknown.
        value = args[++i];
        return true;
      };
      // Flag options reject an inline value, so "--json=1" ends up reported as the unknown option
      // "--json".
      if (name == "--help" && !inlineValue) {
        options.help = true;
      } else if (name == "--json" && !inlineValue) {
        options.json = true;
      } else if (name == "--verbose" && !inlineValue) {
        options.verbose = true;
      } else if (name == "--from" || name == "--to") {
        if (!takeValue()) return false;
        // "auto" is accepted only for --from. "--to auto" goes to ParseLanguage and is rejected.
        const bool automatic = name == "--from" && EqualsIgnoreAsciiCase(value, "auto");
        const int32_t lang = automatic ? kLangAuto : ParseLanguage(value);
        if (lang <= 0 && !automatic) {
          *error = "unknown language \"" + value + "\"";
          return false;
        }
        (name == "--from" ? options.from : options.to) = lang;
        (name == "--from" ? fromGiven : toGiven) = true;
      } else if (name == "--engine") {
        if (!takeValue()) return false;
        if (Trim(FromUtf8(value)).empty()) {
          *error = "--engine needs an engine name";
          return false;
        }
        // Each engine runs once, however often it is named.
        const std::u16string engine = FromUtf8(value);
        if (std::none_of(
                options.engines.begin(), options.engines.end(),
                [&engine](const std::u16string& e) { return EqualsIgnoreAsciiCase(e, engine); }))
          options.engines.push_back(engine);
      } else {
        *error = "unknown option " + name;
        return false;
      }
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "-h") {
      options.help = true;
    } else if (!optionsEnded && arg == "-v") {
      options.verbose = true;
    } else if (!kindSeen) {
      if (!KindFromName(arg, options.kind)) {
        *error = "unknown query kind \"" + arg +
                 "\" (dict, examples or text; or ocr, speak, wordbook, history)";
        return false;
      }
      kindSeen = true;
    } else {
      words.push_back(arg);
    }
  }
  // Help wins over every later check, even a missing kind or missing text.
  if (options.help) return true;
  if (!kindSeen) {
    *error = "no query kind given (dict, examples or text; or ocr, speak, wordbook, history)";
    return false;
  }
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  options.text = Trim(FromUtf8(text));
  if (options.text.empty()) {
    *error = "nothing to look up";
    return false;
  }
  if (!fromGiven) options.from = kLangAuto;
  if (options.from == kLangAuto) {
    if (!toGiven) {
      // Chinese text goes to the stored pair's other language, any other text to Chinese.
      const TDirection d =
          AutoDirection(options.text, kLangAuto, ForeignSide(cfg.LangSrc, cfg.LangTar));
      options.from = d.Source;
      options.to = d.Target;
      return true;
    }
    // The target the user named stays; the text's language is the source where the rule allows.
    const int32_t detected = DetectLanguage(options.text);
    // If detection gives no language, English is taken as the source.
    options.from = detected == kLangAuto ? kLangEnglish : detected;
    ChineseForced(options.from, options.to, DirectionSide::Target);
    return true;
  }
  if (!toGiven) options.to = cfg.LangTar;
  // Only an explicit source reaches this line, because auto returns above. With no --to, the
  // stored target fills in and ResolveDirection passes DirectionSide::Source to ChineseForced.
  return ResolveDirection(fromGiven, toGiven, options.from, options.to, error);
}

std::vector<std::u16string> AnswerLines(const TproseFetchInfo& record) {
  return SplitLines(record.Result);
}

std::vector<std::u16string> AnswerLines(const TDictResult& record) {
  std::vector<std::u16string> lines;
  for (const auto& entry : record.Items)
    for (const auto& explain : entry.Explain) AddIndented(lines, u" ", explain);
  return lines;
}

std::vector<std::u16string> AnswerLines(const TSentenceResult& record) {
  std::vector<std::u16string> lines;
  int n = 0;
  for (const auto& pair : record.Items) {
    // Numbering starts at 1. Each pair ends with an empty line, which PrintNew prints without the
    // indent.
    AddIndented(lines, IntToStr(++n) + u". ", pair.Source);
    AddIndented(lines, u" ", pair.Target);
    lines.push_back(u"");
  }
  return lines;
}

// Returns a pointer into asked to the first name with no case-insensitive match in known, or null
// when every name is known.
const std::u16string* UnknownEngine(const std::vector<std::u16string>& known,
                                    const std::vector<std::u16string>& asked) {
  for (const auto& name : asked)
    if (std::none_of(known.begin(), known.end(),
                     [&name](const std::u16string& k) { return EqualsIgnoreAsciiCase(k, name); }))
      return &name;
  return nullptr;
}

std::unique_ptr<TPluginQuery> StartQuery(TtranslateIntf& binding, const CliOptions& options,
                                         TPluginQuery::Events events) {
  return TPluginQuery::Start(binding, {options.text, options.from, options.to, options.engines},
                             std::move(events));
}

int RunCli(const std::vector<std::string>& args, const TSysCfg& cfg, TPluginBridge& bridge,
           std::ostream& out, std::ostream& err, bool progress,
           const std::atomic<bool>& interrupted) {
  if (IsMediaCommand(args)) return RunMediaCommand(args, out, err, interrupted);
  if (IsWordBookCommand(args)) return RunWordBookCommand(args, cfg, bridge, out, err, interrupted);
  if (IsHistoryCommand(args)) return RunHistoryCommand(args, cfg, out, err);
  CliOptions options;
  std::string error;
  if (!ParseArguments(args, cfg, options, &error)) {
    ReportUsageError(err, error);
    return kUsageError;
  }
  if (options.help) {
    out << UsageText();
    return kAnswered;
  }

  // The result only decides whether the no-engine hint at the end is shown: that hint is kept back
  // when the settings were not read.
  const bool settingsRead = ReportUnreadableFiles(cfg, err);

  TtranslateIntf& binding = bridge.Binding(options.kind);
  // Named engines are checked against the binding for this query kind before any query starts.
  if (!options.engines.empty()) {
    const auto known = binding.EngineNames();
    if (const std::u16string* unknown = UnknownEngine(known, options.engines)) {
      err << "vostra: no engine named \"" << Utf8(TerminalSafe(*unknown)) << "\"; engines:";
      for (const auto& k : known) err << " \"" << Utf8(k) << "\"";
      err << "\n";
      return kUsageError;
    }
  }

  // inbox is declared before query, so it outlives the query and the callbacks that capture it.
  Inbox inbox;
  TPluginQuery::Events events;
  // These callbacks run on worker threads and touch only the Inbox, never the output streams.
  events.begun = [&inbox](std::u16string_view) { inbox.Begin(); };
  events.answered = [&inbox](std::u16string_view document, bool stored) {
    inbox.Document(document, stored);
  };
  const auto query = StartQuery(binding, options, std::move(events));

  size_t printed = 0;
  bool progressShown = false;
  // -1 never equals a real count, so the first progress check always differs.
  Inbox::Counts shown{-1, -1, -1};
  const auto clearProgress = [&] {
    // The ANSI sequence returns to the start of the line and erases it, removing the progress line
    // before real output.
    if (progressShown) err << "\r\033[K" << std::flush;
    progressShown = false;
  };
  const auto flush = [&] {
    const auto documents = inbox.TakeDocuments();
    if (options.json) {
      if (!documents.empty()) clearProgress();
      for (const auto& document : documents) out << Utf8(document) << "\n";
    } else {
      const auto print = [&](const auto& records) {
        // The progress line is cleared only when there are new records to print over it.
        if (records.size() > printed) clearProgress();
        PrintNew(records, printed, out);
      };
      switch (options.kind) {
        case QueryKind::Text: print(query->TextResults()); break;
        case QueryKind::Dict: print(query->DictResults()); break;
        case QueryKind::Exam: print(query->ExamResults()); break;
      }
    }
    out << std::flush;
  };

  bool cancelled = false;
  for (;;) {
    // The interrupt is checked before completion, so an interrupt that arrives as the last engine
    // ends is still reported as cancelled.
    if (interrupted.load()) {
      query->Cancel();
      cancelled = true;
      break;
    }
    if (query->Completed()) {
      // Every engine has ended; Cancel returns once a delivery still in progress is done.
      query->Cancel();
      break;
    }
    flush();
    if (progress) {
      const auto counts = inbox.Get();
      if (!progressShown || counts.delivered != shown.delivered || counts.begun != shown.begun) {
        err << "\r\033[K正在翻译... " << counts.delivered << "/" << counts.begun << std::flush;
        progressShown = true;
        shown = counts;
      }
    }
    inbox.Wait(std::chrono::milliseconds(100));
  }
  // One more flush after the loop picks up documents that arrived after the last pass.
  flush();
  clearProgress();

  const auto counts = inbox.Get();
  // asked starts at the number of engines begun. Without named engines, those outside the
  // direction are subtracted: 5 begun with 2 out of direction gives "of 3 engines".
  int asked = counts.begun;
  // A cancelled query skips the outcome report, and its count is not reduced.
  if (!cancelled) {
    const auto outcomes = query->Outcomes();
    ReportOutcomes(outcomes, !options.engines.empty(), options.verbose, err);
    if (options.engines.empty())
      asked -= static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), OutOfDirection));
  }

  // With --json the summary goes to stderr, so stdout holds only documents.
  std::ostream& summary = options.json ? err : out;
  if (cancelled) summary << "Cancelled. ";
  summary << counts.stored << " of " << asked << (asked == 1 ? " engine" : " engines")
          << " answered.\n";
  // The no-engine hint appears only when the settings were read, since otherwise the defaults, not
  // the user's file, chose the engines.
  if (counts.begun == 0 && !cancelled && settingsRead)
    err << "vostra: no engine ran; switch engines on in files/cnfg.ini or name them with "
           "--engine\n";
  else if (asked == 0 && !cancelled)
    err << "vostra: none of the switched-on engines serves this direction\n";
  summary << std::flush;
  // Kept with what had come when it ended, cancelled or not.
  RecordCliQuery({0, options.kind, options.text, options.from, options.to, 0,
                  QueryOrigin::CommandLine, HistoryAnswers(*query)},
                 cfg, err);
  // The exit status is kInterrupted when cancelled, otherwise kAnswered if any engine stored an
  // answer and kNoAnswer if none did.
  if (cancelled) return kInterrupted;
  return counts.stored > 0 ? kAnswered : kNoAnswer;
}

}  // namespace vostra::host::cli
