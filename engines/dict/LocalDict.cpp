// 本地词典: the StarDict, dictd and MDict dictionaries on this machine. The files decide the
// languages, so every direction of the table is served and the word is looked up as typed; every
// dictionary that has the word gives one entry, headed by the dictionary's name.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "common/AppPaths.h"
#include "common/Log.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/dict/DictEngines.h"
#include "engines/dict/LexFetchBase.h"
#include "localdict/ArticleText.h"
#include "localdict/LocalDictSettings.h"

namespace vostra::dict {
namespace {

constexpr std::u16string_view kName = u"本地词典";
// Any language: the code only has to be non-empty for the direction check.
const TLangInfos kLanguages = {
    {2052, u"*", u"中文"},   {1033, u"*", u"英文"},     {1041, u"*", u"日文"},
    {1042, u"*", u"韩文"},   {1036, u"*", u"法语"},     {1031, u"*", u"德语"},
    {1049, u"*", u"俄语"},   {1034, u"*", u"西班牙语"}, {1040, u"*", u"意大利语"},
    {1029, u"*", u"捷克语"}, {2070, u"*", u"葡萄牙语"}, {1028, u"*", u"繁体中文"},
};

// The dictionary's name over its articles (the page shows the lines of an entry only), a dictd
// source's markup rendered.
std::vector<std::u16string> NamedArticles(const localdict::Entry& entry) {
  std::vector<std::u16string> lines{u"【" + entry.name + u"】"};
  if (entry.format == localdict::DictFormat::Dictd) {
    std::u16string text;
    for (const auto& line : entry.lines) text += line + u"\n";
    for (auto& line : localdict::RenderDictdArticle(text)) lines.push_back(std::move(line));
  } else {
    lines.insert(lines.end(), entry.lines.begin(), entry.lines.end());
  }
  return lines;
}

localdict::LocalDictionariesOptions OptionsFromSettings() {
  ProfileFile settings(AppPaths::Current().SettingsFile());
  settings.Load();
  return localdict::ReadLocalDictSettings(settings);
}

class TLocalDict : public TLexFetch {
 protected:
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
  }

  // Nothing to load from the network.
  void BeforeExecute() override {
    Entries.clear();
    LastErrorText.clear();
  }
  void AfterExecute() override {}
  // No page is loaded: Execute reads the answer itself.
  bool ParseResult(const web::HtmlDocument&) override { return false; }

  bool Execute() override {
    localdict::LocalDictionaries& books = Books();
    const localdict::LookupResult found = books.Lookup(SourceText);
    if (logging::Debug())
      for (const auto& line : books.Diagnostics()) logging::Detail("本地词典", line);
    if (found.dictionaries == 0) {
      std::string where;
      for (const auto& folder : books.Folders())
        where += (where.empty() ? "" : ", ") + folder.string();
      ReportOutcome(
          Outcome::NotConfigured,
          "no dictionary files found; put StarDict, dictd or MDict dictionaries into " + where);
      return false;
    }
    for (const auto& entry : found.entries) Entries.push_back({entry.name, NamedArticles(entry)});
    return !Entries.empty();
  }

  // The dictionaries stay open between lookups; the settings are read again for every run, so a
  // folder added in 设置 counts from the next lookup.
  localdict::LocalDictionaries& Books() {
    auto options = OptionsFromSettings();
    if (!books_) {
      books_ = std::make_unique<localdict::LocalDictionaries>(std::move(options));
    } else {
      books_->SetOptions(std::move(options));
    }
    return *books_;
  }

  std::unique_ptr<localdict::LocalDictionaries> books_;
};

}  // namespace

TtsEngineInfo LocalDict() { return DictEngineEntry<TLocalDict>(kName); }

}  // namespace vostra::dict
