// Lenient JSON reading on nlohmann/json: the first complete value of a text counts and what
// follows it is ignored; comments are accepted.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vostra::web {

class JsonValue {
 public:
  JsonValue() = default;  // null value

  // Nothing when the text does not start with a complete JSON value.
  static std::optional<JsonValue> Parse(std::u16string_view text);

  bool IsNull() const;
  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;

  // Member by name, or by a dotted path ("responseData.translatedText"); null when missing.
  JsonValue O(std::string_view path) const;
  std::u16string S(std::string_view path) const;            // string member; empty when missing
  long long I(std::string_view path) const;                 // integer member; 0 when missing
  std::optional<JsonValue> A(std::string_view path) const;  // array member; none when missing

  size_t length() const;             // array length (0 for anything else)
  JsonValue at(size_t index) const;  // throws std::out_of_range past the end

  // The text of a string value, the compact JSON text of any other value.
  std::u16string AsString() const;

 private:
  struct Holder;
  explicit JsonValue(std::shared_ptr<const Holder> root, const void* value);
  std::shared_ptr<const Holder> root_;
  const void* value_ = nullptr;
};

}  // namespace vostra::web
