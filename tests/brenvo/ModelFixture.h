// Shared helpers for the model core's tests.
#pragma once

#include "brenvo/model/Globals.h"
#include "brenvo/model/typeMod2FileStructure.h"
#include "tests/support/Mod2Meta.h"
#include "tests/support/SyntheticMap.h"

#include <filesystem>
#include <string>

// The program-wide state as it stands before any map is read.
inline void freshGlobals() {
    using namespace brenvo::Globals;
    modelDict.clear();
    shaderDict.clear();
    identDict.clear();
    realIdentDict.clear();
    offsetMagic = 0;
    uberMagic = 0;
    myFileName.clear();
    mapName.clear();
    offsettoindexdecomp = vertex_size = modelsize = vertex_offset = 0;
}

// The meta's place for the pointers the builder writes: magic + offset.
inline void placeMeta(int32_t magic, int32_t offset) {
    brenvo::Globals::uberMagic = magic;
    brenvo::Globals::offsetMagic = offset;
}

// A model with every block in use: markers with and without instances, nodes,
// regions with permutations, geometries with parts, shaders.
inline fixtures::Mod2Spec fullModel() {
    fixtures::Mod2Spec s;
    s.markers = {{"muzzle", 1.5f, 2}, {"ejection", 0.25f, 0}, {"scope", -3.0f, 1}};
    s.nodes = {"frame", "trigger", "barrel"};
    s.regions = {{"base", {{"default"}, {"damaged"}}}, {"scope", {{"default"}}}};
    s.geometries = {{{{30, 0, 0, 12, 0}, {60, 60, 60, 20, 816}}}, {{{90, 180, 180, 33, 2176}}}};
    s.shaders = {{"vnes", 0xE1750003u}, {"osos", 0xE1760004u}};
    return s;
}

struct Folder {
    fixtures::TempDir dir{"brenvo"};
    std::filesystem::path put(const std::string& name, const std::string& bytes) const {
        fixtures::writeFile(dir / name, bytes);
        return dir / name;
    }
    std::string get(const std::string& name) const { return fixtures::readFile(dir / name); }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};
