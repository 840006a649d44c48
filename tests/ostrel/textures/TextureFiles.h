// Small file helpers of the texture tests.
#pragma once

#include "platform/core/BinaryStream.h"
#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <memory>
#include <string>

namespace texture_test {

// A read-write stream over a fresh file holding `bytes`.
inline std::shared_ptr<platform::BinaryStream> streamOver(const std::filesystem::path& p, const std::string& bytes) {
    fixtures::writeFile(p, bytes);
    return platform::BinaryStream::open(p, true);
}

inline uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s.at(at))) | uint32_t(uint8_t(s.at(at + 1))) << 8 | uint32_t(uint8_t(s.at(at + 2))) << 16 |
           uint32_t(uint8_t(s.at(at + 3))) << 24;
}
inline uint16_t le16(const std::string& s, size_t at) {
    return uint16_t(uint8_t(s.at(at)) | uint8_t(s.at(at + 1)) << 8);
}

} // namespace texture_test
