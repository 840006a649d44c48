// Replacing a 128 MiB map by a new copy of it, as each writer does, against
// a plain copy of the same bytes in the same run: 1 MiB pieces into a fresh
// file beside it, forced to the disk and renamed over the target, the
// durability every writer gives its copy. The two take turns at going first,
// each after a sync, so neither pays for the other's writes. Writers:
//   SaveOffsets  Ostrel's "Save Offsets" (index entries rebuilt, a backup kept)
//   Append       Brenvo's Append of 4 vertices and 6 indices
//   ZindarSave   Zindar's save of the document it read (a backup kept)
// Figure: ratio_to_copy, the median of the turns' ratios, with _low and _high.
#include "bench/BenchSupport.h"
#include "brenvo/converter/AppendModels.h"
#include "brenvo/converter/OpenedMap.h"
#include "brenvo/model/Globals.h"
#include "ostrel/browser/App.h"
#include "ostrel/browser/Window1.h"
#include "platform/core/FolderItem.h"
#include "platform/ui/Application.h"
#include "tests/support/SyntheticMap.h"
#include "zindar/MyDocument.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// About 128 MiB: 20,000 tags of 6,700 bytes, and a model data block.
struct BigMap {
    fixtures::TempDir dir{"bench-writers"};
    fs::path path;
    explicit BigMap(const std::string& name) : path(dir / name) {
        fixtures::MapSpec spec = fixtures::sampleMap(20000, 6700, 3);
        spec.vertices.assign(68 * 64, 0x31);
        spec.indices.assign(2 * 96, 0x13);
        fixtures::build(spec).writeTo(path);
    }
};

bool copyBeside(const fs::path& from, const fs::path& to) {
    const fs::path temp = to.string() + ".tmp";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (in < 0 || out < 0)
        return false;
    std::vector<char> buf(1 << 20);
    ssize_t got;
    bool ok = true;
    while (ok && (got = ::read(in, buf.data(), buf.size())) > 0)
        ok = ::write(out, buf.data(), size_t(got)) == got;
    ok = ok && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    return ok && ::rename(temp.c_str(), to.c_str()) == 0;
}

// Turns of the writer and the copy of the map as it stands, after a sync each.
void turns(benchmark::State& state, const fs::path& map, const std::function<bool()>& write) {
    const fs::path copy = map.parent_path() / "copy.map";
    bench::Ratios ratios;
    std::vector<double> mine, base;
    int turn = 0;
    for (auto _ : state) {
        double w = -1, c = -1;
        for (int k = 0; k < 2; ++k) {
            ::sync();
            const auto a = bench::Clock::now();
            const bool ok = (turn + k) % 2 == 0 ? copyBeside(map, copy) : write();
            const double s = bench::seconds(a, bench::Clock::now());
            if (!ok) {
                state.SkipWithError((turn + k) % 2 == 0 ? "the copy failed" : "the writer failed");
                return;
            }
            ((turn + k) % 2 == 0 ? c : w) = s;
        }
        ++turn;
        ratios.add(w, c);
        mine.push_back(w);
        base.push_back(c);
        state.SetIterationTime(w);
    }
    state.counters["ratio_to_copy"] = ratios.mid();
    state.counters["ratio_to_copy_low"] = ratios.low();
    state.counters["ratio_to_copy_high"] = ratios.high();
    state.counters["writer_ms"] = bench::median(mine) * 1000;
    state.counters["copy_ms"] = bench::median(base) * 1000;
    state.counters["map_MiB"] = double(fs::file_size(map)) / (1 << 20);
}

void BM_SaveOffsets(benchmark::State& state) {
    BigMap big("offsets.map");
    class ostrel::Window1& w = ostrel::Window1();
    w.loadFile(platform::FolderItem(big.path));
    if (!w.myRealMap || w.myRealMap->tags.size() < 2) {
        state.SkipWithError("the map did not load");
        return;
    }
    int n = 0;
    turns(state, big.path, [&] {
        w.myRealMap->tags[1]->offset += 4 * (++n % 2 ? 1 : -1);
        w.PushButton2_Action();
        return w.lastSaveError.empty();
    });
}
BENCHMARK(BM_SaveOffsets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Append(benchmark::State& state) {
    BigMap big("append.map");
    const platform::FolderItem map(big.path);
    brenvo::noteOpenedMap(map);
    brenvo::Globals::readInMap(map);
    brenvo::Globals::myMapFile = map;
    const fs::path v = big.dir / "n.vertices", i = big.dir / "n.indices";
    fixtures::writeFile(v, std::string(68 * 4, '\x44'));
    fixtures::writeFile(i, std::string(2 * 6, '\x02'));
    turns(state, big.path, [&] {
        return brenvo::appendModels(platform::FolderItem(v), platform::FolderItem(i)).ok;
    });
}
BENCHMARK(BM_Append)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ZindarSave(benchmark::State& state) {
    BigMap big("zindar.map");
    zindar::MyDocumentController controller;
    controller.setLogSink([](const std::string&) {});
    zindar::MyDocument doc(controller);
    if (!doc.readFromFile(big.path)) {
        state.SkipWithError("the map did not open");
        return;
    }
    turns(state, big.path, [&] { return doc.writeToFile(big.path); });
}
BENCHMARK(BM_ZindarSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    platform::ui::Application runtime(argc, argv);
    ostrel::startUp({});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
