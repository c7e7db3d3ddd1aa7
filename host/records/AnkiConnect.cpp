/*
 * Pushes word-book entries into a running Anki through AnkiConnect's JSON-over-HTTP protocol, and
 * loads and saves the [Anki] settings. Call sends one request, turns transport, HTTP, protocol and
 * Anki errors into AnkiError, and returns the "result" as JSON text that each typed method parses
 * again. PushToAnki checks things in a fixed order: version, deck, note type, then its fields. It
 * then runs one FindNotes per new word and sends the remaining notes through AddNotes in batches.
 */
#include "host/records/AnkiConnect.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/core/ResultPage.h"
#include "web/HttpClient.h"

namespace vostra::host {

using nlohmann::json;

namespace {

// The version of AnkiConnect's protocol this program speaks: every answer is {"result": ...,
// "error": null or a text}.
constexpr int kProtocol = 6;
// Notes go to Anki in batches of this many, so that one request stays small.
constexpr size_t kBatch = 100;
constexpr std::u16string_view kSection = u"Anki";
// AddNotes gives every note this single tag.
const char* const kTag = "vostra";

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

std::string Dump(const json& value) {
  // The -1 indent gives compact output, and invalid UTF-8 is replaced instead of throwing, so odd
  // text in a field cannot abort a request.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The host of an http:// or https:// address; empty for anything else.
std::string HostOf(const std::string& address) {
  std::string rest;
  for (const std::string_view scheme : {"http://", "https://"})
    if (EqualsIgnoreAsciiCase(std::string_view(address).substr(0, scheme.size()), scheme))
      rest = address.substr(scheme.size());
  // This covers a missing scheme as well as nothing after it.
  if (rest.empty()) return {};
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string::npos) return {};  // no user names in this address
  if (rest.starts_with('[')) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool Loopback(const std::string& host) {
  // Only these exact spellings count as this computer; every other host keeps the normal proxy
  // handling.
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::vector<std::u16string> Strings(const json& value) {
  std::vector<std::u16string> out;
  // A failed parse gives a discarded value, which is not an array and so also lands here. Items in
  // the array that are not strings are dropped silently.
  if (!value.is_array()) throw AnkiError(AnkiError::Kind::BadAnswer, "Anki 的回答无法识别");
  for (const json& item : value)
    if (item.is_string()) out.push_back(FromUtf8(item.get<std::string>()));
  return out;
}

bool Contains(const std::vector<std::u16string>& names, const std::u16string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A field of a note: Anki keeps HTML, so the text is escaped and its lines end in <br>.
std::u16string FieldHtml(std::u16string_view text) {
  // Escaping runs first, so the inserted <br> tags stay markup.
  return ReplaceAll(HtmlEscape(text), u"\n", u"<br>");
}

std::u16string AnswersField(const WordBookEntry& entry) {
  std::u16string text;
  for (const auto& answer : entry.Answers)
    text += (text.empty() ? u"" : u"\n") + answer.Engine + u": " + answer.Text;
  return FieldHtml(text);
}

// Only ASCII letters are lowered after trimming, so "Apple " and "apple" share a key while
// non-ASCII case differences stay distinct.
std::u16string Folded(std::u16string_view word) {
  std::u16string folded(Trim(word));
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------

AnkiSettings LoadAnkiSettings(const std::filesystem::path& settingsFile) {
  AnkiSettings settings;
  ProfileFile ini(settingsFile);
  // If the file cannot be loaded, the defaults are kept. A blank Address also keeps the default
  // address.
  if (!ini.Load()) return settings;
  const std::u16string address = Trim(ini.ReadString(kSection, u"Address", u""));
  if (!address.empty()) settings.Address = ToUtf8(address);
  settings.Deck = ini.ReadString(kSection, u"Deck", u"");
  settings.NoteType = ini.ReadString(kSection, u"NoteType", u"");
  return settings;
}

bool SaveAnkiSettings(const std::filesystem::path& settingsFile, const AnkiSettings& settings) {
  ProfileFile ini(settingsFile);
  // Writing goes ahead only when the file loaded or does not exist yet. Any other load failure
  // returns false without overwriting it.
  if (!ini.Load() && !ini.Missing()) return false;
  ini.WriteString(kSection, u"Address", FromUtf8(settings.Address));
  ini.WriteString(kSection, u"Deck", settings.Deck);
  ini.WriteString(kSection, u"NoteType", settings.NoteType);
  return ini.Save();
}

// ---- Requests ----------------------------------------------------------------------------------

AnkiConnect::AnkiConnect(std::string address) : address_(std::move(address)) {}

std::string AnkiConnect::Call(const char* action, const std::string& params) {
  // The address is checked before any request is made, so a bad one never reaches the HTTP layer.
  const std::string host = HostOf(address_);
  if (host.empty())
    throw AnkiError(AnkiError::Kind::BadAddress,
                    "AnkiConnect 的地址 " + address_ + " 无效：应以 http:// 或 https:// 开头");
  web::HttpRequest request;
  request.method = "POST";
  request.url = address_;
  request.headers = {{"Content-Type", "application/json"}};
  // With no params, deckNames gives {"action":"deckNames","version":6}. The params are raw JSON
  // text that is spliced in unchanged.
  request.body = std::string("{\"action\":\"") + action +
                 "\",\"version\":" + std::to_string(kProtocol) +
                 (params.empty() ? "" : ",\"params\":" + params) + "}";
  // Anki runs on this computer: a proxy of the settings or the environment would not reach it.
  request.direct = Loopback(host);
  web::HttpResponse response;
  try {
    web::HttpSession session;
    response = session.Perform(request);
  } catch (const web::HttpError& e) {
    // Only HttpError is mapped to NotRunning; other exceptions propagate as they are.
    throw AnkiError(AnkiError::Kind::NotRunning,
                    "无法连接 Anki（" + address_ + "）：请先启动 Anki，并装好 AnkiConnect 插件。(" +
                        e.what() + ")");
  }
  if (response.status != 200)
    throw AnkiError(AnkiError::Kind::Refused,
                    "Anki 拒绝了请求（HTTP " + std::to_string(response.status) + "）");
  // The parse does not throw. Invalid text becomes a discarded value and fails the object check
  // below.
  const json answer = json::parse(response.body, nullptr, false);
  if (!answer.is_object() || !answer.contains("result") || !answer.contains("error"))
    throw AnkiError(AnkiError::Kind::BadAnswer,
                    "Anki 的回答无法识别：" + address_ + " 上的也许不是 AnkiConnect");
  // AnkiConnect reports a failed action through a non-null "error", even under HTTP 200.
  if (!answer["error"].is_null())
    throw AnkiError(
        AnkiError::Kind::Refused,
        "Anki 拒绝了请求：" + (answer["error"].is_string() ? answer["error"].get<std::string>()
                                                           : Dump(answer["error"])));
  // The result is serialized back to text, and each caller parses it again.
  return Dump(answer["result"]);
}

int AnkiConnect::Version() {
  const json result = json::parse(Call("version", ""), nullptr, false);
  if (!result.is_number_integer())
    throw AnkiError(AnkiError::Kind::BadAnswer, "Anki 的回答无法识别");
  return result.get<int>();
}

std::vector<std::u16string> AnkiConnect::DeckNames() {
  return Strings(json::parse(Call("deckNames", ""), nullptr, false));
}

std::vector<std::u16string> AnkiConnect::ModelNames() {
  return Strings(json::parse(Call("modelNames", ""), nullptr, false));
}

std::vector<std::u16string> AnkiConnect::ModelFieldNames(const std::u16string& model) {
  return Strings(
      json::parse(Call("modelFieldNames", Dump({{"modelName", Utf8(model)}})), nullptr, false));
}

std::vector<long long> AnkiConnect::FindNotes(const std::u16string& query) {
  const json result =
      json::parse(Call("findNotes", Dump({{"query", Utf8(query)}})), nullptr, false);
  if (!result.is_array()) throw AnkiError(AnkiError::Kind::BadAnswer, "Anki 的回答无法识别");
  std::vector<long long> ids;
  for (const json& id : result)
    if (id.is_number_integer()) ids.push_back(id.get<long long>());
  return ids;
}

std::vector<bool> AnkiConnect::AddNotes(const std::vector<Note>& notes) {
  json list = json::array();
  for (const Note& note : notes) {
    json fields = json::object();
    for (const auto& [name, value] : note.fields) fields[Utf8(name)] = Utf8(value);
    list.push_back({{"deckName", Utf8(note.deck)},
                    {"modelName", Utf8(note.model)},
                    {"fields", std::move(fields)},
                    {"tags", json::array({kTag})},
                    {"options", {{"allowDuplicate", false}, {"duplicateScope", "deck"}}}});
  }
  const json result =
      json::parse(Call("addNotes", Dump({{"notes", std::move(list)}})), nullptr, false);
  // Each answer must line up index by index with the notes sent, so a count mismatch is treated as
  // unreadable.
  if (!result.is_array() || result.size() != notes.size())
    throw AnkiError(AnkiError::Kind::BadAnswer, "Anki 的回答无法识别");
  std::vector<bool> added;
  // An integer id means the note was added; null or anything else means it was refused.
  for (const json& id : result) added.push_back(id.is_number_integer());
  return added;
}

// ---- Pushing the word book ---------------------------------------------------------------------

std::u16string DefaultNoteType(const std::vector<std::u16string>& noteTypes) {
  if (Contains(noteTypes, u"Basic")) return u"Basic";
  // An empty list gives an empty name, which PushToAnki rejects as an unknown note type.
  return noteTypes.empty() ? std::u16string() : noteTypes.front();
}

std::u16string AnkiSearchTerm(std::u16string_view field, std::u16string_view value) {
  // Inside double quotes Anki reads \ " * _ as special; a backslash takes each literally.
  const auto escape = [](std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
      if (c == u'\\' || c == u'"' || c == u'*' || c == u'_') out += u'\\';
      out += c;
    }
    return out;
  };
  // For example, field "deck" with value a"b gives "deck:a\"b", one quoted term that matches the
  // value exactly.
  return u"\"" + escape(field) + u":" + escape(value) + u"\"";
}

AnkiPushResult PushToAnki(AnkiConnect& anki, const std::vector<WordBookEntry>& entries,
                          const std::u16string& deck, const std::u16string& noteType) {
  // This is the first request. A stopped Anki therefore fails with NotRunning before anything is
  // checked about the deck.
  if (anki.Version() < kProtocol)
    throw AnkiError(AnkiError::Kind::Refused, "这个 AnkiConnect 版本太旧，请更新插件");
  if (Trim(deck).empty()) throw AnkiError(AnkiError::Kind::UnknownDeck, "还没有选择 Anki 牌组");
  if (!Contains(anki.DeckNames(), deck))
    throw AnkiError(AnkiError::Kind::UnknownDeck, "Anki 中没有牌组“" + Utf8(deck) + "”");
  const std::vector<std::u16string> models = anki.ModelNames();
  const std::u16string model = noteType.empty() ? DefaultNoteType(models) : noteType;
  if (model.empty() || !Contains(models, model))
    throw AnkiError(AnkiError::Kind::UnknownNoteType, "Anki 中没有笔记类型“" + Utf8(model) + "”");
  const std::vector<std::u16string> fields = anki.ModelFieldNames(model);
  // The first field holds the word and the second the answers. A third field, if present, receives
  // the direction; any further fields stay empty.
  if (fields.size() < 2)
    throw AnkiError(AnkiError::Kind::UnknownNoteType,
                    "笔记类型“" + Utf8(model) + "”至少要有两个字段（单词、释义）");

  AnkiPushResult result;
  std::vector<AnkiConnect::Note> notes;
  std::set<std::u16string> seen;
  for (const auto& entry : entries) {
    // One note per word: the deck's own, and a second direction of the same word, are skipped.
    if (!seen.insert(Folded(entry.Word)).second ||
        !anki.FindNotes(AnkiSearchTerm(u"deck", deck) + u" " +
                        AnkiSearchTerm(fields[0], FieldHtml(Trim(entry.Word))))
             .empty()) {
      ++result.skipped;
      continue;
    }
    AnkiConnect::Note note{deck, model, {}};
    note.fields.emplace_back(fields[0], FieldHtml(Trim(entry.Word)));
    note.fields.emplace_back(fields[1], AnswersField(entry));
    if (fields.size() > 2)
      note.fields.emplace_back(fields[2], FieldHtml(DirectionText(entry.LangSrc, entry.LangTar)));
    notes.push_back(std::move(note));
  }
  // For example, 250 notes go out as 100, 100 and 50. Every returned flag increments either added
  // or failed.
  for (size_t start = 0; start < notes.size(); start += kBatch) {
    const std::vector<AnkiConnect::Note> batch(
        notes.begin() + start, notes.begin() + std::min(notes.size(), start + kBatch));
    for (const bool added : anki.AddNotes(batch)) (added ? result.added : result.failed)++;
  }
  return result;
}

}  // namespace vostra::host
