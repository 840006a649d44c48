// Writes the element-per-line XML of the structure files: TAB indentation,
// carriage-return line ends, no attributes and no escaping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
}

namespace ostrel {

class XMLWriter {
public:
    std::vector<std::string> elements{""}; // open elements from index 1, innermost last
    std::shared_ptr<platform::BinaryStream> out;

    void WriteStartDocument();
    void writeStartElement(const std::string& name);
    std::string multiConcat(const std::string& s, int32_t n);
    void writeEndElement();
    void writeComment(const std::string& text);
    void writeElementString(const std::string& name, const std::string& value);
    void setOut(std::shared_ptr<platform::BinaryStream> stream);
    void close();

private:
    int32_t depth() const { return static_cast<int32_t>(elements.size()) - 1; }
};

} // namespace ostrel
