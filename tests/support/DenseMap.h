// A map whose metas are as dense in pointers and references as real ones:
// every 128 bytes of each meta hold a reflexive (count and pointer into the
// meta), a 16-byte tag reference and a lone tag identifier, between words
// of the kinds real metas are made of (zeros, small counts, floats, -1).
// Tag names have the lengths real maps use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/SyntheticMap.h"

namespace fixtures {

// Distance between the starts of two groups of markers in a dense meta.
constexpr size_t kDenseStride = 128;

// `tagCount` tags (one scnr, one sbsp without meta, the rest of common
// classes) with metas of about `metaBytes` each, and a bsp block of
// `bspBytes` holding a tag reference every 256 bytes.
MapSpec denseMap(size_t tagCount, size_t metaBytes, size_t bspBytes, uint32_t seed = 1);

} // namespace fixtures
