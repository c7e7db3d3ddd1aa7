/*
 * Reads MDict dictionaries for lookup. MdictBook ties one .mdx to its .mdd resource files. A
 * lookup runs Articles, then Resolve (redirects and style markers), then UseResources (references
 * rewritten to local files), and finally Lookup turns the HTML or plain text into lines. A
 * resource is looked up by key in the .mdd files and written once into a cache folder per file
 * version; failing that, it is taken from beside the .mdx, but only when it lies inside that
 * folder.
 */
#include "localdict/Mdict.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "localdict/Markup.h"
#include "localdict/TextUtil.h"

namespace vostra::localdict {
namespace {

namespace fs = std::filesystem;

// Redirect hops followed before giving up; the article is then left empty.
constexpr int kMaxRedirects = 8;
constexpr std::string_view kLink = "@@@LINK=";
// MdxBuilder's placeholder for a title left empty.
constexpr std::string_view kNoTitle = "Title (No HTML code allowed)";

// Sets error when one is given and returns false, so callers can write return Fail(...).
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Splits on '\n' and drops a trailing '\r'; a final newline adds no empty last line, and empty
// text gives no lines.
std::vector<std::string_view> SplitLinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

MdictResource::Kind KindOf(std::string_view reference, bool sound) {
  if (sound) return MdictResource::Kind::Sound;
  const size_t dot = reference.rfind('.');
  const std::string ext =
      dot == std::string_view::npos ? "" : ToUpperAscii(reference.substr(dot + 1));
  for (const char* e : {"PNG", "JPG", "JPEG", "GIF", "SVG", "BMP", "WEBP", "ICO"})
    if (ext == e) return MdictResource::Kind::Image;
  for (const char* e : {"MP3", "WAV", "OGG", "SPX", "M4A", "AAC", "OPUS"})
    if (ext == e) return MdictResource::Kind::Sound;
  if (ext == "CSS") return MdictResource::Kind::StyleSheet;
  return MdictResource::Kind::Other;
}

const char* Label(MdictResource::Kind kind) {
  switch (kind) {
    case MdictResource::Kind::Sound: return "声音";
    case MdictResource::Kind::Image: return "图片";
    case MdictResource::Kind::StyleSheet: return "样式";
    case MdictResource::Kind::Other: break;
  }
  return "资源";
}

std::string FileUrl(const fs::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : file.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("/-._~", c) || c >= 0x80) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string PercentDecoded(std::string_view text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A short name of one version of a file, for its folder in the cache.
std::string VersionName(const MappedFile& file) {
  // FNV-1a over the path plus the stamp's size, modification time and inode, so an .mdd that is
  // replaced or rewritten gets a new folder and its old extractions are not reused.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  };
  mix(file.Path().string());
  const FileStamp& s = file.Stamp();
  mix(std::to_string(s.size) + "/" + std::to_string(s.mtimeNs) + "/" + std::to_string(s.inode));
  char name[17];
  // Sixteen hex digits plus the terminator fill the 17-byte buffer; the name reads stem, '-',
  // hash.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return file.Path().stem().string() + "-" + name;
}

}  // namespace

// An article with no backtick, or a book with no style sheet, is returned unchanged.
std::string ApplyMdictStyleSheet(std::string_view article, std::string_view styleSheet) {
  if (styleSheet.empty() || article.find('`') == std::string_view::npos)
    return std::string(article);
  std::vector<std::pair<std::string_view, std::pair<std::string_view, std::string_view>>> styles;
  const auto lines = SplitLinesOf(styleSheet);
  // Lines after the last full group of three are ignored; numbers are trimmed of spaces and
  // compared as text, so a marker `01` does not find style 1.
  for (size_t i = 0; i + 2 < lines.size(); i += 3) {
    std::string_view number = lines[i];
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
    styles.push_back({number, {lines[i + 1], lines[i + 2]}});
  }
  std::string out;
  std::string_view closing;
  size_t pos = 0;
  while (pos < article.size()) {
    const size_t open = article.find('`', pos);
    // Trace with style 1 = <b>,</b> and style 2 = <i>,</i>: "a`1`b`2`c" gives "a<b>b</b><i>c</i>";
    // each marker first closes the style before it.
    const size_t close = open == std::string_view::npos ? open : article.find('`', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view number = article.substr(open + 1, close - open - 1);
    const bool digits =
        !number.empty() && number.size() < 6 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto style = std::find_if(styles.begin(), styles.end(),
                              [&](const auto& s) { return s.first == number; });
    // Not a marker: copies up to the second backtick, which may still open the next marker, so
    // "x`y`1`z" keeps "x`y" and treats `1` as a marker.
    if (!digits) {
      out.append(article.substr(pos, close - pos));
      pos = close;
      continue;
    }
    out.append(article.substr(pos, open - pos));
    out.append(closing);
    closing = {};
    // A number with no style still closes the previous style but opens none.
    if (style != styles.end()) {
      out.append(style->second.first);
      closing = style->second.second;
    }
    pos = close + 1;
  }
  // min keeps pos within the article; the style still open is closed at its end.
  out.append(article.substr(std::min(pos, article.size())));
  out.append(closing);
  return out;
}

std::string MdictResourceKey(std::string_view reference) {
  std::string path = PercentDecoded(reference);
  if (StartsWithIgnoreCase(path, "sound://")) path.erase(0, 8);
  const size_t cut = path.find_first_of("?#");
  if (cut != std::string::npos) path.resize(cut);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    const std::string part = path.substr(start, i - start);
    start = i + 1;
    // Empty parts and '.' drop out, so doubled or leading slashes and backslashes collapse.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return {};
      parts.pop_back();
      continue;
    }
    // A part holding ':' or a NUL makes the whole reference refused.
    if (part.find('\0') != std::string::npos || part.find(':') != std::string::npos) return {};
    parts.push_back(part);
  }
  std::string key;
  for (const auto& part : parts) key += "\\" + part;
  return key;
}

// An .mdd that fails to open does not fail the book: it becomes a note and the book opens without
// it.
std::unique_ptr<MdictBook> MdictBook::Open(const fs::path& mdxPath, fs::path resourceFolder,
                                           std::string* error) {
  std::unique_ptr<MdictBook> book(new MdictBook);
  book->path_ = mdxPath;
  book->resourceFolder_ = std::move(resourceFolder);
  book->mdx_ = MdictFile::Open(mdxPath, error);
  if (!book->mdx_) return nullptr;
  // An .mdx whose header marks it as a resource file is refused.
  if (book->mdx_->Header().resources)
    return Fail(error, mdxPath.filename().string() + ": a resource file, not a dictionary"),
           nullptr;
  const auto files = Files(mdxPath);
  // Index 0 is the .mdx itself; candidate names that do not exist are skipped without a note.
  for (size_t i = 1; i < files.size(); ++i) {
    std::error_code ec;
    if (!fs::exists(files[i], ec)) continue;
    std::string why;
    auto mdd = MdictFile::Open(files[i], &why);
    // A file that opens but is a dictionary gets its own reason.
    if (mdd && !mdd->Header().resources)
      why = files[i].filename().string() + ": not a resource file";
    if (mdd && mdd->Header().resources)
      book->mdds_.push_back(std::move(mdd));
    else
      book->notes_.push_back(why + "; its resources are not shown");
  }
  return book;
}

// For a.mdx beside a.mdd and a.1.mdd the list is a.mdx, a.mdd, a.1.mdd, a.2.mdd: the first missing
// numbered name is included and ends the list, up to .99.mdd.
std::vector<fs::path> MdictBook::Files(const fs::path& mdxPath) {
  std::vector<fs::path> files{mdxPath};
  fs::path mdd = mdxPath;
  files.push_back(mdd.replace_extension(".mdd"));
  for (int i = 1; i < 100; ++i) {
    fs::path part = mdxPath;
    part.replace_extension("." + std::to_string(i) + ".mdd");
    files.push_back(part);
    std::error_code ec;
    if (!fs::exists(part, ec)) break;
  }
  return files;
}

std::u16string MdictBook::Name() const {
  const std::string& title = mdx_->Header().title;
  // An empty title or the builder's placeholder falls back to the file name without its extension.
  if (title.empty() || title == kNoTitle) return FromUtf8(path_.stem().string());
  return FromUtf8(title);
}

// False once any of the mapped files has been cut short in place.
bool MdictBook::Intact() const {
  if (!mdx_->File().Whole()) return false;
  for (const auto& mdd : mdds_)
    if (!mdd->File().Whole()) return false;
  return true;
}

// Returns true with an empty article when a redirect cannot be followed (too many hops, a missing
// target, a loop), and Articles drops such articles; false only when a record cannot be read.
bool MdictBook::Resolve(uint32_t entry, MdictArticle& article, std::string* error) {
  // Entries already visited; a target key with several entries goes to the first one not yet seen.
  std::vector<uint32_t> seen{entry};
  std::string bytes;
  for (int hop = 0;; ++hop) {
    if (!mdx_->Record(entry, bytes, error)) return false;
    std::string text = mdx_->TextOf(bytes);
    if (!text.starts_with(kLink)) {
      article.headword = mdx_->Key(entry);
      article.html = ApplyMdictStyleSheet(text, mdx_->Header().styleSheet);
      return true;
    }
    // A redirect: the named key's first article, a bounded number of times and never twice.
    std::string_view rest = std::string_view(text).substr(kLink.size());
    // The target is the rest of the first line, trimmed: "@@@LINK=apple\r\n" names "apple".
    const std::string target = Trim(rest.substr(0, rest.find_first_of("\r\n")));
    std::vector<uint32_t> found;
    // hop counts the redirects already followed, so at most kMaxRedirects (8) are followed.
    if (hop >= kMaxRedirects || !mdx_->Find(target, found, error) || found.empty()) return true;
    const auto next = std::find_if(found.begin(), found.end(), [&](uint32_t e) {
      return std::find(seen.begin(), seen.end(), e) == seen.end();
    });
    if (next == found.end()) return true;  // a loop
    entry = *next;
    seen.push_back(entry);
  }
}

// A key such as "\img\a.png" gives the relative path img/a.png. The first .mdd holding the key
// decides the outcome, even when writing the file then fails.
bool MdictBook::Extract(std::string_view key, fs::path& file) {
  std::vector<uint32_t> found;
  std::string bytes, why;
  fs::path relative;
  // Starts at 1 to skip the leading backslash that every non-empty key from MdictResourceKey has.
  for (size_t i = 1; i < key.size();) {
    const size_t next = std::min(key.find('\\', i), key.size());
    relative /= std::string(key.substr(i, next - i));
    i = next + 1;
  }
  for (auto& mdd : mdds_) {
    if (!mdd->Find(key, found, &why) || found.empty()) continue;
    file = resourceFolder_ / VersionName(mdd->File()) / relative;
    std::error_code ec;
    // A file already present in this version's folder is reused without reading the record.
    if (fs::is_regular_file(file, ec)) return true;  // extracted before
    // With no resource folder, a resource held in an .mdd is not extracted, and the
    // beside-the-.mdx fallback is not tried for it.
    if (resourceFolder_.empty() || !mdd->Record(found.front(), bytes, &why)) return false;
    fs::create_directories(file.parent_path(), ec);
    // Written under a name carrying this process id and then renamed into place, so readers see
    // either no file or a complete one, and two processes do not share a temporary name.
    const fs::path partial = file.string() + ".part" + std::to_string(::getpid());
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return false;
    }
    fs::rename(partial, file, ec);
    return !ec;
  }
  // Style sheets and scripts often lie beside the .mdx instead.
  const fs::path folder = path_.parent_path();
  const fs::path beside = folder / relative;
  std::error_code ec;
  // Canonical forms resolve links and ".." before the containment test.
  const fs::path real = fs::weakly_canonical(beside, ec);
  const fs::path root = fs::weakly_canonical(folder.empty() ? "." : folder, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  // Component-wise prefix test: the resolved file must lie under the .mdx folder.
  const auto mismatch = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (mismatch.first != root.end()) return false;  // a link out of the folder
  file = real;
  return true;
}

void MdictBook::UseResources(MdictArticle& article) {
  std::string& html = article.html;
  std::string out;
  size_t pos = 0;
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') continue;
    std::string_view rest = std::string_view(html).substr(i + 1);
    // Attribute names match regardless of case and must be followed, after optional spaces, by
    // '='.
    size_t nameLength = StartsWithIgnoreCase(rest, "src")    ? 3
                        : StartsWithIgnoreCase(rest, "href") ? 4
                                                             : 0;
    if (nameLength == 0) continue;
    size_t at = i + 1 + nameLength;
    while (at < html.size() && html[at] == ' ') ++at;
    if (at >= html.size() || html[at] != '=') continue;
    ++at;
    while (at < html.size() && html[at] == ' ') ++at;
    if (at >= html.size()) break;
    const char quote = html[at] == '"' || html[at] == '\'' ? html[at] : 0;
    const size_t begin = quote ? at + 1 : at;
    // An unquoted value ends at whitespace or '>'; a missing closing quote runs to the end of the
    // text.
    size_t end = quote ? html.find(quote, begin) : html.find_first_of(" \t\r\n>", begin);
    if (end == std::string::npos) end = html.size();
    const std::string reference = html.substr(begin, end - begin);
    const bool sound = StartsWithIgnoreCase(reference, "sound://");
    const bool hasScheme = reference.find("://") != std::string::npos ||
                           StartsWithIgnoreCase(reference, "data:") ||
                           StartsWithIgnoreCase(reference, "javascript:") ||
                           StartsWithIgnoreCase(reference, "mailto:");
    if ((hasScheme && !sound) || reference.empty() || reference[0] == '#') continue;
    const std::string key = MdictResourceKey(reference);
    fs::path file;
    auto known = std::find_if(article.resources.begin(), article.resources.end(),
                              [&](const MdictResource& r) { return r.reference == reference; });
    if (known != article.resources.end()) {
      file = known->file;
    } else {
      if (key.empty() || !Extract(key, file)) continue;
      article.resources.push_back({KindOf(key, sound), reference, file});
    }
    out.append(html, pos, begin - pos);
    out += FileUrl(file);
    pos = end;
    // Resumes after the value so nothing inside it is scanned again.
    i = end > i ? end - 1 : i;
  }
  // Nothing replaced: html stays as it was.
  if (pos == 0) return;
  out.append(html, pos, std::string::npos);
  html = std::move(out);
}

// Entries come in Find's order (exact key, then other case); an article whose HTML equals one
// already kept is dropped before its resources are extracted.
bool MdictBook::Articles(std::string_view utf8Word, std::vector<MdictArticle>& articles,
                         std::string* error) {
  articles.clear();
  std::vector<uint32_t> entries;
  if (!mdx_->Find(utf8Word, entries, error)) return false;
  for (uint32_t entry : entries) {
    MdictArticle article;
    // A record that cannot be read ends the whole lookup with false.
    if (!Resolve(entry, article, error)) return false;
    if (article.html.empty()) continue;
    // Keys that lead to one article (other cases, redirects) show it once.
    if (std::any_of(articles.begin(), articles.end(),
                    [&](const MdictArticle& a) { return a.html == article.html; }))
      continue;
    UseResources(article);
    articles.push_back(std::move(article));
  }
  return true;
}

bool MdictBook::Lookup(std::string_view utf8Word, std::vector<std::u16string>& lines,
                       std::string* error) {
  std::vector<MdictArticle> articles;
  if (!Articles(utf8Word, articles, error)) return false;
  // Only a Format attribute equal to "Text", in any case, makes articles plain text; a missing
  // attribute means HTML.
  const bool html = !EqualsIgnoreAsciiCase(
      mdx_->Header().attributes.count("Format") ? mdx_->Header().attributes.at("Format") : "",
      std::string_view("Text"));
  for (const auto& article : articles) {
    std::vector<std::u16string> text =
        TextLines(html ? HtmlToText(article.html) : FromUtf8(article.html));
    if (html)  // spaces left at the edges of lines by markup that shows nothing
      for (auto& line : text) line = Trim(line);
    // Each resource adds one line: a kind label, ": " and the local file path.
    for (const auto& resource : article.resources)
      text.push_back(FromUtf8(std::string(Label(resource.kind)) + ": " + resource.file.string()));
    AppendArticle(lines, std::move(text));
  }
  return true;
}

}  // namespace vostra::localdict
