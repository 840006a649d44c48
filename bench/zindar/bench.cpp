// Load, scan and save a synthetic map of about 128 MiB with 20,000 tags,
// against copying the same file in the same run. Figures are ratios:
//   ratio_to_copy      open + save through the document / a copy of the file
//                      written the same way (temporary file, fsync, rename)
//   ratio_to_plain_copy the same over a plain read and write without fsync
//   peak_mem_ratio     peak resident size of a process that opens and saves
//                      the map / the map's size
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string selfPath;

struct Fixture {
    fixtures::TempDir dir{"zindar-bench"};
    fs::path map = dir / "big.map";
    size_t size = 0;
    Fixture() {
        fixtures::BuiltMap m = fixtures::build(fixtures::sampleMap(20000, 6700, 3));
        size = m.bytes.size();
        m.writeTo(map);
    }
};

Fixture& fixture() {
    static Fixture f;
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

bool openAndSave(const fs::path& from, const fs::path& to) {
    zindar::MyDocument doc(quietController());
    return doc.readFromFile(from) && doc.writeToFile(to);
}

// Peak resident size, in bytes, of a fresh process that opens and saves the map.
double childPeak(const fs::path& from, const fs::path& to) {
    std::string a0 = selfPath, a1 = "--zindar-open-and-save", a2 = from.string(), a3 = to.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, selfPath.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(ru.ru_maxrss) * 1024;
}

void BM_OpenScanAndSave128MiB(benchmark::State& state) {
    Fixture& f = fixture();
    fs::path copy = f.dir / "copy.map", plain = f.dir / "plain.map", saved = f.dir / "saved.map";
    // Warm the cache and check the run works at all.
    safeCopy(f.map, copy);
    if (!openAndSave(f.map, saved)) {
        state.SkipWithError("the map did not open and save");
        return;
    }
    double zindar = 0, safe = 0, bare = 0;
    for (auto _ : state) {
        safe += safeCopy(f.map, copy);
        bare += plainCopy(f.map, plain);
        auto t0 = Clock::now();
        bool ok = openAndSave(f.map, saved);
        double t = seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(ok);
        zindar += t;
        state.SetIterationTime(t);
    }
    double peak = childPeak(f.map, f.dir / "child.map");
    state.counters["ratio_to_copy"] = zindar / safe;
    state.counters["ratio_to_plain_copy"] = zindar / bare;
    state.counters["peak_mem_ratio"] = peak / double(f.size);
    state.counters["map_MiB"] = double(f.size) / (1 << 20);
}
BENCHMARK(BM_OpenScanAndSave128MiB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--zindar-open-and-save") == 0)
        return openAndSave(argv[2], argv[3]) ? 0 : 1;
    selfPath = fs::read_symlink("/proc/self/exe").string();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
