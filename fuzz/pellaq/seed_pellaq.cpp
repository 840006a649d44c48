// Writes starting inputs for the patch fuzzer: patches of every version and
// layout made by the test patch builder, against the fuzzer's own image.
#include "fuzz/pellaq/FuzzImage.h"
#include "tests/pellaq/PpfWriter.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

using ppftest::Bytes;
using ppftest::Patch;
using ppftest::Record;

const Bytes& image() { return fuzzpellaq::originalImage(); }

Bytes checkBlockAt(size_t at) { return Bytes(image().begin() + at, image().begin() + at + 1024); }

// Records that change a few runs, one crossing a 255-byte boundary, one
// ending at the image's end, with their undo bytes.
std::vector<Record> changes() {
    Bytes after = image();
    for (auto [at, n] : {std::pair<size_t, size_t>{0, 4}, {700, 300}, {0x9400, 9}, {image().size() - 5, 5}})
        for (size_t i = at; i < at + n; ++i)
            after[i] = uint8_t(~after[i]);
    return ppftest::diffRecords(image(), after);
}

// Records that grow the image: one across its end, one past it, and one of
// length 0 pointing far away.
std::vector<Record> growing(bool wide) {
    std::vector<Record> out;
    Bytes across = ppftest::pattern(40, 3);
    Bytes acrossUndo(image().end() - 8, image().end());
    acrossUndo.resize(40, 0);
    out.push_back({image().size() - 8, across, acrossUndo});
    out.push_back({image().size() + 300, ppftest::pattern(17, 4), Bytes(17, 0)});
    out.push_back({wide ? ~0ull : 0xFFFFFFFFull, {}, {}});
    return out;
}

// Pads the patch through its trailer (or, for 1.0, a last record that writes
// the bytes already there) until its length asks for `mode`, `stop` and `press`.
Bytes tuned(Patch p, uint8_t mode, bool stop, bool press) {
    for (size_t extra = 0; extra < 32; ++extra) {
        Patch q = p;
        if (q.version == 1) {
            if (extra > 0)
                q.records.push_back({16, Bytes(image().begin() + 16, image().begin() + 16 + std::ptrdiff_t(extra - 1)), {}});
        } else {
            q.fileIdDiz = q.fileIdDiz.value_or("") + std::string(extra, 'z');
        }
        Bytes out = ppftest::writePpf(q);
        if (fuzzpellaq::modeFor(out.size()) == mode && fuzzpellaq::stopsAtWarnings(out.size()) == stop &&
            fuzzpellaq::pressesStop(out.size()) == press)
            return out;
    }
    return ppftest::writePpf(p);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_pellaq <fuzz target> <folder>\n";
        return 2;
    }
    if (std::string(argv[1]) != "fuzz_pellaq_patch")
        return 0;
    std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    int count = 0;
    auto save = [&](const Bytes& bytes) {
        std::string name = out / ("seed" + std::to_string(count++) + ".ppf");
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::cerr << "cannot write " << name << "\n";
            std::exit(1);
        }
        std::fclose(f);
    };

    std::vector<Patch> patches;
    for (bool grow : {false, true}) {
        std::vector<Record> records = changes();
        if (grow)
            for (Record& r : growing(false))
                records.push_back(r);
        Patch v1;
        v1.version = 1;
        v1.records = records;
        patches.push_back(v1);

        Patch v2;
        v2.version = 2;
        v2.imageSize = uint32_t(image().size());
        v2.check = checkBlockAt(0x9320);
        v2.records = records;
        v2.fileIdDiz = "made for the fuzzer";
        patches.push_back(v2);
        v2.imageSize += 1; // warning 1
        v2.check = Bytes(1024, 0x5A); // and warning 2
        v2.fileIdDiz.reset();
        patches.push_back(v2);

        for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
            Patch v3;
            v3.version = 3;
            v3.imageType = type;
            v3.check = checkBlockAt(type == 0 ? 0x9320 : 0x80A0);
            v3.undo = true;
            v3.records = changes();
            if (grow)
                for (Record& r : growing(true))
                    v3.records.push_back(r);
            v3.fileIdDiz = std::string("v3 text\r\n");
            patches.push_back(v3);
            v3.check.reset();
            v3.undo = type == 1;
            v3.fileIdDiz.reset();
            patches.push_back(v3);
        }
    }
    for (const Patch& p : patches)
        for (uint8_t mode : {uint8_t(1), uint8_t(2)})
            for (bool stop : {false, true})
                for (bool press : {false, true})
                    save(tuned(p, mode, stop, press));
    return 0;
}
