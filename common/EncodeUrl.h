// Percent-encoding for every text that goes into a URL or a form body.
#pragma once
#include <string>
#include <string_view>

namespace vostra {

// Every character outside the RFC 3986 unreserved set (A-Z a-z 0-9 - . _ ~) is written as the
// percent escapes of its UTF-8 bytes, with upper-case hex digits; a surrogate pair is one
// character. "你好 world&x" -> "%E4%BD%A0%E5%A5%BD%20world%26x".
std::u16string EncodeUrlParam(std::u16string_view text);

// For services that take the word "as typed": only what a URL cannot carry or what would change
// its structure is encoded (controls, blank, non-ASCII, and " # % & + < > ? [ \ ] ^ ` { | }).
std::u16string EncodeUrlMinimal(std::u16string_view text);

}  // namespace vostra
