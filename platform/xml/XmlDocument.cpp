#include "XmlDocument.h"

#include "platform/core/ReadOpen.h"

#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

namespace platform {

namespace xmldetail {
struct Tree {
    pugi::xml_document doc;
    std::string text; // the buffer a file was parsed in place from
};
} // namespace xmldetail

namespace {

pugi::xml_node nodeOf(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }
void* rawOf(pugi::xml_node n) { return n.internal_object(); }

// Line ends and tab indentation between elements are dropped (no
// parse_ws_pcdata), and comments and the declaration are not kept as nodes.
constexpr unsigned kParseOptions = pugi::parse_default;

} // namespace

XmlNodeList XmlNode::Xql(const std::string& query) const {
    XmlNodeList list;
    if (isNull())
        return list;
    list.tree_ = tree_;
    try {
        // A reader asks the same few queries of every file: each is compiled
        // once per thread.
        thread_local std::vector<std::pair<std::string, std::unique_ptr<pugi::xpath_query>>> compiled;
        auto hit = std::find_if(compiled.begin(), compiled.end(), [&](const auto& c) { return c.first == query; });
        if (hit == compiled.end()) {
            auto made = std::make_unique<pugi::xpath_query>(query.c_str());
            if (compiled.size() >= 8)
                compiled.erase(compiled.begin());
            compiled.emplace_back(query, std::move(made));
            hit = compiled.end() - 1;
        }
        const pugi::xpath_query& q = *hit->second;
        if (!q || q.return_type() != pugi::xpath_type_node_set)
            return list;
        pugi::xpath_node_set set = q.evaluate_node_set(nodeOf(node_));
        set.sort(); // document order
        for (const auto& x : set)
            if (x.node())
                list.nodes_.push_back(rawOf(x.node()));
    } catch (const std::exception&) {
        // A query that does not parse, or one the evaluator runs out of memory on.
        list.nodes_.clear();
    }
    return list;
}

int32_t XmlNode::ChildCount() const {
    if (isNull())
        return 0;
    int32_t n = 0;
    for (auto c = nodeOf(node_).first_child(); c; c = c.next_sibling())
        ++n;
    return n;
}

XmlNode XmlNode::Child(int32_t k) const {
    if (isNull() || k < 0)
        return {};
    auto c = nodeOf(node_).first_child();
    for (int32_t i = 0; c && i < k; ++i)
        c = c.next_sibling();
    if (!c)
        return {};
    return XmlNode(tree_, rawOf(c));
}

std::string XmlNode::Value() const {
    if (isNull())
        return {};
    auto n = nodeOf(node_);
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
        return n.value();
    return {};
}

std::string XmlNode::Name() const {
    if (isNull())
        return {};
    auto n = nodeOf(node_);
    return n.type() == pugi::node_element ? std::string(n.name()) : std::string();
}

XmlView XmlView::child(int32_t k) const {
    if (!node_ || k < 0)
        return {};
    auto c = nodeOf(node_).first_child();
    for (int32_t i = 0; c && i < k; ++i)
        c = c.next_sibling();
    return c ? XmlView(rawOf(c)) : XmlView();
}

std::string_view XmlView::value() const {
    if (!node_)
        return {};
    auto n = nodeOf(node_);
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
        return n.value();
    return {};
}

std::string_view XmlView::name() const {
    if (!node_)
        return {};
    auto n = nodeOf(node_);
    return n.type() == pugi::node_element ? std::string_view(n.name()) : std::string_view();
}

XmlView XmlNodeList::view(int32_t k) const {
    if (k < 0 || k >= Length())
        return {};
    return XmlView(nodes_[static_cast<size_t>(k)]);
}

XmlNode XmlNodeList::Item(int32_t k) const {
    if (k < 0 || k >= Length())
        return {};
    return XmlNode(tree_, nodes_[static_cast<size_t>(k)]);
}

XmlDocument::XmlDocument() {
    tree_ = std::make_shared<xmldetail::Tree>();
    node_ = rawOf(tree_->doc);
}

bool XmlDocument::LoadXmlText(const std::string& text) { return loadOwned(std::string(text)); }

bool XmlDocument::loadOwned(std::string&& text) {
    // A fresh tree, so nodes taken from the old document stay valid.
    tree_ = std::make_shared<xmldetail::Tree>();
    node_ = rawOf(tree_->doc);
    tree_->text = std::move(text);
    auto r = tree_->doc.load_buffer_inplace(tree_->text.data(), tree_->text.size(), kParseOptions);
    if (!r) {
        error_ = std::string(r.description()) + " at byte " + std::to_string(r.offset);
        errorOffset_ = r.offset;
        tree_->doc.reset();
        tree_->text.clear();
        return false;
    }
    int roots = 0;
    // No root is missed at the end; a second one is found where it begins.
    errorOffset_ = static_cast<int64_t>(tree_->text.size());
    for (auto c = tree_->doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && ++roots == 2 && c.offset_debug() >= 0)
            errorOffset_ = c.offset_debug();
    if (roots != 1) {
        error_ = "the document has " + std::to_string(roots) + " root elements";
        tree_->doc.reset();
        tree_->text.clear();
        return false;
    }
    error_.clear();
    errorOffset_ = -1;
    return true;
}

bool XmlDocument::LoadXml(const FolderItem& file) {
    // Read whole in one go and parsed where it lies.
    // A regular file only: a device or a pipe has no end to read to.
    int64_t length = 0;
    const int fd = file.valid() ? openRegular(file.path(), O_RDONLY, nullptr, &length) : -1;
    if (fd < 0) {
        if (fd >= 0)
            ::close(fd);
        tree_ = std::make_shared<xmldetail::Tree>();
        node_ = rawOf(tree_->doc);
        error_ = "cannot open " + file.absolutePath();
        errorOffset_ = -1;
        return false;
    }
    std::string text;
    // The size is a hint: a file that grows or shrinks meanwhile is read to its end.
    text.resize(std::max<size_t>(static_cast<size_t>(length), 1) + 1);
    size_t got = 0;
    for (;;) {
        if (got == text.size())
            text.resize(text.size() * 2);
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return loadOwned(std::move(text));
}

} // namespace platform
