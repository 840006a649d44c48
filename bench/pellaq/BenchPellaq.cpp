// Applies a 64 MiB PPF 3.0 patch of 255-byte records to a 256 MiB image and
// reports the time as a ratio to one sequential copy of the patch file,
// measured in the same run.
#include "bench/pellaq/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchppf;

double copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
        std::fwrite(buf.data(), 1, n, out);
    std::fclose(in);
    std::fclose(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ApplyPpf3(benchmark::State& state) {
    Files files;
    writeImage(files.image);
    writePatch(files.patch);
    copyFile(files.patch, files.copy); // warm the cache for both
    double copyTotal = 0, applyTotal = 0;
    for (auto _ : state) {
        double copy = copyFile(files.patch, files.copy);
        std::filesystem::remove(files.copy);
        double apply = applyPatch(files);
        if (apply < 0) {
            state.SkipWithError("the patch run failed");
            break;
        }
        copyTotal += copy;
        applyTotal += apply;
        state.SetIterationTime(apply);
    }
    state.counters["ratio"] = copyTotal > 0 ? applyTotal / copyTotal : 0;
}

} // namespace

BENCHMARK(BM_ApplyPpf3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
