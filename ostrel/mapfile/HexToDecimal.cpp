#include "HexToDecimal.h"

#include "Tag.h"
#include "platform/core/FolderItem.h"
#include "platform/core/Runtime.h"

#include <cmath>
#include <limits>

namespace ostrel {

int32_t toInt32(double d) {
    if (std::isnan(d))
        return 0;
    d = std::trunc(d);
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

namespace HexToDecimal {

double hexToDecimal(const std::string& s) { return hexToDecimal(std::string_view(s)); }

double hexToDecimal(std::string_view s) {
    double value = 0;
    double place = 1;
    for (size_t i = s.size(); i-- > 0;) {
        const int digit = hexDigit(s[i]); // any other character counts as 0
        if (digit > 0)
            value += digit * place; // 0 times an infinite place would give NaN
        place *= 16;
    }
    return value;
}

std::string multiConcat(const std::string& s, int32_t n) {
    std::string out;
    for (int32_t i = 0; i < n; ++i) {
        out += s;
        platform::yieldToEventLoop();
    }
    return out;
}

std::string properHexZeroes(const std::string& s) { return Binary::padLeft(s, 8); }

std::string hexForm(int64_t v) {
    static const char* digits = "0123456789ABCDEF";
    uint32_t u = static_cast<uint32_t>(v);
    char buf[8];
    size_t at = sizeof buf;
    do {
        buf[--at] = digits[u & 15];
        u >>= 4;
    } while (u);
    return std::string(buf + at, sizeof buf - at);
}

std::string unsignedHex(double d) {
    std::string out;
    double rest = d;
    for (int i = 7; i >= 0; --i) {
        double unit = std::ldexp(1.0, 4 * i);
        double q = std::floor(rest / unit);
        out += hexForm(static_cast<int64_t>(toInt32(q)));
        rest -= q * unit;
    }
    return out;
}

double unsigned_(double d) {
    int32_t v = toInt32(d);
    return v >= 0 ? double(v) : double(v) + 4294967296.0;
}

std::string lastField(const std::string& s, const std::string& sep) {
    if (sep.empty())
        return s;
    size_t at = s.rfind(sep);
    return at == std::string::npos ? s : s.substr(at + sep.size());
}

bool createDirectory(const std::string& path) {
    const char sep = platform::folderSeparator();
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = path.find(sep, start);
        fields.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Only an absolute path names a volume to start from.
    platform::FolderItem volume;
    if (!path.empty() && path[0] == sep)
        volume = platform::FolderItem(fields[0] + sep);
    if (!volume.valid()) {
        platform::beep();
        return false;
    }
    if (!volume.exists())
        return false;
    platform::FolderItem current = volume;
    for (size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].empty())
            continue;
        auto next = current.child(fields[i]);
        if (!next)
            return false;
        if (!next->exists() && !next->createAsFolder())
            return false;
        if (!next->isDirectory())
            return false;
        current = *next;
    }
    return true;
}

std::string reverse(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = s.size(); i-- > 0;) {
        out += s[i];
        platform::yieldToEventLoop();
    }
    return out;
}

std::string leftMinus(const std::string& s, int32_t n) {
    if (n <= 0)
        return s;
    if (static_cast<size_t>(n) >= s.size())
        return "";
    return s.substr(0, s.size() - static_cast<size_t>(n));
}

std::string rightMinus(const std::string& s, int32_t n) {
    if (n <= 0)
        return s;
    if (static_cast<size_t>(n) >= s.size())
        return "";
    return s.substr(static_cast<size_t>(n));
}

std::string quote() { return "\""; }

int32_t boolToInt(bool b) { return b ? 1 : 0; }

std::string intToString(const std::string& h) {
    std::string out;
    for (size_t pair = 0; pair < 4; ++pair) {
        std::string digits = pair * 2 < h.size() ? h.substr(pair * 2, 2) : std::string();
        out += static_cast<char>(static_cast<unsigned char>(static_cast<int>(hexToDecimal(digits)) & 0xFF));
    }
    return out;
}

std::shared_ptr<Tag> locateByTagAndName(const std::string& cls, const std::string& name) {
    auto dict = tagDict;
    if (!dict)
        return nullptr;
    std::string key = reverse(cls.substr(0, 4));
    auto byClass = dict->find(key);
    if (byClass == dict->end() || !byClass->second)
        return nullptr;
    auto tag = byClass->second->find(name);
    return tag == byClass->second->end() ? nullptr : tag->second;
}

int32_t StringtoInt(const std::string& s) {
    std::string hex;
    for (size_t i = 0; i < 4 && i < s.size(); ++i)
        hex += hexForm(static_cast<unsigned char>(s[i]));
    return toInt32(hexToDecimal(hex));
}

} // namespace HexToDecimal

namespace Binary {

double binaryToInteger(const std::string& s) {
    double value = 0;
    for (char c : s) {
        value = value * 2 + (c == '1' ? 1 : 0);
        platform::yieldToEventLoop();
    }
    return value;
}

std::string padLeft(const std::string& s, int32_t n) {
    return HexToDecimal::multiConcat("0", n - static_cast<int32_t>(s.size())) + s;
}

} // namespace Binary

} // namespace ostrel
