// A folder per fuzzing process, in memory-backed storage when there is one;
// the process works inside it and takes it for the program's default folder,
// so the model's scratch file lands there too (give the fuzzer absolute
// corpus and artifact paths, as scripts/fuzz does).
#pragma once

#include "brenvo/model/Globals.h"

#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::filesystem::path& fuzzFolder() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto d = base / ("suite-fuzz-brenvo-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::filesystem::current_path(d);
        brenvo::setDefaultFolder(platform::FolderItem(d));
        return d;
    }();
    return dir;
}
