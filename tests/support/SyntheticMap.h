// Builds version-7 map files in memory, laid out region by region as the
// game stores them, so tests never depend on checked-in binaries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// A class code as the 32-bit word stored in an entry: "bitm" is 0x6269746D
// (bytes "mtib" in the file); the empty code is the absent 0xFFFFFFFF.
uint32_t classWord(std::string_view natural);

// A word inside a meta that points into the same meta: at `location` the
// builder stores the address of byte `target`, and at location - 4 the count.
struct PointerSpec {
    uint32_t location = 0;
    uint32_t target = 0;
    int32_t chunkCount = 1;
};

// A word inside a meta that holds the identifier of tag `tag` (0-based).
// A dependency also gets that tag's class word 12 bytes before it.
struct IdSpec {
    uint32_t location = 0;
    size_t tag = 0;
    bool dependency = true;
};

struct TagSpec {
    std::string cls = "bitm";
    std::string parent;      // empty: absent
    std::string grandparent; // empty: absent
    std::string name;
    std::vector<uint8_t> meta; // filler bytes; pointers and identifiers are written over them
    std::vector<PointerSpec> pointers;
    std::vector<IdSpec> ids;
    bool hasMeta = true; // false: meta address 0, as a structure BSP entry has
    std::optional<uint32_t> ident;
};

struct MapSpec {
    std::string name = "bloodgulch";
    std::string builddate = "01.00.00.0609";
    int32_t maptype = 1;
    std::vector<uint8_t> bsp;      // the region at 0x800
    std::vector<uint8_t> vertices; // model data block: vertex data first
    std::vector<uint8_t> indices;  // then index data
    uint32_t indexAddress = 0x40440000;
    uint32_t startingId = 0xE1740000;
    std::vector<TagSpec> tags;
    // The first scnr meta's last 32 bytes give the BSP region's offset and size.
    bool scenarioPointsAtBsp = true;
    std::optional<int32_t> declaredLength; // header length field; default the real length
};

struct BuiltTag {
    uint32_t ident = 0;
    uint32_t nameOffset = 0;
    uint32_t metaOffset = 0; // 0 when the entry has no meta
    uint32_t metaSize = 0;
    uint32_t entryOffset = 0;
};

struct BuiltMap {
    std::vector<uint8_t> bytes;
    uint32_t indexOffset = 0;
    uint32_t magic = 0;
    uint32_t modelOffset = 0;
    uint32_t namesOffset = 0;
    uint32_t metasOffset = 0;
    std::vector<BuiltTag> tags;

    uint32_t word(size_t at) const;
    void setWord(size_t at, uint32_t value);
    std::string string() const { return std::string(bytes.begin(), bytes.end()); }
    void writeTo(const std::filesystem::path& path) const;
};

BuiltMap build(const MapSpec& spec);

// The default identifier of tag i: serial 0xE174 + i in the high half, i in the low.
uint32_t defaultIdent(size_t i);

// The tag's three codes as the structure file writes them ("2domFFFFFFFF").
std::string fullClass(const TagSpec& tag);

// A tag's .meta file: its meta words as stored (a remainder of 1 to 3 bytes
// dropped) followed by one zero trailer word.
std::string metaFile(const BuiltMap& map, size_t tag);

// The Metadata Structure File of a tag, byte for byte as the suite writes it,
// listing the tag's pointers and identifiers in ascending order of location.
std::string structureFile(const MapSpec& spec, const BuiltMap& map, size_t tag, const std::string& mapDisplayName);

// A map of `tagCount` tags of common classes with metas of about `metaBytes`
// each, every meta holding pointers into itself and identifiers of earlier tags.
// One scnr and one sbsp tag are always among them.
MapSpec sampleMap(size_t tagCount, size_t metaBytes, uint32_t seed = 1);

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// A fresh, empty folder under the system's temporary folder, removed on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "suite-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace fixtures
