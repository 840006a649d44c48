// Map reading and meta injection, each against a plain file copy or read of
// the same bytes measured in the same run. The figure is the "ratio" counter.
#include "ostrel/mapfile/Map.h"
#include "ostrel/mapfile/MapNames.h"
#include "platform/core/Runtime.h"
#include "tests/support/SyntheticMap.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace ostrel;
namespace fs = std::filesystem;
using namespace bench;

namespace {

struct BigMap {
    fixtures::TempDir dir{"bench-map"};
    fs::path path = dir / "big.map";
    BigMap() {
        auto spec = fixtures::sampleMap(20000, 128u * 1024 * 1024 / 20000, 11);
        fixtures::build(spec).writeTo(path);
    }
};

void BM_MapRead(benchmark::State& state) {
    static BigMap big;
    readWhole(big.path); // warm the cache
    double base = 0, subject = 0;
    for (auto _ : state) {
        // The tables of the previous map are let go outside the measurement.
        HexToDecimal::tagDict = std::make_shared<TagDict>();
        HexToDecimal::orderedTagArray.assign(1, nullptr);
        auto a = Clock::now();
        benchmark::DoNotOptimize(readWhole(big.path));
        auto b = Clock::now();
        Map m;
        m.openFile(platform::FolderItem(big.path));
        m.readFile();
        auto c = Clock::now();
        benchmark::DoNotOptimize(m.tags.size());
        base += seconds(a, b);
        subject += seconds(b, c);
        state.SetIterationTime(seconds(b, c));
    }
    state.counters["file_MiB"] = double(fs::file_size(big.path)) / (1 << 20);
    state.counters["ratio"] = subject / base;
}
BENCHMARK(BM_MapRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

struct BigMeta {
    fixtures::TempDir dir{"bench-inject"};
    fixtures::MapSpec spec;
    fixtures::BuiltMap built;
    fs::path map = dir / "target.map";
    fs::path meta = dir / "big.meta";
    fs::path xml = dir / "big.xml";
    BigMeta() {
        spec = fixtures::sampleMap(200, 256, 3);
        auto big = bigModelMeta(190);
        spec.tags.push_back(big);
        built = fixtures::build(spec);
        built.writeTo(map);
        size_t last = spec.tags.size() - 1;
        fixtures::writeFile(meta, fixtures::metaFile(built, last));
        fixtures::writeFile(xml, fixtures::structureFile(spec, built, last, "Blood Gulch"));
    }
};

void BM_InjectMeta(benchmark::State& state) {
    static BigMeta b;
    HexToDecimal::tagDict = std::make_shared<TagDict>();
    Map m;
    m.openFile(platform::FolderItem(b.map));
    m.readFile();
    auto tag = m.tags.back();
    readWhole(b.meta);
    readWhole(b.xml);
    double base = 0, subject = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        copyFile(b.meta, b.dir / "copy.meta");
        copyFile(b.xml, b.dir / "copy.xml");
        auto c = Clock::now();
        auto r = m.injectMeta(platform::FolderItem(b.meta), tag, 0);
        auto d = Clock::now();
        if (!r.relocated)
            state.SkipWithError("injection did not relocate");
        base += seconds(a, c);
        subject += seconds(c, d);
        state.SetIterationTime(seconds(c, d));
    }
    state.counters["items"] = 10000;
    state.counters["ratio"] = subject / base;
}
BENCHMARK(BM_InjectMeta)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
