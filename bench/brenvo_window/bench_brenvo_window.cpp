// "open" in the converter window: a map of 20,000 tags and an 8 MiB model
// meta, the model list filled and sorted, the geometry and shader lists
// filled, and the model's row found through its structure file; against
// reading the same map index and meta alone (readInMap + readFile) in the
// same run. The figure is the "ratio" counter.
#include "bench/BenchSupport.h"
#include "brenvo/app/App.h"
#include "brenvo/app/Window1.h"
#include "brenvo/model/Globals.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "platform/ui/Application.h"
#include "platform/ui/Modal.h"
#include "tests/support/DenseMap.h"
#include "tests/support/Mod2Meta.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <map>

using namespace brenvo;
namespace fs = std::filesystem;
using namespace bench;

namespace {

// The map's metas hold pointers and references as densely as real ones; the
// model meta is 1,500 geometries of 42 parts, markers with instances, nodes,
// regions with permutations and 64 shaders naming the map's shader tags,
// placed at the map's first model tag, with its structure file beside it.
struct Inputs {
    fixtures::TempDir dir{"bench-brenvo-window"};
    fs::path map = dir / "big.map";
    fs::path meta = dir / "big.meta";
    std::string modelName;
    size_t models = 0;

    Inputs() {
        auto spec = fixtures::denseMap(20000, 512, 1 << 20, 11);
        auto built = fixtures::build(spec);
        built.writeTo(map);
        Globals::readInMap(platform::FolderItem(map));
        const std::map<std::string, std::shared_ptr<Tag>> sorted(Globals::modelDict.begin(), Globals::modelDict.end());
        models = sorted.size();
        modelName = sorted.begin()->first;
        Globals::offsetMagic = sorted.begin()->second->offset;
        Globals::myFileName = modelName;

        fixtures::Mod2Spec m;
        m.address = uint32_t(Globals::uberMagic) + uint32_t(Globals::offsetMagic);
        for (int i = 0; i < 24; ++i)
            m.markers.push_back({"marker " + std::to_string(i), float(i), i % 3});
        for (int i = 0; i < 48; ++i)
            m.nodes.push_back("bip01 node " + std::to_string(i));
        for (int i = 0; i < 6; ++i)
            m.regions.push_back({"region " + std::to_string(i), {{"base"}, {"damaged"}, {"destroyed"}}});
        for (int g = 0; g < 1500; ++g) {
            fixtures::Mod2Geometry geo;
            for (int p = 0; p < 42; ++p)
                geo.parts.push_back({300 + p, 600 * p, 600 * p, 120 + p, 68 * 120 * p});
            m.geometries.push_back(geo);
        }
        std::vector<uint32_t> shaders;
        for (const auto& [name, tag] : Globals::shaderDict)
            shaders.push_back(uint32_t(tag->ident));
        for (int i = 0; i < 64; ++i)
            m.shaders.push_back({"vnes", shaders[size_t(i) % shaders.size()]});
        fixtures::writeFile(meta, fixtures::buildMod2(m).bytes);
        // The structure file "save" writes, so "open" finds the model's row.
        typeMod2FileStructure once;
        if (!once.readFile(meta.string()).ok || !once.savefile(meta.string()).ok)
            std::abort();
    }
};

void BM_OpenInWindow(benchmark::State& state) {
    static Inputs in;
    class Window1& w = Window1();
    platform::ui::setModalHandler([&](const platform::ui::ModalRequest& r) {
        platform::ui::ModalAnswer a;
        a.accepted = r.kind == platform::ui::ModalKind::OpenFile;
        a.path = r.fileTypes == std::vector<std::string>{"map"} ? in.map : in.meta;
        return a;
    });
    readWhole(in.map); // warm the cache
    readWhole(in.meta);
    double base = 0, subject = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Globals::readInMap(platform::FolderItem(in.map));
        typeMod2FileStructure alone;
        if (!alone.readFile(in.meta.string()).ok)
            std::abort();
        benchmark::DoNotOptimize(alone.Geometries.size());
        auto t1 = Clock::now();
        w.PushButton1->push();
        auto t2 = Clock::now();
        if (w.GeometriesList->ListCount() != 1500 || w.ShaderList->ListCount() != 64 ||
            w.modellist->ListCount() != int(in.models) || w.modellist->ListIndex() < 0 ||
            w.fileNameField->text() != in.modelName)
            std::abort();
        base += seconds(t0, t1);
        subject += seconds(t1, t2);
        state.SetIterationTime(seconds(t1, t2));
        QCoreApplication::processEvents();
    }
    platform::ui::setModalHandler({});
    state.counters["tags"] = double(Globals::identDict.size());
    state.counters["models"] = double(in.models);
    state.counters["meta_MiB"] = double(fs::file_size(in.meta)) / (1 << 20);
    state.counters["ratio"] = subject / base;
}
BENCHMARK(BM_OpenInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    platform::ui::Application runtime(argc, argv);
    startUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
