// Draws from a seed alone, so a failure repeats on every machine (no
// library distribution, whose results differ between standard libraries).
#pragma once

#include <cstdint>

namespace fixtures {

struct Dice {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(s >> 33);
    }
};

} // namespace fixtures
