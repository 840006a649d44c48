/*
 * Writes element-per-line XML to a text stream, indenting each line by the stack of open element
 * names. The writing methods do nothing when no stream was opened.
 */
#include "XMLWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/TextStream.h"

#include <unistd.h>

namespace brenvo {

XMLWriter::XMLWriter(const std::optional<platform::FolderItem>& f) {
    if (!f || !f->valid())
        return;
    // Whatever stands at the name goes first, so creating it never follows a link.
    ::unlink(f->path().c_str());
    // If the create fails, out stays empty and every later write is skipped.
    if (auto s = platform::BinaryStream::openNoFollow(f->path(), platform::BinaryStream::NoFollow::CreateNew))
        out = std::make_shared<platform::TextOutputStream>(s);
}

XMLWriter::XMLWriter(std::shared_ptr<platform::BinaryStream> s) {
    if (s)
        out = std::make_shared<platform::TextOutputStream>(std::move(s));
}

// Each line ends with a carriage return alone, no line feed; the public callers check out first.
void XMLWriter::line(std::string text) {
    text += '\r';
    out->write(text);
}

void XMLWriter::WriteStartDocument() {
    if (out)
        line("<?xml version=" + quote() + "1.0" + quote() + " encoding=" + quote() + "UTF-8" + quote() + " ?>");
}

void XMLWriter::writeStartElement(const std::string& name) {
    if (!out)
        return;
    elements.push_back(name);
    // depth() already counts the name just pushed, so the tag is indented by the nesting outside
    // it: the first element gets no tab.
    line(multiConcat("\t", depth() - 1) + "<" + name + ">");
}

std::string XMLWriter::multiConcat(const std::string& s, int32_t n) const {
    std::string r;
    for (int32_t i = 0; i < n; ++i)
        r += s;
    return r;
}

void XMLWriter::writeEndElement() {
    // With nothing open there is nothing to end.
    if (!out || depth() < 1)
        return;
    // The closing tag is written before the name is popped, so it gets the same indent as its
    // opening tag.
    line(multiConcat("\t", depth() - 1) + "</" + elements.back() + ">");
    elements.pop_back();
}

void XMLWriter::writeComment(const std::string& text) {
    if (out)
        line("<!-- " + text + " -->");
}

void XMLWriter::writeElementString(const std::string& name, const std::string& value) {
    if (!out)
        return;
    // A leaf sits one level inside the innermost open element: directly inside Results, depth is
    // 1, which gives one tab.
    std::string text = multiConcat("\t", depth());
    text.reserve(text.size() + 2 * name.size() + value.size() + 6);
    text.append("<").append(name).append(">").append(value).append("</").append(name).append(">");
    line(std::move(text));
}

bool XMLWriter::close() {
    if (!out)
        return false;
    return out->close();
}

} // namespace brenvo
