// Extracting a 1 MiB meta from a map of 20,000 tags, against writing the same
// two files' bytes, measured in the same run. The figure is the "ratio" counter.
#include "ostrel/browser/MetaExtraction.h"
#include "tests/support/SyntheticMap.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace ostrel;
namespace fs = std::filesystem;
using namespace bench;

namespace {

struct Scene {
    fixtures::TempDir dir{"bench-extract"};
    fixtures::MapSpec spec = fixtures::sampleMap(20000, 256, 21);
    fixtures::BuiltMap built;
    std::shared_ptr<Map> map = std::make_shared<Map>();
    size_t subject;
    std::string metaBytes, xmlBytes;
    Scene() {
        auto big = bigModelMeta(19990);
        spec.tags.push_back(big);
        subject = spec.tags.size() - 1;
        built = fixtures::build(spec);
        built.writeTo(dir / "big.map");
        HexToDecimal::tagDict = std::make_shared<TagDict>();
        map->openFile(platform::FolderItem(dir / "big.map"));
        map->readFile();
        metaBytes = fixtures::metaFile(built, subject);
        xmlBytes = fixtures::structureFile(spec, built, subject, "Blood Gulch");
        fs::create_directories(dir / "out");
        fs::create_directories(dir / "plain");
    }
};

void BM_ExtractBigMeta(benchmark::State& state) {
    static Scene s;
    ExtractionSource src{platform::FolderItem(s.dir / "big.map"), s.map, "Map: Blood Gulch", nullptr};
    double base = 0, subject = 0;
    for (auto _ : state) {
        auto a = Clock::now();
        writeBytes(s.dir / "plain" / "big.mod2.meta", s.metaBytes);
        writeBytes(s.dir / "plain" / "big.mod2.xml", s.xmlBytes);
        auto b = Clock::now();
        auto r = MetaExtraction(src).saveMeta(s.map->tags[s.subject + 1], false, (s.dir / "out").string() + "/", 0, 0);
        auto c = Clock::now();
        if (r.tagsWritten != 1)
            state.SkipWithError("nothing extracted");
        base += seconds(a, b);
        subject += seconds(b, c);
        state.SetIterationTime(seconds(b, c));
    }
    if (fixtures::readFile(s.dir / "out/models/big/big.mod2.xml") != s.xmlBytes)
        state.SkipWithError("the structure file differs");
    state.counters["ratio"] = subject / base;
}
BENCHMARK(BM_ExtractBigMeta)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::getenv("BENCH_ITERATIONS") ? std::atoi(std::getenv("BENCH_ITERATIONS")) : 20);

} // namespace

BENCHMARK_MAIN();
