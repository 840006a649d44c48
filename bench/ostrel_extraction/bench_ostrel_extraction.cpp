// Extracting a 1 MiB meta from a map of 20,000 tags, against writing the same
// two files' bytes, measured in the same run, the two sides taking turns at
// going first. Like is set against like:
//   ratio_new   into a new folder (its folders made, the two files new) /
//               plain writes that make the same folders and new files
//               (target 5)
//   ratio_over  over the pair an extraction wrote before (set aside,
//               renamed, unlinked) / plain writes over an existing pair
//               (target 2.5)
// Each is the median of the turns' ratios, with _low and _high, so that a
// stall of the shared machine in one turn does not decide it.
#include "ostrel/browser/MetaExtraction.h"
#include "tests/support/SyntheticMap.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace ostrel;
namespace fs = std::filesystem;
using namespace bench;

namespace {

long minorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// A file made new: it must not exist yet.
void writeNew(const fs::path& p, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(fd);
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
    }
};

// The plain writer's side of an extraction into a new folder: the folders
// made, then the two files made new.
void writeIntoNewFolder(const fs::path& root, const Scene& s) {
    if (::mkdir((root / "models").c_str(), 0755) != 0 || ::mkdir((root / "models/big").c_str(), 0755) != 0)
        std::abort();
    writeNew(root / "models/big/big.mod2.meta", s.metaBytes);
    writeNew(root / "models/big/big.mod2.xml", s.xmlBytes);
}

void BM_ExtractBigMeta(benchmark::State& state) {
    static Scene s;
    ExtractionSource src{platform::FolderItem(s.dir / "big.map"), s.map, "Map: Blood Gulch", nullptr};
    auto extract = [&](const fs::path& into) {
        auto r = MetaExtraction(src).saveMeta(s.map->tags[s.subject + 1], false, into.string() + "/", 0, 0);
        return r.tagsWritten == 1;
    };
    // The pair that both sides of the second comparison write over.
    fs::create_directories(s.dir / "plain/models/big");
    writeNew(s.dir / "plain/models/big/big.mod2.meta", s.metaBytes);
    writeNew(s.dir / "plain/models/big/big.mod2.xml", s.xmlBytes);
    if (!extract(s.dir / "out")) {
        state.SkipWithError("nothing extracted");
        return;
    }
    std::vector<double> newWrite, newExtract, overWrite, overExtract;
    Ratios intoNew, overPair;
    long writeFaults = 0, extractFaults = 0; // both steps of a side
    int turn = 0;
    for (auto _ : state) {
        const fs::path plainRoot = s.dir / "new-plain", extractRoot = s.dir / "new-extract";
        fs::remove_all(plainRoot);
        fs::remove_all(extractRoot);
        fs::create_directory(plainRoot);
        fs::create_directory(extractRoot);
        double w = 0, e = 0, ow = 0, oe = 0;
        bool ok = true;
        // Each side goes first every other time.
        for (int k = 0; k < 2; ++k) {
            if ((turn + k) % 2 == 0) {
                const long f0 = minorFaults();
                auto a = Clock::now();
                writeIntoNewFolder(plainRoot, s);
                auto b = Clock::now();
                writeBytes(s.dir / "plain/models/big/big.mod2.meta", s.metaBytes);
                writeBytes(s.dir / "plain/models/big/big.mod2.xml", s.xmlBytes);
                auto c = Clock::now();
                writeFaults += minorFaults() - f0;
                w = seconds(a, b);
                ow = seconds(b, c);
            } else {
                const long f0 = minorFaults();
                auto a = Clock::now();
                ok = extract(extractRoot) && ok;
                auto b = Clock::now();
                ok = extract(s.dir / "out") && ok;
                auto c = Clock::now();
                extractFaults += minorFaults() - f0;
                e = seconds(a, b);
                oe = seconds(b, c);
            }
        }
        ++turn;
        if (!ok)
            state.SkipWithError("nothing extracted");
        newWrite.push_back(w);
        newExtract.push_back(e);
        overWrite.push_back(ow);
        overExtract.push_back(oe);
        intoNew.add(e, w);
        overPair.add(oe, ow);
        state.SetIterationTime(e);
    }
    for (const char* root : {"out", "new-extract"})
        if (fixtures::readFile(s.dir / root / "models/big/big.mod2.xml") != s.xmlBytes ||
            fixtures::readFile(s.dir / root / "models/big/big.mod2.meta") != s.metaBytes)
            state.SkipWithError("the extracted files differ");
    state.counters["new_write_ms"] = median(newWrite) * 1000;
    state.counters["new_extract_ms"] = median(newExtract) * 1000;
    state.counters["ratio_new"] = intoNew.mid();
    state.counters["ratio_new_low"] = intoNew.low();
    state.counters["ratio_new_high"] = intoNew.high();
    state.counters["over_write_ms"] = median(overWrite) * 1000;
    state.counters["over_extract_ms"] = median(overExtract) * 1000;
    state.counters["ratio_over"] = overPair.mid();
    state.counters["ratio_over_low"] = overPair.low();
    state.counters["ratio_over_high"] = overPair.high();
    state.counters["extract_faults"] = double(extractFaults) / double(state.iterations());
    state.counters["write_faults"] = double(writeFaults) / double(state.iterations());
}
BENCHMARK(BM_ExtractBigMeta)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::getenv("BENCH_ITERATIONS") ? std::atoi(std::getenv("BENCH_ITERATIONS")) : 20);

} // namespace

BENCHMARK_MAIN();
