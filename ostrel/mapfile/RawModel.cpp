#include "RawModel.h"

#include "HexToDecimal.h"
#include "Map.h"
#include "XMLWriter.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FilesTogether.h"
#include "platform/core/PathConfine.h"
#include "platform/core/Runtime.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

void Chunk::read(platform::BinaryStream* s) {
    s->littleEndian = true;
    count = s->readInt32();
    offset = s->readInt32();
    unknown = s->readInt32();
}

void struct_model_header::read(platform::BinaryStream* s) {
    s->littleEndian = true;
    zero1 = s->readInt32();
    unknown1a = s->readInt32();
    offset1 = s->readInt32();
    offset2 = s->readInt32();
    offset3 = s->readInt32();
    offset4 = s->readInt32();
    offset5 = s->readInt32();
    unknown2.assign(11, 0);
    for (size_t i = 1; i <= 10; ++i) {
        unknown2[i] = s->readInt16();
        platform::yieldToEventLoop();
    }
    uint32_t bits = s->readUInt32();
    std::memcpy(&uscale, &bits, 4);
    bits = s->readUInt32();
    std::memcpy(&vScale, &bits, 4);
    unknown3.assign(30, 0);
    for (size_t i = 1; i <= 29; ++i) {
        unknown3[i] = s->readInt32();
        platform::yieldToEventLoop();
    }
    for (auto* c : {&attachmentpoints, &bones, &models, &submodels, &shaders}) {
        *c = std::make_shared<Chunk>();
        (*c)->read(s);
    }
}

void struct_model_submodel_header::read(platform::BinaryStream* s) {
    s->littleEndian = true;
    count = s->readInt32();
    offset = s->readInt32();
    for (auto& z : zeroes) {
        z = s->readInt32();
        platform::yieldToEventLoop();
    }
}

void struct_model_trianglestrip_header::readPC(platform::BinaryStream* s) {
    s->littleEndian = true;
    startingoffset = toInt32(static_cast<double>(s->position()));
    zero = s->readInt32();
    number = s->readInt16();
    oheckseffeffeffeff = s->readInt16();
    for (auto& u : unknown)
        u = s->readInt32();
    for (auto& z : zeros)
        z = s->readInt32();
    one = s->readInt32();
    index_count = static_cast<int32_t>(static_cast<uint32_t>(s->readInt32()) + 2u);
    index_offset = s->readInt32();
    unknown1_offset = s->readInt32();
    unknown1_count = s->readInt32();
    vertex_count = s->readInt32();
    unknown2[1] = s->readInt32();
    unknown2[2] = s->readInt32();
    vertex_offset = s->readInt32();
    for (auto& z : zeros2)
        z = s->readInt32();
}

void struct_model_trianglestrip_header::writestructpc(platform::BinaryStream* s) const {
    s->writeInt32(zero);
    s->writeInt16(number);
    s->writeInt16(oheckseffeffeffeff);
    for (auto u : unknown)
        s->writeInt32(u);
    for (auto z : zeros)
        s->writeInt32(z);
    s->writeInt32(one);
    s->writeInt32(static_cast<int32_t>(static_cast<uint32_t>(index_count) - 2u));
    s->writeInt32(index_offset);
    s->writeInt32(unknown1_offset);
    s->writeInt32(unknown1_count);
    s->writeInt32(vertex_count);
    s->writeInt32(unknown2[1]);
    s->writeInt32(unknown2[2]);
    s->writeInt32(vertex_offset);
    for (auto z : zeros2)
        s->writeInt32(z);
}

namespace {

struct ExportFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex(int64_t v) { return "0x" + HexToDecimal::hexForm(v); }

void copyStretch(platform::BinaryStream& map, int64_t from, int64_t to, platform::BinaryStream& out) {
    // Only what lies inside the map is copied, in pieces.
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, map.length());
    map.setPosition(from);
    while (from < to) {
        size_t piece = static_cast<size_t>(std::min<int64_t>(to - from, 1 << 20));
        std::string bytes = map.read(piece);
        if (bytes.empty())
            break;
        out.write(bytes);
        from += static_cast<int64_t>(bytes.size());
    }
}

// Removes the temporary files of an export that did not finish.
struct TempPair {
    fs::path vertices, indices;
    ~TempPair() {
        if (!vertices.empty())
            ::unlink(vertices.c_str());
        if (!indices.empty())
            ::unlink(indices.c_str());
    }
};

// Puts both files in place or neither: the earlier vertex file is kept
// aside until the index file has taken its place.
bool placePair(TempPair& temps, const fs::path& vertexTarget, const fs::path& indexTarget) {
    const platform::NewFile files[] = {{temps.vertices, vertexTarget}, {temps.indices, indexTarget}};
    const bool placed = bool(platform::placeTogether(files));
    // In place or removed, neither is a temporary file any more.
    temps.vertices.clear();
    temps.indices.clear();
    return placed;
}

} // namespace

namespace {

// The two files an export writes: each under a name of its own beside its
// target, the two taking their places together once both are whole.
struct RawOutputs {
    fs::path vertexTarget, indexTarget;
    std::shared_ptr<platform::BinaryStream> vertices, indices;
    TempPair temps;
};

// The vertex and index files, beside their targets.
void createOutputs(const std::string& base, RawOutputs& out) {
    const platform::FolderItem vertexFile(base + ".vertices.bin");
    out.vertexTarget = vertexFile.path();
    out.indexTarget = platform::FolderItem(base + ".indeces.bin").path();
    if (!vertexFile.parent().isDirectory())
        throw ExportFailed("no folder");
    auto vtemp = platform::createBeside(out.vertexTarget);
    auto itemp = vtemp ? platform::createBeside(out.indexTarget) : std::nullopt;
    out.temps.vertices = vtemp ? vtemp->path : fs::path();
    out.temps.indices = itemp ? itemp->path : fs::path();
    if (!vtemp || !itemp)
        throw ExportFailed("cannot create");
    out.vertices = vtemp->stream;
    out.indices = itemp->stream;
}

// Every part record of every geometry, by geometry number and part number.
using PartTable = std::vector<std::vector<struct_model_trianglestrip_header>>;

// The geometry list, and each geometry's part records.
PartTable readParts(platform::BinaryStream& map, const struct_model_header& header, double magic) {
    const int64_t length = map.length();
    const int32_t n = header.submodels->count;
    if (n <= 0)
        throw ExportFailed("no geometries");
    int64_t window = static_cast<int64_t>(header.submodels->offset) - static_cast<int64_t>(magic) + 36;
    // Counts come from the file: every record must lie inside it before it is read.
    if (window < 0 || window + 48 * static_cast<int64_t>(n) > length)
        throw ExportFailed("geometry list outside the map");

    PartTable parts(static_cast<size_t>(n));
    // Geometries may share one part list, so the parts of all of them
    // together must fit in the file too, or a small map could ask for
    // more records than memory holds.
    int64_t partsRead = 0;
    for (int32_t g = 0; g < n; ++g) {
        map.setPosition(window);
        struct_model_submodel_header sub;
        sub.read(&map);
        window = map.position();
        const int32_t count = toInt32(sub.count);
        if (count > 0) {
            int64_t at = static_cast<int64_t>(toInt32(sub.offset)) - static_cast<int64_t>(magic);
            partsRead += count;
            if (at < 0 || at + 132 * static_cast<int64_t>(count) > length || 132 * partsRead > length)
                throw ExportFailed("part list outside the map");
            map.setPosition(at);
            parts[g].resize(static_cast<size_t>(count));
            for (auto& part : parts[g]) {
                part.readPC(&map);
                platform::yieldToEventLoop();
            }
        }
        platform::yieldToEventLoop();
    }
    if (parts.front().empty() || parts.back().empty())
        throw ExportFailed("first or last geometry without parts");
    return parts;
}

// The stretches to copy: offsets into the model data, then into the file.
struct Stretches {
    int64_t v0, v1, i0, i1;
};

// From the last part of the last geometry and the last part of the first.
Stretches boundsOf(const PartTable& parts) {
    const auto& lastOfLast = parts.back().back();
    const auto& lastOfFirst = parts.front().back();
    return {lastOfLast.vertex_offset, int64_t(lastOfFirst.vertex_offset) + int64_t(lastOfFirst.vertex_count) * 68,
            lastOfLast.index_offset, int64_t(lastOfFirst.index_offset) + 2 * int64_t(lastOfFirst.index_count)};
}

// The vertex file's description: where each part's vertex offset lies, and its value.
void describeVertices(XMLWriter& writer, const std::string& tagName, const PartTable& parts, int32_t metaOffset,
                      int64_t v0) {
    writer.writeStartElement("Asset");
    writer.writeElementString("Type", "VertexBlock");
    writer.writeElementString("Filename", tagName + ".vertices");
    for (const auto& geometry : parts) {
        for (const auto& part : geometry) {
            int64_t r = int64_t(part.startingoffset) - metaOffset;
            writer.writeStartElement("Correction");
            writer.writeElementString("Location", hex(r + 100));
            writer.writeElementString("Translation", hex(part.vertex_offset - v0));
            writer.writeEndElement();
            platform::yieldToEventLoop();
        }
    }
    writer.writeEndElement();
}

// The index file's description: each part's two index offset words.
void describeIndices(XMLWriter& writer, const std::string& tagName, const PartTable& parts, int32_t metaOffset,
                     int64_t i0) {
    writer.writeStartElement("Asset");
    writer.writeElementString("Type", "IndexBlock");
    writer.writeElementString("Filename", tagName + ".indices");
    for (const auto& geometry : parts) {
        for (const auto& part : geometry) {
            int64_t r = int64_t(part.startingoffset) - metaOffset;
            for (int64_t word : {r + 76, r + 80}) {
                writer.writeStartElement("Correction");
                writer.writeElementString("Location", hex(word));
                writer.writeElementString("Translation", hex(part.index_offset - i0));
                writer.writeEndElement();
            }
            platform::yieldToEventLoop();
        }
    }
    writer.writeEndElement();
}

// The model data's vertex and index parts start where the index header says.
Stretches inFile(Stretches b, const std::shared_ptr<index_header_struct>& indexHeader) {
    const int64_t vertexData = indexHeader ? indexHeader->vertex_offset : 0;
    const int64_t indexData = vertexData + (indexHeader ? indexHeader->indeces_offset : 0);
    return {b.v0 + vertexData, b.v1 + vertexData, b.i0 + indexData, b.i1 + indexData};
}

// Both stretches copied, and both files put in place.
void copyStretches(platform::BinaryStream& map, const Stretches& b, RawOutputs& out) {
    copyStretch(map, b.v0, b.v1, *out.vertices);
    copyStretch(map, b.i0, b.i1, *out.indices);
    auto& vout = out.vertices;
    auto& iout = out.indices;
    const bool whole = !vout->writeFailed() && !iout->writeFailed() && vout->flush(true) && iout->flush(true);
    if (!vout->close() || !iout->close() || !whole)
        throw ExportFailed("cannot write");
    if (!placePair(out.temps, out.vertexTarget, out.indexTarget))
        throw ExportFailed("cannot put in place");
}

} // namespace

std::shared_ptr<OffsetRange> Map::SaveRawMod2(const std::string& folderPath, const std::string& tagName,
                                              int32_t metaOffset, XMLWriter& writer) {
    if (refusedAsChanged(*this))
        return nullptr;
    // The output names come from a tag name, so they go through the confinement helper.
    auto confined = platform::confineTagPath(tagName, "");
    if (!confined.ok) {
        platform::messageBox(confined.error);
        return nullptr;
    }
    try {
        RawOutputs out;
        createOutputs(folderPath + confined.relative.string(), out);
        writer.writeComment("Attached Binary File Structure");
        auto map = file.openAsBinaryFile(false);
        if (!map)
            throw ExportFailed("cannot open the map");
        map->setPosition(metaOffset);
        modelHeader = std::make_shared<struct_model_header>();
        modelHeader->read(map.get());
        const PartTable parts = readParts(*map, *modelHeader, intMagic);
        const Stretches bounds = boundsOf(parts);
        describeVertices(writer, tagName, parts, metaOffset, bounds.v0);
        describeIndices(writer, tagName, parts, metaOffset, bounds.i0);
        const Stretches stretches = inFile(bounds, indexHeader);
        copyStretches(*map, stretches, out);

        auto range = std::make_shared<OffsetRange>();
        range->minVOffset = toInt32(double(stretches.v0));
        range->maxVOffset = toInt32(double(stretches.v1));
        range->minIOffset = toInt32(double(stretches.i0));
        range->maxIOffset = toInt32(double(stretches.i1));
        return range;
    } catch (const std::exception&) {
        platform::messageBox("An Error Ocurred Saving the Raw Mod2 Data.");
        return nullptr;
    }
}

} // namespace ostrel
