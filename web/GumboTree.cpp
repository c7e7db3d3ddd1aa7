#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "web/GumboTree.h"

namespace vostra::web {

GumboArena::~GumboArena() {
  for (void* block : blocks_) std::free(block);
}

void* GumboArena::Allocate(size_t size) {
  size = (size + 15) & ~size_t{15};
  used_ += size;
  if (used_ > budget_ && exhausted_) std::longjmp(*exhausted_, 1);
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

bool HasTag(const GumboNode* n, GumboTag tag) { return IsElement(n) && n->v.element.tag == tag; }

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
  return IsOneOf(name,
                 {"area",  "base",   "basefont", "bgsound", "br",    "col",   "embed",    "frame",
                  "hr",    "img",    "input",    "keygen",  "link",  "meta",  "param",    "source",
                  "track", "wbr",    "p",        "li",      "dt",    "dd",    "tr",       "td",
                  "th",    "option", "optgroup", "thead",   "tbody", "tfoot", "colgroup", "caption",
                  "rb",    "rt",     "rp",       "html",    "head",  "body"});
}

bool IsVoidElement(std::string_view name) {
  return IsOneOf(name,
                 {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img",
                  "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool IsFormatting(std::string_view name) {
  return IsOneOf(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                        "strong", "tt", "u"});
}

// Start tags after which the parser does not make the active formatting elements again (blocks,
// lists, tables, headings): their text will.
bool SkipsReopening(std::string_view name) {
  return IsOneOf(
      name,
      {"address",  "article", "aside",    "blockquote", "center", "details", "dialog",   "dir",
       "div",      "dl",      "fieldset", "figcaption", "figure", "footer",  "header",   "hgroup",
       "main",     "menu",    "nav",      "ol",         "p",      "section", "summary",  "ul",
       "h1",       "h2",      "h3",       "h4",         "h5",     "h6",      "pre",      "listing",
       "form",     "li",      "dd",       "dt",         "table",  "hr",      "textarea", "caption",
       "colgroup", "col",     "tbody",    "thead",      "tfoot",  "tr",      "td",       "th",
       "html",     "head",    "body",     "frameset"});
}

// Elements that put a marker among the active formatting elements: those before it are not
// made again inside them, and those after it end with them.
bool SetsMarker(std::string_view name) {
  return IsOneOf(name, {"td", "th", "caption", "applet", "object", "marquee", "template"});
}

// Follows what the parser will build, closely enough to bound it: the open elements and the
// formatting elements that a closed block leaves active, which the parser makes again (reopens)
// before the next text or inline start tag. It errs on the side of counting more.
class ParseBudget {
 public:
  // A start tag; `opens`: it opens an element (it is not void, self-closed or kept out).
  void StartTag(const std::string& name, bool opens) {
    // Elements a start tag closes by itself: the one of its kind before it, and a paragraph
    // before a block.
    if (IsOneOf(name, {"p", "li", "option", "optgroup", "rb", "rt", "rp", "tr"}))
      CloseDownTo(name);
    else if (name == "dd" || name == "dt")
      CloseDownTo(IsOpen("dd") ? "dd" : "dt");
    else if (name == "td" || name == "th")
      CloseDownTo(IsOpen("td") ? "td" : "th");
    if (SkipsReopening(name))
      CloseDownTo("p");
    else
      Reopen();
    ++nodes_;
    if (!opens) return;
    Open entry{name, kNone, false};
    if (IsFormatting(name)) {
      entry.index = formatting_.size();
      active_[name].push_back(entry.index);
      formatting_.push_back({name, true, false});
    } else if (SetsMarker(name)) {
      entry.index = formatting_.size();
      entry.marker = true;
      markers_.push_back(entry.index);
      formatting_.push_back({name, false, true});
    }
    open_.push_back(std::move(entry));
    ++openCount_[name];
  }
  void EndTag(const std::string& name) {
    if (IsFormatting(name)) {
      ++nodes_;  // the adoption agency may make a copy
      auto& active = active_[name];
      while (!active.empty() && formatting_[active.back()].gone) active.pop_back();
      if (!active.empty()) {
        formatting_[active.back()].gone = true;
        active.pop_back();
      }
    }
    CloseDownTo(name);
  }
  void Text() {
    Reopen();
    ++nodes_;
  }
  // Why the markup so far exceeds the budget; empty while it does not.
  std::string Exceeded() const {
    if (reopened_ > kMaxReopenedElements)
      return "more than " + std::to_string(kMaxReopenedElements) + " formatting elements reopened";
    if (nodes_ > kMaxParsedNodes) return "more than " + std::to_string(kMaxParsedNodes) + " nodes";
    return {};
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  struct Open {
    std::string name;
    size_t index;  // its place among the formatting elements and markers; kNone for others
    bool marker;
  };
  struct Formatting {
    std::string name;
    bool open;
    bool gone;  // closed by its own end tag, or by the end of its marker's element
  };
  bool IsOpen(const std::string& name) const {
    const auto count = openCount_.find(name);
    return count != openCount_.end() && count->second > 0;
  }
  // Closes the newest open element of the name and everything opened after it.
  void CloseDownTo(const std::string& name) {
    if (!IsOpen(name)) return;
    size_t k = open_.size();
    while (k-- > 0 && open_[k].name != name) {
    }
    for (size_t j = open_.size(); j-- > k;) {
      const Open& closed = open_[j];
      --openCount_[closed.name];
      if (closed.index == kNone) continue;
      if (closed.marker) {
        // Formatting elements after the marker end with it.
        for (size_t f = closed.index; f < formatting_.size(); ++f) formatting_[f].gone = true;
        while (!markers_.empty() && markers_.back() >= closed.index) markers_.pop_back();
      } else if (formatting_[closed.index].open && !formatting_[closed.index].gone) {
        // Closed with the block, but still active: it comes back.
        formatting_[closed.index].open = false;
        detached_.push_back(closed.index);
      }
    }
    open_.resize(k);
  }
  // Makes again the active formatting elements after the last marker that are not open.
  void Reopen() {
    if (detached_.empty()) return;
    std::sort(detached_.begin(), detached_.end());
    const size_t barrier = markers_.empty() ? 0 : markers_.back() + 1;
    const auto from = std::lower_bound(detached_.begin(), detached_.end(), barrier);
    for (auto it = from; it != detached_.end(); ++it) {
      Formatting& f = formatting_[*it];
      if (f.open || f.gone) continue;
      f.open = true;
      open_.push_back({f.name, *it, false});
      ++openCount_[f.name];
      ++reopened_;
      ++nodes_;
    }
    detached_.erase(from, detached_.end());
  }
  std::vector<Open> open_;
  std::unordered_map<std::string, int> openCount_;
  std::vector<Formatting> formatting_;  // formatting elements and markers, in document order
  std::unordered_map<std::string, std::vector<size_t>> active_;  // formatting by name, newest last
  std::vector<size_t> markers_;
  std::vector<size_t> detached_;
  size_t nodes_ = 0, reopened_ = 0;
};

// The markup as the parser should see it (see above), cut where it would exceed the parse budget
// (`cutShort` says why). Tags are found as the tokenizer finds them: not inside comments, raw
// text or attribute values.
std::string PrepareMarkup(std::string_view src, std::string& cutShort) {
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
  ParseBudget budget;
  size_t textFrom = 0;  // where the text after the last tag starts
  // Ends the markup before the tag at `at`: the parser gets what came before.
  auto cut = [&](size_t at) {
    out.append(src.substr(copied, at - copied));
    copied = src.size();
    cutShort = budget.Exceeded();
  };
  size_t i = 0;
  while ((i = src.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = src.substr(i);
    if (i > textFrom && (rest.starts_with("<!") || rest.starts_with("<?") ||
                         (rest.size() > 1 && (IsAlpha(rest[1]) || rest[1] == '/')))) {
      budget.Text();
      if (!budget.Exceeded().empty()) {
        cut(textFrom);
        break;
      }
    }
    if (rest.starts_with("<!--")) {
      i = rest.starts_with("<!-->")    ? i + 5
          : rest.starts_with("<!--->") ? i + 6
                                       : skipTo("-->", i + 4);
      textFrom = i;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      i = skipTo(">", i + 2);
      textFrom = i;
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
    textFrom = end;
    if (endTag) {
      budget.EndTag(name);
      if (!budget.Exceeded().empty()) {
        cut(i);
        break;
      }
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
    bool keptOut = false;
    if (!KeepsDepth(name) && !selfClosing && !IsRawTextElement(name) && name != "plaintext") {
      if (depth >= kMaxDepth)
        keptOut = true;
      else
        ++depth;
    }
    if (!keptOut)
      budget.StartTag(name, !IsVoidElement(name) && !selfClosing && !IsRawTextElement(name) &&
                                !IsOneOf(name, {"html", "head", "body", "plaintext"}));
    if (!budget.Exceeded().empty()) {
      cut(i);
      break;
    }
    if (keptOut) {
      out.append(src.substr(copied, i - copied));  // the tag itself is left out
      copied = end;
    }
    i = end;
    if (name == "plaintext") break;
    if (IsRawTextElement(name)) {
      const size_t close = FindNoCase(src, "</" + name, i);
      i = close == std::string_view::npos ? src.size() : close;
      textFrom = i;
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

// Parses within the arena's budget; nullptr when the budget ran out. Nothing here lives across
// the jump but what setjmp's rules allow.
GumboOutput* ParseWithin(GumboArena& arena, const GumboOptions& options, const char* data,
                         size_t size) {
  std::jmp_buf exhausted;
  arena.SetExhaustedJump(&exhausted);
  if (setjmp(exhausted) != 0) {
    arena.SetExhaustedJump(nullptr);
    return nullptr;
  }
  GumboOutput* output = gumbo_parse_with_options(&options, data, size);
  arena.SetExhaustedJump(nullptr);
  return output;
}

}  // namespace

std::shared_ptr<HtmlTree> ParseHtmlTree(std::string utf8, size_t memoryBudget) {
  auto tree = std::make_shared<HtmlTree>();
  tree->source = PrepareMarkup(utf8, tree->cutShort);
  GumboOptions options = kGumboDefaultOptions;
  options.deallocator = &GumboArena::DeallocateFn;
  options.allocator = &GumboArena::AllocateFn;
  options.max_errors = 0;  // parse errors are of no use here
  for (size_t size = tree->source.size();;) {
    tree->arena = std::make_unique<GumboArena>(memoryBudget);
    options.userdata = tree->arena.get();
    tree->output = ParseWithin(*tree->arena, options, tree->source.data(), size);
    if (tree->output || size == 0) break;
    // Half the markup, ending before a tag, and again until it fits.
    size /= 2;
    const size_t tag = tree->source.rfind('<', size);
    if (tag != std::string::npos && tag > 0) size = tag;
    tree->cutShort = "the parse needed more than " + std::to_string(memoryBudget >> 20) + " MiB";
    tree->source.resize(size);
  }
  if (!tree->output) return nullptr;
  if (tree->source.find(kFlushMarker) != std::string::npos)
    RemoveFlushMarkers(tree->output->document);
  return tree;
}

}  // namespace vostra::web
