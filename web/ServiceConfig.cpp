/*
 * Reads engine base addresses, [keys] values and network limits from services.ini through one
 * process-wide shared profile, which Reload reads again; the proxy credentials come from the
 * user's keys instead. Each accessor asks the profile for its current contents on every call.
 */
#include "ServiceConfig.h"

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "common/SharedProfile.h"
#include "common/TextCodec.h"
#include "web/ServiceKeys.h"

namespace vostra::web {
namespace {

// services.ini as last read; read again on UpdateConfig (Reload).
SharedProfile& Services() {
  // A function-local static, so it is built on the first call, and the language makes that
  // construction thread-safe.
  static SharedProfile services([] { return AppPaths::Current().ServicesFile(); });
  return services;
}

}  // namespace

void ServiceConfig::Reload() { Services().Reload(); }

std::u16string ServiceConfig::BaseUrl(std::u16string_view section, std::u16string_view engineName) {
  std::u16string base = Services().Current()->ReadString(section, engineName, u"");
  while (!base.empty() && base.back() == u'/') base.pop_back();
  return base;
}

std::u16string ServiceConfig::Key(std::u16string_view name, std::u16string_view defaultValue) {
  return Services().Current()->ReadString(u"keys", name, defaultValue);
}

NetworkLimits ServiceConfig::Limits() {
  auto profile = Services().Current();
  NetworkLimits limits;
  limits.totalTimeoutSec = profile->ReadInteger(u"network", u"Timeout", limits.totalTimeoutSec);
  limits.connectTimeoutSec =
      profile->ReadInteger(u"network", u"ConnectTimeout", limits.connectTimeoutSec);
  limits.proxy = ToUtf8(profile->ReadString(u"network", u"Proxy", u""));
  // The credentials live with the user's keys, owner-only.
  limits.proxyUser = ToUtf8(ServiceKeys::Get(u"network", u"ProxyUser"));
  limits.proxyPassword = ToUtf8(ServiceKeys::Get(u"network", u"ProxyPassword"));
  limits.modelTimeoutSec =
      profile->ReadInteger(u"network", u"ModelTimeout", limits.modelTimeoutSec);
  // Zero or negative values fall back to fixed values: Timeout=0 gives 20 seconds, ModelTimeout
  // 60, ConnectTimeout 10.
  if (limits.totalTimeoutSec <= 0) limits.totalTimeoutSec = 20;
  if (limits.modelTimeoutSec <= 0) limits.modelTimeoutSec = 60;
  if (limits.connectTimeoutSec <= 0) limits.connectTimeoutSec = 10;
  return limits;
}

}  // namespace vostra::web
