// Writes starting inputs for the conversion fuzzers: seed_brenvo_convert <fuzz target> <folder>.
#include "tests/support/ModelFiles.h"
#include "tests/support/SyntheticMap.h"

#include <cstring>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: seed_brenvo_convert <fuzz target> <folder>\n";
        return 2;
    }
    const std::string target = argv[1];
    const std::filesystem::path out = argv[2];
    // One square of two triangles sharing the edge between vertices 1 and 2, with one UV per
    // vertex, used by the 3ds and ms3d seeds.
    fixtures::StudioObject tri;
    tri.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    tri.faces = {{0, 1, 2}, {2, 1, 3}};
    tri.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    if (target == "fuzz_brenvo_obj") {
        std::filesystem::create_directories(out);
        fixtures::writeFile(out / "eight.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 3\nf 3 2 4\nf 3 4 5\n");
        // Covers comments, an object line, a CRLF ending, texture and normal lines, groups,
        // materials, smoothing, the v/vt/vn and v//vn forms, negative indices, a four-corner face
        // and a trailing space.
        fixtures::writeFile(out / "forms.obj", "# made\no thing\nv 1 0 0\nv 0 1 0\r\nv 0 0 1\nv 1 1 1\nvt 0.1 0.2\n"
                                               "vt 0.3 0.4\nvn 0 0 1\nvn 0 1 0\ng a\nusemtl m\ns 1\nf 1/1/1 2/2/2 3/1/2\n"
                                               "f 1//2 3//1 4//2\nf -1 -2 -3 -4\nf 1/2 2/1 4/2 \n");
    } else if (target == "fuzz_brenvo_3ds") {
        std::filesystem::create_directories(out);
        auto second = tri;
        second.uvsFirst = true;
        fixtures::writeFile(out / "two.3ds", fixtures::build3ds({tri, second}));
        fixtures::writeFile(out / "last.3ds", fixtures::build3ds({tri}, false));
    } else if (target == "fuzz_brenvo_ms3d") {
        std::filesystem::create_directories(out);
        fixtures::writeFile(out / "two.ms3d", fixtures::buildMs3d(tri.vertices, {{0, {0, 1, 2}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}},
                                                                                 {8, {2, 1, 3}, {}, {}}}));
    } else if (target == "fuzz_brenvo_strip") {
        std::filesystem::create_directories(out);
        std::string vertices;
        for (int i = 0; i < 4; ++i)
            vertices += fixtures::vertexRecord({float(i), 1, 2}, {0, 0, 1}, {0.5f, 0.5f});
        const std::string strip = fixtures::strip({0, 1, 2, 3, 2, 1, 0x9C40, 3});
        // These words are the strip fuzzer's header: 4 vertices at 0, 7 indices at 0, and the
        // block's two fields 0 and vertices.size(); each is below 4096, so the fuzzer's small()
        // keeps it as it is, and the fuzzer does not use w[6] or w[7].
        const int32_t words[8] = {4, 0, 7, 0, 0, int32_t(vertices.size()), int32_t(vertices.size() + strip.size()), 0};
        std::string input(reinterpret_cast<const char*>(words), 32);
        // The fuzzer writes everything after these 32 bytes as the map file, so the vertex records
        // start at its offset 0.
        fixtures::writeFile(out / "part", input + vertices + strip);
    }
    return 0;
}
