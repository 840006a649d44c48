// The benchmark's files: a 256 MiB image and a 64 MiB PPF 3.0 patch of
// 255-byte records over a contiguous span of it, and a headless run of the
// engine alone.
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

inline void writeImage(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<char> block(1 << 20);
    for (uint64_t done = 0; done < kImageSize; done += block.size()) {
        fill(block, uint32_t(done >> 20) + 1);
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
}

// Header without check block or undo data, then records of 255 bytes over a
// contiguous span of the image, as a differ emits a long changed region.
inline void writePatch(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    char header[60] = {};
    std::memcpy(header, "PPF30", 5);
    header[5] = 2;
    std::memcpy(header + 6, "benchmark patch", 15);
    std::fwrite(header, 1, sizeof header, f);
    std::vector<char> data(255);
    fill(data, 99);
    uint64_t written = sizeof header;
    uint64_t offset = kImageStart;
    unsigned char head[9];
    while (written + 9 + 255 <= kPatchSize) {
        for (int i = 0; i < 8; ++i)
            head[i] = uint8_t(offset >> (8 * i));
        head[8] = 255;
        data[0] = char(offset);
        std::fwrite(head, 1, 9, f);
        std::fwrite(data.data(), 1, 255, f);
        written += 264;
        offset += 255;
    }
    std::fclose(f);
}

// Seconds for one run of the engine alone, taking its notifications as
// they come; -1 when the run failed.
inline double applyPatch(const Files& files) {
    auto start = std::chrono::steady_clock::now();
    if (pellaq::ppfOpenFiles(files.image.c_str(), files.patch.c_str()) != 0 ||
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

} // namespace benchppf
