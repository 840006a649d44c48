// Relocation items and walk records held packed between the scan and their
// readers, as variable-length numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

inline constexpr uint32_t kPointerBit = 0x80000000u;

// One relocation item as the scan gathers it: the location with the pointer
// flag in its top bit, then a pointer's translation or an identifier's key.
struct HeldItem {
    uint32_t location;
    uint32_t value;
};

// Items packed as variable-length numbers: per item the change of location
// from the one before (zigzag, the pointer flag below it), then its value.
// Locations mostly rise by a few bytes, so an item takes about half its
// eight bytes.
inline void putNumber(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

inline uint64_t takeNumber(const char*& p) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}

template <class Items>
void packItems(const Items& items, std::string& out) {
    int64_t last = 0;
    for (const auto& h : items) {
        const int64_t at = h.location & ~kPointerBit;
        const int64_t delta = at - last;
        last = at;
        const uint64_t zigzag = delta < 0 ? (static_cast<uint64_t>(-delta) << 1) - 1 : static_cast<uint64_t>(delta) << 1;
        putNumber(out, zigzag << 1 | ((h.location & kPointerBit) ? 1 : 0));
        putNumber(out, h.value);
    }
}

template <class Take>
void unpackItems(const std::string& packed, Take take) {
    const char* p = packed.data();
    const char* const end = p + packed.size();
    int64_t last = 0;
    while (p < end) {
        const uint64_t head = takeNumber(p);
        const uint64_t zigzag = head >> 1;
        const int64_t delta = (zigzag & 1) ? -static_cast<int64_t>((zigzag + 1) >> 1) : static_cast<int64_t>(zigzag >> 1);
        last += delta;
        const uint32_t location = static_cast<uint32_t>(last) | ((head & 1) ? kPointerBit : 0u);
        take(location, static_cast<uint32_t>(takeNumber(p)));
    }
}

// A walk's records packed: per dependency met, its key, then how often the
// walk meets it.
template <class Met>
void packWalk(const std::vector<Met>& met, std::string& out) {
    for (const auto& m : met) {
        putNumber(out, m.key);
        putNumber(out, m.times);
    }
}

// The next record of a packed walk, from p, which it moves past it.
template <class Met>
Met takeMet(const char*& p) {
    Met m;
    m.key = static_cast<uint32_t>(takeNumber(p));
    m.times = static_cast<uint32_t>(takeNumber(p));
    return m;
}

} // namespace ostrel
