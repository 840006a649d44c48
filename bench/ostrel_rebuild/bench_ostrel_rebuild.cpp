// A whole rebuild of a map from its extracted tag tree, against the bytes it
// cannot avoid: reading every .meta and structure file of the tree once and
// writing the map once. The "ratio" counter is the median rebuild over the
// median of that baseline, measured in the same run; "peak_ratio" is the
// rebuild's resident high-water mark over the map's size.
#include "bench/BenchSupport.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlReader.h"
#include "tests/support/DenseMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <malloc.h>

namespace fs = std::filesystem;
using namespace bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string treeFile(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p + "." + cls + ".meta";
}

// The resident high-water mark of this process, and its reset to what is
// resident now.
double peakBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return -1;
}
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Tree {
    fixtures::TempDir dir{"bench-rebuild"};
    std::vector<std::string> chosen;
    std::vector<fs::path> files;
    std::string mapBytes;
    size_t mapSize = 0;
};

// The map and its full tag tree, written the way extraction writes them.
void makeTree(Tree& t, size_t tags, size_t metaBytes, size_t bspBytes, uint32_t seed) {
    fixtures::MapSpec spec = fixtures::denseMap(tags, metaBytes, bspBytes, seed);
    const auto source = fixtures::build(spec);
    source.writeTo(t.dir / "dense.map");
    t.mapSize = source.bytes.size();
    const std::string root = t.dir.path().string() + "/";
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& tag = spec.tags[i];
        const fs::path meta = t.dir / treeFile(tag.name, tag.cls);
        fs::create_directories(meta.parent_path());
        std::string bytes;
        if (tag.hasMeta) {
            bytes = fixtures::metaFile(source, i);
        } else {
            // The structure BSP: its block at 0x800 and a trailer word.
            bytes = source.string().substr(0x800, spec.bsp.size());
            bytes.append(4, '\0');
        }
        writeBytes(meta, bytes);
        writeBytes(fs::path(meta).replace_extension(".xml"), fixtures::structureFile(spec, source, i, "Dense"));
        t.files.push_back(meta);
        t.files.push_back(fs::path(meta).replace_extension(".xml"));
        t.chosen.push_back(meta.string());
    }
    t.mapBytes = source.string();
}

void run(benchmark::State& state, size_t tags, size_t metaBytes, size_t bspBytes) {
    platform::setMessageBoxHook([](const std::string&) {});
    platform::setBeepHook([] {});
    platform::bindXmlReader();
    // Both sides write without forcing the bytes to the disk.
    platform::BinaryStream::setDurableFlushes(false);
    Tree t;
    makeTree(t, tags, metaBytes, bspBytes, 11);
    const std::string root = t.dir.path().string() + "/";
    std::vector<double> subject, base;
    double peak = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        size_t read = 0;
        for (const auto& f : t.files)
            read += readWhole(f);
        benchmark::DoNotOptimize(read);
        writeBytes(t.dir / "copy.map", t.mapBytes);
        auto b = Clock::now();
        // What the rebuild itself adds to what is resident already.
        resetPeak();
        const double before = peakBytes();
        auto b2 = Clock::now();
        {
            ostrel::MapBuilder builder;
            builder.defaultFolder = t.dir.path();
            if (!builder.BuildMap(root + "dense.map", t.chosen).written)
                std::abort();
        }
        auto c = Clock::now();
        peak = std::max(peak, peakBytes() - before);
        base.push_back(seconds(a, b));
        subject.push_back(seconds(b2, c));
        state.SetIterationTime(seconds(b2, c));
    }
    platform::BinaryStream::setDurableFlushes(true);
    state.counters["ratio"] = median(subject) / median(base);
    state.counters["baseline_ms"] = median(base) * 1000;
    state.counters["tags"] = static_cast<double>(t.chosen.size());
    state.counters["map_MiB"] = static_cast<double>(t.mapSize) / (1 << 20);
    state.counters["peak_ratio"] = peak / static_cast<double>(t.mapSize);
}

// 20,000 tags making a 128 MiB map, metas as dense in pointers and
// references as real ones, the tree chosen whole.
void BM_Rebuild128MiB(benchmark::State& state) { run(state, 20000, 6500, 4 << 20); }
BENCHMARK(BM_Rebuild128MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// About a multiplayer map's tag set.
void BM_Rebuild3000(benchmark::State& state) { run(state, 3000, 4096, 1 << 20); }
BENCHMARK(BM_Rebuild3000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
