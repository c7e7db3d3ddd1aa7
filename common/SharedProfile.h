// A settings file that many threads read, kept in memory: read at its first use and again once
// forgotten or reloaded (after the user changed it). Readers hold the copy they got, so a reload
// never changes a file under a reader.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "common/ProfileFile.h"

namespace vostra {

class SharedProfile {
 public:
  // `file` names the file each time it is read (the paths may change with the environment).
  explicit SharedProfile(std::function<std::filesystem::path()> file) : file_(std::move(file)) {}

  // The file as last read; read now when it has not been or was forgotten. A file that cannot
  // be read reads as empty (ProfileFile refuses special and oversized files).
  std::shared_ptr<const ProfileFile> Current();
  // Read again at the next use.
  void Forget();
  // Read again now.
  void Reload();

 private:
  std::shared_ptr<const ProfileFile> Read() const;

  std::function<std::filesystem::path()> file_;
  std::mutex mutex_;
  std::shared_ptr<const ProfileFile> profile_;  // null: read at the next use
};

}  // namespace vostra
