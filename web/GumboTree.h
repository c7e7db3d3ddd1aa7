// Inside the HTML document facade: the parsed gumbo tree with the memory it lives in, and small
// helpers over gumbo nodes. Every walk is iterative, so a page nested without end cannot exhaust
// the stack.
#pragma once
#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::web {

// Bump allocator for one parse: gumbo's many small allocations come from large blocks, and the
// whole tree is released at once, without gumbo's recursive destructor.
class GumboArena {
 public:
  // `budget`: the bytes one parse may take; past it, Allocate jumps to the point set by
  // SetExhaustedJump (gumbo is C and holds nothing that needs unwinding; its memory is ours).
  explicit GumboArena(size_t budget = SIZE_MAX) : budget_(budget) {}
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  ~GumboArena();

  void* Allocate(size_t size);
  void SetExhaustedJump(std::jmp_buf* jump) { exhausted_ = jump; }

  static void* AllocateFn(void* arena, size_t size) {
    return static_cast<GumboArena*>(arena)->Allocate(size);
  }
  static void DeallocateFn(void*, void*) {}  // freed with the arena

 private:
  // Below the C library's threshold for mapping blocks of their own: mapped blocks would be
  // returned to the system after every page and faulted in afresh, doubling the parse time.
  static constexpr size_t kBlockSize = 64 * 1024;
  std::vector<void*> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t budget_, used_ = 0;
  std::jmp_buf* exhausted_ = nullptr;
};

// What one parse may build. Markup that keeps closing blocks around formatting elements makes
// the parser reopen every one of them at each new block or text (a thousand <b>s, then
// "<div>R</div>" twenty thousand times, is twenty million elements from 250 KB); the parse ends
// where the markup would exceed the budget, with the tree of what came before.
inline constexpr size_t kMaxParsedNodes = 500000;      // elements and text runs
inline constexpr size_t kMaxReopenedElements = 20000;  // formatting elements made again
// The memory of one parse: markup that would take more is parsed again, shortened, until it fits.
inline constexpr size_t kMaxParseBytes = size_t(256) << 20;
// The rendered text of one node, in UTF-16 code units; what lies beyond is left out.
inline constexpr size_t kMaxRenderedText = size_t(4) << 20;

struct HtmlTree {
  std::string source;  // the UTF-8 text gumbo's nodes point into
  std::unique_ptr<GumboArena> arena = std::make_unique<GumboArena>();
  GumboOutput* output = nullptr;
  std::string cutShort;  // why the parse ended before the end of the markup; empty when it did not
};

namespace gumbo {

inline bool IsElement(const GumboNode* n) {
  return n && (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE);
}
inline bool IsText(const GumboNode* n) {
  return n && (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
               n->type == GUMBO_NODE_CDATA);
}

// Child nodes of an element or of the document; none for anything else.
inline const GumboVector* Children(const GumboNode* n) {
  if (IsElement(n)) return &n->v.element.children;
  if (n && n->type == GUMBO_NODE_DOCUMENT) return &n->v.document.children;
  return nullptr;
}
inline size_t ChildCount(const GumboNode* n) {
  const GumboVector* c = Children(n);
  return c ? c->length : 0;
}
inline const GumboNode* Child(const GumboNode* n, size_t i) {
  return static_cast<const GumboNode*>(Children(n)->data[i]);
}

// The tag name in lower case ("div", or the source's name for a tag gumbo does not know).
std::string TagName(const GumboNode* element);
bool HasTag(const GumboNode* n, GumboTag tag);
// The attribute's value, nullptr when missing. Names are lower case, as gumbo stores them.
const char* Attribute(const GumboNode* element, const char* name);

// Visits the subtree below `root` (not `root` itself) in document order. `enter` returns false to
// skip a node with its children; otherwise `leave` runs after an element's children.
template <class Enter, class Leave>
void Walk(const GumboNode* root, Enter&& enter, Leave&& leave) {
  struct Frame {
    const GumboNode* node;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < ChildCount(top.node)) {
      const GumboNode* child = Child(top.node, top.next++);
      if (!enter(child)) continue;
      if (ChildCount(child) > 0)
        stack.push_back({child, 0});
      else if (IsElement(child))
        leave(child);
    } else {
      const GumboNode* done = top.node;
      stack.pop_back();
      if (!stack.empty()) leave(done);
    }
  }
}

template <class Enter>
void Walk(const GumboNode* root, Enter&& enter) {
  Walk(root, std::forward<Enter>(enter), [](const GumboNode*) {});
}

// The concatenated text of every text node below the node.
std::string TextContent(const GumboNode* node);

}  // namespace gumbo

// Parses UTF-8 markup as a browser would; nullptr only when the parser gives up. Markup beyond
// the parse budget is left out (HtmlTree::cutShort says why); `memoryBudget` is for the tests.
std::shared_ptr<HtmlTree> ParseHtmlTree(std::string utf8, size_t memoryBudget = kMaxParseBytes);

// The rendered text of a node's contents by the rules of innerText (see RenderedText.cpp).
std::u16string RenderedText(const GumboNode* node);

}  // namespace vostra::web
