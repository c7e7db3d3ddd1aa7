#include "ProfileFile.h"

#include <fstream>
#include <sstream>

#include "StrUtil.h"
#include "TextCodec.h"

namespace vostra {
namespace {

// "[name]" -> name (trimmed); false for other lines.
bool SectionName(std::u16string_view line, std::u16string& name) {
  const std::u16string t = Trim(line);
  if (t.size() < 2 || t.front() != u'[') return false;
  const size_t close = t.find(u']');
  if (close == std::u16string::npos) return false;
  name = Trim(std::u16string_view(t).substr(1, close - 1));
  return true;
}

bool KeyValue(std::u16string_view line, std::u16string& key, std::u16string& value) {
  const std::u16string t = Trim(line);
  if (t.empty() || t.front() == u';') return false;
  const size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) return false;
  key = Trim(std::u16string_view(t).substr(0, eq));
  value = Trim(std::u16string_view(t).substr(eq + 1));
  return !key.empty();
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

bool ProfileFile::Load() {
  lines_.clear();
  encoding_ = Encoding::Utf8;
  crlf_ = false;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return false;
  const std::string bytes = buf.str();
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    encoding_ = Encoding::Utf16Le;
    text.resize((bytes.size() - 2) / 2);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                      (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
  } else if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    encoding_ = Encoding::Utf8Bom;
    text = FromUtf8(std::string_view(bytes).substr(3));
  } else if (IsValidUtf8(bytes)) {
    text = FromUtf8(bytes);
  } else {
    // A file written with the Chinese Windows code page.
    text = FromGb18030(bytes);
  }
  crlf_ = text.find(u"\r\n") != std::u16string::npos;
  lines_ = SplitLines(text);
  return true;
}

bool ProfileFile::Save() const {
  std::u16string text;
  const std::u16string_view eol = crlf_ ? u"\r\n" : u"\n";
  for (const auto& line : lines_) {
    text += line;
    text += eol;
  }
  std::string bytes;
  switch (encoding_) {
    case Encoding::Utf16Le:
      bytes = "\xFF\xFE";
      for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      break;
    case Encoding::Utf8Bom:
      bytes = "\xEF\xBB\xBF" + ToUtf8(text);
      break;
    case Encoding::Utf8:
      bytes = ToUtf8(text);
      break;
  }
  std::error_code ec;
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

ProfileFile::Located ProfileFile::Locate(std::u16string_view section,
                                         std::u16string_view key) const {
  Located loc;
  bool inSection = false;
  std::u16string name, k, v;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) {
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
      loc.sectionEnd = static_cast<long>(i + 1);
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
    return used == text.size() ? value : defaultValue;
  } catch (...) {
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
  for (long i = loc.sectionLine + 1; i < loc.sectionEnd; ++i)
    if (KeyValue(lines_[i], k, v)) out.emplace_back(k, v);
  return out;
}

std::vector<std::u16string> ProfileFile::ReadSectionLines(std::u16string_view section) const {
  std::vector<std::u16string> out;
  for (auto& [k, v] : ReadSection(section)) out.push_back(k + u"=" + v);
  return out;
}

void ProfileFile::WriteString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view value) {
  const std::u16string line = std::u16string(key) + u"=" + std::u16string(value);
  const Located loc = Locate(section, key);
  if (loc.keyLine >= 0) {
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
  profile.Load();
  profile.WriteString(section, key, value);
  return profile.Save();
}

}  // namespace vostra
