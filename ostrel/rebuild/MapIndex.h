// The new tag index of a rebuild: the tags in the order they are taken in,
// each with a fresh identifier, counted in the source map's own index header.
#pragma once

#include "RebuildRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

class Map;
class index_header_struct;

class MapIndex {
public:
    double currentID1 = 0;     // index half of the next identifier
    double currentID2 = 57716; // serial half, from 0xE174
    double intMagic = 0;
    double indexHeaderSize = 36;
    std::shared_ptr<index_header_struct> header; // the source map's own object
    std::vector<std::shared_ptr<Meta_File_Struct>> index{nullptr};

    // Takes over the source's index header and sets its tag count to 0.
    // sourceFolder is the tag tree's root (ending with the separator): an
    // entry's filename is sourceFolder followed by its tree path.
    MapIndex(Map& map, std::string sourceFolder);

    // Contains and locatebytagclassandfilename answer for the index as a
    // whole; a rebuild asks neither: the closure knows a tag taken in by its
    // record's processed flag, and relocation asks the built map's names.
    //
    // Whether the index holds the tag of that class (natural order) and name
    // ("\" separators): an entry whose filename is exactly the tag's .meta
    // path in the tree, so another tag whose path merely ends the same way
    // does not count.
    bool Contains(const std::string& cls, const std::string& name) const;
    // Appends an entry for f, gives f the same identifier, and returns it.
    double Add(Meta_File_Struct& f);
    // The identifier of the first entry of that class and absolute path, else 0.
    double locatebytagclassandfilename(const std::string& cls, const std::string& path) const;

    // The identifier the n-th Add (from 0) gives, as a 32-bit pattern.
    static uint32_t identifierPattern(uint32_t serial, uint32_t n) { return serial << 16 | n; }

private:
    // Entries by class and the name part of their path; Contains asks with a
    // name whose "\\" separators become the folder separator first.
    static uint64_t nameKey(const std::string& cls, std::string_view name, bool asked);
    static bool sameName(std::string_view pathName, std::string_view asked);
    std::string source_;
    void fileAdded() const;
    mutable size_t filed_ = 1; // entries below this are filed in the three below
    mutable std::unordered_multimap<uint64_t, int32_t> byName_; // to entries whose path lies in the tree
    mutable std::vector<std::string> names_{std::string()};     // per entry: its name, from its path
    mutable std::unordered_map<std::string, double> byClassAndPath_; // first entry wins
    static std::string key(const std::string& cls, const std::string& path) { return cls + '\0' + path; }
};

} // namespace ostrel
