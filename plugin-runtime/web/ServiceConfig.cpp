/*
 * Gives the web layer one shared, lazily loaded view of the services profile. Current() loads it
 * on first use under the mutex, and Reload() swaps in a freshly loaded one. Readers hold a shared
 * pointer to a const profile, so one they already got stays alive and unchanged while another
 * thread replaces it. Limits() reads the network section and replaces non-positive values with
 * fixed defaults.
 */
#include "ServiceConfig.h"

#include <memory>
#include <mutex>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "common/TextCodec.h"

namespace vostra::web {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<const ProfileFile> profile;
};

State& Shared() {
  static State state;
  return state;
}

std::shared_ptr<const ProfileFile> Current() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  if (!state.profile) {
    auto profile = std::make_shared<ProfileFile>(AppPaths::Current().ServicesFile());
    profile->Load();
    state.profile = std::move(profile);
  }
  return state.profile;
}

}  // namespace

// The file is loaded before the lock is taken, so readers wait only for the pointer swap and not
// for disk reads.
void ServiceConfig::Reload() {
  auto profile = std::make_shared<ProfileFile>(AppPaths::Current().ServicesFile());
  profile->Load();
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.profile = std::move(profile);
}

std::u16string ServiceConfig::BaseUrl(std::u16string_view section,
                                      std::u16string_view engineName) {
  std::u16string base = Current()->ReadString(section, engineName, u"");
  while (!base.empty() && base.back() == u'/') base.pop_back();
  return base;
}

std::u16string ServiceConfig::Key(std::u16string_view name, std::u16string_view defaultValue) {
  return Current()->ReadString(u"keys", name, defaultValue);
}

NetworkLimits ServiceConfig::Limits() {
  auto profile = Current();
  NetworkLimits limits;
  limits.totalTimeoutSec = profile->ReadInteger(u"network", u"Timeout", limits.totalTimeoutSec);
  limits.connectTimeoutSec =
      profile->ReadInteger(u"network", u"ConnectTimeout", limits.connectTimeoutSec);
  limits.proxy = ToUtf8(profile->ReadString(u"network", u"Proxy", u""));
  limits.modelTimeoutSec =
      profile->ReadInteger(u"network", u"ModelTimeout", limits.modelTimeoutSec);
  // A zero or negative timeout, whether read from the file or defaulted, becomes 20, 60 or 10
  // seconds.
  if (limits.totalTimeoutSec <= 0) limits.totalTimeoutSec = 20;
  if (limits.modelTimeoutSec <= 0) limits.modelTimeoutSec = 60;
  if (limits.connectTimeoutSec <= 0) limits.connectTimeoutSec = 10;
  return limits;
}

}  // namespace vostra::web
