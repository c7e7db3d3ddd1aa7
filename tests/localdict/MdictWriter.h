// A small MDict writer for the tests and the benchmark: .mdx and .mdd files of versions 1.2 and
// 2.0 as the format's public description lays them out (header, key section with its block
// index, record section), blocks plain, LZO or zlib, the key block index enciphered on request.
// Options to state wrong sizes make damaged and hostile files.
#pragma once

#include <iconv.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "localdict/MdictFormat.h"

namespace vostra::test {

struct MdictWriterOptions {
  std::string version = "2.0";     // "1.2" or "2.0"
  int compression = 2;             // 0 plain, 1 LZO, 2 zlib
  bool encipherIndex = false;      // Encrypted="2"
  std::string encoding = "UTF-8";  // "UTF-16", "GBK", "Big5"; an .mdd is always UTF-16
  bool resources = false;          // an .mdd: records are bytes
  std::string title = "Test Dictionary", styleSheet, format = "Html";
  bool keyCaseSensitive = false;
  size_t keysPerBlock = 4;
  size_t recordBlockSize = 64;
  // Lies told in the index: added to the stated decoded size of every record block, to the first
  // key block's stored size; a decoded size stated for the first record block.
  int64_t recordSizeDelta = 0, keyBlockStoredDelta = 0;
  uint64_t firstRecordSizeClaim = 0;
};

namespace mdict_writer {

inline void Be(std::string& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void Le32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline uint32_t Adler(std::string_view bytes) {
  return static_cast<uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string Convert(std::string_view utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv");
  std::string out(utf8.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* dst = out.data();
  const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("cannot encode " + std::string(utf8));
  out.resize(out.size() - outLeft);
  return out;
}

// One block: type, Adler-32 of the contents, the data compressed.
inline std::string Block(std::string_view data, int type) {
  std::string out;
  Le32(out, static_cast<uint32_t>(type));
  Be(out, Adler(data), 4);
  if (type == 0) {
    out += data;
  } else if (type == 1) {
    static const bool ready = lzo_init() == LZO_E_OK;
    (void)ready;
    std::string work(LZO1X_1_MEM_COMPRESS, '\0'),
        packed(data.size() + data.size() / 16 + 64 + 3, '\0');
    lzo_uint size = packed.size();
    lzo1x_1_compress(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                     reinterpret_cast<unsigned char*>(packed.data()), &size, work.data());
    out.append(packed.data(), size);
  } else {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 6);
    out.append(packed.data(), size);
  }
  return out;
}

// The key index cipher as described: XOR with position, key byte and the previous output byte,
// then the nibbles swapped.
inline void Encipher(std::string& data, const std::string& key) {
  unsigned char previous = 0x36;
  for (size_t i = 0; i < data.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(data[i]) ^ static_cast<unsigned char>(i) ^
                      static_cast<unsigned char>(key[i % key.size()]) ^ previous;
    b = static_cast<unsigned char>((b >> 4) | (b << 4));
    data[i] = static_cast<char>(b);
    previous = b;
  }
}

inline std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '\n')
      out += "&#10;";
    else
      out += c;
  }
  return out;
}

}  // namespace mdict_writer

// The file's bytes for the (key, record) pairs, in the order given.
inline std::string WriteMdict(const std::vector<std::pair<std::string, std::string>>& entries,
                              const MdictWriterOptions& o = {}) {
  using namespace mdict_writer;
  const bool v2 = o.version != "1.2";
  const int width = v2 ? 8 : 4;
  const bool utf16 = o.resources || o.encoding == "UTF-16";
  const char* charset = utf16                  ? "UTF-16LE"
                        : o.encoding == "GBK"  ? "GBK"
                        : o.encoding == "Big5" ? "BIG5"
                                               : nullptr;
  auto encode = [&](std::string_view utf8) {
    return charset ? Convert(utf8, charset) : std::string(utf8);
  };
  const std::string nul = utf16 ? std::string(2, '\0') : std::string(1, '\0');
  const size_t unit = utf16 ? 2 : 1;

  // Header.
  std::string xml = std::string(o.resources ? "<Library_Data" : "<Dictionary") +
                    " GeneratedByEngineVersion=\"" + o.version + "\" RequiredEngineVersion=\"" +
                    o.version + "\" Encrypted=\"" + (o.encipherIndex ? "2" : "0") +
                    "\" Encoding=\"" + (o.resources ? "" : o.encoding) + "\" Format=\"" +
                    (o.resources ? "" : o.format) + "\" KeyCaseSensitive=\"" +
                    (o.keyCaseSensitive ? "Yes" : "No") + "\" Title=\"" + XmlEscape(o.title) +
                    "\" Description=\"&lt;b&gt;test&lt;/b&gt;\" StyleSheet=\"" +
                    XmlEscape(o.styleSheet) + "\"/>\r\n";
  std::string header = Convert(xml, "UTF-16LE") + std::string(2, '\0');
  std::string file;
  Be(file, header.size(), 4);
  file += header;
  Le32(file, Adler(header));

  // Records, cut into blocks; each key points at its record in the concatenation.
  std::vector<uint64_t> offsets;
  std::string records;
  for (const auto& [key, record] : entries) {
    offsets.push_back(records.size());
    records += o.resources ? record : encode(record) + nul;
  }
  std::vector<std::pair<std::string, uint64_t>> recordBlocks;  // stored block, decoded size
  for (size_t at = 0; at < records.size() || recordBlocks.empty(); at += o.recordBlockSize) {
    const std::string part = records.substr(at, o.recordBlockSize);
    recordBlocks.emplace_back(Block(part, o.compression), part.size());
    if (records.empty()) break;
  }

  // Key blocks and their index.
  std::string keyIndex, keyBlocks;
  size_t keyBlockCount = 0;
  for (size_t first = 0; first < entries.size(); first += o.keysPerBlock) {
    const size_t last = std::min(entries.size(), first + o.keysPerBlock);
    std::string block;
    for (size_t i = first; i < last; ++i) {
      Be(block, offsets[i], width);
      block += encode(entries[i].first) + nul;
    }
    std::string stored = Block(block, o.compression);
    auto edge = [&](const std::string& key) {
      const std::string text = encode(key);
      Be(keyIndex, text.size() / unit, v2 ? 2 : 1);
      keyIndex += text;
      if (v2) keyIndex += nul;
    };
    Be(keyIndex, last - first, width);
    edge(entries[first].first);
    edge(entries[last - 1].first);
    Be(keyIndex, stored.size() + (keyBlockCount == 0 ? o.keyBlockStoredDelta : 0), width);
    Be(keyIndex, block.size(), width);
    keyBlocks += stored;
    ++keyBlockCount;
  }
  std::string keyIndexStored = keyIndex;
  if (v2) {
    keyIndexStored = Block(keyIndex, 2);
    if (o.encipherIndex) {
      std::string data = keyIndexStored.substr(8);
      Encipher(data, localdict::Ripemd128(keyIndexStored.substr(4, 4) +
                                          std::string("\x95\x36\x00\x00", 4)));
      keyIndexStored = keyIndexStored.substr(0, 8) + data;
    }
  }
  std::string keyHead;
  Be(keyHead, keyBlockCount, width);
  Be(keyHead, entries.size(), width);
  if (v2) Be(keyHead, keyIndex.size(), 8);
  Be(keyHead, keyIndexStored.size(), width);
  Be(keyHead, keyBlocks.size(), width);
  if (v2) Be(keyHead, Adler(keyHead), 4);
  file += keyHead + keyIndexStored + keyBlocks;

  // Record section.
  std::string recordIndex, recordData;
  for (size_t i = 0; i < recordBlocks.size(); ++i) {
    const auto& [stored, size] = recordBlocks[i];
    Be(recordIndex, stored.size(), width);
    Be(recordIndex,
       i == 0 && o.firstRecordSizeClaim ? o.firstRecordSizeClaim : size + o.recordSizeDelta, width);
    recordData += stored;
  }
  Be(file, recordBlocks.size(), width);
  Be(file, entries.size(), width);
  Be(file, recordIndex.size(), width);
  Be(file, recordData.size(), width);
  file += recordIndex + recordData;
  return file;
}

}  // namespace vostra::test
