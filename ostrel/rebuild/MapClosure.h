// The closure: the chosen tags and every tag their structure files lead
// to, taken into the new index in the order of a depth-first walk.
#pragma once

#include "MapIndex.h"
#include "MapScan.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrel {

// What the closure keeps from one call to the next within a rebuild.
struct ClosureMemory {
    std::unordered_set<std::string> reported; // structure files already named as broken
    std::vector<int32_t> targets;             // per key, the record it names once looked for; -1 for none
};

// Tags that a followed dependency names and that the new index lacks
// (name, ".", class), in the order met; those whose .meta is there but
// whose structure file is broken are listed apart.
struct MissingTags {
    std::vector<std::string>& missing;
    std::vector<std::string>& brokenOut;
};

// One rebuild's closure over what the scan found, which it only reads: it
// adds to `index`, marks the records it takes in (processed, ID) and notes
// the tags it cannot take in.
class TagClosure {
public:
    TagClosure(const ScannedTree& tree, const std::string& source, MetaRecords& records, MapIndex& index,
               MissingTags out, ClosureMemory& memory)
        : tree_(tree), source_(source), records_(records), index_(index), out_(out), memory_(memory) {}

    // The record of the tag of that class (its first four characters in the
    // map's byte order) and tree path ("\" separators allowed); -1 for none.
    int32_t locate(const std::string& cls, const std::string& treePath) const;
    // Takes record i in with everything it leads to.
    void processFile(int32_t i);
    // Takes in each chosen .meta path the scan found and the closure has not taken yet.
    void select(const std::vector<std::string>& chosen);

private:
    struct Frame {
        int32_t file = 0; // in records
        size_t next = 0;  // where the next dependency its walk met lies in its packed list
    };
    bool openFile(int32_t i, std::vector<Frame>& stack);
    void follow(int32_t i, const Dependency& d, uint32_t times, std::vector<Frame>& stack);
    void run(std::vector<Frame>& stack);
    void reportUnreadable(const std::string& path, const std::string& why);
    bool noteMissing(const Dependency& d, bool broken = false); // true the first time the tag is noted

    const ScannedTree& tree_;
    const std::string& source_;
    MetaRecords& records_;
    MapIndex& index_;
    MissingTags out_;
    ClosureMemory& memory_;
};

} // namespace ostrel
