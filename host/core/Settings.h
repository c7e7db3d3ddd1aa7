// The program's settings, owned in one place: cnfg.ini (the record SysCfg), services.ini, keys.ini
// and the account of the credential file (LoginCfg). The files are read here and written only
// here, each write one batch saved atomically (ProfileFile); after a write the copies in memory
// are read again, the host's own transfers take the new [network] values, and the observers hear
// which files changed, so every reader follows without a restart.
//
// Typical use (window thread):
//   Settings& settings = Settings::Instance();
//   settings.Open();                                     // at start
//   auto following = settings.Subscribe([](unsigned changes) {
//     if (changes & Settings::kProgramFile) ...read what it needs again...;
//   });
//   settings.EditProgramFile([](ProfileFile& ini) { ini.WriteString(u"Hotkeys", ...); });
//   const int32_t source = SysCfg.LangSrc;              // the record, read-only everywhere
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "host/core/Login.h"
#include "host/core/SysCfg.h"
#include "web/ServiceKeys.h"

namespace vostra::host {

// The settings of the 网络 page. The proxy's credentials are kept with the keys (owner-only), the
// proxy's address and the time limit in services.ini.
struct NetworkSettings {
  std::u16string proxy;          // [network] Proxy, without credentials; empty: the environment's
  std::u16string proxyUser;      // keys.ini [network] ProxyUser
  std::u16string proxyPassword;  // keys.ini [network] ProxyPassword
  long timeoutSec = 20;          // [network] Timeout: a whole request
};

// "scheme://user:password@host:port/…" -> the address without "user:password@" and the two
// parts percent-decoded; false when the address carries no credentials.
bool SplitProxyCredentials(std::u16string_view proxy, std::u16string& address, std::u16string& user,
                           std::u16string& password);

class Settings {
 public:
  // What a write changed: one bit per file.
  enum Change : unsigned {
    kProgramFile = 1u << 0,   // cnfg.ini: direction, switches, addresses, hotkeys, dictionaries
    kServicesFile = 1u << 1,  // services.ini: service addresses, [network] limits and proxy
    kKeysFile = 1u << 2,      // keys.ini: the user's keys, the proxy's credentials
    kAccount = 1u << 3,       // the account of the credential file (LoginCfg)
    kAll = kProgramFile | kServicesFile | kKeysFile | kAccount,
  };
  using Observer = std::function<void(unsigned changes)>;

  // An observer's registration; it ends with the object.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept : owner_(other.owner_), id_(other.id_) {
      other.owner_ = nullptr;
    }
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

   private:
    friend class Settings;
    Subscription(Settings* owner, int id) : owner_(owner), id_(id) {}
    Settings* owner_ = nullptr;
    int id_ = 0;
  };

  // Changes made while a batch lives are told once, when the last batch ends (the settings
  // dialog's OK writes several files).
  class Batch {
   public:
    explicit Batch(Settings& settings) : settings_(settings) { ++settings_.batchDepth_; }
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Settings& settings_;
  };

  // The settings of this process, read from AppPaths::Current() at the first call.
  static Settings& Instance();

  // Reads every file of the paths (default: AppPaths::Current()); the account starts empty.
  // Observers are not told: nothing followed the files before.
  void Open();
  void Open(const AppPaths& paths);
  // Reads every file again (another program changed them) and tells the observers.
  void Reload();
  const AppPaths& Paths() const { return paths_; }

  // The files as last read or written. A file that cannot be read reads as empty, its
  // LoadError saying why.
  std::shared_ptr<const ProfileFile> ProgramFile() const;
  std::shared_ptr<const ProfileFile> ServicesFile() const;
  std::shared_ptr<const ProfileFile> KeysFile() const;

  // --- Writes. Each reads the file afresh, refuses one that exists but cannot be read (it is
  // never written over), applies the edit and saves; false, with the reason in *error, when
  // nothing was written.
  bool EditProgramFile(const std::function<void(ProfileFile&)>& edit, std::string* error = nullptr);
  // services.ini: the user's copy, made from the shipped file first once installed.
  bool EditServicesFile(const std::function<void(ProfileFile&)>& edit,
                        std::string* error = nullptr);
  // keys.ini, owner-only (0600) whether it existed or not.
  bool SaveKeys(const std::vector<ServiceKeyValue>& values, std::string* error = nullptr);
  // A service's address: a key of [TextTS], [DictTS], [ExamTS] or [host] of services.ini.
  bool SetServiceAddress(std::u16string_view section, std::u16string_view name,
                         std::u16string_view address, std::string* error = nullptr);

  // The direction and the engine switches (what SaveSysCfg writes). The record takes the change
  // for this run in any case; false when cnfg.ini was not written.
  bool SaveChoices(const std::function<void(TSysCfg&)>& change);

  // The 网络 page's settings. Credentials an older services.ini still carries in the proxy's
  // address are read from there, and moved to keys.ini by the next SaveNetwork.
  NetworkSettings Network() const;
  bool SaveNetwork(const NetworkSettings& network, std::string* error = nullptr);

  // --- The run's state in the record and the account (not settings files).
  void SetUpdateInfo(const TUpdateInfo& info);
  void SetSession(std::u16string name, std::u16string id);
  // Reads the credential file into LoginCfg (LoadLoginCfg: a password this run knows stays when
  // none is stored).
  void LoadAccount();
  // LoginCfg becomes `account`; with save, its credential file is written (SaveLoginCfg).
  bool SetAccount(const TLoginCfg& account, bool save);

  // Observers run on the writer's thread after each write (or at the end of a batch).
  [[nodiscard]] Subscription Subscribe(Observer observer);

 private:
  Settings() { Open(); }
  void ReadProgram();
  void Changed(unsigned changes);
  void Unsubscribe(int id);

  AppPaths paths_ = AppPaths::Portable({});
  mutable std::mutex filesLock_;  // guards the three snapshots (readers on any thread)
  std::shared_ptr<const ProfileFile> program_, services_, keys_;
  std::map<int, Observer> observers_;
  int nextObserver_ = 1;
  int batchDepth_ = 0;
  unsigned pending_ = 0;
};

// The plug-in libraries read their settings again (their UpdateConfig exports, in the order
// given) after every change of cnfg.ini, services.ini or keys.ini.
[[nodiscard]] Settings::Subscription FollowInPlugins(Settings& settings,
                                                     std::vector<void (*)()> updateConfigs);

}  // namespace vostra::host
