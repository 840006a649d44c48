// The image every fuzz run patches, shared with the seed writer so that its
// check blocks can match it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzpellaq {

inline constexpr size_t kImageSize = 40 * 1024; // holds both check positions

inline const std::vector<uint8_t>& originalImage() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> b(kImageSize);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i * 7 + (i >> 8));
        return b;
    }();
    return image;
}

// How a run is driven follows from the input's size, so that a seed can ask
// for a mode and an answer by its length alone.
inline uint8_t modeFor(size_t size) { return (size & 1) ? 2 : 1; }
inline bool stopsAtWarnings(size_t size) { return size % 5 == 0; }
// Stop pressed before the run starts: warning 0 comes at the first record.
inline bool pressesStop(size_t size) { return size % 3 == 0; }

} // namespace fuzzpellaq
