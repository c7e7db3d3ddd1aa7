// outerText against the browser: every case tests/web/outertext/NAME.html has its expected text
// NAME.txt, the body's innerText in headless Chromium (tools/outertext-oracle/regenerate).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/HtmlDocument.h"

namespace fs = std::filesystem;
using namespace vostra;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lines split at LF only, keeping empty lines (and a final empty one after a trailing LF).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    out.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) return out;
    start = lf + 1;
  }
}

std::vector<fs::path> Cases() {
  std::vector<fs::path> cases;
  for (const auto& entry :
       fs::directory_iterator(fs::path(VOSTRA_SOURCE_DIR) / "tests/web/outertext"))
    if (entry.path().extension() == ".html") cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  return cases;
}

}  // namespace

TEST(OuterTextCorpus, MatchesTheBrowsersLineStructure) {
  const auto cases = Cases();
  ASSERT_FALSE(cases.empty());
  for (const auto& html : cases) {
    SCOPED_TRACE(html.filename().string());
    fs::path expectedFile = html;
    expectedFile.replace_extension(".txt");
    ASSERT_TRUE(fs::exists(expectedFile)) << "run tools/outertext-oracle/regenerate";
    const auto doc = web::HtmlDocument::Parse(FromUtf8(ReadFile(html)));
    const std::string actual = ToUtf8(doc.body().outerText());
    const std::string expected = ReadFile(expectedFile);
    EXPECT_EQ(Lines(actual), Lines(expected));
  }
}
