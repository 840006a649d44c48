/*
 * Reads a model meta into its records after checking its counts against the file's length, and
 * saves it as the meta plus an XML structure file that lists the pointer words and tag-identifier
 * words found in it. Reading and writing walk the same block order (markers, their instances,
 * nodes, regions, their permutations, geometries, their parts, shaders), and each record method
 * returns the position after its record. layout() derives the block starts from the counts, and
 * the geometry and shader edits keep the counts and stored pointers in step with it. Saving
 * refuses a model whose counts and elements differ, and writes both files under scratch names
 * beside their targets before moving them into place.
 */
#include "typeMod2FileStructure.h"

#include "Globals.h"
#include "HexToDecimal.h"
#include "XMLWriter.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FilesTogether.h"
#include "platform/core/TextStream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace brenvo {

namespace {

// Adds in 32-bit unsigned arithmetic, so the sum wraps instead of overflowing signed int; b is
// taken mod 2^32, so a negative b subtracts.
int32_t wrapAdd(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<uint64_t>(b)));
}

// Gives uppercase hex with no leading zeros, with the word taken as unsigned: -1 gives FFFFFFFF.
std::string hexForm(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(v));
    return buf;
}

std::string count(int64_t n) { return std::to_string(n); }

// Walks the counts a meta's reader will use, block by block, and says why
// the file cannot hold them; "" when it can. Reads only count words, so
// nothing is allocated for a count before it is known to fit.
std::string checkCounts(platform::BinaryStream* s, int64_t length) {
    // peek moves the stream; readFile sets the position back to 0 before it reads the records.
    auto peek = [&](int64_t at) {
        s->setPosition(at);
        return s->readInt32();
    };
    const char* lead = "This meta cannot be read: ";
    // pos is where the next block would start, beginning right after the header.
    int64_t pos = typeMod2Header::kSize;
    auto block = [&](const std::string& what, int64_t n, int64_t size) -> std::string {
        // A block that ends exactly at the file's end passes; n * size is computed in int64_t, so
        // a count near INT32_MAX cannot overflow it.
        const int64_t left = length - pos;
        if (n * size > left)
            return lead + count(n) + " " + what + " need " + count(n * size) + " bytes at offset " + count(pos) +
                   ", but the file holds only " + count(left) + " more.";
        return "";
    };
    auto negative = [&](const std::string& what, int64_t n) {
        return lead + what + " is " + count(n) + ".";
    };
    // A block of records each owning a run of child records, whose counts sit
    // at `childAt` inside each record.
    auto parentAndChildren = [&](int32_t n, const std::string& name, int64_t size, int64_t childAt,
                                 const std::string& child, const std::string& childName,
                                 int64_t childSize) -> std::string {
        if (n < 0)
            return negative("the " + name + " count", n);
        if (auto m = block(name, n, size); !m.empty())
            return m;
        int64_t children = 0;
        const int64_t first = pos;
        // room is what is left after the parent block; all children together must fit in it.
        const int64_t room = length - (first + n * size);
        for (int64_t i = 0; i < n; ++i) {
            // childAt is the offset of the child reflexive's count inside each parent record: 52
            // in a 64-byte marker, 64 in a 76-byte region, 36 in a 48-byte geometry.
            const int32_t c = peek(first + i * size + childAt);
            if (c < 0)
                return negative("the " + child + " count of " + childName + " " + count(i), c);
            children += c;
            // The loop stops once the running total already cannot fit, so later counts are not
            // summed; the block check below then reports that partial total.
            if (children * childSize > room)
                break; // reported below, with the whole block's position
        }
        pos += n * size;
        if (auto m = block(child, children, childSize); !m.empty())
            return m;
        pos += children * childSize;
        return "";
    };
    auto plain = [&](int32_t n, const std::string& name, int64_t size) -> std::string {
        if (n < 0)
            return negative("the " + name + " count", n);
        if (auto m = block(name, n, size); !m.empty())
            return m;
        pos += n * size;
        return "";
    };

    // The five header reflexives fill the header's last 60 bytes, so their counts sit at 172, 184,
    // 196, 208 and 220.
    const int64_t counts = typeMod2Header::kSize - 5 * typeSubStruct::kSize;
    auto headerCount = [&](int k) { return peek(counts + k * typeSubStruct::kSize); };
    // The checks follow the order in which readFile reads the blocks, and they stop at the first
    // failure.
    std::string m = parentAndChildren(headerCount(0), "markers", typeMarkers::kSize, 52, "marker instances",
                                      "marker", typeMarkerInstances::kSize);
    if (m.empty())
        m = plain(headerCount(1), "nodes", typeBones::kSize);
    if (m.empty())
        m = parentAndChildren(headerCount(2), "regions", typeRegions::kSize, 64, "permutations", "region",
                              typeRegionsPermutations::kSize);
    if (m.empty())
        m = parentAndChildren(headerCount(3), "geometries", typeGeometries::kSize, 36, "parts", "geometry",
                              typeParts::kSize);
    if (m.empty())
        m = plain(headerCount(4), "shaders", typeShadersTags::kSize);
    return m;
}

// The scratch file is made anew each time; whatever stands at its name (a
// planted link among them) is removed, never followed.
std::shared_ptr<platform::BinaryStream> createScratch(const platform::FolderItem& f) {
    ::unlink(f.path().c_str());
    auto s = platform::BinaryStream::openNoFollow(f.path(), platform::BinaryStream::NoFollow::CreateNew);
    // The records are little-endian, so the scratch stream is set to match before anything goes
    // through it.
    if (s)
        s->littleEndian = true;
    return s;
}

} // namespace

Outcome typeMod2FileStructure::readFile(const std::string& path) {
    auto s = platform::BinaryStream::open(path, false);
    if (!s)
        return Outcome::refused("The meta file " + path + " could not be opened.");
    s->littleEndian = true;
    const int64_t length = s->length();
    // A file shorter than the header would have its count words peeked past its end.
    if (length < typeMod2Header::kSize)
        return Outcome::refused("This meta cannot be read: it holds " + count(length) +
                                " bytes, fewer than the 232 of a model header.");
    // This runs before any resize, so a count taken from the file cannot ask for more records than
    // the file's bytes can hold.
    if (auto why = checkCounts(s.get(), length); !why.empty())
        return Outcome::refused(why);

    // The file is read into a fresh structure that replaces *this only at the end, so a refused
    // read leaves the current model unchanged.
    typeMod2FileStructure m;
    // checkCounts left the stream at its last peek, so reading restarts at 0.
    s->setPosition(0);
    m.header.readStruct(s.get());
    const typeMod2Header& h = m.header;
    // Negative counts map to zero records rather than to a huge size_t.
    auto sized = [](int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; };
    m.Markers.resize(sized(h.Markers.chunkCount));
    m.Bones.resize(sized(h.bones.chunkCount));
    m.Regions.resize(sized(h.regions.chunkCount));
    m.Geometries.resize(sized(h.geometries.chunkCount));
    m.Shaders.resize(sized(h.shaders.chunkCount));

    // Blocks follow one another with no gaps: each read returns the position after its record, and
    // children are read only after all their parents, in parent order.
    int64_t pos = typeMod2Header::kSize;
    for (auto& marker : m.Markers)
        pos = marker.readMarker(pos, s.get());
    for (auto& marker : m.Markers)
        pos = marker.readMarkerInstances(pos, s.get());
    for (auto& node : m.Bones)
        pos = node.readNode(pos, s.get());
    for (auto& region : m.Regions)
        pos = region.readRegions(pos, s.get());
    for (auto& region : m.Regions)
        pos = region.readpermutations(pos, s.get());
    for (auto& geometry : m.Geometries)
        pos = geometry.readGeometries(pos, s.get());
    for (auto& geometry : m.Geometries)
        pos = geometry.readParts(pos, s.get());
    for (auto& shader : m.Shaders)
        pos = shader.readShaders(pos, s.get());
    // There is one check after all the reads; a short read anywhere refuses the whole meta.
    if (s->shortRead())
        return Outcome::refused("The meta file " + path + " could not be read whole.");
    *this = std::move(m);
    return {};
}

// Computes the block starts from the reflexive counts, not the vector sizes, in the order
// writeMeta uses; a child block sums each parent's own count. Example: 2 markers with 1 instance
// each and no nodes give markers 232, instances 360, nodes 424.
typeMod2FileStructure::Layout typeMod2FileStructure::layout() const {
    Layout l;
    int64_t pos = typeMod2Header::kSize;
    l.markers = pos;
    pos += typeMarkers::kSize * header.Markers.chunkCount;
    l.instances = pos;
    for (const auto& m : Markers)
        pos += typeMarkerInstances::kSize * m.Marker.instances.chunkCount;
    l.nodes = pos;
    pos += typeBones::kSize * header.bones.chunkCount;
    l.regions = pos;
    pos += typeRegions::kSize * header.regions.chunkCount;
    l.permutations = pos;
    for (const auto& r : Regions)
        pos += typeRegionsPermutations::kSize * r.Regions.regionspermutations.chunkCount;
    l.geometries = pos;
    pos += typeGeometries::kSize * header.geometries.chunkCount;
    l.parts = pos;
    for (const auto& g : Geometries)
        pos += typeParts::kSize * g.Geometries.parts.chunkCount;
    l.shaders = pos;
    pos += typeShadersTags::kSize * header.shaders.chunkCount;
    l.end = pos;
    return l;
}

// Returns a refusal message, or an empty string when every count equals its vector's size.
// writeMeta's loops follow the vectors while the header and layout() follow the counts, so a
// mismatch would save pointers that do not match the records; a negative count always differs.
std::string typeMod2FileStructure::inconsistency() const {
    auto differs = [](int32_t n, size_t size) { return n < 0 || static_cast<size_t>(n) != size; };
    if (differs(header.Markers.chunkCount, Markers.size()) || differs(header.bones.chunkCount, Bones.size()) ||
        differs(header.regions.chunkCount, Regions.size()) ||
        differs(header.geometries.chunkCount, Geometries.size()) || differs(header.shaders.chunkCount, Shaders.size()))
        return "The model's counts do not match its elements; it was not saved.";
    for (const auto& m : Markers)
        if (differs(m.Marker.instances.chunkCount, m.markerInstances.size()))
            return "A marker's instances count does not match its instances; the model was not saved.";
    for (const auto& r : Regions)
        if (differs(r.Regions.regionspermutations.chunkCount, r.Permutations.size()))
            return "A region's permutations count does not match its permutations; the model was not saved.";
    for (const auto& g : Geometries)
        if (differs(g.Geometries.parts.chunkCount, g.Parts.size()))
            return "A geometry's parts count does not match its parts; the model was not saved.";
    return "";
}

// Writes the header, then each block in the same order readFile reads them, each record write
// continuing at the position returned by the last.
void typeMod2FileStructure::writeMeta(platform::BinaryStream* s) const {
    s->littleEndian = true;
    s->setPosition(0);
    header.writeStruct(s);
    int64_t pos = typeMod2Header::kSize;
    for (const auto& marker : Markers)
        pos = marker.writeMarker(s, pos);
    for (const auto& marker : Markers)
        pos = marker.writeInstances(s, pos);
    for (const auto& node : Bones)
        pos = node.writeNode(s, pos);
    for (const auto& region : Regions)
        pos = region.writeRegion(s, pos);
    for (const auto& region : Regions)
        pos = region.writePermutations(s, pos);
    for (const auto& geometry : Geometries)
        pos = geometry.writeGeometries(s, pos);
    for (const auto& geometry : Geometries)
        pos = geometry.WriteParts(s, pos);
    for (const auto& shader : Shaders)
        pos = shader.writeShaders(s, pos);
}

// A word is taken as a pointer into this meta when it lies from the meta's base address (uberMagic
// plus offsetMagic) through that base plus the length, both ends included. With base 0x1000 and
// length 0x200, words 0x1000 to 0x1200 match. The comparison is signed, so a range that wraps past
// INT32_MAX matches nothing.
bool typeMod2FileStructure::isOffset(int32_t word, int32_t length) const {
    const int32_t low = wrapAdd(Globals::uberMagic, Globals::offsetMagic);
    const int32_t high = wrapAdd(low, length);
    return low <= word && word <= high;
}

namespace {

// A save's two files: the meta and its structure file, each written under a
// name of its own beside its target (made exclusively, so no file someone
// else put there is touched) until both are whole and take their places.
struct SavePair {
    std::string metaPath, xmlPath;
    std::optional<platform::UniqueFile> meta, xml;
    // Removes what is still a scratch file.
    void discard() {
        // meta must be present here: each caller reaches discard only after the meta's scratch
        // file was made.
        meta->stream->close();
        ::unlink(meta->path.c_str());
        if (xml) {
            xml->stream->close();
            ::unlink(xml->path.c_str());
        }
    }
};

// The structure file lies beside the meta, named after it.
Outcome namePair(const std::string& path, SavePair& pair) {
    const platform::FolderItem metaItem(path);
    pair.metaPath = metaItem.absolutePath();
    const std::string xmlName = HexToDecimal::leftMinus(metaItem.name(), 5) + ".xml";
    const auto xmlItem = metaItem.parent().child(xmlName);
    // An empty meta name, or a structure file name its folder cannot hold, refuses the save before
    // any file is created.
    if (metaItem.name().empty() || !xmlItem)
        return Outcome::refused("The meta cannot be saved under the name " + path + ".");
    pair.xmlPath = xmlItem->absolutePath();
    return {};
}

Outcome createPair(SavePair& pair) {
    pair.meta = platform::createBeside(pair.metaPath);
    if (!pair.meta)
        return Outcome::refused("The meta file " + pair.metaPath + " could not be created.");
    pair.xml = platform::createBeside(pair.xmlPath);
    if (!pair.xml) {
        // The meta's scratch file already made is removed, so a failed save leaves nothing behind.
        pair.discard();
        return Outcome::refused("The structure file " + pair.xmlPath + " could not be created.");
    }
    return {};
}

// Both whole files into their places. The earlier structure file is kept
// aside until the meta is in place, so a meta that cannot take its place
// leaves the earlier pair.
Outcome placePair(const SavePair& pair) {
    const std::string& metaPath = pair.metaPath;
    const std::string& xmlPath = pair.xmlPath;
    // The structure file is listed first, so it is placed before the meta; placed.at names the
    // entry that failed.
    const platform::NewFile files[] = {{pair.xml->path, xmlPath}, {pair.meta->path, metaPath}};
    const platform::Placed placed = platform::placeTogether(files);
    if (placed)
        return {};
    // aside is the name under which an earlier file was kept when it could not be put back.
    const auto aside = placed.stuck.empty() ? std::nullopt : placed.stuck.front().aside;
    if (placed.failed == platform::Placed::Step::KeepAside)
        return Outcome::refused("The structure file " + xmlPath + " could not be kept while saving; nothing was changed.");
    // at == 0 means the structure file itself failed, before the meta was touched.
    if (placed.at == 0) {
        if (!placed.stuck.empty())
            return Outcome::refused("The structure file " + xmlPath + " could not be written, and the earlier one could not be put back; it is kept as " + aside->string() + ".");
        return Outcome::refused("The structure file " + xmlPath + " could not be written.");
    }
    // The new structure file must not stay beside the earlier meta.
    if (!placed.stuck.empty()) {
        if (aside)
            return Outcome::refused("The meta file " + metaPath + " could not be written, and the earlier structure file could not be put back; it is kept as " + aside->string() + ".");
        return Outcome::refused("The meta file " + metaPath + " could not be written, and the new structure file " + xmlPath + " could not be removed; it does not belong to the meta beside it.");
    }
    return Outcome::refused("The meta file " + metaPath + " could not be written.");
}

} // namespace

// Scans the meta just written one word at a time, writing each pointer-like word as a Reflexive
// and each known tag identifier as a Dependency, both located by byte offset. Returns false when
// the meta could not be read back whole.
bool typeMod2FileStructure::writeStructureFile(XMLWriter& w, platform::BinaryStream& meta) const {
    w.WriteStartDocument();
    w.writeComment("Brenvo");
    w.writeStartElement("Results");
    w.writeElementString("Map", Globals::mapName);
    w.writeElementString("Tag", "2domFFFFFFFF");
    w.writeElementString("Filename", Globals::myFileName);

    // The words of the meta just written, read back in large pieces.
    const int64_t length = meta.length();
    // The length is narrowed to 32 bits to match isOffset's word arithmetic.
    const int32_t L = static_cast<int32_t>(length);
    const int32_t low = wrapAdd(Globals::uberMagic, Globals::offsetMagic);
    // The smallest and largest known idents give a cheap range test before the map lookup; with an
    // empty dictionary min stays above max, so every word is skipped.
    int32_t minIdent = INT32_MAX, maxIdent = INT32_MIN;
    for (const auto& [ident, tag] : Globals::realIdentDict) {
        minIdent = std::min(minIdent, ident);
        maxIdent = std::max(maxIdent, ident);
    }
    meta.setPosition(0);
    int32_t previous = 0;
    int64_t p = 0;
    // Only whole words are scanned; 1 to 3 trailing bytes are ignored.
    const int64_t words = length / 4;
    bool readOk = true;
    // The buffer holds at most 256 KiB; a meta shorter than one word gets an empty buffer, and the
    // loop never runs.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(words * 4, 256 * 1024)));
    while (p < words * 4) {
        const int64_t piece = std::min<int64_t>(words * 4 - p, static_cast<int64_t>(buffer.size()));
        if (meta.readInto(buffer.data(), static_cast<size_t>(piece)) != static_cast<size_t>(piece)) {
            readOk = false;
            break;
        }
        const uint8_t* b = buffer.data();
        for (int64_t k = 0; k < piece; k += 4, p += 4) {
            // The word is assembled little-endian by hand, so the stream's byte-order setting
            // plays no part here.
            const int32_t J = static_cast<int32_t>(uint32_t(b[k]) | uint32_t(b[k + 1]) << 8 |
                                                   uint32_t(b[k + 2]) << 16 | uint32_t(b[k + 3]) << 24);
            // before is the word just ahead of J; a reflexive's count precedes its pointer, so
            // that word is reported as its ChunkCount.
            const int32_t before = previous;
            previous = J;
            if (isOffset(J, L)) {
                w.writeStartElement("Reflexive");
                w.writeElementString("Location", "0x" + hexForm(static_cast<int32_t>(p)));
                // Translation is the pointer less the base, which is its offset within the meta:
                // with base 0x1000, the word 0x1234 gives 0x234.
                w.writeElementString("Translation", "0x" + hexForm(wrapAdd(J, -static_cast<int64_t>(low))));
                // A pointer in the first word has no count before it.
                w.writeElementString("ChunkCount", std::to_string(p == 0 ? 0 : before));
                w.writeEndElement();
                // A word taken as a pointer is never also reported as a dependency.
                continue;
            }
            if (J < minIdent || J > maxIdent)
                continue;
            auto hit = Globals::realIdentDict.find(J);
            if (hit == Globals::realIdentDict.end() || !hit->second)
                continue;
            // The class bytes are copied, so each run of four 0xFF bytes can be written as the
            // text FFFF without changing the tag.
            std::string cls = hit->second->myclass;
            for (size_t at = cls.find("\xFF\xFF\xFF\xFF"); at != std::string::npos;
                 at = cls.find("\xFF\xFF\xFF\xFF", at + 4))
                cls.replace(at, 4, "FFFF");
            w.writeStartElement("Dependency");
            w.writeElementString("Location", "0x" + hexForm(static_cast<int32_t>(p)));
            w.writeElementString("Tagclass", cls);
            w.writeElementString("Filename", hit->second->filename);
            w.writeEndElement();
        }
    }
    // This closes Results, the one element left open.
    w.writeEndElement();
    return readOk;
}

Outcome typeMod2FileStructure::savefile(const std::string& path) {
    if (auto why = inconsistency(); !why.empty())
        return Outcome::refused(why);
    SavePair pair;
    if (auto named = namePair(path, pair); !named.ok)
        return named;
    if (auto created = createPair(pair); !created.ok)
        return created;
    auto& meta = pair.meta->stream;
    meta->littleEndian = true;
    writeMeta(meta.get());
    // The meta is flushed before it is read back, so the scan below sees what was written.
    if (!meta->flush(true)) {
        pair.discard();
        return Outcome::refused("The meta file " + pair.metaPath + " could not be written.");
    }
    XMLWriter w{pair.xml->stream};
    // The scan reads the same stream from position 0, so it has to run before the meta stream is
    // closed.
    const bool readOk = writeStructureFile(w, *meta);
    // Both files are closed before either result is judged, so a failure in one still closes the
    // other.
    const bool metaClosed = meta->close();
    const bool xmlOk = w.out->stream() && w.out->stream()->flush(true) && w.close();
    // A meta failure is reported before a structure-file failure; either one removes both scratch
    // files, so the earlier pair stays in place.
    if (!readOk || !metaClosed) {
        pair.discard();
        return Outcome::refused("The meta file " + pair.metaPath + " could not be written.");
    }
    if (!xmlOk) {
        pair.discard();
        return Outcome::refused("The structure file " + pair.xmlPath + " could not be written.");
    }
    return placePair(pair);
}

void typeMod2FileStructure::AddShader() {
    // A first shader gets a pointer to the block it starts, so the saved
    // reflexive addresses its record.
    if (header.shaders.chunkCount == 0)
        header.shaders.offset = wrapAdd(wrapAdd(Globals::uberMagic, Globals::offsetMagic), layout().shaders);
    // Later shaders keep the stored pointer, since they only lengthen the same block.
    header.shaders.chunkCount = wrapAdd(header.shaders.chunkCount, 1);
    ::brenvo::Shaders s;
    s.setClass("NewS");
    s.Shader.stringoffset = 0;
    s.Shader.zeros = 0;
    s.Shader.tagID = 0;
    s.Shader.myName.clear();
    Shaders.push_back(std::move(s));
}

void typeMod2FileStructure::RemoveShader(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= Shaders.size())
        return;
    // Only the count changes; the block's pointer still marks its start, even when the last shader
    // is removed.
    header.shaders.chunkCount = wrapAdd(header.shaders.chunkCount, -1);
    Shaders.erase(Shaders.begin() + index);
}

// Appends a copy of geometry 0 and its parts, made by writing them to the scratch file and reading
// them back with the record methods.
Outcome typeMod2FileStructure::AddGeometry() {
    if (Geometries.empty() || header.geometries.chunkCount < 1)
        return Outcome::refused("The model has no geometry to copy, so no geometry can be added.");
    const ::brenvo::Geometries& first = Geometries[0];
    // The parts count drives both the write and the read, so it must match the vector before
    // copying.
    if (first.Geometries.parts.chunkCount < 0 ||
        static_cast<size_t>(first.Geometries.parts.chunkCount) != first.Parts.size())
        return Outcome::refused("Geometry 0's parts count does not match its parts, so it cannot be copied.");

    // The copy goes through the scratch file, record and parts in turn.
    const auto scratch = defaultFolder().child(kScratchName);
    if (!scratch)
        return Outcome::refused("The scratch file " + kScratchName + " has no folder to lie in; no geometry was added.");
    const std::string where = scratch->absolutePath();
    ::brenvo::Geometries copy;
    // through runs one write-then-read round trip and returns a message on failure; each call
    // makes the scratch file anew, so the second trip never reads the first trip's bytes.
    auto through = [&](auto write, auto read) -> std::string {
        auto s = createScratch(*scratch);
        if (!s)
            return "The scratch file " + where + " could not be created; no geometry was added.";
        write(s.get());
        if (!s->close())
            return "The scratch file " + where + " could not be written; no geometry was added.";
        // Read back from the file just made; a link put there since is not followed.
        auto in = platform::BinaryStream::openNoFollow(where, platform::BinaryStream::NoFollow::ReadExisting);
        if (!in)
            return "The scratch file " + where + " could not be read back; no geometry was added.";
        in->littleEndian = true;
        read(in.get());
        if (in->shortRead() || !in->close())
            return "The scratch file " + where + " could not be read back; no geometry was added.";
        return "";
    };
    // The geometry record and then its parts are copied, each written and read at position 0 of
    // its own scratch file.
    std::string why = through([&](platform::BinaryStream* s) { first.writeGeometries(s, 0); },
                              [&](platform::BinaryStream* s) { copy.readGeometries(0, s); });
    if (why.empty())
        why = through([&](platform::BinaryStream* s) { first.WriteParts(s, 0); },
                      [&](platform::BinaryStream* s) { copy.readParts(0, s); });
    if (!why.empty())
        return Outcome::refused(why);
    // k is taken from the copy as read back, which is what the new record will carry.
    const int32_t k = copy.Geometries.parts.chunkCount;

    // One geometry record comes before every part record, and the record with
    // its k parts before the shaders.
    for (auto& g : Geometries)
        g.Geometries.parts.offset = wrapAdd(g.Geometries.parts.offset, typeGeometries::kSize);
    // The shaders block moves past the new record and its k parts: with k = 2, by 48 + 264 = 312
    // bytes.
    header.shaders.offset = wrapAdd(header.shaders.offset, typeGeometries::kSize + typeParts::kSize * int64_t(k));
    // layout() runs before the count rises, so before.shaders is where the old parts block ended;
    // with the new 48-byte record ahead of it, the copy's parts start 48 bytes later, after all
    // the old parts.
    const Layout before = layout();
    const int64_t copyParts = before.shaders + typeGeometries::kSize;
    copy.Geometries.parts.offset = wrapAdd(wrapAdd(Globals::uberMagic, Globals::offsetMagic), copyParts);
    // The count and the vector rise together, so inconsistency() still passes.
    header.geometries.chunkCount = wrapAdd(header.geometries.chunkCount, 1);
    Geometries.push_back(std::move(copy));
    return {};
}

void typeMod2FileStructure::removeGeometry(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= Geometries.size())
        return;
    const int32_t k = Geometries[static_cast<size_t>(index)].Geometries.parts.chunkCount;
    // removed is how many bytes the meta shrinks by: with k = 3, that is 48 + 396 = 444.
    const int64_t removed = typeGeometries::kSize + typeParts::kSize * int64_t(k);
    Geometries.erase(Geometries.begin() + index);
    header.geometries.chunkCount = wrapAdd(header.geometries.chunkCount, -1);
    // Parts of geometries before index lose only the 48-byte record that lay ahead of them; parts
    // of later geometries also lose the removed parts, which lay ahead of theirs.
    for (size_t j = 0; j < Geometries.size(); ++j) {
        auto& offset = Geometries[j].Geometries.parts.offset;
        offset = wrapAdd(offset, j < static_cast<size_t>(index) ? -typeGeometries::kSize : -removed);
    }
    // The shaders block lay after everything removed, so it moves by the whole amount.
    header.shaders.offset = wrapAdd(header.shaders.offset, -removed);
}

} // namespace brenvo
