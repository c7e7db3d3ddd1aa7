// Page processing as the page loader does it, for the pages given: the bytes decoded (UTF-8), the
// document parsed (gumbo) and the outerText of its body taken. Prints "file bytes MB/s" lines;
// each figure is the throughput over at least one second of repeated runs.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/TextCodec.h"
#include "web/HtmlDocument.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string page = bytes.str();
    size_t runs = 0, textLength = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.0 || runs < 3) {
      const auto document = vostra::web::HtmlDocument::Parse(vostra::FromUtf8(page));
      textLength = document.body().outerText().size();
      ++runs;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (textLength == 0) {
      std::fprintf(stderr, "%s: no text\n", argv[i]);
      return 1;
    }
    std::printf("%s %zu %.2f\n", argv[i], page.size(), page.size() * runs / seconds / 1e6);
  }
  return 0;
}
