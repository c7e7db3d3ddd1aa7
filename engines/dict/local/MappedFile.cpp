/*
 * Opens a file read-only, records its identity from fstat and maps its whole length for reading.
 * The descriptor stays open for the object's life, so Whole can re-check the size through it. The
 * destructor unmaps, then closes. StampOf gives the same identity for a path without opening it,
 * so a caller can compare it with a mapped file's Stamp.
 */
#include "engines/dict/local/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vostra::localdict {
namespace {

FileStamp FromStat(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<uint64_t>(st.st_size);
  // Seconds and nanoseconds fold into one count: 2 s and 500 ns give 2000000500.
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace

bool StampOf(const std::filesystem::path& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = FromStat(st);
  return true;
}

std::unique_ptr<MappedFile> MappedFile::Open(const std::filesystem::path& path,
                                             std::string* error, bool readAll) {
  std::unique_ptr<MappedFile> file(new MappedFile);
  file->path_ = path;
  file->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd_ < 0) {
    if (error) *error = "cannot open " + path.filename().string() + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(file->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = path.filename().string() + " is not a regular file";
    // Returning nullptr destroys the half-built object, and its destructor closes the descriptor
    // that was opened.
    return nullptr;
  }
  file->stamp_ = FromStat(st);
  file->size_ = static_cast<size_t>(st.st_size);
  // An empty file is not mapped, because a zero-length mmap fails; data_ stays null and Bytes
  // gives an empty view.
  if (file->size_ > 0) {
    void* p = ::mmap(nullptr, file->size_, PROT_READ, MAP_SHARED | (readAll ? MAP_POPULATE : 0), file->fd_, 0);
    if (p == MAP_FAILED) {
      if (error) *error = "cannot map " + path.filename().string() + ": " + std::strerror(errno);
      file->size_ = 0;
      return nullptr;
    }
    file->data_ = static_cast<const char*>(p);
  }
  return file;
}

bool MappedFile::Whole() const {
  struct stat st {};
  // The size is read through the open descriptor, so this follows the mapped file even after the
  // path names another one.
  return ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) >= size_;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vostra::localdict
