// Charset rules shared by the request objects and the page loader: the charset named by a
// Content-Type header, byte-order marks, and decoding by a charset name with a UTF-8 fallback.
#pragma once
#include <string>
#include <string_view>

namespace vostra::web {

// The charset parameter of a Content-Type value ("text/html; charset=GBK" -> "GBK"), unquoted;
// empty when there is none.
std::string CharsetOfContentType(std::string_view contentType);

// True when the name is UTF-8, written "UTF-8" or "UTF8" in any case.
bool IsUtf8Name(std::string_view charset);

// The charset a byte-order mark at the start names ("UTF-8", "UTF-16LE", "UTF-16BE"), with the
// mark's length; empty when there is none.
std::string CharsetOfBom(std::string_view bytes, size_t* bomLength = nullptr);

// The encoding named in an XML declaration at the start of the bytes ("<?xml ...
// encoding='GBK'?>"), or empty.
std::string XmlDeclaredEncoding(std::string_view bytes);

// Decodes bytes in the named charset, dropping a byte-order mark of that charset. An unknown or
// empty name decodes as UTF-8.
std::u16string DecodeText(std::string_view bytes, std::string_view charset);

}  // namespace vostra::web
