/*
 * Parses MDict .mdx and .mdd files mapped into memory, and answers key lookups and record reads on
 * them. Open checks the XML header. ReadIndexes then reads only the indexes of the key blocks and
 * record blocks. Key blocks are decoded on demand by EnsureKeyBlock into keys_ and keyText_;
 * record blocks are decoded by RecordBlock through a small cache. Find searches the blocks by
 * range while the keys keep the sort order that ChooseOrder picked and each block is checked
 * against. Once a block breaks that order, Find switches to a case-folding hash table of every
 * key.
 */
#include "localdict/MdictFormat.h"

#include <iconv.h>
#include <isa-l/igzip_lib.h>
#include <lzo/lzo1x.h>
#include <tomcrypt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "localdict/TextUtil.h"

namespace vostra::localdict {
namespace {

// No real block comes near these; a larger claim is refused before anything is allocated.
constexpr uint64_t kMaxBlock = uint64_t(64) << 20;
// Caps on the header XML and on one record; a record spanning blocks is joined up to this size.
constexpr uint64_t kMaxHeader = uint64_t(16) << 20;
constexpr uint64_t kMaxRecord = uint64_t(64) << 20;
// Deflate shrinks by 1032:1 at most, LZO1X by less: a block claiming more than this is lying.
constexpr uint64_t kMaxRatio = 1100;
// Keys up to this many decoded bytes are all checked against the order their blocks show.
constexpr uint64_t kCheckAllKeys = uint64_t(1) << 20;

// Big-endian, as MDict numbers are; only the block type and the header checksum are read
// little-endian, through Le32.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t Be64(const unsigned char* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Adler-32 through isa-l, starting from 1 as zlib does.
uint32_t Adler32(std::string_view bytes) {
  return isal_adler32(1, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Reads big-endian numbers of the file's width (4 bytes in 1.2, 8 in 2.0) with bounds checks.
class Reader {
 public:
  // wide selects 8-byte numbers (format 2.x) or 4-byte ones (1.x) for Number.
  Reader(std::string_view bytes, bool wide) : bytes_(bytes), wide_(wide) {}
  bool Number(uint64_t& value) { return Fixed(wide_ ? 8 : 4, value); }
  bool Fixed(size_t width, uint64_t& value) {
    // pos_ never exceeds the size, so the subtraction cannot wrap; a short read fails without
    // moving pos_.
    if (bytes_.size() - pos_ < width) return false;
    auto p = reinterpret_cast<const unsigned char*>(bytes_.data() + pos_);
    // Widths other than 8, 4 and 2 read one byte.
    value = width == 8   ? Be64(p)
            : width == 4 ? Be32(p)
            : width == 2 ? (uint64_t(p[0]) << 8) | p[1]
                         : p[0];
    pos_ += width;
    return true;
  }
  bool Take(uint64_t n, std::string_view& out) {
    if (bytes_.size() - pos_ < n) return false;
    out = bytes_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool Skip(uint64_t n) {
    if (bytes_.size() - pos_ < n) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
  bool wide_;
};

// Little-endian byte pairs to code units; an odd final byte is dropped.
std::u16string Utf16Le(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return text;
}

// Character and the five XML entity references of an attribute value.
std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An entity must end at a ';' at most 10 characters on; otherwise the byte is copied as it is.
    const size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "amp")
      out += '&';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      // "&#x41;" and "&#65;" both give 'A'; digits that do not all parse, as in "&#x;", leave the
      // '&' as text.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (ec != std::errc() || end != digits.data() + digits.size()) {
        out += text[i];
        continue;
      }
      AppendUtf8(out, cp);
    } else {
      out += text[i];
      continue;
    }
    i = semi;
  }
  return out;
}

// Hashes the ASCII-lowercased key, so keys that differ only in ASCII case share one hash and one
// probe chain in the table.
uint64_t FoldHash(std::string_view key) {
  uint64_t h = 1469598103934665603ull;
  for (char c : key) h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
  // FNV's low bits depend on the low bits alone; the table takes the low bits: mix them in.
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  h ^= h >> 32;
  return h;
}

// One conversion of a legacy Chinese encoding to UTF-8 (iconv keeps no state between texts).
std::string LegacyToUtf8(std::string_view bytes, const char* charset) {
  // One converter per charset per thread, opened on first use and closed when the thread exits, so
  // threads do not share iconv state.
  thread_local struct Converters {
    iconv_t gb = reinterpret_cast<iconv_t>(-1), big5 = reinterpret_cast<iconv_t>(-1);
    ~Converters() {
      if (gb != reinterpret_cast<iconv_t>(-1)) iconv_close(gb);
      if (big5 != reinterpret_cast<iconv_t>(-1)) iconv_close(big5);
    }
  } converters;
  const bool big5 = std::strcmp(charset, "BIG5") == 0;
  iconv_t& cd = big5 ? converters.big5 : converters.gb;
  // Big5 text is converted as BIG5-HKSCS, and the GBK family as GB18030.
  if (cd == reinterpret_cast<iconv_t>(-1))
    cd = iconv_open("UTF-8", big5 ? "BIG5-HKSCS" : "GB18030");
  // Without a converter the bytes are read as Latin-1, so text still comes out, though garbled.
  if (cd == reinterpret_cast<iconv_t>(-1)) return ToUtf8(FromLatin1(bytes));
  // Clears any shift state left by the previous text on this thread.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The output starts at twice the input plus slack and doubles on E2BIG.
  std::string out(bytes.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t done = 0;
  while (inLeft > 0) {
    char* dst = out.data() + done;
    size_t outLeft = out.size() - done;
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    done = out.size() - outLeft;
    // Any result other than -1 means all input was converted.
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {  // an invalid or cut-off sequence: one replacement character, then go on
      out.resize(done);
      out += "\xEF\xBF\xBD";
      done = out.size();
      // After the replacement, one input byte is skipped and room is made again for the rest.
      out.resize(done + inLeft * 2 + 8);
      ++in;
      --inLeft;
    }
  }
  out.resize(done);
  return out;
}

}  // namespace

// Reads only the attributes of the opening root tag. header is reset first, so after a failure it
// holds whatever was parsed up to that point.
bool ParseMdictHeader(std::u16string_view xml, MdictHeader& header, std::string* error) {
  header = MdictHeader{};
  const std::string text = ToUtf8(xml);
  std::string_view rest(text);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\r' || rest.front() == '\n'))
    rest.remove_prefix(1);
  // <Dictionary opens an .mdx, <Library_Data an .mdd, whose text is then always taken as UTF-16.
  if (rest.starts_with("<Dictionary"))
    rest.remove_prefix(11);
  else if (rest.starts_with("<Library_Data")) {
    rest.remove_prefix(13);
    header.resources = true;
  } else {
    return Fail(error, "not an MDict header");
  }
  for (;;) {
    while (!rest.empty() && std::strchr(" \t\r\n", rest.front())) rest.remove_prefix(1);
    // Attributes end at '/' or '>'; names are trimmed, and the last of a repeated name wins.
    if (rest.empty() || rest.front() == '/' || rest.front() == '>') break;
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos || eq + 1 >= rest.size()) return Fail(error, "damaged header");
    const std::string name(Trim(rest.substr(0, eq)));
    const char quote = rest[eq + 1];
    if (quote != '"' && quote != '\'') return Fail(error, "damaged header");
    const size_t close = rest.find(quote, eq + 2);
    if (close == std::string_view::npos) return Fail(error, "damaged header");
    header.attributes[name] = DecodeEntities(rest.substr(eq + 2, close - eq - 2));
    rest.remove_prefix(close + 1);
  }
  auto attribute = [&](const char* name) {
    auto it = header.attributes.find(name);
    return it == header.attributes.end() ? std::string() : it->second;
  };
  header.version = Trim(attribute("GeneratedByEngineVersion"));
  double version = 0;
  // "2.0" parses as 2.0; a missing or non-numeric version is refused, and so is 3.0 or above.
  const auto [end, ec] = std::from_chars(header.version.data(),
                                         header.version.data() + header.version.size(), version);
  if (ec != std::errc() || version <= 0) return Fail(error, "no format version");
  if (version >= 3.0) return Fail(error, "format version " + header.version + " is not supported");
  const std::string encrypted = Trim(attribute("Encrypted"));
  // "Yes" means bit 1; otherwise the text is read as a number, and unparsable text gives 0. Bit 1
  // refuses the file; bit 2, tested in ReadIndexes, means the key index is enciphered.
  if (encrypted == "Yes")
    header.encrypted = 1;
  else if (!encrypted.empty() && encrypted != "No") {
    int value = 0;
    std::from_chars(encrypted.data(), encrypted.data() + encrypted.size(), value);
    header.encrypted = value;
  }
  if (header.encrypted & 1)
    return Fail(error, "locked to a registered user (Encrypted=\"" + encrypted + "\")");
  std::string encoding = ToUpperAscii(Trim(attribute("Encoding")));
  // Upper case with dashes removed: "utf-16le" becomes "UTF16LE"; no Encoding at all means UTF-8.
  encoding.erase(std::remove(encoding.begin(), encoding.end(), '-'), encoding.end());
  if (header.resources || encoding == "UTF16" || encoding == "UTF16LE")
    header.encoding = MdictEncoding::Utf16;
  else if (encoding.empty() || encoding == "UTF8")
    header.encoding = MdictEncoding::Utf8;
  else if (encoding == "GBK" || encoding == "GB2312" || encoding == "GB18030" ||
           encoding == "CP936")
    header.encoding = MdictEncoding::Gb18030;
  else if (encoding == "BIG5")
    header.encoding = MdictEncoding::Big5;
  else
    return Fail(error, "unknown encoding \"" + attribute("Encoding") + "\"");
  header.title = Trim(attribute("Title"));
  header.description = attribute("Description");
  header.styleSheet = attribute("StyleSheet");
  // Only "Yes", in any case, makes keys case-sensitive.
  header.keyCaseSensitive =
      EqualsIgnoreAsciiCase(Trim(attribute("KeyCaseSensitive")), std::string_view("Yes"));
  return true;
}

// RIPEMD-128 through libtomcrypt, returned as 16 raw bytes.
std::string Ripemd128(std::string_view bytes) {
  hash_state state;
  unsigned char digest[16];
  rmd128_init(&state);
  rmd128_process(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  rmd128_done(&state, digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Each output byte is the nibble swap of the input byte xored with its index (low 8 bits), a key
// byte and the previous output byte, with a fixed starting value. key must be non-empty;
// MdictIndexKey gives 16 bytes.
void MdictEncipher(std::string& bytes, std::string_view key) {
  unsigned char previous = 0x36;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char mixed = static_cast<unsigned char>(bytes[i]) ^
                                static_cast<unsigned char>(i) ^
                                static_cast<unsigned char>(key[i % key.size()]) ^ previous;
    previous = static_cast<unsigned char>((mixed >> 4) | (mixed << 4));
    bytes[i] = static_cast<char>(previous);
  }
}

// The inverse of MdictEncipher: swaps the nibbles back and xors the same terms, chaining on the
// stored byte, so deciphering an enciphered text with the same key gives it back.
void MdictDecipher(std::string& bytes, std::string_view key) {
  unsigned char previous = 0x36;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char stored = static_cast<unsigned char>(bytes[i]);
    const unsigned char swapped = static_cast<unsigned char>((stored >> 4) | (stored << 4));
    bytes[i] = static_cast<char>(swapped ^ static_cast<unsigned char>(i) ^
                                 static_cast<unsigned char>(key[i % key.size()]) ^ previous);
    previous = stored;
  }
}

// Cipher key for the key index: RIPEMD-128 of the block's four checksum bytes followed by four
// fixed bytes.
std::string MdictIndexKey(std::string_view checksum) {
  return Ripemd128(std::string(checksum) + std::string("\x95\x36\x00\x00", 4));
}

// A block is an 8-byte head followed by data. The head holds a little-endian type (0 stored, 1
// LZO, 2 zlib) and a big-endian Adler-32 of the decoded bytes. size is the decoded size stated in
// the index; out must come out exactly that long and match the checksum.
bool DecodeMdictBlock(std::string_view block, uint64_t size, std::string& out, std::string* error,
                      bool decipher) {
  if (block.size() < 8) return Fail(error, "block shorter than its header");
  const auto head = reinterpret_cast<const unsigned char*>(block.data());
  const uint32_t type = Le32(head), checksum = Be32(head + 4);
  std::string_view data = block.substr(8);
  std::string deciphered;
  if (decipher) {
    deciphered.assign(data);
    // Only the data is deciphered, under a key made from the block's own checksum bytes.
    MdictDecipher(deciphered, MdictIndexKey(block.substr(4, 4)));
    data = deciphered;
  }
  if (size > kMaxBlock) return Fail(error, "block states " + std::to_string(size) + " bytes");
  // Sizes are bounded before out grows: with 1000 data bytes a compressed block may claim at most
  // 1000×1100+4096 = 1104096 bytes.
  if (type != 0 && size > data.size() * kMaxRatio + 4096)
    return Fail(error,
                "block states " + std::to_string(size) + " bytes, more than its data can hold");
  switch (type) {
    case 0:
      if (data.size() != size) return Fail(error, "stored block is not of its stated size");
      out.assign(data);
      break;
    case 1: {
      // lzo_init runs once per process and its result is kept.
      static const bool lzoReady = lzo_init() == LZO_E_OK;
      if (!lzoReady) return Fail(error, "LZO cannot be used");
      out.resize(static_cast<size_t>(size));
      lzo_uint produced = static_cast<lzo_uint>(size);
      // This LZO decoder stops at the end of the output buffer instead of writing past it; input
      // left over is tolerated.
      const int rc =
          lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                reinterpret_cast<unsigned char*>(out.data()), &produced, nullptr);
      if (rc == LZO_E_OUTPUT_OVERRUN) return Fail(error, "block inflates beyond its stated size");
      if (rc != LZO_E_OK && rc != LZO_E_INPUT_NOT_CONSUMED) return Fail(error, "damaged LZO block");
      if (produced != size) return Fail(error, "block inflates to less than its stated size");
      break;
    }
    case 2: {
      out.resize(static_cast<size_t>(size) + 1);  // one byte more tells a block that runs over
      // The inflater's state is large: one per thread, on the heap.
      thread_local const std::unique_ptr<inflate_state> state = std::make_unique<inflate_state>();
      // Reset for every block, since the state is reused on this thread.
      isal_inflate_init(state.get());
      state->crc_flag = ISAL_ZLIB;  // the zlib trailer checked, the Adler-32 of the output kept
      state->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
      state->avail_in = static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX));
      state->next_out = reinterpret_cast<uint8_t*>(out.data());
      state->avail_out = static_cast<uint32_t>(out.size());
      const int rc = isal_inflate(state.get());
      const uint64_t produced = out.size() - state->avail_out;
      // Filling the extra byte means the block decodes to more than it states.
      if (produced > size) return Fail(error, "block inflates beyond its stated size");
      if (rc != ISAL_DECOMP_OK || state->block_state != ISAL_BLOCK_FINISH)
        return Fail(error, "damaged zlib block");
      if (produced != size) return Fail(error, "block inflates to less than its stated size");
      out.resize(static_cast<size_t>(size));
      if (state->crc != checksum) return Fail(error, "block checksum does not match");
      return true;
    }
    default: return Fail(error, "unknown block type " + std::to_string(type));
  }
  // Stored and LZO blocks have the Adler-32 of their decoded bytes checked here.
  if (Adler32(out) != checksum) return Fail(error, "block checksum does not match");
  return true;
}

// Layout: a 4-byte big-endian header size, that many bytes of UTF-16LE XML, a 4-byte little-endian
// Adler-32 of them, then the sections ReadIndexes reads.
std::unique_ptr<MdictFile> MdictFile::Open(const std::filesystem::path& path, std::string* error) {
  std::unique_ptr<MdictFile> file(new MdictFile);
  file->file_ = MappedFile::Open(path, error);
  if (!file->file_) return nullptr;
  const std::string name = path.filename().string();
  std::string why;
  const std::string_view bytes = file->file_->Bytes();
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 8) return Fail(error, name + ": not an MDict file"), nullptr;
  const uint64_t headerSize = Be32(p);
  // An odd size cannot be UTF-16; the +8 covers the size field and the checksum.
  if (headerSize > kMaxHeader || headerSize + 8 > bytes.size() || headerSize % 2 != 0)
    return Fail(error, name + ": header size past the end of the file"), nullptr;
  const std::string_view headerBytes = bytes.substr(4, static_cast<size_t>(headerSize));
  if (Adler32(headerBytes) != Le32(p + 4 + headerSize))
    return Fail(error, name + ": header checksum does not match"), nullptr;
  // Trailing NUL code units are dropped before parsing.
  std::u16string xml = Utf16Le(headerBytes);
  while (!xml.empty() && xml.back() == u'\0') xml.pop_back();
  if (!ParseMdictHeader(xml, file->header_, &why)) return Fail(error, name + ": " + why), nullptr;
  // Any version not starting with "1." or "0." uses the 2.0 layout with 8-byte numbers.
  file->v2_ = !file->header_.version.starts_with("1.") && !file->header_.version.starts_with("0.");
  if (!file->ReadIndexes(&why)) return Fail(error, name + ": " + why), nullptr;
  return file;
}

// Reads only the indexes: block positions, sizes and entry counts, each checked against the file
// and against the others. No key or record block is decoded here, and keys_ gets room for every
// entry but holds none until EnsureKeyBlock fills it.
bool MdictFile::ReadIndexes(std::string* error) {
  const std::string_view bytes = file_->Bytes();
  // The key section begins after the size field, the header and its checksum.
  uint64_t pos =
      4 + (bytes.size() >= 4 ? Be32(reinterpret_cast<const unsigned char*>(bytes.data())) : 0) + 4;
  const size_t width = v2_ ? 8 : 4;
  // The view of [from, from+size), or an empty view when it does not fit; written so that
  // from+size cannot overflow.
  auto section = [&](uint64_t from, uint64_t size) {
    return from <= bytes.size() && size <= bytes.size() - from ? bytes.substr(from, size)
                                                               : std::string_view();
  };
  // Key section: counts and sizes, the key block index, the key blocks.
  const size_t keyHeadSize = v2_ ? 5 * 8 + 4 : 4 * 4;
  // The 2.0 head holds five 8-byte numbers (blocks, entries, decoded and stored index size, key
  // blocks size) plus their Adler-32, 44 bytes in all; 1.x has four 4-byte numbers without the
  // decoded size, 16 bytes.
  const std::string_view keyHead = section(pos, keyHeadSize);
  if (keyHead.size() != keyHeadSize) return Fail(error, "key section past the end of the file");
  Reader head(keyHead, v2_);
  uint64_t blockCount = 0, infoSize = 0, infoDecoded = 0, keyBlocksSize = 0;
  // These reads cannot fail, because the head was checked to be exactly keyHeadSize bytes.
  head.Number(blockCount);
  head.Number(entryCount_);
  if (v2_) head.Number(infoDecoded);
  head.Number(infoSize);
  head.Number(keyBlocksSize);
  if (v2_ && Adler32(keyHead.substr(0, 40)) !=
                 Be32(reinterpret_cast<const unsigned char*>(keyHead.data() + 40)))
    return Fail(error, "key section checksum does not match");
  pos += keyHeadSize;
  const std::string_view infoStored = section(pos, infoSize);
  if (infoStored.size() != infoSize ||
      section(pos + infoSize, keyBlocksSize).size() != keyBlocksSize)
    return Fail(error, "key blocks past the end of the file");
  std::string infoBytes;
  std::string why;
  if (v2_) {
    // In 2.0 the key index is itself a block, deciphered when Encrypted has bit 2; in 1.x it is
    // stored raw.
    if (!DecodeMdictBlock(infoStored, infoDecoded, infoBytes, &why, (header_.encrypted & 2) != 0))
      return Fail(error, "key index: " + why);
  } else {
    infoBytes.assign(infoStored);
  }
  // Each key block: entries, first and last key (sizes in code units, 2.0 with a terminator),
  // stored and decoded sizes.
  const size_t unit = header_.encoding == MdictEncoding::Utf16 ? 2 : 1;
  const size_t terminator = v2_ ? 1 : 0;
  // A lower bound on the index bytes each block takes; in 2.0 it is 2×8+2×2 = 20, so a 2000-byte
  // index admits at most 100 blocks before reserve runs.
  const size_t smallest = 2 * width + 2 * (v2_ ? 2 : 1);
  if (blockCount > infoBytes.size() / smallest)
    return Fail(error, "key index too short for its blocks");
  keyBlocks_.reserve(static_cast<size_t>(blockCount));
  Reader info(infoBytes, v2_);
  uint64_t fileOffset = pos + infoSize, entries = 0, storedTotal = 0;
  for (uint64_t i = 0; i < blockCount; ++i) {
    Block block;
    uint64_t firstSize = 0, lastSize = 0;
    std::string_view first, last;
    // Key sizes count code units without the terminator that 2.0 stores: a 3-unit UTF-16 key in
    // 2.0 takes (3+1)×2 = 8 bytes.
    bool ok = info.Number(block.entries) && info.Fixed(v2_ ? 2 : 1, firstSize) &&
              info.Take((firstSize + terminator) * unit, first) &&
              info.Fixed(v2_ ? 2 : 1, lastSize) &&
              info.Take((lastSize + terminator) * unit, last) && info.Number(block.storedSize) &&
              info.Number(block.size);
    if (!ok) return Fail(error, "key index cut short in block " + std::to_string(i + 1));
    block.first = TextOf(first);
    block.last = TextOf(last);
    // Compared against what remains of each total, so a huge claim cannot overflow a sum.
    if (block.storedSize > keyBlocksSize - storedTotal)
      return Fail(error, "key block " + std::to_string(i + 1) + " past the end of the key blocks");
    if (block.entries > entryCount_ - entries)
      return Fail(error, "key blocks hold more entries than stated");
    // Every key takes its record's offset and a terminator at least.
    if (block.entries > block.size / (width + unit) || block.size > kMaxBlock ||
        block.size > block.storedSize * kMaxRatio + 4096)
      return Fail(error, "key block " + std::to_string(i + 1) + " states sizes it cannot hold");
    // fileOffset is the block's start in the mapped file; firstEntry is its first index into
    // keys_.
    block.fileOffset = fileOffset;
    block.firstEntry = entries;
    fileOffset += block.storedSize;
    storedTotal += block.storedSize;
    entries += block.entries;
    keyBlocks_.push_back(std::move(block));
  }
  // The index must be used up exactly, and its blocks must add up to the section's stated size and
  // entry count.
  if (!info.AtEnd() || storedTotal != keyBlocksSize || entries != entryCount_)
    return Fail(error, "key index does not match the key section");
  // Compressed keys take a few bytes each at least; a larger count is not believed.
  if (entryCount_ > bytes.size() || entryCount_ >= UINT32_MAX)
    return Fail(error, "states more entries than the file can hold");
  // Record section: counts and sizes, then stored and decoded size per block.
  pos += infoSize + keyBlocksSize;
  // Record head: block count, entry count, index size and blocks size, each of the file's width.
  const std::string_view recordHead = section(pos, 4 * width);
  if (recordHead.size() != 4 * width) return Fail(error, "record section past the end of the file");
  Reader records(recordHead, v2_);
  uint64_t recordBlockCount = 0, recordEntries = 0, recordInfoSize = 0, recordBlocksSize = 0;
  records.Number(recordBlockCount);
  records.Number(recordEntries);
  records.Number(recordInfoSize);
  records.Number(recordBlocksSize);
  pos += 4 * width;
  if (recordEntries != entryCount_)
    return Fail(error, "record and key sections differ in their entries");
  // Each block has two numbers, stored and decoded size; the first test bounds the count before
  // the multiplication.
  if (recordBlockCount > recordInfoSize / (2 * width) ||
      recordInfoSize != recordBlockCount * 2 * width)
    return Fail(error, "record index does not match its block count");
  const std::string_view recordInfo = section(pos, recordInfoSize);
  if (recordInfo.size() != recordInfoSize ||
      section(pos + recordInfoSize, recordBlocksSize).size() != recordBlocksSize)
    return Fail(error, "record blocks past the end of the file");
  Reader recordIndex(recordInfo, v2_);
  fileOffset = pos + recordInfoSize;
  storedTotal = 0;
  recordBlocks_.reserve(static_cast<size_t>(recordBlockCount));
  for (uint64_t i = 0; i < recordBlockCount; ++i) {
    Block block;
    // These reads cannot fail, since the index size equals count×2×width.
    recordIndex.Number(block.storedSize);
    recordIndex.Number(block.size);
    if (block.storedSize > recordBlocksSize - storedTotal)
      return Fail(error, "record block " + std::to_string(i + 1) + " past the end of the file");
    if (block.size > kMaxBlock || block.size > block.storedSize * kMaxRatio + 4096)
      return Fail(error, "record block " + std::to_string(i + 1) + " states " +
                             std::to_string(block.size) + " bytes");
    block.fileOffset = fileOffset;
    // offset places the block within the concatenation of all decoded records, the space that key
    // record offsets point into.
    block.offset = recordsSize_;
    fileOffset += block.storedSize;
    storedTotal += block.storedSize;
    recordsSize_ += block.size;
    recordBlocks_.push_back(block);
  }
  if (storedTotal != recordBlocksSize)
    return Fail(error, "record blocks do not fill their section");
  try {
    // Uninitialised storage, filled block by block; a count too large to allocate fails the open
    // instead of throwing.
    keys_ = std::make_unique_for_overwrite<KeyEntry[]>(static_cast<size_t>(entryCount_));
  } catch (const std::bad_alloc&) {
    return Fail(error, "too many entries");
  }
  // Per-block flags: decoded_ says keys_ holds the block, sorted_ says it kept the order.
  decoded_.assign(keyBlocks_.size(), 0);
  sorted_.assign(keyBlocks_.size(), 0);
  ChooseOrder();
  return true;
}

// Three-way comparison under order_; Bytes is plain byte order. Fold lowers ASCII letters.
// FoldStrip also skips ASCII bytes other than letters and digits, so "A-b" equals "ab". Bytes from
// 0x80 up compare as they are.
int MdictFile::Compare(std::string_view a, std::string_view b) const {
  if (order_ == Order::Bytes) return a.compare(b);
  const bool strip = order_ == Order::FoldStrip;
  auto skipped = [&](unsigned char c) {
    return strip && c < 0x80 &&
           !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  };
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && skipped(static_cast<unsigned char>(a[i]))) ++i;
    while (j < b.size() && skipped(static_cast<unsigned char>(b[j]))) ++j;
    // When either side runs out: equal if both ended, otherwise the one that ended sorts first.
    if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
    const int x = AsciiLower(static_cast<unsigned char>(a[i++])),
              y = AsciiLower(static_cast<unsigned char>(b[j++]));
    if (x != y) return x - y;
  }
}

void MdictFile::ChooseOrder() {
  // Builders sort by rules of their own; the first of these that the blocks' first and last keys
  // follow throughout is taken, and each block read is checked against it as well.
  for (Order order : {Order::FoldStrip, Order::Fold, Order::Bytes}) {
    order_ = order;
    bool follows = true;
    for (size_t i = 0; i < keyBlocks_.size() && follows; ++i)
      follows = Compare(keyBlocks_[i].first, keyBlocks_[i].last) <= 0 &&
                (i == 0 || Compare(keyBlocks_[i - 1].last, keyBlocks_[i].first) <= 0);
    if (follows) return;
  }
  // No order fits, so Find uses the hash table from its first call.
  order_ = Order::None;
}

// Decodes one key block, once, into keys_ from firstEntry and appends its key text to keyText_.
// Each key is a record offset of the file's width followed by text up to a one-unit NUL. sorted_
// records whether the keys follow order_ and match the index's first and last keys.
bool MdictFile::EnsureKeyBlock(size_t index, std::string* error) {
  if (decoded_[index]) return true;
  const Block& block = keyBlocks_[index];
  // scratch_ is shared across calls; the decoded bytes last only until the next decode.
  std::string& bytes = scratch_;
  std::string why;
  if (!DecodeMdictBlock(file_->Bytes().substr(block.fileOffset, block.storedSize), block.size,
                        bytes, &why))
    return Fail(error, "key block " + std::to_string(index + 1) + ": " + why);
  const size_t width = v2_ ? 8 : 4;
  const size_t unit = header_.encoding == MdictEncoding::Utf16 ? 2 : 1;
  const bool utf8 = header_.encoding == MdictEncoding::Utf8;
  const size_t textBefore = keyText_.size();
  auto fail = [&](std::string why) {
    // On failure keyText_ is cut back so a half-read block leaves no text; decoded_ stays 0, so a
    // later call tries again.
    keyText_.resize(textBefore);
    return Fail(error, "key block " + std::to_string(index + 1) + ": " + why);
  };
  size_t pos = 0;
  bool sorted = true;
  for (uint64_t n = 0; n < block.entries; ++n) {
    // pos never exceeds the size, so this test cannot wrap.
    if (bytes.size() - pos < width) return fail("cut short");
    KeyEntry key;
    key.record = width == 8 ? Be64(reinterpret_cast<const unsigned char*>(bytes.data() + pos))
                            : Be32(reinterpret_cast<const unsigned char*>(bytes.data() + pos));
    pos += width;
    size_t end = pos;
    // UTF-8 and legacy keys end at a zero byte; UTF-16 keys end at two zero bytes on a code-unit
    // boundary.
    if (unit == 1) {
      const void* nul = std::memchr(bytes.data() + pos, '\0', bytes.size() - pos);
      end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes.data()) : bytes.size();
    } else {
      while (end + unit <= bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) end += unit;
    }
    // No terminator before the end of the block.
    if (end + unit > bytes.size()) return fail("cut short");
    const std::string_view text = std::string_view(bytes).substr(pos, end - pos);
    pos = end + unit;
    // keyText_ offsets are 32-bit; the test leaves room for up to three bytes of text per stored
    // byte after conversion.
    if (keyText_.size() > UINT32_MAX - text.size() * 3) return fail("keys too large");
    key.text = static_cast<uint32_t>(keyText_.size());
    // Every key in keyText_ ends up UTF-8, so lookups compare UTF-8 with UTF-8.
    if (utf8)
      keyText_ += text;  // as stored: most files
    else
      keyText_ += TextOf(text);
    key.length = static_cast<uint32_t>(keyText_.size() - key.text);
    // A record offset may equal recordsSize_, an empty last record, but may not go beyond it.
    if (key.record > recordsSize_)
      return fail("key \"" + std::string(KeyText(key)) + "\" points past the records");
    const uint64_t at = block.firstEntry + n;
    // Only neighbours inside this block are compared; the order between blocks rests on the
    // index's first and last keys.
    if (n > 0 && order_ != Order::None)
      sorted = sorted && Compare(KeyText(keys_[at - 1]), KeyText(key)) <= 0;
    keys_[at] = key;
  }
  // Bytes left over after the stated entries make the block damaged.
  if (pos != bytes.size()) return fail("holds more than its entries");
  if (block.entries > 0 && order_ != Order::None)
    sorted = sorted && Compare(block.first, KeyText(keys_[block.firstEntry])) == 0 &&
             Compare(block.last, KeyText(keys_[block.firstEntry + block.entries - 1])) == 0;
  sorted_[index] = sorted;
  decoded_[index] = 1;
  return true;
}

// Appends the entries of the blocks that may hold key: exact matches, or, with fold, keys equal to
// it except in ASCII case. Returns true with order_ set to None when a block breaks the order, and
// the caller then discards what was found.
bool MdictFile::FindInBlocks(std::string_view key, bool fold, std::vector<uint32_t>& out,
                             std::string* error) {
  // The blocks whose range holds the key: the first whose last key is not below it, on while
  // their first key is not above it.
  auto it = std::partition_point(keyBlocks_.begin(), keyBlocks_.end(),
                                 [&](const Block& b) { return Compare(b.last, key) < 0; });
  // partition_point needs the block edges to follow order_, as ChooseOrder checked; equal keys may
  // run across several blocks, so the scan goes on.
  for (size_t b = static_cast<size_t>(it - keyBlocks_.begin()); b < keyBlocks_.size(); ++b) {
    if (Compare(keyBlocks_[b].first, key) > 0) break;
    if (!EnsureKeyBlock(b, error)) return false;
    if (!sorted_[b]) {  // this block breaks the order: no range can be trusted
      order_ = Order::None;
      return true;
    }
    // The block keeps the order too: the keys equal to this one in it lie together.
    const uint64_t first = keyBlocks_[b].firstEntry, end = first + keyBlocks_[b].entries;
    // Lower bound: the first key in the block not below key under order_.
    uint64_t lo = first, hi = end;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (Compare(KeyText(keys_[mid]), key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Keys equal under order_ may still differ (case, or punctuation under FoldStrip), so each is
    // filtered: "Apple" is found for "apple" only in the fold pass, not in the exact one.
    for (uint64_t i = lo; i < end && Compare(KeyText(keys_[i]), key) == 0; ++i) {
      const std::string_view text = KeyText(keys_[i]);
      if (fold ? (text != key && EqualsIgnoreAsciiCase(text, key)) : text == key)
        out.push_back(static_cast<uint32_t>(i));
    }
  }
  return true;
}

// Decodes every key block and builds the hash table, once. A failure is kept in keysProblem_ and
// returned by every later call.
bool MdictFile::LoadAllKeys(std::string* error) {
  if (allKeys_) return keysProblem_.empty() || Fail(error, keysProblem_);
  allKeys_ = true;
  for (size_t i = 0; i < keyBlocks_.size(); ++i)
    if (!EnsureKeyBlock(i, &keysProblem_)) return Fail(error, keysProblem_);
  // Files list the records in the order of their keys; one that does not is read by the sorted
  // starts (two keys may also share one record).
  bool ordered = true;
  // When record offsets rise with the keys, RecordEnd finds each end from the next key; otherwise
  // ends_ is filled here.
  for (size_t i = 1; i < entryCount_ && ordered; ++i)
    ordered = keys_[i - 1].record <= keys_[i].record;
  if (!ordered) {
    std::vector<uint64_t> starts(static_cast<size_t>(entryCount_));
    for (size_t i = 0; i < starts.size(); ++i) starts[i] = keys_[i].record;
    std::sort(starts.begin(), starts.end());
    ends_.resize(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      // upper_bound skips equal starts, so keys sharing a record get the same end; starts 0, 40,
      // 40, 90 with 120 bytes of records give ends 40, 90, 90, 120.
      auto next = std::upper_bound(starts.begin(), starts.end(), keys_[i].record);
      ends_[i] = next == starts.end() ? recordsSize_ : *next;
    }
  }
  // A power of two at least twice the entries and at least 16: 10 entries give 32 slots, so the
  // table is at most half full and each probe chain ends at an empty slot.
  size_t slots = 16;
  while (slots < entryCount_ * 2) slots *= 2;
  table_.assign(slots, 0);
  for (size_t i = 0; i < entryCount_; ++i) {
    size_t slot = FoldHash(KeyText(keys_[i])) & (slots - 1);
    while (table_[slot] != 0) slot = (slot + 1) & (slots - 1);
    // Slots hold entry + 1 so that 0 can mark an empty slot; entryCount_ < UINT32_MAX keeps the
    // value in range.
    table_[slot] = static_cast<uint32_t>(i + 1);
  }
  return true;
}

// Linear probing from the folded hash; every key on the chain is tested, since keys of any case
// share it. Finds nothing before LoadAllKeys has run.
void MdictFile::Lookup(std::string_view key, bool foldCase, std::vector<uint32_t>& out) const {
  if (table_.empty()) return;
  const size_t mask = table_.size() - 1;
  for (size_t slot = FoldHash(key) & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
    const uint32_t entry = table_[slot] - 1;
    const std::string_view text = KeyText(keys_[entry]);
    if (foldCase ? (text != key && EqualsIgnoreAsciiCase(text, key)) : text == key)
      out.push_back(entry);
  }
}

// Fills entries with the key's entries: exact matches first; then other ASCII case when keys are
// not case-sensitive or nothing exact was found; then CaseVariants' forms while still nothing. The
// sorted blocks are used while order_ holds, the hash table otherwise.
bool MdictFile::Find(std::string_view key, std::vector<uint32_t>& entries, std::string* error) {
  entries.clear();
  const bool caseSensitive = header_.keyCaseSensitive;
  if (order_ != Order::None && !checkedOrder_) {
    // Edges in order do not make the keys between them so, and with few blocks they prove little:
    // keys that fit in a few blocks are all checked at once (it costs little); in a large file,
    // each block is checked when a lookup first reads it.
    checkedOrder_ = true;
    uint64_t keyBytes = 0;
    // The summed decoded sizes of all key blocks are compared with kCheckAllKeys, 1 MiB.
    for (const auto& block : keyBlocks_) keyBytes += block.size;
    for (size_t b = 0; b < keyBlocks_.size() && keyBytes <= kCheckAllKeys && order_ != Order::None;
         ++b) {
      if (!EnsureKeyBlock(b, error)) return false;
      if (!sorted_[b]) order_ = Order::None;
    }
  }
  if (order_ != Order::None) {
    bool ok = FindInBlocks(key, false, entries, error);
    // Keys in other ASCII letter case lie in the same range, except in byte order.
    if (ok && order_ != Order::None && (!caseSensitive || entries.empty())) {
      if (order_ != Order::Bytes)
        ok = FindInBlocks(key, true, entries, error);
      else  // lower, upper and capitalised: other mixtures of case are not looked for
        for (const auto& variant : CaseVariants(key))
          if (ok && order_ != Order::None && EqualsIgnoreAsciiCase(variant, key))
            ok = FindInBlocks(variant, false, entries, error);
    }
    // CaseVariants may change letters beyond ASCII; these are tried only while nothing has been
    // found.
    for (const auto& variant : CaseVariants(key))  // the case of other letters
      if (ok && order_ != Order::None && entries.empty())
        ok = FindInBlocks(variant, false, entries, error);
    if (!ok) return false;
    if (order_ != Order::None) return true;
    entries.clear();  // a block broke the order: every key into the table
  }
  if (!LoadAllKeys(error)) return false;
  // Probing finds entries in table order; file order is the order the dictionary gave them.
  auto lookup = [&](std::string_view k, bool fold) {
    const size_t from = entries.size();
    Lookup(k, fold, entries);
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end());
  };
  // Each pass sorts only its own new entries into file order, so exact matches stay ahead of case
  // variants.
  lookup(key, false);
  if (!caseSensitive || entries.empty()) lookup(key, true);
  if (entries.empty())
    for (const auto& variant : CaseVariants(key)) {
      lookup(variant, false);
      if (!entries.empty()) break;
    }
  return true;
}

// Not bounds-checked: entry must come from Find.
std::string_view MdictFile::Key(uint32_t entry) const { return KeyText(keys_[entry]); }

// End of entry's record: the start of the next key's record that lies beyond it; entries sharing a
// record are passed over. Entry's own block must already be decoded, as it is for each entry Find
// returns.
bool MdictFile::RecordEnd(uint32_t entry, uint64_t& end, std::string* error) {
  if (!ends_.empty()) {
    end = ends_[entry];
    return true;
  }
  // The next key with a later record, in its block or the blocks after it.
  const uint64_t start = keys_[entry].record;
  // upper_bound on firstEntry, minus one, gives the block holding entry.
  auto block =
      std::upper_bound(keyBlocks_.begin(), keyBlocks_.end(), uint64_t(entry),
                       [](uint64_t value, const Block& b) { return value < b.firstEntry; });
  size_t b = static_cast<size_t>(block - keyBlocks_.begin()) - 1;
  for (uint64_t next = uint64_t(entry) + 1; next < entryCount_; ++next) {
    while (next >= keyBlocks_[b].firstEntry + keyBlocks_[b].entries) ++b;
    // Blocks after entry's own are decoded as needed to read the next key's offset.
    if (!EnsureKeyBlock(b, error)) return false;
    if (keys_[next].record > start) {
      end = keys_[next].record;
      return true;
    }
  }
  // The last record runs to the end of all records.
  end = recordsSize_;
  return true;
}

// Returns the decoded bytes of record block index from the cache slots, evicting the least
// recently used one. The pointer stays valid until a later call evicts that slot.
const std::string* MdictFile::RecordBlock(size_t index, std::string* error) {
  ++clock_;
  for (auto& cached : cache_)
    if (cached.block == index) {
      cached.lastUse = clock_;
      return &cached.bytes;
    }
  auto& slot =
      *std::min_element(cache_.begin(), cache_.end(),
                        [](const Cached& a, const Cached& b) { return a.lastUse < b.lastUse; });
  // Invalidated first, so a failed decode leaves no old bytes under a block number.
  slot.block = SIZE_MAX;
  const Block& block = recordBlocks_[index];
  std::string why;
  if (!DecodeMdictBlock(file_->Bytes().substr(block.fileOffset, block.storedSize), block.size,
                        slot.bytes, &why)) {
    slot.bytes.clear();
    Fail(error, file_->Path().filename().string() + ": record block " + std::to_string(index + 1) +
                    ": " + why);
    return nullptr;
  }
  slot.block = index;
  slot.lastUse = clock_;
  return &slot.bytes;
}

// Copies entry's record, joining blocks when it crosses one: with blocks at offsets 0 and 100 of
// 100 bytes each, a record from 90 to 130 takes 10 bytes from the first and 30 from the second.
bool MdictFile::Record(uint32_t entry, std::string& out, std::string* error) {
  out.clear();
  uint64_t end = 0;
  if (!RecordEnd(entry, end, error)) return false;
  // end is never below the start, since RecordEnd gives a later offset or the total.
  if (end - keys_[entry].record > kMaxRecord)
    return Fail(error, file_->Path().filename().string() + ": record of \"" +
                           std::string(Key(entry)) + "\" too large");
  uint64_t at = keys_[entry].record;
  // upper_bound gives one past the block holding at, so index counts from 1 and 0 means before the
  // first block.
  auto it = std::upper_bound(recordBlocks_.begin(), recordBlocks_.end(), at,
                             [](uint64_t value, const Block& b) { return value < b.offset; });
  for (size_t index = static_cast<size_t>(it - recordBlocks_.begin()); at < end; ++index) {
    // Index past the last block: the stated offsets reach beyond the decoded records.
    if (index == 0 || index > recordBlocks_.size())
      return Fail(error, "record outside the record blocks");
    const Block& block = recordBlocks_[index - 1];
    const std::string* bytes = RecordBlock(index - 1, error);
    if (!bytes) return false;
    const uint64_t from = at - block.offset;
    // take never goes beyond what is left of this block.
    const uint64_t take = std::min(end, block.offset + block.size) - at;
    out.append(*bytes, static_cast<size_t>(from), static_cast<size_t>(take));
    at += take;
  }
  return true;
}

// Record or key bytes to UTF-8 with trailing NULs dropped; for UTF-16 these are zero code units,
// and an odd last byte is dropped too.
std::string MdictFile::TextOf(std::string_view bytes) const {
  switch (header_.encoding) {
    case MdictEncoding::Utf16: {
      if (bytes.size() % 2) bytes.remove_suffix(1);
      while (bytes.size() >= 2 && bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0)
        bytes.remove_suffix(2);
      return ToUtf8(Utf16Le(bytes));
    }
    case MdictEncoding::Gb18030:
    case MdictEncoding::Big5:
      while (!bytes.empty() && bytes.back() == 0) bytes.remove_suffix(1);
      return LegacyToUtf8(bytes, header_.encoding == MdictEncoding::Big5 ? "BIG5" : "GB18030");
    case MdictEncoding::Utf8: break;
  }
  while (!bytes.empty() && bytes.back() == 0) bytes.remove_suffix(1);
  return std::string(bytes);
}

}  // namespace vostra::localdict
