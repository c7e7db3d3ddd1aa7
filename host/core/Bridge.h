// The host's side of the three plug-in libraries: one binding per library that starts queries,
// receives the result documents on the plug-ins' worker threads and keeps typed result lists.
//
// Typical use (window thread):
//   host::TPluginBridge bridge;                     // binds the three libraries already loaded
//   bridge.SetLangSrc(SysCfg.LangSrc); bridge.SetLangTar(SysCfg.LangTar);
//   bridge.SetOnBegin([](TtranslateIntf&) { /* post "begin" to the window, no data */ });
//   bridge.SetOnResult([](TtranslateIntf& s) { if (s.Kind == currentKind) /* post event */; });
//   bridge.TranslateDict(u"hello");
//   ... on the posted event: auto list = bridge.DictResults(); bool done = bridge.DictCompleted();
// The hooks run on worker threads: they must only post (no data) and return.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/EngineOutcome.h"
#include "vostra/PluginApi.h"

namespace vostra::host {

enum class QueryKind : uint8_t { Text = 0, Dict = 1, Exam = 2 };

// Translation result.
struct TproseFetchInfo {
  std::u16string EngineName;
  std::u16string Result;
};
using TtextInfoList = std::vector<TproseFetchInfo>;

// Dictionary result.
struct TDictSense {
  std::u16string Cixing;                // part of speech
  std::vector<std::u16string> Explain;  // explanations
};
using TDictSenses = std::vector<TDictSense>;
struct TDictResult {
  std::u16string EngineName;
  TDictSenses Items;
};
using TDictResultList = std::vector<TDictResult>;

// Example-sentence result.
struct TSentenceInfo {
  std::u16string Source;
  std::u16string Target;
};
using TSentenceArr = std::vector<TSentenceInfo>;
struct TSentenceResult {
  std::u16string EngineName;
  TSentenceArr Items;
};
using TSentInfoList = std::vector<TSentenceResult>;

// Reads one result document into the list of its kind; true when a record was appended (the
// document reports success and has the kind's fields).
bool AppendResult(std::u16string_view document, TtextInfoList& list);
bool AppendResult(std::u16string_view document, TDictResultList& list);
bool AppendResult(std::u16string_view document, TSentInfoList& list);

// The exports of one plug-in library.
struct PluginFunctions {
  decltype(&::getEngineList) getEngineList = nullptr;
  decltype(&::UpdateConfig) UpdateConfig = nullptr;
  decltype(&::Translate) Translate = nullptr;
  decltype(&::TranslateEx) TranslateEx = nullptr;
  decltype(&::Cancel) Cancel = nullptr;
  decltype(&::Completed) Completed = nullptr;
  // Optional: how the runs of the current query ended; null when the library has no such report.
  decltype(&::getRunOutcomes) getRunOutcomes = nullptr;
  // Optional: queries of their own (TPluginQuery); a library without them serves one query at
  // a time.
  decltype(&::QueryStart) QueryStart = nullptr;
  decltype(&::QueryCancel) QueryCancel = nullptr;
  decltype(&::QueryCompleted) QueryCompleted = nullptr;
  decltype(&::getQueryOutcomes) getQueryOutcomes = nullptr;
  decltype(&::QueryRelease) QueryRelease = nullptr;
  bool HasQueries() const {
    return QueryStart && QueryCancel && QueryCompleted && getQueryOutcomes && QueryRelease;
  }

  // The functions of one library file. With alreadyLoaded the library must have been loaded with
  // the program (it is linked at load time); otherwise it is loaded now and stays loaded.
  // Throws std::runtime_error when the library or an export is missing.
  static PluginFunctions Open(const std::filesystem::path& library, bool alreadyLoaded = false);
  // The library libName ("libLexFetch.so") that the program was linked with, looked up in the
  // executable's folder; loaded from there when the program was not linked with it.
  static PluginFunctions Linked(const std::string& libName);
};

class TPluginQuery;

class TtranslateIntf {
 public:
  // Raised with the binding as sender, on a plug-in worker thread.
  using Event = std::function<void(TtranslateIntf& sender)>;
  // Every document as delivered, whether it was stored or not (stored = a record was added).
  using DocumentHook =
      std::function<void(TtranslateIntf& sender, std::u16string_view document, bool stored)>;

  explicit TtranslateIntf(PluginFunctions plugin);
  virtual ~TtranslateIntf();
  TtranslateIntf(const TtranslateIntf&) = delete;
  TtranslateIntf& operator=(const TtranslateIntf&) = delete;

  std::u16string QueryText;
  std::atomic<QueryKind> Kind{QueryKind::Text};  // set from GetKind at every start
  int32_t LangSrc = 0;
  int32_t LangTar = 0;

  void SetOnBegin(Event handler);
  void SetOnResult(Event handler);
  void SetOnDocument(DocumentHook hook);

  // Starts a query of the switched-on engines: cancels the library's running engines (when Cancel
  // returns, no result of the earlier query is being or will be delivered), empties the list,
  // then calls Translate.
  void StartQuery(std::u16string_view text);
  // The same for the named engines only (TranslateEx once per name).
  void StartQueryEx(std::u16string_view text, const std::vector<std::u16string>& engineNames);

  virtual void ClearResults() = 0;
  // Reads one result document; true when a record was appended.
  virtual bool AddResult(std::u16string_view document) = 0;
  virtual QueryKind GetKind() const = 0;
  virtual void StartPlugin();
  virtual bool IsCompleted();
  virtual void CancelPlugin();
  virtual void UpdatePlugin();

  // Display names of all engines of the library, in registration order.
  std::vector<std::u16string> EngineNames() const;
  // How each engine of the current query ended (or that it still runs), in the order they were
  // started; empty when the library does not report outcomes.
  std::vector<TEngineOutcome> Outcomes() const;

 protected:
  std::mutex& Lock() const { return lock_; }
  const PluginFunctions& Plugin() const { return plugin_; }

 private:
  friend class TPluginQuery;

  static void BeginCallback(void* context, const vostra_char16* text);
  static void ResultCallback(void* context, const vostra_char16* document);

  PluginFunctions plugin_;
  std::vector<std::u16string> askedEngines_;  // StartQueryEx's names; empty for StartQuery
  mutable std::mutex lock_;                   // guards the result list of the subclass
  mutable std::mutex eventsLock_;             // guards the handlers
  // Held from storing a document to telling of it: engines deliver at once from several workers,
  // and the events come in the order of the stored records.
  std::mutex arrivalLock_;
  Event onBegin_;
  Event onResult_;
  DocumentHook onDocument_;
  // A library without queries of its own: the query that runs in it now.
  std::mutex legacyLock_;
  TPluginQuery* legacyQuery_ = nullptr;
};

// A binding with its result list: appended on worker threads, emptied and read (as a snapshot
// copy) on the window thread, always under the binding's lock.
template <class Record, QueryKind K>
class TResultListIntf : public TtranslateIntf {
 public:
  using List = std::vector<Record>;
  using TtranslateIntf::TtranslateIntf;
  ~TResultListIntf() override { CancelPlugin(); }  // no callback may outlive the list

  void ClearResults() override {
    std::lock_guard lock(Lock());
    results_.clear();
  }
  QueryKind GetKind() const override { return K; }
  List Results() const {
    std::lock_guard lock(Lock());
    return results_;
  }

 protected:
  void Append(Record record) {
    std::lock_guard lock(Lock());
    results_.push_back(std::move(record));
  }

 private:
  List results_;
};

class TTextTsIntf : public TResultListIntf<TproseFetchInfo, QueryKind::Text> {
 public:
  using TResultListIntf::TResultListIntf;
  bool AddResult(std::u16string_view document) override;
};

class TDictTsIntf : public TResultListIntf<TDictResult, QueryKind::Dict> {
 public:
  using TResultListIntf::TResultListIntf;
  bool AddResult(std::u16string_view document) override;
};

class TExamTsIntf : public TResultListIntf<TSentenceResult, QueryKind::Exam> {
 public:
  using TResultListIntf::TResultListIntf;
  bool AddResult(std::u16string_view document) override;
};

// The three bindings; the only thing the window talks to.
class TPluginBridge {
 public:
  // Binds libProseFetch.so, libLexFetch.so and libSampleFetch.so, which the program is linked
  // with. Throws std::runtime_error when one is missing.
  TPluginBridge();
  // Binds the given libraries (tests, other front ends).
  TPluginBridge(PluginFunctions text, PluginFunctions dict, PluginFunctions exam);
  ~TPluginBridge();

  void TranslateText(std::u16string_view text) { TextIntf->StartQuery(text); }
  void TranslateDict(std::u16string_view text) { DictIntf->StartQuery(text); }
  void TranslateExam(std::u16string_view text) { ExamIntf->StartQuery(text); }

  TtextInfoList TextResults() const { return TextIntf->Results(); }
  TDictResultList DictResults() const { return DictIntf->Results(); }
  TSentInfoList ExamResults() const { return ExamIntf->Results(); }

  bool TextCompleted() { return TextIntf->IsCompleted(); }
  bool DictCompleted() { return DictIntf->IsCompleted(); }
  bool ExamCompleted() { return ExamIntf->IsCompleted(); }

  void SetLangSrc(int32_t lang);
  void SetLangTar(int32_t lang);
  void SetOnBegin(const TtranslateIntf::Event& handler);
  void SetOnResult(const TtranslateIntf::Event& handler);
  // Translation, dictionary, examples, in this order.
  void UpdatePlugins();

  TtranslateIntf& Binding(QueryKind kind);

  std::unique_ptr<TTextTsIntf> TextIntf;
  std::unique_ptr<TDictTsIntf> DictIntf;
  std::unique_ptr<TExamTsIntf> ExamIntf;
};

}  // namespace vostra::host
