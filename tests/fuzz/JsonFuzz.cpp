// libFuzzer target: the lenient JSON reader with the member access the engines use.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/TextCodec.h"
#include "web/Json.h"

using namespace vostra::web;

// Raw bytes are widened to UTF-16 first, since the reader takes UTF-16 text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text =
      vostra::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto value = JsonValue::Parse(text);
  // Input the reader rejects ends the run here; only a parsed value is probed.
  if (!value) return 0;
  (void)value->AsString();
  (void)value->S("responseData.translatedText");
  (void)value->I("responseStatus");
  (void)value->I("a.0.b");
  if (const auto items = value->A("sentences")) {
    for (size_t i = 0; i < items->length() && i < 64; ++i) (void)items->at(i).S("en");
  }
  // Both loops stop at 64 items, so one huge array cannot stall a run.
  for (size_t i = 0; i < value->length() && i < 64; ++i) (void)value->at(i).AsString();
  return 0;
}
