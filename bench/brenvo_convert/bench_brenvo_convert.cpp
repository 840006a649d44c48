// Importing models into .vertices/.indices files against libassimp reading
// the same file without post-processing, in the same run: a 65,000-vertex OBJ
// model written here (a terrain-like grid with texture coordinates and
// normals, as modelling programs write it), and the largest 3D Studio and
// MilkShape 3D models of Debian's assimp test models. The figure is "ratio".
#include "bench/BenchSupport.h"
#include "brenvo/converter/ObjImport.h"
#include "brenvo/converter/RawModelWriter.h"
#include "brenvo/converter/StudioImport.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

using namespace brenvo;
namespace fs = std::filesystem;
using namespace bench;

namespace {

std::string gridObj(int w, int h) {
    std::string s = "# Exported grid\nmtllib terrain.mtl\no terrain\n";
    char line[128];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The height field is a product of a sine along x and a cosine along y, scaled to
            // ±12.5, so the grid is a smooth terrain rather than a flat plane.
            const double z = std::sin(x * 0.05) * std::cos(y * 0.07) * 12.5;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.5 - 60.0, y * 0.5 - 60.0, z);
            s += line;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Texture coordinates run from 0 at the first column or row to 1 at the last, which is
            // why the divisor is w - 1 and h - 1.
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(x) / (w - 1), double(y) / (h - 1));
            s += line;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The normal is (nx, ny, 1) scaled to unit length; l is at least 1, so each component
            // stays within [-1, 1].
            const double nx = -std::cos(x * 0.05) * 0.05, ny = std::sin(y * 0.07) * 0.07, l = std::sqrt(nx * nx + ny * ny + 1);
            std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", nx / l, ny / l, 1 / l);
            s += line;
        }
    s += "usemtl ground\ns 1\n";
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            // Vertex, texture and normal lists share one order, so a single 1-based index serves
            // all three: a is (x, y), b its right neighbour, c the one below, d the diagonal; with
            // w = 250 and x = y = 0 that gives a = 1, b = 2, c = 251, d = 252.
            const int a = y * w + x + 1, b = a + 1, c = a + w, d = c + 1;
            // Each grid cell is split along its a–d diagonal into the triangles a-b-d and a-d-c;
            // the 250 × 260 grid gives 65,000 vertices and 249 × 259 × 2 = 128,982 faces.
            std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, d, d, d);
            s += line;
            std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, d, d, d, c, c, c);
            s += line;
        }
    return s;
}

struct Files {
    fixtures::TempDir dir{"bench-brenvo-convert"};
    fs::path obj = dir / "terrain.obj";
    Files() { writeBytes(obj, gridObj(250, 260)); }
};

// The function-local static builds the temporary folder and writes the OBJ only on first use, and
// all benchmarks share it.
Files& files() {
    static Files f;
    return f;
}

// The import as the buttons run it once their dialogs have answered.
void importModel(const fs::path& model, const fs::path& out, bool write = true) {
    // The extension picks the reader with a case-sensitive comparison: ".obj" goes through the OBJ
    // reader, ".ms3d" through readMS3D, and any other extension through read3ds.
    const std::string ext = model.extension().string();
    VertexList vertices;
    FaceList faces;
    FaceWriter writer = FaceWriter::Studio;
    if (ext == ".obj") {
        ObjModel m;
        if (!readObjFile(model.string(), m).ok)
            std::abort();
        vertices = std::move(m.vertices);
        faces = std::move(m.faces);
        writer = FaceWriter::Obj;
    } else {
        auto s = platform::BinaryStream::open(model, false);
        StudioModel m;
        // Every read or check failure aborts the whole run, so a missing assimp sample file ends
        // the benchmark rather than skipping it.
        if (!s || !(ext == ".ms3d" ? readMS3D(*s, m) : read3ds(*s, m)).ok)
            std::abort();
        vertices = std::move(m.vertices);
        faces = std::move(m.faces);
    }
    if (!checkModel(vertices, faces).ok)
        std::abort();
    RawModel raw = buildRawModel(vertices, faces, writer, Winding::Reversed, writer == FaceWriter::Studio);
    // Without writing, the import stops after building the raw model; DoNotOptimize keeps that
    // build from being discarded.
    if (!write) {
        benchmark::DoNotOptimize(raw.indices.data());
        return;
    }
    platform::FolderItem v(out.string() + ".vertices"), i(out.string() + ".indices");
    if (!writeFilesTogether({{v, &raw.vertices}, {i, &raw.indices}}).ok)
        std::abort();
}

void compare(benchmark::State& state, const fs::path& model) {
    Assimp::Importer importer;
    const fs::path out = files().dir / "out";
    // One read before the loop warms the cache, so the first turn's assimp read does not alone pay
    // for the disk.
    readWhole(model);
    double base = 0, subject = 0, unwritten = 0;
    size_t faces = 0;
    // Each turn times the assimp read (base), then the full import with writing (subject), then
    // the import without writing; only the subject's time becomes the reported iteration time.
    for (auto _ : state) {
        auto a = Clock::now();
        const aiScene* scene = importer.ReadFile(model.string(), 0);
        if (!scene)
            std::abort();
        faces = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            faces += scene->mMeshes[m]->mNumFaces;
        importer.FreeScene();
        auto b = Clock::now();
        importModel(model, out);
        auto c = Clock::now();
        importModel(model, out, false);
        auto d = Clock::now();
        unwritten += seconds(c, d);
        base += seconds(a, b);
        subject += seconds(b, c);
        state.SetIterationTime(seconds(b, c));
    }
    state.counters["file_KiB"] = double(fs::file_size(model)) / 1024;
    state.counters["faces"] = double(faces);
    // The ratio divides sums over all turns, not a median: 30 ms of imports against 20 ms of
    // assimp reads gives 1.5.
    state.counters["ratio"] = subject / base;
    // The same import without writing its two files (each pushed to the disk
    // before it is put in place): small models are dominated by that.
    state.counters["ratio_unwritten"] = unwritten / base;
}

void BM_Obj65000Vertices(benchmark::State& state) { compare(state, files().obj); }
void BM_StudioTest1(benchmark::State& state) { compare(state, "/usr/share/assimp/models/3DS/test1.3ds"); }
void BM_MilkshapeWuson(benchmark::State& state) { compare(state, "/usr/share/assimp/models/MS3D/Wuson.ms3d"); }

} // namespace

// Manual time makes the reported milliseconds those of the import with writing; each model gets a
// fixed number of iterations.
BENCHMARK(BM_Obj65000Vertices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StudioTest1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_MilkshapeWuson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
