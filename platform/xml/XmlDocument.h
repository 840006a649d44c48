// The XML reader the rebuild queries: a document loaded from a file, path
// queries answered in document order, and of a node its children, value and
// name. Whitespace between elements is dropped on load, so an element's
// children are its child elements and a leaf's only child is its text.
#pragma once

#include "platform/core/FolderItem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class XmlNodeList;

// A node as a reader that walks many elements takes it: no reference count
// and no copies of its texts. It answers as XmlNode does, and it and its
// texts are valid only while the document it came from holds that tree.
class XmlView {
public:
    XmlView() = default;
    bool isNull() const { return !node_; }
    XmlView child(int32_t k) const; // 0-based
    std::string_view value() const;
    std::string_view name() const;

private:
    explicit XmlView(void* node) : node_(node) {}
    void* node_ = nullptr;
    friend class XmlNode;
    friend class XmlNodeList;
};

namespace xmldetail {
struct Tree; // the parsed document, shared by every node taken from it
}

// A node of a loaded document, or the null node (what an out-of-range Child
// or Item gives); every operation on the null node answers empty.
class XmlNode {
public:
    XmlNode() = default;

    bool isNull() const { return !tree_ || !node_; }
    // Every node matching the path query below this node, in document order;
    // an empty list for a query that does not parse.
    XmlNodeList Xql(const std::string& query) const;
    int32_t ChildCount() const;
    XmlNode Child(int32_t k) const; // 0-based
    // The text of a text node; empty for an element.
    std::string Value() const;
    // An element's name; empty for a text node.
    std::string Name() const;
    XmlView view() const { return isNull() ? XmlView() : XmlView(node_); }

protected:
    XmlNode(std::shared_ptr<xmldetail::Tree> tree, void* node) : tree_(std::move(tree)), node_(node) {}
    std::shared_ptr<xmldetail::Tree> tree_;
    void* node_ = nullptr; // a pugi::xml_node_struct of tree_
    friend class XmlNodeList;
};

class XmlNodeList {
public:
    int32_t Length() const { return static_cast<int32_t>(nodes_.size()); }
    XmlNode Item(int32_t k) const; // 0-based; the null node out of range
    XmlView view(int32_t k) const;  // the same node, held lightly

private:
    friend class XmlNode;
    std::shared_ptr<xmldetail::Tree> tree_;
    std::vector<void*> nodes_;
};

class XmlDocument : public XmlNode {
public:
    XmlDocument();
    // Parses the file, replacing what the document held. False, with the
    // reason in error(), for a missing file or malformed XML; the document
    // is then empty.
    bool LoadXml(const FolderItem& file);
    bool LoadXmlText(const std::string& text);
    const std::string& error() const { return error_; }
    // The byte of the text where the fault was found; -1 when there is none
    // (the file could not be read).
    int64_t errorOffset() const { return errorOffset_; }

private:
    bool loadOwned(std::string&& text);
    std::string error_;
    int64_t errorOffset_ = -1;
};

} // namespace platform
