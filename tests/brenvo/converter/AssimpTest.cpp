// Models that other programs wrote (Debian's assimp test models), read by the
// converter and by libassimp without post-processing: every face the
// converter keeps has the corner positions libassimp gives, after its node
// transforms. The converter's own rules make these differences, listed here:
// - only the first triangle of a polygon is kept (corners 1 to 3);
// - points and lines are no faces;
// - libassimp's root node turns 3D Studio's Z-up axes to Y-up: left out here;
// - a 3D Studio object without mapping coordinates ends the walk, so it and
//   every later object are left out.
// The strip written for each model decodes back to its faces, in order and
// facing the way the import's winding says.
#include "ConverterFixture.h"

#include "brenvo/converter/ObjImport.h"
#include "brenvo/converter/StudioImport.h"
#include "platform/core/BinaryStream.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>

using namespace brenvo;
namespace fs = std::filesystem;

namespace {

const fs::path kModels = "/usr/share/assimp/models";

using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

void collect(const aiScene* scene, const aiNode* node, aiMatrix4x4 parent, std::vector<Triangle>& out) {
    const aiMatrix4x4 world = parent * node->mTransformation;
    for (unsigned m = 0; m < node->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[m]];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices < 3)
                continue;
            Triangle t;
            for (unsigned k = 0; k < 3; ++k) {
                const aiVector3D p = world * mesh->mVertices[face.mIndices[k]];
                t[k] = {p.x, p.y, p.z};
            }
            out.push_back(t);
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        collect(scene, node->mChildren[c], world, out);
}

// With `unturned`, the root node's own transform is left out: for 3D Studio
// files libassimp turns the file's Z-up axes into Y-up there, which the
// converter does not do.
std::vector<Triangle> assimpTriangles(const fs::path& file, bool unturned = false) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    std::vector<Triangle> out;
    if (scene && scene->mRootNode) {
        aiMatrix4x4 start;
        if (unturned)
            start = aiMatrix4x4(scene->mRootNode->mTransformation).Inverse();
        collect(scene, scene->mRootNode, start, out);
    }
    return out;
}

std::vector<Triangle> ourTriangles(const FaceList& faces) {
    std::vector<Triangle> out;
    for (const auto& f : faces) {
        Triangle t;
        for (size_t k = 0; k < 3; ++k)
            t[k] = {float(f->v[k + 1]->x), float(f->v[k + 1]->y), float(f->v[k + 1]->z)};
        out.push_back(t);
    }
    return out;
}

bool near(const Triangle& a, const Triangle& b, float tolerance) {
    for (size_t k = 0; k < 3; ++k)
        for (size_t c = 0; c < 3; ++c)
            if (std::fabs(a[k][c] - b[k][c]) > tolerance * std::max(1.0f, std::fabs(a[k][c])))
                return false;
    return true;
}

// Every one of ours is matched by one of theirs, each of theirs used once.
// Returns how many of theirs are left unmatched.
size_t match(const std::vector<Triangle>& ours, std::vector<Triangle> theirs, float tolerance) {
    std::sort(theirs.begin(), theirs.end());
    std::vector<bool> used(theirs.size());
    size_t missing = 0;
    for (const auto& t : ours) {
        // Start near the sort position of t and widen: the lists are nearly equal.
        auto at = size_t(std::lower_bound(theirs.begin(), theirs.end(), t) - theirs.begin());
        bool found = false;
        for (size_t d = 0; d < theirs.size() && !found; ++d)
            for (size_t i : {at + d, at - d - 1})
                if (i < theirs.size() && !used[i] && near(t, theirs[i], tolerance)) {
                    used[i] = found = true;
                    break;
                }
        if (!found)
            ++missing;
    }
    EXPECT_EQ(missing, 0u);
    return size_t(std::count(used.begin(), used.end(), false));
}

} // namespace

struct RealModels : ConverterTest {
    void SetUp() override {
        if (!fs::exists(kModels))
            GTEST_SKIP() << "assimp-testmodels is not installed";
    }

    // Imports through the action and checks that the strip decodes to the faces.
    void checkWritten(const FaceList& faces, const fs::path& model, int beepsAfter) {
        script.clear();
        script.chooseFile(model).chooseFile(dir / "out.vertices").chooseFile(dir / "out.indices");
        const std::string ext = model.extension().string();
        if (ext == ".obj")
            importOBJ(Winding::Reversed);
        else if (ext == ".ms3d")
            importMS3D();
        else
            import3ds();
        EXPECT_EQ(script.beeps(), beepsAfter);
        const auto strip = fixtures::strip16(get("out.indices"));
        const std::string verts = get("out.vertices");
        const int32_t bias = ext == ".obj" ? 1 : 0;
        std::vector<std::array<uint16_t, 3>> expected;
        for (const auto& f : faces) {
            std::array<uint16_t, 3> t{uint16_t(f->v[3]->index - bias), uint16_t(f->v[2]->index - bias),
                                      uint16_t(f->v[1]->index - bias)};
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
                expected.push_back(t);
        }
        const size_t n = 5 * faces.size() - 2;
        EXPECT_EQ(strip.size(), ext == ".obj" ? n : (n + 1) / 2 * 2); // 3D Studio and MilkShape 3D pad to 4 bytes
        EXPECT_EQ(fixtures::decodeStrip(std::vector<uint16_t>(strip.begin(), strip.begin() + long(n))),
                  expected);
        // The records hold the positions the faces name.
        for (const auto& f : faces)
            for (size_t k = 1; k <= 3; ++k) {
                const auto r = record(verts, size_t(f->v[k]->index - bias));
                EXPECT_EQ(r[0], float(f->v[k]->x));
                EXPECT_EQ(r[2], float(f->v[k]->z));
            }
    }
};

TEST_F(RealModels, ObjFilesMatchLibassimp) {
    const char* const files[] = {
        "box.obj",         "box_longline.obj",   "box_without_lineending.obj", "concave_polygon.obj",
        "cube_usemtl.obj", "multiple_spaces.obj", "number_formats.obj",        "regr01.obj",
        "spider.obj",      "WusonOBJ.obj",        "empty_mat.obj",             "testmixed.obj",
        "space_in_material_name.obj", "cube_with_vertexcolors.obj", "cube_mtllib_after_g.obj",
        "box_mat_with_spaces.obj", "regr_3429812.obj"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const fs::path file = kModels / "OBJ" / name;
        ObjModel m;
        script.clear();
        auto read = readObjFile(file.string(), m);
        ASSERT_TRUE(read.ok) << read.message;
        EXPECT_EQ(m.facesLeftOut, 0u);
        const auto theirs = assimpTriangles(file);
        EXPECT_EQ(match(ourTriangles(m.faces), theirs, 1e-6f), 0u);
        EXPECT_EQ(m.faces.size(), theirs.size());
        checkWritten(m.faces, file, 0);
        std::printf("%s: %zu faces, %zu vertices\n", name, m.faces.size(), m.vertices.size() - 1);
    }
}

TEST_F(RealModels, StudioFilesMatchLibassimp) {
    struct Case {
        const char* file;
        size_t faces;  // faces the converter keeps
        bool compared; // false: libassimp places the object by its keyframe track, the converter takes
                       // the stored vertex list, so only the face count is compared
    };
    const Case cases[] = {
        {"fels.3ds", 0, true}, // no object has mapping coordinates: the walk ends at the first
        {"test1.3ds", 108, true},
        {"cubes_with_alpha.3DS", 60, true},
        {"cube_with_diffuse_texture.3DS", 12, true},
        {"cube_with_specular_texture.3DS", 12, true},
        {"CameraRollAnimWithChildObject.3ds", 12, true}, // libassimp's 24: the child has no mapping coordinates
        {"RotatingCube.3DS", 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = kModels / "3DS" / c.file;
        auto s = platform::BinaryStream::open(file, false);
        StudioModel m;
        auto read = read3ds(*s, m);
        ASSERT_TRUE(read.ok) << read.message;
        EXPECT_EQ(m.faces.size(), c.faces);
        const auto theirs = assimpTriangles(file, true);
        if (c.compared)
            EXPECT_EQ(match(ourTriangles(m.faces), theirs, 1e-4f), theirs.size() - m.faces.size());
        else
            EXPECT_EQ(theirs.size(), m.faces.size());
        if (!m.faces.empty())
            checkWritten(m.faces, file, 1);
    }
}

TEST_F(RealModels, MilkshapeFilesMatchLibassimp) {
    for (const char* name : {"Wuson.ms3d", "jeep1.ms3d", "twospheres.ms3d", "twospheres_withmats.ms3d"}) {
        SCOPED_TRACE(name);
        const fs::path file = kModels / "MS3D" / name;
        auto s = platform::BinaryStream::open(file, false);
        StudioModel m;
        auto read = readMS3D(*s, m);
        ASSERT_TRUE(read.ok) << read.message;
        const auto theirs = assimpTriangles(file);
        EXPECT_EQ(match(ourTriangles(m.faces), theirs, 1e-5f), 0u);
        EXPECT_EQ(m.faces.size(), theirs.size());
        checkWritten(m.faces, file, 0);
        std::printf("%s: %zu faces, %zu vertices\n", name, m.faces.size(), m.vertices.size());
    }
}

// Every file of the three folders, and the broken ones, through each of the
// three imports: no crash, and where a rule refuses one, its message shows.
TEST_F(RealModels, EveryFileThroughEveryImportEndsWithAMessageOrFiles) {
    std::vector<fs::path> files;
    for (const char* folder : {"OBJ", "3DS", "MS3D", "invalid"})
        for (const auto& e : fs::directory_iterator(kModels / folder))
            if (e.is_regular_file())
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(file.string() + " as " + std::to_string(kind));
            script.clear();
            fs::remove(dir / "out.vertices");
            script.chooseFile(file).chooseFile(dir / "out.vertices").chooseFile(dir / "out.indices");
            if (kind == 0)
                importOBJ(Winding::Stored);
            else if (kind == 1)
                import3ds();
            else
                importMS3D();
            // Either both files were written, or a message says why not.
            EXPECT_TRUE(has("out.vertices") || !script.shown().empty());
            EXPECT_EQ(has("out.vertices"), has("out.indices"));
            fs::remove(dir / "out.indices");
        }
    }
    // Named cases: what the rules say for them.
    struct Case {
        const char* file;
        int kind;
        const char* says;
    };
    const Case cases[] = {
        {"invalid/empty.3ds", 1, "Invalid 3DS File!"},
        {"OBJ/box_UTF16BE.obj", 0, "holds no faces"},
        {"OBJ/point_cloud.obj", 0, "holds no faces"},
        {"OBJ/testpoints.obj", 0, "holds no faces"},
        {"OBJ/testline.obj", 0, "holds no faces"},
        {"MS3D/jeep1.ms3d", 1, "Invalid 3DS File!"},
        {"3DS/fels.3ds", 2, "MilkShape 3D file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        script.clear();
        script.chooseFile(kModels / c.file).chooseFile(dir / "out.vertices").chooseFile(dir / "out.indices");
        if (c.kind == 0)
            importOBJ(Winding::Stored);
        else if (c.kind == 1)
            import3ds();
        else
            importMS3D();
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_NE(script.shown()[0].find(c.says), std::string::npos) << script.shown()[0];
    }
}
