// vostra-dictconv on small samples of CC-CEDICT and ECDICT: its command line, the pinyin, and
// the dictionaries it writes, read back by the local dictionaries and by sdcv.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "localdict/LocalDictionaries.h"
#include "localdict/TextUtil.h"
#include "LocalDictTestSupport.h"
#include "tools/dictconv/DictConv.h"
#include "tools/dictconv/Pinyin.h"

namespace vostra::dictconv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::Utf8Lines;
using test::WriteFile;

// The exit status and everything the conversion wrote to output and to errors.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the command in this process with string streams, so messages can be checked without
// starting a program.
Outcome Convert(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = RunDictConv(args, out, err);
  return {status, out.str(), err.str()};
}

// The sample begins with a UTF-8 byte order mark and mixes CRLF and LF endings; 干 is the
// simplified form of two traditional words, 乾 also heads an entry of its own, ü is written u:, and
// a blank line, a line that is no entry and an entry with no meanings follow.
const char* const kCedict =
    "\xEF\xBB\xBF# CC-CEDICT\r\n"
    "#! version=1\r\n"
    "傳統 传统 [chuan2 tong3] /tradition/traditional/CL:個|个[ge4]/\r\n"
    "中國 中国 [Zhong1 guo2] /China/\n"
    "乾 干 [gan1] /dry/clean/\n"
    "幹 干 [gan4] /tree trunk/to do/\n"
    "乾 乾 [qian2] /surname Qian/\n"
    "綠 绿 [lu:4] /green/\n"
    "女兒 女儿 [nu:3 er2] /daughter/\n"
    "\n"
    "a line that is no entry\n"
    "錯 错 [cuo4]\n";

// One translation holds a backslash-n escape and another a real newline inside quotes; one word is
// quoted because it contains a comma; a second "apple" row and a row with no translation come
// last, and the exchange column holds form codes.
const char* const kEcdict =
    "word,phonetic,definition,translation,pos,collins,oxford,tag,bnc,frq,exchange,detail,audio\n"
    "apple,ˈæpl,n. the fruit,\"n. 苹果\\nv. test\",,3,1,zk gk,100,200,s:apples,,\n"
    "Apple,,,n. 苹果公司,,,,,,,,,\n"
    "perceive,pə'si:v,,vt. 察觉，感觉,,,,,,,d:perceived/p:perceived/3:perceives/i:perceiving,,\n"
    "perceived,,,\"adj. 感知到的\nadj. 已察觉的\",,,,,,,0:perceive/1:pd,,\n"
    "\"new, york\",,,纽约,,,,,,,,,\n"
    "apple,,,duplicate row,,,,,,,,,\n"
    "empty,,,,,,,,,,,,\n";

// The mark goes on the vowel the cases show (ǒ in gou3, ì in hui4, ú in liu2); u: and v both
// become ü; tone 5 only loses its digit; syllabic m and ng take combining marks; capitals and
// tokens that are no syllables are kept.
TEST(DictConvPinyin, ToneNumbersBecomeMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zhong1 guo2", "zhōng guó"},
      {"Bei3 jing1", "Běi jīng"},
      {"lu:4", "lǜ"},
      {"lv4", "lǜ"},
      {"Lu:3", "Lǚ"},
      {"nu:3 er2", "nǚ ér"},
      {"xue2 sheng5", "xué sheng"},
      {"gou3", "gǒu"},
      {"hui4", "huì"},
      {"liu2", "liú"},
      {"jiong3", "jiǒng"},
      {"quan2", "quán"},
      {"ai4", "ài"},
      {"yao4", "yào"},
      {"e4", "è"},
      {"er2", "ér"},
      {"r5", "r"},
      {"m2", "m\u0301"},
      {"ng4", "n\u0300g"},
      {"A A zhi4", "A A zhì"},
      {"Xi1 an1 , shi4", "Xī ān , shì"},
      {"ka3 la1 O K", "kǎ lā O K"},
      {"xx5", "xx"},
      {"7", "7"},
      {"", ""},
  };
  for (const auto& [numbered, marked] : cases)
    EXPECT_EQ(PinyinWithToneMarks(numbered), marked) << numbered;
  // Only pinyin inside a closed bracket pair is marked; the unclosed "[ge4" stays as written.
  EXPECT_EQ(MarkBracketedPinyin("see 什麼|什么[shen2 me5] and [ge4"),
            "see 什麼|什么[shén me] and [ge4");
}

TEST(DictConvCommand, UsageErrorsAndFailures) {
  TempDir dir;
  WriteFile(dir / "in.txt", kCedict);
  WriteFile(dir / "bad.csv", "term,meaning\nx,y\n");
  WriteFile(dir / "nothing.txt", "# only a comment\nno entry here\n");
  const std::string in = (dir / "in.txt").string(), out = (dir / "out").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Bad command lines end with kUsageError, while problems reading input or writing output end
  // with kFailed; each message must appear in the error text.
  const std::vector<Case> cases = {
      {{}, kUsageError, "no source format"},
      {{"xml", in, out}, kUsageError, "unknown source format"},
      {{"cedict", in}, kUsageError, "one INPUT and one OUTPUT"},
      {{"cedict", in, out, "extra"}, kUsageError, "one INPUT and one OUTPUT"},
      {{"cedict", "--version", "2.5", in, out}, kUsageError, "--version"},
      {{"cedict", "--offset-bits", "64", in, out}, kUsageError, "needs --version 3.0.0"},
      {{"cedict", "--offset-bits=16", in, out}, kUsageError, "--offset-bits"},
      {{"cedict", "--colour", in, out}, kUsageError, "unknown option"},
      {{"cedict", in, "--name"}, kUsageError, "needs a value"},
      {{"cedict", (dir / "missing.txt").string(), out}, kFailed, "cannot open"},
      {{"ecdict", (dir / "bad.csv").string(), out}, kFailed, "no \"word\" column"},
      {{"cedict", (dir / "nothing.txt").string(), out}, kFailed, "no entries"},
      {{"cedict", in, (dir / "no" / "such" / "folder" / "out").string()}, kFailed, "cannot write"},
  };
  for (const auto& c : cases) {
    const auto result = Convert(c.args);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Help goes to standard output with the success status.
  const auto help = Convert({"--help"});
  EXPECT_EQ(help.status, kWritten);
  EXPECT_NE(help.out.find("usage: vostra-dictconv"), std::string::npos);
  // No output was written by any case above, including the failed write into a folder that does
  // not exist.
  EXPECT_FALSE(fs::exists(dir / "out.ifo"));
}

TEST(DictConvCommand, TheProgramInTheProgramFolderExitsLikeTheCommand) {
  // The built program in the program folder must give the same exit statuses as RunDictConv: usage
  // error with no arguments, and a written dictionary with a summary naming the headwords.
  const fs::path program = fs::path(VOSTRA_APP_DIR) / "vostra-dictconv";
  ASSERT_TRUE(fs::exists(program));
  TempDir dir;
  WriteFile(dir / "in.txt", kCedict);
  EXPECT_EQ(test::Run({program.string()}).status, kUsageError);
  const auto run =
      test::Run({program.string(), "cedict", (dir / "in.txt").string(), (dir / "out").string()});
  EXPECT_EQ(run.status, kWritten) << run.err;
  EXPECT_NE(run.out.find("headwords"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "out.ifo"));
}

// Only the first entry's lines count; a lookup with no entries gives an empty list.
std::vector<std::string> Lines(localdict::LocalDictionaries& dicts, const std::string& word) {
  const auto result = dicts.Lookup(FromUtf8(word));
  return result.entries.empty() ? std::vector<std::string>{}
                                : Utf8Lines(result.entries.front().lines);
}

// Turns off the standard folders so only the dictionaries written by the test are loaded.
localdict::LocalDictionariesOptions Only(const fs::path& folder) {
  localdict::LocalDictionariesOptions options;
  options.standardFolders = false;
  options.extraFolders = {folder};
  return options;
}

// What sdcv shows for the word in the folder's dictionaries (its first article).
std::optional<std::vector<std::string>> Sdcv(const fs::path& folder, const std::string& word) {
  // No sdcv gives nullopt, which makes the caller skip; a temporary HOME and cache folder keep it
  // from reading or writing the user's files, and "--" keeps the word from being taken as an
  // option.
  const auto sdcv = test::FindProgram("sdcv");
  if (!sdcv) return std::nullopt;
  TempDir home;
  const auto run =
      test::Run({sdcv->string(), "-n", "-j", "-x", "-2", folder.string(), "--", word},
                {{"HOME", home.Path().string()}, {"XDG_CACHE_HOME", (home / "c").string()}});
  // Parsing without exceptions turns unreadable output into a value that is not an array, which is
  // handled like no match; otherwise the first article's definition is split into lines with the
  // engine's TextLines.
  const auto json = nlohmann::json::parse(run.out, nullptr, false);
  if (!json.is_array() || json.empty()) return std::vector<std::string>{};
  return Utf8Lines(localdict::TextLines(FromUtf8(json[0].value("definition", ""))));
}

// Each article begins with the simplified form, then the traditional form in parentheses when it
// differs, then the marked pinyin, with one meaning per line; several articles are separated by an
// empty line.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCedictLookups = {
    {"传统", {"传统 (傳統) [chuán tǒng]", "tradition", "traditional", "CL:個|个[gè]"}},
    {"傳統", {"传统 (傳統) [chuán tǒng]", "tradition", "traditional", "CL:個|个[gè]"}},  // via .syn
    {"中国", {"中国 (中國) [Zhōng guó]", "China"}},
    {"干", {"干 (乾) [gān]", "dry", "clean", "", "干 (幹) [gàn]", "tree trunk", "to do"}},
    {"幹", {"干 (乾) [gān]", "dry", "clean", "", "干 (幹) [gàn]", "tree trunk", "to do"}},
    // 乾 is a headword of its own and the traditional form of 干: both meanings.
    {"乾", {"乾 [qián]", "surname Qian", "", "干 (乾) [gān]", "dry", "clean"}},
    {"綠", {"绿 (綠) [lǜ]", "green"}},
    {"女兒", {"女儿 (女兒) [nǚ ér]", "daughter"}},
    {"错", {}},  // its line had no meanings
};

TEST(DictConvCedict, EveryVersionReadsBackInTheEngineAndInSdcv) {
  // The default version, 3.0.0 and 3.0.0 with 64-bit offsets, with options written both as
  // separate values and after "=".
  for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                  {"--version", "3.0.0"},
                                                  {"--version=3.0.0", "--offset-bits=64"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    TempDir dir;
    WriteFile(dir / "cedict_ts.u8", kCedict);
    std::vector<std::string> args = {"cedict"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--name", "汉英测试", (dir / "cedict_ts.u8").string(),
                             (dir / "dict" / "cedict").string()});
    // The output folder has to exist, since the command does not create it.
    fs::create_directories(dir / "dict");
    const auto result = Convert(args);
    ASSERT_EQ(result.status, kWritten) << result.err;
    // The two skipped lines are the line that is no entry and the 错 entry without meanings.
    EXPECT_NE(result.out.find("6 headwords, 5 synonyms from 7 entries (2 skipped)"),
              std::string::npos)
        << result.out;
    // The dictionary must load without a problem and take its display name from --name.
    localdict::LocalDictionaries dicts(Only(dir / "dict"));
    const auto list = dicts.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].problem, "");
    EXPECT_EQ(ToUtf8(list[0].name), "汉英测试");
    for (const auto& [word, lines] : kCedictLookups) EXPECT_EQ(Lines(dicts, word), lines) << word;
    // sdcv of Debian has no 64-bit offsets; it reads the other two.
    if (options.size() == 2 && options[0] == "--version=3.0.0") continue;
    for (const auto& [word, lines] : kCedictLookups) {
      const auto peer = Sdcv(dir / "dict", word);
      if (!peer) GTEST_SKIP() << "sdcv is not installed";
      EXPECT_EQ(*peer, lines) << word;
    }
  }
}

TEST(DictConvEcdict, ArticlesFromPhoneticTranslationAndWordForms) {
  TempDir dir;
  WriteFile(dir / "ecdict.csv", kEcdict);
  fs::create_directories(dir / "dict");
  const auto result =
      Convert({"ecdict", (dir / "ecdict.csv").string(), (dir / "dict" / "ecdict").string()});
  ASSERT_EQ(result.status, kWritten) << result.err;
  // Seven rows are read and two are skipped: the repeated "apple" row and the row with no
  // translation.
  EXPECT_NE(result.out.find("5 headwords, 0 synonyms from 7 entries (2 skipped)"),
            std::string::npos)
      << result.out;
  // Without --name the dictionary's name is "ECDICT 英汉词典".
  EXPECT_NE(ReadFile(dir / "dict" / "ecdict.ifo").find("bookname=ECDICT 英汉词典\n"),
            std::string::npos);
  // The phonetic is shown in brackets, both the escaped and the real newline split the
  // translation, "apple" keeps its first row, "Apple" is a word of its own, and the exchange codes
  // become a line of word forms or a line pointing to the base form.
  const std::vector<std::pair<std::string, std::vector<std::string>>> lookups = {
      {"apple", {"[ˈæpl]", "n. 苹果", "v. test", "词形: 复数 apples"}},
      {"Apple", {"n. 苹果公司"}},
      {"perceive",
       {"[pə'si:v]", "vt. 察觉，感觉",
        "词形: 过去分词 perceived；过去式 perceived；第三人称单数 perceives；现在分词 perceiving"}},
      {"perceived", {"adj. 感知到的", "adj. 已察觉的", "原形: perceive（过去式、过去分词）"}},
      {"new, york", {"纽约"}},
      {"empty", {}},
  };
  localdict::LocalDictionaries dicts(Only(dir / "dict"));
  for (const auto& [word, lines] : lookups) EXPECT_EQ(Lines(dicts, word), lines) << word;
  // sdcv must show each article exactly as the engine does.
  for (const auto& [word, lines] : lookups) {
    const auto peer = Sdcv(dir / "dict", word);
    if (!peer) GTEST_SKIP() << "sdcv is not installed";
    EXPECT_EQ(*peer, lines) << word;
  }
}

}  // namespace
}  // namespace vostra::dictconv
