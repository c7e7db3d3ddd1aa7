#include "host/core/Bridge.h"

#include <dlfcn.h>

#include <optional>
#include <stdexcept>

#include "common/AppPaths.h"
#include "common/Log.h"
#include "common/StrUtil.h"
#include "web/Json.h"

namespace vostra::host {
namespace {

using web::JsonValue;

template <class F>
void Resolve(void* handle, F& fn, const char* name, const std::string& library) {
  fn = reinterpret_cast<F>(dlsym(handle, name));
  if (!fn) throw std::runtime_error(library + " does not export " + name);
}

PluginFunctions ResolveAll(void* handle, const std::string& library) {
  PluginFunctions f;
  Resolve(handle, f.getEngineList, "getEngineList", library);
  Resolve(handle, f.UpdateConfig, "UpdateConfig", library);
  Resolve(handle, f.Translate, "Translate", library);
  Resolve(handle, f.TranslateEx, "TranslateEx", library);
  Resolve(handle, f.Cancel, "Cancel", library);
  Resolve(handle, f.Completed, "Completed", library);
  // Beside the six, looked up by name: a library without it still serves.
  f.getRunOutcomes = reinterpret_cast<decltype(f.getRunOutcomes)>(dlsym(handle, "getRunOutcomes"));
  f.QueryStart = reinterpret_cast<decltype(f.QueryStart)>(dlsym(handle, "QueryStart"));
  f.QueryCancel = reinterpret_cast<decltype(f.QueryCancel)>(dlsym(handle, "QueryCancel"));
  f.QueryCompleted = reinterpret_cast<decltype(f.QueryCompleted)>(dlsym(handle, "QueryCompleted"));
  f.getQueryOutcomes =
      reinterpret_cast<decltype(f.getQueryOutcomes)>(dlsym(handle, "getQueryOutcomes"));
  f.QueryRelease = reinterpret_cast<decltype(f.QueryRelease)>(dlsym(handle, "QueryRelease"));
  return f;
}

// A successful result document: its engine name and its "result" array. Nothing for a document
// that is unreadable, reports no success or lacks these fields.
struct Success {
  std::u16string engineName;
  JsonValue result;
};

std::optional<Success> ReadSuccess(std::u16string_view document) {
  const auto doc = JsonValue::Parse(document);
  if (!doc || !doc->IsObject()) return std::nullopt;
  if (doc->I("Successed") == 0) return std::nullopt;
  const JsonValue name = doc->O("EngineName");
  const auto result = doc->A("result");
  if (!name.IsString() || !result) return std::nullopt;
  return Success{name.AsString(), *result};
}

}  // namespace

// --- PluginFunctions ---

PluginFunctions PluginFunctions::Open(const std::filesystem::path& library, bool alreadyLoaded) {
  // All three libraries export the same names, so each one's functions are taken from its own
  // handle; a plain import would bind every binding to whichever library comes first.
  void* handle = dlopen(library.c_str(), RTLD_NOW | (alreadyLoaded ? RTLD_NOLOAD : RTLD_LOCAL));
  if (!handle) {
    const char* error = dlerror();
    throw std::runtime_error("cannot bind " + library.string() +
                             (error ? ": " + std::string(error) : ""));
  }
  return ResolveAll(handle, library.string());
}

PluginFunctions PluginFunctions::Linked(const std::string& libName) {
  // Beside the executable in a program folder, in lib/vostra of an installed tree.
  const auto path = AppPaths::PluginFolder() / libName;
  if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
    return ResolveAll(handle, libName);
  // Loaded from elsewhere on the search path: the name the program was linked with finds it.
  if (void* handle = dlopen(libName.c_str(), RTLD_NOW | RTLD_NOLOAD))
    return ResolveAll(handle, libName);
  // A program that loads its plug-ins when it first needs them (vostra): from that folder.
  if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    return ResolveAll(handle, libName);
  const char* error = dlerror();
  throw std::runtime_error(libName + " cannot be loaded" +
                           (error ? ": " + std::string(error) : ""));
}

// --- TtranslateIntf ---

TtranslateIntf::TtranslateIntf(PluginFunctions plugin) : plugin_(plugin) {}

// The bindings cancel in their own destructors, before their lists go: once Cancel returns, no
// callback with the binding as context is running or will come.
TtranslateIntf::~TtranslateIntf() = default;

void TtranslateIntf::SetOnBegin(Event handler) {
  std::lock_guard lock(eventsLock_);
  onBegin_ = std::move(handler);
}

void TtranslateIntf::SetOnResult(Event handler) {
  std::lock_guard lock(eventsLock_);
  onResult_ = std::move(handler);
}

void TtranslateIntf::SetOnDocument(DocumentHook hook) {
  std::lock_guard lock(eventsLock_);
  onDocument_ = std::move(hook);
}

void TtranslateIntf::StartQuery(std::u16string_view text) {
  // Cancel first, whatever Completed says: when it returns, no result of the previous query is
  // being delivered or will be, so nothing of it can land in the emptied list.
  CancelPlugin();
  ClearResults();
  QueryText = std::u16string(text);
  Kind = GetKind();
  askedEngines_.clear();
  StartPlugin();
}

void TtranslateIntf::StartQueryEx(std::u16string_view text,
                                  const std::vector<std::u16string>& engineNames) {
  CancelPlugin();
  ClearResults();
  QueryText = std::u16string(text);
  Kind = GetKind();
  askedEngines_ = engineNames;
  for (const auto& name : engineNames)
    plugin_.TranslateEx(QueryText.c_str(), LangSrc, LangTar, name.c_str(), &BeginCallback, this,
                        &ResultCallback, this);
}

void TtranslateIntf::StartPlugin() {
  plugin_.Translate(QueryText.c_str(), LangSrc, LangTar, &BeginCallback, this, &ResultCallback,
                    this);
}

bool TtranslateIntf::IsCompleted() { return plugin_.Completed() != 0; }

void TtranslateIntf::CancelPlugin() { plugin_.Cancel(); }

void TtranslateIntf::UpdatePlugin() { plugin_.UpdateConfig(); }

std::vector<TEngineOutcome> TtranslateIntf::Outcomes() const {
  if (!plugin_.getRunOutcomes) return {};
  const vostra_char16* report = plugin_.getRunOutcomes();
  if (!report) return {};
  std::vector<TEngineOutcome> outcomes = ParseOutcomes(report);
  // Engines asked for by name replace only their own entries: entries of other engines may be
  // left from an earlier query.
  if (!askedEngines_.empty()) {
    std::erase_if(outcomes, [this](const TEngineOutcome& o) {
      for (const auto& name : askedEngines_)
        if (EqualsIgnoreAsciiCase(name, o.EngineName)) return false;
      return true;
    });
  }
  return outcomes;
}

std::vector<std::u16string> TtranslateIntf::EngineNames() const {
  std::vector<std::u16string> names;
  const vostra_char16* list = plugin_.getEngineList ? plugin_.getEngineList() : nullptr;
  if (!list) return names;
  std::u16string_view rest(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(u',');
    if (comma != 0) names.emplace_back(rest.substr(0, comma));
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

void TtranslateIntf::BeginCallback(void* context, const vostra_char16*) {
  auto* self = static_cast<TtranslateIntf*>(context);
  try {
    Event handler;
    {
      std::lock_guard lock(self->eventsLock_);
      handler = self->onBegin_;
    }
    if (handler) handler(*self);
  } catch (...) {
    // Nothing may cross back into the plug-in.
    logging::Caught("host", "telling that an engine began");
  }
}

void TtranslateIntf::ResultCallback(void* context, const vostra_char16* document) {
  auto* self = static_cast<TtranslateIntf*>(context);
  try {
    const std::u16string_view text =
        document ? std::u16string_view(document) : std::u16string_view();
    std::lock_guard arrival(self->arrivalLock_);
    bool stored = false;
    try {
      stored = self->AddResult(text);
    } catch (...) {
      logging::Caught("host", "keeping an engine's answer");
      stored = false;
    }
    Event handler;
    DocumentHook hook;
    {
      std::lock_guard lock(self->eventsLock_);
      handler = self->onResult_;
      hook = self->onDocument_;
    }
    if (hook) hook(*self, text, stored);
    // Raised for every document, stored or not, so the window re-checks completion.
    if (handler) handler(*self);
  } catch (...) {
    logging::Caught("host", "taking an engine's answer");
  }
}

// --- result documents ---

bool AppendResult(std::u16string_view document, TtextInfoList& list) {
  const auto success = ReadSuccess(document);
  // A translation without any text is no answer.
  if (!success || success->result.length() == 0) return false;
  list.push_back({success->engineName, success->result.at(0).AsString()});
  return true;
}

bool AppendResult(std::u16string_view document, TDictResultList& list) {
  const auto success = ReadSuccess(document);
  if (!success) return false;
  TDictResult record{success->engineName, {}};
  for (size_t i = 0; i < success->result.length(); ++i) {
    const JsonValue element = success->result.at(i);
    const auto explain = element.A("Explain");
    if (!element.IsObject() || !explain) return false;
    TDictSense info{element.S("Cixing"), {}};
    for (size_t j = 0; j < explain->length(); ++j)
      info.Explain.push_back(explain->at(j).AsString());
    record.Items.push_back(std::move(info));
  }
  list.push_back(std::move(record));
  return true;
}

bool AppendResult(std::u16string_view document, TSentInfoList& list) {
  const auto success = ReadSuccess(document);
  if (!success) return false;
  TSentenceResult record{success->engineName, {}};
  for (size_t i = 0; i < success->result.length(); ++i) {
    const JsonValue element = success->result.at(i);
    if (!element.IsObject()) return false;
    record.Items.push_back({element.S("Source"), element.S("Target")});
  }
  list.push_back(std::move(record));
  return true;
}

// --- the three bindings ---

namespace {

template <class List>
std::optional<typename List::value_type> ReadRecord(std::u16string_view document) {
  List one;
  if (!AppendResult(document, one)) return std::nullopt;
  return std::move(one.front());
}

}  // namespace

bool TTextTsIntf::AddResult(std::u16string_view document) {
  auto record = ReadRecord<TtextInfoList>(document);
  if (record) Append(std::move(*record));
  return record.has_value();
}

bool TDictTsIntf::AddResult(std::u16string_view document) {
  auto record = ReadRecord<TDictResultList>(document);
  if (record) Append(std::move(*record));
  return record.has_value();
}

bool TExamTsIntf::AddResult(std::u16string_view document) {
  auto record = ReadRecord<TSentInfoList>(document);
  if (record) Append(std::move(*record));
  return record.has_value();
}

// --- TPluginBridge ---

TPluginBridge::TPluginBridge()
    : TPluginBridge(PluginFunctions::Linked("libProseFetch.so"),
                    PluginFunctions::Linked("libLexFetch.so"),
                    PluginFunctions::Linked("libSampleFetch.so")) {}

TPluginBridge::TPluginBridge(PluginFunctions text, PluginFunctions dict, PluginFunctions exam)
    : TextIntf(std::make_unique<TTextTsIntf>(text)),
      DictIntf(std::make_unique<TDictTsIntf>(dict)),
      ExamIntf(std::make_unique<TExamTsIntf>(exam)) {}

TPluginBridge::~TPluginBridge() {
  // Freed in the order of creation.
  TextIntf.reset();
  DictIntf.reset();
  ExamIntf.reset();
}

void TPluginBridge::SetLangSrc(int32_t lang) {
  TextIntf->LangSrc = DictIntf->LangSrc = ExamIntf->LangSrc = lang;
}

void TPluginBridge::SetLangTar(int32_t lang) {
  TextIntf->LangTar = DictIntf->LangTar = ExamIntf->LangTar = lang;
}

void TPluginBridge::SetOnBegin(const TtranslateIntf::Event& handler) {
  TextIntf->SetOnBegin(handler);
  DictIntf->SetOnBegin(handler);
  ExamIntf->SetOnBegin(handler);
}

void TPluginBridge::SetOnResult(const TtranslateIntf::Event& handler) {
  TextIntf->SetOnResult(handler);
  DictIntf->SetOnResult(handler);
  ExamIntf->SetOnResult(handler);
}

void TPluginBridge::UpdatePlugins() {
  TextIntf->UpdatePlugin();
  DictIntf->UpdatePlugin();
  ExamIntf->UpdatePlugin();
}

TtranslateIntf& TPluginBridge::Binding(QueryKind kind) {
  switch (kind) {
    case QueryKind::Dict: return *DictIntf;
    case QueryKind::Exam: return *ExamIntf;
    default: return *TextIntf;
  }
}

}  // namespace vostra::host
