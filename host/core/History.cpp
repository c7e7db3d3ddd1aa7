/*
 * Reads a history file as raw bytes and decodes it as UTF-16LE before splitting it into lines; the
 * other functions then match a query against the in-memory list and move it to the top.
 */
#include "host/core/History.h"

#include <fstream>
#include <sstream>

#include "common/StrUtil.h"

namespace vostra::host {

std::optional<std::vector<std::u16string>> LoadHistoryFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  const std::string bytes = buf.str();
  size_t start = 0;
  // The FF FE mark is skipped only when both of the first two bytes match; otherwise decoding
  // starts at byte 0.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    start = 2;
  std::u16string text;
  text.reserve((bytes.size() - start) / 2);
  // Each pair is read low byte first (41 00 gives 'A'); an odd trailing byte is dropped.
  for (size_t i = start; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return SplitLines(text);
}

std::u16string QueryTrim(std::u16string_view text) { return Trim(text); }

int FindHistoryEntry(const std::vector<std::u16string>& history, std::u16string_view text) {
  for (size_t i = 0; i < history.size(); ++i)
    if (EqualsIgnoreCase(history[i], text)) return static_cast<int>(i);
  return -1;
}

int PutOnTop(std::vector<std::u16string>& history, std::u16string_view text) {
  const int found = FindHistoryEntry(history, text);
  // An entry already at index 0 is left in place, and 0 is still returned.
  if (found < 0) {
    history.insert(history.begin(), std::u16string(text));
  } else if (found > 0) {
    // The moved entry keeps its stored spelling, not the case of the new text.
    std::u16string entry = std::move(history[found]);
    history.erase(history.begin() + found);
    history.insert(history.begin(), std::move(entry));
  }
  return found;
}

}  // namespace vostra::host
