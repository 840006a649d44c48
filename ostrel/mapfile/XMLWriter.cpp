#include "XMLWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <algorithm>

namespace ostrel {

XMLWriter::~XMLWriter() { deliver(); }

void XMLWriter::deliver() {
    if (out && used_ > 0)
        out->write(buf_.get(), used_);
    used_ = 0;
}

bool XMLWriter::make(std::string_view piece) {
    deliver();
    if (piece.size() > kPiece) {
        if (out)
            out->write(piece);
        return false;
    }
    if (!buf_)
        buf_ = std::make_unique_for_overwrite<char[]>(kPiece);
    return true;
}

void XMLWriter::indent(int32_t n) {
    static constexpr std::string_view tabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    for (int32_t left = n; left > 0; left -= static_cast<int32_t>(tabs.size()))
        put(tabs.substr(0, static_cast<size_t>(std::min<int32_t>(left, static_cast<int32_t>(tabs.size())))));
    // One hand-over per TAB.
    platform::yieldToEventLoop(n);
}

void XMLWriter::WriteStartDocument() {
    if (out)
        put("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r");
}

void XMLWriter::writeStartElement(std::string_view name) {
    if (!out)
        return;
    elements.emplace_back(name);
    indent(depth() - 1);
    put("<");
    put(name);
    put(">\r");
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
    indent(depth() - 1);
    put("</");
    put(elements.back());
    put(">\r");
    elements.pop_back();
}

void XMLWriter::writeComment(std::string_view text) {
    if (!out)
        return;
    put("<!-- ");
    put(text);
    put(" -->\r");
}

void XMLWriter::writeElementString(std::string_view name, std::string_view value) {
    if (!out)
        return;
    indent(depth());
    put("<");
    put(name);
    put(">");
    put(value);
    put("</");
    put(name);
    put(">\r");
}

void XMLWriter::setOut(std::shared_ptr<platform::BinaryStream> stream) {
    deliver();
    out = std::move(stream);
}

void XMLWriter::close() {
    deliver();
    if (out)
        out->close();
}

} // namespace ostrel
