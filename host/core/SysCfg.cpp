/*
 * Builds the settings record from the settings file and writes part of it back, with small helpers
 * for the rest of the host. LoadSysCfg first fills the record's path fields from AppPaths, then
 * reads values. ReadPageUrl reads SettingsPath, ServicesPath and AppFolder from the record, so
 * those fields must be set before it runs. Default page addresses are composed from the [host]
 * roots of the services file, and the local-file rule turns non-web values into file addresses.
 * SaveSysCfg re-reads the file and overwrites only the language keys and switch lines, so every
 * other key survives.
 */
#include "host/core/SysCfg.h"

#include <algorithm>
#include <limits>

#include "common/EncodeUrl.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::host {

const std::array<std::u16string, 4> LangNames = {u"中文", u"英文", u"日文", u"韩文"};

namespace {

constexpr std::u16string_view kDefaultCredentialKey = u"Kvint 1994.7.18";
// Used when files/services.ini names no host: nothing leaves the machine.
constexpr std::u16string_view kFallbackRoot = u"http://localhost";

// A root address of [host] in files/services.ini, without a trailing "/".
std::u16string HostRoot(const std::filesystem::path& servicesFile, std::u16string_view key) {
  std::u16string root = ReadProfileString(servicesFile, u"host", key, kFallbackRoot);
  while (!root.empty() && root.back() == u'/') root.pop_back();
  return root.empty() ? std::u16string(kFallbackRoot) : root;
}

// The three "%s" are left for PageUrl: an active of "help" gives root +
// "/vostratranslate/client.php?active=help&user=%s&pwd=%s&ver=%s".
std::u16string ClientPage(const std::u16string& siteRoot, std::u16string_view active) {
  return siteRoot + u"/vostratranslate/client.php?active=" + std::u16string(active) +
         u"&user=%s&pwd=%s&ver=%s";
}

int32_t ReadInt32(const ProfileFile& profile, std::u16string_view section, std::u16string_view key,
                  int32_t defaultValue) {
  // A missing or empty key reaches StrToIntDef as "" and yields the default. The cast cannot
  // truncate, because StrToIntDef returns only values within int32_t range or the default.
  return static_cast<int32_t>(StrToIntDef(profile.ReadString(section, key, u""), defaultValue));
}

}  // namespace

// Examples: "-$FF" gives -255, "$FFFFFFFF" gives -1, and "3000000000" gives the default. Trailing
// blanks, a lone sign and a bare "0x" also give the default.
long long StrToIntDef(std::u16string_view text, long long defaultValue) {
  size_t i = 0;
  while (i < text.size() && text[i] <= u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' &&
             (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return defaultValue;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return defaultValue;
    value = value * base + digit;
    // Capping at the uint32_t maximum after each digit keeps value * base from overflowing long
    // long.
    if (value > (long long)std::numeric_limits<uint32_t>::max()) return defaultValue;
  }
  if (negative) value = -value;
  // 32-bit: hexadecimal may use the full unsigned range, as two's complement.
  if (base == 16 && value > std::numeric_limits<int32_t>::max())
    value = static_cast<int32_t>(static_cast<uint32_t>(value));
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return defaultValue;
  return value;
}

// The markers are searched anywhere in the value, not only at its start.
std::u16string ApplyLocalFileRule(const std::filesystem::path& programFolder,
                                  std::u16string_view value) {
  // https addresses are web addresses too; everything else is a file of the program folder.
  if (value.find(u"http://") != std::u16string_view::npos ||
      value.find(u"https://") != std::u16string_view::npos)
    return std::u16string(value);
  std::u16string folder = FromUtf8(programFolder.string());
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return u"file://" + folder + std::u16string(value);
}

// The key also serves as the active parameter of the default page. The value is read from the file
// on disk by path, not from an already loaded profile.
std::u16string ReadPageUrl(const TSysCfg& cfg, std::u16string_view key) {
  const std::u16string value = ReadProfileString(
      cfg.SettingsPath, u"url", key, ClientPage(HostRoot(cfg.ServicesPath, u"SiteRoot"), key));
  return ApplyLocalFileRule(cfg.AppFolder, value);
}

void LoadSysCfg(TSysCfg& cfg) { LoadSysCfg(cfg, AppPaths::Current()); }

void LoadSysCfg(TSysCfg& cfg, const std::filesystem::path& programFolder) {
  LoadSysCfg(cfg, AppPaths::Portable(programFolder));
}

void LoadSysCfg(TSysCfg& cfg, const AppPaths& paths) {
  // Path fields come first: ReadPageUrl below takes its files from the record.
  const std::filesystem::path programFolder = paths.ShippedFolder();
  cfg.AppFolder = programFolder;
  cfg.ModelFile = paths.PageTemplateFile();
  cfg.ResultFile0 = paths.ResultPageFile(0);
  cfg.ResultFile1 = paths.ResultPageFile(1);
  cfg.SettingsPath = paths.SettingsFile();
  cfg.ServicesPath = paths.ServicesFile();
  cfg.DownloadFolder = paths.DownloadFolder();
  cfg.DictHistoryFile = paths.DictHistoryFile();
  cfg.ExamHistoryFile = paths.ExamHistoryFile();
  cfg.TextHistoryFile = paths.TextHistoryFile();

  ProfileFile ini(cfg.SettingsPath);
  ini.Load();  // a missing file reads as empty
  cfg.SettingsError = FromUtf8(ini.LoadError());
  cfg.Ver = ini.ReadString(u"cfg", u"ver", u"0.0.0.1");
  // The ids are not checked against LangIds here, so LangIndex can later return -1 for them.
  cfg.LangSrc = ReadInt32(ini, u"cfg", u"langsrc", kLangEnglish);
  cfg.LangTar = ReadInt32(ini, u"cfg", u"langtar", kLangChinese);
  cfg.DictSwitches = ini.ReadSectionLines(u"DictTS");
  cfg.TextSwitches = ini.ReadSectionLines(u"TextTS");
  cfg.ExamSwitches = ini.ReadSectionLines(u"ExamTS");

  cfg.DictWelcomeUrl = ReadPageUrl(cfg, u"DictWelcome");
  cfg.ExamWelcomeUrl = ReadPageUrl(cfg, u"ExamWelcome");
  cfg.TranWelcomeUrl = ReadPageUrl(cfg, u"TranWelcome");
  cfg.PassWelcomeUrl = ReadPageUrl(cfg, u"PassWelcome");

  // Read once and shared by the three composed defaults that follow.
  const std::u16string siteRoot = HostRoot(cfg.ServicesPath, u"SiteRoot");
  cfg.ManualTranslateUrl = ApplyLocalFileRule(
      programFolder, ini.ReadString(u"url", u"ManualTranslate", ClientPage(siteRoot, u"expert")));
  cfg.LoginAdUrl = ApplyLocalFileRule(
      programFolder, ini.ReadString(u"url", u"LoginWebADURL", ClientPage(siteRoot, u"loginad")));
  cfg.HelpUrl = ApplyLocalFileRule(programFolder,
                                   ini.ReadString(u"url", u"Help", ClientPage(siteRoot, u"help")));
  // Unlike the page templates, this address skips the local-file rule, and its default root is
  // OrderServerRoot.
  cfg.RegistryUrl = ini.ReadString(
      u"url", u"registry",
      HostRoot(cfg.ServicesPath, u"OrderServerRoot") + u"/?do=vostra_kehu_register&return_url=");
  cfg.UpdateUrl = ini.ReadString(u"url", u"Update", u"");
  cfg.TreeWidth = ReadInt32(ini, u"setup", u"TreeWidth", 121);

  cfg.CredentialKey = ini.ReadString(u"cfg", u"CredentialKey", kDefaultCredentialKey);
  cfg.UpdateKey = ini.ReadString(u"cfg", u"UpdateKey", u"");
}

bool SaveSysCfg(const TSysCfg& cfg) {
  // Defaults that stand in for an unreadable file must not replace it.
  if (!cfg.SettingsError.empty()) return false;
  ProfileFile ini(cfg.SettingsPath);
  // A file that is missing may be created. One that exists but cannot be read now is left alone.
  if (!ini.Load() && !ini.Missing()) return false;
  ini.WriteString(u"cfg", u"langsrc", IntToStr(cfg.LangSrc));
  ini.WriteString(u"cfg", u"langtar", IntToStr(cfg.LangTar));
  const std::pair<std::u16string_view, const std::vector<std::u16string>*> sections[] = {
      {u"DictTS", &cfg.DictSwitches},
      {u"TextTS", &cfg.TextSwitches},
      {u"ExamTS", &cfg.ExamSwitches}};
  // A line dropped from a switch vector is not erased from the file; its old key stays as it was.
  for (const auto& [section, lines] : sections) {
    std::vector<std::u16string_view> written;
    for (const auto& line : *lines) {
      const size_t eq = line.find(u'=');
      // Lines with no "=" or an empty name, such as "=1", are not written.
      if (eq == std::u16string::npos || eq == 0) continue;
      const std::u16string_view name = std::u16string_view(line).substr(0, eq);
      // The first line of a name is the one that counts (and the one a write replaces): a
      // later duplicate must not overwrite it.
      if (std::any_of(written.begin(), written.end(),
                      [&](std::u16string_view seen) { return EqualsIgnoreCase(seen, name); }))
        continue;
      written.push_back(name);
      ini.WriteString(section, name, std::u16string_view(line).substr(eq + 1));
    }
  }
  return ini.Save();
}

// "a%sb%%" with {"x"} gives "axb%". A trailing lone "%" or "%d" gives nothing, and unused extra
// arguments are allowed.
std::optional<std::u16string> FormatTemplate(std::u16string_view tmpl,
                                             const std::vector<std::u16string_view>& args) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != u'%') {
      out += tmpl[i];
      continue;
    }
    if (i + 1 >= tmpl.size()) return std::nullopt;
    const char16_t spec = tmpl[++i];
    if (spec == u'%') {
      out += u'%';
    } else if (spec == u's' || spec == u'S') {
      if (next >= args.size()) return std::nullopt;
      out += args[next++];
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::u16string PageUrl(std::u16string_view tmpl, std::u16string_view userName,
                       std::u16string_view password, std::u16string_view version) {
  // Only the user name and password are percent-encoded; the version is inserted as given.
  const std::u16string user = EncodeUrlParam(userName);
  const std::u16string pwd = EncodeUrlParam(password);
  return FormatTemplate(tmpl, {user, pwd, version}).value_or(std::u16string());
}

int LangIndex(int32_t langId) {
  for (size_t i = 0; i < LangIds.size(); ++i)
    if (LangIds[i] == langId) return static_cast<int>(i);
  return -1;
}

// Traces: source 1041 and target 1042 with Target chosen sets the source to Chinese and returns
// true. Both sides 1041 with Source chosen sets the target to Chinese and returns false. Both
// sides 1041 with Target chosen first sets the source to English, then to Chinese, and returns
// true.
bool ChineseForced(int32_t& source, int32_t& target, DirectionSide chosen) {
  int32_t& other = chosen == DirectionSide::Source ? target : source;
  const int32_t mine = chosen == DirectionSide::Source ? source : target;
  if (source == target) {
    if (chosen == DirectionSide::Source)
      other = mine == kLangChinese ? kLangEnglish : kLangChinese;
    else
      other = mine == kLangEnglish ? kLangChinese : kLangEnglish;
  }
  if (source == kLangChinese || target == kLangChinese) return false;
  other = kLangChinese;
  return true;
}

std::u16string SwitchName(std::u16string_view line) {
  // With no "=", find returns npos and the whole line is the name.
  return std::u16string(line.substr(0, line.find(u'=')));
}

bool SwitchOn(std::u16string_view line) {
  const size_t eq = line.find(u'=');
  // Only an exact "1" counts: "1 " or "01" is off.
  return eq != std::u16string_view::npos && line.substr(eq + 1) == u"1";
}

// A line with no "=" gets "=1" or "=0" appended to it whole.
void SetSwitch(std::u16string& line, bool on) { line = SwitchName(line) + (on ? u"=1" : u"=0"); }

std::u16string UIText(std::u16string_view form, std::u16string_view component,
                      std::u16string_view property, std::u16string_view builtIn) {
  // UI.Dat is loaded from disk on every call.
  const AppPaths paths = AppPaths::Current();
  const std::filesystem::path file = paths.UiTextFile();
  ProfileFile ui(file);
  if (!ui.Load()) {
    // There but unreadable: written back, it would lose every text it holds.
    std::error_code ec;
    // Any status other than not_found, including a failed status query, is treated as present and
    // returns the built-in text.
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
      return std::u16string(builtIn);
  }
  const std::u16string key = std::u16string(component) + u"_" + std::u16string(property);
  // A key that is present but empty gets the built-in text and no write, while an absent key is
  // added below.
  if (ui.HasKey(form, key)) {
    std::u16string text = ui.ReadString(form, key, u"");
    return text.empty() ? std::u16string(builtIn) : text;
  }
  // Listed for whoever edits the texts; an installed copy's data stays as shipped.
  if (!paths.IsPortable()) return std::u16string(builtIn);
  ui.WriteString(form, key, u"");
  // The result of the save is ignored; the built-in text is returned either way.
  ui.Save();
  return std::u16string(builtIn);
}

}  // namespace vostra::host
