// Every tag a structure file names by an identifier, as a Tagclass (its
// first four characters, after their count as one character) and a
// Filename, once each: relocation and the closure's walk ask for the same
// key, which is then looked up once for both.
#pragma once

#include "KeyTable.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Numbered by the scan's workers as they read the files, in shards of their
// own lock each (a key's number: its number in the shard, then six bits of
// shard), so that the event loop's thread does not hold them up. A key's
// number depends on which worker met it first: what is written must depend
// on its text alone.
class TagKeys {
public:
    static constexpr int kShardBits = 6;

    // Whether workers number keys at the same time; without them the locks
    // are not taken. Set before the first key is numbered.
    void setShared(bool shared) { shared_ = shared; }

    // Where key k lies in the texts given to tagKeys; its hash is filled in there.
    struct Span {
        uint32_t at, length;
        uint64_t hash;
    };
    // The number of each key of `texts`: numbers[k] for spans[k]. Any
    // thread, at once with others when shared. Defined in the scan's unit,
    // its one caller, with tagKey and the prefetching loop over the keys.
    void tagKeys(const std::string& texts, std::vector<Span>& spans, std::vector<uint32_t>& numbers);

    // Once the scan is done.
    std::string_view keyText(uint32_t key) const {
        return (*shards_)[key & ((1u << kShardBits) - 1)].keys.text(key >> kShardBits);
    }
    // One more than the largest number any key has.
    size_t numberEnd() const {
        size_t most = 0;
        for (const auto& shard : *shards_)
            most = std::max(most, shard.keys.size());
        return most << kShardBits;
    }
    // Every key with its number, shard by shard, `shardDone()` after each.
    template <class Take, class Done>
    void forEachKey(Take take, Done shardDone) const {
        for (size_t s = 0; s < shards_->size(); ++s) {
            const KeyTable& keys = (*shards_)[s].keys;
            for (size_t k = 0; k < keys.size(); ++k)
                take(static_cast<uint32_t>((k << kShardBits) | s), keys.text(static_cast<uint32_t>(k)));
            shardDone();
        }
    }

private:
    uint32_t tagKey(std::string_view key, uint64_t hash);
    struct Shard {
        std::mutex lock;
        KeyTable keys;
    };
    // Named, not spelled out in the initialiser: clang reads a shift inside
    // template arguments there as the end of the declaration.
    using Shards = std::array<Shard, size_t{1} << kShardBits>;
    // Apart, so that the keys move with the scan's result.
    std::unique_ptr<Shards> shards_ = std::make_unique<Shards>();
    bool shared_ = true;
};

} // namespace ostrel
