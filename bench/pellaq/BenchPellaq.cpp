// Applies PPF 3.0 patches to an image: 64 MiB of 255-byte records over a
// contiguous span and 1,000 bytes apart on a 256 MiB image, and 1,048,576
// one-byte records on a 2 MiB image. Each reports its time as a ratio to a
// plain applier measured in the same run (the patch read once, in order; one
// positioned write per run of adjacent records; neither side syncs), and to
// one sequential copy of the patch file. Page faults per run are given beside.
// Each side is also timed as a whole process of its own, started afresh
// (its buffers and first page touches counted), as a user's one run is.
#include "bench/pellaq/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchppf;

double copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0)
        std::fwrite(buf.data(), 1, n, out);
    std::fclose(in);
    std::fclose(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool writeAll(int fd, const uint8_t* p, size_t n, uint64_t at) {
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, off_t(at));
        if (w < 0)
            return false;
        p += w;
        n -= size_t(w);
        at += uint64_t(w);
    }
    return true;
}

// The least an applier must do: read the patch once, in order, and write each
// run of adjacent records with one positioned write. Its buffers live on
// across runs, as the engine's do.
double plainApply(const std::filesystem::path& imagePath, const std::filesystem::path& patchPath) {
    constexpr size_t kBuffer = size_t(1) << 20;
    static std::unique_ptr<uint8_t[]> in(new uint8_t[kBuffer]);
    static std::unique_ptr<uint8_t[]> run(new uint8_t[kBuffer]);
    auto start = std::chrono::steady_clock::now();
    int image = open(imagePath.c_str(), O_RDWR);
    int patch = open(patchPath.c_str(), O_RDONLY);
    if (image < 0 || patch < 0)
        return -1;
    size_t have = 0, at = 0;
    bool eof = false;
    // At least `need` unread bytes in the buffer, unless the patch ends first.
    auto fillTo = [&](size_t need) {
        if (have - at >= need || eof)
            return;
        std::memmove(in.get(), in.get() + at, have - at);
        have -= at;
        at = 0;
        while (have < need && !eof) {
            ssize_t r = read(patch, in.get() + have, kBuffer - have);
            if (r <= 0)
                eof = true;
            else
                have += size_t(r);
        }
    };
    fillTo(60);
    if (have < 60)
        return -1;
    const bool undo = in[58] != 0;
    at = in[57] != 0 ? 1084 : 60;
    uint64_t runStart = 0;
    size_t runLength = 0;
    bool ok = true;
    for (;;) {
        fillTo(9 + 2 * 255);
        if (have - at < 9)
            break;
        const uint8_t* p = in.get() + at;
        uint64_t offset = 0;
        for (int b = 7; b >= 0; --b)
            offset = offset << 8 | p[b];
        const size_t n = p[8];
        const size_t take = 9 + n * (undo ? 2 : 1);
        if (have - at < take)
            break;
        if (runLength > 0 && (offset != runStart + runLength || runLength + n > kBuffer)) {
            ok = ok && writeAll(image, run.get(), runLength, runStart);
            runLength = 0;
        }
        if (runLength == 0)
            runStart = offset;
        std::memcpy(run.get() + runLength, p + 9, n);
        runLength += n;
        at += take;
    }
    ok = ok && writeAll(image, run.get(), runLength, runStart);
    close(patch);
    close(image);
    if (!ok)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plainApply(const Files& files) { return plainApply(files.image, files.patch); }

constexpr const char* kChildFlag = "--apply-once";

// Seconds for a fresh process of this program that applies the patch once
// with the engine or the plain applier; its page faults into `faults`.
double applyInProcess(const Files& files, bool engine, long& faults) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string side = engine ? "engine" : "plain";
    char* args[] = {self.data(), const_cast<char*>(kChildFlag), side.data(),
                    const_cast<char*>(files.image.c_str()), const_cast<char*>(files.patch.c_str()),
                    nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    faults += usage.ru_minflt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Usage {
    long faults = 0;
    double cpu = 0; // user and system seconds, every thread
};

Usage usageNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {u.ru_minflt, seconds(u.ru_utime) + seconds(u.ru_stime)};
}

// The engine and the plain applier take turns on the same files, each going
// first every other time.
void applyCase(benchmark::State& state, uint64_t imageSize, const Layout& layout) {
    Files files;
    writeImage(files.image, imageSize);
    writePatch(files.patch, layout);
    copyFile(files.patch, files.copy); // warm the cache for both
    // First runs of each side: their buffers, the image in the cache.
    if (applyPatch(files) < 0 || plainApply(files) < 0) {
        state.SkipWithError("a patch run failed");
        return;
    }
    double copyTotal = 0, applyTotal = 0, plainTotal = 0;
    Usage applyUsage, plainUsage;
    double applyBest = 1e9, plainBest = 1e9;
    for (auto _ : state) {
        double copy = copyFile(files.patch, files.copy);
        std::filesystem::remove(files.copy);
        double plain = 0, apply = 0;
        auto measured = [](auto run, double& seconds, Usage& used) {
            Usage before = usageNow();
            seconds = run();
            Usage after = usageNow();
            used.faults += after.faults - before.faults;
            used.cpu += after.cpu - before.cpu;
        };
        auto engineSide = [&] { measured([&] { return applyPatch(files); }, apply, applyUsage); };
        auto plainSide = [&] { measured([&] { return plainApply(files); }, plain, plainUsage); };
        if (state.iterations() % 2 == 0) {
            plainSide();
            engineSide();
        } else {
            engineSide();
            plainSide();
        }
        if (apply < 0 || plain < 0) {
            state.SkipWithError("a patch run failed");
            break;
        }
        copyTotal += copy;
        applyTotal += apply;
        plainTotal += plain;
        applyBest = std::min(applyBest, apply);
        plainBest = std::min(plainBest, plain);
        state.SetIterationTime(apply);
    }
    // Whole processes, each side first every other time.
    double procApply = 0, procPlain = 0;
    long procApplyFaults = 0, procPlainFaults = 0;
    const int processRuns = 4;
    for (int i = 0; i < processRuns && !state.error_occurred(); ++i) {
        for (bool engine : {i % 2 == 0, i % 2 != 0}) {
            double t = applyInProcess(files, engine, engine ? procApplyFaults : procPlainFaults);
            if (t < 0) {
                state.SkipWithError("a patch process failed");
                break;
            }
            (engine ? procApply : procPlain) += t;
        }
    }
    state.counters["proc_vs_plain"] = procPlain > 0 ? procApply / procPlain : 0;
    state.counters["proc_ms"] = procApply / processRuns * 1000;
    state.counters["proc_faults"] = double(procApplyFaults) / processRuns;
    state.counters["plain_proc_faults"] = double(procPlainFaults) / processRuns;
    const double runs = double(state.iterations());
    state.counters["ratio"] = copyTotal > 0 ? applyTotal / copyTotal : 0;
    state.counters["vs_plain"] = plainTotal > 0 ? applyTotal / plainTotal : 0;
    state.counters["plain_ms"] = runs > 0 ? plainTotal / runs * 1000 : 0;
    state.counters["faults"] = runs > 0 ? double(applyUsage.faults) / runs : 0;
    state.counters["plain_faults"] = runs > 0 ? double(plainUsage.faults) / runs : 0;
    // Less shaken by other work on the machine than the ratio of the totals.
    state.counters["best_vs_plain"] = applyBest / plainBest;
    state.counters["cpu_vs_plain"] = plainUsage.cpu > 0 ? applyUsage.cpu / plainUsage.cpu : 0;
}

void BM_ApplyPpf3(benchmark::State& state) { applyCase(state, kImageSize, kContiguous); }
void BM_ApplyPpf3Scattered(benchmark::State& state) { applyCase(state, kImageSize, kScattered); }
void BM_ApplyPpf3OneByteRecords(benchmark::State& state) {
    applyCase(state, kSmallImageSize, kOneByte);
}

} // namespace

BENCHMARK(BM_ApplyPpf3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ApplyPpf3Scattered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ApplyPpf3OneByteRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0) {
        bool engine = std::strcmp(argv[2], "engine") == 0;
        double t = engine ? applyPatch(argv[3], argv[4]) : plainApply(argv[3], argv[4]);
        return t < 0 ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
