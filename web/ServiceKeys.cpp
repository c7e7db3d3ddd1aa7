#include "web/ServiceKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/AppPaths.h"
#include "common/ProfileFile.h"
#include "common/SharedProfile.h"
#include "common/StrUtil.h"

namespace vostra {
namespace {

constexpr mode_t kOwnerOnly = 0600;

// keys.ini as last read; read again after the host has written it (Reload).
SharedProfile& Keys() {
  static SharedProfile keys(&ServiceKeysFile);
  return keys;
}

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// keys.ini exists and is owner-only before a key is written into it: a new file is made empty
// with mode 0600, an existing one narrowed to it. The atomic save keeps the mode of the file it
// replaces, so its temporary copy is never readable by others either.
bool MakeOwnerOnly(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EEXIST) return Fail(error, std::strerror(errno));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(error, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail(error, "not a regular file");
  if ((st.st_mode & 07777) != kOwnerOnly && ::chmod(path.c_str(), kOwnerOnly) != 0)
    return Fail(error, std::strerror(errno));
  return true;
}

}  // namespace

std::filesystem::path ServiceKeysFile() { return AppPaths::Current().KeysFile(); }

void ServiceKeys::Reload() { Keys().Forget(); }

std::u16string ServiceKeys::Get(std::u16string_view engine, std::u16string_view name) {
  return Trim(Keys().Current()->ReadString(engine, name, u""));
}

bool SaveServiceKeys(const std::vector<ServiceKeyValue>& values, std::string* error) {
  const std::filesystem::path path = ServiceKeysFile();
  // A file that is there but cannot be read is not written over.
  {
    ProfileFile probe(path);
    if (!probe.Load() && !probe.Missing()) return Fail(error, probe.LoadError());
  }
  if (!MakeOwnerOnly(path, error)) return false;
  ProfileFile profile(path);
  if (!profile.Load() && !profile.Missing()) return Fail(error, profile.LoadError());
  for (const ServiceKeyValue& entry : values)
    profile.WriteString(entry.engine, entry.name, entry.value);
  if (!profile.Save()) return Fail(error, "cannot write " + path.string());
  // The saved file carries the mode it replaced; said once more in case another program put a
  // file of its own there meanwhile.
  if (::chmod(path.c_str(), kOwnerOnly) != 0) return Fail(error, std::strerror(errno));
  ServiceKeys::Reload();
  return true;
}

}  // namespace vostra
