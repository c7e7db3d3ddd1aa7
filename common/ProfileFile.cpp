/*
 * Reads and writes INI-style profile files while keeping the lines it does not touch. Load decodes
 * the whole file (UTF-16 by its BOM, UTF-8 with or without BOM, otherwise GB18030) into lines_ and
 * records the encoding and line ending; every lookup rescans those lines through Locate, and
 * WriteString edits them in place. Save encodes lines_ back the same way and hands the bytes to
 * ReplaceFileAtomically, which writes a temporary file beside the target and renames it over. Save
 * refuses when Load found the file present but unreadable, so such a file is never overwritten; a
 * missing file loads empty and saves as new UTF-8.
 */
#include "ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "StrUtil.h"
#include "TextCodec.h"

namespace vostra {
namespace {

// "[name]" -> name (trimmed); false for other lines.
bool SectionName(std::u16string_view line, std::u16string& name) {
  // Text after the first ] is ignored and blanks inside are trimmed: "[ Main ] x" gives "Main",
  // and "[]" gives an empty name.
  const std::u16string t = Trim(line);
  if (t.size() < 2 || t.front() != u'[') return false;
  const size_t close = t.find(u']');
  if (close == std::u16string::npos) return false;
  name = Trim(std::u16string_view(t).substr(1, close - 1));
  return true;
}

bool KeyValue(std::u16string_view line, std::u16string& key, std::u16string& value) {
  const std::u16string t = Trim(line);
  // Lines starting with ; are comments; the first = splits, so "a = b=c" gives key a and value
  // b=c, and a line with an empty key is no entry.
  if (t.empty() || t.front() == u';') return false;
  const size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) return false;
  key = Trim(std::u16string_view(t).substr(0, eq));
  value = Trim(std::u16string_view(t).substr(eq + 1));
  return !key.empty();
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

bool ReadSmallFile(const std::filesystem::path& path, size_t maxBytes, std::string& bytes,
                   std::string* error, bool* missing) {
  bytes.clear();
  if (missing) *missing = false;
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  // Non-blocking, so that opening a FIFO without a writer returns at once; fstat then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    // missing is set only for ENOENT, which lets Load tell a missing file from an unreadable one.
    if (err == ENOENT && missing) *missing = true;
    return fail(std::strerror(err));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  // Checked before any allocation, so an oversized file is refused without reading it.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes)
    return fail("larger than " + std::to_string(maxBytes >> 20) + " MiB");
  // Sized to fstat's figure first: a 10-byte file with a 100-byte limit reads 10 bytes, grows to
  // 101 at the top of the next pass, then read returns 0 and the string is cut back to 10.
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // One byte more than allowed tells a file that grew since fstat.
    if (got == bytes.size()) bytes.resize(std::min(maxBytes + 1, got + 4096));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got > maxBytes) return fail("larger than " + std::to_string(maxBytes >> 20) + " MiB");
  }
  bytes.resize(got);
  return true;
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           std::string* error) {
  const auto fail = [&](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  std::error_code ec;
  std::filesystem::path target = path;
  // A symbolic link is followed so the file it points to is replaced and the link stays; if
  // resolving fails, the link path itself is the target.
  if (std::filesystem::is_symlink(path, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  // Errors here are ignored; a missing folder then shows as the open below failing.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // Refuses to rename over a folder, device or other non-regular file.
  if (existed && !S_ISREG(old.st_mode)) return fail("not a regular file");

  static std::atomic<unsigned> counter{0};
  // The temporary sits in the target's folder, so the rename stays within one file system; pid and
  // counter keep names apart across processes and threads, and the leading dot hides it.
  const std::filesystem::path temp =
      target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                              std::to_string(::getpid()) + "-" + std::to_string(++counter));
  // 0666 before the umask, as any new file; the old file's mode is restored below. A copy of an
  // existing file is never more open than the file while it is written (keys.ini is 0600).
  const mode_t createMode = existed ? (old.st_mode & 0777) : 0666;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
  if (fd < 0) return fail(std::strerror(errno));
  bool ok = true;
  std::string reason;
  size_t written = 0;
  while (ok && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      reason = n < 0 ? std::strerror(errno) : "nothing written";
    } else {
      written += static_cast<size_t>(n);
    }
  }
  // 07777 also carries the setuid, setgid and sticky bits, which the create mode left out.
  if (ok && existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  // Flushed to disk before the rename makes the new contents visible under the name.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    reason = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(reason);
  }
  return true;
}

bool ProfileFile::Load() {
  // Every field is reset, so loading again or after a failure starts from an empty UTF-8 profile
  // with LF endings.
  lines_.clear();
  encoding_ = Encoding::Utf8;
  crlf_ = false;
  missing_ = false;
  loadError_.clear();
  std::string bytes, error;
  if (!ReadSmallFile(path_, kMaxProfileBytes, bytes, &error, &missing_)) {
    // A missing file leaves loadError_ empty so Save may create it; any other failure sets it and
    // blocks Save.
    if (!missing_) loadError_ = error;
    return false;
  }
  std::u16string text;
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 &&
      ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) || (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
    const bool bigEndian = byteAt(0) == 0xFE;
    encoding_ = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
    // An odd final byte is dropped: FF FE 41 00 5A gives (5 - 2) / 2 = 1 unit, "A".
    text.resize((bytes.size() - 2) / 2);
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned first = byteAt(2 + 2 * i), second = byteAt(3 + 2 * i);
      text[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
    }
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    encoding_ = Encoding::Utf8Bom;
    text = FromUtf8(std::string_view(bytes).substr(3));
  } else if (IsValidUtf8(bytes)) {
    text = FromUtf8(bytes);
  } else {
    // A file written with the Chinese Windows code page.
    text = FromGb18030(bytes);
  }
  // One CRLF anywhere makes Save end every line with CRLF.
  crlf_ = text.find(u"\r\n") != std::u16string::npos;
  lines_ = SplitLines(text);
  return true;
}

bool ProfileFile::Save() const {
  if (!loadError_.empty()) return false;
  std::u16string text;
  const std::u16string_view eol = crlf_ ? u"\r\n" : u"\n";
  for (const auto& line : lines_) {
    text += line;
    text += eol;
  }
  std::string bytes;
  switch (encoding_) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
      const bool bigEndian = encoding_ == Encoding::Utf16Be;
      // The BOM is written back first, then each unit split into low and high byte in the file's
      // order.
      bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
      for (char16_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
      }
      break;
    }
    case Encoding::Utf8Bom: bytes = "\xEF\xBB\xBF" + ToUtf8(text); break;
    case Encoding::Utf8: bytes = ToUtf8(text); break;
  }
  return ReplaceFileAtomically(path_, bytes);
}

ProfileFile::Located ProfileFile::Locate(std::u16string_view section,
                                         std::u16string_view key) const {
  Located loc;
  bool inSection = false;
  std::u16string name, k, v;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) {
      // Names match ignoring case, and the scan stops at the next header after the match.
      if (inSection) break;  // the first section of that name counts
      inSection = EqualsIgnoreCase(name, section);
      if (inSection) {
        loc.sectionLine = static_cast<long>(i);
        loc.sectionEnd = static_cast<long>(i + 1);
      }
      continue;
    }
    if (!inSection) continue;
    if (KeyValue(lines_[i], k, v)) {
      // sectionEnd follows the last key line, not trailing comments or blanks: for [a], x=1, a
      // blank, ;c, [b] it is 2, so an added key lands right after x=1.
      loc.sectionEnd = static_cast<long>(i + 1);
      // An empty key never matches, which lets ReadSection use Locate only to find the section;
      // with duplicate keys the first wins.
      if (loc.keyLine < 0 && !key.empty() && EqualsIgnoreCase(k, key))
        loc.keyLine = static_cast<long>(i);
    }
  }
  return loc;
}

std::u16string ProfileFile::ReadString(std::u16string_view section, std::u16string_view key,
                                       std::u16string_view defaultValue) const {
  const Located loc = Locate(section, key);
  if (loc.keyLine < 0) return std::u16string(defaultValue);
  std::u16string k, v;
  KeyValue(lines_[loc.keyLine], k, v);
  return v;
}

long long ProfileFile::ReadInteger(std::u16string_view section, std::u16string_view key,
                                   long long defaultValue) const {
  const std::string text = ToUtf8(ReadString(section, key, u""));
  if (text.empty()) return defaultValue;
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used, 10);
    // The whole value must be the number: "12abc" gives the default, as does an empty or missing
    // value.
    return used == text.size() ? value : defaultValue;
  } catch (const std::logic_error&) {
    // No number, or one out of range (std::invalid_argument, std::out_of_range): read as a
    // missing key.
    return defaultValue;
  }
}

bool ProfileFile::HasKey(std::u16string_view section, std::u16string_view key) const {
  return Locate(section, key).keyLine >= 0;
}

std::vector<std::pair<std::u16string, std::u16string>> ProfileFile::ReadSection(
    std::u16string_view section) const {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  const Located loc = Locate(section, u"");
  if (loc.sectionLine < 0) return out;
  std::u16string k, v;
  // Duplicate keys are all returned, in file order; comment lines are skipped.
  for (long i = loc.sectionLine + 1; i < loc.sectionEnd; ++i)
    if (KeyValue(lines_[i], k, v)) out.emplace_back(k, v);
  return out;
}

std::vector<std::u16string> ProfileFile::SectionNames() const {
  std::vector<std::u16string> names;
  std::u16string name;
  for (const auto& line : lines_) {
    if (!SectionName(line, name)) continue;
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::u16string& seen) { return EqualsIgnoreCase(seen, name); }))
      names.push_back(name);
  }
  return names;
}

std::vector<std::u16string> ProfileFile::ReadSectionLines(std::u16string_view section) const {
  std::vector<std::u16string> out;
  // Rebuilt without the file's spacing: "a = b" comes out as "a=b".
  for (auto& [k, v] : ReadSection(section)) out.push_back(k + u"=" + v);
  return out;
}

void ProfileFile::WriteString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view value) {
  const std::u16string line = std::u16string(key) + u"=" + std::u16string(value);
  const Located loc = Locate(section, key);
  if (loc.keyLine >= 0) {
    // Replacing drops the old spacing and key spelling in favour of the given key.
    lines_[loc.keyLine] = line;
  } else if (loc.sectionLine >= 0) {
    lines_.insert(lines_.begin() + loc.sectionEnd, line);
  } else {
    lines_.push_back(u"[" + std::u16string(section) + u"]");
    lines_.push_back(line);
  }
}

std::u16string ReadProfileString(const std::filesystem::path& file, std::u16string_view section,
                                 std::u16string_view key, std::u16string_view defaultValue) {
  ProfileFile profile(file);
  // The Load result is ignored: a missing or unreadable file reads as empty and gives the default.
  profile.Load();
  return profile.ReadString(section, key, defaultValue);
}

std::vector<std::u16string> ReadProfileSection(const std::filesystem::path& file,
                                               std::u16string_view section) {
  ProfileFile profile(file);
  profile.Load();
  return profile.ReadSectionLines(section);
}

bool WriteProfileString(const std::filesystem::path& file, std::u16string_view section,
                        std::u16string_view key, std::u16string_view value) {
  ProfileFile profile(file);
  // A missing file is created holding the section and key; an unreadable one makes Save return
  // false and is left as it was.
  profile.Load();
  profile.WriteString(section, key, value);
  return profile.Save();
}

}  // namespace vostra
