// A whole rebuild of a map from its extracted tag tree, as a process of its
// own the way a user waits for it, against the bytes it cannot avoid: a
// process that reads every .meta and structure file of the tree once, copies
// the source's bytes below its index and writes the metas into a new map
// (fsync, then rename), one thread. Both sides fsync, write a fresh file and
// start with nothing dirty in the page cache.
//
// "ratio_1core" is the median rebuild over the median baseline, both pinned
// to the same one core; "ratio_cores" the rebuild free to use every core over the
// same baseline. Page faults and the first-touched MiB they stand for are
// given for both sides; "peak_ratio" is the rebuild's resident high-water
// mark over the map's size. BM_RebuildPerTag gives the rebuild's CPU time
// per tag at 2,000, 20,000 and 60,000 tags, and the larger two over the
// first.
#include "bench/BenchSupport.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlReader.h"
#include "tests/support/DenseMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr const char* kRebuildChild = "--rebuild-child";
constexpr const char* kBaselineChild = "--baseline-child";
std::string selfPath;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string treeFile(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p + "." + cls + ".meta";
}

// The last core this process may use, or BENCH_CPU: the first one is where
// other pinned work on a shared machine tends to go.
void pinToOneCore() {
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0)
        std::abort();
    int cpu = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all))
            cpu = c;
    if (const char* chosen = std::getenv("BENCH_CPU"))
        cpu = std::atoi(chosen);
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        std::abort();
}

std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The child that rebuilds: dir holds dense.map, its tree and chosen.txt.
int rebuildChild(const fs::path& dir, bool pinned) {
    if (pinned)
        pinToOneCore();
    platform::setMessageBoxHook([](const std::string&) {});
    platform::setBeepHook([] {});
    platform::bindXmlReader();
    bool written = false;
    {
        ostrel::MapBuilder builder;
        builder.defaultFolder = dir;
        written = builder.BuildMap(dir.string() + "/dense.map", lines(dir / "chosen.txt")).written;
    }
    // The high-water mark from here: a spawned child's usage would count the
    // parent's memory it shared before the exec.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            std::ofstream(dir / "peak.txt") << std::stod(line.substr(6)) * 1024 << "\n";
    return written ? 0 : 1;
}

// The child that does the unavoidable part: every file of the tree read
// once, the source below its index and the metas written into a new map of
// the rebuilt map's length, through one reused buffer.
int baselineChild(const fs::path& dir, bool pinned) {
    if (pinned)
        pinToOneCore();
    const auto plan = lines(dir / "plan.txt"); // below-index bytes, map length, then the files
    const int64_t below = std::stoll(plan.at(0)), length = std::stoll(plan.at(1));
    const fs::path temp = dir / "copy.map.part", out = dir / "copy.map";
    const int o = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buf(4 << 20);
    auto put = [&](const char* p, size_t n) {
        if (::write(o, p, n) != ssize_t(n))
            std::abort();
    };
    int64_t written = 0;
    {
        const int in = ::open((dir / "dense.map").c_str(), O_RDONLY);
        for (int64_t at = 0; at < below;) {
            const ssize_t got = ::read(in, buf.data(), size_t(std::min<int64_t>(buf.size(), below - at)));
            if (got <= 0)
                std::abort();
            put(buf.data(), size_t(got));
            at += got;
        }
        ::close(in);
        written = below;
    }
    for (size_t k = 2; k < plan.size(); ++k) {
        const int in = ::open(plan[k].c_str(), O_RDONLY);
        size_t have = 0;
        for (ssize_t got; (got = ::read(in, buf.data() + have, buf.size() - have)) > 0;)
            have += size_t(got);
        ::close(in);
        if (plan[k].size() > 5 && plan[k].compare(plan[k].size() - 5, 5, ".meta") == 0 && have >= 4) {
            put(buf.data(), have - 4);
            written += int64_t(have) - 4;
        }
    }
    if (written < length && ::ftruncate(o, length) != 0)
        std::abort();
    if (::fsync(o) != 0 || ::close(o) != 0 || ::rename(temp.c_str(), out.c_str()) != 0)
        std::abort();
    return 0;
}

struct Usage {
    double wall = 0, cpu = 0;
    double minflt = 0, majflt = 0;
    double maxrss = 0; // bytes, as the rebuilding child saw its own
};

// One child, timed from spawn to exit, with its own usage from the kernel.
Usage spawn(const char* flag, const fs::path& dir, bool pinned) {
    std::string a0 = selfPath, a1 = flag, a2 = dir.string(), a3 = pinned ? "1" : "0";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    ::sync(); // nothing of the last run left to flush
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, selfPath.c_str(), nullptr, nullptr, argv, environ) != 0)
        std::abort();
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
    Usage u;
    u.wall = seconds(t0, Clock::now());
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    u.cpu = sec(ru.ru_utime) + sec(ru.ru_stime);
    u.minflt = double(ru.ru_minflt);
    u.majflt = double(ru.ru_majflt);
    std::ifstream peak(dir / "peak.txt");
    if (!(peak >> u.maxrss))
        u.maxrss = -1;
    return u;
}

struct Tree {
    fixtures::TempDir dir{"bench-rebuild"};
    size_t tags = 0;
    double mapSize = 0;
};

// The map and its full tag tree, written the way extraction writes them,
// with the chosen list (every tag) and the baseline's plan.
std::unique_ptr<Tree> makeTree(size_t tags, size_t metaBytes, size_t bspBytes, uint32_t seed) {
    auto t = std::make_unique<Tree>();
    fixtures::MapSpec spec = fixtures::denseMap(tags, metaBytes, bspBytes, seed);
    const auto source = fixtures::build(spec);
    source.writeTo(t->dir / "dense.map");
    t->mapSize = double(source.bytes.size());
    t->tags = spec.tags.size();
    std::ofstream chosen(t->dir / "chosen.txt");
    std::vector<std::string> files;
    int64_t metas = 0;
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& tag = spec.tags[i];
        const fs::path meta = t->dir / treeFile(tag.name, tag.cls);
        fs::create_directories(meta.parent_path());
        std::string bytes;
        if (tag.hasMeta) {
            bytes = fixtures::metaFile(source, i);
            metas += int64_t(bytes.size()) - 4;
        } else {
            // The structure BSP: its block at 0x800 and a trailer word.
            bytes = source.string().substr(0x800, spec.bsp.size());
            bytes.append(4, '\0');
        }
        writeBytes(meta, bytes);
        writeBytes(fs::path(meta).replace_extension(".xml"), fixtures::structureFile(spec, source, i, "Dense"));
        files.push_back(meta.string());
        files.push_back(fs::path(meta).replace_extension(".xml").string());
        chosen << meta.string() << "\n";
    }
    // The rebuilt map's length: the source's, or more when its index, names
    // and metas end beyond it.
    const uint32_t below = source.indexOffset;
    int64_t names = 0;
    for (const auto& tag : spec.tags)
        names += int64_t(tag.name.size()) + 1;
    const int64_t end = (int64_t(below) + 40 + 32 * int64_t(spec.tags.size()) + names + 3) / 4 * 4 + metas;
    std::ofstream plan(t->dir / "plan.txt");
    plan << below << "\n" << std::max<int64_t>(end, int64_t(source.bytes.size())) << "\n";
    for (const auto& f : files)
        plan << f << "\n";
    return t;
}

void clearOutputs(const Tree& t) {
    std::error_code ec;
    fs::remove(t.dir / "peak.txt", ec);
    fs::remove(t.dir / "dense.map.rebuild.map", ec);
    fs::remove(t.dir / "copy.map", ec);
}

void BM_Rebuild(benchmark::State& state, size_t tags, size_t metaBytes, size_t bspBytes) {
    auto t = makeTree(tags, metaBytes, bspBytes, 11);
    std::vector<double> one, many, base;
    Usage r1, rn, b1;
    for (auto _ : state) {
        clearOutputs(*t);
        b1 = spawn(kBaselineChild, t->dir.path(), true);
        clearOutputs(*t);
        r1 = spawn(kRebuildChild, t->dir.path(), true);
        clearOutputs(*t);
        rn = spawn(kRebuildChild, t->dir.path(), false);
        base.push_back(b1.wall);
        one.push_back(r1.wall);
        many.push_back(rn.wall);
        state.SetIterationTime(r1.wall);
    }
    clearOutputs(*t);
    state.counters["ratio_1core"] = median(one) / median(base);
    state.counters["ratio_cores"] = median(many) / median(base);
    state.counters["base_ms"] = median(base) * 1000;
    state.counters["cores_ms"] = median(many) * 1000;
    state.counters["cpu_ms"] = r1.cpu * 1000;
    state.counters["flt"] = r1.minflt + r1.majflt;
    state.counters["base_flt"] = b1.minflt + b1.majflt;
    state.counters["touch_MiB"] = (r1.minflt + r1.majflt) * 4096 / (1 << 20);
    state.counters["base_touch_MiB"] = (b1.minflt + b1.majflt) * 4096 / (1 << 20);
    state.counters["peak_ratio"] = r1.maxrss / t->mapSize;
    state.counters["tags"] = double(t->tags);
    state.counters["map_MiB"] = t->mapSize / (1 << 20);
}

// 20,000 tags making a 128 MiB map, metas as dense in pointers and
// references as real ones, the tree chosen whole.
void BM_Rebuild128MiB(benchmark::State& state) { BM_Rebuild(state, 20000, 6500, 4 << 20); }
BENCHMARK(BM_Rebuild128MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// About a multiplayer map's tag set.
void BM_Rebuild3000(benchmark::State& state) { BM_Rebuild(state, 3000, 4096, 1 << 20); }
BENCHMARK(BM_Rebuild3000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// CPU time per tag of the pinned rebuild as the tag count grows, metas of
// one size throughout.
void BM_RebuildPerTag(benchmark::State& state) {
    const size_t sizes[] = {2000, 20000, 60000};
    std::map<size_t, double> perTag;
    for (auto _ : state) {
        for (size_t n : sizes) {
            auto t = makeTree(n, 3000, 1 << 20, 5);
            std::vector<double> cpu;
            for (int k = 0; k < 3; ++k) {
                clearOutputs(*t);
                cpu.push_back(spawn(kRebuildChild, t->dir.path(), true).cpu);
            }
            clearOutputs(*t);
            perTag[n] = median(cpu) / double(t->tags);
        }
        state.SetIterationTime(perTag[60000] * 60000);
    }
    state.counters["us_per_tag_2k"] = perTag[2000] * 1e6;
    state.counters["us_per_tag_20k"] = perTag[20000] * 1e6;
    state.counters["us_per_tag_60k"] = perTag[60000] * 1e6;
    state.counters["growth_20k"] = perTag[20000] / perTag[2000];
    state.counters["growth_60k"] = perTag[60000] / perTag[2000];
}
BENCHMARK(BM_RebuildPerTag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    selfPath = fs::canonical("/proc/self/exe").string();
    if (argc == 4 && std::strcmp(argv[1], kRebuildChild) == 0)
        return rebuildChild(argv[2], std::strcmp(argv[3], "1") == 0);
    if (argc == 4 && std::strcmp(argv[1], kBaselineChild) == 0)
        return baselineChild(argv[2], std::strcmp(argv[3], "1") == 0);
    // A tree left in place, for running and profiling one child by hand.
    if (argc == 4 && std::strcmp(argv[1], "--make-tree") == 0) {
        auto t = makeTree(std::stoul(argv[2]), std::stoul(argv[3]), 1 << 20, 5);
        std::printf("%s\n", t->dir.path().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
