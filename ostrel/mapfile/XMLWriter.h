// Writes the element-per-line XML of the structure files: TAB indentation,
// carriage-return line ends, no attributes and no escaping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace ostrel {

// The writer gathers its lines and hands them to the stream in large pieces
// (and whatever is left on setOut, close or destruction), since a structure
// file of a large meta has hundreds of thousands of short lines.
class XMLWriter {
public:
    XMLWriter() = default;
    XMLWriter(const XMLWriter&) = delete;
    XMLWriter& operator=(const XMLWriter&) = delete;
    ~XMLWriter();

    std::vector<std::string> elements{""}; // open elements from index 1, innermost last
    std::shared_ptr<platform::BinaryStream> out;

    void WriteStartDocument();
    void writeStartElement(std::string_view name);
    std::string multiConcat(const std::string& s, int32_t n);
    void writeEndElement();
    void writeComment(std::string_view text);
    void writeElementString(std::string_view name, std::string_view value);
    void setOut(std::shared_ptr<platform::BinaryStream> stream);
    void close();

private:
    int32_t depth() const { return static_cast<int32_t>(elements.size()) - 1; }
    // n TABs, handing control to the event loop once per TAB.
    void indent(int32_t n);
    void lineDone();
    void deliver();
    std::string pending_;

};

} // namespace ostrel
