// The rendered text of an element, by the innerText rules of the HTML standard, without a layout
// engine: each element's box kind comes from the browser's default style sheet (and a few inline
// style declarations), white space collapses as CSS collapses it in a line, block boxes require
// line breaks, table cells are separated by tabs and rows by line feeds.
#include <algorithm>
#include <cstring>

#include "common/TextCodec.h"
#include "web/GumboTree.h"

namespace vostra::web {
namespace {

enum class Box {
  Hidden,       // display: none (and everything whose contents never render)
  Inline,       // text flows through
  Atomic,       // replaced or form control: takes room in the line, gives no text
  InlineBlock,  // a line of its own inside the line (button, select)
  Block,
  Paragraph,  // a block that asks for a blank line before and after
  RowGroup,   // thead, tbody, tfoot
  Row,
  Cell,
  Break,  // <br>
};

enum class Space { Collapse, Preserve, PreLine };

struct Style {  // values lower case, empty when not declared
  std::string display;
  std::string visibility;
  std::string whiteSpace;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

// The few declarations of a style attribute that change what text is rendered.
Style InlineStyle(const GumboNode* element) {
  Style style;
  const char* attr = gumbo::Attribute(element, "style");
  if (!attr) return style;
  std::string_view rest(attr);
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    const std::string_view decl = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = Lower(TrimView(decl.substr(0, colon)));
    std::string value = Lower(TrimView(decl.substr(colon + 1)));
    if (const size_t bang = value.find('!'); bang != std::string::npos)
      value = std::string(TrimView(std::string_view(value).substr(0, bang)));
    if (name == "display")
      style.display = value;
    else if (name == "visibility")
      style.visibility = value;
    else if (name == "white-space")
      style.whiteSpace = value;
  }
  return style;
}

Box DefaultBox(const GumboNode* element) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: return Box::Hidden;
    case GUMBO_TAG_INPUT: {
      const char* type = gumbo::Attribute(element, "type");
      return type && Lower(type) == "hidden" ? Box::Hidden : Box::Atomic;
    }
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_METER:
    case GUMBO_TAG_PROGRESS:
    case GUMBO_TAG_KEYGEN: return Box::Atomic;
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_SELECT: return Box::InlineBlock;
    case GUMBO_TAG_P: return Box::Paragraph;
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION: return Box::Block;
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT: return Box::RowGroup;
    case GUMBO_TAG_TR: return Box::Row;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: return Box::Cell;
    case GUMBO_TAG_BR: return Box::Break;
    case GUMBO_TAG_UNKNOWN: {
      // Newer block elements that the parser has no tag number for; a dialog shows when open.
      const std::string name = gumbo::TagName(element);
      if (name == "dialog") return gumbo::Attribute(element, "open") ? Box::Block : Box::Hidden;
      return name == "search" ? Box::Block : Box::Inline;
    }
    default: return Box::Inline;
  }
}

Box BoxOf(const GumboNode* element, const Style& style) {
  const Box byTag = DefaultBox(element);
  if (byTag == Box::Hidden || gumbo::Attribute(element, "hidden")) return Box::Hidden;
  if (style.visibility == "hidden" || style.visibility == "collapse") return Box::Hidden;
  const std::string& d = style.display;
  if (d == "none") return Box::Hidden;
  // A <p> asks for its blank lines whatever its display; <br> and controls keep their kind.
  if (d.empty() || byTag == Box::Break || byTag == Box::Atomic || byTag == Box::Paragraph)
    return byTag;
  if (d == "inline" || d == "contents") return Box::Inline;
  if (d.starts_with("inline-")) return Box::InlineBlock;
  if (d == "table-row") return Box::Row;
  if (d == "table-cell") return Box::Cell;
  if (d == "table-row-group" || d == "table-header-group" || d == "table-footer-group")
    return Box::RowGroup;
  return Box::Block;  // block, flex, grid, list-item, table...
}

Space SpaceOf(const GumboNode* element, const Style& style, Space inherited) {
  const std::string& ws = style.whiteSpace;
  if (ws == "pre" || ws == "pre-wrap" || ws == "break-spaces") return Space::Preserve;
  if (ws == "pre-line") return Space::PreLine;
  if (ws == "normal" || ws == "nowrap") return Space::Collapse;
  switch (element->v.element.tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TEXTAREA: return Space::Preserve;
    default: return inherited;
  }
}

bool IsTableRow(const GumboNode* n) { return gumbo::HasTag(n, GUMBO_TAG_TR); }
bool IsRowGroup(const GumboNode* n) {
  return gumbo::HasTag(n, GUMBO_TAG_THEAD) || gumbo::HasTag(n, GUMBO_TAG_TBODY) ||
         gumbo::HasTag(n, GUMBO_TAG_TFOOT);
}

bool HasLaterSibling(const GumboNode* n, bool (*match)(const GumboNode*)) {
  const GumboNode* parent = n->parent;
  for (size_t i = n->index_within_parent + 1; i < gumbo::ChildCount(parent); ++i)
    if (match(gumbo::Child(parent, i))) return true;
  return false;
}

bool IsCell(const GumboNode* n) {
  return gumbo::HasTag(n, GUMBO_TAG_TD) || gumbo::HasTag(n, GUMBO_TAG_TH);
}

bool IsLastCell(const GumboNode* cell) { return !HasLaterSibling(cell, IsCell); }

// The last row of its table, whether rows follow in the same group or in a later one.
bool IsLastRow(const GumboNode* row) {
  if (HasLaterSibling(row, IsTableRow)) return false;
  const GumboNode* group = row->parent;
  if (!IsRowGroup(group)) return true;
  return !HasLaterSibling(group, [](const GumboNode* n) {
    if (IsTableRow(n)) return true;
    if (!IsRowGroup(n)) return false;
    for (size_t i = 0; i < gumbo::ChildCount(n); ++i)
      if (IsTableRow(gumbo::Child(n, i))) return true;
    return false;
  });
}

// Text that table parts hold between their cells is never rendered.
bool InTablePart(const GumboNode* text) {
  const GumboNode* p = text->parent;
  return gumbo::HasTag(p, GUMBO_TAG_TABLE) || IsRowGroup(p) || IsTableRow(p);
}

// A closed <details> shows only its first <summary>.
bool HiddenByDetails(const GumboNode* node) {
  const GumboNode* parent = node->parent;
  if (!gumbo::HasTag(parent, GUMBO_TAG_DETAILS) || gumbo::Attribute(parent, "open")) return false;
  for (size_t i = 0; i < gumbo::ChildCount(parent); ++i) {
    const GumboNode* child = gumbo::Child(parent, i);
    if (gumbo::HasTag(child, GUMBO_TAG_SUMMARY)) return child != node;
  }
  return true;
}

bool IsCollapsibleSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The list of strings and required line break counts, with the state of white-space collapsing
// in the current line.
class TextCollector {
 public:
  void Text(std::u16string_view text, Space mode) {
    for (const char16_t c : text) {
      const bool space = IsCollapsibleSpace(c);
      if (mode == Space::Preserve) {
        FlushSpace();
        Put(c == u'\r' ? u'\n' : c);
        lineStart_ = c == u'\n';
      } else if (mode == Space::PreLine && c == u'\n') {
        pendingSpace_ = false;
        Put(u'\n');
        lineStart_ = true;
      } else if (space) {
        if (!lineStart_) pendingSpace_ = true;
      } else {
        FlushSpace();
        Put(c);
        lineStart_ = false;
      }
    }
  }
  // A line ends here; spaces before it go.
  void EndLine() {
    pendingSpace_ = false;
    lineStart_ = true;
  }
  void RequireBreaks(int count) {
    EndLine();
    if (!items_.empty() && items_.back().breaks > 0) {
      items_.back().breaks = std::max(items_.back().breaks, count);
    } else {
      items_.push_back({{}, count});
    }
  }
  // A literal line feed or tab that ends the line ("<br>", cell and row separators).
  void Separator(char16_t c) {
    EndLine();
    Put(c);
  }
  // Something in the line that has no text: spaces on both sides of it stay.
  void Content() {
    FlushSpace();
    lineStart_ = false;
  }
  void StartInlineBlock() {
    FlushSpace();
    EndLine();
  }
  // The text is as long as any page's text may be: the rest of the page is left out.
  bool Full() const { return size_ >= kMaxRenderedText; }
  void EndInlineBlock() {
    pendingSpace_ = false;
    lineStart_ = false;
  }

  std::u16string Finish() {
    size_t first = 0, last = items_.size();
    while (first < last && items_[first].breaks > 0) ++first;
    while (last > first && items_[last - 1].breaks > 0) --last;
    std::u16string out;
    for (size_t i = first; i < last; ++i) {
      if (items_[i].breaks > 0)
        out.append(static_cast<size_t>(items_[i].breaks), u'\n');
      else
        out += items_[i].text;
    }
    return out;
  }

 private:
  struct Item {
    std::u16string text;
    int breaks = 0;  // a required line break count when above 0
  };
  void FlushSpace() {
    if (pendingSpace_) Put(u' ');
    pendingSpace_ = false;
  }
  void Put(char16_t c) {
    if (items_.empty() || items_.back().breaks > 0) items_.push_back({});
    items_.back().text += c;
    ++size_;
  }

  std::vector<Item> items_;
  size_t size_ = 0;
  bool lineStart_ = true;
  bool pendingSpace_ = false;
};

// Required line breaks before and after a box: a blank line around a paragraph, a line of its
// own for any other block.
int BreaksAround(Box box) { return box == Box::Paragraph ? 2 : box == Box::Block ? 1 : 0; }

struct Frame {
  Box box;
  Space space;
};

bool IsRendered(const GumboNode* node) {
  for (const GumboNode* n = node; gumbo::IsElement(n); n = n->parent)
    if (BoxOf(n, InlineStyle(n)) == Box::Hidden || HiddenByDetails(n)) return false;
  return true;
}

Space InheritedSpace(const GumboNode* element) {
  std::vector<const GumboNode*> chain;
  for (const GumboNode* n = element; gumbo::IsElement(n); n = n->parent) chain.push_back(n);
  Space space = Space::Collapse;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    space = SpaceOf(*it, InlineStyle(*it), space);
  return space;
}

std::u16string CollapseSpaces(std::u16string_view text) {
  std::u16string out;
  bool inSpace = false;
  for (const char16_t c : text) {
    if (IsCollapsibleSpace(c)) {
      if (!inSpace) out += u' ';
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  return out;
}

}  // namespace

std::u16string RenderedText(const GumboNode* node) {
  if (!node) return {};
  if (gumbo::IsText(node)) return CollapseSpaces(FromUtf8(node->v.text.text));
  if (!gumbo::IsElement(node) && node->type != GUMBO_NODE_DOCUMENT) return {};
  // What is not rendered gives its plain text content.
  if (!IsRendered(node)) return FromUtf8(gumbo::TextContent(node));

  TextCollector out;
  std::vector<Frame> frames;
  frames.push_back({Box::Block, gumbo::IsElement(node) ? InheritedSpace(node) : Space::Collapse});
  gumbo::Walk(
      node,
      [&](const GumboNode* n) {
        if (out.Full()) return false;
        if (gumbo::IsText(n)) {
          if (HiddenByDetails(n)) return false;
          if (InTablePart(n) && frames.back().space != Space::Preserve) return false;
          out.Text(FromUtf8(n->v.text.text), frames.back().space);
          return false;
        }
        if (!gumbo::IsElement(n)) return false;  // comments
        const Style style = InlineStyle(n);
        const Box box = BoxOf(n, style);
        if (box == Box::Hidden || HiddenByDetails(n)) return false;
        if (box == Box::Break) {
          out.Separator(u'\n');
          return false;
        }
        if (box == Box::Atomic) {
          out.Content();
          return false;
        }
        if (box == Box::InlineBlock) out.StartInlineBlock();
        if (box == Box::Row || box == Box::Cell) out.EndLine();
        if (const int breaks = BreaksAround(box)) out.RequireBreaks(breaks);
        frames.push_back({box, SpaceOf(n, style, frames.back().space)});
        return true;
      },
      [&](const GumboNode* n) {
        const Box box = frames.back().box;
        frames.pop_back();
        if (const int breaks = BreaksAround(box)) out.RequireBreaks(breaks);
        switch (box) {
          case Box::InlineBlock: out.EndInlineBlock(); break;
          case Box::Cell:
            if (IsLastCell(n))
              out.EndLine();
            else
              out.Separator(u'\t');
            break;
          case Box::Row:
            if (IsLastRow(n))
              out.EndLine();
            else
              out.Separator(u'\n');
            break;
          default: break;
        }
      });
  return out.Finish();
}

}  // namespace vostra::web
