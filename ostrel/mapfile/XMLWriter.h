// Writes the element-per-line XML of the structure files: TAB indentation,
// carriage-return line ends, no attributes and no escaping.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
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

    // Owes the event loop n more hand-overs; the writer makes them with its
    // own (see below).
    void handOver(int32_t n) { owed_ += n; }

private:
    int32_t depth() const { return static_cast<int32_t>(elements.size()) - 1; }
    // n TABs; the hand-overs, one per TAB, are made a few lines at a time:
    // only the first of a run of hand-overs reads the clock, and the pump runs
    // at most every few milliseconds anyway, so a group of lines delays it
    // by microseconds at most.
    void indent(int32_t n) {
        owed_ += n;
        if (++linesOwed_ >= kLinesPerHandOver)
            payOwed();
        if (n > 0) {
            std::memset(cursor_, '\t', static_cast<size_t>(n));
            cursor_ += n;
        }
    }
    void payOwed();
    // Makes sure n more bytes fit after the cursor; false when the stream is
    // gone or n cannot fit in a piece (the caller then writes through putLarge).
    bool room(size_t n) {
        if (static_cast<size_t>(end_ - cursor_) >= n)
            return true;
        return make(n);
    }
    bool make(size_t n);
    // Short texts are copied with a few fixed-size moves instead of a library
    // call; a structure file is made of short texts.
    void copy(std::string_view piece) {
        const size_t n = piece.size();
        const char* s = piece.data();
        if (n > 16 && n <= 64) {
            // Tag names: two to four 16-byte moves, the last ones overlapping.
            std::memcpy(cursor_, s, 16);
            if (n > 32) {
                std::memcpy(cursor_ + 16, s + 16, 16);
                std::memcpy(cursor_ + n - 32, s + n - 32, 16);
            }
            std::memcpy(cursor_ + n - 16, s + n - 16, 16);
        } else if (n >= 8 && n <= 16) {
            std::memcpy(cursor_, s, 8);
            std::memcpy(cursor_ + n - 8, s + n - 8, 8);
        } else if (n >= 4 && n < 8) {
            std::memcpy(cursor_, s, 4);
            std::memcpy(cursor_ + n - 4, s + n - 4, 4);
        } else if (n < 4) {
            for (size_t i = 0; i < n; ++i)
                cursor_[i] = s[i];
        } else {
            std::memcpy(cursor_, s, n);
        }
        cursor_ += n;
    }
    template <size_t N>
    void copyLiteral(const char (&s)[N]) {
        std::memcpy(cursor_, s, N - 1);
        cursor_ += N - 1;
    }
    // Writes a line too long for a piece through the buffer in parts.
    void putLarge(int32_t tabs, std::initializer_list<std::string_view> parts);
    void deliver();
    // Small enough to stay in the cache between being written and being handed to the file.
    static constexpr size_t kPiece = 128 * 1024;
    static constexpr int32_t kLinesPerHandOver = 32;
    char* buf_ = nullptr; // the thread's reusable piece, while this writer holds it
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    int32_t owed_ = 0;
    int32_t linesOwed_ = 0;
};

} // namespace ostrel
