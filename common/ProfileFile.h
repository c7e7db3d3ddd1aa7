// Profile (INI) files as the program and its plug-ins keep them: sections in square brackets,
// key=value lines, section and key names matched without regard to case, the first occurrence of
// a key counting, values trimmed. Writing replaces a value where it stands or appends the key to
// the end of its section (creating section and file); it never removes or reorders lines.
// Files are UTF-8 without BOM; a file that starts with a UTF-16LE BOM (or a UTF-8 BOM) is read
// and written back in that form.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vostra {

class ProfileFile {
 public:
  explicit ProfileFile(std::filesystem::path path);

  // Reads the file; false when it is missing or unreadable (the profile is then empty).
  bool Load();
  // Writes the file back in its original encoding; false on failure.
  bool Save() const;

  const std::filesystem::path& Path() const { return path_; }

  std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue = {}) const;
  // Integer value; the default when the key is missing or not a number.
  long long ReadInteger(std::u16string_view section, std::u16string_view key,
                        long long defaultValue) const;
  bool HasKey(std::u16string_view section, std::u16string_view key) const;
  // Every key of the section (first section of that name) as "name=value" lines, in file order.
  std::vector<std::u16string> ReadSectionLines(std::u16string_view section) const;
  std::vector<std::pair<std::u16string, std::u16string>> ReadSection(
      std::u16string_view section) const;

  // Changes the profile in memory; call Save to write it.
  void WriteString(std::u16string_view section, std::u16string_view key,
                   std::u16string_view value);

 private:
  enum class Encoding { Utf8, Utf8Bom, Utf16Le };
  struct Located {
    long sectionLine = -1;  // index of the "[section]" line, -1 when missing
    long keyLine = -1;      // index of the key's line, -1 when missing
    long sectionEnd = -1;   // index after the section's last key line
  };
  Located Locate(std::u16string_view section, std::u16string_view key) const;

  std::filesystem::path path_;
  std::vector<std::u16string> lines_;
  Encoding encoding_ = Encoding::Utf8;
  bool crlf_ = false;
};

// One-call forms that open the file afresh, as the settings code does for each batch.
std::u16string ReadProfileString(const std::filesystem::path& file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue = {});
std::vector<std::u16string> ReadProfileSection(const std::filesystem::path& file,
                                               std::u16string_view section);
bool WriteProfileString(const std::filesystem::path& file, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value);

}  // namespace vostra
