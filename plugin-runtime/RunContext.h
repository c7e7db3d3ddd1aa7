// One engine run as the engine sees it: the text and the service's codes for its direction, the
// abort signal and transfer log of its transfers, and what the engine says of how it ended.
// Made by the runtime for every run and handed to the engine; an engine keeps nothing of a run
// anywhere else.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/Outcome.h"
#include "web/RunControl.h"

namespace vostra {

class RunContext {
 public:
  RunContext(std::u16string engine, std::u16string text, int32_t sourceLang, int32_t targetLang,
             std::u16string sourceCode, std::u16string targetCode, RunControl& control)
      : engine_(std::move(engine)),
        text_(std::move(text)),
        sourceLang_(sourceLang),
        targetLang_(targetLang),
        sourceCode_(std::move(sourceCode)),
        targetCode_(std::move(targetCode)),
        control_(control) {}

  const std::u16string& Engine() const { return engine_; }
  const std::u16string& Text() const { return text_; }
  int32_t SourceLang() const { return sourceLang_; }
  int32_t TargetLang() const { return targetLang_; }
  const std::u16string& SourceCode() const { return sourceCode_; }
  const std::u16string& TargetCode() const { return targetCode_; }

  // The abort signal and transfer log, for the run's transfers and waits.
  RunControl& Control() const { return control_; }
  bool Aborted() const { return control_.Aborted(); }

  // Says how the run ended when it has no answer and the transfers alone cannot tell: the
  // service answered without an entry (NotFound), the answer could not be read (Unreadable), or
  // the engine lacks its address or key (NotConfigured, which no later report and no transfer
  // failure overrides). After an error status the transfer decides the outcome, and a detail
  // reported here (the service's own message) replaces its "HTTP N".
  void Report(Outcome kind, std::string detail = {});
  const std::optional<RunOutcome>& Reported() const { return reported_; }

  // The engine's base address in `section` of services.ini; empty, with the run reported not
  // configured, when there is none.
  std::u16string ConfiguredBase(std::u16string_view section);

  // The value of `name` in the engine's section of keys.ini (UTF-8, trimmed); empty when unset.
  std::string Key(std::u16string_view name) const;
  // True when every named key has a value; otherwise the run is reported not configured.
  bool HasKeys(const std::vector<std::u16string>& names);
  // The names whose values are secrets: kept out of every reported detail.
  void SetSecretNames(std::vector<std::u16string> names) { secretNames_ = std::move(names); }

  // A message of the service fit for the outcome: one line, at most 200 bytes, none of the
  // engine's secrets in it.
  std::string ServiceMessage(std::string_view text) const;
  // Reports the run as `kind` with the service's message.
  std::nullopt_t Refused(Outcome kind, std::string_view message);
  // The answer was not in the expected shape.
  std::nullopt_t Unreadable(std::string_view what);

 private:
  std::u16string engine_;
  std::u16string text_;
  int32_t sourceLang_;
  int32_t targetLang_;
  std::u16string sourceCode_;
  std::u16string targetCode_;
  RunControl& control_;
  std::optional<RunOutcome> reported_;
  std::vector<std::u16string> secretNames_;
};

}  // namespace vostra
