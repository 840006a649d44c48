/*
 * Lays out a version-7 map in one byte vector: a 2048-byte header area, the structure BSP region,
 * the model data block, then the index with its header, 32-byte entries, name strings and metas.
 * build places each region first and records its offsets in BuiltMap. It then goes back to write
 * pointers, identifiers, entries and finally the header, because each of these holds addresses or
 * lengths that are known only once everything after it is placed. An address is a file offset plus
 * the map's magic. sampleMap makes a MapSpec for build to take, and structureFile, fullClass and
 * metaFile render the text and bytes that tests compare with the built map.
 */
#include "SyntheticMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fixtures {

namespace {

// Writes v little-endian at at, first growing the vector with zeros when the word would run past
// its end, so append32 is simply put32 at the current end.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void append32(std::vector<uint8_t>& b, uint32_t v) { put32(b, b.size(), v); }

std::string reversed(std::string s) {
    std::reverse(s.begin(), s.end());
    return s;
}

// Upper-case hex without leading zeros: 28 gives "1C" and 0 gives "0".
std::string hexNoZeros(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

} // namespace

// Packs the characters high byte first, so put32 stores them reversed in the file; any length
// other than 0 or 4 throws.
uint32_t classWord(std::string_view natural) {
    if (natural.empty())
        return 0xFFFFFFFFu;
    if (natural.size() != 4)
        throw std::invalid_argument("class codes have four characters");
    return uint32_t(uint8_t(natural[0])) << 24 | uint32_t(uint8_t(natural[1])) << 16 |
           uint32_t(uint8_t(natural[2])) << 8 | uint32_t(uint8_t(natural[3]));
}

// Tag 3 gets 0xE1770003.
uint32_t defaultIdent(size_t i) { return (uint32_t(0xE174 + i) << 16) | uint32_t(i & 0xFFFF); }

// Reads little-endian, the order put32 writes; unlike put32, word and setWord throw rather than
// grow the map, so a test cannot silently lengthen it.
uint32_t BuiltMap::word(size_t at) const {
    if (at + 4 > bytes.size())
        throw std::out_of_range("word outside the map");
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void BuiltMap::setWord(size_t at, uint32_t value) {
    if (at + 4 > bytes.size())
        throw std::out_of_range("word outside the map");
    put32(bytes, at, value);
}

void BuiltMap::writeTo(const std::filesystem::path& path) const {
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

BuiltMap build(const MapSpec& spec) {
    BuiltMap m;
    auto& b = m.bytes;
    // The first 2048 bytes are the header area, so the BSP region always starts at 0x800; the
    // header words in it are written last.
    b.assign(2048, 0);

    // Structure BSP region, then the model data block, then the index.
    b.insert(b.end(), spec.bsp.begin(), spec.bsp.end());
    m.modelOffset = uint32_t(b.size());
    b.insert(b.end(), spec.vertices.begin(), spec.vertices.end());
    b.insert(b.end(), spec.indices.begin(), spec.indices.end());
    // Pads to a word boundary so the index, and the offset recorded for it, start aligned.
    while (b.size() % 4)
        b.push_back(0);
    m.indexOffset = uint32_t(b.size());
    // The index header is 40 bytes, so the first entry's offset maps to indexAddress: with
    // indexOffset 0x2000 and indexAddress 0x40440000, magic is 0x4043DFD8 and offset 0x2028 reads
    // as 0x40440000.
    m.magic = spec.indexAddress - (m.indexOffset + 40);

    size_t n = spec.tags.size();
    m.tags.resize(n);
    for (size_t i = 0; i < n; ++i)
        m.tags[i].ident = spec.tags[i].ident.value_or(defaultIdent(i));

    // Index header.
    append32(b, spec.indexAddress);
    append32(b, spec.startingId);
    append32(b, 0);
    append32(b, uint32_t(n));
    // The counts take vertices as 68 bytes and indices as 2 bytes; the next two words give the
    // vertex block's size and the whole model block's size.
    append32(b, uint32_t(spec.vertices.size() / 68));
    append32(b, m.modelOffset);
    append32(b, uint32_t(spec.indices.size() / 2));
    append32(b, uint32_t(spec.vertices.size()));
    append32(b, uint32_t(spec.vertices.size() + spec.indices.size()));
    append32(b, 0x74616773);

    // Entries, filled in once names and metas are placed.
    size_t entries = b.size();
    // 32 zero bytes per entry are reserved now; bytes 24 to 31 of each entry are never written and
    // stay zero.
    b.resize(entries + 32 * n, 0);

    m.namesOffset = uint32_t(b.size());
    // Each name is NUL-terminated, and its offset is taken before it is inserted.
    for (size_t i = 0; i < n; ++i) {
        m.tags[i].nameOffset = uint32_t(b.size());
        b.insert(b.end(), spec.tags[i].name.begin(), spec.tags[i].name.end());
        b.push_back(0);
    }
    while (b.size() % 4)
        b.push_back(0);

    m.metasOffset = uint32_t(b.size());
    for (size_t i = 0; i < n; ++i) {
        const TagSpec& t = spec.tags[i];
        // A tag without a meta takes no space and keeps metaOffset and metaSize 0.
        if (!t.hasMeta)
            continue;
        m.tags[i].metaOffset = uint32_t(b.size());
        m.tags[i].metaSize = uint32_t(t.meta.size());
        b.insert(b.end(), t.meta.begin(), t.meta.end());
    }

    // Pointers and identifiers inside the metas.
    bool scenarioDone = false;
    for (size_t i = 0; i < n; ++i) {
        const TagSpec& t = spec.tags[i];
        if (!t.hasMeta)
            continue;
        uint32_t base = m.tags[i].metaOffset;
        // Only the first scnr meta of at least 32 bytes gets these words; they are written before
        // that meta's pointers and identifiers, so one placed in its last 32 bytes overwrites
        // them.
        if (spec.scenarioPointsAtBsp && !scenarioDone && t.cls == "scnr" && t.meta.size() >= 32) {
            scenarioDone = true;
            put32(b, base + t.meta.size() - 32, 0x800);
            put32(b, base + t.meta.size() - 28, uint32_t(spec.bsp.size()));
        }
        for (const auto& p : t.pointers) {
            if (p.location + 4 > t.meta.size())
                throw std::invalid_argument("pointer outside its meta");
            // Target 0x100 in a meta at 0x3000 with magic 0x4043DFD8 stores 0x404410D8; the chunk
            // count goes 4 bytes before only when the location leaves room for it.
            put32(b, base + p.location, base + p.target + m.magic);
            if (p.location >= 4)
                put32(b, base + p.location - 4, uint32_t(p.chunkCount));
        }
        for (const auto& id : t.ids) {
            // id.tag may name any tag, with or without a meta, this tag included; its identifier
            // comes from m.tags, which is filled before any meta is patched.
            if (id.location + 4 > t.meta.size() || id.tag >= n)
                throw std::invalid_argument("identifier outside its meta or naming no tag");
            put32(b, base + id.location, m.tags[id.tag].ident);
            if (id.dependency) {
                if (id.location < 12)
                    throw std::invalid_argument("a dependency needs its class word 12 bytes before it");
                put32(b, base + id.location - 12, classWord(spec.tags[id.tag].cls));
            }
        }
    }

    // Entries come after the metas because they hold name and meta addresses; an entry without a
    // meta gets address 0.
    for (size_t i = 0; i < n; ++i) {
        const TagSpec& t = spec.tags[i];
        size_t e = entries + 32 * i;
        m.tags[i].entryOffset = uint32_t(e);
        put32(b, e + 0, classWord(t.cls));
        put32(b, e + 4, classWord(t.parent));
        put32(b, e + 8, classWord(t.grandparent));
        put32(b, e + 12, m.tags[i].ident);
        put32(b, e + 16, m.tags[i].nameOffset + m.magic);
        put32(b, e + 20, t.hasMeta ? m.tags[i].metaOffset + m.magic : 0);
    }

    // Header.
    put32(b, 0, 0x68656164);
    put32(b, 4, 7);
    // declaredLength, when set, is written as given in place of the final size.
    put32(b, 8, spec.declaredLength ? uint32_t(*spec.declaredLength) : uint32_t(b.size()));
    put32(b, 16, m.indexOffset);
    // The index size runs from the index to the end of the file, metas included.
    put32(b, 20, uint32_t(b.size() - m.indexOffset));
    // Name and build date are 32-byte fields at 32 and 64, zeroed first; a longer string is cut at
    // 32 bytes with no terminator.
    std::memset(&b[32], 0, 64);
    std::memcpy(&b[32], spec.name.data(), std::min<size_t>(32, spec.name.size()));
    std::memcpy(&b[64], spec.builddate.data(), std::min<size_t>(32, spec.builddate.size()));
    put32(b, 96, uint32_t(spec.maptype));
    // The closing word fills the last 4 bytes of the header area.
    put32(b, 2044, 0x666F6F74);
    return m;
}

// senv with parent shdr gives "vnesrdhsFFFF", and weap, item, obje gives "paewmetiejbo"; with no
// parent the string ends at once, so a grandparent is then left out.
std::string fullClass(const TagSpec& t) {
    std::string out = reversed(t.cls);
    if (t.parent.empty())
        return out + "FFFFFFFF";
    out += reversed(t.parent);
    if (t.grandparent.empty())
        return out + "FFFF";
    return out + reversed(t.grandparent);
}

std::string metaFile(const BuiltMap& map, size_t tag) {
    const BuiltTag& t = map.tags.at(tag);
    // A 514-byte meta gives 512 bytes plus 4 zeros, 516 in all; a tag without a meta gives only
    // the 4 zeros.
    size_t size = t.metaSize / 4 * 4;
    std::string out(reinterpret_cast<const char*>(map.bytes.data()) + t.metaOffset, size);
    out.append(4, '\0');
    return out;
}

// Each line ends in a bare carriage return. Pointers are gathered before identifiers and the sort
// is stable, so at a shared location the Reflexive is listed first.
std::string structureFile(const MapSpec& spec, const BuiltMap&, size_t tag, const std::string& mapDisplayName) {
    const TagSpec& t = spec.tags.at(tag);
    struct Item {
        uint32_t location;
        std::string text;
    };
    std::vector<Item> items;
    for (const auto& p : t.pointers) {
        std::string s = "\t<Reflexive>\r";
        s += "\t\t<Location>0x" + hexNoZeros(p.location) + "</Location>\r";
        s += "\t\t<Translation>0x" + hexNoZeros(p.target) + "</Translation>\r";
        s += "\t\t<ChunkCount>" + std::to_string(p.chunkCount) + "</ChunkCount>\r";
        s += "\t</Reflexive>\r";
        items.push_back({p.location, s});
    }
    for (const auto& id : t.ids) {
        const char* kind = id.dependency ? "Dependency" : "LoneID";
        std::string s = std::string("\t<") + kind + ">\r";
        s += "\t\t<Location>0x" + hexNoZeros(id.location) + "</Location>\r";
        s += "\t\t<Tagclass>" + fullClass(spec.tags.at(id.tag)) + "</Tagclass>\r";
        s += "\t\t<Filename>" + spec.tags.at(id.tag).name + "</Filename>\r";
        s += std::string("\t</") + kind + ">\r";
        items.push_back({id.location, s});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.location < b.location; });
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r";
    out += "<!-- Tarnwick: Metadata Structure File -->\r";
    out += "<Results>\r";
    out += "\t<Map>" + mapDisplayName + "</Map>\r";
    out += "\t<Tag>" + fullClass(t) + "</Tag>\r";
    out += "\t<Filename>" + t.name + "</Filename>\r";
    for (const auto& it : items)
        out += it.text;
    out += "</Results>\r";
    return out;
}

// One mt19937 makes every random choice in a fixed order, so a seed always gives the same map;
// adding or moving an rng() call changes every tag after it.
MapSpec sampleMap(size_t tagCount, size_t metaBytes, uint32_t seed) {
    struct Kind {
        const char* cls;
        const char* parent;
        const char* grandparent;
        const char* folder;
    };
    static const Kind kinds[] = {
        {"bitm", "", "", "bitmaps"},          {"mod2", "", "", "models"},
        {"senv", "shdr", "", "shaders"},      {"schi", "shdr", "", "shaders"},
        {"snd!", "", "", "sound"},            {"weap", "item", "obje", "weapons"},
        {"vehi", "unit", "obje", "vehicles"}, {"scen", "obje", "", "scenery"},
        {"effe", "", "", "effects"},          {"jpt!", "", "", "effects\\damage"},
        {"antr", "", "", "animations"},       {"coll", "", "", "collisions"},
        {"ustr", "", "", "ui\\strings"},      {"font", "", "", "ui\\fonts"},
    };
    std::mt19937 rng(seed);
    MapSpec spec;
    spec.bsp.assign(4096, 0xB5);
    spec.vertices.assign(68 * 16, 0x11);
    spec.indices.assign(2 * 48, 0x22);
    // Rounded down to a word and at least 64: 130 becomes 128, and 10 becomes 64.
    metaBytes = std::max<size_t>(metaBytes / 4 * 4, 64);

    auto makeMeta = [&](TagSpec& t, size_t index, size_t bytes) {
        t.meta.resize(bytes);
        for (size_t k = 0; k < bytes; k += 4) {
            uint32_t filler = rng() & 0x00FFFFFF; // never mistaken for an address or identifier
            std::memcpy(&t.meta[k], &filler, 4);
        }
        // A reflexive near the start pointing at the meta's second half.
        t.pointers.push_back({8, uint32_t(bytes / 2), int32_t(1 + rng() % 4)});
        // A second reflexive, at 100 for metas of 256 bytes or more and at 40 otherwise, points 16
        // bytes before the end with two chunks.
        if (bytes >= 128)
            t.pointers.push_back({bytes >= 256 ? 100u : 40u, uint32_t(bytes - 16), 2});
        // Dependencies on earlier tags, and one lone identifier.
        if (index >= 2) {
            // rng() % index picks a tag before this one, so no identifier names a later tag; tag 1
            // has no meta but can still be named. A dependency at 28 puts its class word at 16,
            // clear of the pointer at 8 and its count at 4.
            t.ids.push_back({28, rng() % index, true});
            if (bytes >= 128)
                t.ids.push_back({60, rng() % index, false});
        }
    };

    spec.tags.reserve(tagCount);
    // Each identifier's high half is 0xE175 + i % 0x1E8A, never above 0xFFFE, and its low half is
    // i: tag 2 gets 0xE1770002.
    for (size_t i = 0; i < tagCount; ++i) {
        TagSpec t;
        // Tag 0 is the scenario and tag 1 its BSP without a meta, so every sample has both; with
        // tagCount 2 nothing else is made.
        if (i == 0) {
            t.cls = "scnr";
            t.name = "levels\\test\\sample\\sample";
        } else if (i == 1) {
            t.cls = "sbsp";
            t.name = "levels\\test\\sample\\sample_bsp";
            t.hasMeta = false;
        } else {
            const Kind& k = kinds[rng() % (sizeof kinds / sizeof kinds[0])];
            t.cls = k.cls;
            t.parent = k.parent;
            t.grandparent = k.grandparent;
            // A weap kind drawn at i = 5 is named weapons\item5\weap5.
            t.name = std::string(k.folder) + "\\item" + std::to_string(i) + "\\" + k.cls + std::to_string(i);
        }
        // Every identifier above the rebuilder's first, so the editor takes each for one.
        t.ident = (uint32_t(0xE175 + i % 0x1E8A) << 16) | uint32_t(i & 0xFFFF);
        if (t.hasMeta) {
            // The jitter is 0 to 16 in steps of 4, so a metaBytes of 512 gives metas of 512 to 528
            // bytes.
            size_t jitter = (rng() % 5) * 4;
            makeMeta(t, i, metaBytes + jitter);
        }
        spec.tags.push_back(std::move(t));
    }
    return spec;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    // Truncates any existing file and writes raw bytes; failing to open or to write throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Reads the whole file as raw bytes.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp needs a writable NUL-terminated buffer; it replaces the six Xs with a unique name
    // and creates the folder itself.
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload makes a failed removal pass silently rather than throw from a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace fixtures
