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
#include <memory>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unordered_map>

using namespace ostrel;
namespace fs = std::filesystem;
using namespace bench;

namespace {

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

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

uint32_t word(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// What a reader of its own would keep of an entry: the same strings the
// editor's Tag holds, and the numbers.
struct LeanTag {
    std::string name, classA, classB, classC, totalclass;
    double ident = 0, stringOffset = 0, offset = 0;
    int32_t metasize = 0;
};
struct LeanMap {
    std::vector<LeanTag> tags;
    std::unordered_map<std::string, std::unordered_map<std::string, LeanTag*>> byClassAndName;
};

// The baseline: an independent lean reader. Positioned reads of the header,
// the index header, the entries and the span of the names; the same strings;
// a table by class and name, reserved from a count of each class; sizes
// from the offsets in index order.
void leanRead(const fs::path& p, LeanMap& m) {
    int fd = ::open(p.c_str(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    const int64_t length = st.st_size;
    unsigned char header[2048], ih[40];
    if (::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header))
        std::abort();
    const int64_t indexAt = word(header + 16);
    if (::pread(fd, ih, sizeof ih, indexAt) != ssize_t(sizeof ih))
        std::abort();
    const uint32_t magic = word(ih) - uint32_t(indexAt + 40);
    const int64_t n = std::clamp<int64_t>(int32_t(word(ih + 12)), 0, (length - indexAt - 40) / 32);
    // No zero fill of what the reads fill anyway.
    const size_t entryBytes = size_t(n) * 32;
    std::unique_ptr<unsigned char[]> entries(new unsigned char[entryBytes]);
    if (::pread(fd, entries.get(), entryBytes, indexAt + 40) != ssize_t(entryBytes))
        std::abort();
    int64_t lo = length, hi = 0;
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    for (int64_t i = 0; i < n; ++i) {
        const unsigned char* e = &entries[size_t(i) * 32];
        const int64_t at = int64_t(int32_t(word(e + 16))) - int64_t(magic);
        if (at >= 0 && at < length)
            lo = std::min(lo, at), hi = std::max(hi, at);
        const uint32_t cls = word(e);
        auto c = std::find_if(counts.begin(), counts.end(), [&](auto& x) { return x.first == cls; });
        if (c == counts.end())
            counts.push_back({cls, 1});
        else
            ++c->second;
    }
    std::unique_ptr<char[]> names;
    size_t nameBytes = 0;
    if (lo <= hi) {
        nameBytes = size_t(std::min(hi + 128, length) - lo);
        names.reset(new char[nameBytes]);
        if (::pread(fd, names.get(), nameBytes, lo) != ssize_t(nameBytes))
            std::abort();
    }
    ::close(fd);
    auto four = [](uint32_t w) { return std::string{char(w >> 24), char(w >> 16), char(w >> 8), char(w)}; };
    m.byClassAndName.reserve(counts.size());
    for (auto& [cls, count] : counts)
        m.byClassAndName[four(cls)].reserve(count);
    m.tags.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const unsigned char* e = &entries[size_t(i) * 32];
        LeanTag& t = m.tags.emplace_back();
        t.classA = four(word(e));
        t.classB = four(word(e + 4));
        t.classC = four(word(e + 8));
        t.totalclass.assign(reinterpret_cast<const char*>(e), 12);
        t.ident = int32_t(word(e + 12));
        t.stringOffset = double(int32_t(word(e + 16))) - magic;
        t.offset = double(int32_t(word(e + 20))) - magic;
        if (t.stringOffset >= 0 && t.stringOffset < double(length)) {
            const char* at = names.get() + (int64_t(t.stringOffset) - lo);
            t.name.assign(at, strnlen(at, size_t(std::min<int64_t>(128, names.get() + nameBytes - at))));
        }
        if (i >= 1)
            m.tags[size_t(i - 1)].metasize = toInt32(t.offset - m.tags[size_t(i - 1)].offset);
        m.byClassAndName[t.classA][t.name] = &t;
    }
    if (n >= 1)
        m.tags.back().metasize = toInt32(double(length) - m.tags.back().offset);
}

// The editor's read into a fresh Map, as a load makes one; the caller lets
// it go outside the measurement, as the lean side's map is.
size_t editorRead(const fs::path& p, Map& m) {
    m.openFile(platform::FolderItem(p));
    m.readFile();
    return m.tags.size();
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
    std::vector<double> whole, small, index, subject, lean;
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
        {
            LeanMap l;
            auto f = Clock::now();
            leanRead(big.path, l);
            lean.push_back(seconds(f, Clock::now()));
            benchmark::DoNotOptimize(l.tags.size());
        }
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
    // Against a lean reader of the same reads, strings and table.
    state.counters["lean_ms"] = median(lean) * 1000;
    state.counters["ratio_lean"] = median(subject) / median(lean);
}
BENCHMARK(BM_MapRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The cost per tag at 2,000, 20,000 and 60,000 tags (128-byte metas: the
// read never touches them) is not flat, the lean reader's neither: at each
// size the figure is ratio_lean, the editor's read over the lean reader's on
// the same map, the two taking turns at going first; the median of the
// turns' ratios with _low and _high, and the minor page faults of each side.
// Target: ratio_lean at most 1 at each size.
void BM_MapReadTags(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    fixtures::TempDir dir{"bench-map-tags"};
    const fs::path path = dir / "m.map";
    fixtures::build(fixtures::sampleMap(count, 128, 5)).writeTo(path);
    readWhole(path);
    std::vector<double> subject, lean, subjectFaultsEach, leanFaultsEach;
    Ratios ratios;
    long subjectFaults = 0, leanFaults = 0;
    int turn = 0;
    for (auto _ : state) {
        double t[2] = {};
        for (int k = 0; k < 2; ++k) {
            if ((turn + k) % 2 == 0) {
                HexToDecimal::tagDict = std::make_shared<TagDict>();
                HexToDecimal::orderedTagArray.assign(1, nullptr);
                auto m = std::make_unique<Map>();
                long f0 = minorFaults();
                auto a = Clock::now();
                benchmark::DoNotOptimize(editorRead(path, *m));
                auto b = Clock::now();
                long f1 = minorFaults();
                m.reset();
                // The editor's tables are let go before the other side runs.
                HexToDecimal::tagDict.reset();
                HexToDecimal::orderedTagArray.assign(1, nullptr);
                subjectFaults += f1 - f0;
                subjectFaultsEach.push_back(double(f1 - f0));
                t[0] = seconds(a, b);
            } else {
                LeanMap l;
                long f2 = minorFaults();
                auto c = Clock::now();
                leanRead(path, l);
                auto d = Clock::now();
                const long faults = minorFaults() - f2;
                leanFaults += faults;
                leanFaultsEach.push_back(double(faults));
                t[1] = seconds(c, d);
                benchmark::DoNotOptimize(l.tags.size());
            }
        }
        ++turn;
        subject.push_back(t[0]);
        lean.push_back(t[1]);
        ratios.add(t[0], t[1]);
        state.SetIterationTime(t[0]);
    }
    const double iterations = double(state.iterations());
    state.counters["tags"] = double(count);
    state.counters["ns_per_tag"] = median(subject) * 1e9 / double(count);
    state.counters["lean_ns_per_tag"] = median(lean) * 1e9 / double(count);
    state.counters["ratio_lean"] = ratios.mid();
    state.counters["ratio_lean_low"] = ratios.low();
    state.counters["ratio_lean_high"] = ratios.high();
    state.counters["faults"] = double(subjectFaults) / iterations;
    state.counters["lean_faults"] = double(leanFaults) / iterations;
    // The mean above is mostly the first read's, which grows the heap; these
    // are a read's once the heap has room.
    state.counters["faults_median"] = median(subjectFaultsEach);
    state.counters["lean_faults_median"] = median(leanFaultsEach);
}
// About as many tags read in all at each size, so that a small map's figure
// is not one stall of the shared machine.
BENCHMARK(BM_MapReadTags)->Arg(2000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapReadTags)->Arg(20000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapReadTags)->Arg(60000)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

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
