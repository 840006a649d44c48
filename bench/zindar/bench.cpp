// Load, scan and save synthetic maps of about 128 MiB with 20,000 tags,
// against copying the same file in the same run. Two maps: "sparse", whose
// metas hold a few markers each, and "dense", whose metas hold a reflexive,
// a reference and a lone identifier every 128 bytes, as real metas come
// close to. Figures are ratios:
//   ratio_to_copy       open + save through the document / a copy of the file
//                       written the same way (temporary file, fsync, rename)
//   ratio_to_plain_copy the same over a plain read and write without fsync
//   peak_mem_ratio      peak resident size of a fresh process that opens and
//                       saves the map / the map's size
// Targets: ratio_to_copy within 8, peak_mem_ratio within 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string selfPath;
constexpr const char* kChildFlag = "--zindar-open-and-save";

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

std::vector<uint8_t> readAll(const fs::path& p) {
    std::vector<uint8_t> b(fs::file_size(p));
    int fd = ::open(p.c_str(), O_RDONLY);
    size_t got = 0;
    while (got < b.size()) {
        ssize_t r = ::read(fd, b.data() + got, b.size() - got);
        if (r <= 0)
            break;
        got += size_t(r);
    }
    ::close(fd);
    return b;
}

void writeAll(const fs::path& p, const std::vector<uint8_t>& b, bool sync) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t put = 0;
    while (put < b.size()) {
        ssize_t w = ::write(fd, b.data() + put, b.size() - put);
        if (w <= 0)
            break;
        put += size_t(w);
    }
    if (sync)
        ::fsync(fd);
    ::close(fd);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A copy as a careful program makes it: whole file in, temporary file out, flushed, renamed.
double safeCopy(const fs::path& from, const fs::path& to) {
    auto t0 = Clock::now();
    auto bytes = readAll(from);
    fs::path temp = to;
    temp += ".tmp";
    writeAll(temp, bytes, true);
    fs::rename(temp, to);
    return seconds(Clock::now() - t0);
}

double plainCopy(const fs::path& from, const fs::path& to) {
    auto t0 = Clock::now();
    writeAll(to, readAll(from), false);
    return seconds(Clock::now() - t0);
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

// The resident high-water mark of this process, from the kernel's own count.
double ownPeak() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024; // kB
    return -1;
}

// Peak resident size, in bytes, of a fresh process that opens and saves the
// map. The child reads its own high-water mark after the exec, so nothing of
// this process's memory is counted.
double childPeak(const fs::path& from, const fs::path& to, const fs::path& report) {
    std::string a0 = selfPath, a1 = kChildFlag, a2 = from.string(), a3 = to.string(), a4 = report.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, selfPath.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    double peak = -1;
    in >> peak;
    return peak;
}

void run(benchmark::State& state, Fixture& f) {
    fs::path copy = f.dir / "copy.map", plain = f.dir / "plain.map", saved = f.dir / "saved.map";
    // Warm the cache and check the run works at all.
    safeCopy(f.map, copy);
    if (!openAndSave(f.map, saved, &f.markers)) {
        state.SkipWithError("the map did not open and save");
        return;
    }
    double zindar = 0, safe = 0, bare = 0;
    for (auto _ : state) {
        // Each step starts with nothing left to flush from the one before.
        ::sync();
        safe += safeCopy(f.map, copy);
        ::sync();
        bare += plainCopy(f.map, plain);
        ::sync();
        auto t0 = Clock::now();
        bool ok = openAndSave(f.map, saved);
        double t = seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(ok);
        zindar += t;
        state.SetIterationTime(t);
    }
    ::sync();
    double peak = childPeak(f.map, f.dir / "child.map", f.dir / "child.peak");
    state.counters["ratio_to_copy"] = zindar / safe;
    state.counters["ratio_to_plain_copy"] = zindar / bare;
    state.counters["peak_mem_ratio"] = peak / double(f.size);
    state.counters["map_MiB"] = double(f.size) / (1 << 20);
    state.counters["markers"] = double(f.markers);
}

void BM_OpenScanAndSave128MiB_Sparse(benchmark::State& state) { run(state, sparse()); }
void BM_OpenScanAndSave128MiB_Dense(benchmark::State& state) { run(state, dense()); }
BENCHMARK(BM_OpenScanAndSave128MiB_Sparse)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenScanAndSave128MiB_Dense)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0) {
        if (!openAndSave(argv[2], argv[3]))
            return 1;
        std::ofstream(argv[4]) << ownPeak() << "\n";
        return 0;
    }
    selfPath = fs::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
