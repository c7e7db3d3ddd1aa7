#include "XmlDocument.h"

#include <pugixml.hpp>
#include <stdexcept>

#include "common/StrUtil.h"
#include "common/TextCodec.h"
#include "web/Charset.h"

namespace vostra::web {

struct XmlTree {
  pugi::xml_document doc;
};

namespace {

// Whitespace-only text between elements is dropped (pugixml leaves it out unless asked), comments
// and processing instructions stay nodes, as in the document object the engines were written for.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;

pugi::xml_node NodeOf(const void* node) {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(node)));
}

void AppendText(const pugi::xml_node& node, std::string& out) {
  // Iterative walk: a deeply nested answer must not exhaust the stack.
  pugi::xml_node current = node;
  if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) {
    out += current.value();
    return;
  }
  pugi::xml_node next = current.first_child();
  while (next) {
    if (next.type() == pugi::node_pcdata || next.type() == pugi::node_cdata) out += next.value();
    if (next.type() == pugi::node_element && next.first_child()) {
      next = next.first_child();
      continue;
    }
    while (next && !next.next_sibling() && next != node) next = next.parent();
    if (!next || next == node) break;
    next = next.next_sibling();
  }
}

// Well-formed means one root element and no text beside it.
bool HasOneRoot(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_element) ++elements;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) return false;
  }
  return elements == 1;
}

bool HasByteOrderMark(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
         bytes.starts_with("\xFE\xFF");
}

}  // namespace

// --- XmlNode ---

XmlNode::XmlNode(std::shared_ptr<XmlTree> tree, const void* node)
    : tree_(std::move(tree)), node_(node) {}

std::u16string XmlNode::nodeName() const {
  if (!node_) return {};
  const pugi::xml_node node = NodeOf(node_);
  switch (node.type()) {
    case pugi::node_pcdata: return u"#text";
    case pugi::node_cdata: return u"#cdata-section";
    case pugi::node_comment: return u"#comment";
    case pugi::node_document: return u"#document";
    default: return FromUtf8(node.name());
  }
}

std::u16string XmlNode::text() const {
  if (!node_) return {};
  std::string out;
  AppendText(NodeOf(node_), out);
  return FromUtf8(out);
}

XmlNodeList XmlNode::childNodes() const {
  std::vector<const void*> nodes;
  if (node_)
    for (pugi::xml_node child : NodeOf(node_).children()) nodes.push_back(child.internal_object());
  return XmlNodeList(tree_, std::move(nodes));
}

XmlNode XmlNode::selectSingleNode(std::u16string_view childName) const {
  if (!node_) return {};
  const pugi::xml_node node = NodeOf(node_);
  const std::string query = ToUtf8(childName);
  // A plain name is a path step to a child; a full path expression works as well.
  try {
    const pugi::xpath_node found = node.select_node(query.c_str());
    if (found.node() && !found.attribute()) return XmlNode(tree_, found.node().internal_object());
    return {};
  } catch (const std::exception&) {
    const pugi::xml_node child = node.child(query.c_str());
    return child ? XmlNode(tree_, child.internal_object()) : XmlNode();
  }
}

std::u16string XmlNode::getAttribute(std::u16string_view name) const {
  if (!node_) return {};
  return FromUtf8(NodeOf(node_).attribute(ToUtf8(name).c_str()).value());
}

// --- XmlNodeList ---

XmlNodeList::XmlNodeList(std::shared_ptr<XmlTree> tree, std::vector<const void*> nodes)
    : tree_(std::move(tree)), nodes_(std::move(nodes)) {}

XmlNode XmlNodeList::item(size_t index) const {
  if (index >= nodes_.size()) throw std::out_of_range("XML node list index out of range");
  return XmlNode(tree_, nodes_[index]);
}

// --- XmlDocument ---

XmlDocument::XmlDocument() = default;

bool XmlDocument::loadXML(std::u16string_view text) {
  tree_.reset();
  const std::string utf8 = ToUtf8(text);
  auto tree = std::make_shared<XmlTree>();
  // The text is already decoded: whatever the declaration says, the buffer is UTF-8 now.
  if (!tree->doc.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8))
    return false;
  if (!HasOneRoot(tree->doc)) return false;
  tree_ = std::move(tree);
  return true;
}

bool XmlDocument::loadXMLBytes(std::string_view bytes) {
  tree_.reset();
  // A byte-order mark or a UTF-16/32 text: the parser recognises those itself.
  const bool wide = bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0');
  if (!HasByteOrderMark(bytes) && !wide) {
    const std::string encoding = XmlDeclaredEncoding(bytes);
    if (encoding.empty() || IsUtf8Name(encoding)) return loadXML(FromUtf8(bytes));
    std::u16string decoded;
    if (!DecodeCharset(bytes, encoding, decoded)) return false;  // an encoding we cannot read
    return loadXML(decoded);
  }
  auto tree = std::make_shared<XmlTree>();
  if (!tree->doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto))
    return false;
  if (!HasOneRoot(tree->doc)) return false;
  tree_ = std::move(tree);
  return true;
}

XmlNode XmlDocument::documentElement() const {
  if (!tree_) return {};
  return XmlNode(tree_, tree_->doc.document_element().internal_object());
}

}  // namespace vostra::web
