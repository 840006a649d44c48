// Opening a map of about 128 MiB with 20,000 tags, dense in pointers and
// references, as a document: the load with the loading panel redrawn as it
// goes, the window with its outlines, the outline's rows drawn and the info
// panel shown and drawn.
//
// As whole processes, as a user waits for them, alternated in one run (each
// takes every place in the order in turn):
//   ratio_to_floor    the program started on the map until its window and
//                     the info panel are drawn / the floor: a lean program
//                     of its own that reads the map, checks its header and
//                     index, scans every meta (32 words sifted at once, eight
//                     a step where the processor has AVX2, only the words
//                     that may start a marker tested) and keeps the markers
//                     in compact arrays, in an application that shows one
//                     empty window (zindar_lean_open). Target: within 1.3.
//   ratio_to_read     the same / a plain process that only reads the file in
//                     1 MiB pieces (plain_read)
//   floor_to_read     the floor / that plain read
//   each ratio is the median of the turns' ratios, with its _low and _high;
//   *_faults, *_touched_MiB (a page a fault: memory advised onto large
//   pages counts a fault for each large page, so *_peak_MiB, the resident
//   high-water mark, is the fuller measure of what was touched) of each
//   process, and the open's faults and peak beyond the floor's.
// The floor is checked to find as many markers of each kind as the document.
//
// And in this process, against the document core's load of the same file:
//   ratio_to_core_load   open as a document / the core's load (target 1.5)
//   panel_redraws        times the loading panel's bar was redrawn in one open
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/ui/Application.h"
#include "bench/BenchSupport.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/App.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kOpenFlag = "--open-as-document";
using Clock = std::chrono::steady_clock;

struct Fixture {
    fixtures::TempDir dir{"zindar-app-bench"};
    fs::path map = dir / "dense.map";
    size_t size = 0;
    Fixture() {
        fixtures::BuiltMap m = fixtures::build(fixtures::denseMap(20000, 6500, 2u << 20, 3));
        size = m.bytes.size();
        m.writeTo(map);
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double coreLoad(zindar::MyDocumentController& controller, const fs::path& map) {
    auto t0 = Clock::now();
    double t;
    {
        zindar::MyDocument doc(controller);
        bool ok = doc.readFromFile(map);
        t = seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(ok);
    } // the teardown is not part of either figure
    return t;
}

// Returns the time to a window drawn with its rows and the info panel
// drawn beside it; the document is closed afterwards, untimed.
double openAsDocument(zindar::ZindarApp& app, const fs::path& map, int* redraws) {
    const int before = app.loadingPanelWindow().redraws();
    auto t0 = Clock::now();
    auto* d = static_cast<zindar::MapDocument*>(app.openDocument(map));
    if (!d)
        return -1;
    app.infoPanel().show();
    d->window()->widget()->repaint();
    app.infoPanel().widget()->repaint();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(d->tagSelect()->numberOfRows());
    benchmark::DoNotOptimize(app.infoPanel().getInfoField()->cell(4, "value"));
    const double t = seconds(Clock::now() - t0);
    *redraws = app.loadingPanelWindow().redraws() - before;
    d->window()->close();
    app.flushClosed();
    QCoreApplication::processEvents();
    return t;
}

void BM_OpenAsDocument128MiB_Dense(benchmark::State& state) {
    static Fixture f;
    zindar::MyDocumentController controller;
    controller.setLogSink([](const std::string&) {});
    zindar::ZindarApp app(controller);
    int redraws = 0;
    // Warm the cache and check the run works at all.
    coreLoad(controller, f.map);
    if (openAsDocument(app, f.map, &redraws) < 0) {
        state.SkipWithError("the map did not open as a document");
        return;
    }
    std::vector<double> core, document;
    for (auto _ : state) {
        core.push_back(coreLoad(controller, f.map));
        const double t = openAsDocument(app, f.map, &redraws);
        document.push_back(t);
        state.SetIterationTime(t);
    }
    state.counters["ratio_to_core_load"] = median(document) / median(core);
    state.counters["core_load_ms"] = median(core) * 1000;
    state.counters["document_open_ms"] = median(document) * 1000;
    state.counters["panel_redraws"] = redraws;
    state.counters["map_MiB"] = double(f.size) / (1 << 20);
}

bool readFile(const char* path) {
    int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<char> buf(1 << 20);
    ssize_t got;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0)
        benchmark::DoNotOptimize(buf[0]);
    ::close(fd);
    return got == 0;
}

// The child: the program as a user starts it on one map, until its window
// and the info panel are drawn.
int openAsDocumentProcess(int argc, char** argv, const char* map) {
    platform::ui::Application runtime(argc, argv);
    zindar::MyDocumentController controller;
    controller.setLogSink([](const std::string&) {});
    zindar::ZindarApp app(controller);
    int redraws = 0;
    const bool ok = openAsDocument(app, map, &redraws) >= 0;
    bench::reportPeak();
    return ok ? 0 : 1;
}

// Reflexives, references and lone identifiers the document holds.
std::array<size_t, 3> documentMarkers(const fs::path& map) {
    zindar::MyDocumentController controller;
    controller.setLogSink([](const std::string&) {});
    zindar::MyDocument doc(controller);
    std::array<size_t, 3> n{};
    if (!doc.readFromFile(map))
        return n;
    auto add = [&](const zindar::Meta& m) {
        n[0] += m.reflexives().size();
        n[1] += m.references().size();
        n[2] += m.loneids().size();
    };
    add(*doc.getPrefixMeta());
    for (const auto& e : doc.getIndex())
        if (e->value().meta)
            add(*e->value().meta);
    return n;
}

std::array<size_t, 3> floorMarkers(const fs::path& map) {
    std::array<size_t, 3> n{};
    const std::string command = std::string(ZINDAR_LEAN_OPEN) + " --count '" + map.string() + "'";
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
        if (std::fscanf(out, "%zu %zu %zu", &n[0], &n[1], &n[2]) != 3)
            n = {};
        ::pclose(out);
    }
    return n;
}

void BM_OpenAsDocumentProcess128MiB_Dense(benchmark::State& state) {
    static Fixture f;
    if (!readFile(f.map.c_str())) {
        state.SkipWithError("the map could not be read");
        return;
    }
    const auto want = documentMarkers(f.map);
    if (want[0] == 0 || floorMarkers(f.map) != want) {
        state.SkipWithError("the floor does not find the document's markers");
        return;
    }
    enum Side { kRead, kFloor, kOpen };
    std::vector<double> ms[3];
    std::vector<bench::Process> last(3);
    bench::Ratios toFloor, toRead, floorToRead;
    int turn = 0;
    for (auto _ : state) {
        bench::Process p[3];
        for (int k = 0; k < 3; ++k) {
            const int side = (turn + k) % 3;
            p[side] = side == kRead    ? bench::spawnProgram(PLAIN_READ, {f.map.string()})
                      : side == kFloor ? bench::spawnProgram(ZINDAR_LEAN_OPEN, {f.map.string()})
                                       : bench::spawnSelf({kOpenFlag, f.map.string()});
        }
        ++turn;
        if (p[kRead].seconds < 0 || p[kFloor].seconds < 0 || p[kOpen].seconds < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        for (int side = 0; side < 3; ++side) {
            ms[side].push_back(p[side].seconds * 1000);
            last[side] = p[side];
        }
        toFloor.add(p[kOpen].seconds, p[kFloor].seconds);
        toRead.add(p[kOpen].seconds, p[kRead].seconds);
        floorToRead.add(p[kFloor].seconds, p[kRead].seconds);
        state.SetIterationTime(p[kOpen].seconds);
    }
    auto ratio = [&](const char* name, const bench::Ratios& r) {
        state.counters[name] = r.mid();
        state.counters[std::string(name) + "_low"] = r.low();
        state.counters[std::string(name) + "_high"] = r.high();
    };
    ratio("ratio_to_floor", toFloor);
    ratio("ratio_to_read", toRead);
    ratio("floor_to_read", floorToRead);
    const char* names[3] = {"read", "floor", "open"};
    for (int side = 0; side < 3; ++side) {
        const std::string n = names[side];
        state.counters[n + "_ms"] = bench::median(ms[side]);
        state.counters[n + "_faults"] = double(last[side].faults);
        state.counters[n + "_touched_MiB"] = last[side].touchedMiB();
        state.counters[n + "_peak_MiB"] = last[side].peakMiB;
    }
    state.counters["open_extra_faults"] = double(last[kOpen].faults - last[kFloor].faults);
    state.counters["open_extra_peak_MiB"] = last[kOpen].peakMiB - last[kFloor].peakMiB;
    state.counters["map_MiB"] = double(f.size) / (1 << 20);
}
BENCHMARK(BM_OpenAsDocumentProcess128MiB_Dense)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAsDocument128MiB_Dense)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Drawn off screen: the figure is the program's work, not a display's.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], kOpenFlag) == 0)
        return openAsDocumentProcess(argc, argv, argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--make-map") == 0) {
        // Leaves the benchmark's map for profiling the child by hand.
        fixtures::build(fixtures::denseMap(20000, 6500, 2u << 20, 3)).writeTo(argv[2]);
        return 0;
    }
    platform::ui::Application runtime(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
