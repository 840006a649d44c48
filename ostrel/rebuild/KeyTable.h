// The tables that number the tag keys a rebuild meets.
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

// Numbers met within one file, each given its place (from 1) in the order
// first asked for: open addressing over (number, place), its room made once
// for at most `most` distinct numbers.
class PlaceTable {
public:
    void reset(size_t most) {
        size_t room = 16;
        while (room < 2 * most)
            room *= 2;
        slots_.assign(room, {0, 0});
        size_ = 0;
    }
    // A new number's place is the count of numbers with it.
    uint32_t place(uint32_t k) {
        const size_t mask = slots_.size() - 1;
        for (size_t at = (k * 0x9E3779B1u) & mask;; at = (at + 1) & mask) {
            auto& slot = slots_[at];
            if (slot.second == 0) {
                slot = {k, ++size_};
                return size_;
            }
            if (slot.first == k)
                return slot.second;
        }
    }
    uint32_t size() const { return size_; }

private:
    std::vector<std::pair<uint32_t, uint32_t>> slots_; // number, place; place 0 for a free slot
    uint32_t size_ = 0;
};

} // namespace ostrel
