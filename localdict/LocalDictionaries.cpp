/*
 * Keeps one slot per dictionary file found under the search roots and answers lookups from them.
 * Each public call takes the mutex and runs Refresh. At most once per recheck interval, Refresh
 * compares the saved state of every scanned folder, rescans when one changed (keeping open slots
 * by path), and closes any opened slot whose files' stamps differ. Ensure opens slots lazily and
 * records why a dictionary is unusable rather than retrying on every call.
 */
#include "localdict/LocalDictionaries.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <set>

#include "common/AppPaths.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "localdict/Dictd.h"
#include "localdict/MappedFile.h"
#include "localdict/Mdict.h"
#include "localdict/StarDict.h"
#include "localdict/WordForms.h"

namespace vostra::localdict {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Scan recurses only while depth is below this, so files up to three folder levels under a root
// are found (root/a/b/c/x.ifo), but deeper ones are not.
constexpr int kFolderDepth = 3;  // dictionaries usually sit in a folder of their own
// Only the newest lookup problems are kept; older ones drop off the front of the deque.
constexpr size_t kLookupProblemsKept = 20;

// Every file that makes up the dictionary, present or not: a change to any of them (replaced,
// rewritten, appeared, removed) reopens it.
std::vector<FileStamp> Signature(const fs::path& path, DictFormat format) {
  // The order of the files is fixed per format, so two signatures are compared stamp by stamp. A
  // missing file still adds a stamp, so its appearing later makes them differ.
  static const char* const kStarDict[] = {".ifo", ".idx", ".idx.gz", ".dict", ".dict.dz", ".syn"};
  static const char* const kDictd[] = {".index", ".dict", ".dict.dz"};
  std::vector<FileStamp> stamps;
  auto add = [&](const char* ext) {
    fs::path p = path;
    // Replaces only the last extension: "en.ifo" becomes "en.dict.dz".
    p.replace_extension(ext);
    FileStamp stamp;
    StampOf(p, stamp);
    stamps.push_back(stamp);
  };
  if (format == DictFormat::StarDict)
    for (auto ext : kStarDict) add(ext);
  else if (format == DictFormat::Dictd)
    for (auto ext : kDictd) add(ext);
  else
    for (const auto& file : MdictBook::Files(path)) {
      FileStamp stamp;
      StampOf(file, stamp);
      stamps.push_back(stamp);
    }
  return stamps;
}

// The state of one scanned folder as Refresh last saw it. A changed mtime or presence means
// entries may have been added or removed, which triggers a rescan.
struct Folder {
  fs::path path;
  bool present = false;
  int64_t mtimeNs = 0;
  bool operator==(const Folder&) const = default;
};

// A folder that does not exist yet is recorded with present false, so Refresh notices when it
// appears.
Folder FolderNow(const fs::path& path) {
  Folder folder{path};
  FileStamp stamp;
  folder.present = StampOf(path, stamp);
  folder.mtimeNs = stamp.mtimeNs;
  return folder;
}

}  // namespace

struct LocalDictionaries::State {
  struct Slot {
    fs::path path;
    DictFormat format = DictFormat::StarDict;
    std::vector<FileStamp> signature;
    bool opened = false;
    std::unique_ptr<Dictionary> dict;  // null when it could not be opened
    std::string problem;
  };

  std::mutex mutex;
  LocalDictionariesOptions options;
  std::vector<fs::path> roots;
  std::vector<Folder> folders;  // every folder scanned, with its state at the time
  // Cleared by each Rescan, so it only cuts loops within one scan.
  std::set<std::pair<uint64_t, uint64_t>> visited;  // their device and inode
  std::vector<std::string> folderProblems;
  std::vector<Slot> slots;
  bool scanned = false;
  Clock::time_point lastCheck;
  std::deque<std::string> lookupProblems;
  std::unique_ptr<WordForms> wordForms;
  std::vector<fs::path> wordFormFolders;

  // Setting scanned to false makes the next Refresh rescan at once, whatever the interval. The
  // slots themselves are kept, so Rescan can reuse the ones still found.
  void SetOptions(LocalDictionariesOptions o) {
    options = std::move(o);
    roots.clear();
    auto standard = options.standardFolders ? StandardFolders() : std::vector<fs::path>{};
    // The program's and the user's folders, then the caller's, then the system's.
    for (size_t i = 0; i < standard.size() && i < 2; ++i) roots.push_back(standard[i]);
    for (const auto& extra : options.extraFolders)
      if (!extra.empty()) roots.push_back(extra);
    for (size_t i = 2; i < standard.size(); ++i) roots.push_back(standard[i]);
    scanned = false;
  }

  void Scan(const fs::path& folder, int depth,
            std::vector<std::pair<fs::path, DictFormat>>& found) {
    // A folder reached twice (through a link to itself or to a parent) is read once.
    FileStamp stamp;
    // A folder that cannot be stamped is not marked as visited, but it is still recorded below. A
    // missing root is then watched for its creation.
    if (StampOf(folder, stamp) && !visited.emplace(stamp.device, stamp.inode).second) return;
    folders.push_back(FolderNow(folder));
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      // Missing folders are not reported, and other errors only for the roots; unreadable
      // subfolders are passed over silently.
      if (ec != std::errc::no_such_file_or_directory && depth == 0)
        folderProblems.push_back(folder.string() + ": cannot be read: " + ec.message());
      return;
    }
    std::vector<fs::path> entries;
    // An error while listing ends the listing, but the entries read so far are still used.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(it->path());
    }
    // Sorting makes the slot order, and with it the order of lookup entries, independent of the
    // order the file system lists entries in.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      std::error_code kindError;
      // is_directory follows links, so linked folders are scanned; visited stops cycles. When the
      // kind cannot be determined, the entry is treated as a file and judged by its extension.
      if (fs::is_directory(entry, kindError)) {
        if (depth < kFolderDepth) Scan(entry, depth + 1, found);
      } else if (entry.extension() == ".ifo") {
        found.emplace_back(entry, DictFormat::StarDict);
      } else if (entry.extension() == ".index") {
        found.emplace_back(entry, DictFormat::Dictd);
      } else if (entry.extension() == ".mdx") {
        found.emplace_back(entry, DictFormat::Mdict);
      }
    }
  }

  // Found paths are deduplicated by their canonical form, so a dictionary reached through two
  // roots or a link appears once, at its first place. An old slot with the same path is moved over
  // together with its open dictionary. Slots not found again are dropped, which closes their
  // dictionaries.
  void Rescan() {
    folders.clear();
    visited.clear();
    folderProblems.clear();
    std::vector<std::pair<fs::path, DictFormat>> found;
    for (const auto& root : roots) Scan(root, 0, found);
    std::vector<Slot> next;
    std::vector<fs::path> seen;
    for (auto& [path, format] : found) {
      std::error_code ec;
      fs::path canonical = fs::weakly_canonical(path, ec);
      if (ec) canonical = path;
      if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
      seen.push_back(canonical);
      auto old =
          std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.path == path; });
      if (old != slots.end()) {
        next.push_back(std::move(*old));
      } else {
        Slot slot;
        slot.path = path;
        slot.format = format;
        next.push_back(std::move(slot));
      }
    }
    slots = std::move(next);
    scanned = true;
  }

  // With a 1000 ms interval, calls at 0 ms and 400 ms check once; a zero interval checks on every
  // call. Only opened slots have a signature to compare; a closed slot is reopened by Ensure on
  // its next use.
  void Refresh() {
    const auto now = Clock::now();
    if (scanned && now - lastCheck < options.recheckInterval) return;
    lastCheck = now;
    bool foldersChanged = !scanned;
    for (const auto& folder : folders)
      if (!foldersChanged && FolderNow(folder.path) != folder) foldersChanged = true;
    if (foldersChanged) Rescan();
    for (auto& slot : slots)
      if (slot.opened && Signature(slot.path, slot.format) != slot.signature) {
        slot.opened = false;
        slot.dict.reset();
        slot.problem.clear();
      }
  }

  void Ensure(Slot& slot) {
    if (slot.opened) return;
    // Marked opened before trying, so a failed dictionary is not reopened on every call, only
    // after Refresh sees its files change or Lookup finds it not intact.
    slot.opened = true;
    // Taken before opening: a file changed while it is being read gives a signature that differs
    // at the next Refresh.
    slot.signature = Signature(slot.path, slot.format);
    slot.problem.clear();
    std::unique_ptr<Dictionary> dict;
    // Whatever one dictionary's files do, the others still answer.
    try {
      if (slot.format == DictFormat::StarDict)
        dict = StarDictBook::Open(slot.path, &slot.problem);
      else if (slot.format == DictFormat::Dictd)
        dict = DictdBook::Open(slot.path, &slot.problem);
      else
        dict = MdictBook::Open(slot.path, ResourceFolder(), &slot.problem);
      // When Load fails, the dictionary is dropped, and the reason it wrote into problem is kept.
      if (dict && !dict->Load(&slot.problem)) dict.reset();
    } catch (const std::exception& e) {
      dict.reset();
      slot.problem = std::string("cannot be read: ") + e.what();
    }
    // So for an opened slot the problem is empty exactly when the dictionary is usable, which List
    // reports as is.
    if (dict)
      slot.problem.clear();
    else if (slot.problem.empty())
      slot.problem = "cannot be read";
    slot.dict = std::move(dict);
  }

  fs::path ResourceFolder() const {
    return options.resourceFolder.empty() ? AppPaths::Current().CacheFolder() / "mdict"
                                          : options.resourceFolder;
  }

  // The forms to try when a dictionary lacks the word, each with the line that says so.
  std::vector<std::pair<std::string, std::u16string>> OtherForms(const std::string& word) {
    // Rebuilt only when the Hunspell folders differ from those it was built with, so new options
    // take effect at the next fallback.
    if (!wordForms || wordFormFolders != options.hunspellFolders) {
      wordForms = std::make_unique<WordForms>(options.hunspellFolders);
      wordFormFolders = options.hunspellFolders;
    }
    std::vector<std::pair<std::string, std::u16string>> forms;
    // Other scripts come before base forms. Lookup takes the first form a dictionary has, and the
    // label becomes the entry's first line ("running → run").
    for (auto& form : wordForms->OtherScripts(word))
      forms.emplace_back(form, FromUtf8(word + " → " + form));
    for (auto& form : wordForms->BaseForms(word))
      forms.emplace_back(form, FromUtf8(word + " → " + form));
    return forms;
  }

  // Matches the path as found or the dictionary's name, exactly. The name is known only once the
  // slot has been opened.
  bool Enabled(const Slot& slot) const {
    const std::u16string path = FromUtf8(slot.path.string());
    for (const auto& off : options.disabled)
      if (off == path || (slot.dict && off == slot.dict->Name())) return false;
    return true;
  }

  void NoteLookupProblem(const Slot& slot, std::string why) {
    lookupProblems.push_back(slot.path.string() + ": " + std::move(why));
    while (lookupProblems.size() > kLookupProblemsKept) lookupProblems.pop_front();
  }
};

LocalDictionaries::LocalDictionaries(LocalDictionariesOptions options)
    : state_(std::make_unique<State>()) {
  state_->SetOptions(std::move(options));
}

LocalDictionaries::~LocalDictionaries() = default;

void LocalDictionaries::SetOptions(LocalDictionariesOptions options) {
  std::lock_guard lock(state_->mutex);
  state_->SetOptions(std::move(options));
}

LookupResult LocalDictionaries::Lookup(std::u16string_view word) {
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  s.Refresh();
  const std::string utf8 = ToUtf8(Trim(word));
  LookupResult result;
  // The dictionaries that lack the word as written: asked again under its other forms (base
  // forms, the other Chinese script) only when none has it. Finding those forms loads the
  // spellers' dictionaries, which costs more than the lookups themselves.
  std::vector<State::Slot*> lacking;
  for (auto& slot : s.slots) {
    s.Ensure(slot);
    // A dictionary that is not intact is closed and opened once more within this call.
    if (slot.dict && !slot.dict->Intact()) {  // being copied over: read it afresh
      slot.opened = false;
      s.Ensure(slot);
    }
    // Disabled dictionaries are still opened above, because matching them by name needs the opened
    // dictionary.
    if (!slot.dict || !s.Enabled(slot)) continue;
    // Counted even for an empty word, so the caller can tell "none configured" from "not found".
    ++result.dictionaries;
    if (utf8.empty()) continue;
    Entry entry;
    std::string why;
    bool found;
    try {
      found = slot.dict->Lookup(utf8, entry.lines, &why);
    } catch (const std::exception& e) {
      found = false;
      why = e.what();
    }
    // A dictionary that failed is not asked for other forms.
    if (!found) {
      s.NoteLookupProblem(slot, "\"" + utf8 + "\": " + why);
      continue;
    }
    if (entry.lines.empty()) {
      lacking.push_back(&slot);
      continue;
    }
    entry.name = slot.dict->Name();
    entry.format = slot.dict->Format();
    result.entries.push_back(std::move(entry));
  }
  // The other forms are looked up only when no dictionary had the word at all. If one had it, the
  // others lacking it get no second try.
  if (!result.entries.empty() || lacking.empty()) return result;
  const auto otherForms = s.OtherForms(utf8);
  if (otherForms.empty()) return result;
  for (State::Slot* slot : lacking) {
    Entry entry;
    std::string why;
    for (const auto& [form, said] : otherForms) {
      bool found;
      try {
        found = slot->dict->Lookup(form, entry.lines, &why);
      } catch (const std::exception& e) {
        found = false;
        why = e.what();
      }
      // A failure ends the search in this dictionary and discards any lines it left.
      if (!found) {
        s.NoteLookupProblem(*slot, "\"" + form + "\": " + why);
        entry.lines.clear();
        break;
      }
      if (entry.lines.empty()) continue;
      // The label line goes first, so the reader sees which form was found.
      entry.lines.insert(entry.lines.begin(), said);
      break;
    }
    if (entry.lines.empty()) continue;
    entry.name = slot->dict->Name();
    entry.format = slot->dict->Format();
    result.entries.push_back(std::move(entry));
  }
  return result;
}

std::vector<MdictEntry> LocalDictionaries::MdictArticles(std::u16string_view word) {
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  s.Refresh();
  const std::string utf8 = ToUtf8(Trim(word));
  std::vector<MdictEntry> entries;
  for (auto& slot : s.slots) {
    // Only MDict slots are opened here, and none when the word is empty.
    if (slot.format != DictFormat::Mdict || utf8.empty()) continue;
    s.Ensure(slot);
    if (slot.dict && !slot.dict->Intact()) {
      slot.opened = false;
      s.Ensure(slot);
    }
    if (!slot.dict || !s.Enabled(slot)) continue;
    MdictEntry entry{slot.dict->Name(), {}};
    std::string why;
    bool found;
    try {
      // The cast holds because Ensure creates the dictionary of an Mdict slot with
      // MdictBook::Open.
      found = static_cast<MdictBook&>(*slot.dict).Articles(utf8, entry.articles, &why);
    } catch (const std::exception& e) {
      found = false;
      why = e.what();
    }
    if (!found) {
      s.NoteLookupProblem(slot, "\"" + utf8 + "\": " + why);
      continue;
    }
    if (!entry.articles.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Recording> LocalDictionaries::Recordings(std::u16string_view word) {
  // Takes no lock of its own: MdictArticles takes and releases it.
  std::vector<Recording> recordings;
  for (const auto& entry : MdictArticles(word))
    for (const auto& article : entry.articles)
      for (const auto& resource : article.resources)
        if (resource.kind == MdictResource::Kind::Sound)
          recordings.push_back({entry.dictionary, resource.reference, resource.file});
  return recordings;
}

std::vector<DictionaryStatus> LocalDictionaries::List() {
  std::lock_guard lock(state_->mutex);
  auto& s = *state_;
  s.Refresh();
  std::vector<DictionaryStatus> list;
  for (auto& slot : s.slots) {
    // Every slot is opened, even a disabled one, so that its name, word count and problem can be
    // reported.
    s.Ensure(slot);
    DictionaryStatus status;
    status.path = slot.path;
    status.format = slot.format;
    status.enabled = s.Enabled(slot);
    status.problem = slot.problem;
    if (slot.dict) {
      status.name = slot.dict->Name();
      status.wordCount = slot.dict->WordCount();
      status.notes = slot.dict->Notes();
    } else {
      status.name = FromUtf8(slot.path.stem().string());
    }
    list.push_back(std::move(status));
  }
  return list;
}

std::vector<std::string> LocalDictionaries::Diagnostics() {
  std::vector<std::string> lines;
  // List is called before taking the lock, since it locks the same non-recursive mutex itself. The
  // state may therefore change between the two parts.
  for (const auto& status : List()) {
    if (!status.problem.empty())
      lines.push_back(status.path.string() + ": skipped: " + status.problem);
    for (const auto& note : status.notes) lines.push_back(status.path.string() + ": " + note);
  }
  std::lock_guard lock(state_->mutex);
  for (const auto& problem : state_->folderProblems) lines.push_back(problem);
  for (const auto& problem : state_->lookupProblems) lines.push_back(problem);
  if (state_->wordForms)
    for (const auto& problem : state_->wordForms->Problems()) lines.push_back(problem);
  return lines;
}

std::vector<std::filesystem::path> LocalDictionaries::Folders() const {
  std::lock_guard lock(state_->mutex);
  return state_->roots;
}

std::filesystem::path LocalDictionaries::UserFolder() {
  return AppPaths::Current().UserDictionariesFolder();
}

// The order matters to SetOptions: the first two go before the extra folders, the rest after them.
std::vector<std::filesystem::path> LocalDictionaries::StandardFolders() {
  const AppPaths paths = AppPaths::Current();
  return {paths.ProgramDictionariesFolder(), paths.UserDictionariesFolder(),
          "/usr/share/stardict/dic", "/usr/share/dictd"};
}

}  // namespace vostra::localdict
