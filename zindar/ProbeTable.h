// Open addressing with linear probing over one power-of-two array of slots,
// at most two thirds full: the probing that Zindar's flat look-up tables
// share. A slot says itself whether it is empty and what its 64-bit key is;
// what it carries beside the key is the table's own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zindar {

// Slot: default-constructed empty, with `bool empty() const` and
// `uint64_t key() const`. A slot found for insertion is filled by the caller,
// which must leave it non-empty.
template <class Slot>
class ProbeTable {
public:
    // Room for `count` keys at most two thirds full (a smaller table stays
    // in the cache; a probe run stays short); keeps what the table holds.
    void reserve(size_t count) {
        size_t capacity = 16;
        while (2 * capacity < 3 * count)
            capacity *= 2;
        if (capacity <= slots_.size())
            return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        shift_ = 64 - std::countr_zero(capacity);
        for (const Slot& s : old)
            if (!s.empty())
                *runEnd(s.key()) = s;
    }

    // The slot holding `key` and false, or an empty slot for it and true
    // (the table grows first when it would pass two thirds).
    std::pair<Slot*, bool> insert(uint64_t key) {
        if (3 * (size_ + 1) > 2 * slots_.size())
            reserve(size_ + 1);
        Slot* s = runEnd(key);
        if (!s->empty())
            return {s, false};
        ++size_;
        return {s, true};
    }

    // The slot holding `key`, or null.
    const Slot* find(uint64_t key) const {
        if (slots_.empty())
            return nullptr;
        for (size_t at = home(key);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& s = slots_[at];
            if (s.empty())
                return nullptr;
            if (s.key() == key)
                return &s;
        }
    }

    size_t size() const { return size_; }

private:
    size_t home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    // The slot of `key` in its run, or the empty slot that ends the run.
    Slot* runEnd(uint64_t key) {
        for (size_t at = home(key);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& s = slots_[at];
            if (s.empty() || s.key() == key)
                return &s;
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    int shift_ = 64;
};

} // namespace zindar
