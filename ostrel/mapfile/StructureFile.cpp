#include "StructureFile.h"

#include "HexToDecimal.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes that end a plain text: markup, an escape, a NUL, a line end. One
// look-up a byte, where comparisons each were most of a line's reading.
struct Stops {
    bool at[256] = {};
    constexpr Stops() {
        for (const char c : {'<', '&', '\0', '\r', '\n'})
            at[static_cast<unsigned char>(c)] = true;
    }
};
constexpr Stops kStops;

// The first byte at or after c that ends a plain text, or end: sixteen bytes
// at a time while that many are left.
inline const char* textEnd(const char* c, const char* end) {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r'),
                  lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (end - c >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                                      _mm_cmpeq_epi8(v, zero)));
        if (const int mask = _mm_movemask_epi8(hit))
            return c + __builtin_ctz(static_cast<unsigned>(mask));
        c += 16;
    }
#endif
    while (c < end && !kStops.at[static_cast<unsigned char>(*c)])
        ++c;
    return c;
}

// Past the line end at p (CR, LF or CR LF), as a text stream ends a line;
// the end of the text ends the last one. False when p is no line end.
inline bool pastLineEnd(const char*& p, const char* end) {
    if (p == end)
        return true;
    if (*p == '\n') {
        ++p;
        return true;
    }
    if (*p != '\r')
        return false;
    if (++p < end && *p == '\n')
        ++p;
    return true;
}

// Whether the text at p begins with the literal, compared at a length the
// compiler knows.
template <size_t N>
[[gnu::always_inline]] inline bool at(const char* p, const char* end, const char (&literal)[N]) {
    return static_cast<size_t>(end - p) >= N - 1 && std::memcmp(p, literal, N - 1) == 0;
}

// A whole line at p that is the literal; p then past it.
template <size_t N>
inline bool line(const char*& p, const char* end, const char (&literal)[N]) {
    if (!at(p, end, literal))
        return false;
    const char* q = p + (N - 1);
    if (!pastLineEnd(q, end))
        return false;
    p = q;
    return true;
}

// A line at p that is `open`, a text holding no markup, `close`; p then
// past it and `raw` the text.
template <size_t O, size_t C>
[[gnu::always_inline]] inline bool leaf(const char*& p, const char* end, const char (&open)[O], const char (&close)[C], std::string_view& raw) {
    if (!at(p, end, open))
        return false;
    const char* const text = p + (O - 1);
    const char* c = textEnd(text, end);
    if (!at(c, end, close))
        return false;
    raw = std::string_view(text, static_cast<size_t>(c - text));
    c += C - 1;
    if (!pastLineEnd(c, end))
        return false;
    p = c;
    return true;
}

// Spaces and tabs alone are layout to an XML reader, not text.
inline std::string_view asText(std::string_view raw) {
    for (const char c : raw)
        if (c != ' ' && c != '\t')
            return raw;
    return {};
}

template <size_t O, size_t C>
[[gnu::always_inline]] inline bool child(const char*& p, const char* end, const char (&open)[O], const char (&close)[C], PlainElement& e, int k) {
    if (!leaf(p, end, open, close, e.raw[k]))
        return false;
    e.text[k] = asText(e.raw[k]);
    return true;
}

} // namespace

bool readPlainStructure(std::string_view text, std::vector<PlainElement>& elements) {
    elements.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    if (!line(p, end, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"))
        return false;
    {
        const char* e = p;
        while (e < end && *e != '\r' && *e != '\n')
            ++e;
        const std::string_view comment(p, static_cast<size_t>(e - p));
        if (comment.size() < 7 || comment.compare(0, 4, "<!--") != 0 || comment.find("-->", 4) != comment.size() - 3 ||
            comment.find('\0') != std::string_view::npos)
            return false;
        p = e;
        pastLineEnd(p, end);
    }
    if (!line(p, end, "<Results>"))
        return false;
    {
        std::string_view raw[3];
        if (!leaf(p, end, "\t<Map>", "</Map>", raw[0]) || !leaf(p, end, "\t<Tag>", "</Tag>", raw[1]) ||
            !leaf(p, end, "\t<Filename>", "</Filename>", raw[2]))
            return false;
        static constexpr std::string_view kHead[3] = {"Map", "Tag", "Filename"};
        for (int k = 0; k < 3; ++k) {
            PlainElement e;
            e.name = kHead[k];
            e.raw[0] = raw[k];
            e.text[0] = asText(raw[k]);
            e.texts = 1;
            elements.push_back(e);
        }
    }
    for (;;) {
        if (line(p, end, "</Results>"))
            break;
        PlainElement e;
        e.texts = 3;
        bool read = false;
        if (line(p, end, "\t<Reflexive>")) {
            e.name = "Reflexive";
            read = child(p, end, "\t\t<Location>", "</Location>", e, 0) &&
                   child(p, end, "\t\t<Translation>", "</Translation>", e, 1) &&
                   child(p, end, "\t\t<ChunkCount>", "</ChunkCount>", e, 2) && line(p, end, "\t</Reflexive>");
        } else if (line(p, end, "\t<Dependency>")) {
            e.name = "Dependency";
            read = child(p, end, "\t\t<Location>", "</Location>", e, 0) &&
                   child(p, end, "\t\t<Tagclass>", "</Tagclass>", e, 1) &&
                   child(p, end, "\t\t<Filename>", "</Filename>", e, 2) && line(p, end, "\t</Dependency>");
        } else if (line(p, end, "\t<LoneID>")) {
            e.name = "LoneID";
            read = child(p, end, "\t\t<Location>", "</Location>", e, 0) &&
                   child(p, end, "\t\t<Tagclass>", "</Tagclass>", e, 1) &&
                   child(p, end, "\t\t<Filename>", "</Filename>", e, 2) && line(p, end, "\t</LoneID>");
        }
        if (!read)
            return false;
        elements.push_back(e);
    }
    // Only layout may follow the root.
    for (; p < end; ++p)
        if (!isBlank(*p))
            return false;
    return true;
}

} // namespace ostrel

namespace ostrel::detail {

double hexAfterPrefix(std::string_view text) {
    return HexToDecimal::hexToDecimal(text.size() <= 2 ? std::string_view() : text.substr(2));
}

} // namespace ostrel::detail
