// Extracting a 1 MiB meta from a map of 20,000 tags, against writing the same
// two files' bytes, measured in the same run, the two steps taking turns. The
// figure is the "ratio" counter: the median extraction over the median write,
// so that a stall of the shared machine in one iteration does not decide it.
#include "ostrel/browser/MetaExtraction.h"
#include "tests/support/SyntheticMap.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace ostrel;
namespace fs = std::filesystem;
using namespace bench;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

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
        fs::create_directories(dir / "fresh");
    }
};

void BM_ExtractBigMeta(benchmark::State& state) {
    static Scene s;
    ExtractionSource src{platform::FolderItem(s.dir / "big.map"), s.map, "Map: Blood Gulch", nullptr};
    std::vector<double> base, fresh, subject;
    for (auto _ : state) {
        // The same bytes into files that do not exist yet, as the
        // extraction's own are (it writes new files and renames them).
        fs::remove(s.dir / "fresh" / "big.mod2.meta");
        fs::remove(s.dir / "fresh" / "big.mod2.xml");
        auto f = Clock::now();
        writeBytes(s.dir / "fresh" / "big.mod2.meta", s.metaBytes);
        writeBytes(s.dir / "fresh" / "big.mod2.xml", s.xmlBytes);
        auto a = Clock::now();
        writeBytes(s.dir / "plain" / "big.mod2.meta", s.metaBytes);
        writeBytes(s.dir / "plain" / "big.mod2.xml", s.xmlBytes);
        auto b = Clock::now();
        auto r = MetaExtraction(src).saveMeta(s.map->tags[s.subject + 1], false, (s.dir / "out").string() + "/", 0, 0);
        auto c = Clock::now();
        if (r.tagsWritten != 1)
            state.SkipWithError("nothing extracted");
        fresh.push_back(seconds(f, a));
        base.push_back(seconds(a, b));
        subject.push_back(seconds(b, c));
        state.SetIterationTime(seconds(b, c));
    }
    if (fixtures::readFile(s.dir / "out/models/big/big.mod2.xml") != s.xmlBytes ||
        fixtures::readFile(s.dir / "out/models/big/big.mod2.meta") != s.metaBytes)
        state.SkipWithError("the extracted files differ");
    state.counters["write_ms"] = median(base) * 1000;
    state.counters["extract_ms"] = median(subject) * 1000;
    state.counters["ratio"] = median(subject) / median(base);
    state.counters["fresh_write_ms"] = median(fresh) * 1000;
    state.counters["ratio_fresh"] = median(subject) / median(fresh);
}
BENCHMARK(BM_ExtractBigMeta)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::getenv("BENCH_ITERATIONS") ? std::atoi(std::getenv("BENCH_ITERATIONS")) : 20);

} // namespace

BENCHMARK_MAIN();
