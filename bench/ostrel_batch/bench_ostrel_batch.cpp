// Batch extraction of a 128 MiB map of 20,000 tags, whose metas are as dense
// in pointers and identifiers as real ones, into an empty folder through the
// Batch Extract window, against `cp -r` of the tree it made into another
// empty folder, in the same run. "ratio" is the median extraction over the
// median copy; "peak_mem_ratio" is the extracting process's own high-water
// mark over the map's size. Each extraction runs in a fresh process, which
// reads its high-water mark itself, so the map built here is not counted.
#include "bench/BatchExtractChild.h"
#include "bench/BenchSupport.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::seconds;

namespace {

struct Fixture {
    fixtures::TempDir dir{"bench-batch"};
    fs::path map = dir / "dense.map";
    double size = 0;
    Fixture() {
        fixtures::build(fixtures::denseMap(20000, 6500, 2u << 20, 3)).writeTo(map);
        size = double(fs::file_size(map));
    }
};

double copyTree(const fs::path& from, const fs::path& to) {
    std::string cmd = "cp -r '" + from.string() + "/.' '" + to.string() + "'";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return seconds(t0, Clock::now());
}

void BM_BatchExtract128MiB(benchmark::State& state) {
    static Fixture f;
    std::vector<double> extraction, copy;
    double peak = 0;
    size_t files = 0;
    int run = 0;
    for (auto _ : state) {
        const fs::path tree = f.dir / ("tree" + std::to_string(run)), copied = f.dir / ("copy" + std::to_string(run));
        ++run;
        fs::create_directories(tree);
        fs::create_directories(copied);
        ::sync();
        bench::WindowExtraction e;
        if (!bench::extractInChild(f.map, tree, f.dir / "report", e) ||
            e.message.rfind("Batch Extraction Complete!", 0) != 0) {
            state.SkipWithError(("the extraction did not complete: " + e.message).c_str());
            return;
        }
        const double t = e.seconds, p = e.peakBytes;
        ::sync();
        const double c = copyTree(tree, copied);
        if (c < 0) {
            state.SkipWithError("cp -r failed");
            return;
        }
        files = 0;
        for (auto& e : fs::recursive_directory_iterator(tree))
            files += e.is_regular_file();
        extraction.push_back(t);
        copy.push_back(c);
        peak = std::max(peak, p);
        state.SetIterationTime(t);
        fs::remove_all(tree);
        fs::remove_all(copied);
    }
    state.counters["extract_s"] = median(extraction);
    state.counters["cp_r_s"] = median(copy);
    state.counters["ratio"] = median(extraction) / median(copy);
    state.counters["peak_mem_ratio"] = peak / f.size;
    state.counters["map_MiB"] = f.size / (1 << 20);
    state.counters["files"] = double(files);
}
BENCHMARK(BM_BatchExtract128MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::getenv("BENCH_ITERATIONS") ? std::atoi(std::getenv("BENCH_ITERATIONS")) : 3);

} // namespace

int main(int argc, char** argv) {
    if (bench::isBatchExtractChild(argc, argv))
        return bench::batchExtractChild(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
