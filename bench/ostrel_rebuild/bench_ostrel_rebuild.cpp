// A whole rebuild of a map from its extracted tag tree, against the bytes it
// cannot avoid: reading every .meta and structure file of the tree once and
// copying the source map. The "ratio" counter is the median rebuild over the
// median of that baseline, measured in the same run.
#include "bench/BenchSupport.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>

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

void BM_Rebuild(benchmark::State& state) {
    platform::setMessageBoxHook([](const std::string&) {});
    platform::setBeepHook([] {});
    fixtures::TempDir dir("bench-rebuild");
    // About the size of a multiplayer map's tag set, metas dense in pointers and identifiers.
    fixtures::MapSpec spec = fixtures::sampleMap(3000, 4096, 11);
    const auto source = fixtures::build(spec);
    source.writeTo(dir / "bloodgulch.map");
    const std::string root = dir.path().string() + "/";
    std::vector<std::string> chosen;
    std::vector<fs::path> files;
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& t = spec.tags[i];
        if (t.cls == "sbsp")
            continue;
        const fs::path meta = dir / treeFile(t.name, t.cls);
        fs::create_directories(meta.parent_path());
        writeBytes(meta, fixtures::metaFile(source, i));
        writeBytes(fs::path(meta).replace_extension(".xml"), fixtures::structureFile(spec, source, i, "Blood Gulch"));
        files.push_back(meta);
        files.push_back(fs::path(meta).replace_extension(".xml"));
        chosen.push_back(meta.string());
    }
    std::vector<double> subject, base;
    for (auto _ : state) {
        auto a = Clock::now();
        for (const auto& f : files)
            benchmark::DoNotOptimize(readWhole(f));
        copyFile(dir / "bloodgulch.map", dir / "copy.map");
        auto b = Clock::now();
        ostrel::MapBuilder builder;
        builder.defaultFolder = dir.path();
        if (!builder.BuildMap(root + "bloodgulch.map", chosen).written)
            std::abort();
        auto c = Clock::now();
        base.push_back(seconds(a, b));
        subject.push_back(seconds(b, c));
        state.SetIterationTime(seconds(b, c));
    }
    state.counters["ratio"] = median(subject) / median(base);
    state.counters["tags"] = static_cast<double>(chosen.size());
}
BENCHMARK(BM_Rebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
