// How the query views show answers and which languages they ask in, kept in cnfg.ini:
//   [View] Answers=all|single   every answer as a card (全部) or one engine's page (逐个)
//          TextFrom, TextTo     the 翻译 tab's language bar (0 = 自动; TextTo 0 = the settings'
//          PopupFrom, PopupTo   language that is not Chinese), the popup's
//          JoinLines=0|1        合并换行 of the 翻译 tab
// One copy per process, read on first use (and again for another settings file); each change is
// written at once.
#pragma once
#include <cstdint>
#include <string_view>

namespace vostra::host {

struct TLanguagePair {
  int32_t Source = 0;  // kLangAuto
  int32_t Target = 0;  // 0: the settings' language that is not Chinese
};

struct TViewSettings {
  bool AllAnswers = true;
  TLanguagePair Text;
  TLanguagePair Popup;
  bool JoinLines = false;
};

// The process's copy of SysCfg's settings file.
TViewSettings& ViewSettings();
// Reads the copy again (a test's new settings file).
void ReloadViewSettings();
// Writes the copy's keys; false when the file could not be written or read.
bool SaveViewSettings();

}  // namespace vostra::host
