// A scratch file per fuzzing process, in memory-backed storage when there is one.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

inline std::filesystem::path scratchPath(const std::string& name) {
    std::filesystem::path dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return dir / ("suite-fuzz-" + std::to_string(getpid()) + "-" + name);
}
