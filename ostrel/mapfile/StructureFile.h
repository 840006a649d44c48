// Reading the items of a structure file line by line, by its fixed layout.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TextInputStream;
}

namespace ostrel {

struct StructureItem {
    double location = 0; // byte offset of the word within the meta
    bool pointer = false;
    double translation = 0; // pointers: offset of the target within the meta
    std::string tagclass;   // identifiers: 12 characters, map byte order
    std::string filename;   // identifiers: the tag name
};

// An item as the reader meets it; the texts are valid only during the call.
struct StructureItemView {
    double location = 0;
    bool pointer = false;
    double translation = 0;
    std::string_view tagclass;
    std::string_view filename;
};

struct StructureReadRules {
    bool requireDeclaration = false; // the first line must be the declaration exactly
    bool blankLineEnds = true;       // otherwise blank lines are skipped to the end of the file
};

// Skips the six head lines and takes each item by cutting its lines at the
// fixed widths. Empty when a required declaration is missing.
std::optional<std::vector<StructureItem>> readStructureItems(platform::TextInputStream& in, StructureReadRules rules);
// The same, over the whole text of a structure file held in memory, as a
// text stream would give its lines (ends at CR, LF or CR LF).
std::optional<std::vector<StructureItem>> readStructureItems(std::string_view text, StructureReadRules rules);
// The same reading over a text in memory, each item handed to `take` in
// order with its texts in place. False when a required declaration is missing.
bool forEachStructureItem(std::string_view text, StructureReadRules rules,
                          const std::function<void(const StructureItemView&)>& take);

// One element below Results of a structure file in the plain layout: its
// name and the texts of its children, as an XML reader would give them (a
// text of nothing but spaces and tabs is none).
struct PlainElement {
    std::string_view name;
    std::string_view text[3];
    std::string_view raw[3]; // the same as the file has them, spaces and all
    int texts = 0;
};

// Reads a structure file laid out exactly as extraction writes it: the
// declaration, one comment, Results with Map, Tag and Filename, then only
// Reflexive, Dependency and LoneID items, each child on a line of its own,
// texts without markup or escapes. False for any other file, which only a
// full XML reader can read. The views point into `text`.
bool readPlainStructure(std::string_view text, std::vector<PlainElement>& elements);

namespace detail {
double hexAfterPrefix(std::string_view text); // as the line reader reads a number: its first two characters cut off
}

} // namespace ostrel
