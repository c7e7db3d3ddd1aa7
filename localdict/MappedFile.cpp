/*
 * Opens files read-only in ways that cannot hang on a FIFO or device, then reads them into a
 * string or maps them. OpenRegularFile is the shared gate. ReadSmallFile reads through it up to a
 * byte limit. MappedFile::Open maps the whole file after it and takes its FileStamp from the same
 * descriptor, so the stamp describes the bytes mapped. The descriptor stays open with the mapping
 * so that Whole can later fstat it and see whether the file was cut short in place.
 */
#include "localdict/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vostra::localdict {
namespace {

// Packs stat's identity fields; the time is tv_sec times 1e9 plus tv_nsec, so 2 s and 5 ns give
// 2000000005.
FileStamp FromStat(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<uint64_t>(st.st_size);
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

}  // namespace

// Uses stat, not lstat, so a symbolic link yields the stamp of the file it points to; stamp is
// left untouched on failure.
bool StampOf(const std::filesystem::path& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = FromStat(st);
  return true;
}

// The caller owns and must close the descriptor returned; every failure path closes it here and
// returns -1. error may be null.
int OpenRegularFile(const std::filesystem::path& path, uint64_t& size, std::string* error) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer, holding every lookup.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = "cannot open " + path.filename().string() + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // fstat on the opened descriptor, not stat on the path, so the type check applies to the very
  // file opened even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = path.filename().string() + " is not a regular file";
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool ReadSmallFile(const std::filesystem::path& path, uint64_t maxSize, std::string& text,
                   std::string* error) {
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, size, error);
  if (fd < 0) return false;
  // A file already over the limit is refused before any read; the loop still guards against growth
  // after fstat.
  bool ok = size <= maxSize;
  if (!ok && error)
    *error = path.filename().string() + " is too large (" + std::to_string(size) + " bytes)";
  text.clear();
  // Read to the end, but never past the limit: the file may grow while it is read.
  char buffer[16384];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      if (error) *error = "cannot read " + path.filename().string() + ": " + std::strerror(errno);
    } else if (n == 0) {
      break;
    } else if (text.size() + static_cast<size_t>(n) > maxSize) {
      // Growth past maxSize during the read fails as too large; text keeps what was read so far.
      ok = false;
      if (error) *error = path.filename().string() + " is too large";
    } else {
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return ok;
}

std::unique_ptr<MappedFile> MappedFile::Open(const std::filesystem::path& path, std::string* error,
                                             bool readAll, uint64_t maxSize) {
  // Built before any check so that its destructor closes fd_ on each early return.
  std::unique_ptr<MappedFile> file(new MappedFile);
  file->path_ = path;
  uint64_t size = 0;
  file->fd_ = OpenRegularFile(path, size, error);
  if (file->fd_ < 0) return nullptr;
  if (size > maxSize) {
    if (error)
      *error = path.filename().string() + " is too large (" + std::to_string(size) +
               " bytes; at most " + std::to_string(maxSize) + ")";
    return nullptr;
  }
  struct stat st {};
  // The stamp and the mapped size come from this one fstat, so they agree with each other.
  if (::fstat(file->fd_, &st) != 0) {
    if (error) *error = "cannot read " + path.filename().string() + ": " + std::strerror(errno);
    return nullptr;
  }
  file->stamp_ = FromStat(st);
  file->size_ = static_cast<size_t>(st.st_size);
  // An empty file is not mapped, since mmap refuses length zero; data_ stays null and Bytes() is
  // an empty view.
  if (file->size_ > 0) {
    // MAP_POPULATE asks the kernel to fault in every page at once, for callers that will scan all
    // of it.
    void* p = ::mmap(nullptr, file->size_, PROT_READ, MAP_SHARED | (readAll ? MAP_POPULATE : 0),
                     file->fd_, 0);
    if (p == MAP_FAILED) {
      if (error) *error = "cannot map " + path.filename().string() + ": " + std::strerror(errno);
      // Reset so the destructor does not munmap a mapping that was never made.
      file->size_ = 0;
      return nullptr;
    }
    file->data_ = static_cast<const char*>(p);
  }
  return file;
}

bool MappedFile::Whole() const {
  struct stat st {};
  // Only shrinking is reported; growth leaves the mapped range readable.
  return ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) >= size_;
}

MappedFile::~MappedFile() {
  // Both guards let an object left half-built by Open be destroyed.
  if (data_) ::munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vostra::localdict
