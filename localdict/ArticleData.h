// The article file of a dictionary (.dict, or .dict.dz compressed by dictzip): bytes by offset.
// A .dict.dz is read chunk by chunk through the random-access table in its gzip header; the file
// is never inflated whole.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "localdict/MappedFile.h"

namespace vostra::localdict {

// Not thread-safe (the chunk cache changes on every read); one reader at a time.
class ArticleData {
 public:
  virtual ~ArticleData() = default;
  // Opens a plain file, or a dictzip file when the name ends in ".dz". A .dz without its chunk
  // table, or whose table does not fit the file, gives nullptr and the reason.
  static std::unique_ptr<ArticleData> Open(const std::filesystem::path& path, std::string* error);

  // Size of the uncompressed articles.
  virtual uint64_t Size() const = 0;
  // Appends the bytes [offset, offset + size) to `out`; false with a reason when the range lies
  // outside the data or a compressed chunk is damaged.
  virtual bool Read(uint64_t offset, uint64_t size, std::string& out, std::string* error) = 0;
  virtual const MappedFile& File() const = 0;
  bool Whole() const { return File().Whole(); }
};

}  // namespace vostra::localdict
