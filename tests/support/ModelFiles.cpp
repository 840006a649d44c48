/*
 * Writes each model format byte by byte into a string, every multi-byte value little-endian
 * through put16, put32 and putFloat, and reads such bytes back as 16-bit values, floats or strip
 * triangles. The 3D Studio builder nests chunks bottom-up, so each chunk's length is known when
 * studioChunk wraps it.
 */
#include "ModelFiles.h"

#include <cstring>

namespace fixtures {

namespace {

void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

// Stores the float's bit pattern, so NaNs and negative zero survive unchanged.
void putFloat(std::string& s, float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    put32(s, w);
}

} // namespace

std::string studioChunk(uint16_t id, const std::string& body) {
    std::string s;
    put16(s, id);
    // The length counts the 6-byte header too: a 4-byte body gives 10.
    put32(s, uint32_t(body.size() + 6));
    return s + body;
}

// Counts are cut to 16 bits, so lists over 65535 entries wrap.
std::string build3ds(const std::vector<StudioObject>& objects, bool keyframer) {
    std::string editor = studioChunk(0x3D3E, std::string("\x03\x00\x00\x00", 4)); // mesh version
    editor += studioChunk(0xAFFF, studioChunk(0xA000, std::string("material\0", 9)));
    for (const auto& o : objects) {
        std::string v, f, t;
        put16(v, uint16_t(o.vertices.size()));
        for (const auto& p : o.vertices)
            for (float c : p)
                putFloat(v, c);
        put16(f, uint16_t(o.faces.size()));
        for (const auto& face : o.faces) {
            for (uint16_t c : face)
                put16(f, c);
            // Each face's fourth value is a fixed flags word of 7.
            put16(f, 7);
        }
        // The face list ends with a 0x4130 chunk of the material name followed by two zero bytes.
        f = studioChunk(0x4120, f + studioChunk(0x4130, std::string("material\0\0\0", 11)));
        put16(t, uint16_t(o.uvs.size()));
        for (const auto& uv : o.uvs)
            for (float c : uv)
                putFloat(t, c);
        const std::string vc = studioChunk(0x4110, v), tc = o.withUVs ? studioChunk(0x4140, t) : std::string();
        std::string matrix(48, '\0');
        // With uvsFirst the order is coordinates, faces, vertices. When withUVs is false, tc is
        // empty and drops out of either order.
        std::string mesh = o.uvsFirst ? tc + f + vc : vc + f + tc;
        // A 48-byte all-zero 0x4160 chunk closes every mesh.
        mesh += studioChunk(0x4160, matrix);
        editor += studioChunk(0x4000, o.name + std::string(1, '\0') + studioChunk(0x4100, mesh));
    }
    std::string body = studioChunk(0x0002, std::string("\x03\x00\x00\x00", 4)) + studioChunk(0x3D3D, editor);
    if (keyframer)
        body += studioChunk(0xB000, studioChunk(0xB00A, std::string(12, '\0')));
    return studioChunk(0x4D4D, body);
}

std::string buildMs3d(const std::vector<std::array<float, 3>>& vertices, const std::vector<MilkshapeTriangle>& triangles) {
    std::string s = "MS3D000000";
    put32(s, 4);
    put16(s, uint16_t(vertices.size()));
    for (const auto& v : vertices) {
        s.push_back('\0');
        for (float c : v)
            putFloat(s, c);
        s.push_back(char(0xFF));
        s.push_back('\1');
    }
    put16(s, uint16_t(triangles.size()));
    for (const auto& t : triangles) {
        put16(s, t.flags);
        for (uint16_t c : t.corners)
            put16(s, c);
        for (int i = 0; i < 9; ++i)
            putFloat(s, i % 3 == 2 ? 1.0f : 0.0f);
        for (float c : t.s)
            putFloat(s, c);
        for (float c : t.t)
            putFloat(s, c);
        s.push_back('\1');
        s.push_back('\0');
    }
    put16(s, 0); // groups
    return s;
}

std::string vertexRecord(const std::array<float, 3>& p, const std::array<float, 3>& n, const std::array<float, 2>& uv) {
    std::string s;
    for (float c : p)
        putFloat(s, c);
    for (float c : n)
        putFloat(s, c);
    // The six floats after the normal are all 1: 12 floats fill 48 bytes, the uv adds 8, the zero
    // word 4 and the last two floats 8, making 68.
    for (int i = 0; i < 6; ++i)
        putFloat(s, 1.0f);
    putFloat(s, uv[0]);
    putFloat(s, uv[1]);
    put32(s, 0);
    putFloat(s, 1.0f);
    putFloat(s, 0.0f);
    return s;
}

std::string strip(const std::vector<uint16_t>& values) {
    std::string s;
    for (uint16_t v : values)
        put16(s, v);
    return s;
}

std::vector<uint16_t> strip16(const std::string& b) {
    std::vector<uint16_t> out;
    // A trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        out.push_back(uint16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    return out;
}

std::vector<float> floats(const std::string& b) {
    // Bytes past the last whole 4-byte group are ignored.
    std::vector<float> out(b.size() / 4);
    std::memcpy(out.data(), b.data(), out.size() * 4);
    return out;
}

std::vector<std::array<uint16_t, 3>> decodeStrip(const std::vector<uint16_t>& s) {
    std::vector<std::array<uint16_t, 3>> out;
    for (size_t k = 0; k + 2 < s.size(); ++k) {
        std::array<uint16_t, 3> t{s[k], s[k + 1], s[k + 2]};
        // Odd triangles are flipped: {0,1,2,3} gives (0,1,2) then (3,2,1). A skipped degenerate
        // triangle still counts toward this parity.
        if (k % 2)
            t = {t[2], t[1], t[0]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        out.push_back(t);
    }
    return out;
}

} // namespace fixtures
