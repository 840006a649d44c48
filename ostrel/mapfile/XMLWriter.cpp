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
    std::string line = multiConcat("\t", depth() - 1);
    line.append("<").append(name).append(">\r");
    out->write(line);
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
    std::string line = multiConcat("\t", depth() - 1);
    line.append("</").append(elements.back()).append(">\r");
    out->write(line);
    elements.pop_back();
}

void XMLWriter::writeComment(const std::string& text) {
    if (out)
        out->write("<!-- " + text + " -->\r");
}

void XMLWriter::writeElementString(const std::string& name, const std::string& value) {
    if (!out)
        return;
    std::string line = multiConcat("\t", depth());
    line.reserve(line.size() + 2 * name.size() + value.size() + 6);
    line.append("<").append(name).append(">").append(value).append("</").append(name).append(">\r");
    out->write(line);
}

void XMLWriter::setOut(std::shared_ptr<platform::BinaryStream> stream) { out = std::move(stream); }

void XMLWriter::close() {
    if (out)
        out->close();
}

} // namespace ostrel
