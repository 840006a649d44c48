// Writes PPF patch files from the published layout, independently of the
// engine, so tests and the fuzzer's seeds never depend on checked-in files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ppftest {

using Bytes = std::vector<uint8_t>;

struct Record {
    uint64_t offset = 0;
    Bytes data = {};
    Bytes undo = {}; // 3.0 with undo data: the image's bytes before patching
};

struct Patch {
    int version = 3;
    std::string description = "test patch";
    uint32_t imageSize = 0;      // 2.0: the size of the image the patch was made for
    std::optional<Bytes> check = {}; // 2.0 always (zeros when absent); 3.0 when set
    uint8_t imageType = 0;       // 3.0
    bool undo = false;           // 3.0: records carry undo data
    std::vector<Record> records = {};
    std::optional<std::string> fileIdDiz = {};     // 2.0 and 3.0 trailer
    std::optional<uint32_t> storedDizLength = {}; // overrides the stored length
};

Bytes writePpf(const Patch& contents);

// Records that turn `before` into `after`, in runs of at most 255 bytes; the
// undo bytes are filled in from `before`.
std::vector<Record> diffRecords(const Bytes& before, const Bytes& after);

// `image` with every record's data written over it.
Bytes applied(Bytes image, const std::vector<Record>& records);

// Deterministic filler.
Bytes pattern(size_t size, uint32_t seed);

} // namespace ppftest
