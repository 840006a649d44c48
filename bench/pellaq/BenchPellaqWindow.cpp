// Applies a 64 MiB PPF 3.0 patch to a 256 MiB image through Pellaq's window:
// the "Apply" button, the progress sheet taking the worker's notifications on
// the main thread (updates at most once a second) and its finished view. The
// figure is the ratio to the engine alone, run on the same files in the same
// run, turn about.
#include "bench/pellaq/BenchFiles.h"
#include "pellaq/Controller.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalScript.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace benchppf;

bool gFailed = false;

// Seconds from the button to the sheet taken down.
double applyThroughWindow(pellaq::Controller& controller, platform::ui::ModalScript& script) {
    script.onSheet([&](platform::ui::Window&) {
        pellaq::ProgressSheetWindow& sheet = *controller.progressSheet();
        using View = pellaq::ProgressSheet::View;
        while (sheet.up() && sheet.contentView() != View::Finished) {
            if (sheet.contentView() == View::Error || sheet.contentView() == View::Warning) {
                gFailed = true;
                sheet.shutdown();
                return;
            }
            // As the sheet's event loop does: sleep until an event comes.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        sheet.finishedButton->push();
    });
    auto start = std::chrono::steady_clock::now();
    controller.mainWindow().applyButton->push();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return gFailed || !script.unexpected().empty() ? -1 : seconds;
}

void BM_ApplyPpf3ThroughWindow(benchmark::State& state) {
    Files files;
    writeImage(files.image);
    writePatch(files.patch);
    platform::ui::ModalScript script;
    pellaq::Controller controller;
    controller.closeFileDialog(files.image, "Select an image file:");
    if (!controller.preflightPatch(files.patch)) {
        state.SkipWithError("the patch was refused");
        return;
    }
    // Warm the cache for both files, and the window's first showing.
    if (applyPatch(files) < 0 || applyThroughWindow(controller, script) < 0) {
        state.SkipWithError("a patch run failed");
        return;
    }
    double engineTotal = 0, windowTotal = 0;
    for (auto _ : state) {
        double window = applyThroughWindow(controller, script);
        double engine = applyPatch(files);
        if (engine < 0 || window < 0) {
            state.SkipWithError("a patch run failed");
            break;
        }
        engineTotal += engine;
        windowTotal += window;
        state.SetIterationTime(window);
    }
    state.counters["ratio"] = engineTotal > 0 ? windowTotal / engineTotal : 0;
}

} // namespace

BENCHMARK(BM_ApplyPpf3ThroughWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::ui::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
