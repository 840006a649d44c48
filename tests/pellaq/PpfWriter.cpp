#include "tests/pellaq/PpfWriter.h"

#include <algorithm>

namespace ppftest {

namespace {

void put(Bytes& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void put(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

Bytes writePpf(const PatchSpec& spec) {
    Bytes out;
    // "PPF" + version digit + '0', then the encoding method (version - 1).
    put(out, "PPF" + std::to_string(spec.version) + "0");
    out.push_back(uint8_t(spec.version - 1));
    std::string description = spec.description;
    description.resize(50, ' ');
    put(out, description);

    if (spec.version == 2) {
        put(out, spec.imageSize, 4);
        Bytes check = spec.check.value_or(Bytes(1024, 0));
        check.resize(1024, 0);
        out.insert(out.end(), check.begin(), check.end());
    } else if (spec.version == 3) {
        out.push_back(spec.imageType);
        out.push_back(spec.check ? 1 : 0);
        out.push_back(spec.undo ? 1 : 0);
        out.push_back(0);
        if (spec.check) {
            Bytes check = *spec.check;
            check.resize(1024, 0);
            out.insert(out.end(), check.begin(), check.end());
        }
    }

    for (const Record& r : spec.records) {
        put(out, r.offset, spec.version == 3 ? 8 : 4);
        out.push_back(uint8_t(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
        if (spec.version == 3 && spec.undo) {
            Bytes undo = r.undo;
            undo.resize(r.data.size(), 0);
            out.insert(out.end(), undo.begin(), undo.end());
        }
    }

    if (spec.fileIdDiz && spec.version >= 2) {
        put(out, "@BEGIN_FILE_ID.DIZ");
        put(out, *spec.fileIdDiz);
        put(out, "@END_FILE_ID.DIZ");
        put(out, spec.storedDizLength.value_or(uint32_t(spec.fileIdDiz->size())),
            spec.version == 2 ? 4 : 2);
    }
    return out;
}

std::vector<Record> diffRecords(const Bytes& before, const Bytes& after) {
    std::vector<Record> records;
    size_t i = 0;
    const size_t n = std::min(before.size(), after.size());
    while (i < n) {
        if (before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t end = i;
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

Bytes applied(Bytes image, const std::vector<Record>& records) {
    for (const Record& r : records)
        std::copy(r.data.begin(), r.data.end(), image.begin() + std::ptrdiff_t(r.offset));
    return image;
}

Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

} // namespace ppftest
