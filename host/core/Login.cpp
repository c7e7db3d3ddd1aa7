/*
 * Handles the account's credential file and the login request. LoadLoginCfg fills a TLoginCfg from
 * the profile's [cfg] section, deciphering the stored password with cfg.CredentialKey. It also
 * records CfgFile, which SaveLoginCfg later writes back to after restricting the file to its
 * owner. LoginRequestUrl fills the stored URL template with the percent-encoded name and password,
 * and PostLogin sends that URL as a POST, turning every failure into an empty reply plus a Chinese
 * message. ParseSession then takes SessionName and SessionId out of the reply text.
 */
#include "host/core/Login.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/AppPaths.h"
#include "common/EncodeUrl.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "host/core/DESCrypt.h"
#include "host/core/Settings.h"
#include "web/Charset.h"
#include "web/HttpClient.h"

namespace vostra::host {

namespace {

// Used when files/services.ini names no order server: nothing leaves the machine.
constexpr std::u16string_view kFallbackRoot = u"http://localhost";

std::u16string DefaultLoginUrl() {
  std::u16string root =
      Settings::Instance().ServicesFile()->ReadString(u"host", u"OrderServerRoot", kFallbackRoot);
  while (!root.empty() && root.back() == u'/') root.pop_back();
  // A root made only of slashes is empty after the loop and falls back too.
  if (root.empty()) root = kFallbackRoot;
  // The two "%s" are filled in order, user name first and password second, by LoginRequestUrl.
  return root + u"/?do=vostra_kehu_logina&user_name=%s&user_pw=%s";
}

// The credential file holds the enciphered password: owner-only, also when it already existed.
bool MakeOwnerOnly(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // The 0600 mode given to open applies only when the file is created. No O_TRUNC, so an existing
  // file keeps its content for ProfileFile to load.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fchmod also restricts a file that already existed with wider permissions, which open's mode
  // argument would leave as it was.
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

// Reply bytes as text: UTF-8 whenever they are UTF-8, whatever the declared charset; otherwise
// the declared charset, or the Chinese code page when none is declared.
std::u16string DecodeReply(const std::string& body, const std::string& contentType) {
  std::string_view bytes(body);
  // A leading UTF-8 mark is dropped so that it neither ends up in the text nor affects the UTF-8
  // test.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return FromUtf8(bytes);
  const std::string charset = web::CharsetOfContentType(contentType);
  // A declared UTF-8 charset whose bytes failed the check above is not retried as UTF-8; it falls
  // through to GB18030.
  if (!charset.empty() && !web::IsUtf8Name(charset)) return web::DecodeText(bytes, charset);
  return FromGb18030(bytes);
}

}  // namespace

std::filesystem::path DefaultCredentialFile() {
  std::error_code ec;
  // For "/opt/app/VostraDesk" the stem is "VostraDesk". When the link cannot be read, the fixed
  // name is used instead.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string name = ec ? std::string("VostraDesk") : exe.stem().string();
  return AppPaths::Current().CredentialFile(name);
}

void LoadLoginCfg(TLoginCfg& login, const TSysCfg& cfg) {
  LoadLoginCfg(login, DefaultCredentialFile(), cfg);
}

void LoadLoginCfg(TLoginCfg& login, const std::filesystem::path& cfgFile, const TSysCfg& cfg) {
  login.CfgFile = cfgFile;
  ProfileFile file(cfgFile);
  file.Load();
  login.LoginUrl = file.ReadString(u"cfg", u"logurl", DefaultLoginUrl());
  login.UserName = file.ReadString(u"cfg", u"lu", u"");
  const std::u16string stored = file.ReadString(u"cfg", u"up", u"");
  // A blank or whitespace-only "up" leaves login.Password as the caller had it.
  if (!Trim(stored).empty()) login.Password = DecryptStr(stored, cfg.CredentialKey);
  // With default 0, an empty or non-numeric value reads as false; any nonzero number, such as "2",
  // reads as true.
  login.RememberPassword = StrToIntDef(file.ReadString(u"cfg", u"mp", u""), 0) != 0;
  login.AutoLogin = StrToIntDef(file.ReadString(u"cfg", u"al", u""), 0) != 0;
}

bool SaveLoginCfg(const TLoginCfg& login, const TSysCfg& cfg) {
  // The file is restricted before anything is written into it. On failure nothing is saved and
  // false is returned.
  if (!MakeOwnerOnly(login.CfgFile)) return false;
  ProfileFile file(login.CfgFile);
  // Loading first keeps keys other than the four written here, such as logurl, in the saved file.
  file.Load();
  file.WriteString(u"cfg", u"lu", login.UserName);
  file.WriteString(u"cfg", u"up",
                   login.RememberPassword ? EncryptStr(login.Password, cfg.CredentialKey) : u"");
  file.WriteString(u"cfg", u"mp", login.RememberPassword ? u"1" : u"0");
  file.WriteString(u"cfg", u"al", login.AutoLogin ? u"1" : u"0");
  return file.Save();
}

std::u16string LoginRequestUrl(std::u16string_view loginUrl, std::u16string_view userName,
                               std::u16string_view password) {
  const std::u16string name = EncodeUrlParam(userName);
  const std::u16string pwd = EncodeUrlParam(password);
  // When FormatTemplate yields no value the URL is empty, and PostLogin reports that as "no login
  // address".
  return FormatTemplate(loginUrl, {name, pwd}).value_or(std::u16string());
}

std::u16string PostLogin(const std::u16string& url, std::u16string* errorText,
                         RunControl* control) {
  if (errorText) errorText->clear();
  try {
    // Thrown so that an empty address takes the same error path as a network failure.
    if (url.empty()) throw web::HttpError("no login address");
    web::HttpSession session(control);
    web::HttpRequest request;
    request.method = "POST";
    request.url = ToUtf8(url);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Cache-Control", "no-cache"}};
    // The form body stays empty; the name and password travel in the URL's query string.
    const web::HttpResponse response = session.Perform(request);
    // A non-2xx status is made an error, so errorText stays empty only when the server answered
    // with success.
    if (response.status < 200 || response.status >= 300)
      throw web::HttpError("HTTP status " + std::to_string(response.status));
    return DecodeReply(response.body, response.contentType);
  } catch (const std::exception& e) {
    if (errorText) {
      const std::string message = e.what();
      // A timeout is recognised only by the words "timed out" in the exception message; every
      // other failure gets the general message.
      const bool timeout = message.find("timed out") != std::string::npos;
      *errorText = (timeout ? u"连接超时，请稍后重试(" : u"网络访问失败，请稍后重试(") +
                   FromUtf8(message) + u")";
    }
    return {};
  }
}

// For example, "SessionName=abc:SessionId= 42 " stores "abc" and "42". A reply with no SessionId
// entry returns false and leaves cfg as it was.
bool ParseSession(std::u16string_view reply, TSysCfg& cfg) {
  if (Trim(reply).empty()) return false;
  // Entries are separated by ":" only; the first entry of a name counts.
  std::optional<std::u16string> sessionName, sessionId;
  size_t pos = 0;
  // The "<=" makes the text after the last colon (or a reply with no colon at all) count as an
  // entry. When pos equals the size, the empty entry is skipped and pos passes the end.
  while (pos <= reply.size()) {
    size_t colon = reply.find(u':', pos);
    if (colon == std::u16string_view::npos) colon = reply.size();
    const std::u16string_view entry = reply.substr(pos, colon - pos);
    const size_t eq = entry.find(u'=');
    if (eq != std::u16string_view::npos) {
      const std::u16string_view name = entry.substr(0, eq);
      const std::u16string value = Trim(entry.substr(eq + 1));
      // Names are matched untrimmed, so " SessionId=1" is not recognised. For
      // "SessionId=1:SessionId=2" the first value, 1, is kept.
      if (!sessionName && EqualsIgnoreCase(name, u"SessionName")) sessionName = value;
      if (!sessionId && EqualsIgnoreCase(name, u"SessionId")) sessionId = value;
    }
    pos = colon + 1;
  }
  // A present but blank id also fails, leaving the previous session values in cfg.
  if (!sessionId || sessionId->empty()) return false;
  cfg.SessionName = sessionName.value_or(std::u16string());
  cfg.SessionId = *sessionId;
  return true;
}

}  // namespace vostra::host
