// The table that places the keys one structure file's walk meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ostrel {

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
