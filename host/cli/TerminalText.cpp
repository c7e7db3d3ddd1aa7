// What goes to the terminal from outside (answers, file names, what the user typed) made safe.
// A file of its own: the history module uses it without the query commands.
#include "common/TextCodec.h"
#include "host/cli/Cli.h"

namespace vostra::host::cli {

std::u16string TerminalSafe(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    const bool control = (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
    if (!control) {
      out += c;
      continue;
    }
    out += u"\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string TerminalField(std::u16string_view text) {
  std::u16string flat(text);
  for (char16_t& c : flat)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return ToUtf8(TerminalSafe(flat));
}
std::string TerminalSafeUtf8(std::string_view text) { return ToUtf8(TerminalSafe(FromUtf8(text))); }

}  // namespace vostra::host::cli
