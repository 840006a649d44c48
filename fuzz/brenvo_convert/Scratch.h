// A folder per fuzzing process, in memory-backed storage when there is one,
// for the model files the readers open; beeps are silenced.
#pragma once

#include "platform/core/Runtime.h"

#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::filesystem::path& convertFuzzFolder() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto d = base / ("suite-fuzz-brenvo-convert-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        platform::setBeepHook([] {});
        return d;
    }();
    return dir;
}
