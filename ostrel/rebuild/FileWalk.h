// What the scan hands the closure of each structure file.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// What the scan keeps of one structure file for the closure: the distinct
// dependencies its walk meets, in the order first met, with how often.
struct FileWalk {
    static constexpr int32_t kUnresolved = -2;
    struct Met {
        uint32_t key = 0;   // the tag's number (TagKeys)
        uint32_t times = 0; // how often the walk meets it
    };
    // Packed (packWalk), as it waits for the closure with every other file's.
    std::string met;
    std::string bad; // why its elements cannot be followed; empty when they can
};

} // namespace ostrel
