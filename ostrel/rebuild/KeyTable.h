// The table that numbers the tag keys a rebuild meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// Strings numbered in the order first added, found by a hash that the
// caller made (off the event loop): open addressing over (hash, number + 1).
class KeyTable {
public:
    uint32_t find(std::string_view key, uint64_t hash);
    // Hints that a find of that hash comes soon: first its slot, then,
    // once that is in, the text a hit would compare.
    void prefetchSlot(uint64_t hash) const;
    void prefetchText(uint64_t hash) const;
    // Valid until the next find.
    std::string_view text(uint32_t k) const { return std::string_view(texts_).substr(at_[k].first, at_[k].second); }
    size_t size() const { return at_.size(); }

private:
    // Where its text lies, in the slot itself: a hit then reads the
    // text alone, not its place in at_ first.
    struct Slot {
        uint32_t hash = 0; // the low half, which alone places a key
        uint32_t key = 0;
        uint32_t at = 0, length = 0;
    };
    std::string texts_; // one after another: a key compared is one read
    std::vector<std::pair<uint32_t, uint32_t>> at_;
    std::vector<Slot> slots_;
};

} // namespace ostrel
