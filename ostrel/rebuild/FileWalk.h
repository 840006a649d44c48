// What the scan hands the closure of each structure file.
#pragma once

#include "MapBuilder.h"

#include <cstdint>
#include <string>

namespace ostrel {

// What the scan keeps of one structure file for the closure: the distinct
// dependencies its walk meets, in the order first met, with how often.
struct MapBuilder::FileWalk {
    static constexpr int32_t kUnresolved = -2;
    struct Met {
        uint32_t key = 0;   // the tag's number (tagKey)
        uint32_t times = 0; // how often the walk meets it
    };
    // Packed, as it waits for the closure with every other file's: per
    // dependency its key, then how often (putNumber each).
    std::string met;
    std::string bad; // why its elements cannot be followed; empty when they can
};

} // namespace ostrel
