/*
 * Tests the shared helpers: URL encoding of UTF-16 text, text codecs, line splitting, template
 * filling, and reading and writing profile (ini) files. The ProfileFileTest fixture gives each
 * test its own temporary program folder and writes and reads files/p.ini as raw bytes. That lets
 * each test check the exact bytes, line ends and encoding that ProfileFile and the
 * Read/WriteProfile functions leave behind. The profile cases cover case-insensitive names, which
 * duplicate wins, keeping order and encoding on write, refusing special or oversized files, and
 * replacing the file while keeping its mode and link.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "../support/PluginHarness.h"
#include "common/EncodeUrl.h"
#include "common/ProfileFile.h"
#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra {
namespace {

// Only A–Z, a–z, 0–9 and - . _ ~ pass through; every other character is percent-encoded byte by
// byte from its UTF-8 form, so one CJK character becomes three escapes.
TEST(EncodeUrlParam, EncodesAllButUnreservedAsUtf8) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"hello", u"hello"},
      {u"AZaz09-._~", u"AZaz09-._~"},
      {u"你好 world&x", u"%E4%BD%A0%E5%A5%BD%20world%26x"},
      {u"rock & roll", u"rock%20%26%20roll"},
      {u"a=b+c#d/e?f'", u"a%3Db%2Bc%23d%2Fe%3Ff%27"},
      {u"*%<>[]", u"%2A%25%3C%3E%5B%5D"},
      {u"ü€", u"%C3%BC%E2%82%AC"},
      {u"😀", u"%F0%9F%98%80"},  // a surrogate pair is one character
      {u"\n", u"%0A"},
  };
  // The input is streamed as UTF-8 so a failing case can be told apart in the output.
  for (const auto& c : cases) EXPECT_EQ(EncodeUrlParam(c.in), c.out) << ToUtf8(c.in);
}

// Apostrophes, hyphens and ! stay as typed, while space, &, #, ?, + and % are encoded because they
// would change the address's structure; non-ASCII is still encoded as UTF-8.
TEST(EncodeUrlMinimal, KeepsWordAsTypedButProtectsUrlStructure) {
  EXPECT_EQ(EncodeUrlMinimal(u"don't-stop!"), u"don't-stop!");
  EXPECT_EQ(EncodeUrlMinimal(u"a b&c#d?e+f%"), u"a%20b%26c%23d%3Fe%2Bf%25");
  EXPECT_EQ(EncodeUrlMinimal(u"好"), u"%E5%A5%BD");
}

// Both codecs must round-trip a surrogate pair and accented text unchanged; FromLatin1 maps each
// byte to the code point of the same value.
TEST(TextCodec, RoundTripsAndRepairs) {
  const std::u16string mixed = u"Vostra翻译 😀 é";
  EXPECT_EQ(FromUtf8(ToUtf8(mixed)), mixed);
  EXPECT_EQ(FromGb18030(ToGb18030(mixed)), mixed);
  EXPECT_EQ(ToGb18030(u"中"), "\xD6\xD0");
  // The literal is split so that the escape \xFF does not swallow the following "b" as another hex
  // digit.
  EXPECT_EQ(FromUtf8("a\xFF"
                     "b"),
            u"a\uFFFDb");
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_EQ(FromLatin1("\xE4\xB8"), u"\u00E4\u00B8");
  std::u16string out;
  // ASSERT stops the test on failure, so out is never compared when decoding did not fill it.
  ASSERT_TRUE(DecodeCharset("\xC4\xE3\xBA\xC3", "gb2312", out));
  EXPECT_EQ(out, u"你好");
}

// CRLF counts as one break and lone CR or LF as one each; a final break adds no empty line, and
// empty input gives no lines.
TEST(SplitLines, BreaksAtEveryLineEnd) {
  EXPECT_EQ(SplitLines(u"a\r\nb\rc\nd\n"), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(SplitLines(u"a\n\nb"), (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_TRUE(SplitLines(u"").empty());
}

TEST(FormatTemplate, FillsThePlaceholdersInOrder) {
  EXPECT_EQ(FormatTemplate(u"/%s?q=%s", {u"search.php", u"a%20b"}), u"/search.php?q=a%20b");
  // Surplus values are ignored, and on the next line a placeholder with no value left becomes
  // empty.
  EXPECT_EQ(FormatTemplate(u"/s/%s/num/10", {u"w", u"EN", u"ZH_CN"}), u"/s/w/num/10");
  EXPECT_EQ(FormatTemplate(u"/x?a=%s&b=%s", {u"1"}), u"/x?a=1&b=");
  // A filled value is never read as a placeholder itself.
  EXPECT_EQ(FormatTemplate(u"/%s/%s", {u"%s", u"2"}), u"/%s/2");
}

class ProfileFileTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return folder_.Path() / "files" / "p.ini"; }
  // Binary mode writes the bytes untranslated; the temporary stream closes at the end of the
  // statement, so the file is complete before it is read.
  void Write(const std::string& bytes) const { std::ofstream(File(), std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Each test gets a fresh folder, so no file carries over between tests.
  test::TempProgramFolder folder_;
};

TEST_F(ProfileFileTest, ReadsByConventions) {
  Write(
      "; comment\n[Cfg]\n  Ver = 1.2.3  "
      "\nver=9\nflag=\n[DictTS]\n爱词霸=1\n海词=0\n[dictts]\nlate=1\n");
  ProfileFile p(File());
  ASSERT_TRUE(p.Load());
  // Section and key names match regardless of case.
  EXPECT_EQ(p.ReadString(u"cfg", u"VER", u"x"), u"1.2.3");  // first key wins, trimmed
  EXPECT_EQ(p.ReadString(u"cfg", u"flag", u"x"), u"");
  EXPECT_EQ(p.ReadString(u"cfg", u"missing", u"dflt"), u"dflt");
  EXPECT_EQ(p.ReadString(u"nosection", u"ver", u"d"), u"d");
  // Only the first [DictTS] section counts; the later [dictts] with late=1 is not merged in.
  EXPECT_EQ(p.ReadSectionLines(u"DICTTS"), (std::vector<std::u16string>{u"爱词霸=1", u"海词=0"}));
  // The first ver key, "1.2.3", wins over ver=9 and is no integer, so the default 7 comes back.
  EXPECT_EQ(p.ReadInteger(u"cfg", u"ver", 7), 7);  // not a number
}

TEST_F(ProfileFileTest, MissingFileReadsDefaultsAndWritingCreatesIt) {
  EXPECT_EQ(ReadProfileString(File(), u"a", u"b", u"d"), u"d");
  EXPECT_TRUE(ReadProfileSection(File(), u"a").empty());
  ASSERT_TRUE(WriteProfileString(File(), u"cfg", u"langsrc", u"1033"));
  // Writing to a missing file creates it with LF line ends.
  EXPECT_EQ(Read(), "[cfg]\nlangsrc=1033\n");
}

TEST_F(ProfileFileTest, WritingKeepsOrderAndUnknownKeys) {
  // The existing key is rewritten in place with the caller's spelling. A new key goes at the end
  // of its section, before the blank line, and a new section goes at the end. CRLF ends are kept,
  // and the value is stored as UTF-8.
  Write("[cfg]\r\nver=1\r\nunknown=keep\r\n\r\n[setup]\r\nTreeWidth=150\r\n");
  ASSERT_TRUE(WriteProfileString(File(), u"CFG", u"Ver", u"2"));
  ASSERT_TRUE(WriteProfileString(File(), u"cfg", u"added", u"中"));
  ASSERT_TRUE(WriteProfileString(File(), u"new", u"k", u"v"));
  EXPECT_EQ(Read(),
            "[cfg]\r\nVer=2\r\nunknown=keep\r\nadded=\xE4\xB8\xAD\r\n\r\n[setup]\r\n"
            "TreeWidth=150\r\n[new]\r\nk=v\r\n");
}

TEST_F(ProfileFileTest, Utf16FileStaysUtf16) {
  const std::u16string text = u"[TextTS]\r\n必应=1\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text)
    bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  Write(bytes);
  EXPECT_EQ(ReadProfileString(File(), u"textts", u"必应"), u"1");
  ASSERT_TRUE(WriteProfileString(File(), u"TextTS", u"谷歌", u"0"));
  const std::string after = Read();
  ASSERT_GE(after.size(), 2u);
  // The old bytes remain as the prefix, so the new key is appended in the same encoding.
  EXPECT_EQ(after.substr(0, bytes.size()), bytes);
  EXPECT_EQ(ReadProfileString(File(), u"TextTS", u"谷歌"), u"0");
}

TEST_F(ProfileFileTest, Utf16BigEndianFileIsReadAndStaysBigEndian) {
  const std::u16string text = u"[TextTS]\r\n必应=1\r\n";
  std::string bytes = "\xFE\xFF";
  for (char16_t c : text)
    bytes += std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  Write(bytes);
  EXPECT_EQ(ReadProfileString(File(), u"textts", u"必应"), u"1");
  ASSERT_TRUE(WriteProfileString(File(), u"TextTS", u"谷歌", u"0"));
  const std::string after = Read();
  EXPECT_EQ(after.substr(0, bytes.size()), bytes);
  EXPECT_EQ(after.substr(bytes.size(), 2), std::string("\x8C\x37", 2));  // 谷 U+8C37, big end first
  EXPECT_EQ(ReadProfileString(File(), u"TextTS", u"谷歌"), u"0");
}

// Files that exist but are not a profile the program can read: refused with a reason, at once
// (a FIFO without a writer must not block), and never written over.
TEST_F(ProfileFileTest, SpecialAndOversizedFilesAreRefusedAndLeftAlone) {
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"fifo", [](const auto& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "not a regular file"},
      {"folder", [](const auto& f) { std::filesystem::create_directory(f); }, "not a regular file"},
      {"5 MiB",
       [](const auto& f) {
         // 5 << 20 is 5,242,880 bytes, above the 4,194,304-byte limit.
         std::ofstream(f, std::ios::binary) << "[a]\nk=" << std::string(5 << 20, 'x');
       },
       "larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This clears whatever the previous case left (FIFO, folder or link), so make starts from an
    // empty path.
    std::filesystem::remove_all(File());
    c.make(File());
    // symlink_status does not follow links, so it is the link itself, not /dev/zero, that must be
    // unchanged.
    const auto before = std::filesystem::symlink_status(File()).type();
    ProfileFile p(File());
    EXPECT_FALSE(p.Load());
    // Missing stays false: a refused file is not treated as absent and so is not created anew.
    EXPECT_FALSE(p.Missing());
    EXPECT_EQ(p.LoadError(), c.reason);
    p.WriteString(u"cfg", u"langsrc", u"1033");
    EXPECT_FALSE(p.Save());
    EXPECT_FALSE(WriteProfileString(File(), u"cfg", u"langsrc", u"1033"));
    EXPECT_EQ(std::filesystem::symlink_status(File()).type(), before);
  }
  std::filesystem::remove_all(File());
  if (geteuid() != 0) {  // root reads every file
    Write("[cfg]\nlangsrc=2052\n");
    std::filesystem::permissions(File(), std::filesystem::perms::none);
    ProfileFile p(File());
    EXPECT_FALSE(p.Load());
    EXPECT_FALSE(p.Save());
    // Owner access is restored so Read and the folder cleanup can reach the file again.
    std::filesystem::permissions(File(), std::filesystem::perms::owner_all);
    EXPECT_EQ(Read(), "[cfg]\nlangsrc=2052\n");
  }
}

TEST_F(ProfileFileTest, SavingReplacesTheFileWholeAndKeepsItsModeAndLink) {
  Write("[cfg]\nver=1\n");
  ASSERT_EQ(chmod(File().c_str(), 0640), 0);
  ASSERT_TRUE(WriteProfileString(File(), u"cfg", u"ver", u"2"));
  EXPECT_EQ(Read(), "[cfg]\nver=2\n");
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  // The mask keeps permission bits only, dropping the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A settings file kept elsewhere through a link: the link stays, its file changes.
  const auto real = folder_.Path() / "real.ini";
  std::filesystem::rename(File(), real);
  std::filesystem::create_symlink(real, File());
  ASSERT_TRUE(WriteProfileString(File(), u"cfg", u"ver", u"3"));
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadProfileString(real, u"cfg", u"ver"), u"3");

  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(File().parent_path()))
    EXPECT_EQ(entry.path().filename(), "p.ini");
}

TEST_F(ProfileFileTest, Utf8BomAndCodePageFilesAreRead) {
  Write("\xEF\xBB\xBF[a]\nk=\xE4\xB8\xAD\n");
  EXPECT_EQ(ReadProfileString(File(), u"a", u"k"), u"中");
  // Without a BOM, bytes that are not valid UTF-8 are decoded as GB18030.
  Write("[a]\nk=\xD6\xD0\n");  // GB18030 bytes of 中
  EXPECT_EQ(ReadProfileString(File(), u"a", u"k"), u"中");
}

}  // namespace
}  // namespace vostra
