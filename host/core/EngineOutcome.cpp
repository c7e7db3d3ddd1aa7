/*
 * Reads the plug-ins' outcome report, a JSON array of objects, into TEngineOutcome records, and
 * words each outcome through one table keyed by outcome code that holds the short Chinese reason,
 * the longer Chinese explanation and the English text. The "http-status" code bypasses its table
 * wording wherever the status number is needed. NoAnswerSummary is built on OutcomeReason, so
 * engines that answered or are still running add nothing to the summary.
 */
#include "host/core/EngineOutcome.h"

#include <algorithm>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/Json.h"

namespace vostra::host {
namespace {

// One row per outcome code: the same outcome in its three wordings.
struct Wording {
  std::string_view code;
  std::u16string_view reason;       // beside the engine's name
  std::u16string_view explanation;  // on its page
  std::string_view english;
};

// "http-status" is worded with its status number.
constexpr Wording kWordings[] = {
    {"not-found", u"未找到", u"该服务已回答，但没有找到相关结果。", "not found"},
    {"direction-unsupported", u"不支持该方向", u"该引擎不支持当前的翻译方向。",
     "direction not supported"},
    {"not-configured", u"未配置", u"该引擎尚未配置服务地址或密钥，请在设置中填写。",
     "not configured"},
    {"cannot-connect", u"无法连接", u"无法连接到该服务：请检查网络或代理设置，或该服务已关闭。",
     "cannot connect"},
    {"timed-out", u"超时", u"该服务在规定时间内没有回答。", "timed out"},
    {"http-status", u"HTTP", u"该服务返回了错误状态。", "HTTP"},
    {"too-many-requests", u"请求过多", u"该服务认为请求过多（或要求验证码），请稍后再试。",
     "too many requests"},
    {"unreadable", u"无法读取回答", u"该服务的回答无法读取，可能其格式已经改变。",
     "unreadable answer"},
    {"cancelled", u"已取消", u"查询已取消。", "cancelled"},
    {"internal", u"内部错误", u"程序内部出错。", "internal error"},
    {"suspended", u"暂停",
     u"该服务最近多次无法连接或超时，暂时跳过以免拖慢每次查询；到时会自动重试。", "suspended"},
};

// Linear scan of the table; null for an unknown code, which each caller words on its own.
const Wording* Find(std::string_view code) {
  for (const auto& w : kWordings)
    if (w.code == code) return &w;
  return nullptr;
}

}  // namespace

std::vector<TEngineOutcome> ParseOutcomes(std::u16string_view report) {
  std::vector<TEngineOutcome> out;
  const auto list = web::JsonValue::Parse(report);
  // Anything but a JSON array gives an empty list, so an unreadable report shows as no outcomes.
  if (!list || !list->IsArray()) return out;
  for (size_t i = 0; i < list->length(); ++i) {
    const web::JsonValue e = list->at(i);
    // Elements that are not objects are skipped rather than ending the parse.
    if (!e.IsObject()) continue;
    TEngineOutcome o;
    o.EngineName = e.S("EngineName");
    o.Outcome = ToUtf8(e.S("Outcome"));
    o.Status = static_cast<long>(e.I("Status"));
    o.Detail = ToUtf8(e.S("Detail"));
    o.Ms = e.I("Ms");
    if (const auto requests = e.A("Requests")) {
      for (size_t k = 0; k < requests->length(); ++k) {
        const web::JsonValue r = requests->at(k);
        o.Requests.push_back({ToUtf8(r.S("Method")), ToUtf8(r.S("Address")),
                              static_cast<long>(r.I("Status")), r.I("Bytes"), r.I("Ms")});
      }
    }
    // An entry without an engine name or an outcome code is dropped.
    if (!o.EngineName.empty() && !o.Outcome.empty()) out.push_back(std::move(o));
  }
  return out;
}

std::u16string OutcomeReason(const TEngineOutcome& outcome) {
  if (outcome.Answered() || outcome.Running()) return {};
  // Checked before the table, whose row holds only "HTTP"; status 503 gives "HTTP 503".
  if (outcome.Outcome == "http-status") return u"HTTP " + IntToStr(outcome.Status);
  const Wording* w = Find(outcome.Outcome);
  return w ? std::u16string(w->reason) : u"未知原因";
}

std::u16string OutcomeExplanation(const TEngineOutcome& outcome) {
  if (outcome.Answered()) return u"该服务已回答。";
  if (outcome.Running()) return u"正在查询……";
  const Wording* w = Find(outcome.Outcome);
  std::u16string text = w ? std::u16string(w->explanation) : u"原因未知。";
  // The table's generic sentence is replaced by one that carries the status number.
  if (outcome.Outcome == "http-status")
    text = u"该服务返回了错误状态 HTTP " + IntToStr(outcome.Status) + u"。";
  return text;
}

std::string OutcomeReasonText(const TEngineOutcome& outcome) {
  if (outcome.Answered()) return "answered";
  if (outcome.Running()) return "running";
  if (outcome.Outcome == "http-status") return "HTTP " + std::to_string(outcome.Status);
  const Wording* w = Find(outcome.Outcome);
  // An unknown code is shown as the code itself, so the terminal still gets a reason.
  return w ? std::string(w->english) : outcome.Outcome;
}

std::u16string NoAnswerSummary(const std::vector<TEngineOutcome>& unanswered) {
  // Reasons are compared as worded, so two HTTP outcomes count together only when their status
  // numbers match.
  std::vector<std::pair<std::u16string, int>> counts;  // in order of first appearance
  for (const auto& outcome : unanswered) {
    const std::u16string reason = OutcomeReason(outcome);
    if (reason.empty()) continue;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& c) { return c.first == reason; });
    if (it == counts.end())
      counts.emplace_back(reason, 1);
    else
      ++it->second;
  }
  // The stable sort keeps first-appearance order among equal counts; for timed-out,
  // cannot-connect, cannot-connect the text ends "无法连接 2，超时 1".
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::u16string text = u"没有引擎给出结果";
  for (size_t i = 0; i < counts.size(); ++i)
    text += (i == 0 ? u"：" : u"，") + counts[i].first + u" " + IntToStr(counts[i].second);
  return text;
}

// all_of is true for an empty list, so having no outcomes counts as only not-found.
bool OnlyNotFound(const std::vector<TEngineOutcome>& unanswered) {
  return std::all_of(unanswered.begin(), unanswered.end(),
                     [](const TEngineOutcome& o) { return o.Outcome == "not-found"; });
}

}  // namespace vostra::host
