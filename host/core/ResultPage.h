// Result pages: the page bodies of the three query kinds, the no-result fragments, and the
// assembly of a page from the template files/model.html into result0.html / result1.html.
// Every text that comes from the user or a service is HTML-escaped here.
//
// Typical use (window thread):
//   ResultPages pages(SysCfg.ResultFile0, SysCfg.ResultFile1);
//   std::u16string model = ReadModelText(SysCfg.ModelFile);          // once, may throw
//   auto file = pages.ShowBody(model, currentText, DictBody(results[i]));  // may throw
//   browser->load(QUrl::fromLocalFile(QString::fromStdString(file.string())));
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Bridge.h"
#include "host/core/EngineOutcome.h"

namespace vostra::host {

// & < > " ' as character references.
std::u16string HtmlEscape(std::u16string_view text);

// The template text: BOM decides the encoding (UTF-8, UTF-16LE/BE); without one, UTF-8 when the
// bytes are valid UTF-8, otherwise the Chinese code page (GB18030). Lines joined with CR LF, each
// ended by CR LF. Throws std::runtime_error when the file cannot be read.
std::u16string ReadModelText(const std::filesystem::path& modelFile);

// Bodies: lines each ended by CR LF.
std::u16string DictBody(const TDictResult& result);      // "      &nbsp;%s<br>" per explanation
std::u16string ExamBody(const TSentenceResult& result);  // numbered source, then target
std::u16string TextBody(const TproseFetchInfo& result);  // the text, line by line

// The heading written into a tab's page when its query starts: "<BR><h4>&nbsp;&nbsp;%s</h4>".
std::u16string QueryHeading(std::u16string_view text);

// The no-result page's fragments.
std::u16string NoResultButtons();  // <li ... id="btn0">Sorry!</li>
std::u16string NoResultBody();     // <div ... id="body0">...未找到相关翻译结果！...</div>
std::u16string NoResultScript();   // tab.addTab($('btn0'), $('body0'));
// The same fragments for the engines that did not answer: unless every one of them found
// nothing, the button reads "无结果" and the message names the causes counted (NoAnswerSummary)
// instead of "not found"; under it every engine with its reason ("必应 — 超时<br>"). Exactly the
// fragments above when there is no engine to list.
std::u16string NoResultButtons(const std::vector<TEngineOutcome>& unanswered);
std::u16string NoResultBody(const std::vector<TEngineOutcome>& unanswered);

// Engines that did not answer, as the window shows them.
// The engine list's entry: "必应 — 超时".
std::u16string UnansweredEntry(const TEngineOutcome& outcome);
// The page body of such an engine: its entry as a heading, the explanation, the service's or
// plug-in's detail, the time the run took and, for a suspended engine, the pause still left
// `sinceReportMs` after the report was read. Lines each ended by CR LF.
std::u16string OutcomeBody(const TEngineOutcome& outcome, int64_t sinceReportMs = 0);

// First occurrence only, matched with case.
std::u16string ReplaceFirst(std::u16string_view text, std::u16string_view from,
                            std::u16string_view to);
// Every line break (CR LF, CR, LF) as CR LF, the last line ended by CR LF.
std::u16string NormaliseLines(std::u16string_view text);

// The page texts, before they are written.
std::u16string BuildBodyPage(std::u16string_view modelText, std::u16string_view currentText,
                             std::u16string_view body);
std::u16string BuildTabsPage(std::u16string_view modelText, std::u16string_view currentText,
                             std::u16string_view buttons, std::u16string_view body,
                             std::u16string_view script);

// A result page that could not be written: the file and the system's reason
// ("Permission denied", "No space left on device", ...).
class ResultFileError : public std::runtime_error {
 public:
  ResultFileError(std::filesystem::path file, std::string reason);
  const std::filesystem::path& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

// The two result files, used in turn by every tab.
class ResultPages {
 public:
  ResultPages(std::filesystem::path file0, std::filesystem::path file1);

  // Writes the page (UTF-8 with BOM) into the next result file and returns its path.
  // Throws ResultFileError when the file cannot be written.
  std::filesystem::path ShowBody(std::u16string_view modelText, std::u16string_view currentText,
                                 std::u16string_view body);
  std::filesystem::path ShowTabs(std::u16string_view modelText, std::u16string_view currentText,
                                 std::u16string_view buttons, std::u16string_view body,
                                 std::u16string_view script);
  // The no-result page, with the engines that did not answer and why.
  std::filesystem::path ShowNoResult(std::u16string_view modelText, std::u16string_view currentText,
                                     const std::vector<TEngineOutcome>& unanswered = {});

  // The file written last; empty before the first page.
  const std::filesystem::path& ResultFile() const { return resultFile_; }

 private:
  std::filesystem::path Write(std::u16string_view page);

  std::filesystem::path file0_, file1_, resultFile_;
};

}  // namespace vostra::host
