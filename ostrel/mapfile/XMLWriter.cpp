/*
 * Buffers the structure files' XML lines in a 128 KB piece and hands them to the BinaryStream in
 * bulk. Alongside, it counts the event-loop hand-overs owed, one per indent TAB, and pays them
 * every 32 lines. Each write method sizes its whole line first: room either fits it after the
 * cursor or delivers the buffered bytes and takes a piece from a per-thread pool that keeps up to
 * four. A line too long for a piece goes through putLarge straight to the stream. Buffered bytes
 * reach the stream only through deliver, which setOut, close, make and the destructor call.
 */
#include "XMLWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <algorithm>
#include <vector>

namespace ostrel {

namespace {

// Pieces are reused: a fresh megabyte per structure file costs its page
// faults every time, and a batch extraction writes thousands of files. A
// writer nested in another's hand-over takes a piece of its own.
struct PiecePool {
    std::vector<char*> free;
    ~PiecePool() {
        for (char* p : free)
            delete[] p;
    }
};
thread_local PiecePool tPieces;
constexpr size_t kPoolKeeps = 4;

} // namespace

XMLWriter::~XMLWriter() {
    // Delivery comes before the piece goes back to the pool, since a pooled piece can be taken by
    // the next writer on this thread.
    deliver();
    if (owed_ > 0)
        platform::yieldToEventLoop(owed_);
    if (buf_) {
        if (tPieces.free.size() < kPoolKeeps)
            tPieces.free.push_back(buf_);
        else
            delete[] buf_;
    }
}

void XMLWriter::payOwed() {
    const int32_t n = owed_;
    // Both counters are cleared before the yield call, so each owed hand-over is made once.
    owed_ = 0;
    linesOwed_ = 0;
    if (n > 0)
        platform::yieldToEventLoop(n);
}

void XMLWriter::deliver() {
    if (out && buf_ && cursor_ > buf_)
        out->writeThrough(buf_, static_cast<size_t>(cursor_ - buf_));
    cursor_ = buf_;
}

bool XMLWriter::make(size_t n) {
    if (!out)
        return false;
    // Delivering first empties the held piece, so any n up to kPiece then fits; a larger n returns
    // false and the caller writes through putLarge.
    deliver();
    if (n > kPiece)
        return false;
    if (!buf_) {
        if (!tPieces.free.empty()) {
            buf_ = tPieces.free.back();
            tPieces.free.pop_back();
        } else {
            buf_ = new char[kPiece];
        }
        cursor_ = buf_;
        end_ = buf_ + kPiece;
    }
    return true;
}

void XMLWriter::putLarge(int32_t tabs, std::initializer_list<std::string_view> parts) {
    if (!out)
        return;
    // Buffered lines are delivered first so that this line follows them in the stream. TABs go out
    // in runs of at most 16, so 40 TABs are written as 16, 16 and 8.
    deliver();
    static constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    owed_ += tabs;
    for (int32_t left = tabs; left > 0; left -= static_cast<int32_t>(kTabs.size()))
        out->write(kTabs.substr(0, static_cast<size_t>(std::min<int32_t>(left, static_cast<int32_t>(kTabs.size())))));
    for (std::string_view p : parts)
        out->write(p);
    if (++linesOwed_ >= kLinesPerHandOver)
        payOwed();
}

void XMLWriter::WriteStartDocument() {
    static constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r";
    if (out && room(kHead.size()))
        copy(kHead);
}

void XMLWriter::writeStartElement(std::string_view name) {
    if (!out)
        return;
    elements.emplace_back(name);
    const int32_t tabs = depth() - 1;
    // Three bytes cover '<', '>' and the carriage return: name "tag" at depth 2 needs 1 + 3 + 3 =
    // 7.
    const size_t n = static_cast<size_t>(tabs) + name.size() + 3;
    if (!room(n))
        return putLarge(tabs, {"<", name, ">\r"});
    indent(tabs);
    *cursor_++ = '<';
    copy(name);
    copyLiteral(">\r");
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
    const int32_t tabs = depth() - 1;
    const std::string& name = elements.back();
    const size_t n = static_cast<size_t>(tabs) + name.size() + 4;
    if (!room(n)) {
        putLarge(tabs, {"</", name, ">\r"});
    } else {
        indent(tabs);
        copyLiteral("</");
        copy(name);
        copyLiteral(">\r");
    }
    // Popped only after writing, since name refers to the vector's last element.
    elements.pop_back();
}

void XMLWriter::writeComment(std::string_view text) {
    if (!out)
        return;
    if (!room(text.size() + 10))
        return putLarge(0, {"<!-- ", text, " -->\r"});
    copyLiteral("<!-- ");
    copy(text);
    copyLiteral(" -->\r");
}

void XMLWriter::writeElementString(std::string_view name, std::string_view value) {
    if (!out)
        return;
    const int32_t tabs = depth();
    // Indented one level deeper than the last start tag; the six bytes cover '<', '>', '</' and
    // '>\r'.
    const size_t n = static_cast<size_t>(tabs) + 2 * name.size() + value.size() + 6;
    if (!room(n))
        return putLarge(tabs, {"<", name, ">", value, "</", name, ">\r"});
    indent(tabs);
    *cursor_++ = '<';
    copy(name);
    *cursor_++ = '>';
    copy(value);
    copyLiteral("</");
    copy(name);
    copyLiteral(">\r");
}

void XMLWriter::setOut(std::shared_ptr<platform::BinaryStream> stream) {
    // Delivering first puts buffered lines into the stream they were written for.
    deliver();
    out = std::move(stream);
}

void XMLWriter::close() {
    deliver();
    payOwed();
    if (out)
        out->close();
}

} // namespace ostrel
