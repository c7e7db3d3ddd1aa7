// How the engines of a query ended, as the plug-ins report it beside their result documents:
// read from the report, and put into words for the window (Chinese) and the terminal (English).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::host {

struct TEngineRequest {
  std::string Method;
  std::string Address;  // secrets already removed by the plug-in
  long Status = 0;
  int64_t Bytes = 0;
  int64_t Ms = 0;
};

struct TEngineOutcome {
  std::u16string EngineName;
  std::string Outcome;  // "answered", "not-found", ..., or "running"
  long Status = 0;      // HTTP status where one decided the outcome
  std::string Detail;
  int64_t Ms = 0;
  std::vector<TEngineRequest> Requests;

  bool Answered() const { return Outcome == "answered"; }
  bool Running() const { return Outcome == "running"; }
};

// The entries of a report (the plug-ins' getRunOutcomes text); nothing for an unreadable one.
std::vector<TEngineOutcome> ParseOutcomes(std::u16string_view report);

// The short reason shown beside an engine that did not answer ("超时", "HTTP 503", ...); empty for
// an answered or running engine.
std::u16string OutcomeReason(const TEngineOutcome& outcome);
// A sentence for the page of such an engine: what happened, and what the user can do.
std::u16string OutcomeExplanation(const TEngineOutcome& outcome);
// The reason in English, for the command line ("timed out", "HTTP 503", ...).
std::string OutcomeReasonText(const TEngineOutcome& outcome);

// Why a query ended without any answer, the reasons counted, most first:
// "没有引擎给出结果：无法连接 12，未配置 8"; without reasons "没有引擎给出结果".
std::u16string NoAnswerSummary(const std::vector<TEngineOutcome>& unanswered);
// True when every engine was reached and found nothing (or no reasons are known): the plain
// "not found" of the result page then tells the truth.
bool OnlyNotFound(const std::vector<TEngineOutcome>& unanswered);

}  // namespace vostra::host
