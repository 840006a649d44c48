#include "StructureFile.h"

#include "HexToDecimal.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
        // The first LF and the first CR at or after here, each searched again
        // only once passed: a file ended by one kind alone would otherwise be
        // searched to its end for the other on every line.
        const size_t lf = next(nextLf_, '\n');
        const size_t cr = next(nextCr_, '\r');
        const size_t end = std::min(lf, cr);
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
    // The first `c` at or after at_, or the text's size; `cached` is where
    // the last search found it.
    size_t next(size_t& cached, char c) {
        if (cached < at_ || cached == kUnknown) {
            const void* hit = std::memchr(text_.data() + at_, c, text_.size() - at_);
            cached = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
        }
        return cached;
    }
    static constexpr size_t kUnknown = static_cast<size_t>(-1);
    std::string_view text_;
    size_t at_ = 0;
    size_t nextLf_ = kUnknown;
    size_t nextCr_ = kUnknown;
};

template <class Lines, class Take>
bool readItems(Lines& in, StructureReadRules rules, Take take) {
    using HexToDecimal::hexToDecimal;
    const auto first = in.readLine();
    if (rules.requireDeclaration && std::string_view(first) != "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")
        return false;
    for (int i = 0; i < 5; ++i)
        in.readLine();
    for (;;) {
        const auto held = in.readLine();
        const std::string_view line(held);
        if (line == "</Results>")
            break;
        if (line.empty() && (rules.blankLineEnds || in.eof()))
            break;
        if (line == "\t<Reflexive>") {
            StructureItemView r;
            r.pointer = true;
            r.location = hexToDecimal(cut(in.readLine(), 14, 11));
            r.translation = hexToDecimal(cut(in.readLine(), 17, 14));
            if (rules.blankLineEnds)
                in.readLine(); // ChunkCount; otherwise it is read as an ignored line
            take(r);
        } else if (line == "\t<Dependency>" || line == "\t<LoneID>") {
            StructureItemView r;
            r.location = hexToDecimal(cut(in.readLine(), 14, 11));
            const auto cls = in.readLine();
            const auto name = in.readLine();
            r.tagclass = cut(cls, 12, 11);
            r.filename = cut(name, 12, 11);
            if (rules.blankLineEnds)
                in.readLine(); // the item's end line
            take(r);
        }
        platform::yieldToEventLoop();
    }
    return true;
}

template <class Lines>
std::optional<std::vector<StructureItem>> readItems(Lines& in, StructureReadRules rules) {
    std::vector<StructureItem> items;
    const bool read = readItems(in, rules, [&](const StructureItemView& v) {
        StructureItem r;
        r.location = v.location;
        r.pointer = v.pointer;
        r.translation = v.translation;
        r.tagclass = v.tagclass;
        r.filename = v.filename;
        items.push_back(std::move(r));
    });
    if (!read)
        return std::nullopt;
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

namespace ostrel {

bool forEachStructureItem(std::string_view text, StructureReadRules rules,
                          const std::function<void(const StructureItemView&)>& take) {
    TextLines lines(text);
    return readItems(lines, rules, take);
}

} // namespace ostrel

namespace ostrel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes that end a plain text: markup, an escape, a NUL. One look-up a
// byte, where three comparisons each were most of a line's reading.
struct Stops {
    bool at[256] = {};
    constexpr Stops() { at[static_cast<unsigned char>('<')] = at[static_cast<unsigned char>('&')] = at[0] = true; }
};
constexpr Stops kStops;

// The text of `line` when it is indent, "<" name ">", text, "</" name ">",
// the text holding no markup; nullopt otherwise.
std::optional<std::string_view> leaf(std::string_view line, std::string_view indent, std::string_view name) {
    const size_t front = indent.size() + name.size() + 2, back = name.size() + 3;
    if (line.size() < front + back)
        return std::nullopt;
    // Plain byte comparisons: this runs for every line of the tree.
    const char* p = line.data();
    const char* e = p + line.size() - back;
    if (std::memcmp(p, indent.data(), indent.size()) != 0 || p[indent.size()] != '<' ||
        std::memcmp(p + indent.size() + 1, name.data(), name.size()) != 0 || p[front - 1] != '>' || e[0] != '<' ||
        e[1] != '/' || std::memcmp(e + 2, name.data(), name.size()) != 0 || e[back - 1] != '>')
        return std::nullopt;
    for (const char* c = p + front; c < e; ++c)
        if (kStops.at[static_cast<unsigned char>(*c)])
            return std::nullopt;
    return std::string_view(p + front, static_cast<size_t>(e - (p + front)));
}

// Spaces and tabs alone are layout to an XML reader, not text.
std::string_view asText(std::string_view raw) {
    return raw.find_first_not_of(" \t") == std::string_view::npos ? std::string_view() : raw;
}

} // namespace

bool readPlainStructure(std::string_view text, std::vector<PlainElement>& elements) {
    elements.clear();
    TextLines in(text);
    if (in.readLine() != "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")
        return false;
    const std::string_view comment = in.readLine();
    if (comment.size() < 7 || comment.compare(0, 4, "<!--") != 0 || comment.find("-->", 4) != comment.size() - 3 ||
        comment.find('\0') != std::string_view::npos)
        return false;
    if (in.readLine() != "<Results>")
        return false;
    static constexpr std::string_view kHead[3] = {"Map", "Tag", "Filename"};
    for (const auto name : kHead) {
        const auto t = leaf(in.readLine(), "\t", name);
        if (!t)
            return false;
        PlainElement e;
        e.name = name;
        e.raw[0] = *t;
        e.text[0] = asText(*t);
        e.texts = 1;
        elements.push_back(e);
    }
    static constexpr std::string_view kReflexive[3] = {"Location", "Translation", "ChunkCount"};
    static constexpr std::string_view kIdentifier[3] = {"Location", "Tagclass", "Filename"};
    for (;;) {
        const std::string_view line = in.readLine();
        if (line == "</Results>")
            break;
        PlainElement e;
        const std::string_view* children = kIdentifier;
        if (line == "\t<Reflexive>") {
            e.name = "Reflexive";
            children = kReflexive;
        } else if (line == "\t<Dependency>") {
            e.name = "Dependency";
        } else if (line == "\t<LoneID>") {
            e.name = "LoneID";
        } else {
            return false;
        }
        for (int c = 0; c < 3; ++c) {
            const auto t = leaf(in.readLine(), "\t\t", children[c]);
            if (!t)
                return false;
            e.raw[c] = *t;
            e.text[c] = asText(*t);
        }
        e.texts = 3;
        const std::string_view end = in.readLine();
        if (end.size() != e.name.size() + 4 || end.compare(0, 3, "\t</") != 0 ||
            end.compare(3, e.name.size(), e.name) != 0 || end.back() != '>')
            return false;
        elements.push_back(e);
    }
    // Only layout may follow the root.
    while (!in.eof()) {
        const std::string_view rest = in.readLine();
        for (const char c : rest)
            if (!isBlank(c))
                return false;
    }
    return true;
}

} // namespace ostrel

namespace ostrel::detail {

double hexAfterPrefix(std::string_view text) {
    return HexToDecimal::hexToDecimal(text.size() <= 2 ? std::string_view() : text.substr(2));
}

} // namespace ostrel::detail
