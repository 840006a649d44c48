/*
 * Builds PPF patch bytes and test images without the engine. writePpf lays out the 56-byte head,
 * then the version's own block, then the records, then the optional FILE_ID.DIZ trailer.
 * diffRecords turns two images into records, applied writes records over an image to give the
 * expected result, and pattern makes repeatable image contents. A test typically takes pattern,
 * changes a copy, diffs the two, and passes the records to writePpf.
 */
#include "tests/pellaq/PpfWriter.h"

#include <algorithm>

namespace ppftest {

namespace {

// Writes `width` bytes little-endian, lowest first: 0x01020304 at width 4 gives 04 03 02 01. Bits
// above `width` bytes are dropped.
void put(Bytes& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Writes the raw characters only, with no terminator or length.
void put(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

Bytes writePpf(const Patch& contents) {
    Bytes out;
    // "PPF" + version digit + '0', then the encoding method (version - 1).
    put(out, "PPF" + std::to_string(contents.version) + "0");
    // The encoding method byte, so version 3 stores 2.
    out.push_back(uint8_t(contents.version - 1));
    std::string description = contents.description;
    // Pads the description with spaces, or cuts it, to exactly 50 bytes.
    description.resize(50, ' ');
    put(out, description);

    if (contents.version == 2) {
        put(out, contents.imageSize, 4);
        // The 2.0 block is always written: a missing check becomes 1024 zeros, and a shorter or
        // longer one is padded or cut to 1024.
        Bytes check = contents.check.value_or(Bytes(1024, 0));
        check.resize(1024, 0);
        out.insert(out.end(), check.begin(), check.end());
    } else if (contents.version == 3) {
        out.push_back(contents.imageType);
        // Flag bytes: check present, undo present, then a zero byte. The 1024-byte check block
        // follows only when the flag is 1.
        out.push_back(contents.check ? 1 : 0);
        out.push_back(contents.undo ? 1 : 0);
        out.push_back(0);
        if (contents.check) {
            Bytes check = *contents.check;
            check.resize(1024, 0);
            out.insert(out.end(), check.begin(), check.end());
        }
    }

    for (const Record& r : contents.records) {
        // Offsets take 8 bytes in 3.0 and 4 bytes in 1.0 and 2.0.
        put(out, r.offset, contents.version == 3 ? 8 : 4);
        // The length fits one byte; diffRecords keeps each run at 255 bytes or less.
        out.push_back(uint8_t(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
        if (contents.version == 3 && contents.undo) {
            Bytes undo = r.undo;
            // Undo bytes are padded or cut to the data's length, so each record's undo part
            // matches its data.
            undo.resize(r.data.size(), 0);
            out.insert(out.end(), undo.begin(), undo.end());
        }
    }

    // Version 1 never gets a trailer, even when fileIdDiz is set.
    if (contents.fileIdDiz && contents.version >= 2) {
        put(out, "@BEGIN_FILE_ID.DIZ");
        put(out, *contents.fileIdDiz);
        put(out, "@END_FILE_ID.DIZ");
        // The stored length defaults to the text's size. storedDizLength lets a test store any
        // other value. It takes 4 bytes in 2.0 and 2 bytes in 3.0.
        put(out, contents.storedDizLength.value_or(uint32_t(contents.fileIdDiz->size())),
            contents.version == 2 ? 4 : 2);
    }
    return out;
}

std::vector<Record> diffRecords(const Bytes& before, const Bytes& after) {
    std::vector<Record> records;
    size_t i = 0;
    // Only the common length is compared, so bytes past the end of the shorter image produce no
    // record.
    const size_t n = std::min(before.size(), after.size());
    while (i < n) {
        if (before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        // A run stops at the first equal byte, at the common end, or at 255 bytes, so 600
        // differing bytes give runs of 255, 255 and 90.
        while (end < n && end - i < 255 && before[end] != after[end])
            ++end;
        Record r;
        r.offset = i;
        r.data.assign(after.begin() + i, after.begin() + end);
        r.undo.assign(before.begin() + i, before.begin() + end);
        records.push_back(std::move(r));
        i = end;
    }
    return records;
}

// The image is taken by value, so the caller's copy stays as it was. Every record must lie inside
// it.
Bytes applied(Bytes image, const std::vector<Record>& records) {
    for (const Record& r : records)
        std::copy(r.data.begin(), r.data.end(), image.begin() + std::ptrdiff_t(r.offset));
    return image;
}

Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    // The seed is mixed and 1 is added, so seed 0 starts the shift-and-xor state at 1, not 0.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is the low byte of the state after one step.
        b = uint8_t(x);
    }
    return out;
}

} // namespace ppftest
