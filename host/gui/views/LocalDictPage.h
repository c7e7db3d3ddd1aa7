// The page of the 本地词典 engine's answer: an MDict dictionary's articles as the dictionary made
// them (HTML with its pictures and style sheets from the cache folder, links that play its
// recordings), every other dictionary's article as its text lines. The page may load the
// resource files its articles use and nothing else (TPageAccess).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Bridge.h"
#include "host/gui/views/Browser.h"
#include "localdict/LocalDictionaries.h"

namespace vostra::gui {

inline constexpr std::u16string_view kLocalDictEngine = u"本地词典";

// The articles the MDict dictionaries have for a word (LocalDictionaries::MdictArticles).
using MdictLookup = std::function<std::vector<localdict::MdictEntry>(const std::u16string& word)>;

// The dictionaries of the settings' folders, read again at every call; one collection for the
// program's run, shared by the pages and the pronunciation.
localdict::LocalDictionaries& SettingsDictionaries();
std::vector<localdict::MdictEntry> SettingsMdictArticles(const std::u16string& word);

// What plays a dictionary's recording (a local file) when a page's link asks for it. The program
// sets it once (the speech controls); without one nothing plays.
using SoundPlayer = std::function<void(const QString& file)>;
void SetSoundPlayer(SoundPlayer player);
void PlaySound(const QString& file);

struct TLocalDictPage {
  std::u16string body;  // lines each ended by CR LF
  TPageAccess access;
};

// The answer's entries (one per dictionary, under its name) for `word`: an MDict dictionary's
// entry is replaced by its articles from `lookup`, of the form the entry names when the word was
// found under another one ("running → run").
TLocalDictPage LocalDictPage(const host::TDictResult& answer, const std::u16string& word,
                             const MdictLookup& lookup);

}  // namespace vostra::gui
