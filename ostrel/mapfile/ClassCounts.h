// The map reader's tags per class word: open addressing over a power-of-two
// table kept at most half full.
#pragma once

#include "HexToDecimal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel {

// The tags of each class word in one map, and the class's dictionary once
// looked up: a map has a few dozen classes and thousands of tags.
struct ClassCounts {
    struct Slot {
        uint32_t word = 0;
        bool used = false;
        size_t count = 0;
        std::shared_ptr<TagsByName> byName;
    };
    std::vector<Slot> slots = std::vector<Slot>(64);
    size_t used = 0;

    Slot& slotFor(uint32_t word) {
        for (;;) {
            const size_t mask = slots.size() - 1;
            for (size_t at = static_cast<size_t>((word * 0x9E3779B97F4A7C15ull) >> 32) & mask;; at = (at + 1) & mask) {
                Slot& slot = slots[at];
                if (slot.used && slot.word == word)
                    return slot;
                if (!slot.used) {
                    if ((used + 1) * 2 > slots.size())
                        break;
                    ++used;
                    slot.used = true;
                    slot.word = word;
                    return slot;
                }
            }
            grow();
        }
    }

    void grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (auto& o : old) {
            if (!o.used)
                continue;
            size_t at = static_cast<size_t>((o.word * 0x9E3779B97F4A7C15ull) >> 32) & mask;
            while (slots[at].used)
                at = (at + 1) & mask;
            slots[at] = std::move(o);
        }
    }
};

} // namespace ostrel
