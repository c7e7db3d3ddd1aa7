// The user's own keys of the services that want an account (keys.ini beside cnfg.ini): one
// section per engine display name, key=value lines. The text library reads the file when an
// engine first asks and again after UpdateConfig; only the host writes it, owner-only.
// Values are secrets: they go into requests and nowhere else (no log, address, outcome or page).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vostra {

// The one place that names the file.
std::filesystem::path ServiceKeysFile();

class ServiceKeys {
 public:
  // The file is read again at the next use (UpdateConfig).
  static void Reload();
  // A value of an engine's section, trimmed; empty when the file, the section or the key is
  // missing, and when the file cannot be read (a special file, too large, no permission).
  static std::u16string Get(std::u16string_view engine, std::u16string_view name);
};

struct ServiceKeyValue {
  std::u16string engine;  // the section: the engine's display name
  std::u16string name;
  std::u16string value;  // an empty value is written as such (the key stays, empty)
};

// Host side: writes the values into keys.ini, keeping every other line. The file is owner-only
// (0600) whether it existed or not, and is never readable by others while it is written.
// False, with the reason in *error, when it could not be read or written; an unreadable or
// special file is left as it is.
bool SaveServiceKeys(const std::vector<ServiceKeyValue>& values, std::string* error = nullptr);

}  // namespace vostra
