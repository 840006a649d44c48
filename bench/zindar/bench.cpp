// Load, scan and save synthetic maps of about 128 MiB with 20,000 tags,
// each as a whole process, against a process that copies the same file in
// the same run, the two taking turns at going first. Three maps: "sparse",
// whose metas hold a few markers each; "dense", whose metas hold a
// reflexive, a reference and a lone identifier every 128 bytes, as real
// metas come close to; and "denser", with twice as many. Figures:
//   ratio_to_copy   a process that opens the map as a document and saves it
//                   / a process that copies it as cp, fsync and mv do (1 MiB
//                   pieces into a new file beside the copy, fsync, rename);
//                   the median of the turns' ratios, with _low and _high
//   peak_mem_ratio  peak resident size of the process that opens and saves
//                   / the map's size
//   zindar_faults, copy_faults  page faults of each process, and the fresh
//                   MiB they touched (one page a fault)
// Targets: ratio_to_copy within 4, peak_mem_ratio at most 1.5 (dense and
// denser both).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kChildFlag = "--zindar-open-and-save";
constexpr const char* kCopyFlag = "--copy-as-cp";

struct Fixture {
    fixtures::TempDir dir{"zindar-bench"};
    fs::path map;
    size_t size = 0;
    size_t markers = 0;
    Fixture(const std::string& name, const fixtures::MapSpec& spec) : map(dir / (name + ".map")) {
        fixtures::BuiltMap m = fixtures::build(spec);
        size = m.bytes.size();
        m.writeTo(map);
    }
};

Fixture& sparse() {
    static Fixture f("sparse", fixtures::sampleMap(20000, 6700, 3));
    return f;
}

Fixture& dense() {
    static Fixture f("dense", fixtures::denseMap(20000, 6500, 2u << 20, 3));
    return f;
}

// The dense map with a second reflexive, reference and lone identifier in
// the filler half of every 128 bytes.
fixtures::MapSpec denserMap() {
    fixtures::MapSpec spec = fixtures::denseMap(20000, 6500, 2u << 20, 3);
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    for (auto& t : spec.tags) {
        if (!t.hasMeta)
            continue;
        const size_t end = t.meta.size() - 32;
        for (size_t s = 0; s + 108 <= end; s += fixtures::kDenseStride) {
            t.pointers.push_back({uint32_t(s + 68), uint32_t(next() % (t.meta.size() / 4)) * 4, int32_t(1 + next() % 8)});
            std::memset(&t.meta[s + 88], 0, 4);
            t.ids.push_back({uint32_t(s + 92), 2 + next() % (spec.tags.size() - 2), true});
            t.ids.push_back({uint32_t(s + 104), 2 + next() % (spec.tags.size() - 2), false});
        }
    }
    return spec;
}

Fixture& denser() {
    static Fixture f("denser", denserMap());
    return f;
}

zindar::MyDocumentController& quietController() {
    static zindar::MyDocumentController c;
    c.setLogSink([](const std::string&) {});
    return c;
}

bool openAndSave(const fs::path& from, const fs::path& to, size_t* markers = nullptr) {
    zindar::MyDocument doc(quietController());
    if (!doc.readFromFile(from))
        return false;
    if (markers) {
        const auto& bsp = *doc.getPrefixMeta();
        *markers = bsp.reflexives().size() + bsp.references().size() + bsp.loneids().size();
        for (const auto& e : doc.getIndex())
            if (e->value().meta) {
                const auto& m = *e->value().meta;
                *markers += m.reflexives().size() + m.references().size() + m.loneids().size();
            }
    }
    return doc.writeToFile(to);
}

// What cp, fsync and mv do: 1 MiB pieces into a new file beside the target,
// flushed, renamed over it.
bool copyAsCp(const fs::path& from, const fs::path& to) {
    fs::path temp = to;
    temp += ".tmp";
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0)
        return false;
    std::vector<char> buf(1 << 20);
    ssize_t got;
    while ((got = ::read(in, buf.data(), buf.size())) > 0)
        if (::write(out, buf.data(), size_t(got)) != got)
            return false;
    bool ok = got == 0 && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    return ok && ::rename(temp.c_str(), to.c_str()) == 0;
}

void run(benchmark::State& state, Fixture& f) {
    fs::path copy = f.dir / "copy.map", saved = f.dir / "saved.map";
    // Warm the cache and check the run works at all.
    copyAsCp(f.map, copy);
    if (!openAndSave(f.map, saved, &f.markers)) {
        state.SkipWithError("the map did not open and save");
        return;
    }
    std::vector<double> zindar, cp;
    bench::Ratios ratios;
    bench::Process lastZindar, lastCopy;
    double peak = 0;
    int turn = 0;
    for (auto _ : state) {
        // Each step starts with nothing left to flush from the one before.
        bench::Process c, z;
        for (int k = 0; k < 2; ++k) {
            ::sync();
            if ((turn + k) % 2 == 0)
                c = bench::spawnSelf({kCopyFlag, f.map.string(), copy.string()});
            else
                z = bench::spawnSelf({kChildFlag, f.map.string(), saved.string()});
        }
        ++turn;
        if (c.seconds < 0 || z.seconds < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        cp.push_back(c.seconds);
        zindar.push_back(z.seconds);
        ratios.add(z.seconds, c.seconds);
        lastCopy = c;
        lastZindar = z;
        peak = std::max(peak, z.peakMiB);
        state.SetIterationTime(z.seconds);
    }
    state.counters["ratio_to_copy"] = ratios.mid();
    state.counters["ratio_to_copy_low"] = ratios.low();
    state.counters["ratio_to_copy_high"] = ratios.high();
    state.counters["zindar_ms"] = bench::median(zindar) * 1000;
    state.counters["copy_ms"] = bench::median(cp) * 1000;
    state.counters["zindar_faults"] = double(lastZindar.faults);
    state.counters["copy_faults"] = double(lastCopy.faults);
    state.counters["zindar_touched_MiB"] = lastZindar.touchedMiB();
    state.counters["copy_touched_MiB"] = lastCopy.touchedMiB();
    state.counters["peak_mem_ratio"] = peak * (1 << 20) / double(f.size);
    state.counters["map_MiB"] = double(f.size) / (1 << 20);
    state.counters["markers"] = double(f.markers);
}

void BM_OpenScanAndSave128MiB_Sparse(benchmark::State& state) { run(state, sparse()); }
void BM_OpenScanAndSave128MiB_Dense(benchmark::State& state) { run(state, dense()); }
BENCHMARK(BM_OpenScanAndSave128MiB_Sparse)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
void BM_OpenScanAndSave128MiB_Denser(benchmark::State& state) { run(state, denser()); }
BENCHMARK(BM_OpenScanAndSave128MiB_Dense)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenScanAndSave128MiB_Denser)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kCopyFlag) == 0) {
        const bool ok = copyAsCp(argv[2], argv[3]);
        bench::reportPeak();
        return ok ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) {
        const bool ok = openAndSave(argv[2], argv[3]);
        bench::reportPeak();
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
