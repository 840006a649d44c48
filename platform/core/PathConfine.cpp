/*
 * Turns a tag name whose parts are split by backslashes into a relative path. Any part that is
 * empty, "." or "..", or holds "/" or NUL, is refused, so the joined path stays below the folder.
 * The refusal message shows control bytes escaped.
 */
#include "PathConfine.h"

namespace platform {

namespace {
// Control bytes and DEL become \xHH so they show in the message; every other byte, UTF-8 included,
// passes unchanged.
std::string printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
} // namespace

ConfinedPath confineTagPath(std::string_view tagName, std::string_view suffix) {
    ConfinedPath r;
    auto refuse = [&](const std::string& why) {
        r.ok = false;
        r.relative.clear();
        r.error = "The tag name \"" + printable(tagName) + "\" cannot be used as a file path: " + why + ".";
        return r;
    };
    // The suffix joins only the last part, so a "/" in it would add a folder level.
    if (suffix.find('/') != std::string_view::npos || suffix.find('\0') != std::string_view::npos)
        return refuse("its class holds \"/\" or NUL");
    std::filesystem::path rel;
    size_t start = 0;
    // "a\b" with suffix ".x" gives a/b.x, while "a\\b" or a trailing backslash leaves an empty
    // part and is refused.
    for (;;) {
        size_t end = tagName.find('\\', start);
        std::string_view part = tagName.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty())
            return refuse("it has an empty part");
        if (part == "." || part == "..")
            return refuse("it has a \".\" or \"..\" part");
        if (part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos)
            return refuse("a part holds \"/\" or NUL");
        if (end == std::string_view::npos) {
            rel /= std::string(part) + std::string(suffix);
            break;
        }
        rel /= std::string(part);
        start = end + 1;
    }
    r.ok = true;
    r.relative = rel;
    return r;
}

// A refused name gives an empty path rather than the folder itself.
std::filesystem::path insideFolder(const std::filesystem::path& folder, const ConfinedPath& confined) {
    return confined.ok ? folder / confined.relative : std::filesystem::path();
}

} // namespace platform
