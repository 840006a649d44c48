// sample-patch OUT.ppf: writes a small PPF 3.0 patch with undo data and a
// FILE_ID.DIZ text, to try Pellaq without a real patch.
#include "tests/pellaq/PpfWriter.h"
#include "tests/support/SyntheticMap.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

// Writes a sample PPF patch to the single path given on the command line. It exits with 2 on a
// wrong argument count, 1 on any exception and 0 otherwise. The patch diffs a 64 KiB pattern
// against a copy whose bytes 4096 to 4695 are XORed with 0x5A, so only those 600 bytes differ. It
// is version 3, with undo data and a FILE_ID.DIZ text. When the output path names a folder, that
// folder is created first.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample-patch OUT.ppf\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    try {
        const ppftest::Bytes before = ppftest::pattern(64 * 1024, 1);
        ppftest::Bytes after = before;
        for (size_t i = 4096; i < 4096 + 600; ++i)
            after[i] = static_cast<uint8_t>(after[i] ^ 0x5A);
        const ppftest::Bytes patch = ppftest::writePpf({.version = 3,
                                                        .description = "sample patch",
                                                        .undo = true,
                                                        .records = ppftest::diffRecords(before, after),
                                                        .fileIdDiz = "A sample patch for trying the patcher."});
        if (!out.parent_path().empty())
            std::filesystem::create_directories(out.parent_path());
        fixtures::writeFile(out, std::string(patch.begin(), patch.end()));
        std::printf("wrote %s\n", out.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample-patch: %s\n", e.what());
        return 1;
    }
    return 0;
}
