#include "host/core/Settings.h"

#include <algorithm>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/ServiceConfig.h"

namespace vostra::host {
namespace {

// The one record and account of the process: written by Settings only, read through the
// read-only names below.
TSysCfg record;
TLoginCfg account;

constexpr std::u16string_view kNetwork = u"network";

std::shared_ptr<const ProfileFile> Read(const std::filesystem::path& file) {
  auto profile = std::make_shared<ProfileFile>(file);
  profile->Load();
  return profile;
}

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// One batch on a profile file: read afresh, never written over when it could not be read.
bool EditFile(const std::filesystem::path& file, const std::function<void(ProfileFile&)>& edit,
              std::string* error) {
  if (file.empty()) return Fail(error, "no place for the file");
  ProfileFile profile(file);
  if (!profile.Load() && !profile.Missing())
    return Fail(error, file.string() + ": " + profile.LoadError());
  edit(profile);
  if (!profile.Save()) return Fail(error, "cannot write " + file.string());
  return true;
}

// The user name and password of an address: "%40" -> "@"; a "%" without two hex digits stays.
std::u16string PercentDecoded(std::u16string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const std::string bytes = ToUtf8(text);
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() && hex(bytes[i + 1]) >= 0 &&
        hex(bytes[i + 2]) >= 0) {
      out += static_cast<char>(hex(bytes[i + 1]) * 16 + hex(bytes[i + 2]));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return FromUtf8(out);
}

}  // namespace

const TSysCfg& SysCfg = record;
const TLoginCfg& LoginCfg = account;

bool SplitProxyCredentials(std::u16string_view proxy, std::u16string& address, std::u16string& user,
                           std::u16string& password) {
  const size_t scheme = proxy.find(u"://");
  const size_t start = scheme == std::u16string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(proxy.find_first_of(u"/?#", start), proxy.size());
  const size_t at = proxy.substr(0, end).rfind(u'@');
  if (at == std::u16string_view::npos || at < start) return false;
  const std::u16string_view userInfo = proxy.substr(start, at - start);
  const size_t colon = userInfo.find(u':');
  user = PercentDecoded(userInfo.substr(0, colon));
  password = colon == std::u16string_view::npos ? std::u16string()
                                                : PercentDecoded(userInfo.substr(colon + 1));
  address = std::u16string(proxy.substr(0, start)) + std::u16string(proxy.substr(at + 1));
  return true;
}

Settings& Settings::Instance() {
  static Settings settings;
  return settings;
}

Settings::Subscription& Settings::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->Unsubscribe(id_);
    owner_ = other.owner_;
    id_ = other.id_;
    other.owner_ = nullptr;
  }
  return *this;
}

Settings::Subscription::~Subscription() {
  if (owner_) owner_->Unsubscribe(id_);
}

Settings::Batch::~Batch() {
  if (--settings_.batchDepth_ == 0 && settings_.pending_) {
    const unsigned changes = settings_.pending_;
    settings_.pending_ = 0;
    settings_.Changed(changes);
  }
}

void Settings::Open() { Open(AppPaths::Current()); }

void Settings::Open(const AppPaths& paths) {
  paths_ = paths;
  ReadProgram();
  record.UpdateInfo = {};
  record.SessionName.clear();
  record.SessionId.clear();
  account = TLoginCfg{};
  {
    std::lock_guard lock(filesLock_);
    services_ = Read(paths_.ServicesFile());
    keys_ = Read(paths_.KeysFile());
  }
  // The host's own transfers read the [network] limits and keys through the web layer.
  web::ServiceConfig::Reload();
  ServiceKeys::Reload();
}

void Settings::Reload() {
  ReadProgram();
  {
    std::lock_guard lock(filesLock_);
    services_ = Read(paths_.ServicesFile());
    keys_ = Read(paths_.KeysFile());
  }
  Changed(kAll);
}

// The record from cnfg.ini, keeping what this run learnt (the update check, the session).
void Settings::ReadProgram() {
  TSysCfg fresh;
  LoadSysCfg(fresh, paths_);
  fresh.UpdateInfo = std::move(record.UpdateInfo);
  fresh.SessionName = std::move(record.SessionName);
  fresh.SessionId = std::move(record.SessionId);
  record = std::move(fresh);
  auto program = Read(paths_.SettingsFile());
  std::lock_guard lock(filesLock_);
  program_ = std::move(program);
}

std::shared_ptr<const ProfileFile> Settings::ProgramFile() const {
  std::lock_guard lock(filesLock_);
  return program_ ? program_ : std::make_shared<const ProfileFile>(paths_.SettingsFile());
}

std::shared_ptr<const ProfileFile> Settings::ServicesFile() const {
  std::lock_guard lock(filesLock_);
  return services_ ? services_ : std::make_shared<const ProfileFile>(paths_.ServicesFile());
}

std::shared_ptr<const ProfileFile> Settings::KeysFile() const {
  std::lock_guard lock(filesLock_);
  return keys_ ? keys_ : std::make_shared<const ProfileFile>(paths_.KeysFile());
}

bool Settings::EditProgramFile(const std::function<void(ProfileFile&)>& edit, std::string* error) {
  if (!EditFile(paths_.SettingsFile(), edit, error)) return false;
  ReadProgram();
  Changed(kProgramFile);
  return true;
}

bool Settings::EditServicesFile(const std::function<void(ProfileFile&)>& edit, std::string* error) {
  if (!EditFile(paths_.WritableServicesFile(), edit, error)) return false;
  auto services = Read(paths_.ServicesFile());
  {
    std::lock_guard lock(filesLock_);
    services_ = std::move(services);
  }
  // The service addresses of the record ([host] roots) come from services.ini too.
  ReadProgram();
  Changed(kServicesFile);
  return true;
}

bool Settings::SaveKeys(const std::vector<ServiceKeyValue>& values, std::string* error) {
  if (values.empty()) return true;
  if (!SaveServiceKeys(values, error)) return false;
  auto keys = Read(paths_.KeysFile());
  {
    std::lock_guard lock(filesLock_);
    keys_ = std::move(keys);
  }
  Changed(kKeysFile);
  return true;
}

bool Settings::SetServiceAddress(std::u16string_view section, std::u16string_view name,
                                 std::u16string_view address, std::string* error) {
  return EditServicesFile(
      [&](ProfileFile& services) { services.WriteString(section, name, Trim(address)); }, error);
}

bool Settings::SaveChoices(const std::function<void(TSysCfg&)>& change) {
  change(record);
  const bool saved = SaveSysCfg(record);
  if (saved) {
    auto program = Read(paths_.SettingsFile());
    std::lock_guard lock(filesLock_);
    program_ = std::move(program);
  }
  Changed(kProgramFile);
  return saved;
}

NetworkSettings Settings::Network() const {
  const auto services = ServicesFile();
  const auto keys = KeysFile();
  NetworkSettings network;
  network.proxy = Trim(services->ReadString(kNetwork, u"Proxy", u""));
  network.timeoutSec = services->ReadInteger(kNetwork, u"Timeout", network.timeoutSec);
  if (network.timeoutSec <= 0) network.timeoutSec = 20;
  std::u16string address, user, password;
  if (SplitProxyCredentials(network.proxy, address, user, password)) {
    network.proxy = address;
    network.proxyUser = user;
    network.proxyPassword = password;
  } else {
    network.proxyUser = Trim(keys->ReadString(kNetwork, u"ProxyUser", u""));
    network.proxyPassword = Trim(keys->ReadString(kNetwork, u"ProxyPassword", u""));
  }
  return network;
}

bool Settings::SaveNetwork(const NetworkSettings& wanted, std::string* error) {
  NetworkSettings network = wanted;
  network.proxy = Trim(network.proxy);
  std::u16string address, user, password;
  if (SplitProxyCredentials(network.proxy, address, user, password)) {
    network.proxy = address;
    if (network.proxyUser.empty() && network.proxyPassword.empty()) {
      network.proxyUser = user;
      network.proxyPassword = password;
    }
  }
  const NetworkSettings stored = Network();
  const auto services = ServicesFile();
  const bool credentialsInServices =
      SplitProxyCredentials(services->ReadString(kNetwork, u"Proxy", u""), address, user, password);
  Batch batch(*this);
  // The credentials go first: services.ini loses them only once keys.ini holds them.
  if (network.proxyUser != stored.proxyUser || network.proxyPassword != stored.proxyPassword ||
      credentialsInServices) {
    if (!SaveKeys({{std::u16string(kNetwork), u"ProxyUser", network.proxyUser},
                   {std::u16string(kNetwork), u"ProxyPassword", network.proxyPassword}},
                  error))
      return false;
  }
  if (network.proxy != stored.proxy || network.timeoutSec != stored.timeoutSec ||
      credentialsInServices) {
    return EditServicesFile(
        [&](ProfileFile& file) {
          if (network.proxy != stored.proxy || credentialsInServices)
            file.WriteString(kNetwork, u"Proxy", network.proxy);
          if (network.timeoutSec != stored.timeoutSec)
            file.WriteString(kNetwork, u"Timeout", IntToStr(network.timeoutSec));
        },
        error);
  }
  return true;
}

void Settings::SetUpdateInfo(const TUpdateInfo& info) { record.UpdateInfo = info; }

void Settings::SetSession(std::u16string name, std::u16string id) {
  record.SessionName = std::move(name);
  record.SessionId = std::move(id);
}

void Settings::LoadAccount() {
  TLoginCfg fresh = account;
  LoadLoginCfg(fresh, record);
  account = std::move(fresh);
  Changed(kAccount);
}

bool Settings::SetAccount(const TLoginCfg& changed, bool save) {
  account = changed;
  const bool saved = !save || SaveLoginCfg(account, record);
  Changed(kAccount);
  return saved;
}

Settings::Subscription Settings::Subscribe(Observer observer) {
  const int id = nextObserver_++;
  observers_.emplace(id, std::move(observer));
  return Subscription(this, id);
}

Settings::Subscription FollowInPlugins(Settings& settings, std::vector<void (*)()> updateConfigs) {
  return settings.Subscribe([updateConfigs = std::move(updateConfigs)](unsigned changes) {
    if (!(changes & (Settings::kProgramFile | Settings::kServicesFile | Settings::kKeysFile)))
      return;
    for (const auto updateConfig : updateConfigs)
      if (updateConfig) updateConfig();
  });
}

void Settings::Unsubscribe(int id) { observers_.erase(id); }

void Settings::Changed(unsigned changes) {
  if (changes & (kServicesFile | kKeysFile)) {
    // The host's own transfers (pronunciation, login, update check) take the new values.
    web::ServiceConfig::Reload();
    ServiceKeys::Reload();
  }
  if (batchDepth_ > 0) {
    pending_ |= changes;
    return;
  }
  // An observer may subscribe or end its subscription while it is told.
  const auto observers = observers_;
  for (const auto& [id, observer] : observers)
    if (observers_.count(id)) observer(changes);
}

}  // namespace vostra::host
