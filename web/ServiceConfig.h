// Service addresses and service-issued constants from files/services.ini in the program folder,
// read when a plug-in loads and again on UpdateConfig (in the host: whenever the settings
// service has written the file). Thread-safe.
#pragma once
#include <string>
#include <string_view>

#include "web/HttpClient.h"

namespace vostra::web {

class ServiceConfig {
 public:
  static void Reload();
  // Base address of an engine ("http://host[:port][/prefix]", no trailing "/"); empty when the
  // section lists none.
  static std::u16string BaseUrl(std::u16string_view section, std::u16string_view engineName);
  // A value of [keys]; the default when missing.
  static std::u16string Key(std::u16string_view name, std::u16string_view defaultValue);
  static NetworkLimits Limits();
};

}  // namespace vostra::web
