// A read-only file mapped into memory, and the identity that tells when it changed on disk.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vostra::localdict {

// What identifies one version of a file: a file replaced (new inode) or rewritten in place
// (size or modification time) no longer matches.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; false when it cannot be stat'ed.
bool StampOf(const std::filesystem::path& path, FileStamp& stamp);

class MappedFile {
 public:
  // Maps the whole file; nullptr with a reason when it cannot be opened or mapped. `readAll`:
  // the caller will read every byte (an index scan), so the pages are loaded in one go.
  static std::unique_ptr<MappedFile> Open(const std::filesystem::path& path, std::string* error,
                                          bool readAll = false);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view Bytes() const { return {data_, size_}; }
  const std::filesystem::path& Path() const { return path_; }
  const FileStamp& Stamp() const { return stamp_; }
  // False when the file was cut shorter in place (a copy over it has begun): reading the mapping
  // past the new end would fault.
  bool Whole() const;
 private:
  MappedFile() = default;
  std::filesystem::path path_;
  int fd_ = -1;
  const char* data_ = nullptr;
  size_t size_ = 0;
  FileStamp stamp_;
};

}  // namespace vostra::localdict
