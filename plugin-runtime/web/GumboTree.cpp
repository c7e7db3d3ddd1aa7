#include <cstdlib>
#include <initializer_list>
#include <string>

#include "plugin-runtime/web/GumboTree.h"

namespace vostra::web {

GumboArena::~GumboArena() {
  for (void* block : blocks_) std::free(block);
}

void* GumboArena::Allocate(size_t size) {
  size = (size + 15) & ~size_t{15};
  if (size > kBlockSize / 4) {
    void* block = std::malloc(size);
    if (block) blocks_.push_back(block);
    return block;
  }
  if (size > left_) {
    void* block = std::malloc(kBlockSize);
    if (!block) return nullptr;
    blocks_.push_back(block);
    next_ = static_cast<char*>(block);
    left_ = kBlockSize;
  }
  void* out = next_;
  next_ += size;
  left_ -= size;
  return out;
}

namespace gumbo {

std::string TagName(const GumboNode* element) {
  if (!IsElement(element)) return {};
  const GumboElement& e = element->v.element;
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else if (e.original_tag.length >= 2 && e.original_tag.data[0] == '<') {
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    name.assign(piece.data, piece.length);
  }
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return name;
}

bool HasTag(const GumboNode* n, GumboTag tag) {
  return IsElement(n) && n->v.element.tag == tag;
}

const char* Attribute(const GumboNode* element, const char* name) {
  if (!IsElement(element)) return nullptr;
  const GumboAttribute* attr = gumbo_get_attribute(&element->v.element.attributes, name);
  return attr ? attr->value : nullptr;
}

std::string TextContent(const GumboNode* node) {
  if (IsText(node)) return node->v.text.text;
  std::string out;
  Walk(node, [&out](const GumboNode* n) {
    if (IsText(n)) out += n->v.text.text;
    return IsElement(n);
  });
  return out;
}

}  // namespace gumbo

namespace {

// Two flaws of the parser are worked around on the markup before it parses:
// - It drops text that ends a <form> ("<form>label <input> text</form>") behind the form: it
//   closes the form before it inserts the pending text. A comment just before each </form> tag
//   makes it insert the text first; the comments are taken out of the tree after parsing.
// - Its time grows with the square of the nesting depth (every tag searches the stack of open
//   elements), so a page of a million unclosed <div>s would hold a run for hours. Start tags
//   beyond a depth no real page reaches are left out, their text kept, much as a browser stops
//   nesting at some depth.
constexpr std::string_view kFlushMarker = "vostra:flush";
constexpr int kMaxDepth = 1024;

char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i)
    if (LowerByte(s[i]) != lowerPrefix[i]) return false;
  return true;
}

size_t FindNoCase(std::string_view s, std::string_view lowerNeedle, size_t from) {
  for (size_t i = s.find('<', from); i != std::string_view::npos; i = s.find('<', i + 1))
    if (StartsWithNoCase(s.substr(i), lowerNeedle)) return i;
  return std::string_view::npos;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool EndsTagName(std::string_view s, size_t i) {
  return i >= s.size() || IsSpace(s[i]) || s[i] == '/' || s[i] == '>';
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// Elements whose content is text up to their own end tag.
bool IsRawTextElement(std::string_view name) {
  return IsOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                        "noframes", "noscript"});
}

// Elements that never nest: void ones, and those a following sibling closes by itself.
bool KeepsDepth(std::string_view name) {
  return IsOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
                        "img", "input", "keygen", "link", "meta", "param", "source", "track",
                        "wbr", "p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
                        "thead", "tbody", "tfoot", "colgroup", "caption", "rb", "rt", "rp",
                        "html", "head", "body"});
}

// The markup as the parser should see it (see above). Tags are found as the tokenizer finds
// them: not inside comments, raw text or attribute values.
std::string PrepareMarkup(std::string_view src) {
  const std::string marker = "<!--" + std::string(kFlushMarker) + "-->";
  std::string out;
  size_t copied = 0;
  auto skipTo = [&](std::string_view token, size_t from) {
    const size_t at = src.find(token, from);
    return at == std::string_view::npos ? src.size() : at + token.size();
  };
  // The end of a tag that starts at `from`, past quoted attribute values that may hold ">".
  auto tagEnd = [&](size_t from) {
    char quote = 0, last = 0;
    for (size_t j = from; j < src.size(); ++j) {
      const char c = src[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if ((c == '"' || c == '\'') && last == '=') {
        quote = c;
      } else if (c == '>') {
        return j + 1;
      }
      if (!IsSpace(c)) last = c;
    }
    return src.size();
  };
  int depth = 0;
  size_t i = 0;
  while ((i = src.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = src.substr(i);
    if (rest.starts_with("<!--")) {
      i = rest.starts_with("<!-->") ? i + 5 : rest.starts_with("<!--->") ? i + 6 : skipTo("-->", i + 4);
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      i = skipTo(">", i + 2);
      continue;
    }
    const bool endTag = rest.size() > 2 && rest[1] == '/' && IsAlpha(rest[2]);
    if (!endTag && !(rest.size() > 1 && IsAlpha(rest[1]))) {
      ++i;
      continue;
    }
    size_t j = i + (endTag ? 2 : 1);
    std::string name;
    while (!EndsTagName(src, j)) name += LowerByte(src[j++]);
    const size_t end = tagEnd(j);
    if (endTag) {
      if (name == "form") {
        out.append(src.substr(copied, i - copied));
        out += marker;
        copied = i;
      }
      if (!KeepsDepth(name) && depth > 0) --depth;
      i = end;
      continue;
    }
    const bool selfClosing = end >= 2 && src[end - 1] == '>' && src[end - 2] == '/';
    if (!KeepsDepth(name) && !selfClosing && !IsRawTextElement(name) && name != "plaintext") {
      if (depth >= kMaxDepth) {
        out.append(src.substr(copied, i - copied));  // the tag itself is left out
        copied = end;
      } else {
        ++depth;
      }
    }
    i = end;
    if (name == "plaintext") break;
    if (IsRawTextElement(name)) {
      const size_t close = FindNoCase(src, "</" + name, i);
      i = close == std::string_view::npos ? src.size() : close;
    }
  }
  if (copied == 0) return std::string(src);
  out.append(src.substr(copied));
  return out;
}

void RemoveFlushMarkers(GumboNode* document) {
  std::vector<GumboNode*> markers;
  gumbo::Walk(document, [&markers](const GumboNode* n) {
    if (n->type == GUMBO_NODE_COMMENT && kFlushMarker == n->v.text.text)
      markers.push_back(const_cast<GumboNode*>(n));
    return gumbo::IsElement(n);
  });
  for (GumboNode* marker : markers) {
    GumboNode* parent = marker->parent;
    GumboVector* children = parent->type == GUMBO_NODE_DOCUMENT ? &parent->v.document.children
                                                                 : &parent->v.element.children;
    const size_t at = marker->index_within_parent;
    for (size_t k = at + 1; k < children->length; ++k) {
      children->data[k - 1] = children->data[k];
      static_cast<GumboNode*>(children->data[k - 1])->index_within_parent = k - 1;
    }
    --children->length;
  }
}

}  // namespace

std::shared_ptr<HtmlTree> ParseHtmlTree(std::string utf8) {
  auto tree = std::make_shared<HtmlTree>();
  tree->source = PrepareMarkup(utf8);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboArena::AllocateFn;
  options.deallocator = &GumboArena::DeallocateFn;
  options.userdata = tree->arena.get();
  options.max_errors = 0;  // parse errors are of no use here
  tree->output = gumbo_parse_with_options(&options, tree->source.data(), tree->source.size());
  if (!tree->output) return nullptr;
  if (tree->source.find(kFlushMarker) != std::string::npos) RemoveFlushMarkers(tree->output->document);
  return tree;
}

}  // namespace vostra::web
