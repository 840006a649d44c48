#include "StructureFile.h"

#include "HexToDecimal.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"

namespace ostrel {

namespace {

// The text between the first `front` and the last `back` characters.
std::string_view cut(std::string_view line, size_t front, size_t back) {
    if (line.size() <= front + back)
        return {};
    return line.substr(front, line.size() - front - back);
}

// The lines of a text in memory, ended as a text stream ends them; the empty
// line once the text is used up.
class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    std::string_view readLine() {
        if (at_ >= text_.size())
            return {};
        size_t end = at_;
        while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r')
            ++end;
        if (end == text_.size()) {
            std::string_view line = text_.substr(at_);
            at_ = text_.size();
            return line;
        }
        std::string_view line = text_.substr(at_, end - at_);
        at_ = end + 1;
        if (text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n')
            ++at_;
        return line;
    }
    bool eof() const { return at_ >= text_.size(); }

private:
    std::string_view text_;
    size_t at_ = 0;
};

template <class Lines>
std::optional<std::vector<StructureItem>> readItems(Lines& in, StructureReadRules rules) {
    using HexToDecimal::hexToDecimal;
    const auto first = in.readLine();
    if (rules.requireDeclaration && std::string_view(first) != "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")
        return std::nullopt;
    for (int i = 0; i < 5; ++i)
        in.readLine();
    std::vector<StructureItem> items;
    for (;;) {
        const auto held = in.readLine();
        const std::string_view line(held);
        if (line == "</Results>")
            break;
        if (line.empty() && (rules.blankLineEnds || in.eof()))
            break;
        if (line == "\t<Reflexive>") {
            StructureItem r;
            r.pointer = true;
            r.location = hexToDecimal(cut(in.readLine(), 14, 11));
            r.translation = hexToDecimal(cut(in.readLine(), 17, 14));
            if (rules.blankLineEnds)
                in.readLine(); // ChunkCount; otherwise it is read as an ignored line
            items.push_back(std::move(r));
        } else if (line == "\t<Dependency>" || line == "\t<LoneID>") {
            StructureItem r;
            r.location = hexToDecimal(cut(in.readLine(), 14, 11));
            r.tagclass = cut(in.readLine(), 12, 11);
            r.filename = cut(in.readLine(), 12, 11);
            if (rules.blankLineEnds)
                in.readLine(); // the item's end line
            items.push_back(std::move(r));
        }
        platform::yieldToEventLoop();
    }
    return items;
}

} // namespace

std::optional<std::vector<StructureItem>> readStructureItems(platform::TextInputStream& in, StructureReadRules rules) {
    return readItems(in, rules);
}

std::optional<std::vector<StructureItem>> readStructureItems(std::string_view text, StructureReadRules rules) {
    TextLines lines(text);
    return readItems(lines, rules);
}

} // namespace ostrel
