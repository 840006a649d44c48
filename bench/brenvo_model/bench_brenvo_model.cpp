// Loading and saving a large model meta with its structure file, against one
// read of the meta and a write of both files' bytes measured in the same run.
// The figure is the "ratio" counter: the save pushes both files to the disk,
// as the program does, and so does the baseline; both write fresh files and
// rename them into place. "ratio_unsynced" compares both without pushing.
// Minor page faults per load and save, and per baseline, stand beside them.
#include "bench/BenchSupport.h"
#include "brenvo/model/Globals.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/Mod2Meta.h"
#include "tests/support/SyntheticMap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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
struct BigModel {
    fixtures::TempDir dir{"bench-brenvo"};
    fs::path map = dir / "context.map";
    fs::path meta = dir / "big.meta";
    fs::path saved = dir / "saved.meta";
    fs::path savedXml = dir / "saved.xml";
    std::string xmlBytes;

    BigModel() {
        auto spec = fixtures::sampleMap(2000, 256, 7);
        fixtures::TagSpec model;
        model.cls = "mod2";
        model.name = "models\\big\\big";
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

void BM_LoadAndSave(benchmark::State& state) {
    static BigModel big;
    const std::string metaBytes = fixtures::readFile(big.meta);
    readWhole(big.meta); // warm the cache
    readIntoMemory(big.meta);
    double base = 0, synced = 0, subject = 0, subjectSynced = 0;
    auto loadAndSave = [&] {
        typeMod2FileStructure m;
        if (!m.readFile(big.meta.string()).ok || !m.savefile(big.saved.string()).ok)
            std::abort();
        benchmark::DoNotOptimize(m.Geometries.size());
    };
    long baseFaults = 0, subjectFaults = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const long f0 = minorFaults();
        benchmark::DoNotOptimize(readIntoMemory(big.meta));
        writeBytes(big.dir / "plain.meta", metaBytes, true);
        writeBytes(big.dir / "plain.xml", big.xmlBytes, true);
        const long f1 = minorFaults();
        auto t1 = Clock::now();
        loadAndSave();
        const long f2 = minorFaults();
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(readIntoMemory(big.meta));
        writeBytes(big.dir / "plain.meta", metaBytes, false);
        writeBytes(big.dir / "plain.xml", big.xmlBytes, false);
        auto t3 = Clock::now();
        platform::BinaryStream::setDurableFlushes(false);
        loadAndSave();
        platform::BinaryStream::setDurableFlushes(true);
        auto t4 = Clock::now();
        synced += seconds(t0, t1);
        subjectSynced += seconds(t1, t2);
        base += seconds(t2, t3);
        subject += seconds(t3, t4);
        baseFaults += f1 - f0;
        subjectFaults += f2 - f1;
        state.SetIterationTime(seconds(t1, t2));
    }
    const double n = double(state.iterations());
    state.counters["meta_MiB"] = double(metaBytes.size()) / (1 << 20);
    state.counters["xml_KiB"] = double(big.xmlBytes.size()) / 1024;
    state.counters["ratio"] = subjectSynced / synced;
    state.counters["ratio_unsynced"] = subject / base;
    state.counters["faults"] = double(subjectFaults) / n;
    state.counters["base_faults"] = double(baseFaults) / n;
}
BENCHMARK(BM_LoadAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
