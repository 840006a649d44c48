// The scan: every .meta file of the tree and its structure file, read by
// worker threads into what the closure and the writer need of them.
#pragma once

#include "FileWalk.h"
#include "RebuildRecords.h"
#include "TagKeys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel {

using MetaRecords = std::vector<std::shared_ptr<Meta_File_Struct>>;

// Per record, the relocation items of its structure file as the scan read
// them, so that the writer need not read it again: the location with the
// pointer flag in its top bit, then a pointer's translation or an
// identifier's key (TagKeys). Empty and not whole when the scan could not
// hold them all. Held packed (packItems), as they wait for the writer with
// every other file's.
struct HeldItems {
    std::vector<std::string> packed{{}};
    std::vector<uint8_t> whole{0}; // 1 where packed is every item of the file
};

// What the scan found besides the records, by the records' numbers.
struct ScannedTree {
    std::unordered_map<std::string, int32_t> byFilename; // first record of each path
    // .meta files of the tree whose structure file is there but unusable, and why.
    std::unordered_map<std::string, std::string> unreadable;
    std::vector<std::shared_ptr<FileWalk>> walks{nullptr}; // what each record's walk meets
    std::vector<int64_t> metaLengths{0};                   // each record's .meta file's length at the scan
    HeldItems items;
    TagKeys keys; // the keys that walks and held items name
};

struct ScanOptions {
    // Whether to hold each file's relocation items for the writer; without,
    // the writer reads every structure file again.
    bool holdItems = true;
    int32_t maxScanDepth = 64; // folder levels below the root that the scan enters
    // Whether the Command key is held; the scan beeps for some tags then.
    std::function<bool()> commandKeyDown;
};

// Scans the tree below `root` (ending with the separator), appending a
// record to `records` per .meta file taken, in scan order; the rest of what
// it found is returned, numbered as `records` is.
ScannedTree scanTree(const std::string& root, const ScanOptions& options, MetaRecords& records);

// The twelve characters of a structure file's Tag text, in natural order
// with four 0xFF for an absent code; empty when the text is too short.
std::string fullTagClassFrom(const std::string& tagText);

} // namespace ostrel
