// A plug-in for the runtime's tests: engines with predictable behaviour, driven through the same
// six exports as the real plug-ins. The query text steers them: "wait=MS ..." makes the slow
// engine wait that long (ending early when its run is aborted).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/TextCodec.h"
#include "plugin-runtime/DoTranslate.h"
#include "plugin-runtime/ResultJson.h"
#include "web/HtmlDocument.h"

namespace {

using namespace vostra;

const TLangInfos kLanguages = {{2052, u"zh", u"中文"},
                               {1033, u"en", u"英文"},
                               {1033, u"en-second", u"英文"},
                               {1041, u" ", u"日文"}};

class TTestEngine : public TWebTranslate {
 protected:
  std::u16string ResultText;
  std::u16string GetResultJson() override {
    return ResultDocument(TsType, Successed, EngineName, TextElements(ResultText));
  }
  void BeforeExecute() override { ResultText.clear(); }
  void Setup(const char16_t* name) {
    EngineName = name;
    Languages = kLanguages;
  }
};

// Answers at once with the codes and the text.
class TEcho : public TTestEngine {
  void Init() override { Setup(u"Echo"); }
  bool Execute() override {
    ResultText = SourceCode + u">" + TargetCode + u":" + SourceText;
    return true;
  }
};

// Waits for "wait=MS" milliseconds or until aborted, then answers.
class TSlow : public TTestEngine {
  void Init() override { Setup(u"Slow"); }
  bool Execute() override {
    long ms = 0;
    const std::string text = ToUtf8(SourceText);
    if (text.rfind("wait=", 0) == 0) ms = std::stol(text.substr(5));
    std::mutex m;
    std::condition_variable cv;
    const int id = Control()->AddListener([&] {
      std::lock_guard lock(m);
      cv.notify_all();
    });
    {
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Control()->Aborted(); });
    }
    Control()->RemoveListener(id);
    ResultText = u"slept";
    return !Control()->Aborted();
  }
};

class TBroken : public TTestEngine {
  void Init() override { Setup(u"Broken"); }
  bool Execute() override {
    ResultText = u"partial";
    throw std::runtime_error("service answered nonsense");
  }
};

// Knows no Korean, so 1042 is refused before Execute; Execute would answer "executed".
class TPicky : public TTestEngine {
  void Init() override { Setup(u"Picky"); }
  bool Execute() override {
    ResultText = u"executed";
    return true;
  }
};

// A display name with letters to compare without case and a character outside A-Z.
class TExcite : public TTestEngine {
  void Init() override { Setup(u"Excite翻译"); }
  bool Execute() override {
    ResultText = u"x";
    return true;
  }
};

// Looks the text up at its address in services.ini ([TextTS] under its own name) the way the
// page engines do: the page loader turns a failed load into an empty page. The page's text
// "none" is a miss, "garbled" cannot be read, anything else is the answer.
template <int N>
class TWebLookup : public TTestEngine {
 public:
  explicit TWebLookup(const char16_t* name) : name_(name) {}

 private:
  void Init() override { Setup(name_); }
  bool Execute() override {
    const std::u16string base = ConfiguredBase(u"TextTS");
    if (base.empty()) return false;
    web::TIEParserEx page(Control());
    page.LoadUrl(base + u"/lookup?q=" + SourceText + u"&key=secret-value");
    const web::HtmlNode body = page.Document().body();
    const std::u16string text = body ? body.outerText() : std::u16string();
    if (text == u"garbled") throw std::runtime_error("no result block in the answer");
    if (text.empty() || text == u"none") return false;
    ResultText = text;
    return true;
  }
  const char16_t* name_;
};

template <int N>
std::unique_ptr<TWebTranslate> CreateWebLookup(const char16_t* name) {
  return std::make_unique<TWebLookup<N>>(name);
}
std::unique_ptr<TWebTranslate> CreateWeb() { return CreateWebLookup<1>(u"Web"); }
std::unique_ptr<TWebTranslate> CreateFlaky() { return CreateWebLookup<2>(u"Flaky"); }

PluginDefinition Definition() {
  return {0,
          u"TextTS",
          {{&CreateEngine<TEcho>, 0, u"Echo"},
           {&CreateEngine<TSlow>, 0, u"Slow"},
           {&CreateEngine<TBroken>, 0, u"Broken"},
           {&CreateEngine<TPicky>, 0, u"Picky"},
           {&CreateEngine<TExcite>, 0, u"Excite翻译"},
           {&CreateWeb, 0, u"Web"},
           {&CreateFlaky, 0, u"Flaky"},
           {&CreateEngine<TEcho>, 1, u"OtherKind"}}};
}

}  // namespace

VOSTRA_DEFINE_PLUGIN(Definition)
