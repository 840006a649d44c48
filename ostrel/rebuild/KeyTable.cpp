/*
 * Numbers strings in the order first added, using linear probing over a power-of-two slot table
 * that starts at 1024 slots and doubles. The texts sit end to end in one string, and each number's
 * place and length are kept both in at_ and in its slot. A slot's key holds the number plus one,
 * so zero marks an empty slot.
 */
#include "KeyTable.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

void KeyTable::prefetchSlot(uint64_t hash) const {
    if (!slots_.empty())
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void KeyTable::prefetchText(uint64_t hash) const {
    if (slots_.empty())
        return;
    const Slot& slot = slots_[hash & (slots_.size() - 1)];
    if (slot.key) {
        // A key may cross into a second line.
        __builtin_prefetch(texts_.data() + slot.at);
        __builtin_prefetch(texts_.data() + slot.at + slot.length - 1);
    }
}

uint32_t KeyTable::find(std::string_view key, uint64_t hash) {
    // Growth keeps the table at most half full, so a probe always ends on an empty slot: with 1024
    // slots, the 513th key grows it to 2048. Reinsertion uses the stored low 32 bits of the hash,
    // which place a key the same way as the full hash while the mask fits in them.
    if (2 * (at_.size() + 1) > slots_.size()) {
        std::vector<Slot> grown(std::max<size_t>(1024, 2 * slots_.size()));
        for (const auto& slot : slots_)
            if (slot.key)
                for (size_t at = slot.hash & (grown.size() - 1);; at = (at + 1) & (grown.size() - 1))
                    if (!grown[at].key) {
                        grown[at] = slot;
                        break;
                    }
        slots_ = std::move(grown);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (!slot.key) {
            slot.hash = static_cast<uint32_t>(hash);
            slot.at = static_cast<uint32_t>(texts_.size());
            slot.length = static_cast<uint32_t>(key.size());
            at_.emplace_back(slot.at, slot.length);
            texts_ += key;
            slot.key = static_cast<uint32_t>(at_.size());
            return slot.key - 1;
        }
        // A duplicate is found by hash, length and bytes and keeps its first number.
        if (slot.hash == static_cast<uint32_t>(hash) && slot.length == key.size() &&
            std::memcmp(texts_.data() + slot.at, key.data(), key.size()) == 0)
            return slot.key - 1;
    }
}

} // namespace ostrel
