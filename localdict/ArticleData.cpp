/*
 * Serves byte ranges of a dictionary's article file, either straight from the mapped file or, for
 * dictzip files, by inflating only the chunks a range touches. Open chooses the reader from the
 * extension: PlainData slices the mapping, while DictZipData::Parse first reads the chunk table
 * from the gzip header and checks it against the file length and the trailer's size.
 * DictZipData::Read splits a range at chunk boundaries and asks Chunk for each piece. Chunk keeps
 * up to eight partly inflated chunks and reuses the least recently used slot. Both readers refuse
 * a range beyond the data, or one larger than kMaxArticleBytes, before reading anything.
 */
#include "localdict/ArticleData.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "localdict/Dictionary.h"

namespace vostra::localdict {
namespace {

// An article larger than any real one is refused before a byte of it is read or inflated.
bool WithinArticleLimit(uint64_t size, const MappedFile& file, std::string* error) {
  if (size <= kMaxArticleBytes) return true;
  if (error)
    *error = file.Path().filename().string() + ": an article of " + std::to_string(size) +
             " bytes (at most " + std::to_string(kMaxArticleBytes) + " are read)";
  return false;
}

class PlainData final : public ArticleData {
 public:
  explicit PlainData(std::unique_ptr<MappedFile> file) : file_(std::move(file)) {}
  uint64_t Size() const override { return file_->Bytes().size(); }
  bool Read(uint64_t offset, uint64_t size, std::string& out, std::string* error) override {
    const auto bytes = file_->Bytes();
    // Compares size against the bytes left after offset rather than computing offset + size, so a
    // huge size cannot wrap around and pass the check.
    if (offset > bytes.size() || size > bytes.size() - offset) {
      if (error) *error = "article outside " + file_->Path().filename().string();
      return false;
    }
    if (!WithinArticleLimit(size, *file_, error)) return false;
    out.append(bytes.substr(offset, size));
    return true;
  }
  const MappedFile& File() const override { return *file_; }

 private:
  std::unique_ptr<MappedFile> file_;
};

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// dictzip: a gzip member whose header carries an "RA" extra field: version, chunk length,
// chunk count and the compressed size of every chunk. Each chunk was deflated with a full
// flush, so it inflates on its own. Inflating the chunk is nearly all the time a lookup takes:
// ISA-L's inflate does it in about a third of zlib's time.
class DictZipData final : public ArticleData {
 public:
  static std::unique_ptr<ArticleData> Parse(std::unique_ptr<MappedFile> file, std::string* error) {
    const std::string name = file->Path().filename().string();
    auto fail = [&](const std::string& why) -> std::unique_ptr<ArticleData> {
      if (error) *error = name + ": " + why;
      return nullptr;
    };
    const auto bytes = file->Bytes();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // 18 bytes is the fixed 10-byte gzip header plus the 8-byte trailer; byte 2 must be 8, the
    // deflate method.
    if (n < 18 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8) return fail("not a gzip file");
    const unsigned flags = p[3];
    // Flag bit 4 marks the extra field that carries the RA table; a gzip file without it offers no
    // random access.
    if (!(flags & 4)) return fail("no dictzip chunk table (plain gzip)");
    size_t pos = 10;
    const size_t xlen = Le16(p + pos);
    pos += 2;
    if (pos + xlen > n) return fail("header runs past the end of the file");
    const size_t extraEnd = pos + xlen;
    // The object is filled while parsing and returned only after every check has passed, so any
    // early return frees it.
    std::unique_ptr<DictZipData> data(new DictZipData);
    bool found = false;
    // Each subfield is two id bytes and a little-endian length; subfields with other ids are
    // stepped over by their length.
    while (pos + 4 <= extraEnd) {
      const unsigned char si1 = p[pos], si2 = p[pos + 1];
      const size_t len = Le16(p + pos + 2);
      pos += 4;
      if (pos + len > extraEnd) return fail("damaged gzip extra field");
      if (si1 == 'R' && si2 == 'A') {
        if (len < 6) return fail("damaged dictzip chunk table");
        const unsigned version = Le16(p + pos);
        data->chunkLength_ = Le16(p + pos + 2);
        const size_t count = Le16(p + pos + 4);
        if (version != 1) return fail("unsupported dictzip version " + std::to_string(version));
        if (data->chunkLength_ == 0 || count == 0) return fail("empty dictzip chunk table");
        // The table needs 6 header bytes plus 2 per chunk, so 3 chunks need a subfield length of
        // at least 12.
        if (6 + 2 * count > len) return fail("dictzip chunk table shorter than its count");
        data->chunkSizes_.reserve(count);
        for (size_t i = 0; i < count; ++i) data->chunkSizes_.push_back(Le16(p + pos + 6 + 2 * i));
        found = true;
      }
      pos += len;
    }
    if (!found) return fail("no dictzip chunk table (plain gzip)");
    pos = extraEnd;
    auto skipString = [&]() {
      while (pos < n && p[pos] != 0) ++pos;
      ++pos;
    };
    if (flags & 8) skipString();   // file name
    if (flags & 16) skipString();  // comment
    if (flags & 2) pos += 2;       // header CRC
    // skipString steps past the terminating zero; when the zero is missing, pos ends at n + 1,
    // which this check catches.
    if (pos > n) return fail("header runs past the end of the file");
    data->chunkOffsets_.reserve(data->chunkSizes_.size() + 1);
    // Chunks follow the header back to back, so each offset is the running sum of the sizes before
    // it. The final value pushed after the loop is where the trailer should begin, giving count +
    // 1 offsets.
    uint64_t offset = pos;
    for (const auto size : data->chunkSizes_) {
      data->chunkOffsets_.push_back(offset);
      offset += size;
    }
    data->chunkOffsets_.push_back(offset);
    if (offset + 8 > n) return fail("truncated: chunk table runs past the end of the file");
    // The gzip trailer holds the size modulo 2^32; the chunk table bounds it.
    const uint64_t count = data->chunkSizes_.size();
    // Every chunk but the last is full, so the true size lies in (lower, upper]. With chunk length
    // 1000 and 3 chunks, a trailer size of 2500 passes, while 2000 or 3001 fail.
    const uint64_t upper = count * data->chunkLength_;
    const uint64_t lower = (count - 1) * data->chunkLength_;
    uint64_t isize = p[n - 4] | (p[n - 3] << 8) | (p[n - 2] << 16) | (uint64_t(p[n - 1]) << 24);
    while (isize <= lower && isize + (uint64_t(1) << 32) <= upper) isize += uint64_t(1) << 32;
    if (isize <= lower || isize > upper)
      return fail("size in the gzip trailer does not match the chunk table");
    data->size_ = isize;
    data->file_ = std::move(file);
    return data;
  }

  uint64_t Size() const override { return size_; }
  const MappedFile& File() const override { return *file_; }

  bool Read(uint64_t offset, uint64_t size, std::string& out, std::string* error) override {
    if (offset > size_ || size > size_ - offset) {
      if (error) *error = "article outside " + file_->Path().filename().string();
      return false;
    }
    if (!WithinArticleLimit(size, *file_, error)) return false;
    uint64_t at = offset;
    const uint64_t end = offset + size;
    while (at < end) {
      // With chunk length 1000, offset 1900 and size 300, the first pass reads 100 bytes of chunk
      // 1 from position 900. The second reads 200 bytes of chunk 2 from position 0.
      const size_t chunk = static_cast<size_t>(at / chunkLength_);
      const size_t inChunk = static_cast<size_t>(at % chunkLength_);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(end - at, chunkLength_ - inChunk));
      // The returned text lives in a cache slot that the next Chunk call may overwrite, so it is
      // appended before the loop goes on.
      const std::string* text = Chunk(chunk, inChunk + want, error);
      if (!text) return false;
      out.append(*text, inChunk, want);
      at += want;
    }
    return true;
  }

 private:
  DictZipData() = default;

  struct Cached {
    size_t chunk = SIZE_MAX;
    std::string text;  // an inflated prefix of the chunk
    uint64_t lastUse = 0;
  };

  // The chunk inflated at least up to `needed` bytes. Inflation stops there: most articles
  // are short, and a chunk inflated half-way costs half.
  const std::string* Chunk(size_t chunk, size_t needed, std::string* error) {
    // clock_ counts calls, so lastUse orders the slots by how recently they served a read.
    ++clock_;
    Cached* slot = nullptr;
    for (auto& c : cache_)
      if (c.chunk == chunk) slot = &c;
    if (slot && slot->text.size() >= needed) {
      slot->lastUse = clock_;
      return &slot->text;
    }
    // A cached chunk that is too short is re-inflated in its own slot. Otherwise the least
    // recently used slot is taken, and never-used slots (lastUse 0) go first.
    if (!slot)
      slot = &*std::min_element(cache_.begin(), cache_.end(), [](const Cached& a, const Cached& b) {
        return a.lastUse < b.lastUse;
      });
    // Marking the slot empty before inflating means a failed inflation leaves no slot claiming a
    // chunk it does not hold.
    slot->chunk = SIZE_MAX;
    const bool last = chunk + 1 == chunkSizes_.size();
    // Only the last chunk can be short; its length is whatever remains of the total size.
    const size_t full =
        last ? static_cast<size_t>(size_ - uint64_t(chunk) * chunkLength_) : chunkLength_;
    // Past the requested bytes, inflate a little more so that neighbouring articles hit.
    const size_t target = std::min(full, needed + 4096);
    const auto bytes = file_->Bytes();
    auto fail = [&](const char* why) -> const std::string* {
      if (error)
        *error = file_->Path().filename().string() + ": chunk " + std::to_string(chunk) + " " + why;
      return nullptr;
    };
    slot->text.resize(target);
    // The single inflate_state is reset for every chunk, and each chunk is inflated as a fresh raw
    // deflate stream starting at its own offset.
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate, no header or trailer
    state_->next_in =
        reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data() + chunkOffsets_[chunk]));
    state_->avail_in = chunkSizes_[chunk];
    state_->next_out = reinterpret_cast<uint8_t*>(slot->text.data());
    state_->avail_out = static_cast<uint32_t>(target);
    const int rc = isal_inflate(state_.get());
    const size_t produced = target - state_->avail_out;
    // Fewer bytes than were asked for means the chunk ended early or is corrupt, and the slot is
    // emptied.
    if (rc != ISAL_DECOMP_OK || produced < needed) {
      slot->text.clear();
      return fail("is damaged");
    }
    slot->text.resize(produced);
    slot->chunk = chunk;
    slot->lastUse = clock_;
    return &slot->text;
  }

  std::unique_ptr<MappedFile> file_;
  uint32_t chunkLength_ = 0;
  std::vector<uint32_t> chunkSizes_;
  // Holds count + 1 compressed offsets; the last one is where the trailer begins.
  std::vector<uint64_t> chunkOffsets_;
  uint64_t size_ = 0;
  std::unique_ptr<inflate_state> state_ = std::make_unique<inflate_state>();
  // Eight slots of partly inflated chunks, reused by least recent use.
  std::array<Cached, 8> cache_;
  uint64_t clock_ = 0;
};

}  // namespace

std::unique_ptr<ArticleData> ArticleData::Open(const std::filesystem::path& path,
                                               std::string* error) {
  auto file = MappedFile::Open(path, error);
  if (!file) return nullptr;
  // The extension comparison is exact, so only a lowercase ".dz" is read as dictzip.
  if (path.extension() == ".dz") return DictZipData::Parse(std::move(file), error);
  return std::make_unique<PlainData>(std::move(file));
}

}  // namespace vostra::localdict
