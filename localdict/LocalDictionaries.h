// The dictionary files on this machine: every StarDict, dictd and MDict dictionary in the
// dictionary folders, opened once and kept, reopened when their files change. A word a dictionary
// lacks is tried in the other Chinese script and by its base forms. Thread-safe.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localdict/Dictionary.h"
#include "localdict/Mdict.h"

namespace vostra::localdict {

struct LookupResult {
  std::vector<Entry> entries;  // one per dictionary that has the word, in folder order
  size_t dictionaries = 0;     // usable, switched-on dictionaries searched; 0: none configured
};

struct DictionaryStatus {
  std::u16string name;         // the file's base name when the dictionary could not be read
  std::filesystem::path path;  // the .ifo, the .index or the .mdx
  DictFormat format = DictFormat::StarDict;
  uint64_t wordCount = 0;
  bool enabled = true;             // false: turned off by the user
  std::string problem;             // why it is skipped; empty when it answers
  std::vector<std::string> notes;  // problems that did not stop it (an ignored .syn)
};

// A recording an MDict dictionary's article of the word plays (its sound:// resource).
struct Recording {
  std::u16string dictionary;
  std::string reference;       // as the article names it ("sound://uk/hello.mp3")
  std::filesystem::path file;  // the sound, extracted into the cache
};

// What one MDict dictionary has for a word: its articles as HTML, with the resource files each
// uses.
struct MdictEntry {
  std::u16string dictionary;
  std::vector<MdictArticle> articles;
};

struct LocalDictionariesOptions {
  // Further folders, searched after the program's and the user's and before the system's.
  std::vector<std::filesystem::path> extraFolders;
  // Dictionaries turned off, by name (bookname or short name) or by the path of their file.
  std::vector<std::u16string> disabled;
  // The program folder's dicts/ (share/vostra/dicts once installed), $XDG_DATA_HOME/vostra/dicts,
  // /usr/share/stardict/dic and /usr/share/dictd.
  bool standardFolders = true;
  // How often folders and files are checked for changes; zero checks on every call.
  std::chrono::milliseconds recheckInterval{1000};
  // Where the resources of MDict dictionaries are extracted; empty: the user's cache folder.
  std::filesystem::path resourceFolder;
  // Where the Hunspell dictionaries for base forms are.
  std::vector<std::filesystem::path> hunspellFolders{"/usr/share/hunspell"};
};

class LocalDictionaries {
 public:
  explicit LocalDictionaries(LocalDictionariesOptions options = {});
  ~LocalDictionaries();
  LocalDictionaries(const LocalDictionaries&) = delete;
  LocalDictionaries& operator=(const LocalDictionaries&) = delete;

  // New folders or switches (the settings changed); dictionaries already open stay open.
  void SetOptions(LocalDictionariesOptions options);

  // The word as typed, in every usable, switched-on dictionary: the headword exactly, else with
  // ASCII case ignored, else through the synonyms (.syn), else in another letter case. A
  // dictionary without it is asked for the word in the other Chinese script, then for its base
  // forms; the entry's first line then says which ("running → run").
  LookupResult Lookup(std::u16string_view word);

  // The recordings of the word in the usable, switched-on MDict dictionaries, in folder order
  // and, within a dictionary, in the order its articles use them.
  std::vector<Recording> Recordings(std::u16string_view word);
  // The articles of the word as written in the usable, switched-on MDict dictionaries, in
  // folder order; a dictionary without it has no entry.
  std::vector<MdictEntry> MdictArticles(std::u16string_view word);

  // Every dictionary found, usable or not.
  std::vector<DictionaryStatus> List();

  // One line per problem: folders that cannot be read, dictionaries skipped and why, ignored
  // files, articles that could not be read.
  std::vector<std::string> Diagnostics();

  // The folders searched, in order.
  std::vector<std::filesystem::path> Folders() const;
  static std::vector<std::filesystem::path> StandardFolders();
  // $XDG_DATA_HOME/vostra/dicts, by default ~/.local/share/vostra/dicts.
  static std::filesystem::path UserFolder();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vostra::localdict
