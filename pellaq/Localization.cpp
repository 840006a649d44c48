/*
 * Keeps one translation table keyed by English text and fills the first directive of a format. A
 * missing translation yields the English, and a missing directive leaves the format unchanged.
 */
#include "pellaq/Localization.h"

#include <charconv>

namespace pellaq {

namespace {

// Made on first use, so it exists whenever any caller reaches it.
Translations& table() {
    static Translations entries;
    return entries;
}

// Only the first match is replaced, and `with` is not scanned again; "%d.0" with "3" gives "3.0".
std::string replaceFirst(std::string_view format, std::string_view directive, std::string_view with) {
    std::string out(format);
    if (size_t at = out.find(directive); at != std::string::npos)
        out.replace(at, directive.size(), with);
    return out;
}

} // namespace

std::string localizedString(std::string_view english) {
    const auto& entries = table();
    auto it = entries.find(english);
    return it == entries.end() ? std::string(english) : it->second;
}

void setTranslations(Translations entries) { table() = std::move(entries); }

std::string formatWithWord(std::string_view format, std::string_view word) {
    return replaceFirst(format, "%@", word);
}

std::string formatWithNumber(std::string_view format, int number) {
    return replaceFirst(format, "%d", std::to_string(number));
}

std::string formatWithDecimal(std::string_view format, double value) {
    char digits[64];
    // One fixed decimal, so 42.5 gives "42.5"; a number too long for the buffer is shown as "?".
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
    const std::string_view number = ec == std::errc() ? std::string_view(digits, size_t(end - digits)) : "?";
    return replaceFirst(format, "%.1f", number);
}

} // namespace pellaq
