// Batch export of every tag of a synthetic map of about 128 MiB with 20,000
// tags whose metas are as dense in pointers, references and lone
// identifiers as real ones, against writing the very same files' bytes in
// the same run. Figures:
//   ratio_to_plain_writes  batch export / plain writes of those bytes into
//                          new files (each folder made once, parents first,
//                          then each file created, written and closed); the
//                          median of the turns' ratios, with _low and _high
//   ratio_to_writes        batch export / the same bytes written as the export
//                          writes them (temporary file and rename)
// Target: ratio_to_plain_writes at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "bench/BenchSupport.h"
#include "platform/core/PathConfine.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/ExchangeFiles.h"
#include "zindar/MyDocument.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Fixture {
    fixtures::TempDir dir{"zindar-exchange-bench"};
    zindar::MyDocumentController controller;
    zindar::MyDocument doc{controller};
    size_t mapBytes = 0;
    size_t files = 0;
    size_t fileBytes = 0;
    bool ok = false;
    // What the export writes, made beforehand: the baseline only writes.
    struct File {
        fs::path relative;
        const std::vector<uint8_t>* meta;
        std::vector<uint8_t> refs;
    };
    std::vector<File> plan;
    // Every folder the files go into, and the folders above them, parents
    // first: what a plain writer makes once.
    std::vector<fs::path> folders;

    Fixture() {
        controller.setLogSink([](const std::string&) {});
        fixtures::BuiltMap m = fixtures::build(fixtures::denseMap(20000, 6500, 2u << 20, 3));
        mapBytes = m.bytes.size();
        ok = doc.loadDataRepresentation(m.bytes, "map");
        constexpr uint32_t kSbsp = 0x73627370;
        std::unordered_set<std::string> seen;
        for (const auto& e : doc.getIndex()) {
            const zindar::map_index& v = e->value();
            const zindar::Meta* meta = v.meta ? v.meta.get() : v.classCode() == kSbsp ? doc.getPrefixMeta() : nullptr;
            if (!meta)
                continue;
            auto c = platform::confineTagPath(v.name + "." + zindar::classChars(v.meta ? v.classCode() : kSbsp), "");
            if (!c.ok || !seen.insert(c.relative.lexically_normal().string()).second)
                continue;
            plan.push_back({c.relative, &meta->data(), meta->refsBytes()});
            files += 2;
            fileBytes += meta->data().size() + plan.back().refs.size();
        }
        std::set<fs::path> all;
        for (const auto& file : plan)
            for (fs::path at = file.relative.parent_path(); !at.empty(); at = at.parent_path())
                all.insert(at);
        folders.assign(all.begin(), all.end()); // a parent sorts before what it holds
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long minorFaults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double writePlan(Fixture& f, const fs::path& into) {
    auto t0 = Clock::now();
    for (const auto& file : f.plan) {
        fs::path full = into / file.relative;
        zindar::makeFolders(into, file.relative);
        zindar::writeFileAtomically(full, *file.meta);
        fs::path refs = full;
        refs += ".ehmrf";
        zindar::writeFileAtomically(refs, file.refs);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The unavoidable part of an export: each file made new and its bytes written.
void writeNew(const fs::path& path, std::span<const uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(fd);
}

double writePlain(Fixture& f, const fs::path& into) {
    auto t0 = Clock::now();
    for (const auto& folder : f.folders)
        if (::mkdir((into / folder).c_str(), 0755) != 0)
            std::abort();
    for (const auto& file : f.plan) {
        fs::path full = into / file.relative;
        writeNew(full, *file.meta);
        fs::path refs = full;
        refs += ".ehmrf";
        writeNew(refs, file.refs);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double exportAll(Fixture& f, const fs::path& into) {
    f.controller.setPanelHandler([&](const zindar::Panel&) { return zindar::PanelAnswer{true, into, into}; });
    auto t0 = Clock::now();
    f.doc.batchExport();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_BatchExport128MiB(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("the map did not load");
        return;
    }
    fs::path a = f.dir / "baseline", b = f.dir / "export", c = f.dir / "plain";
    double base = 0, mine = 0;
    bench::Ratios toPlain;
    long plainFaults = 0, exportFaults = 0;
    size_t alerts = 0;
    f.controller.setAlertHandler([&](const zindar::Alert&) { return ++alerts, 0; });
    // Each step into an empty folder, with nothing of the step before left
    // to flush or free.
    auto fresh = [](const fs::path& p) {
        fs::remove_all(p);
        fs::create_directory(p);
        ::sync();
    };
    for (auto _ : state) {
        fresh(a);
        base += writePlan(f, a);
        // The export and the plain writes take turns at going first.
        double t = 0, plain = 0;
        for (int k = 0; k < 2; ++k) {
            if ((state.iterations() + k) % 2 == 0) {
                fresh(c);
                const long f0 = minorFaults();
                plain = writePlain(f, c);
                plainFaults += minorFaults() - f0;
            } else {
                fresh(b);
                const long f0 = minorFaults();
                t = exportAll(f, b);
                exportFaults += minorFaults() - f0;
            }
        }
        mine += t;
        toPlain.add(t, plain);
        state.SetIterationTime(t);
    }
    if (alerts)
        state.SkipWithError("the export showed an alert");
    state.counters["ratio_to_plain_writes"] = toPlain.mid();
    state.counters["ratio_to_plain_writes_low"] = toPlain.low();
    state.counters["ratio_to_plain_writes_high"] = toPlain.high();
    state.counters["ratio_to_writes"] = mine / base;
    state.counters["map_MiB"] = double(f.mapBytes) / (1 << 20);
    state.counters["files"] = double(f.files);
    state.counters["folders"] = double(f.folders.size());
    state.counters["export_faults"] = double(exportFaults) / double(state.iterations());
    state.counters["plain_faults"] = double(plainFaults) / double(state.iterations());
    state.counters["written_MiB"] = double(f.fileBytes) / (1 << 20);
}
BENCHMARK(BM_BatchExport128MiB)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
