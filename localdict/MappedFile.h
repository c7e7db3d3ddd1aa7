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

// Opens a file for reading without blocking on a FIFO or a device, and only when it is a regular
// file; -1 with the reason otherwise. `size` receives its size.
int OpenRegularFile(const std::filesystem::path& path, uint64_t& size, std::string* error);

// The whole of a small regular file (an .ifo): false with the reason when it cannot be read, is
// not a regular file or holds more than `maxSize` bytes.
bool ReadSmallFile(const std::filesystem::path& path, uint64_t maxSize, std::string& text,
                   std::string* error);

class MappedFile {
 public:
  // Maps the whole file; nullptr with a reason when it cannot be opened or mapped, is not a
  // regular file (a FIFO is refused without waiting for a writer) or is larger than `maxSize`.
  // `readAll`: the caller will read every byte (an index scan), so the pages are loaded in one go.
  static std::unique_ptr<MappedFile> Open(const std::filesystem::path& path, std::string* error,
                                          bool readAll = false, uint64_t maxSize = UINT64_MAX);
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
