// The source map the rebuild tests build from: its index at `indexAt` and
// one tag of its own, the room below the index filled with 0x5A.
#pragma once

#include "tests/support/SyntheticMap.h"

#include <filesystem>

namespace rebuildtest {

inline fixtures::BuiltMap sourceAt(const std::filesystem::path& path, uint32_t indexAt = 0x10000) {
    fixtures::MapSpec spec;
    spec.bsp.assign(indexAt - 0x800, 0x5A);
    fixtures::TagSpec t;
    t.name = "old";
    t.meta.assign(64, 1);
    spec.tags.push_back(t);
    spec.scenarioPointsAtBsp = false;
    auto built = fixtures::build(spec);
    built.writeTo(path);
    return built;
}

} // namespace rebuildtest
