#include "TextStream.h"

#include "BinaryStream.h"

namespace platform {

TextInputStream::TextInputStream(std::shared_ptr<BinaryStream> stream) : stream_(std::move(stream)) {}

bool TextInputStream::fill() {
    if (exhausted_ || !stream_ || !stream_->isOpen()) {
        exhausted_ = true;
        return false;
    }
    if (at_ > 0) {
        buf_.erase(0, at_);
        at_ = 0;
    }
    std::string more = stream_->read(64 * 1024);
    // Once a read brings nothing the stream is done, even if the file was
    // cut or failed while open: no reader can loop on it.
    if (more.empty()) {
        exhausted_ = true;
        return false;
    }
    buf_ += more;
    return true;
}

std::string TextInputStream::readLine() {
    for (;;) {
        size_t end = buf_.find_first_of("\r\n", at_);
        if (end != std::string::npos) {
            // A CR at the end of the buffer may be followed by an LF still unread.
            // Filling moves the buffer's text, so the line end is kept relative.
            if (buf_[end] == '\r' && end + 1 == buf_.size()) {
                const size_t rel = end - at_;
                if (fill())
                    continue;
                end = at_ + rel;
            }
            std::string line = buf_.substr(at_, end - at_);
            at_ = end + 1;
            if (buf_[end] == '\r' && at_ < buf_.size() && buf_[at_] == '\n')
                ++at_;
            return line;
        }
        if (!fill()) {
            std::string line = buf_.substr(at_);
            buf_.clear();
            at_ = 0;
            return line;
        }
    }
}

bool TextInputStream::eof() const { return at_ >= buf_.size() && (exhausted_ || !stream_ || stream_->eof()); }

void TextInputStream::close() {
    if (stream_)
        stream_->close();
}

TextOutputStream::TextOutputStream(std::shared_ptr<BinaryStream> stream) : stream_(std::move(stream)) {}

void TextOutputStream::write(std::string_view text) {
    if (stream_)
        stream_->write(text);
}

bool TextOutputStream::close() { return stream_ ? stream_->close() : false; }

} // namespace platform
