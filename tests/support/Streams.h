// A stream on a file made for a test, emptied when it stands: the product
// writes files only through platform/core/FileReplace.h.
#pragma once

#include "platform/core/BinaryStream.h"
#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <memory>

namespace fixtures {

inline std::shared_ptr<platform::BinaryStream> createStream(const std::filesystem::path& path) {
    writeFile(path, "");
    return platform::BinaryStream::open(path, true);
}

} // namespace fixtures
