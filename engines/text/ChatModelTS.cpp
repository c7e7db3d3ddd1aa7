// AI翻译: a language model behind the OpenAI chat interface: a local Ollama by default, or any
// service that speaks the interface (services.ini names its base). One JSON POST to
// /chat/completions that asks for a streamed answer; the translation is the text of the
// "data:" lines' choices[0].delta.content until "data: [DONE]". A local model needs no key; a
// model name is always sent. Its own time limit ([network] ModelTimeout): a model takes longer
// than a translation service.
#include <string>

#include <nlohmann/json.hpp>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "engines/text/KeyedProseBase.h"
#include "engines/text/TextEngines.h"
#include "web/ServiceConfig.h"

namespace vostra::text {
namespace {

constexpr char16_t kName[] = u"AI翻译";
constexpr char kDefaultBase[] = "http://127.0.0.1:11434/v1";
constexpr char kPath[] = "/chat/completions";
constexpr char kDefaultModel[] = "qwen2.5:7b";
constexpr char kInstruction[] =
    "You are a professional translator. Translate the text the user gives you into the "
    "language the user names. Keep its meaning, tone and format (line breaks, lists, "
    "punctuation, markup). Reply with the translation only: no explanations, notes, "
    "alternatives or quotation marks.";
// Text outside "data:" lines kept to read an answer that did not come as a stream.
constexpr size_t kPlainLimit = 1u << 20;

// The "codes" are the languages' English names, as the instruction names the target.
const TLangInfos kLanguages = {
    {2052, u"Simplified Chinese", u"中文（简体）"},
    {1028, u"Traditional Chinese", u"中文（繁体）"},
    {1033, u"English", u"英语"},
    {2057, u"English", u"英语（英国）"},
    {1041, u"Japanese", u"日语"},
    {1042, u"Korean", u"韩语"},
    {1036, u"French", u"法语"},
    {1031, u"German", u"德语"},
    {1049, u"Russian", u"俄语"},
    {1040, u"Italian", u"意大利语"},
    {1034, u"Spanish", u"西班牙语"},
    {3082, u"Spanish", u"西班牙语（现代排序）"},
    {2070, u"European Portuguese", u"葡萄牙语（葡萄牙）"},
    {1046, u"Brazilian Portuguese", u"葡萄牙语（巴西）"},
    {1043, u"Dutch", u"荷兰语"},
    {1045, u"Polish", u"波兰语"},
    {1055, u"Turkish", u"土耳其语"},
    {1058, u"Ukrainian", u"乌克兰语"},
    {1066, u"Vietnamese", u"越南语"},
    {1054, u"Thai", u"泰语"},
    {1057, u"Indonesian", u"印度尼西亚语"},
    {1025, u"Arabic", u"阿拉伯语"},
};

// The server-sent events of a streamed chat answer, fed piece by piece as they arrive.
class ChatStream {
 public:
  // Takes a piece of the stream; false once "[DONE]" has come (nothing more is wanted).
  // Lines end in CR LF, LF or CR alone.
  bool Feed(std::string_view piece) {
    pending_.append(piece);
    size_t start = 0;
    for (size_t end; (end = pending_.find_first_of("\r\n", start)) != std::string::npos;) {
      // A CR that ends the piece may be the first half of a CR LF: the next piece tells.
      if (pending_[end] == '\r' && end + 1 == pending_.size()) break;
      Line(std::string_view(pending_).substr(start, end - start));
      start = end + (pending_[end] == '\r' && pending_[end + 1] == '\n' ? 2 : 1);
      if (done) {
        pending_.clear();  // whatever follows [DONE] is not read
        return false;
      }
    }
    pending_.erase(0, start);
    return true;
  }
  // The stream has ended: its last line, when it had no line break.
  void Finish() {
    if (pending_.ends_with('\r')) pending_.pop_back();
    if (!pending_.empty()) Line(pending_);
    pending_.clear();
  }

  std::string content;     // the text of the deltas so far
  bool events = false;     // some "data:" line came
  bool done = false;       // "[DONE]" came
  bool finished = false;   // a choice said why it ended (finish_reason)
  bool malformed = false;  // a "data:" line that is not JSON
  std::string error;       // an error event's message
  std::string plain;       // text outside "data:" lines

 private:
  void Line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("data:")) {
      // Other fields of an event, comments and the blank lines between events.
      if (line.empty() || line.starts_with(':') || line.starts_with("event:") ||
          line.starts_with("id:") || line.starts_with("retry:"))
        return;
      if (plain.size() < kPlainLimit) plain.append(line).append("\n");
      return;
    }
    events = true;
    const std::string data = Trim(line.substr(5));
    if (data == "[DONE]") {
      done = true;
      return;
    }
    const auto json = ParseJson(data);
    if (!json) {
      malformed = true;
      return;
    }
    if (std::string message = ErrorMessage(*json); !message.empty()) error = std::move(message);
    const nlohmann::json* delta = JsonAt(*json, {"choices", size_t{0}, "delta", "content"});
    if (delta && delta->is_string()) content += delta->get<std::string>();
    const nlohmann::json* reason = JsonAt(*json, {"choices", size_t{0}, "finish_reason"});
    if (reason && reason->is_string()) finished = true;
  }

 public:
  // {"error":{"message":"…"}} (OpenAI and compatible services) or {"error":"…"} (Ollama's own).
  static std::string ErrorMessage(const nlohmann::json& json) {
    const nlohmann::json* error = JsonAt(json, {"error"});
    if (!error) return {};
    if (error->is_string()) return error->get<std::string>();
    return JsonText(JsonAt(*error, {"message"}));
  }

 private:
  std::string pending_;  // an incomplete line
};

bool Enclosed(std::string_view text, std::string_view open, std::string_view close) {
  return text.size() >= open.size() + close.size() && text.starts_with(open) &&
         text.ends_with(close);
}

// The answer without the quotation marks a model put around it (the request shows the text
// between triple quotes); a text that came in quotes keeps them.
std::string Unquoted(const std::string& answer, const std::string& source) {
  std::string text = Trim(answer);
  const std::string original = Trim(source);
  constexpr std::pair<std::string_view, std::string_view> kQuotes[] = {
      {"\"\"\"", "\"\"\""},
      {"\"", "\""},
      {"\xE2\x80\x9C", "\xE2\x80\x9D"} /* “ ” */,
      {"\xE3\x80\x8C", "\xE3\x80\x8D"} /* 「 」 */};
  for (const auto& [open, close] : kQuotes) {
    if (!Enclosed(text, open, close)) continue;
    if (!Enclosed(original, open, close))
      text = Trim(
          std::string_view(text).substr(open.size(), text.size() - open.size() - close.size()));
    break;
  }
  return text;
}

class TChatModelTS : public TKeyedProse {
  void Init() override {
    EngineName = kName;
    Languages = kLanguages;
    SecretNames = {u"key"};
  }

  bool Execute() override {
    std::string model = Key(u"model");
    if (model.empty()) model = kDefaultModel;
    std::string instruction = Key(u"prompt");
    if (instruction.empty()) instruction = kInstruction;
    const std::string text = ToUtf8(SourceText);
    const nlohmann::ordered_json body = {
        {"model", model},
        {"messages",
         nlohmann::ordered_json::array({{{"role", "system"}, {"content", instruction}},
                                        {{"role", "user"},
                                         {"content", "Translate into " + ToUtf8(TargetCode) +
                                                         ":\n\"\"\"\n" + text + "\n\"\"\""}}})},
        {"stream", true},
    };

    web::HttpRequest request;
    request.method = "POST";
    request.url = Base() + kPath;
    request.body = body.dump();
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (const std::string key = Key(u"key"); !key.empty())
      request.headers.emplace_back("Authorization", "Bearer " + key);
    request.timeoutSec = web::CurrentLimits().modelTimeoutSec;

    ChatStream stream;
    web::HttpSession session(Control());
    // Cancel aborts the transfer through the run's control: the stream ends at once.
    const web::HttpResponse answer = session.PerformStreaming(
        request, [&stream](std::string_view piece) { return stream.Feed(piece); });
    if (answer.status >= 400) return ReadError(answer);
    stream.Finish();
    return ReadStream(stream, text);
  }

  std::string Base() {
    const std::u16string configured = web::ServiceConfig::BaseUrl(kTextSection, EngineName);
    return configured.empty() ? kDefaultBase : ToUtf8(configured);
  }

  // {"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}},
  // {"error":{"message":"model \"x\" not found, try pulling it first"}}
  bool ReadError(const web::HttpResponse& answer) {
    if (const auto json = ParseJson(answer.body))
      if (const std::string message = ChatStream::ErrorMessage(*json); !message.empty())
        Refused(Outcome::HttpStatus, message);
    return false;
  }

  bool ReadStream(const ChatStream& stream, const std::string& source) {
    if (!stream.error.empty()) return Refused(Outcome::Unreadable, stream.error);
    if (!stream.events) return ReadWhole(stream.plain, source);
    if (stream.malformed) return Unreadable("a data line that is not JSON");
    if (!stream.done && !stream.finished) return Unreadable("the answer stream ended early");
    return TakeTranslation(Unquoted(stream.content, source));
  }

  // A service that answers at once, not as a stream:
  // {"choices":[{"message":{"role":"assistant","content":"你好"},"finish_reason":"stop"}]}
  bool ReadWhole(const std::string& body, const std::string& source) {
    const auto json = ParseJson(body);
    if (!json) return Unreadable("the answer is neither a stream nor JSON");
    if (const std::string message = ChatStream::ErrorMessage(*json); !message.empty())
      return Refused(Outcome::Unreadable, message);
    const nlohmann::json* content = JsonAt(*json, {"choices", size_t{0}, "message", "content"});
    if (!content || !content->is_string()) return Unreadable("no choices[0].message.content");
    return TakeTranslation(Unquoted(content->get<std::string>(), source));
  }
};

}  // namespace

TtsEngineInfo ChatModelTS() { return TextEngineEntry<TChatModelTS>(kName); }

}  // namespace vostra::text
