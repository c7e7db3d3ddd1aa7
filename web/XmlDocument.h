// The XML document object the engines use, on pugixml: documentElement, childNodes, nodeName,
// text, selectSingleNode. Whitespace-only text between elements is not a node.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vostra::web {

class XmlNodeList;
struct XmlTree;

class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(std::shared_ptr<XmlTree> tree, const void* node);

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return !IsNull(); }

  std::u16string nodeName() const;  // "#text" for text nodes
  std::u16string text() const;      // concatenated text of the subtree
  XmlNodeList childNodes() const;
  XmlNode selectSingleNode(std::u16string_view childName) const;  // first child of that name
  std::u16string getAttribute(std::u16string_view name) const;

 private:
  std::shared_ptr<XmlTree> tree_;
  const void* node_ = nullptr;
};

class XmlNodeList {
 public:
  XmlNodeList() = default;
  XmlNodeList(std::shared_ptr<XmlTree> tree, std::vector<const void*> nodes);
  size_t length() const { return nodes_.size(); }
  XmlNode item(size_t index) const;  // throws std::out_of_range past the end

 private:
  std::shared_ptr<XmlTree> tree_;
  std::vector<const void*> nodes_;
};

class XmlDocument {
 public:
  XmlDocument();
  // False (and an empty document) when the text is not well-formed XML.
  bool loadXML(std::u16string_view text);
  bool loadXMLBytes(std::string_view bytes);  // honours the declared encoding
  XmlNode documentElement() const;            // null when empty

 private:
  std::shared_ptr<XmlTree> tree_;
};

}  // namespace vostra::web
