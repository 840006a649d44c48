/*
 * Reads and writes the fixed-layout records of a model tag's meta in a map: a header of five
 * count-and-offset sub-records, then markers, bones, regions with their permutations, geometries
 * with their parts, and shader references. Each record reads or writes at a given position and
 * returns the position after it, so callers chain records back to back. The wrapper classes first
 * read a parent record, size their child array from its count, and read the children only when the
 * caller passes their position. Unknown byte blocks are kept whole, so a write puts back exactly
 * the bytes that were read.
 */
#include "Mod2Records.h"

#include "Globals.h"
#include "platform/core/BinaryStream.h"

#include <cstring>

namespace brenvo {

namespace {

template <size_t N>
void readRaw(platform::BinaryStream* s, Raw<N>& raw) {
    // Fills all N bytes of the block, whatever the stream's byte order.
    s->readInto(raw.data(), N);
}

template <size_t N>
void writeRaw(platform::BinaryStream* s, const Raw<N>& raw) {
    s->write(raw.data(), N);
}

std::string readName(platform::BinaryStream* s, size_t width) {
    // The name keeps its NUL padding; callers that want the bare text strip it.
    std::string out(width, '\0');
    s->readInto(out.data(), width);
    return out;
}

// Exactly `width` bytes: a name held longer is cut, a shorter one NUL-padded.
void writeFixed(platform::BinaryStream* s, const std::string& bytes, size_t width) {
    // With width 4, "abc" is written as abc plus one NUL and "abcdef" as abcd. Padding comes from
    // a 32-byte block of zeros, which covers the widths 32 and 4 used here.
    if (bytes.size() >= width) {
        s->write(bytes.data(), width);
        return;
    }
    s->write(bytes);
    static const char zeros[32] = {};
    s->write(zeros, width - bytes.size());
}

// Little-endian words of a record read or written in one piece.
int32_t wordIn(const uint8_t* b) {
    // Decodes little-endian regardless of the stream flag: the bytes 01 02 00 00 give 513.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void putWord(uint8_t* b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(static_cast<uint32_t>(v) >> (8 * i));
}

float readFloat(platform::BinaryStream* s) {
    // Reinterprets the word's bits as a float, read in the stream's current byte order.
    uint32_t bits = s->readUInt32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void writeFloat(platform::BinaryStream* s, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    s->writeUInt32(bits);
}

} // namespace

// Reads the 12 bytes in one go as count, offset and a third word. translation subtracts
// Globals::uberMagic with wrapping, so readInMap must have loaded the map first: an offset of
// 0x1000 with a magic of 0x800 gives 0x800.
void typeSubStruct::readStruct(platform::BinaryStream* s) {
    s->littleEndian = true;
    uint8_t b[12];
    s->readInto(b, sizeof b);
    chunkCount = wordIn(b);
    offset = wordIn(b + 4);
    location = static_cast<int32_t>(s->position() - 4);
    translation = static_cast<int32_t>(static_cast<uint32_t>(offset) - static_cast<uint32_t>(Globals::uberMagic));
    zeros = wordIn(b + 8);
}

// Writes back only the three stored words; location and translation are derived on read and never
// stored.
void typeSubStruct::writeStruct(platform::BinaryStream* s) const {
    s->littleEndian = true;
    uint8_t b[12];
    putWord(b, chunkCount);
    putWord(b + 4, offset);
    putWord(b + 8, zeros);
    s->write(b, sizeof b);
}

void typeMod2Header::readStruct(platform::BinaryStream* s) {
    s->littleEndian = true;
    readRaw(s, junk);
    // The five sub-records follow the block in this order in the file and are written back in the
    // same order.
    Markers = typeSubStruct();
    bones = typeSubStruct();
    regions = typeSubStruct();
    geometries = typeSubStruct();
    shaders = typeSubStruct();
    Markers.readStruct(s);
    bones.readStruct(s);
    regions.readStruct(s);
    geometries.readStruct(s);
    shaders.readStruct(s);
}

void typeMod2Header::writeStruct(platform::BinaryStream* s) const {
    s->littleEndian = true;
    writeRaw(s, junk);
    Markers.writeStruct(s);
    bones.writeStruct(s);
    regions.writeStruct(s);
    geometries.writeStruct(s);
    shaders.writeStruct(s);
}

void typeMarkers::readStruct(platform::BinaryStream* s) {
    name = readName(s, 32);
    // The float is read in whatever byte order the stream is set to when this is called.
    magicIdent = readFloat(s);
    readRaw(s, junk);
    instances.readStruct(s);
}

int64_t typeMarkers::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->littleEndian = true;
    s->setPosition(pos);
    writeFixed(s, name, 32);
    writeFloat(s, magicIdent);
    writeRaw(s, junk);
    instances.writeStruct(s);
    return s->position();
}

void typeMarkerInstances::readStruct(platform::BinaryStream* s) { readRaw(s, junk); }
int64_t typeMarkerInstances::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->setPosition(pos);
    writeRaw(s, junk);
    return s->position();
}

// Returns pos plus the fixed record size rather than the stream position, so consecutive markers
// are stepped at a constant stride. The instance array is sized from the count here, with a
// negative count giving none, and is filled only by readMarkerInstances.
int64_t Marker::readMarker(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    Marker.readStruct(s);
    markername.clear();
    for (char c : Marker.name)
        if (c != '\0')
            markername += c;
    magicidentifier = Marker.magicIdent;
    instances_count = Marker.instances.chunkCount;
    instances_offset = Marker.instances.offset;
    markerInstances.assign(instances_count > 0 ? static_cast<size_t>(instances_count) : 0, typeMarkerInstances());
    return pos + typeMarkers::kSize;
}

// Reads the instances back to back from pos. Call it after readMarker, whose sub-record supplies
// the count.
int64_t Marker::readMarkerInstances(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    const int32_t n = Marker.instances.chunkCount;
    markerInstances.resize(n > 0 ? static_cast<size_t>(n) : 0);
    for (auto& inst : markerInstances)
        inst.readStruct(s);
    return s->position();
}

int64_t Marker::writeMarker(platform::BinaryStream* s, int64_t pos) const { return Marker.writeStruct(s, pos); }

// Writes no more entries than the count allows or the array holds: a count of 3 with 5 instances
// writes 3.
int64_t Marker::writeInstances(platform::BinaryStream* s, int64_t pos) const {
    const int32_t n = Marker.instances.chunkCount;
    for (size_t i = 0; i < markerInstances.size() && static_cast<int64_t>(i) < n; ++i)
        pos = markerInstances[i].writeStruct(s, pos);
    return pos;
}

int64_t typeBones::readStruct(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    name = readName(s, 32);
    readRaw(s, junk);
    return s->position();
}

int64_t typeBones::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->littleEndian = true;
    s->setPosition(pos);
    writeFixed(s, name, 32);
    writeRaw(s, junk);
    return s->position();
}

int64_t Bones::readNode(int64_t pos, platform::BinaryStream* s) {
    // Cleared first so nothing from an earlier node survives the read.
    Node = typeBones();
    return Node.readStruct(pos, s);
}

int64_t Bones::writeNode(platform::BinaryStream* s, int64_t pos) const { return Node.writeStruct(s, pos); }

int64_t typeRegions::readStruct(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    name = readName(s, 32);
    readRaw(s, junk);
    regionspermutations.readStruct(s);
    return s->position();
}

int64_t typeRegions::writeRegion(int64_t pos, platform::BinaryStream* s) const {
    s->setPosition(pos);
    writeFixed(s, name, 32);
    writeRaw(s, junk);
    regionspermutations.writeStruct(s);
    return s->position();
}

int64_t typeRegionsPermutations::readStruct(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    name = readName(s, 32);
    readRaw(s, junk);
    Markers.readStruct(s);
    return s->position();
}

int64_t typeRegionsPermutations::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->setPosition(pos);
    writeFixed(s, name, 32);
    writeRaw(s, junk);
    Markers.writeStruct(s);
    return s->position();
}

// Same two steps as Marker: the region's own record fixes how many permutations there are, and
// readpermutations reads them back to back from the position the caller passes.
int64_t Regions::readRegions(int64_t pos, platform::BinaryStream* s) {
    int64_t next = Regions.readStruct(pos, s);
    const int32_t n = Regions.regionspermutations.chunkCount;
    Permutations.assign(n > 0 ? static_cast<size_t>(n) : 0, typeRegionsPermutations());
    return next;
}

int64_t Regions::readpermutations(int64_t pos, platform::BinaryStream* s) {
    const int32_t n = Regions.regionspermutations.chunkCount;
    // Resizing again keeps the array matched to the count even when readRegions was not called on
    // this object.
    Permutations.resize(n > 0 ? static_cast<size_t>(n) : 0);
    for (auto& p : Permutations)
        pos = p.readStruct(pos, s);
    return pos;
}

int64_t Regions::writeRegion(platform::BinaryStream* s, int64_t pos) const { return Regions.writeRegion(pos, s); }

int64_t Regions::writePermutations(platform::BinaryStream* s, int64_t pos) const {
    const int32_t n = Regions.regionspermutations.chunkCount;
    for (size_t i = 0; i < Permutations.size() && static_cast<int64_t>(i) < n; ++i)
        pos = Permutations[i].writeStruct(s, pos);
    return pos;
}

int64_t typeGeometries::readStruct(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    readRaw(s, junk);
    parts.readStruct(s);
    return s->position();
}

int64_t typeGeometries::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->setPosition(pos);
    writeRaw(s, junk);
    parts.writeStruct(s);
    return s->position();
}

void typeIndicesPointer::readStruct(platform::BinaryStream* s) {
    uint8_t b[12];
    s->readInto(b, sizeof b);
    Count = wordIn(b);
    RawPointer[0] = wordIn(b + 4);
    RawPointer[1] = wordIn(b + 8);
}

void typeIndicesPointer::writeStruct(platform::BinaryStream* s) const {
    uint8_t b[12];
    putWord(b, Count);
    putWord(b + 4, RawPointer[0]);
    putWord(b + 8, RawPointer[1]);
    s->write(b, sizeof b);
}

// The 16 bytes are the count at 0, an opaque block from 4, and the pointer word at 12.
void typeVerticesPointer::readStruct(platform::BinaryStream* s) {
    uint8_t b[16];
    s->readInto(b, sizeof b);
    Count = wordIn(b);
    std::memcpy(junk.data(), b + 4, junk.size());
    rawPointer = wordIn(b + 12);
}

void typeVerticesPointer::writeStruct(platform::BinaryStream* s) const {
    uint8_t b[16];
    putWord(b, Count);
    std::memcpy(b + 4, junk.data(), junk.size());
    putWord(b + 12, rawPointer);
    s->write(b, sizeof b);
}

// Fields come in file order: block, index pointer, block, vertex pointer, block. The two pointer
// records decode their own words as little-endian.
int64_t typeParts::readStruct(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    s->littleEndian = true;
    readRaw(s, junk);
    IndicesPointer.readStruct(s);
    readRaw(s, junk2);
    VertexPointer.readStruct(s);
    readRaw(s, junk3);
    return s->position();
}

int64_t typeParts::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->setPosition(pos);
    s->littleEndian = true;
    writeRaw(s, junk);
    IndicesPointer.writeStruct(s);
    writeRaw(s, junk2);
    VertexPointer.writeStruct(s);
    writeRaw(s, junk3);
    return s->position();
}

// Same pattern as Regions: this sizes Parts from the geometry's count, and readParts fills them.
int64_t Geometries::readGeometries(int64_t pos, platform::BinaryStream* s) {
    int64_t next = Geometries.readStruct(pos, s);
    const int32_t n = Geometries.parts.chunkCount;
    Parts.assign(n > 0 ? static_cast<size_t>(n) : 0, typeParts());
    return next;
}

int64_t Geometries::readParts(int64_t pos, platform::BinaryStream* s) {
    const int32_t n = Geometries.parts.chunkCount;
    Parts.resize(n > 0 ? static_cast<size_t>(n) : 0);
    for (auto& p : Parts)
        pos = p.readStruct(pos, s);
    return pos;
}

int64_t Geometries::writeGeometries(platform::BinaryStream* s, int64_t pos) const { return Geometries.writeStruct(s, pos); }

int64_t Geometries::WriteParts(platform::BinaryStream* s, int64_t pos) const {
    const int32_t n = Geometries.parts.chunkCount;
    for (size_t i = 0; i < Parts.size() && static_cast<int64_t>(i) < n; ++i)
        pos = Parts[i].writeStruct(s, pos);
    return pos;
}

// The name is looked up by identifier through Globals::nameOfIdent, so it stays empty unless a map
// holding that tag was read by readInMap. The name is not written back.
int64_t typeShadersTags::readStruct(int64_t pos, platform::BinaryStream* s) {
    s->setPosition(pos);
    s->littleEndian = true;
    myClass = readName(s, 4);
    stringoffset = s->readInt32();
    zeros = s->readInt32();
    tagID = s->readInt32();
    readRaw(s, junk);
    myName = Globals::nameOfIdent(tagID);
    return s->position();
}

int64_t typeShadersTags::writeStruct(platform::BinaryStream* s, int64_t pos) const {
    s->setPosition(pos);
    s->littleEndian = true;
    writeFixed(s, myClass, 4);
    s->writeInt32(stringoffset);
    s->writeInt32(zeros);
    s->writeInt32(tagID);
    writeRaw(s, junk);
    return s->position();
}

int64_t Shaders::readShaders(int64_t pos, platform::BinaryStream* s) {
    Shader = typeShadersTags();
    return Shader.readStruct(pos, s);
}

int64_t Shaders::writeShaders(platform::BinaryStream* s, int64_t pos) const { return Shader.writeStruct(s, pos); }

// Pads the class to four bytes with NULs: "abc" becomes abc plus one NUL. A class of four or more
// bytes is kept whole here, since multiConcat gives nothing for a count of zero or less, and
// writeFixed cuts it to four on write.
void Shaders::setClass(const std::string& s) {
    Shader.myClass = s + Globals::multiConcat(std::string(1, '\0'), 4 - static_cast<int32_t>(s.size()));
}

} // namespace brenvo
