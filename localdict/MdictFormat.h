// The MDict container, shared by .mdx (articles) and .mdd (resources): a UTF-16 XML header, a
// key section (key blocks and their index) and a record section (record blocks). Versions 1.2
// and 2.0; blocks stored plain, with LZO or with zlib, each with the Adler-32 of its contents;
// the key block index possibly enciphered (the header's Encrypted="2").
//
// Opening reads and checks the header and both block indexes only. When the first and last keys
// of the blocks show an order, a lookup decodes only the blocks whose range holds the word;
// otherwise (or when a block breaks that order) the first lookup decodes every key into a
// table. Every size and offset is checked against the file before it is used.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "localdict/MappedFile.h"

namespace vostra::localdict {

enum class MdictEncoding { Utf8, Utf16, Gb18030, Big5 };

struct MdictHeader {
  bool resources = false;  // <Library_Data>: an .mdd
  std::string version;     // GeneratedByEngineVersion, "1.2" or "2.0"
  int encrypted = 0;       // 1: key section header enciphered per user, 2: key index enciphered
  MdictEncoding encoding = MdictEncoding::Utf8;
  std::string title, description, styleSheet;  // UTF-8, entities decoded
  bool keyCaseSensitive = false;
  std::map<std::string, std::string> attributes;  // every attribute, UTF-8
};

// Parses the header text; false with the reason when it is not an MDict header this reader takes.
bool ParseMdictHeader(std::u16string_view xml, MdictHeader& header, std::string* error);

// RIPEMD-128 of the bytes (the key of the enciphered key index is derived with it).
std::string Ripemd128(std::string_view bytes);
// The key index cipher: each byte nibble-swapped after XOR with its position, the key and the
// previous ciphertext byte. Decipher undoes Encipher.
void MdictEncipher(std::string& bytes, std::string_view key);
void MdictDecipher(std::string& bytes, std::string_view key);
// The key of the key index of a block whose 4 checksum bytes are `checksum`.
std::string MdictIndexKey(std::string_view checksum);

// One stored block: 4 bytes type (0 plain, 1 LZO, 2 zlib, little-endian), 4 bytes Adler-32 of the
// contents (big-endian), the data. Decodes into exactly `size` bytes; false with the reason when
// the type is unknown, the data is damaged, inflates to more or fewer bytes, or the checksum
// does not match. `decipher`: the data is enciphered as the key index is.
bool DecodeMdictBlock(std::string_view block, uint64_t size, std::string& out, std::string* error,
                      bool decipher = false);

class MdictFile {
 public:
  // Maps the file and reads its header and indexes; nullptr with the reason when it is not a
  // usable MDict file.
  static std::unique_ptr<MdictFile> Open(const std::filesystem::path& path, std::string* error);

  const MdictHeader& Header() const { return header_; }
  uint64_t EntryCount() const { return entryCount_; }
  const MappedFile& File() const { return *file_; }

  // The entries whose key is `utf8Key`: the exact key first, then those differing in ASCII letter
  // case (case-insensitive files) or, failing those, in the case of other letters. False with
  // the reason when a key block is damaged.
  bool Find(std::string_view utf8Key, std::vector<uint32_t>& entries, std::string* error);
  // The key of an entry found, as UTF-8.
  std::string_view Key(uint32_t entry) const;
  // The record's bytes as stored (text still in the file's encoding).
  bool Record(uint32_t entry, std::string& out, std::string* error);
  // Text in the file's encoding as UTF-8, without trailing NULs.
  std::string TextOf(std::string_view bytes) const;

 private:
  MdictFile() = default;
  // The order the keys are sorted in, as the block index shows it: ASCII case folded with
  // spaces and punctuation left out, case folded, the bytes; None: no order found, or a block
  // that breaks it (every key is then read into one table).
  enum class Order { None, FoldStrip, Fold, Bytes };
  struct Block {
    uint64_t fileOffset = 0, storedSize = 0, offset = 0, size = 0;  // offset: in the decoded whole
    uint64_t entries = 0, firstEntry = 0;                           // key blocks only
    std::string first, last;                                        // key blocks only, UTF-8
  };
  struct KeyEntry {         // no initialisers: the array is made without touching its pages
    uint32_t text, length;  // in keyText_
    uint64_t record;        // where the record starts in the decoded records
  };
  bool ReadIndexes(std::string* error);
  void ChooseOrder();
  int Compare(std::string_view a, std::string_view b) const;
  bool EnsureKeyBlock(size_t block, std::string* error);
  bool FindInBlocks(std::string_view key, bool fold, std::vector<uint32_t>& out,
                    std::string* error);
  bool LoadAllKeys(std::string* error);
  void Lookup(std::string_view utf8Key, bool foldCase, std::vector<uint32_t>& out) const;
  bool RecordEnd(uint32_t entry, uint64_t& end, std::string* error);
  std::string_view KeyText(const KeyEntry& key) const {
    return {keyText_.data() + key.text, key.length};
  }
  const std::string* RecordBlock(size_t block, std::string* error);

  std::unique_ptr<MappedFile> file_;
  MdictHeader header_;
  bool v2_ = true;
  uint64_t entryCount_ = 0;
  std::vector<Block> keyBlocks_, recordBlocks_;
  uint64_t recordsSize_ = 0;
  // Keys, decoded block by block as lookups need them: texts as UTF-8 in one string, entries in
  // file order. With all read, a table of entry numbers (+1) by ASCII-folded key.
  Order order_ = Order::None;
  bool checkedOrder_ = false;
  std::unique_ptr<KeyEntry[]> keys_;
  std::vector<char> decoded_, sorted_;  // per key block
  std::string keyText_, scratch_;
  bool allKeys_ = false;
  std::string keysProblem_;
  std::vector<uint32_t> table_;
  std::vector<uint64_t> ends_;  // record ends, only for files whose records are out of order
  // The last record blocks decoded.
  struct Cached {
    size_t block = SIZE_MAX;
    std::string bytes;
    uint64_t lastUse = 0;
  };
  std::vector<Cached> cache_ = std::vector<Cached>(4);
  uint64_t clock_ = 0;
};

}  // namespace vostra::localdict
