// Applies PPF 3.0 patches to an image: 64 MiB of 255-byte records over a
// contiguous span and 1,000 bytes apart on a 256 MiB image, and 1,048,576
// one-byte records on a 2 MiB image. The engine, a merging applier and a
// plain applier take turns in the same run, each in every place of the order
// in turn; none of them syncs. Figures:
//   vs_merging  the engine / an applier that reads the patch once, in order,
//               and joins records lying less than 4 KiB apart into one
//               positioned write, the gaps' bytes read from the image first
//               (target 2 on every patch); the median of the turns' ratios,
//               with _low and _high
//   vs_plain    the engine / an applier that makes one positioned write per
//               run of adjacent records
//   ratio       the engine / one sequential copy of the patch file
// Page faults per run are given beside. Each side is also timed as a whole
// process of its own, started afresh (its buffers and first page touches
// counted), as a user's one run is: proc_vs_merging, proc_vs_plain.
#include "bench/pellaq/BenchFiles.h"
#include "bench/BenchSupport.h"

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

std::string readAll(const std::filesystem::path& p) {
    std::string bytes(std::filesystem::file_size(p), '\0');
    std::FILE* f = std::fopen(p.c_str(), "rb");
    const size_t got = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
    if (f)
        std::fclose(f);
    bytes.resize(got);
    return bytes;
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

// A patch's records in file order, read in pieces of the caller's buffer of
// kPatchBuffer bytes: what each applier must do first, done once for both.
constexpr size_t kPatchBuffer = size_t(1) << 20;

class PatchRecords {
public:
    PatchRecords(int fd, uint8_t* buffer) : fd_(fd), in_(buffer) {}

    // Reads the header; false for a patch too short to hold one.
    bool start() {
        fillTo(60);
        if (have_ < 60)
            return false;
        undo_ = in_[58] != 0;
        at_ = in_[57] != 0 ? 1084 : 60;
        return true;
    }

    // The next whole record; false at the patch's end.
    bool next(uint64_t& offset, size_t& n, const uint8_t*& data) {
        fillTo(9 + 2 * 255);
        if (have_ - at_ < 9)
            return false;
        const uint8_t* p = in_ + at_;
        offset = 0;
        for (int b = 7; b >= 0; --b)
            offset = offset << 8 | p[b];
        n = p[8];
        const size_t take = 9 + n * (undo_ ? 2 : 1);
        if (have_ - at_ < take)
            return false;
        data = p + 9;
        at_ += take;
        return true;
    }

private:
    // At least `need` unread bytes in the buffer, unless the patch ends first.
    void fillTo(size_t need) {
        if (have_ - at_ >= need || eof_)
            return;
        std::memmove(in_, in_ + at_, have_ - at_);
        have_ -= at_;
        at_ = 0;
        while (have_ < need && !eof_) {
            ssize_t r = read(fd_, in_ + have_, kPatchBuffer - have_);
            if (r <= 0)
                eof_ = true;
            else
                have_ += size_t(r);
        }
    }

    int fd_;
    uint8_t* in_;
    size_t have_ = 0, at_ = 0;
    bool eof_ = false, undo_ = false;
};

// An applier's image and patch, closed when it returns early.
struct OpenFiles {
    int image, patch;
    OpenFiles(const std::filesystem::path& imagePath, const std::filesystem::path& patchPath)
        : image(open(imagePath.c_str(), O_RDWR)), patch(open(patchPath.c_str(), O_RDONLY)) {}
    ~OpenFiles() { close(); }
    OpenFiles(const OpenFiles&) = delete;
    OpenFiles& operator=(const OpenFiles&) = delete;
    bool ok() const { return image >= 0 && patch >= 0; }
    void close() {
        for (int* fd : {&image, &patch})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
};

// The least an applier must do: read the patch once, in order, and write each
// run of adjacent records with one positioned write. Its buffers live on
// across runs, as the engine's do.
double plainApply(const std::filesystem::path& imagePath, const std::filesystem::path& patchPath) {
    constexpr size_t kBuffer = size_t(1) << 20;
    static std::unique_ptr<uint8_t[]> in(new uint8_t[kPatchBuffer]);
    static std::unique_ptr<uint8_t[]> run(new uint8_t[kBuffer]);
    auto start = std::chrono::steady_clock::now();
    OpenFiles files(imagePath, patchPath);
    if (!files.ok())
        return -1;
    const int image = files.image;
    PatchRecords records(files.patch, in.get());
    if (!records.start())
        return -1;
    uint64_t runStart = 0, offset = 0;
    size_t runLength = 0, n = 0;
    const uint8_t* data = nullptr;
    bool ok = true;
    while (records.next(offset, n, data)) {
        if (runLength > 0 && (offset != runStart + runLength || runLength + n > kBuffer)) {
            ok = ok && writeAll(image, run.get(), runLength, runStart);
            runLength = 0;
        }
        if (runLength == 0)
            runStart = offset;
        std::memcpy(run.get() + runLength, data, n);
        runLength += n;
    }
    ok = ok && writeAll(image, run.get(), runLength, runStart);
    files.close(); // inside the time, as the engine closes its files
    if (!ok)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The merging applier: records less than kGap bytes past the end of the run
// being gathered join it, the bytes between read from the image in pieces of
// at least kPiece; one positioned write per run, of at most kWindow bytes.
double mergingApply(const std::filesystem::path& imagePath, const std::filesystem::path& patchPath) {
    constexpr size_t kWindow = size_t(1) << 20;
    constexpr uint64_t kGap = 4096, kPiece = 64 * 1024;
    static std::unique_ptr<uint8_t[]> in(new uint8_t[kPatchBuffer]);
    static std::unique_ptr<uint8_t[]> window(new uint8_t[kWindow]);
    auto start = std::chrono::steady_clock::now();
    OpenFiles files(imagePath, patchPath);
    if (!files.ok())
        return -1;
    const int image = files.image;
    PatchRecords records(files.patch, in.get());
    if (!records.start())
        return -1;
    // The run: window[0, runEnd - runStart) is written; up to `valid` its
    // bytes are known, from records or read from the image.
    uint64_t runStart = 0, runEnd = 0, valid = 0;
    bool ok = true;
    auto flush = [&] {
        if (runEnd > runStart)
            ok = ok && writeAll(image, window.get(), size_t(runEnd - runStart), runStart);
        runStart = runEnd = valid = 0;
    };
    // Makes the image's bytes up to `to` known; false where the image ends first.
    auto readGap = [&](uint64_t to) {
        while (valid < to) {
            const uint64_t want = std::min<uint64_t>(std::max(to - valid, kPiece), runStart + kWindow - valid);
            ssize_t r = pread(image, window.get() + (valid - runStart), size_t(want), off_t(valid));
            if (r <= 0)
                return false;
            valid += uint64_t(r);
        }
        return true;
    };
    uint64_t offset = 0;
    size_t n = 0;
    const uint8_t* data = nullptr;
    while (records.next(offset, n, data)) {
        const uint64_t end = offset + n;
        const bool joins = runEnd > runStart && offset >= runStart && offset < runEnd + kGap &&
                           end - runStart <= kWindow && (offset <= valid || readGap(offset));
        if (!joins) {
            flush();
            runStart = runEnd = valid = offset;
        }
        std::memcpy(window.get() + (offset - runStart), data, n);
        runEnd = std::max(runEnd, end);
        valid = std::max(valid, end);
    }
    flush();
    files.close(); // inside the time, as the engine closes its files
    if (!ok)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plainApply(const Files& files) { return plainApply(files.image, files.patch); }
double mergingApply(const Files& files) { return mergingApply(files.image, files.patch); }

enum Side { kEngine, kMerging, kPlain };
const char* const kSideNames[] = {"engine", "merging", "plain"};

double applyWith(Side side, const std::filesystem::path& image, const std::filesystem::path& patch) {
    return side == kEngine ? applyPatch(image, patch) : side == kMerging ? mergingApply(image, patch) : plainApply(image, patch);
}

constexpr const char* kChildFlag = "--apply-once";

// Seconds for a fresh process of this program that applies the patch once
// with one of the three; its page faults into `faults`.
double applyInProcess(const Files& files, Side which, long& faults) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string side = kSideNames[which];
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

// Each applier, on a fresh image of its own, gives the engine's bytes.
bool sameAsEngine(const Files& files, uint64_t imageSize) {
    const std::filesystem::path mine = files.dir / "check.iso";
    writeImage(files.image, imageSize);
    if (applyPatch(files) < 0)
        return false;
    const std::string want = readAll(files.image);
    for (Side side : {kMerging, kPlain}) {
        writeImage(mine, imageSize);
        if (applyWith(side, mine, files.patch) < 0 || readAll(mine) != want)
            return false;
    }
    std::filesystem::remove(mine);
    return true;
}

// The three take turns on the same files, each in every place in turn.
void applyCase(benchmark::State& state, uint64_t imageSize, const Layout& layout) {
    Files files;
    writePatch(files.patch, layout);
    if (!sameAsEngine(files, imageSize)) {
        state.SkipWithError("an applier's image differs from the engine's");
        return;
    }
    copyFile(files.patch, files.copy); // warm the cache for all
    // First runs of each side: their buffers, the image in the cache.
    if (applyPatch(files) < 0 || plainApply(files) < 0 || mergingApply(files) < 0) {
        state.SkipWithError("a patch run failed");
        return;
    }
    double copyTotal = 0, total[3] = {};
    Usage used[3];
    bench::Ratios vsMerging, vsPlain;
    int turn = 0;
    for (auto _ : state) {
        double copy = copyFile(files.patch, files.copy);
        std::filesystem::remove(files.copy);
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            const Side side = Side((turn + k) % 3);
            Usage before = usageNow();
            t[side] = applyWith(side, files.image, files.patch);
            Usage after = usageNow();
            used[side].faults += after.faults - before.faults;
            used[side].cpu += after.cpu - before.cpu;
        }
        ++turn;
        if (t[kEngine] < 0 || t[kMerging] < 0 || t[kPlain] < 0) {
            state.SkipWithError("a patch run failed");
            break;
        }
        copyTotal += copy;
        for (int side = 0; side < 3; ++side)
            total[side] += t[side];
        vsMerging.add(t[kEngine], t[kMerging]);
        vsPlain.add(t[kEngine], t[kPlain]);
        state.SetIterationTime(t[kEngine]);
    }
    // Whole processes, each side in every place in turn.
    double proc[3] = {};
    long procFaults[3] = {};
    bench::Ratios procVsMerging;
    const int processRuns = 3;
    for (int i = 0; i < processRuns && !state.error_occurred(); ++i) {
        double t[3] = {};
        for (int k = 0; k < 3; ++k) {
            const Side side = Side((i + k) % 3);
            t[side] = applyInProcess(files, side, procFaults[side]);
            if (t[side] < 0) {
                state.SkipWithError("a patch process failed");
                return;
            }
            proc[side] += t[side];
        }
        procVsMerging.add(t[kEngine], t[kMerging]);
    }
    state.counters["vs_merging"] = vsMerging.mid();
    state.counters["vs_merging_low"] = vsMerging.low();
    state.counters["vs_merging_high"] = vsMerging.high();
    state.counters["vs_plain"] = vsPlain.mid();
    state.counters["vs_plain_low"] = vsPlain.low();
    state.counters["vs_plain_high"] = vsPlain.high();
    state.counters["proc_vs_merging"] = procVsMerging.mid();
    state.counters["proc_vs_plain"] = proc[kPlain] > 0 ? proc[kEngine] / proc[kPlain] : 0;
    state.counters["proc_ms"] = proc[kEngine] / processRuns * 1000;
    state.counters["merging_proc_ms"] = proc[kMerging] / processRuns * 1000;
    state.counters["proc_faults"] = double(procFaults[kEngine]) / processRuns;
    state.counters["merging_proc_faults"] = double(procFaults[kMerging]) / processRuns;
    state.counters["plain_proc_faults"] = double(procFaults[kPlain]) / processRuns;
    const double runs = double(state.iterations());
    state.counters["ratio"] = copyTotal > 0 ? total[kEngine] / copyTotal : 0;
    state.counters["engine_ms"] = runs > 0 ? total[kEngine] / runs * 1000 : 0;
    state.counters["merging_ms"] = runs > 0 ? total[kMerging] / runs * 1000 : 0;
    state.counters["plain_ms"] = runs > 0 ? total[kPlain] / runs * 1000 : 0;
    state.counters["faults"] = runs > 0 ? double(used[kEngine].faults) / runs : 0;
    state.counters["merging_faults"] = runs > 0 ? double(used[kMerging].faults) / runs : 0;
    state.counters["plain_faults"] = runs > 0 ? double(used[kPlain].faults) / runs : 0;
    state.counters["cpu_vs_merging"] = used[kMerging].cpu > 0 ? used[kEngine].cpu / used[kMerging].cpu : 0;
}

void BM_ApplyPpf3(benchmark::State& state) { applyCase(state, kImageSize, kContiguous); }
void BM_ApplyPpf3Scattered(benchmark::State& state) { applyCase(state, kImageSize, kScattered); }
void BM_ApplyPpf3OneByteRecords(benchmark::State& state) {
    applyCase(state, kSmallImageSize, kOneByte);
}

} // namespace

BENCHMARK(BM_ApplyPpf3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ApplyPpf3Scattered)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ApplyPpf3OneByteRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0) {
        for (Side side : {kEngine, kMerging, kPlain})
            if (std::strcmp(argv[2], kSideNames[side]) == 0)
                return applyWith(side, argv[3], argv[4]) < 0 ? 1 : 0;
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
