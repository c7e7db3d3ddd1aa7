// The query histories of the three query tabs (files/DictHis.dat, ExamHis.dat, TSHis.dat):
// UTF-16LE text, one entry per line. The program only reads them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::host {

// The entries in file order (a leading FF FE is skipped; CR LF, CR or LF end a line; an empty
// line is an empty entry). Nothing when the file does not exist or cannot be read.
std::optional<std::vector<std::u16string>> LoadHistoryFile(const std::filesystem::path& file);

// The query text as it is run: without leading and trailing characters up to U+0020.
std::u16string QueryTrim(std::u16string_view text);

// Index of the entry equal to text without regard to case, or -1.
int FindHistoryEntry(const std::vector<std::u16string>& history, std::u16string_view text);
// Puts text on top of the history: a new text is inserted at the top; an entry equal without
// regard to case moves to the top unchanged. Returns the index it came from (-1 when new).
int PutOnTop(std::vector<std::u16string>& history, std::u16string_view text);

}  // namespace vostra::host
