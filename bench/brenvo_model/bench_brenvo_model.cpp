// Loading and saving a large model meta with its structure file, against one
// read of the meta and a write of both files' bytes measured in the same run,
// the two sides taking turns at going first; both write fresh files and
// rename them into place. Figures:
//   ratio         neither side pushes the files to the disk: the work of the
//                 program, not the disk's (target 3)
//   ratio_synced  both push both files to the disk, as the program does; the
//                 disk decides most of it
//   each the median of the turns' ratios, with _low and _high; minor page
//   faults per load and save, and per baseline, beside them.
// And the first load and save of a process, on a heap that has touched
// nothing yet, against the first read and write of a process (neither
// pushing to the disk): first_ratio, with the fresh MiB each side touched
// (one page a fault).
#include "bench/BenchSupport.h"
#include "brenvo/model/Globals.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/Mod2Meta.h"
#include "tests/support/SyntheticMap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <cstring>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace brenvo;
namespace fs = std::filesystem;
using namespace bench;

namespace {

// The meta's bytes in memory, in one read: the model read holds as much. The
// buffer is made and touched once, outside the measurement: the load and save
// reuses its memory from one run to the next too, so neither side pays for
// first touches the other does not.
size_t readIntoMemory(const fs::path& p) {
    static std::string bytes;
    const size_t size = size_t(fs::file_size(p));
    if (bytes.size() < size)
        bytes.assign(size, '\0');
    int fd = ::open(p.c_str(), O_RDONLY);
    size_t have = 0;
    ssize_t got;
    while (have < size && (got = ::read(fd, bytes.data() + have, size - have)) > 0)
        have += size_t(got);
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
    return have;
}

// Written into a fresh file beside `p`, pushed to the disk when durable, and
// renamed over `p`, as the save does with both of its files.
void writeBytes(const fs::path& p, const std::string& bytes, bool durable) {
    const fs::path fresh = p.string() + ".new";
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || (durable && ::fsync(fd) != 0))
        std::abort();
    if (::close(fd) != 0 || ::rename(fresh.c_str(), p.c_str()) != 0)
        std::abort();
}

long minorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// A map of 2,000 tags for context, and an 8 MiB model meta placed at its
// model tag: 1,500 geometries of 42 parts, markers with instances, nodes,
// regions with permutations, and 64 shaders naming the map's shader tags.
// A child process takes the files its parent made and reads the context map.
struct BigModel {
    std::optional<fixtures::TempDir> owned;
    fs::path dir;
    fs::path map = dir / "context.map";
    fs::path meta = dir / "big.meta";
    fs::path saved = dir / "saved.meta";
    fs::path savedXml = dir / "saved.xml";
    std::string xmlBytes;
    static constexpr const char* kName = "models\\big\\big";

    explicit BigModel(const fs::path& made) : dir(made) {
        Globals::readInMap(platform::FolderItem(map));
        Globals::offsetMagic = Globals::modelDict.at(kName)->offset;
        Globals::myFileName = kName;
        xmlBytes = fixtures::readFile(savedXml);
    }

    BigModel() : owned(std::in_place, "bench-brenvo"), dir(owned->path()) {
        auto spec = fixtures::sampleMap(2000, 256, 7);
        fixtures::TagSpec model;
        model.cls = "mod2";
        model.name = kName;
        model.meta.assign(64, 0);
        spec.tags.push_back(model);
        auto built = fixtures::build(spec);
        built.writeTo(map);
        Globals::readInMap(platform::FolderItem(map));
        Globals::offsetMagic = Globals::modelDict.at(model.name)->offset;
        Globals::myFileName = model.name;

        fixtures::Mod2Spec m;
        m.address = uint32_t(Globals::uberMagic) + uint32_t(Globals::offsetMagic);
        for (int i = 0; i < 24; ++i)
            m.markers.push_back({"marker " + std::to_string(i), float(i), i % 3});
        for (int i = 0; i < 48; ++i)
            m.nodes.push_back("bip01 node " + std::to_string(i));
        for (int i = 0; i < 6; ++i)
            m.regions.push_back({"region " + std::to_string(i), {{"base"}, {"damaged"}, {"destroyed"}}});
        for (int g = 0; g < 1500; ++g) {
            fixtures::Mod2Geometry geo;
            for (int p = 0; p < 42; ++p)
                geo.parts.push_back({300 + p, 600 * p, 600 * p, 120 + p, 68 * 120 * p});
            m.geometries.push_back(geo);
        }
        std::vector<uint32_t> shaderIdents;
        for (size_t i = 0; i < spec.tags.size(); ++i)
            if (spec.tags[i].cls == "senv" || spec.tags[i].cls == "schi")
                shaderIdents.push_back(built.tags[i].ident);
        for (int i = 0; i < 64; ++i)
            m.shaders.push_back({"vnes", shaderIdents[size_t(i) % shaderIdents.size()]});
        fixtures::writeFile(meta, fixtures::buildMod2(m).bytes);

        // One save outside the measurement gives the structure file's bytes for the baseline.
        typeMod2FileStructure once;
        if (!once.readFile(meta.string()).ok || !once.savefile(saved.string()).ok)
            std::abort();
        xmlBytes = fixtures::readFile(savedXml);
    }
};

void loadAndSave(const BigModel& big) {
    typeMod2FileStructure m;
    if (!m.readFile(big.meta.string()).ok || !m.savefile(big.saved.string()).ok)
        std::abort();
    benchmark::DoNotOptimize(m.Geometries.size());
}

void plainReadAndWrite(const BigModel& big, const std::string& metaBytes, bool durable) {
    benchmark::DoNotOptimize(readIntoMemory(big.meta));
    writeBytes(big.dir / "plain.meta", metaBytes, durable);
    writeBytes(big.dir / "plain.xml", big.xmlBytes, durable);
}

BigModel& bigModel() {
    static BigModel big;
    return big;
}

void BM_LoadAndSave(benchmark::State& state) {
    BigModel& big = bigModel();
    const std::string metaBytes = fixtures::readFile(big.meta);
    readWhole(big.meta); // warm the cache
    readIntoMemory(big.meta);
    Ratios unsynced, synced;
    long baseFaults = 0, subjectFaults = 0;
    int turn = 0;
    for (auto _ : state) {
        double t[4] = {};
        for (int k = 0; k < 2; ++k) {
            if ((turn + k) % 2 == 0) {
                auto t0 = Clock::now();
                const long f0 = minorFaults();
                plainReadAndWrite(big, metaBytes, true);
                baseFaults += minorFaults() - f0;
                auto t1 = Clock::now();
                plainReadAndWrite(big, metaBytes, false);
                auto t2 = Clock::now();
                t[0] = seconds(t0, t1);
                t[1] = seconds(t1, t2);
            } else {
                auto t0 = Clock::now();
                const long f0 = minorFaults();
                loadAndSave(big);
                subjectFaults += minorFaults() - f0;
                auto t1 = Clock::now();
                platform::BinaryStream::setDurableFlushes(false);
                loadAndSave(big);
                platform::BinaryStream::setDurableFlushes(true);
                auto t2 = Clock::now();
                t[2] = seconds(t0, t1);
                t[3] = seconds(t1, t2);
            }
        }
        ++turn;
        synced.add(t[2], t[0]);
        unsynced.add(t[3], t[1]);
        state.SetIterationTime(t[3]);
    }
    const double n = double(state.iterations());
    state.counters["meta_MiB"] = double(metaBytes.size()) / (1 << 20);
    state.counters["xml_KiB"] = double(big.xmlBytes.size()) / 1024;
    state.counters["ratio"] = unsynced.mid();
    state.counters["ratio_low"] = unsynced.low();
    state.counters["ratio_high"] = unsynced.high();
    state.counters["ratio_synced"] = synced.mid();
    state.counters["ratio_synced_low"] = synced.low();
    state.counters["ratio_synced_high"] = synced.high();
    state.counters["faults"] = double(subjectFaults) / n;
    state.counters["base_faults"] = double(baseFaults) / n;
}

constexpr const char* kFirstFlag = "--first";

// A child process: the model's context read as the program reads it, then
// one side's first run timed, its seconds and page faults written to `out`.
int firstRun(const std::string& side, const fs::path& dirPath, const fs::path& out) {
    BigModel big(dirPath);
    const std::string metaBytes = side == "plain" ? fixtures::readFile(big.meta) : std::string();
    platform::BinaryStream::setDurableFlushes(false);
    const long f0 = minorFaults();
    auto t0 = Clock::now();
    if (side == "plain")
        plainReadAndWrite(big, metaBytes, false);
    else
        loadAndSave(big);
    const double t = seconds(t0, Clock::now());
    const long faults = minorFaults() - f0;
    fixtures::writeFile(out, std::to_string(t) + " " + std::to_string(faults) + "\n");
    return 0;
}

void BM_FirstLoadAndSave(benchmark::State& state) {
    BigModel& big = bigModel();
    readWhole(big.meta);
    Ratios first;
    std::vector<double> plainMs, subjectMs;
    long plainFaults = 0, subjectFaults = 0;
    int turn = 0;
    const fs::path out = big.dir / "first.out";
    auto child = [&](const char* side, double& seconds, long& faults) {
        if (spawnSelf({kFirstFlag, side, big.dir.string(), out.string()}).seconds < 0)
            return false;
        std::istringstream in(fixtures::readFile(out));
        return bool(in >> seconds >> faults);
    };
    for (auto _ : state) {
        double t[2] = {};
        long f[2] = {};
        for (int k = 0; k < 2; ++k) {
            const int side = (turn + k) % 2;
            if (!child(side == 0 ? "plain" : "program", t[side], f[side])) {
                state.SkipWithError("a child process failed");
                return;
            }
        }
        ++turn;
        first.add(t[1], t[0]);
        plainMs.push_back(t[0] * 1000);
        subjectMs.push_back(t[1] * 1000);
        plainFaults = f[0];
        subjectFaults = f[1];
        state.SetIterationTime(t[1]);
    }
    const double page = double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
    state.counters["first_ratio"] = first.mid();
    state.counters["first_ratio_low"] = first.low();
    state.counters["first_ratio_high"] = first.high();
    state.counters["first_ms"] = median(subjectMs);
    state.counters["plain_first_ms"] = median(plainMs);
    state.counters["first_faults"] = double(subjectFaults);
    state.counters["plain_first_faults"] = double(plainFaults);
    state.counters["first_touched_MiB"] = double(subjectFaults) * page;
    state.counters["plain_first_touched_MiB"] = double(plainFaults) * page;
}
BENCHMARK(BM_LoadAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstLoadAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kFirstFlag) == 0)
        return firstRun(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
