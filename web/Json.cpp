/*
 * Parses a service's JSON answer into one shared tree and reads values from it by dotted paths.
 * Parse turns the UTF-16 text into UTF-8 and builds the tree through BoundedDomBuilder, which
 * hands each event to the library's DOM builder but refuses nesting past kMaxDepth. The tree lives
 * in a Holder owned by a shared_ptr, and each JsonValue keeps that owner beside a raw pointer into
 * the tree, so values taken by O, A or at stay valid after the value they came from is gone. A
 * lookup that finds nothing yields a default JsonValue, whose null pointer reads as null, empty
 * text or 0.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/StrUtil.h"
#include "common/TextCodec.h"

namespace vostra::web {

using nlohmann::json;

struct JsonValue::Holder {
  json root;
};

namespace {

// Services answer with shallow documents; a deeper one is hostile or broken, and would exhaust
// the stack of the recursive serialiser.
constexpr size_t kMaxDepth = 512;

// Builds the tree like the library's own DOM builder, refusing documents nested too deeply.
class BoundedDomBuilder {
 public:
  // With false, the library's builder notes an error through is_errored instead of throwing it.
  explicit BoundedDomBuilder(json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  // Enter counts the new level before it is built: level 512 is accepted, level 513 returns false,
  // which stops the parse.
  bool start_object(std::size_t n) { return Enter() && dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t pos, const std::string& token,
                   const nlohmann::detail::exception& e) {
    return dom_.parse_error(pos, token, e);
  }
  bool is_errored() const { return dom_.is_errored(); }

 private:
  bool Enter() { return ++depth_ <= kMaxDepth; }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  size_t depth_ = 0;
};

// Follows the path one name at a time: an object step looks up the key, an array step reads a
// decimal index, and a missing key, a bad index or a step into a scalar gives null. On
// {"results":[{"text":"a"}]}, "results.0.text" takes results, then element 0, then text.
const json* Walk(const json* value, std::string_view path) {
  if (path.empty()) return value;
  size_t pos = 0;
  // pos passes the path's end only after its last name: for "a.b" it goes 0, 2, 4, and the loop
  // stops at 4. A trailing dot leaves one empty name to look up.
  while (value && pos <= path.size()) {
    size_t dot = path.find('.', pos);
    if (dot == std::string_view::npos) dot = path.size();
    const std::string_view name = path.substr(pos, dot - pos);
    if (value->is_object()) {
      auto it = value->find(name);
      value = it == value->end() ? nullptr : &*it;
    } else if (value->is_array()) {
      // A numeric step indexes an array ("results.0.text").
      size_t index = 0;
      // The whole name must be digits that fit in size_t, so "1x", "-1" or an empty name gives
      // null.
      const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
      value = (ec == std::errc() && end == name.data() + name.size() && index < value->size())
                  ? &(*value)[index]
                  : nullptr;
    } else {
      value = nullptr;
    }
    pos = dot + 1;
  }
  return value;
}

long long ToInteger(const json& value) {
  switch (value.type()) {
    case json::value_t::number_integer: return value.get<json::number_integer_t>();
    case json::value_t::number_unsigned: {
      const auto u = value.get<json::number_unsigned_t>();
      // An unsigned value above the largest long long reads as that largest value.
      return u > static_cast<json::number_unsigned_t>(std::numeric_limits<long long>::max())
                 ? std::numeric_limits<long long>::max()
                 : static_cast<long long>(u);
    }
    case json::value_t::number_float: {
      const double d = value.get<double>();
      if (!std::isfinite(d)) return 0;
      // Bounds just below 2^63 keep the cast in range: 1e19 reads as the largest long long, and
      // NaN or infinity as 0.
      if (d >= 9.2e18) return std::numeric_limits<long long>::max();
      if (d <= -9.2e18) return std::numeric_limits<long long>::min();
      return static_cast<long long>(d);
    }
    case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case json::value_t::string: {
      // A number sent as text ("count":"12") still reads as a number.
      const std::string& s = value.get_ref<const std::string&>();
      long long n = 0;
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      // The whole text must be the number: "12" reads as 12, while "12a" or " 12" reads as 0.
      return ec == std::errc() && end == s.data() + s.size() ? n : 0;
    }
    default: return 0;
  }
}

}  // namespace

JsonValue::JsonValue(std::shared_ptr<const Holder> root, const void* value)
    : root_(std::move(root)), value_(value) {}

std::optional<JsonValue> JsonValue::Parse(std::u16string_view text) {
  const std::string utf8 = ToUtf8(text);
  auto holder = std::make_shared<Holder>();
  BoundedDomBuilder builder(holder->root);
  bool ok = false;
  try {
    // Not strict: the first complete value counts, whatever follows it.
    ok = json::sax_parse(utf8, &builder, json::input_format_t::json, /*strict=*/false,
                         /*ignore_comments=*/true);
  } catch (const std::exception&) {
    ok = false;
  }
  // A parse stopped by the depth limit returns false; is_errored covers syntax errors the builder
  // noted.
  if (!ok || builder.is_errored()) return std::nullopt;
  const void* root = &holder->root;
  return JsonValue(std::move(holder), root);
}

bool JsonValue::IsNull() const {
  return value_ == nullptr || static_cast<const json*>(value_)->is_null();
}
bool JsonValue::IsObject() const { return value_ && static_cast<const json*>(value_)->is_object(); }
bool JsonValue::IsArray() const { return value_ && static_cast<const json*>(value_)->is_array(); }
bool JsonValue::IsString() const { return value_ && static_cast<const json*>(value_)->is_string(); }

JsonValue JsonValue::O(std::string_view path) const {
  const json* found = Walk(static_cast<const json*>(value_), path);
  return found ? JsonValue(root_, found) : JsonValue();
}

std::u16string JsonValue::S(std::string_view path) const { return O(path).AsString(); }

// A missing path reads as 0, as a non-number does, so the result cannot tell an absent value from
// a zero.
long long JsonValue::I(std::string_view path) const {
  const json* found = Walk(static_cast<const json*>(value_), path);
  return found ? ToInteger(*found) : 0;
}

std::optional<JsonValue> JsonValue::A(std::string_view path) const {
  JsonValue found = O(path);
  if (!found.IsArray()) return std::nullopt;
  return found;
}

size_t JsonValue::length() const {
  return IsArray() ? static_cast<const json*>(value_)->size() : 0;
}

JsonValue JsonValue::at(size_t index) const {
  // On a value that is not an array, length is 0, so any index throws.
  if (index >= length()) throw std::out_of_range("JSON array index out of range");
  return JsonValue(root_, &(*static_cast<const json*>(value_))[index]);
}

std::u16string JsonValue::AsString() const {
  // A missing value and null both read as nothing.
  if (IsNull()) return {};
  const json& value = *static_cast<const json*>(value_);
  if (value.is_string()) return FromUtf8(value.get_ref<const std::string&>());
  // Any other value comes back as its compact JSON text, such as "12" for 12 or {"a":1} for an
  // object, with invalid UTF-8 replaced rather than thrown.
  return FromUtf8(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace vostra::web
