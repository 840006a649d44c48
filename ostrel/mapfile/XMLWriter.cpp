#include "XMLWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

namespace ostrel {

void XMLWriter::WriteStartDocument() {
    if (out)
        out->write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r");
}

void XMLWriter::writeStartElement(const std::string& name) {
    if (!out)
        return;
    elements.push_back(name);
    out->write(multiConcat("\t", depth() - 1));
    out->write("<" + name + ">\r");
}

std::string XMLWriter::multiConcat(const std::string& s, int32_t n) {
    std::string r;
    for (int32_t i = 0; i < n; ++i) {
        r += s;
        platform::yieldToEventLoop();
    }
    return r;
}

void XMLWriter::writeEndElement() {
    // Ending with nothing open would unbalance the file; it writes nothing.
    if (!out || depth() < 1)
        return;
    out->write(multiConcat("\t", depth() - 1));
    out->write("</" + elements.back() + ">\r");
    elements.pop_back();
}

void XMLWriter::writeComment(const std::string& text) {
    if (out)
        out->write("<!-- " + text + " -->\r");
}

void XMLWriter::writeElementString(const std::string& name, const std::string& value) {
    if (!out)
        return;
    out->write(multiConcat("\t", depth()));
    out->write("<" + name + ">" + value + "</" + name + ">\r");
}

void XMLWriter::setOut(std::shared_ptr<platform::BinaryStream> stream) { out = std::move(stream); }

void XMLWriter::close() {
    if (out)
        out->close();
}

} // namespace ostrel
