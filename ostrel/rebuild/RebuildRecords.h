// The records a rebuild passes between its steps: one .meta file of the tag
// tree (also one entry of the new index), and one Dependency, Reflexive or
// item of a structure file as the dependency closure reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

class Tag;

struct Meta_File_Struct {
    std::string filename;    // absolute path of the .meta file, its identity in the rebuild
    std::string tagclass;    // natural order, "bitm"
    int32_t metaoffset = 0;  // never set; the writer's first meta offset
    double ID = 0;           // given by the new index; the 32-bit pattern's signed value
    bool processed = false;  // taken into the new index
    std::shared_ptr<Tag> t;  // unused
    std::string fullTagClass; // three codes, natural order, an absent one as four 0xFF
};

struct Dependency {
    double originalID = 0;  // never filled: the structure file does not carry it
    double location = 0;    // offset of the identifier word within the referring meta
    std::string tagClass;   // 12 characters, the first four in the map's byte order
    std::string filename;   // the referenced tag's name, "\" separators
    bool processed = false; // unused
};

struct Reflexive {
    int32_t StartOffset = 0; // where the reflexive's data begins within the meta
    int32_t endoffset = 0;   // last byte of its range, inclusive
    int32_t chunk_count = 0;
    int32_t location = 0;    // offset of the pointer word
    bool processed = false;
};

struct XMLItem {
    double offset = 0; // Location of a Reflexive or Dependency element
    bool processed = false;

    XMLItem() = default;
    XMLItem(double offset_, bool processed_) : offset(offset_), processed(processed_) {}
};

} // namespace ostrel
