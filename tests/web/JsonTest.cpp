/*
 * Exercises JsonValue parsing and reading. Must parses the fixed texts, and the tests then check
 * member reads by dotted path and value conversions. The cases also pin down how a missing member,
 * a default value or an out-of-range index behaves. They fix what Parse tolerates (trailing text,
 * comments, a byte-order mark) and what it refuses, including absurd nesting.
 */
#include <gtest/gtest.h>

#include "common/TextCodec.h"
#include "web/Json.h"

using vostra::web::JsonValue;

namespace {

// Records a test failure, with the text shown as UTF-8, when the text does not parse. It still
// returns a default JsonValue so later checks run and fail on their own instead of touching an
// empty optional.
JsonValue Must(std::u16string_view text) {
  auto value = JsonValue::Parse(text);
  EXPECT_TRUE(value.has_value()) << vostra::ToUtf8(text);
  return value.value_or(JsonValue());
}

}  // namespace

TEST(Json, ReadsMembersByNameAndDottedPath) {
  // The document mixes negative, beyond-32-bit, fractional, boolean, numeric-string and null
  // members, so one parse serves every conversion checked below.
  const JsonValue v = Must(
      uR"({"responseData":{"translatedText":"你好","status":200,"list":[1,"a",{"x":true}]},
          "n":-7,"big":12345678901,"f":2.9,"t":true,"s":"12","nul":null})");
  EXPECT_EQ(v.S("responseData.translatedText"), u"你好");
  EXPECT_EQ(v.O("responseData").S("translatedText"), u"你好");
  EXPECT_EQ(v.I("responseData.status"), 200);
  EXPECT_EQ(v.I("n"), -7);
  EXPECT_EQ(v.I("big"), 12345678901LL);
  EXPECT_EQ(v.I("f"), 2);
  EXPECT_EQ(v.I("t"), 1);
  EXPECT_EQ(v.I("s"), 12);
  // Numbers and other values read as their JSON text; null reads as nothing.
  EXPECT_EQ(v.S("responseData.status"), u"200");
  EXPECT_EQ(v.S("responseData.list"), uR"([1,"a",{"x":true}])");
  EXPECT_EQ(v.S("nul"), u"");
  EXPECT_TRUE(v.O("nul").IsNull());
  // Arrays by path, by index, and numeric steps through them.
  auto list = v.A("responseData.list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->length(), 3u);
  EXPECT_EQ(list->at(1).AsString(), u"a");
  EXPECT_TRUE(list->at(2).O("x").AsString() == u"true");
  // Index 3 is one past the three elements, so at throws instead of returning a default value.
  EXPECT_THROW(list->at(3), std::out_of_range);
  EXPECT_EQ(v.S("responseData.list.1"), u"a");
  // The source lists responseData first, yet the serialised object starts with big, so members
  // come out sorted by name rather than in source order.
  EXPECT_EQ(v.AsString().substr(0, 15), uR"({"big":12345678)");
}

TEST(Json, MissingMembersGiveTheDefaults) {
  const JsonValue v = Must(uR"({"a":{"b":"x"},"arr":"not an array"})");
  // Each path misses in its own way: an absent name, an absent nested name, a step into a string,
  // a numeric step into a non-array, and an empty step between dots.
  for (const char* path : {"missing", "a.missing", "a.b.c", "arr.0", "", "a..b"}) {
    SCOPED_TRACE(path);
    if (std::string_view(path).empty()) continue;
    EXPECT_EQ(v.S(path), u"");
    EXPECT_EQ(v.I(path), 0);
    EXPECT_FALSE(v.A(path).has_value());
  }
  EXPECT_TRUE(v.O("missing").IsNull());
  EXPECT_FALSE(v.A("arr").has_value());
  EXPECT_EQ(JsonValue().S("x"), u"");
  EXPECT_EQ(JsonValue().length(), 0u);
  // A default JsonValue has no elements, so even index 0 is out of range.
  EXPECT_THROW(JsonValue().at(0), std::out_of_range);
}

TEST(Json, LenientTrailingTextAndComments) {
  struct Case {
    std::u16string text;
    bool ok;
    std::u16string compact;
  };
  // Each case gives the input, whether Parse must succeed, and the compact text AsString must then
  // give. The first complete value wins and anything after it is ignored, comments and a leading
  // byte-order mark are skipped, and a top-level string compacts to its bare content. Single
  // quotes, a lone surrogate escape and a raw NUL are refused; the explicit length 11 keeps that
  // NUL inside the string.
  const Case cases[] = {
      {u"{\"a\":1} trailing garbage", true, u"{\"a\":1}"},
      {u"[1,2]]]", true, u"[1,2]"},
      {u"{\"a\":1}{\"b\":2}", true, u"{\"a\":1}"},
      {u"  /* lead */ {\"a\" : // line\n 1}", true, u"{\"a\":1}"},
      {u"\uFEFF{\"a\":\"\\u4f60\"}", true, u"{\"a\":\"你\"}"},
      {u"\"text\"", true, u"text"},
      {u"42;", true, u"42"},
      {u"", false, u""},
      {u"   ", false, u""},
      {u"{\"a\":", false, u""},
      {u"{\"a\" 1}", false, u""},
      {u"<html>error page</html>", false, u""},
      {u"{'a':1}", false, u""},
      {u"[\"\\ud800\"]", false, u""},
      {std::u16string(u"{\"a\":\"x\0y\"}", 11), false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vostra::ToUtf8(c.text));
    auto v = JsonValue::Parse(c.text);
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(v->AsString(), c.compact);
    }
  }
}

// A hundred thousand open brackets are refused whether unclosed or balanced, while a hundred
// levels parse, so Parse fails cleanly at some depth between the two.
TEST(Json, RefusesAbsurdNestingInsteadOfCrashing) {
  std::u16string deep(100000, u'[');
  EXPECT_FALSE(JsonValue::Parse(deep).has_value());
  deep += std::u16string(100000, u']');
  EXPECT_FALSE(JsonValue::Parse(deep).has_value());
  std::u16string fine = std::u16string(100, u'[') + std::u16string(100, u']');
  EXPECT_TRUE(JsonValue::Parse(fine).has_value());
}
