// Decoding 2048 x 2048 DXT1, DXT3 and DXT5 images with the editor's
// decoders against libsquish's DecompressImage on the same blocks, the
// Preview of a 2048 x 2048 DXT5 image (decode, picture, mask, scaled copy)
// against its decode alone, and encoding a 1024 x 1024 picture with all its
// levels as DXT1 and DXT5 into bitmaps.map against libsquish's CompressImage
// with its range fit on the same level pictures, all in the same run. The
// figure is the "ratio" counter; "max_gap_ms" is the longest stretch the
// window went without handling its events during the preview or the encode.
//
// libsquish as Debian builds it spreads one image over every core through
// OpenMP; the baseline is held to one thread, as the editor's decoder runs,
// so that the ratio compares the same work.
#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/textures/BitmGlobals.h"
#include "ostrel/textures/Encoders.h"
#include "platform/ui/PictureScaling.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "tests/support/BitmapFixtures.h"

#include <squish.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int kSide = 2048;

// Blocks as a real texture has them: endpoints that follow the picture,
// indices that vary from block to block, alpha that ramps and varies.
std::string textureBlocks(int format) {
    std::string blocks = fixtures::gradientPixels(format, kSide, kSide);
    const std::string noise = fixtures::randomBytes(blocks.size(), uint32_t(format));
    const size_t step = format == 14 ? 8 : 16;
    for (size_t at = 0; at + step <= blocks.size(); at += step) {
        for (size_t i = step - 4; i < step; ++i) // colour indices
            blocks[at + i] = noise[at + i];
        if (format == 16)
            for (size_t i = 2; i < 8; ++i) // alpha indices
                blocks[at + i] = noise[at + i];
        if (format == 15)
            for (size_t i = 0; i < 8; ++i)
                blocks[at + i] = char((uint8_t(blocks[at + i]) & 0xCC) | (uint8_t(noise[at + i]) & 0x33));
    }
    return blocks;
}

PixelArray ours(int format, const std::string& blocks) {
    switch (format) {
    case 14: return BitmGlobals::DecodeDXT1(kSide, kSide, blocks);
    case 15: return BitmGlobals::DecodeDXT23(kSide, kSide, blocks);
    default: return BitmGlobals::DecodeDXT45(kSide, kSide, blocks);
    }
}

void BM_Decode(benchmark::State& state) {
    const int format = int(state.range(0));
    const int flags = format == 14 ? squish::kDxt1 : format == 15 ? squish::kDxt3 : squish::kDxt5;
    const std::string blocks = textureBlocks(format);
    // The fastest of the runs for each: a shared machine's pauses fall on one or the other.
    double base = 1e9, subject = 1e9;
    for (auto _ : state) {
        // Both make a new image: the baseline's output bytes are allocated in it too.
        auto a = Clock::now();
        std::vector<squish::u8> rgba(size_t(kSide) * kSide * 4);
        squish::DecompressImage(rgba.data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(rgba.data());
        rgba = {};
        auto b = Clock::now();
        PixelArray p = ours(format, blocks);
        benchmark::DoNotOptimize(p.data());
        p = {};
        auto c = Clock::now();
        base = std::min(base, seconds(a, b));
        subject = std::min(subject, seconds(b, c));
        state.SetIterationTime(seconds(b, c));
    }
    state.counters["ratio"] = subject / base;
    state.counters["squish_ms"] = base * 1000;
}
BENCHMARK(BM_Decode)->Arg(14)->Arg(15)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

struct PumpWatch {
    bool active = false;
    int pumps = 0;
    Clock::time_point last = Clock::now();
    double maxGap = 0;
    void pumped() {
        ++pumps;
        if (active)
            maxGap = std::max(maxGap, seconds(last, Clock::now()));
    }
};
PumpWatch gWatch;

void BM_Preview(benchmark::State& state) {
    class Window1& w = Window1();
    auto rec = std::make_shared<bitmsecondstruct>();
    rec->width = rec->height = kSide;
    rec->format = 16;
    rec->size = kSide * kSide;
    auto buffer = std::make_shared<bitmbufferstruct>();
    buffer->bin = textureBlocks(16);
    BitmGlobals::second = {nullptr, rec};
    BitmGlobals::binBuffer = {nullptr, buffer};
    w.textureimages->DeleteAllRows();
    w.textureimages->AddRow("1: 2048x2048");
    w.textureimages->setListIndex(0);
    double base = 1e9, subject = 1e9;
    for (auto _ : state) {
        auto a = Clock::now();
        auto alone = TexturePage::decodeForPreview(*rec, buffer->bin);
        benchmark::DoNotOptimize(alone->pixels.data());
        alone.reset();
        auto b = Clock::now();
        gWatch.last = Clock::now();
        gWatch.active = true;
        w.PushButton8->push();
        gWatch.pumped();
        gWatch.active = false;
        auto c = Clock::now();
        base = std::min(base, seconds(a, b));
        subject = std::min(subject, seconds(b, c));
        state.SetIterationTime(seconds(b, c));
    }
    if (w.saveImage.width() != kSide || !w.saveImage.hasMask())
        state.SkipWithError("no preview was made");
    state.counters["ratio"] = subject / base;
    state.counters["max_gap_ms"] = gWatch.maxGap * 1000;
    state.counters["pumps"] = gWatch.pumps;
}
BENCHMARK(BM_Preview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);


// A photograph-like picture: smooth shading in three channels, edges and grain.
platform::ui::Picture photo(int side, uint32_t seed) {
    platform::ui::Picture p = platform::ui::Picture::make(side, side, false);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < side; ++y) {
        uint32_t* row = p.scanLine(y);
        for (int x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 28) - 8;
            const double u = double(x) / side, v = double(y) / side;
            auto ch = [&](double phase) {
                double c = 128 + 90 * std::sin(9.0 * u + phase) * std::cos(7.0 * v - phase);
                if ((u - 0.5) * (u - 0.5) + (v - 0.4) * (v - 0.4) < 0.04 + 0.01 * phase)
                    c = 255 - c; // a shape with a hard edge
                return uint32_t(std::clamp(int(c) + grain, 0, 255));
            };
            row[x] = 0xFF000000u | ch(0.0) << 16 | ch(1.3) << 8 | ch(2.9);
        }
    }
    return p;
}

// R, G, B, A bytes of a level picture and its mask, as libsquish takes them.
std::vector<squish::u8> squishInput(const platform::ui::Picture& pic, const platform::ui::Picture& mask) {
    std::vector<squish::u8> out(size_t(pic.width()) * pic.height() * 4);
    size_t i = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) {
            const uint32_t v = pic.pixel(x, y);
            out[i++] = squish::u8(v >> 16), out[i++] = squish::u8(v >> 8), out[i++] = squish::u8(v);
            out[i++] = squish::u8(255 - (mask.pixel(x, y) >> 16 & 0xFF));
        }
    return out;
}

void BM_Encode(benchmark::State& state) {
    const int format = int(state.range(0));
    constexpr int kEncodeSide = 1024;
    constexpr int32_t kLevels = 12; // 11 levels written, 1024 x 1024 down to 1 x 1
    const int flags = (format == 14 ? squish::kDxt1 : squish::kDxt5) | squish::kColourRangeFit;
    const platform::ui::Picture pic = photo(kEncodeSide, 3);
    platform::ui::Picture mask = platform::ui::Picture::make(kEncodeSide, kEncodeSide, false);
    for (int y = 0; y < kEncodeSide; ++y) {
        uint32_t* row = mask.scanLine(y);
        for (int x = 0; x < kEncodeSide; ++x) {
            const uint32_t g = uint32_t((x / 3 + y / 5) & 0xFF);
            row[x] = 0xFF000000u | g * 0x010101u;
        }
    }
    // The level pictures the encoder makes, for the baseline.
    std::vector<std::vector<squish::u8>> levels;
    std::vector<std::pair<int, int>> sides;
    {
        platform::ui::Picture p = pic, m = mask;
        for (int32_t l = kLevels; l >= 2 && !p.isNull(); --l) {
            levels.push_back(squishInput(p, format == 14 ? platform::ui::Picture::make(p.width(), p.height()) : m));
            sides.emplace_back(p.width(), p.height());
            p = platform::ui::scaledPicture(p, p.width() / 2, p.height() / 2);
            m = platform::ui::scaledPicture(m, m.width() / 2, m.height() / 2);
        }
    }
    const int32_t blockBytes = format == 14 ? 8 : 16;
    const int64_t bytes = BitmGlobals::blockLevelsBytes(kEncodeSide, kEncodeSide, kLevels, blockBytes);
    fixtures::TempDir dir("ostrel-bench-encode");
    fixtures::writeFile(dir / "test.map", std::string(16, '\0'));
    fixtures::writeFile(dir / "bitmaps.map", std::string(size_t(bytes), '\0'));
    const platform::FolderItem map(dir / "test.map");
    const platform::ui::Picture black = platform::ui::Picture::make(kEncodeSide, kEncodeSide);
    gWatch.maxGap = 0;
    double base = 1e9, subject = 1e9;
    for (auto _ : state) {
        auto a = Clock::now();
        std::vector<squish::u8> out(static_cast<size_t>(bytes));
        size_t at = 0;
        for (size_t l = 0; l < levels.size(); ++l) {
            squish::CompressImage(levels[l].data(), sides[l].first, sides[l].second, out.data() + at, flags);
            at += size_t(squish::GetStorageRequirements(sides[l].first, sides[l].second, flags));
        }
        benchmark::DoNotOptimize(out.data());
        auto b = Clock::now();
        platform::ui::Picture p = pic, m = format == 14 ? black : mask;
        gWatch.last = Clock::now();
        gWatch.active = true;
        const PixelWrite w = format == 14 ? BitmGlobals::rgbPicToDXT1Pic(p, 0, kLevels, m, &map, bytes)
                                          : BitmGlobals::rgbPicToDXT45Pic(p, 0, kLevels, m, true, &map, bytes);
        gWatch.pumped();
        gWatch.active = false;
        auto c = Clock::now();
        if (!w.written || w.bytes != bytes || int64_t(at) != bytes) {
            state.SkipWithError(("encode failed: " + w.message).c_str());
            return;
        }
        base = std::min(base, seconds(a, b));
        subject = std::min(subject, seconds(b, c));
        state.SetIterationTime(seconds(b, c));
    }
    state.counters["ratio"] = subject / base;
    state.counters["squish_ms"] = base * 1000;
    state.counters["max_gap_ms"] = gWatch.maxGap * 1000;
}
BENCHMARK(BM_Encode)->Arg(14)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    // OpenMP reads its thread count as the library loads, before main runs.
    if (!std::getenv("OMP_NUM_THREADS")) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    platform::ui::Application runtime(argc, argv);
    startUp({});
    platform::setEventPump([] {
        gWatch.pumped();
        platform::ui::pumpEvents();
        gWatch.last = Clock::now();
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
