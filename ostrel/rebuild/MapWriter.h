// The writer: the new map's header, names, metas, index and the source's
// bytes below it, written beside the final name and put there at the end.
#pragma once

#include "MapIndex.h"
#include "MapScan.h"

#include "ostrel/mapfile/Map.h"
#include "platform/core/FolderItem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// How a rebuild ended, for callers that check it without reading messages.
struct BuildOutcome {
    bool written = false;          // the rebuilt map is in place
    std::filesystem::path output;  // where it was put, or would have been
    std::string failure;           // the message shown when it was not written
    int32_t entries = 0;
};

// The source map, read before the closure runs: the new index takes over
// its index header.
struct SourceMap {
    platform::FolderItem item;
    int64_t length = 0;
    Map map;
    int64_t I = 0; // its index offset
    double M = 0;  // its address magic
};

// Reads it through the reader every map load uses; why not, when it cannot
// be rebuilt from.
std::optional<std::string> readSource(SourceMap& source, const std::string& mapPath);

// Nothing is written unless every followed dependency is in the new
// index: a map whose identifiers name the wrong tags is worse than none.
std::optional<std::string> missingRefusal(const std::vector<std::string>& missing,
                                          const std::vector<std::string>& brokenOut);

// `out` with `why` as its failure, once shown.
BuildOutcome refused(BuildOutcome out, const std::string& why);

// `out` ended by a stop of the program, which shows nothing.
BuildOutcome stopped(BuildOutcome out);

// Writes the map of `index` beside out.output and puts it there, from the
// records the index was made of, their .meta lengths and the keys their held
// items name, as the scan left them. The held items are the writer's: each
// record's are freed once its meta is written.
BuildOutcome writeMap(SourceMap& source, const std::string& strSource, const MapIndex& index,
                      const MetaRecords& records, const std::vector<int64_t>& metaLengths, const TagKeys& keys,
                      HeldItems held, BuildOutcome out, int64_t startTicks);

} // namespace ostrel
