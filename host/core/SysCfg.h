// The host's settings record SysCfg and its file files/cnfg.ini, the language table and the
// user-interface texts of UI.Dat.
//
// Typical use (window thread only, no locking): the record is read anywhere as SysCfg; the
// settings service (host/core/Settings.h) loads it, changes it and writes it back.
//   const int32_t source = SysCfg.LangSrc;
//   Settings::Instance().SaveChoices([](TSysCfg& cfg) { cfg.LangSrc = 2052; });
//   std::u16string title = UIText(u"", u"application", u"Title", u"Vostra翻译一站通");
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AppPaths.h"
#include "common/LangIds.h"

namespace vostra::host {

// What the last update check found (update.ini); empty until then.
struct TUpdateInfo {
  std::u16string NewVersion;
  std::u16string DownloadUrl;
  std::u16string UpdateDate;
  std::u16string UpdateSize;
  bool MustUpgrade = false;
  std::u16string Note;
  std::u16string Signature;  // base64 Ed25519 signature of the updater (key "signature")
};

struct TSysCfg {
  std::u16string Ver;  // [cfg] ver, default "0.0.0.1"
  // The folder of the shipped pages and data (html/, UI.Dat): the program folder of a portable
  // copy, share/vostra of an installed one. The files below are named by vostra::AppPaths.
  std::filesystem::path AppFolder;
  std::filesystem::path SettingsPath;    // files/cnfg.ini
  std::filesystem::path ServicesPath;    // files/services.ini
  std::filesystem::path DownloadFolder;  // where update.ini and update.exe go
  // Why files/cnfg.ini exists but could not be read; empty when it was read or is missing. The
  // record then holds defaults, and SaveSysCfg leaves the file alone.
  std::u16string SettingsError;
  std::filesystem::path DictHistoryFile;  // files/DictHis.dat
  std::filesystem::path ExamHistoryFile;  // files/ExamHis.dat
  std::filesystem::path TextHistoryFile;  // files/TSHis.dat
  int32_t LangSrc = 1033;                 // [cfg] langsrc
  int32_t LangTar = 2052;                 // [cfg] langtar
  std::filesystem::path ModelFile;        // files/model.html
  std::filesystem::path ResultFile0;      // result0.html (no files/ sub-folder)
  std::filesystem::path ResultFile1;      // result1.html
  // Engine switches as "name=value" lines in file order; "1" means on (see SwitchOn).
  std::vector<std::u16string> DictSwitches;  // [DictTS]
  std::vector<std::u16string> TextSwitches;  // [TextTS]
  std::vector<std::u16string> ExamSwitches;  // [ExamTS]
  int32_t TreeWidth = 121;                   // [setup] TreeWidth
  // Page-address templates with three "%s" (user, password, version): fill with PageUrl.
  std::u16string DictWelcomeUrl;
  std::u16string ExamWelcomeUrl;
  std::u16string TranWelcomeUrl;
  std::u16string PassWelcomeUrl;
  std::u16string HelpUrl;
  std::u16string ManualTranslateUrl;
  std::u16string RegistryUrl;  // plain address
  std::u16string LoginAdUrl;   // template
  std::u16string UpdateUrl;    // plain address of update.ini; empty: no update check
  TUpdateInfo UpdateInfo;
  std::u16string SessionName;  // set by a successful login (ParseSession)
  std::u16string SessionId;
  // Key text of the credential cipher, [cfg] CredentialKey, default "Kvint 1994.7.18".
  std::u16string CredentialKey;
  // Public key that signs the updater: base64 of the raw 32-byte Ed25519 key, [cfg] UpdateKey.
  std::u16string UpdateKey;
};

// The one settings record of the process, read-only: Settings owns it and alone changes it.
extern const TSysCfg& SysCfg;

// Builds the record from the settings file of vostra::AppPaths::Current() (files/cnfg.ini of
// $VOSTRA_HOME or the executable's folder, or the user's cnfg.ini once installed). A missing
// file gives every default. The second form reads a portable program folder.
void LoadSysCfg(TSysCfg& cfg);
void LoadSysCfg(TSysCfg& cfg, const std::filesystem::path& programFolder);
void LoadSysCfg(TSysCfg& cfg, const AppPaths& paths);
// Writes [cfg] langsrc/langtar and the three switch sections back; nothing else. False when the
// file could not be written, or could not be read (at load or now): it is never written over.
bool SaveSysCfg(const TSysCfg& cfg);

// The welcome-page template of a key of [url] (DictWelcome, ExamWelcome, TranWelcome,
// PassWelcome) with its composed default, after the local-file rule.
std::u16string ReadPageUrl(const TSysCfg& cfg, std::u16string_view key);
// A value that names no web address becomes "file://" + program folder + value.
std::u16string ApplyLocalFileRule(const std::filesystem::path& programFolder,
                                  std::u16string_view value);

// Fills "%s" placeholders in order ("%%" is a literal percent sign). Nothing when the template
// holds any other "%" sequence or more "%s" than arguments.
std::optional<std::u16string> FormatTemplate(std::u16string_view tmpl,
                                             const std::vector<std::u16string_view>& args);
// A platform page address: the template filled with the percent-encoded user name, the
// percent-encoded password and the version. Empty when the template cannot be filled.
std::u16string PageUrl(std::u16string_view tmpl, std::u16string_view userName,
                       std::u16string_view password, std::u16string_view version);

// The language table: 2052 中文, 1033 英文, 1041 日文, 1042 韩文.
inline constexpr std::array<int32_t, 4> LangIds = {kLangChinese, kLangEnglish, kLangJapanese,
                                                   kLangKorean};
extern const std::array<std::u16string, 4> LangNames;
// Row 0..3 of the id, -1 when it is not in the table.
int LangIndex(int32_t langId);

// The direction rule: the two sides differ, and one of them is Chinese. `chosen` is the side the
// user just set; the other side gives way: when both are equal it becomes English if the chosen
// side is Chinese, Chinese otherwise (for a chosen target: Chinese if it is English, English
// otherwise); when neither side is Chinese it becomes Chinese, and the result says so (the
// settings dialog tells the user).
enum class DirectionSide { Source, Target };
bool ChineseForced(int32_t& source, int32_t& target, DirectionSide chosen);

// Switch lines "name=value".
std::u16string SwitchName(std::u16string_view line);
bool SwitchOn(std::u16string_view line);        // the value is exactly "1"
void SetSwitch(std::u16string& line, bool on);  // value becomes "1" or "0"; the name stays

// A text of UI.Dat in the program folder: section = form name (empty for none), key =
// component + "_" + property. The built-in text stands in when the key is missing or empty and
// when the file cannot be read. A missing key is added with an empty value, to a readable or a
// missing file of a portable copy only: a file that could not be read is left as it is, and an
// installed copy's shipped file is never written.
std::u16string UIText(std::u16string_view form, std::u16string_view component,
                      std::u16string_view property, std::u16string_view builtIn);

// Decimal integer (optionally 0x/$ hexadecimal) with optional sign; the default otherwise.
long long StrToIntDef(std::u16string_view text, long long defaultValue);

}  // namespace vostra::host
