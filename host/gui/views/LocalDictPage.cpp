/*
 * Builds the body and access list of the 本地词典 engine's page. For each entry of the answer it finds
 * the form the word was found under and looks that form up through `lookup` once. It then writes
 * either the matching MDict dictionary's articles, recording each article's resource files as
 * allowed files or sounds, or the entry's plain lines. It also keeps the run's single sound player
 * and the dictionary collection that is re-read from the settings file.
 */
#include "host/gui/views/LocalDictPage.h"

#include <QDir>
#include <map>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/core/ResultPage.h"
#include "host/gui/base/QtText.h"
#include "localdict/LocalDictSettings.h"

namespace vostra::gui {
namespace {

constexpr std::u16string_view kFormArrow = u" → ";

std::u16string Line(std::u16string_view text) {
  // Each line is HTML-escaped, indented and ended by `<br>` and CR LF, matching the body's rule in
  // `TLocalDictPage`.
  return u"      &nbsp;" + host::HtmlEscape(text) + u"<br>\r\n";
}

// The form an entry was found under: its line "word → form" under the dictionary's name.
std::u16string FormOf(const host::TDictSense& item, std::u16string_view word) {
  // Example: for word "running", `Explain[1]` "running → run" gives "run"; a line with nothing
  // after the arrow, or any other line, gives "running".
  if (item.Explain.size() < 2) return std::u16string(word);
  const std::u16string_view said = item.Explain[1];
  const std::u16string prefix = std::u16string(word) + std::u16string(kFormArrow);
  if (!said.starts_with(prefix) || said.size() == prefix.size()) return std::u16string(word);
  return std::u16string(said.substr(prefix.size()));
}

SoundPlayer& Player() {
  // Function-local static: one player for the run, empty until `SetSoundPlayer`, so `PlaySound`
  // does nothing before then.
  static SoundPlayer player;
  return player;
}

}  // namespace

void SetSoundPlayer(SoundPlayer player) { Player() = std::move(player); }

void PlaySound(const QString& file) {
  if (Player()) Player()(file);
}

localdict::LocalDictionaries& SettingsDictionaries() {
  // The collection lives for the run; only its options are read again from the settings file at
  // each call.
  static localdict::LocalDictionaries books;
  ProfileFile settings(AppPaths::Current().SettingsFile());
  settings.Load();
  books.SetOptions(localdict::ReadLocalDictSettings(settings));
  return books;
}

std::vector<localdict::MdictEntry> SettingsMdictArticles(const std::u16string& word) {
  return SettingsDictionaries().MdictArticles(word);
}

TLocalDictPage LocalDictPage(const host::TDictResult& answer, const std::u16string& word,
                             const MdictLookup& lookup) {
  TLocalDictPage page;
  // Trimmed so that a form compares equal to the typed word despite surrounding spaces.
  const std::u16string typed = Trim(word);
  std::map<std::u16string, std::vector<localdict::MdictEntry>> found;  // by form
  for (const auto& item : answer.Items) {
    const std::u16string form = FormOf(item, typed);
    auto it = found.find(form);
    if (it == found.end())
      it = found.emplace(form, lookup ? lookup(form) : decltype(it->second){}).first;
    const localdict::MdictEntry* entry = nullptr;
    for (const auto& e : it->second)
      if (e.dictionary == item.Cixing) entry = &e;
    if (!entry) {
      for (const auto& explain : item.Explain) page.body += Line(explain);
      continue;
    }
    // The dictionary's name, the form's line when there is one, then the articles.
    for (size_t i = 0; i < item.Explain.size() && i < (form == typed ? 1u : 2u); ++i)
      page.body += Line(item.Explain[i]);
    for (const auto& article : entry->articles) {
      page.body += u"      <div class=\"mdict\">" + FromUtf8(article.html) + u"</div>\r\n";
      for (const auto& resource : article.resources) {
        // Cleaned here because `Allows` and `SoundAt` compare cleaned paths.
        const QString file = QDir::cleanPath(QPath(resource.file));
        if (resource.kind == localdict::MdictResource::Kind::Sound)
          page.access.sounds.insert(file);
        else
          page.access.files.insert(file);
      }
    }
  }
  return page;
}

}  // namespace vostra::gui
