/*
 * Implements the document facade over a shared HtmlTree. Every HtmlNode and HtmlCollection holds a
 * shared_ptr to that tree, so the gumbo nodes they point at stay alive as long as any handle does.
 * Serialisation walks the tree with gumbo::Walk, writing a start tag when an element is entered
 * and its end tag when it is left. Fetched bytes are decoded in this order: byte-order mark, then
 * Content-Type charset, then <meta> charset, then a UTF-8 or GB18030 guess. TIEParserEx then
 * parses the text and reports a parse that was cut short to its run control.
 */
#include "HtmlDocument.h"

#include <stdexcept>

#include "common/TextCodec.h"
#include "web/Charset.h"
#include "web/GumboTree.h"
#include "web/HttpClient.h"

namespace vostra::web {

namespace {

// HtmlNode and HtmlCollection store nodes as const void*; this casts one back to its gumbo node.
const GumboNode* AsNode(const void* p) { return static_cast<const GumboNode*>(p); }

// Only ASCII letters shift by 32 ("div" becomes "DIV"); the bytes of multi-byte UTF-8 characters
// are all 0x80 or above and pass through unchanged.
std::u16string UpperTagName(const GumboNode* element) {
  std::string name = gumbo::TagName(element);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return FromUtf8(name);
}

// Converts to UTF-8 first, then lowers only ASCII letters, so "TR" becomes "tr" and matches
// gumbo's lower-case names; non-ASCII letters keep their case.
std::string LowerAscii(std::u16string_view s) {
  std::string out = ToUtf8(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Elements below `root` in document order, optionally only those of one tag name ("*": all).
std::vector<const void*> Descendants(const GumboNode* root, const std::string& lowerTag = "*") {
  std::vector<const void*> out;
  if (!root) return out;
  gumbo::Walk(root, [&](const GumboNode* n) {
    // Returning false skips text and comments; returning true for every element descends into it,
    // so a table nested in a table is collected as well as the outer one.
    if (!gumbo::IsElement(n)) return false;
    if (lowerTag == "*" || gumbo::TagName(n) == lowerTag) out.push_back(n);
    return true;
  });
  return out;
}

// --- serialisation, with upper-case tag names as the browser the engines were written for ---

bool IsVoid(const GumboNode* element) {
  // Only elements may be passed, since v.element is read without checking the type; a void element
  // gets no end tag when serialised.
  switch (element->v.element.tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR: return true;
    default: return false;
  }
}

bool HoldsRawText(const GumboNode* element) {
  // A null or non-element parent maps to GUMBO_TAG_UNKNOWN and so to false.
  switch (gumbo::IsElement(element) ? element->v.element.tag : GUMBO_TAG_UNKNOWN) {
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_NOSCRIPT: return true;
    default: return false;
  }
}

// In attributes only & and " are escaped; in text &, < and > are. In both, the UTF-8 no-break
// space (bytes C2 A0) becomes &nbsp;. For example, text a<b & "c" gives a&lt;b &amp; "c".
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&')
      out += "&amp;";
    else if (c == '"' && attribute)
      out += "&quot;";
    else if (c == '<' && !attribute)
      out += "&lt;";
    else if (c == '>' && !attribute)
      out += "&gt;";
    else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      // The second byte of the pair is consumed here so it is not copied on the next pass.
      out += "&nbsp;";
      ++i;
    } else {
      out += c;
    }
  }
}

void AppendStartTag(std::string& out, const GumboNode* element) {
  out += '<';
  out += ToUtf8(UpperTagName(element));
  // Attributes keep gumbo's order and lower-case names, and every value is double-quoted, even an
  // empty one.
  const GumboVector& attrs = element->v.element.attributes;
  for (size_t i = 0; i < attrs.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    out += ' ';
    out += attr->name;
    out += "=\"";
    AppendEscaped(out, attr->value, true);
    out += '"';
  }
  out += '>';
}

void AppendEndTag(std::string& out, const GumboNode* element) {
  // Nothing is written for a void element, so <BR> stands alone.
  if (IsVoid(element)) return;
  out += "</";
  out += ToUtf8(UpperTagName(element));
  out += '>';
}

void AppendLeaf(std::string& out, const GumboNode* n) {
  if (gumbo::IsText(n)) {
    // CDATA is written raw inside its markers. Text under SCRIPT, STYLE and the like is written
    // as-is, because escaping it would change its content.
    if (n->type == GUMBO_NODE_CDATA) {
      out += "<![CDATA[";
      out += n->v.text.text;
      out += "]]>";
    } else if (HoldsRawText(n->parent)) {
      out += n->v.text.text;
    } else {
      AppendEscaped(out, n->v.text.text, false);
    }
  } else if (n->type == GUMBO_NODE_COMMENT) {
    out += "<!--";
    out += n->v.text.text;
    out += "-->";
  }
}

std::string SerializeChildren(const GumboNode* node) {
  std::string out;
  // Walk leaves out `node` itself, so only its contents are written. Leaves are written on entry
  // and skipped; an element's start tag is written on entry and its end tag in the leave callback
  // after its children. For example, <p>a<b>c</b></p> given the p yields a<B>c</B>.
  gumbo::Walk(
      node,
      [&out](const GumboNode* n) {
        if (!gumbo::IsElement(n)) {
          AppendLeaf(out, n);
          return false;
        }
        AppendStartTag(out, n);
        return true;
      },
      [&out](const GumboNode* n) { AppendEndTag(out, n); });
  return out;
}

// --- decoding of fetched pages ---

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // `prefix` must already be lower case; only `s` is folded.
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The charset a <meta> element near the top of the page declares: <meta charset="..."> or
// <meta http-equiv="Content-Type" content="text/html; charset=...">.
std::string MetaCharset(std::string_view bytes) {
  // Only the first 16 KB are scanned, so a declaration further down is not found.
  constexpr size_t kScanLimit = 16 * 1024;
  const std::string_view head = bytes.substr(0, kScanLimit);
  // A match needs "<meta" followed by white space or '/', so "<metadata" and a bare "<meta>" are
  // passed over.
  for (size_t pos = 0; pos + 5 < head.size(); ++pos) {
    if (head[pos] != '<' || !StartsWithNoCase(head.substr(pos + 1), "meta") ||
        !(IsSpaceByte(head[pos + 5]) || head[pos + 5] == '/'))
      continue;
    std::string charset, httpEquiv, content;
    size_t i = pos + 5;
    // A '>' inside a quoted value is taken with the value and does not end the tag.
    while (i < head.size() && head[i] != '>') {
      while (i < head.size() && (IsSpaceByte(head[i]) || head[i] == '/')) ++i;
      const size_t nameStart = i;
      while (i < head.size() && !IsSpaceByte(head[i]) && head[i] != '=' && head[i] != '>' &&
             head[i] != '/')
        ++i;
      std::string name(head.substr(nameStart, i - nameStart));
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      while (i < head.size() && IsSpaceByte(head[i])) ++i;
      std::string value;
      if (i < head.size() && head[i] == '=') {
        ++i;
        while (i < head.size() && IsSpaceByte(head[i])) ++i;
        if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
          const char quote = head[i++];
          // An unclosed quote takes the value up to the end of the scanned head; i then lies past
          // the end, which ends every loop.
          const size_t end = head.find(quote, i);
          const size_t stop = end == std::string_view::npos ? head.size() : end;
          value = head.substr(i, stop - i);
          i = stop + 1;
        } else {
          const size_t valueStart = i;
          while (i < head.size() && !IsSpaceByte(head[i]) && head[i] != '>') ++i;
          value = head.substr(valueStart, i - valueStart);
        }
      } else if (name.empty()) {
        ++i;  // a stray character; step over it
      }
      // A later attribute of the same name replaces an earlier one.
      if (name == "charset")
        charset = value;
      else if (name == "http-equiv")
        httpEquiv = value;
      else if (name == "content")
        content = value;
    }
    // A charset attribute wins over http-equiv within one element. An element with neither lets
    // the scan go on to the next <meta>.
    if (!charset.empty()) return charset;
    if (StartsWithNoCase(httpEquiv, "content-type")) {
      std::string fromContent = CharsetOfContentType(content);
      if (!fromContent.empty()) return fromContent;
    }
  }
  return {};
}

// Labels whose meaning on the web differs from the encoding of the same name.
std::string WebEncodingName(std::string label, bool fromMeta) {
  // The label is folded to lower case. "Latin1" gives "WINDOWS-1252"; "UTF-16LE" gives "UTF-8"
  // when it came from a <meta>, but stays "utf-16le" when it came from the header.
  for (char& c : label)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" ||
      label == "x-user-defined")
    return "WINDOWS-1252";
  // A page that could be read to find its <meta> is not UTF-16.
  if (fromMeta && label.starts_with("utf-16")) return "UTF-8";
  return label;
}

}  // namespace

std::u16string DecodeHtmlBytes(std::string_view bytes, std::string_view contentType) {
  // With a byte-order mark, neither the header nor the <meta> is consulted; the bytes go to
  // DecodeText with no charset named.
  if (!CharsetOfBom(bytes).empty()) return DecodeText(bytes, {});
  std::string charset = CharsetOfContentType(contentType);
  bool fromMeta = false;
  // The <meta> scan runs only when the header names no charset; fromMeta then lets WebEncodingName
  // turn a UTF-16 label into UTF-8.
  if (charset.empty()) {
    charset = MetaCharset(bytes);
    fromMeta = true;
  }
  if (!charset.empty()) {
    charset = WebEncodingName(charset, fromMeta);
    if (IsUtf8Name(charset)) return FromUtf8(bytes);
    std::u16string out;
    // When DecodeCharset rejects the label, decoding falls through to the UTF-8 or GB18030 guess
    // below instead of failing.
    if (DecodeCharset(bytes, charset, out)) return out;
  }
  // Nothing (usable) declared: UTF-8 when the bytes are UTF-8, else the Chinese code page.
  return IsValidUtf8(bytes) ? FromUtf8(bytes) : FromGb18030(bytes);
}

// --- HtmlNode ---

HtmlNode::HtmlNode(std::shared_ptr<const HtmlTree> tree, const void* node)
    : tree_(std::move(tree)), node_(node) {}

bool HtmlNode::IsElement() const { return gumbo::IsElement(AsNode(node_)); }
bool HtmlNode::IsText() const { return gumbo::IsText(AsNode(node_)); }

// A comment node reports "!" as its tag name.
std::u16string HtmlNode::tagName() const {
  const GumboNode* n = AsNode(node_);
  if (n && n->type == GUMBO_NODE_COMMENT) return u"!";
  return UpperTagName(n);
}

std::u16string HtmlNode::className() const { return getAttribute(u"class"); }
std::u16string HtmlNode::id() const { return getAttribute(u"id"); }

std::u16string HtmlNode::getAttribute(std::u16string_view name) const {
  // The name is lowered to match gumbo's storage, so getAttribute(u"CLASS") finds class="x". A
  // missing attribute and an empty value both give an empty string.
  const char* value = gumbo::Attribute(AsNode(node_), LowerAscii(name).c_str());
  return value ? FromUtf8(value) : std::u16string();
}

std::u16string HtmlNode::outerText() const { return RenderedText(AsNode(node_)); }

// Unlike innerHTML, this includes the node's own tags. A text or comment node gives its escaped
// text or its comment markup.
std::u16string HtmlNode::outerHTML() const {
  const GumboNode* n = AsNode(node_);
  if (!n) return {};
  std::string out;
  if (gumbo::IsElement(n)) {
    AppendStartTag(out, n);
    out += SerializeChildren(n);
    AppendEndTag(out, n);
  } else {
    AppendLeaf(out, n);
  }
  return FromUtf8(out);
}

std::u16string HtmlNode::innerHTML() const {
  const GumboNode* n = AsNode(node_);
  return gumbo::IsElement(n) ? FromUtf8(SerializeChildren(n)) : std::u16string();
}

HtmlCollection HtmlNode::children() const {
  std::vector<const void*> out;
  const GumboNode* n = AsNode(node_);
  // A text or null handle has a child count of 0, so it yields an empty collection.
  for (size_t i = 0; i < gumbo::ChildCount(n); ++i)
    if (gumbo::IsElement(gumbo::Child(n, i))) out.push_back(gumbo::Child(n, i));
  return HtmlCollection(tree_, std::move(out));
}

// "*" returns every descendant element. The tag matches in any case.
HtmlCollection HtmlNode::getElementsByTagName(std::u16string_view tag) const {
  if (!IsElement()) return HtmlCollection(tree_, {});
  return HtmlCollection(tree_, Descendants(AsNode(node_), LowerAscii(tag)));
}

HtmlCollection HtmlNode::all() const {
  if (!IsElement()) return HtmlCollection(tree_, {});
  return HtmlCollection(tree_, Descendants(AsNode(node_)));
}

HtmlNode HtmlNode::lastChild() const {
  const GumboNode* n = AsNode(node_);
  const size_t count = gumbo::ChildCount(n);
  // The last child may be text or a comment, unlike in children().
  return count ? HtmlNode(tree_, gumbo::Child(n, count - 1)) : HtmlNode();
}

HtmlNode HtmlNode::parentNode() const {
  const GumboNode* n = AsNode(node_);
  // The root html element's parent is the document node, which is not an element, so this returns
  // null.
  return n && gumbo::IsElement(n->parent) ? HtmlNode(tree_, n->parent) : HtmlNode();
}

// --- HtmlCollection ---

HtmlCollection::HtmlCollection(std::shared_ptr<const HtmlTree> tree, std::vector<const void*> nodes)
    : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

HtmlNode HtmlCollection::item(size_t index) const {
  if (index >= nodes_.size()) throw std::out_of_range("HTML collection index out of range");
  return HtmlNode(tree_, nodes_[index]);
}

HtmlCollection HtmlCollection::tags(std::u16string_view tag) const {
  const std::string lower = LowerAscii(tag);
  std::vector<const void*> out;
  for (const void* n : nodes_)
    if (lower == "*" || gumbo::TagName(AsNode(n)) == lower) out.push_back(n);
  return HtmlCollection(tree_, std::move(out));
}

// --- HtmlDocument ---

HtmlDocument::HtmlDocument(std::shared_ptr<const HtmlTree> tree) : tree_(std::move(tree)) {}

// A null tree from ParseHtmlTree yields an empty document.
HtmlDocument HtmlDocument::Parse(std::u16string_view html) {
  auto tree = ParseHtmlTree(ToUtf8(html));
  return tree ? HtmlDocument(std::move(tree)) : HtmlDocument();
}

std::string HtmlDocument::CutShort() const { return tree_ ? tree_->cutShort : std::string(); }

HtmlNode HtmlDocument::documentElement() const {
  if (!tree_ || !tree_->output) return {};
  return HtmlNode(tree_, tree_->output->root);
}

// Only direct children of the root element are examined; a frameset page returns its frameset.
HtmlNode HtmlDocument::body() const {
  const HtmlNode root = documentElement();
  const GumboNode* html = AsNode(root.raw());
  for (size_t i = 0; i < gumbo::ChildCount(html); ++i) {
    const GumboNode* child = gumbo::Child(html, i);
    if (gumbo::HasTag(child, GUMBO_TAG_BODY) || gumbo::HasTag(child, GUMBO_TAG_FRAMESET))
      return HtmlNode(tree_, child);
  }
  return {};
}

HtmlNode HtmlDocument::getElementById(std::u16string_view id) const {
  if (!tree_ || !tree_->output || id.empty()) return {};
  const std::string wanted = ToUtf8(id);
  const GumboNode* found = nullptr;
  // The walk cannot be stopped, so after a match, enter returns false for every remaining node and
  // nothing more is descended into. The first match in document order is kept, and ids are
  // compared exactly, with case.
  gumbo::Walk(tree_->output->document, [&](const GumboNode* n) {
    if (found || !gumbo::IsElement(n)) return false;
    const char* value = gumbo::Attribute(n, "id");
    if (value && wanted == value) found = n;
    return !found;
  });
  return found ? HtmlNode(tree_, found) : HtmlNode();
}

HtmlCollection HtmlDocument::getElementsByTagName(std::u16string_view tag) const {
  if (!tree_ || !tree_->output) return {};
  // Starting from the document node rather than the root includes the html element itself, so
  // getElementsByTagName(u"HTML") finds it.
  return HtmlCollection(tree_, Descendants(tree_->output->document, LowerAscii(tag)));
}

HtmlCollection HtmlDocument::all() const {
  if (!tree_ || !tree_->output) return {};
  return HtmlCollection(tree_, Descendants(tree_->output->document));
}

// --- TIEParserEx ---

TIEParserEx::TIEParserEx(RunControl* control) : control_(control) {}
TIEParserEx::~TIEParserEx() { Reset(); }

bool TIEParserEx::LoadUrl(const std::u16string& url) {
  // The old document is cleared first, so any failure below leaves it empty.
  document_ = HtmlDocument();
  if (url.empty()) {
    // Returns true whatever Html holds, even when it is empty.
    LoadHtml(Html);
    return true;
  }
  try {
    const HttpResponse page = FetchPage(ToUtf8(url), control_);
    document_ = HtmlDocument::Parse(DecodeHtmlBytes(page.body, page.contentType));
    // A partial parse is reported only when a run control was given, and the load still counts as
    // a success.
    if (const std::string cut = document_.CutShort(); !cut.empty() && control_)
      control_->NotePartialRead("the page was read only in part (" + cut + ")");
    return true;
  } catch (const std::exception&) {
    return false;  // the document stays empty: every look-up finds nothing
  }
}

void TIEParserEx::LoadHtml(std::u16string_view html) { document_ = HtmlDocument::Parse(html); }

void TIEParserEx::Reset() {
  // Html is emptied too, so a later LoadUrl with an empty address parses empty markup.
  Html.clear();
  document_ = HtmlDocument();
}

}  // namespace vostra::web
