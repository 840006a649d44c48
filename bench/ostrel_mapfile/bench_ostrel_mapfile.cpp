// Map reading and meta injection, each against plain reads or copies of the
// bytes measured in the same run, the steps taking turns. The figures are the
// "ratio" counters: the median of the step over the median of its baseline,
// so that a stall of the shared machine in one iteration does not decide them.
#include "ostrel/mapfile/Map.h"
#include "ostrel/mapfile/MapNames.h"
#include "platform/core/Runtime.h"
#include "tests/support/SyntheticMap.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace ostrel;
namespace fs = std::filesystem;
using namespace bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One sequential read of n bytes from offset `from`, in 1 MiB pieces.
size_t readRange(const fs::path& p, off_t from, size_t n) {
    int fd = ::open(p.c_str(), O_RDONLY);
    std::vector<char> buf(1 << 20);
    size_t total = 0;
    while (total < n) {
        ssize_t got = ::pread(fd, buf.data(), std::min(buf.size(), n - total), from + off_t(total));
        if (got <= 0)
            break;
        total += size_t(got);
    }
    ::close(fd);
    return total;
}

// A map of 20,000 tags with metas of about 6.4 KiB (129 MiB in all); the
// same tags with 128-byte metas; and where the index and names of the first lie.
struct BigMap {
    fixtures::TempDir dir{"bench-map"};
    fs::path path = dir / "big.map";
    fs::path small = dir / "small.map";
    uint32_t indexAt = 0, indexAndNames = 0;
    BigMap() {
        auto spec = fixtures::sampleMap(20000, 128u * 1024 * 1024 / 20000, 11);
        auto built = fixtures::build(spec);
        built.writeTo(path);
        indexAt = built.indexOffset;
        indexAndNames = built.metasOffset - built.indexOffset;
        for (auto& t : spec.tags) {
            if (!t.hasMeta)
                continue;
            t.meta.resize(128);
            std::erase_if(t.pointers, [](const fixtures::PointerSpec& p) { return p.location + 4 > 128; });
            for (auto& p : t.pointers)
                p.target %= 128;
            std::erase_if(t.ids, [](const fixtures::IdSpec& id) { return id.location + 4 > 128; });
        }
        fixtures::build(spec).writeTo(small);
    }
};

void BM_MapRead(benchmark::State& state) {
    static BigMap big;
    readWhole(big.path); // warm the cache
    readWhole(big.small);
    std::vector<double> whole, small, index, subject;
    for (auto _ : state) {
        // The tables of the previous map are let go outside the measurement.
        HexToDecimal::tagDict = std::make_shared<TagDict>();
        HexToDecimal::orderedTagArray.assign(1, nullptr);
        auto a = Clock::now();
        benchmark::DoNotOptimize(readWhole(big.path));
        auto b = Clock::now();
        benchmark::DoNotOptimize(readWhole(big.small));
        auto c = Clock::now();
        benchmark::DoNotOptimize(readRange(big.path, big.indexAt, big.indexAndNames));
        auto d = Clock::now();
        Map m;
        m.openFile(platform::FolderItem(big.path));
        m.readFile();
        auto e = Clock::now();
        benchmark::DoNotOptimize(m.tags.size());
        whole.push_back(seconds(a, b));
        small.push_back(seconds(b, c));
        index.push_back(seconds(c, d));
        subject.push_back(seconds(d, e));
        state.SetIterationTime(seconds(d, e));
    }
    state.counters["file_MiB"] = double(fs::file_size(big.path)) / (1 << 20);
    state.counters["small_MiB"] = double(fs::file_size(big.small)) / (1 << 20);
    state.counters["read_ms"] = median(subject) * 1000;
    // Against a read of the whole 129 MiB file; of the same tags' map with
    // 128-byte metas; and of just the index and names that reading touches.
    state.counters["ratio"] = median(subject) / median(whole);
    state.counters["ratio_small_map"] = median(subject) / median(small);
    state.counters["ratio_index_names"] = median(subject) / median(index);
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
    std::vector<double> base, subject;
    for (auto _ : state) {
        // The copies go into files that do not exist yet, as new files do.
        fs::remove(b.dir / "copy.meta");
        fs::remove(b.dir / "copy.xml");
        auto a = Clock::now();
        copyFile(b.meta, b.dir / "copy.meta");
        copyFile(b.xml, b.dir / "copy.xml");
        auto c = Clock::now();
        auto r = m.injectMeta(platform::FolderItem(b.meta), tag, 0);
        auto d = Clock::now();
        if (!r.relocated)
            state.SkipWithError("injection did not relocate");
        base.push_back(seconds(a, c));
        subject.push_back(seconds(c, d));
        state.SetIterationTime(seconds(c, d));
    }
    state.counters["items"] = 10000;
    state.counters["copy_ms"] = median(base) * 1000;
    state.counters["inject_ms"] = median(subject) * 1000;
    state.counters["ratio"] = median(subject) / median(base);
}
BENCHMARK(BM_InjectMeta)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
