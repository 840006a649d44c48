// The benchmark's files: a 256 MiB image and a 64 MiB PPF 3.0 patch of
// 255-byte records, over a contiguous span of it or 1,000 bytes apart; a
// 2 MiB image and a patch of 1,048,576 one-byte records on every other byte;
// and a headless run of the engine alone.
#pragma once

#include "pellaq/GUIWrapper.h"
#include "pellaq/PPFEngine.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace benchppf {

constexpr uint64_t kImageSize = 256ull << 20;
constexpr uint64_t kPatchSize = 64ull << 20;
constexpr uint64_t kImageStart = 32ull << 20; // where the patched span begins

struct Files {
    std::filesystem::path dir;
    std::filesystem::path image, patch, copy;
    Files() {
        dir = std::filesystem::temp_directory_path() / ("bench-pellaq-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        image = dir / "image.iso";
        patch = dir / "patch.ppf";
        copy = dir / "copy.ppf";
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

inline void fill(std::vector<char>& buf, uint32_t seed) {
    uint32_t x = seed | 1;
    for (char& c : buf) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
}

inline void writeImage(const std::filesystem::path& path, uint64_t size = kImageSize) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> block(1 << 20);
    for (uint64_t done = 0; done < size; done += block.size()) {
        fill(block, uint32_t(done >> 20) + 1);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
}

// How a patch's records lie on the image.
struct Layout {
    unsigned length = 255;      // bytes per record
    uint64_t stride = 255;      // from one record's offset to the next's
    uint64_t first = kImageStart;
    uint64_t patchSize = kPatchSize; // the patch holds as many records as fit
    uint64_t records = ~0ull;        // or stops at this many
};

// As a differ emits a long changed region.
inline constexpr Layout kContiguous{};
// Changes spread over the whole image, as real patches are.
inline constexpr Layout kScattered{255, 1000, 1ull << 20, kPatchSize, ~0ull};
// Single changed bytes with an unchanged one between them.
inline constexpr uint64_t kSmallImageSize = 2ull << 20;
inline constexpr Layout kOneByte{1, 2, 0, ~0ull, 1ull << 20};

// Header without check block or undo data, then the records.
inline void writePatch(const std::filesystem::path& path, const Layout& layout = kContiguous) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> out;
    out.reserve(1 << 20);
    char header[60] = {};
    std::memcpy(header, "PPF30", 5);
    header[5] = 2;
    std::memcpy(header + 6, "benchmark patch", 15);
    out.insert(out.end(), header, header + sizeof header);
    std::vector<char> data(layout.length);
    fill(data, 99);
    uint64_t written = sizeof header;
    uint64_t offset = layout.first;
    const uint64_t take = 9 + layout.length;
    for (uint64_t i = 0; i < layout.records && written + take <= layout.patchSize; ++i) {
        for (int b = 0; b < 8; ++b)
            out.push_back(char(offset >> (8 * b)));
        out.push_back(char(layout.length));
        data[0] = char(offset);
        out.insert(out.end(), data.begin(), data.end());
        written += take;
        offset += layout.stride;
        if (out.size() >= (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

// Seconds for one run of the engine alone, taking its notifications as
// they come; -1 when the run failed.
inline double applyPatch(const std::filesystem::path& image, const std::filesystem::path& patch) {
    auto start = std::chrono::steady_clock::now();
    if (pellaq::ppfOpenFiles(image.c_str(), patch.c_str()) != 0 ||
        pellaq::ppfInitThreading() != 0 || pellaq::ppfStartPatchThread(1) != 0)
        return -1;
    bool finished = false;
    while (!finished) {
        pellaq::guiWaitForNotification(std::chrono::seconds(10));
        for (pellaq::Notification n : pellaq::guiTakeNotifications()) {
            if (n == pellaq::Notification::Error)
                return -1;
            finished = finished || n == pellaq::Notification::Finished;
        }
    }
    pellaq::guiJoinWorker();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double applyPatch(const Files& files) { return applyPatch(files.image, files.patch); }

} // namespace benchppf
