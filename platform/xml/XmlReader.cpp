/*
 * Publishes the XML reader's operations under string names and binds them into a table of function
 * pointers. A static map pairs each name with a free wrapper over an XmlDocument, XmlNode or
 * XmlNodeList member. bindXmlReader looks up all eight names and installs the table only when
 * every one is found. xmlReader hands out that table.
 */
#include "XmlReader.h"

#include <map>

namespace platform {

namespace {

// Wrappers take the object as an explicit argument, so each can be stored by plain address.
XmlDocument newDocument() { return XmlDocument(); }
bool loadXml(XmlDocument& d, const FolderItem& f) { return d.LoadXml(f); }
XmlNodeList xql(const XmlNode& n, const std::string& q) { return n.Xql(q); }
int32_t length(const XmlNodeList& l) { return l.Length(); }
XmlNode item(const XmlNodeList& l, int32_t k) { return l.Item(k); }
XmlNode child(const XmlNode& n, int32_t k) { return n.Child(k); }
std::string value(const XmlNode& n) { return n.Value(); }
std::string name(const XmlNode& n) { return n.Name(); }

const std::map<std::string, const void*>& component() {
    static const std::map<std::string, const void*> ops = {
        {"XmlDocument.Constructor", reinterpret_cast<const void*>(&newDocument)},
        {"XmlDocument.LoadXml", reinterpret_cast<const void*>(&loadXml)},
        {"XmlNode.Xql", reinterpret_cast<const void*>(&xql)},
        {"XmlNodeList.Length", reinterpret_cast<const void*>(&length)},
        {"XmlNodeList.Item", reinterpret_cast<const void*>(&item)},
        {"XmlNode.Child", reinterpret_cast<const void*>(&child)},
        {"XmlNode.Value", reinterpret_cast<const void*>(&value)},
        {"XmlNode.Name", reinterpret_cast<const void*>(&name)},
    };
    return ops;
}

XmlReaderOps& table() {
    static XmlReaderOps t;
    return t;
}

template <class F>
bool look(const char* name, F& into) {
    const void* p = xmlReaderOperation(name);
    if (!p)
        return false;
    // Cast back to the field's pointer type; each map entry must have the signature that field
    // expects.
    into = reinterpret_cast<F>(const_cast<void*>(p));
    return true;
}

} // namespace

const void* xmlReaderOperation(const std::string& name) {
    auto it = component().find(name);
    return it == component().end() ? nullptr : it->second;
}

bool bindXmlReader() {
    XmlReaderOps t;
    // The && chain stops at the first missing name, leaving t partly filled; it is then dropped.
    const bool all = look("XmlDocument.Constructor", t.newDocument) && look("XmlDocument.LoadXml", t.loadXml) &&
                     look("XmlNode.Xql", t.xql) && look("XmlNodeList.Length", t.length) &&
                     look("XmlNodeList.Item", t.item) && look("XmlNode.Child", t.child) &&
                     look("XmlNode.Value", t.value) && look("XmlNode.Name", t.name);
    if (!all)
        return false;
    // Assigned whole, so a failed bind never leaves table() half filled.
    table() = t;
    return true;
}

// name is filled last, so a non-null name means the whole bind succeeded.
bool xmlReaderBound() { return table().name != nullptr; }

const XmlReaderOps& xmlReader() { return table(); }

} // namespace platform
