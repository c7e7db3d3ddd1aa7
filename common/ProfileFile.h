// Profile (INI) files as the program and its plug-ins keep them: sections in square brackets,
// key=value lines, section and key names matched without regard to case, the first occurrence of
// a key counting, values trimmed. Writing replaces a value where it stands or appends the key to
// the end of its section (creating section and file); it never removes or reorders lines.
// Files are UTF-8 without BOM; a file that starts with a UTF-16LE, UTF-16BE or UTF-8 BOM is read
// and written back in that form.
//
// A file that exists but cannot be read (no permission, not a regular file, larger than
// kMaxProfileBytes) is never written over: Save refuses, so a settings file the program could not
// understand is left as it was. Saving goes through a temporary file in the same folder that is
// renamed over the old one, keeping its mode, so a crash or a full disk never leaves half a file.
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
  // Writes the file back in its original encoding; false on failure, and when the last Load
  // found the file but could not read it.
  bool Save() const;

  // After Load: true when there was no file (a later Save creates it).
  bool Missing() const { return missing_; }
  // After Load: why an existing file could not be read; empty when it was read or is missing.
  const std::string& LoadError() const { return loadError_; }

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
  // The names of the sections in file order, each once (the first spelling of a name).
  std::vector<std::u16string> SectionNames() const;

  // Changes the profile in memory; call Save to write it.
  void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);

 private:
  enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };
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
  bool missing_ = false;
  std::string loadError_;
};

// Profile files are small; anything larger is not one of ours.
inline constexpr size_t kMaxProfileBytes = 4u << 20;

// Reads a whole regular file of at most maxBytes without blocking on special files (FIFOs,
// devices). False with a reason in *error; *missing is set when the file does not exist.
bool ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes,
                   std::string* error, bool* missing = nullptr);
// Writes bytes to a temporary file beside path and renames it over path, keeping the mode of
// the file it replaces (a new file gets the default mode). A symbolic link is followed, so the
// file it names is replaced and the link stays. False with a reason in *error.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* error = nullptr);

// One-call forms that open the file afresh, as the settings code does for each batch.
std::u16string ReadProfileString(const std::filesystem::path& file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue = {});
std::vector<std::u16string> ReadProfileSection(const std::filesystem::path& file,
                                               std::u16string_view section);
bool WriteProfileString(const std::filesystem::path& file, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value);

}  // namespace vostra
