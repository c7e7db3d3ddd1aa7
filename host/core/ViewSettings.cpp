/*
 * Keeps one process-wide copy of the [View] settings read from SysCfg.SettingsPath, hands it out
 * by reference for callers to change, and writes every key back on request. Copy() rereads
 * whenever SysCfg.SettingsPath differs from the path the copy came from, so all three public
 * functions act on the current file.
 */
#include "host/core/ViewSettings.h"

#include <filesystem>

#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "host/core/SysCfg.h"

namespace vostra::host {
namespace {

constexpr std::u16string_view kView = u"View";

TViewSettings Read() {
  TViewSettings s;
  ProfileFile ini(SysCfg.SettingsPath);
  if (!ini.Load()) return s;
  // Any Answers value other than "single" (ASCII case ignored) keeps all answers, so a missing or
  // misspelled key means true.
  s.AllAnswers = !EqualsIgnoreAsciiCase(ini.ReadString(kView, u"Answers", u"all"), u"single");
  const auto lang = [&](std::u16string_view key) {
    const long long id = ini.ReadInteger(kView, key, 0);
    // Ids outside 1..0xFFFF read as 0. For example, -3 and 70000 both give 0, the pair's default.
    return id > 0 && id <= 0xFFFF ? static_cast<int32_t>(id) : 0;
  };
  s.Text = {lang(u"TextFrom"), lang(u"TextTo")};
  s.Popup = {lang(u"PopupFrom"), lang(u"PopupTo")};
  s.JoinLines = ini.ReadInteger(kView, u"JoinLines", 0) == 1;
  return s;
}

// The copy of the settings file it was read from; read again when the program's settings file
// is another (a test's own folder).
struct Copy_ {
  std::filesystem::path from;
  TViewSettings settings;
};

TViewSettings& Copy() {
  static Copy_ copy{SysCfg.SettingsPath, Read()};
  if (copy.from != SysCfg.SettingsPath) copy = {SysCfg.SettingsPath, Read()};
  return copy.settings;
}

}  // namespace

TViewSettings& ViewSettings() { return Copy(); }

void ReloadViewSettings() { Copy() = Read(); }

bool SaveViewSettings() {
  const TViewSettings& s = Copy();
  ProfileFile ini(SysCfg.SettingsPath);
  // If the load fails and the file is not reported missing, nothing is written and false is
  // returned. A missing file is written fresh.
  if (!ini.Load() && !ini.Missing()) return false;
  ini.WriteString(kView, u"Answers", s.AllAnswers ? u"all" : u"single");
  ini.WriteString(kView, u"TextFrom", IntToStr(s.Text.Source));
  ini.WriteString(kView, u"TextTo", IntToStr(s.Text.Target));
  ini.WriteString(kView, u"PopupFrom", IntToStr(s.Popup.Source));
  ini.WriteString(kView, u"PopupTo", IntToStr(s.Popup.Target));
  ini.WriteString(kView, u"JoinLines", s.JoinLines ? u"1" : u"0");
  return ini.Save();
}

}  // namespace vostra::host
