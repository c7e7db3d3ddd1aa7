// The page loader and the HTML document the engines query: gumbo builds the tree a browser would
// build; this facade offers the members of a browser's document object that the engines use.
// Scripts never run and nothing but the page itself is fetched.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/RunControl.h"

namespace vostra::web {

class HtmlCollection;
struct HtmlTree;  // owns the parsed tree; shared by every handle into it

// A handle to an element or text node; a null handle stands for "nothing".
class HtmlNode {
 public:
  HtmlNode() = default;
  HtmlNode(std::shared_ptr<const HtmlTree> tree, const void* node);

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return !IsNull(); }
  bool IsElement() const;
  bool IsText() const;

  std::u16string tagName() const;  // upper case, e.g. u"DIV"; empty for a text node
  std::u16string className() const;
  std::u16string id() const;
  std::u16string getAttribute(std::u16string_view name) const;  // empty when missing

  // The rendered text, by the rules of innerText (block boxes make lines, <br> breaks, cells
  // separated by tabs, white space collapsed, hidden/script content dropped). A text node gives
  // its collapsed text.
  std::u16string outerText() const;
  // Markup of the node with upper-case tag names, as the browser serialises it.
  std::u16string outerHTML() const;
  std::u16string innerHTML() const;

  HtmlCollection children() const;                                     // element children only
  HtmlCollection getElementsByTagName(std::u16string_view tag) const;  // descendants
  HtmlCollection all() const;                                          // all descendants
  HtmlNode lastChild() const;  // last child node of any kind, null when none
  HtmlNode parentNode() const;

  const void* raw() const { return node_; }

 private:
  std::shared_ptr<const HtmlTree> tree_;
  const void* node_ = nullptr;
};

// An ordered list of elements (document order).
class HtmlCollection {
 public:
  HtmlCollection() = default;
  HtmlCollection(std::shared_ptr<const HtmlTree> tree, std::vector<const void*> nodes);

  size_t length() const { return nodes_.size(); }
  // Throws std::out_of_range past the end, as stepping past a collection is an error.
  HtmlNode item(size_t index) const;
  // The elements of this collection with the tag name (any case), like all.tags("TR").
  HtmlCollection tags(std::u16string_view tag) const;

 private:
  std::shared_ptr<const HtmlTree> tree_;
  std::vector<const void*> nodes_;
};

class HtmlDocument {
 public:
  HtmlDocument() = default;  // an empty document: no body, nothing found
  explicit HtmlDocument(std::shared_ptr<const HtmlTree> tree);

  bool IsEmpty() const { return tree_ == nullptr; }
  // Why only the start of the markup was parsed (it would have built more than any page
  // needs); empty when all of it was.
  std::string CutShort() const;
  HtmlNode body() const;
  HtmlNode documentElement() const;
  HtmlNode getElementById(std::u16string_view id) const;  // null when missing
  HtmlCollection getElementsByTagName(std::u16string_view tag) const;
  HtmlCollection all() const;

  // Parses markup (never fails; bad markup is repaired as a browser would).
  static HtmlDocument Parse(std::u16string_view html);

 private:
  std::shared_ptr<const HtmlTree> tree_;
};

// The text of fetched page bytes: decoded by the charset of the Content-Type header, else of a
// <meta> element, else of a byte-order mark, else as UTF-8 (GB18030 when the bytes are not UTF-8).
// A byte-order mark, when present, always wins, as in a browser.
std::u16string DecodeHtmlBytes(std::string_view bytes, std::string_view contentType = {});

// Page loader: loads an address or an HTML text into a document.
class TIEParserEx {
 public:
  explicit TIEParserEx(RunControl* control = nullptr);
  ~TIEParserEx();

  std::u16string Html;  // markup to load when LoadUrl gets an empty address

  // Fetches the page (browser-like GET, redirects followed) and parses it, decoding by the HTTP
  // charset, a <meta> charset, a BOM, else UTF-8 (GB18030 when the bytes are not UTF-8).
  // An empty address loads Html instead. Returns false on any failure; the document is then
  // empty, so look-ups find nothing. A page parsed only in part is noted in the run control.
  bool LoadUrl(const std::u16string& url);
  void LoadHtml(std::u16string_view html);

  const HtmlDocument& Document() const { return document_; }
  void Reset();

 private:
  RunControl* control_;
  HtmlDocument document_;
};

}  // namespace vostra::web
