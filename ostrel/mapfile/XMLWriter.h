// Writes the element-per-line XML of the structure files: TAB indentation,
// carriage-return line ends, no attributes and no escaping.
#pragma once

#include <cstdint>
#include <cstring>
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
    void put(std::string_view piece) {
        if ((!buf_ || used_ + piece.size() > kPiece) && !make(piece))
            return;
        std::memcpy(buf_.get() + used_, piece.data(), piece.size());
        used_ += piece.size();
    }
    // Makes room for the piece; false when it was too large and went to the stream itself.
    bool make(std::string_view piece);
    void deliver();
    static constexpr size_t kPiece = 1024 * 1024; // pieces this large go to the file past the stream's own buffer
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;

};

} // namespace ostrel
