#include "common/Log.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/StrUtil.h"

namespace vostra::logging {
namespace {

// One call to the stream, so that lines of several threads do not mix, and no allocation, so
// that a note can be written where memory ran out.
void Write(std::string_view tag, std::string_view text) {
  if (tag.empty())
    std::fprintf(stderr, "vostra: %.*s\n", int(text.size()), text.data());
  else
    std::fprintf(stderr, "vostra: %.*s: %.*s\n", int(tag.size()), tag.data(), int(text.size()),
                 text.data());
}

}  // namespace

Level ParseLevel(const char* value) {
  const std::string text = Trim(std::string_view(value ? value : ""));
  if (text.empty()) return Level::Quiet;
  return EqualsIgnoreAsciiCase(text, "debug") ? Level::Debug : Level::On;
}

Level ReadLevel() { return ParseLevel(std::getenv("VOSTRA_LOG")); }

Level Current() {
  static const Level level = ReadLevel();
  return level;
}

void Note(std::string_view tag, std::string_view text) {
  if (On()) Write(tag, text);
}

void Detail(std::string_view tag, std::string_view text) {
  if (Debug()) Write(tag, text);
}

void Caught(std::string_view tag, std::string_view doing) noexcept {
  if (!On()) return;
  const char* what = "an exception of no standard type";
  if (const std::exception_ptr error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      // Nothing more to tell than the default above.
    }
  }
  std::fprintf(stderr, "vostra: %.*s: %.*s failed: %s\n", int(tag.size()), tag.data(),
               int(doing.size()), doing.data(), what);
}

}  // namespace vostra::logging
