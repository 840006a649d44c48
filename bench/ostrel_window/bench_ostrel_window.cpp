// Loading a map of 20,000 tags into the main window (the list built and one
// class opened) against Map.readFile alone on the same map, in the same run.
// The figure is the "ratio" counter; "max_gap_ms" is the longest stretch the
// window went without handling its events while it loaded.
#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "tests/support/SyntheticMap.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>

using namespace ostrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct BigMap {
    fixtures::TempDir dir{"bench-window"};
    fs::path path = dir / "big.map";
    BigMap() { fixtures::build(fixtures::sampleMap(20000, 256, 5)).writeTo(path); }
};

// Notes when the event loop last ran, to find the longest wait between two runs.
struct PumpWatch {
    bool active = false;
    Clock::time_point last = Clock::now();
    double maxGap = 0;
    void start() { last = Clock::now(); }
    // Called as a pump begins, and when the load ends; `last` is set again when a pump ends.
    void pumped() {
        if (active)
            maxGap = std::max(maxGap, seconds(last, Clock::now()));
    }
};
PumpWatch gWatch;

void BM_LoadIntoWindow(benchmark::State& state) {
    static BigMap big;
    class Window1& w = Window1();
    double base = 0, subject = 0;
    int largestFolder = 0;
    for (auto _ : state) {
        // The previous map's objects are let go outside the measurement.
        w.myRealMap.reset();
        w.myTagDict.reset();
        HexToDecimal::tagDict = std::make_shared<TagDict>();
        HexToDecimal::orderedTagArray.assign(1, nullptr);
        auto a = Clock::now();
        auto m = std::make_unique<Map>();
        m->openFile(platform::FolderItem(big.path));
        m->readFile();
        benchmark::DoNotOptimize(m->tags.size());
        auto b = Clock::now();
        const auto baselineTables = HexToDecimal::tagDict;
        gWatch.start();
        gWatch.active = true;
        w.loadFile(platform::FolderItem(big.path));
        int row = 0;
        for (int r = 1; r < w.ListBox1->ListCount(); ++r)
            if (std::atoi(w.ListBox1->Cell(r, 1).c_str()) > std::atoi(w.ListBox1->Cell(row, 1).c_str()))
                row = r;
        w.ListBox1->setExpanded(row, true);
        gWatch.pumped();
        gWatch.active = false;
        auto c = Clock::now();
        largestFolder = w.ListBox1->ListCount() - 1;
        base += seconds(a, b);
        subject += seconds(b, c);
        state.SetIterationTime(seconds(b, c));
        w.ListBox1->setExpanded(row, false);
    }
    state.counters["rows"] = largestFolder;
    state.counters["ratio"] = subject / base;
    state.counters["max_gap_ms"] = gWatch.maxGap * 1000;
}
BENCHMARK(BM_LoadIntoWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    platform::ui::Application runtime(argc, argv);
    startUp({});
    platform::setEventPump([] {
        gWatch.pumped();
        platform::ui::pumpEvents();
        gWatch.start();
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
