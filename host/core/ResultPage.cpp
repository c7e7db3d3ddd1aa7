/*
 * Builds the HTML result pages from a page template and writes them to two files in turn.
 * ReadModelText decodes the template, by mark, UTF-8 validity or the Chinese code page, and
 * normalises every line to CRLF. The body builders escape engine text into HTML fragments, and the
 * no-result and outcome builders describe engines that gave no answer. Build*Page fills the
 * placeholders in a fixed order, renormalising lines after each. ResultPages::Write alternates
 * between file0 and file1 and writes with a UTF-8 mark, throwing ResultFileError on any system
 * failure.
 */
#include "host/core/ResultPage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::host {
namespace {

constexpr std::u16string_view kCrLf = u"\r\n";

// An odd trailing byte is dropped: 5 bytes give 2 characters. Little-endian bytes 0x41 0x00 give
// 'A'.
std::u16string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return text;
}

// The query text inside a page: escaped, and with "$" as a reference so that a query cannot
// form one of the later placeholders.
std::u16string SourceText(std::u16string_view currentText) {
  // Escaping must come first; replacing "$" beforehand would let HtmlEscape turn the "&" of
  // "&#36;" into "&amp;".
  return ReplaceAll(HtmlEscape(currentText), u"$", u"&#36;");
}

// Unbuffered, so that every failure (also a full disk, which a buffered stream only meets when
// it is closed) is seen here, with the system's reason.
void WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
  const auto fail = [&file](int error) {
    throw ResultFileError(file, std::generic_category().message(error));
  };
  // O_TRUNC keeps the tail of a longer earlier page from surviving after a shorter page is
  // written.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(errno);
  while (!bytes.empty()) {
    // write may accept only part of the data, so the loop continues with the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes is reported as EIO, so the loop cannot spin without progress.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail(error);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // A close interrupted by a signal is not reported as a failure; any other close error is.
  if (::close(fd) != 0 && errno != EINTR) fail(errno);
}

}  // namespace

// Both quote characters are escaped too, so escaped text can also sit inside quoted attribute
// values.
std::u16string HtmlEscape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Each line that SplitLines yields ends with CRLF, so the result ends with CRLF even when the
// input did not.
std::u16string NormaliseLines(std::u16string_view text) {
  std::u16string out;
  for (const auto& line : SplitLines(text)) {
    out += line;
    out += kCrLf;
  }
  return out;
}

std::u16string ReadModelText(const std::filesystem::path& modelFile) {
  std::ifstream in(modelFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the page template " + modelFile.string());
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string bytes = buf.str();
  const std::string_view view(bytes);
  std::u16string text;
  // The marks are tested before UTF-8 validity, so a template carrying a UTF-16 mark is never read
  // as UTF-8.
  if (view.starts_with("\xEF\xBB\xBF"))
    text = FromUtf8(view.substr(3));
  else if (view.starts_with("\xFF\xFE"))
    text = FromUtf16(view.substr(2), false);
  else if (view.starts_with("\xFE\xFF"))
    text = FromUtf16(view.substr(2), true);
  else if (IsValidUtf8(view))
    text = FromUtf8(view);  // the shipped template: UTF-8 without a mark
  else
    text = FromGb18030(view);  // a template saved in the Chinese code page
  return NormaliseLines(text);
}

std::u16string DictBody(const TDictResult& result) {
  std::u16string body;
  for (const auto& entry : result.Items)
    for (const auto& explain : entry.Explain)
      body += u"      &nbsp;" + HtmlEscape(explain) + u"<br>\r\n";
  return body;
}

std::u16string ExamBody(const TSentenceResult& result) {
  std::u16string body;
  int n = 0;
  for (const auto& pair : result.Items) {
    // Numbering restarts at 1 on each call: "1.&nbsp;source", then the target line with a blank
    // line after it.
    body += u"      " + IntToStr(++n) + u".&nbsp;" + HtmlEscape(pair.Source) + u"<br>\r\n";
    body += u"      &nbsp;" + HtmlEscape(pair.Target) + u"<br><br>\r\n";
  }
  return body;
}

std::u16string TextBody(const TproseFetchInfo& result) {
  return NormaliseLines(HtmlEscape(result.Result));
}

std::u16string QueryHeading(std::u16string_view text) {
  return u"<BR><h4>&nbsp;&nbsp;" + HtmlEscape(text) + u"</h4>";
}

std::u16string NoResultButtons() {
  return u"<li class=\"fl font_blue tab_current font_black\" id=\"btn0\">Sorry!</li>";
}

std::u16string NoResultBody() {
  return u"<div class=\"tab_div fl\" style=\"display: block;\" id=\"body0\"><div "
         u"class=\"tab_content\"><b class=\"wdEnenWord\">未找到相关翻译结果！</b></div></div>";
}

std::u16string NoResultScript() { return u"tab.addTab($('btn0'), $('body0'));"; }

std::u16string NoResultButtons(const std::vector<TEngineOutcome>& unanswered) {
  // Only when OnlyNotFound holds does the button keep "Sorry!"; otherwise its label reads 无结果.
  if (OnlyNotFound(unanswered)) return NoResultButtons();
  return ReplaceFirst(NoResultButtons(), u">Sorry!<", u">无结果<");
}

std::u16string NoResultBody(const std::vector<TEngineOutcome>& unanswered) {
  // With no outcomes, the page shows the plain not-found message and no engine list.
  if (unanswered.empty()) return NoResultBody();
  std::u16string body = NoResultBody();
  // "Not found" only where the services were asked and found nothing; otherwise the causes.
  if (!OnlyNotFound(unanswered))
    body = ReplaceFirst(body, u"未找到相关翻译结果！", HtmlEscape(NoAnswerSummary(unanswered)));
  std::u16string list;
  // Each engine gets its own line in the form "name — reason".
  for (const auto& outcome : unanswered) list += u"<br>" + HtmlEscape(UnansweredEntry(outcome));
  // The engines go inside the message's block, after the message itself.
  return ReplaceFirst(body, u"</b></div></div>", u"</b><br>" + list + u"</div></div>");
}

namespace {

// "35 毫秒", "2.0 秒".
std::u16string Duration(int64_t ms) {
  // Negative values show as "0 毫秒". 1949 ms gives (1949+50)/100 = 19 tenths, "1.9 秒"; 1950 gives
  // 20, "2.0 秒".
  if (ms < 1000) return IntToStr(std::max<int64_t>(ms, 0)) + u" 毫秒";
  const int64_t tenths = (ms + 50) / 100;
  return IntToStr(tenths / 10) + u"." + IntToStr(tenths % 10) + u" 秒";
}

// The pause a suspended engine had left when it was reported: its detail reads "for N s".
std::optional<int64_t> PauseLeftMs(const TEngineOutcome& outcome) {
  std::string_view detail = outcome.Detail;
  if (!detail.starts_with("for ") || !detail.ends_with(" s")) return std::nullopt;
  // "for 30 s" leaves "30", which becomes 30000 ms.
  detail = detail.substr(4, detail.size() - 6);
  // The limit of nine digits keeps stoll and the multiplication by 1000 within int64_t.
  if (detail.empty() || detail.size() > 9 ||
      detail.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::stoll(std::string(detail)) * 1000;
}

std::u16string PauseLeft(int64_t ms) {
  if (ms <= 0) return u"暂停已结束，下一次查询会再试该服务";
  // Seconds round up: 1 ms gives "约 1 秒"; 61500 ms gives 62 s, "约 1 分 2 秒"; 120000 ms gives "约 2
  // 分".
  const int64_t seconds = (ms + 999) / 1000;
  if (seconds < 60) return u"约 " + IntToStr(seconds) + u" 秒";
  const std::u16string rest = seconds % 60 ? u" " + IntToStr(seconds % 60) + u" 秒" : u"";
  return u"约 " + IntToStr(seconds / 60) + u" 分" + rest;
}

}  // namespace

std::u16string UnansweredEntry(const TEngineOutcome& outcome) {
  return outcome.EngineName + u" — " + OutcomeReason(outcome);
}

std::u16string OutcomeBody(const TEngineOutcome& outcome, int64_t sinceReportMs) {
  const auto line = [](std::u16string_view text) {
    return u"      &nbsp;" + HtmlEscape(text) + u"<br>\r\n";
  };
  std::u16string body =
      u"      <b class=\"wdEnenWord\">" + HtmlEscape(UnansweredEntry(outcome)) + u"</b><br>\r\n";
  body += line(OutcomeExplanation(outcome));
  // The time elapsed since the report is subtracted, so the remaining pause shown counts down. The
  // detail is shown only when it is not a readable pause.
  const std::optional<int64_t> pause =
      outcome.Outcome == "suspended" ? PauseLeftMs(outcome) : std::nullopt;
  if (pause)
    body += line(u"剩余暂停时间：" + PauseLeft(*pause - sinceReportMs));
  else if (!outcome.Detail.empty())
    body += line(u"详情：" + FromUtf8(outcome.Detail));
  body += line(u"用时：" + Duration(outcome.Ms));
  return body;
}

std::u16string ReplaceFirst(std::u16string_view text, std::u16string_view from,
                            std::u16string_view to) {
  // An empty search string returns the text unchanged instead of inserting `to` at the start.
  const size_t pos = from.empty() ? std::u16string_view::npos : text.find(from);
  if (pos == std::u16string_view::npos) return std::u16string(text);
  std::u16string out(text.substr(0, pos));
  out += to;
  out += text.substr(pos + from.size());
  return out;
}

std::u16string BuildBodyPage(std::u16string_view modelText, std::u16string_view currentText,
                             std::u16string_view body) {
  std::u16string page =
      NormaliseLines(ReplaceFirst(modelText, u"$SOURCE$", SourceText(currentText)));
  return NormaliseLines(ReplaceFirst(page, u"$TABBODY$", body));
}

std::u16string BuildTabsPage(std::u16string_view modelText, std::u16string_view currentText,
                             std::u16string_view buttons, std::u16string_view body,
                             std::u16string_view script) {
  std::u16string page =
      NormaliseLines(ReplaceFirst(modelText, u"$SOURCE$", SourceText(currentText)));
  page = NormaliseLines(ReplaceFirst(page, u"$TABBUTTON$", buttons));
  page = NormaliseLines(ReplaceFirst(page, u"$TABBODY$", body));
  return NormaliseLines(ReplaceFirst(page, u"$TABSCRIPT$", script));
}

ResultFileError::ResultFileError(std::filesystem::path file, std::string reason)
    : std::runtime_error("cannot write " + file.string() + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

ResultPages::ResultPages(std::filesystem::path file0, std::filesystem::path file1)
    : file0_(std::move(file0)), file1_(std::move(file1)) {}

std::filesystem::path ResultPages::Write(std::u16string_view page) {
  // The files alternate, so the browser always loads a file other than the one it shows.
  resultFile_ =
      EqualsIgnoreCase(FromUtf8(resultFile_.string()), FromUtf8(file0_.string())) ? file1_ : file0_;
  WriteFileBytes(resultFile_, "\xEF\xBB\xBF" + ToUtf8(page));
  return resultFile_;
}

std::filesystem::path ResultPages::ShowBody(std::u16string_view modelText,
                                            std::u16string_view currentText,
                                            std::u16string_view body) {
  return Write(BuildBodyPage(modelText, currentText, body));
}

std::filesystem::path ResultPages::ShowTabs(std::u16string_view modelText,
                                            std::u16string_view currentText,
                                            std::u16string_view buttons, std::u16string_view body,
                                            std::u16string_view script) {
  return Write(BuildTabsPage(modelText, currentText, buttons, body, script));
}

std::filesystem::path ResultPages::ShowNoResult(std::u16string_view modelText,
                                                std::u16string_view currentText,
                                                const std::vector<TEngineOutcome>& unanswered) {
  return ShowTabs(modelText, currentText, NoResultButtons(unanswered), NoResultBody(unanswered),
                  NoResultScript());
}

}  // namespace vostra::host
