// Text streams over byte streams: one byte per character, no conversion.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class BinaryStream;

class TextInputStream {
public:
    explicit TextInputStream(std::shared_ptr<BinaryStream> stream);
    // The next line without its end. A line ends at CR, LF or CR LF.
    // At the end of the file it gives the empty string.
    std::string readLine();
    bool eof() const;
    void close();

private:
    bool fill();
    std::shared_ptr<BinaryStream> stream_;
    std::string buf_;
    size_t at_ = 0;
    bool exhausted_ = false;
};

class TextOutputStream {
public:
    explicit TextOutputStream(std::shared_ptr<BinaryStream> stream);
    void write(std::string_view text);
    bool close(); // false when any write failed
    std::shared_ptr<BinaryStream> stream() const { return stream_; }

private:
    std::shared_ptr<BinaryStream> stream_;
};

} // namespace platform
