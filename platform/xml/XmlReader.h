// The XML reader's operations as a program binds them at start-up: each
// looked up by its name in the reader component and kept in one table
// through which every later call goes.
#pragma once

#include "platform/xml/XmlDocument.h"

#include <string>

namespace platform {

struct XmlReaderOps {
    XmlDocument (*newDocument)() = nullptr;
    bool (*loadXml)(XmlDocument&, const FolderItem&) = nullptr;
    XmlNodeList (*xql)(const XmlNode&, const std::string&) = nullptr;
    int32_t (*length)(const XmlNodeList&) = nullptr;
    XmlNode (*item)(const XmlNodeList&, int32_t) = nullptr;
    XmlNode (*child)(const XmlNode&, int32_t) = nullptr;
    std::string (*value)(const XmlNode&) = nullptr;
    std::string (*name)(const XmlNode&) = nullptr;
};

// The component's operation of that name ("XmlDocument.LoadXml", ...), or
// null for a name it does not have.
const void* xmlReaderOperation(const std::string& name);

// Looks up the eight operations by name into the table. When one is not
// found the table is left unbound and false is returned.
bool bindXmlReader();
bool xmlReaderBound();
// The bound table (every entry null while unbound).
const XmlReaderOps& xmlReader();

} // namespace platform
