#include "XMLWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

namespace ostrel {

namespace {
// Pieces this large go to the file directly, past the stream's own buffer.
constexpr size_t kPiece = 1024 * 1024;
}

XMLWriter::~XMLWriter() { deliver(); }

void XMLWriter::deliver() {
    if (out && !pending_.empty())
        out->write(pending_);
    pending_.clear();
}

void XMLWriter::lineDone() {
    if (pending_.size() >= kPiece)
        deliver();
}

void XMLWriter::indent(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        pending_ += '\t';
        platform::yieldToEventLoop();
    }
}

void XMLWriter::WriteStartDocument() {
    if (!out)
        return;
    pending_.append("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r");
    lineDone();
}

void XMLWriter::writeStartElement(std::string_view name) {
    if (!out)
        return;
    elements.emplace_back(name);
    indent(depth() - 1);
    pending_.append("<").append(name).append(">\r");
    lineDone();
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
    pending_.append("</").append(elements.back()).append(">\r");
    elements.pop_back();
    lineDone();
}

void XMLWriter::writeComment(std::string_view text) {
    if (!out)
        return;
    pending_.append("<!-- ").append(text).append(" -->\r");
    lineDone();
}

void XMLWriter::writeElementString(std::string_view name, std::string_view value) {
    if (!out)
        return;
    indent(depth());
    pending_.append("<").append(name).append(">").append(value).append("</").append(name).append(">\r");
    lineDone();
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
