// Batch extraction of a 128 MiB map of 20,000 tags, whose metas are as dense
// in pointers and identifiers as real ones, into an empty folder through the
// Batch Extract window, against `cp -r` of the tree it made into another
// empty folder, in the same run. "ratio" is the median extraction over the
// median copy; "peak_mem_ratio" is the extracting process's own high-water
// mark over the map's size. Each extraction runs in a fresh process, which
// reads its high-water mark itself, so the map built here is not counted.
#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "ostrel/browser/batchextractwindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Thread.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kChildFlag = "--extract-child";
std::string selfPath;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double ownPeak() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024; // kB
    return -1;
}

// The child: loads the map into the window, presses "Extract" and lets the
// event loop run until the closing message; writes the seconds from the
// press to the end, its peak memory and the message.
int child(int argc, char** argv) {
    const fs::path map = argv[2], into = argv[3], report = argv[4];
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::ui::Application app(argc, argv);
    platform::ui::ModalScript script;
    ostrel::startUp({map.string()});
    auto& b = ostrel::batchextractwindow();
    b.EditField1->setText(into.string() + "/");
    const auto t0 = Clock::now();
    b.PushButton2->push();
    while (platform::ui::runningThreads() > 0)
        QCoreApplication::processEvents();
    const double t = seconds(t0, Clock::now());
    std::ofstream out(report);
    out << t << " " << ownPeak() << "\n" << (script.shown().empty() ? "" : script.shown().back()) << "\n";
    return script.shown().empty() ? 1 : 0;
}

struct Fixture {
    fixtures::TempDir dir{"bench-batch"};
    fs::path map = dir / "dense.map";
    double size = 0;
    Fixture() {
        fixtures::build(fixtures::denseMap(20000, 6500, 2u << 20, 3)).writeTo(map);
        size = double(fs::file_size(map));
    }
};

bool extractInChild(const fs::path& map, const fs::path& into, const fs::path& report, double& t, double& peak,
                    std::string& message) {
    std::string a0 = selfPath, a1 = kChildFlag, a2 = map.string(), a3 = into.string(), a4 = report.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, selfPath.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    std::ifstream in(report);
    in >> t >> peak;
    in.ignore();
    std::getline(in, message);
    return true;
}

double copyTree(const fs::path& from, const fs::path& to) {
    std::string cmd = "cp -r '" + from.string() + "/.' '" + to.string() + "'";
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return seconds(t0, Clock::now());
}

void BM_BatchExtract128MiB(benchmark::State& state) {
    static Fixture f;
    std::vector<double> extraction, copy;
    double peak = 0;
    size_t files = 0;
    int run = 0;
    for (auto _ : state) {
        const fs::path tree = f.dir / ("tree" + std::to_string(run)), copied = f.dir / ("copy" + std::to_string(run));
        ++run;
        fs::create_directories(tree);
        fs::create_directories(copied);
        ::sync();
        double t = 0, p = 0;
        std::string message;
        if (!extractInChild(f.map, tree, f.dir / "report", t, p, message) ||
            message.rfind("Batch Extraction Complete!", 0) != 0) {
            state.SkipWithError(("the extraction did not complete: " + message).c_str());
            return;
        }
        ::sync();
        const double c = copyTree(tree, copied);
        if (c < 0) {
            state.SkipWithError("cp -r failed");
            return;
        }
        files = 0;
        for (auto& e : fs::recursive_directory_iterator(tree))
            files += e.is_regular_file();
        extraction.push_back(t);
        copy.push_back(c);
        peak = std::max(peak, p);
        state.SetIterationTime(t);
        fs::remove_all(tree);
        fs::remove_all(copied);
    }
    state.counters["extract_s"] = median(extraction);
    state.counters["cp_r_s"] = median(copy);
    state.counters["ratio"] = median(extraction) / median(copy);
    state.counters["peak_mem_ratio"] = peak / f.size;
    state.counters["map_MiB"] = f.size / (1 << 20);
    state.counters["files"] = double(files);
}
BENCHMARK(BM_BatchExtract128MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(std::getenv("BENCH_ITERATIONS") ? std::atoi(std::getenv("BENCH_ITERATIONS")) : 3);

} // namespace

int main(int argc, char** argv) {
    selfPath = fs::canonical("/proc/self/exe").string();
    if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0)
        return child(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
