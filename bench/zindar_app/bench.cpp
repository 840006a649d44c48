// Opening a map of about 128 MiB with 20,000 tags, dense in pointers and
// references, as a document: the load with the loading panel redrawn as it
// goes, the window with its outlines, the outline's rows drawn and the info
// panel shown and drawn. Against the document core's load of the same file
// alone, in the same run. Figures:
//   ratio_to_core_load   open as a document / the core's load
//   panel_redraws        times the loading panel's bar was redrawn in one open
// Target: ratio_to_core_load within 1.5.
// And as whole processes, each spawned in the same run:
//   ratio_to_read          the program started on the map until its window
//                          and the info panel are drawn / a process that
//                          reads the file in 1 MiB pieces (target 3)
//   ratio_to_runtime_read  the same / a process that starts the same
//                          application runtime off screen and reads the file
//                          so: what opening any document window cannot avoid
//   open_faults, read_faults, runtime_read_faults  page faults of each
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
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
constexpr const char* kReadFlag = "--read-file";
constexpr const char* kRuntimeReadFlag = "--runtime-and-read";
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
    return openAsDocument(app, map, &redraws) < 0 ? 1 : 0;
}

// The baseline that starts what the program starts before its own work:
// the application runtime, off screen, its events served once, then the
// file read.
int runtimeAndRead(int argc, char** argv, const char* map) {
    platform::ui::Application runtime(argc, argv);
    QCoreApplication::processEvents();
    return readFile(map) ? 0 : 1;
}

void BM_OpenAsDocumentProcess128MiB_Dense(benchmark::State& state) {
    static Fixture f;
    if (!readFile(f.map.c_str())) {
        state.SkipWithError("the map could not be read");
        return;
    }
    std::vector<double> open, read, runtimeRead;
    long openFaults = 0, readFaults = 0, runtimeReadFaults = 0;
    for (auto _ : state) {
        bench::Process r = bench::spawnSelf({kReadFlag, f.map.string()});
        bench::Process rr = bench::spawnSelf({kRuntimeReadFlag, f.map.string()});
        bench::Process o = bench::spawnSelf({kOpenFlag, f.map.string()});
        if (r.seconds < 0 || rr.seconds < 0 || o.seconds < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        read.push_back(r.seconds);
        runtimeRead.push_back(rr.seconds);
        open.push_back(o.seconds);
        readFaults = r.faults;
        runtimeReadFaults = rr.faults;
        openFaults = o.faults;
        state.SetIterationTime(o.seconds);
    }
    state.counters["ratio_to_read"] = median(open) / median(read);
    state.counters["ratio_to_runtime_read"] = median(open) / median(runtimeRead);
    state.counters["open_ms"] = median(open) * 1000;
    state.counters["read_ms"] = median(read) * 1000;
    state.counters["runtime_read_ms"] = median(runtimeRead) * 1000;
    state.counters["open_faults"] = double(openFaults);
    state.counters["read_faults"] = double(readFaults);
    state.counters["runtime_read_faults"] = double(runtimeReadFaults);
    state.counters["map_MiB"] = double(f.size) / (1 << 20);
}
BENCHMARK(BM_OpenAsDocumentProcess128MiB_Dense)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAsDocument128MiB_Dense)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Drawn off screen: the figure is the program's work, not a display's.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 3 && std::strcmp(argv[1], kReadFlag) == 0)
        return readFile(argv[2]) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], kRuntimeReadFlag) == 0)
        return runtimeAndRead(argc, argv, argv[2]);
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
