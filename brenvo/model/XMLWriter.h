// Brenvo's writer of the structure files' element-per-line XML: one tab of
// indent per level, carriage-return line ends, no attributes, no escaping.
#pragma once

#include "platform/core/FolderItem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
class TextOutputStream;
}

namespace brenvo {

class XMLWriter {
public:
    std::vector<std::string> elements{""}; // open elements from index 1, innermost last
    std::shared_ptr<platform::TextOutputStream> out; // none when no file was given or it could not be made

    // Creates the file, replacing any file of that name; a link standing there
    // is replaced, never followed.
    explicit XMLWriter(const std::optional<platform::FolderItem>& f);
    // Writes to a file the caller has made.
    explicit XMLWriter(std::shared_ptr<platform::BinaryStream> s);

    void WriteStartDocument();
    std::string quote() const { return "\""; }
    void writeStartElement(const std::string& name);
    std::string multiConcat(const std::string& s, int32_t n) const;
    void writeEndElement();
    void writeComment(const std::string& text);
    void writeElementString(const std::string& name, const std::string& value);
    // False when the file was never made or a write to it failed.
    bool close();

private:
    int32_t depth() const { return static_cast<int32_t>(elements.size()) - 1; }
    void line(std::string text);
};

} // namespace brenvo
