// Builds the model files other programs write (3D Studio, MilkShape 3D, OBJ)
// in memory, and the raw model data the converter writes, so tests and fuzz
// seeds never need checked-in binaries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct StudioObject {
    std::string name = "object";
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    std::vector<std::array<float, 2>> uvs;
    bool withUVs = true;
    bool uvsFirst = false; // lists in another order than vertices, faces, coordinates
};

// A 3D Studio file: the main chunk, the editor chunk, one named object with a
// triangle mesh per object (a material chunk before the first object).
std::string build3ds(const std::vector<StudioObject>& objects, bool keyframer = true);

// One chunk: id, 32-bit length including the 6-byte header, body.
std::string studioChunk(uint16_t id, const std::string& body);

struct MilkshapeTriangle {
    uint16_t flags = 0;
    std::array<uint16_t, 3> corners{};
    std::array<float, 3> s{}, t{};
};

// A MilkShape 3D file: header "MS3D000000" with version 4, vertices, triangles.
std::string buildMs3d(const std::vector<std::array<float, 3>>& vertices, const std::vector<MilkshapeTriangle>& triangles);

// One 68-byte vertex record of the raw model data.
std::string vertexRecord(const std::array<float, 3>& position, const std::array<float, 3>& normal,
                         const std::array<float, 2>& uv);

// Little-endian 16-bit values.
std::string strip(const std::vector<uint16_t>& values);

std::vector<uint16_t> strip16(const std::string& bytes);
std::vector<float> floats(const std::string& bytes);

// The triangles a strip draws: triangle k is values k, k+1, k+2, every odd one
// reversed, those with a repeated value left out.
std::vector<std::array<uint16_t, 3>> decodeStrip(const std::vector<uint16_t>& values);

} // namespace fixtures
