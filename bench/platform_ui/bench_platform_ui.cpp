// Redrawing a progress bar the size of Zindar's loading panel bar (300x20 in
// a 360x90 window) 573 times through drawNow, the way opening a 128 MiB map
// redraws it, against the same redraws of a plain QProgressBar drawn by the
// style (the bar as it was) in the same run. The figure is the "ratio"
// counter; "floor_ms" is the same loop over a control that paints nothing.
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProgressBar>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>

using namespace platform::ui;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRedraws = 573;
constexpr int kMaximum = 1000;

struct Panel : Window {
    Panel() { setSize(360, 90); }
};

long faults() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt + u.ru_majflt;
}

struct Loop {
    double seconds = 0;
    long faults = 0;
};

// One open's worth of redraws: each a new value, drawn at once.
template <class SetValue>
Loop redraw(Control& bar, SetValue setValue) {
    const long f0 = faults();
    const auto t0 = Clock::now();
    for (int i = 0; i < kRedraws; ++i) {
        setValue(int(int64_t(i + 1) * kMaximum / kRedraws));
        drawNow(bar);
    }
    return {std::chrono::duration<double>(Clock::now() - t0).count(), faults() - f0};
}

void BM_LoadingBarRedraws(benchmark::State& state) {
    Panel ours, old, empty;
    auto* bar = ours.add<ProgressBar>("progressBar", Rect{12, 40, 300, 20}, AnchorLeft | AnchorTop | AnchorRight);
    bar->setMaximum(kMaximum);
    auto* plain = new QProgressBar(old.content());
    plain->setMaximum(kMaximum);
    auto* oldBar = old.add<Control>("progressBar", Rect{12, 40, 300, 20}, AnchorLeft | AnchorTop | AnchorRight, plain);
    auto* blank = empty.add<Control>("blank", Rect{12, 40, 300, 20}, AnchorNone, new QWidget(empty.content()));
    for (Window* w : {static_cast<Window*>(&ours), static_cast<Window*>(&old), static_cast<Window*>(&empty)}) {
        w->show();
        drawNow(*w);
    }
    Loop mine, base, floor;
    for (auto _ : state) {
        // Alternated so that neither side always runs on a cooler machine.
        const bool oldFirst = state.iterations() % 2 == 0;
        Loop a, b;
        if (oldFirst)
            b = redraw(*oldBar, [&](int v) { plain->setValue(v); });
        a = redraw(*bar, [&](int v) { bar->setValue(v); });
        if (!oldFirst)
            b = redraw(*oldBar, [&](int v) { plain->setValue(v); });
        const Loop c = redraw(*blank, [](int) {});
        if (bar->value() != kMaximum || plain->value() != kMaximum)
            std::abort();
        bar->setValue(0);
        plain->setValue(0);
        mine.seconds += a.seconds;
        mine.faults += a.faults;
        base.seconds += b.seconds;
        base.faults += b.faults;
        floor.seconds += c.seconds;
        state.SetIterationTime(a.seconds);
    }
    const double n = double(state.iterations());
    state.counters["new_ms"] = mine.seconds / n * 1e3;
    state.counters["old_ms"] = base.seconds / n * 1e3;
    state.counters["floor_ms"] = floor.seconds / n * 1e3;
    state.counters["new_faults"] = double(mine.faults) / n;
    state.counters["old_faults"] = double(base.faults) / n;
    state.counters["ratio"] = mine.seconds / base.seconds;
}
BENCHMARK(BM_LoadingBarRedraws)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    Application runtime(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
