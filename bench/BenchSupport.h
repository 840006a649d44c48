// Small timing and file helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

#include "bench/PeakReport.h"
#include "tests/support/SyntheticMap.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Process {
    double seconds = -1; // -1: it could not be started or did not exit cleanly
    long faults = 0;
    double peakMiB = 0; // resident high-water mark, when the child told it (reportPeak)
    // Fresh pages the process touched, one a fault: what it zeroed or mapped.
    double touchedMiB() const { return double(faults) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20); }
};

// A run of a program, timed from spawn to exit, with the page faults it took
// and its peak resident size.
inline Process spawnProgram(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Process p;
    const std::string peakFile = (std::filesystem::temp_directory_path() / ("bench-peak-" + std::to_string(::getpid()))).string();
    ::unlink(peakFile.c_str());
    ::setenv("BENCH_PEAK_TO", peakFile.c_str(), 1);
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return p;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return p;
    p.seconds = seconds(t0, Clock::now());
    p.faults = usage.ru_minflt + usage.ru_majflt;
    if (std::FILE* peak = std::fopen(peakFile.c_str(), "r")) {
        long kib = 0;
        if (std::fscanf(peak, "%ld", &kib) == 1)
            p.peakMiB = double(kib) / 1024;
        std::fclose(peak);
        ::unlink(peakFile.c_str());
    }
    return p;
}

// A run of this benchmark program in one of its child roles.
inline Process spawnSelf(std::vector<std::string> args) {
    return spawnProgram(std::filesystem::read_symlink("/proc/self/exe").string(), std::move(args));
}

inline double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double lowest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double highest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Ratios of the pairs measured side by side, one per turn: their median and
// their spread, so one stall of the shared machine neither decides nor hides.
struct Ratios {
    std::vector<double> each;
    void add(double subject, double base) {
        if (base > 0)
            each.push_back(subject / base);
    }
    double mid() const { return median(each); }
    double low() const { return lowest(each); }
    double high() const { return highest(each); }
};

// One sequential read of a whole file, in 1 MiB pieces.
inline size_t readWhole(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY);
    std::vector<char> buf(1 << 20);
    size_t total = 0;
    ssize_t got;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0)
        total += size_t(got);
    ::close(fd);
    return total;
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    ::close(fd);
}

inline void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(1 << 20);
    ssize_t got;
    while ((got = ::read(in, buf.data(), buf.size())) > 0)
        if (::write(out, buf.data(), size_t(got)) != got)
            std::abort();
    ::close(in);
    ::close(out);
}

// A 1 MiB model meta with 10,000 items: pointers into itself, and identifiers
// of tags 2 to 2 + referenced - 1 spread over the index.
inline fixtures::TagSpec bigModelMeta(uint32_t referenced) {
    fixtures::TagSpec big;
    big.cls = "mod2";
    big.name = "models\\big\\big";
    big.meta.assign(1 << 20, 0x01);
    for (uint32_t i = 0; i < 10000; ++i) {
        uint32_t at = 16 + i * 104;
        if (i % 2)
            big.pointers.push_back({at, (at * 7) % (1u << 20), int32_t(i % 9)});
        else
            big.ids.push_back({at, 2 + (i * 7919) % referenced, i % 4 != 0});
    }
    return big;
}

} // namespace bench
