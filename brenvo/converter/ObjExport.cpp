/*
 * Builds the OBJ text of one geometry from the model data block of the open map. A first pass
 * checks each part's vertex run and strip run against the file length, so a refusal leaves no
 * text. A second pass reads each part's 68-byte vertex records through Vertex::readHaloStruct and
 * its strip as overlapping triangles through Face::readHaloStruct. It then writes that part's v,
 * vt and vn lines and its f lines. Strip values that name no vertex of their part are counted into
 * a warning rather than refused.
 */
#include "ObjExport.h"

#include "Geometry.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <charconv>

namespace brenvo {

std::string numberText(double v) {
    char buf[32];
    // to_chars with no precision gives the shortest text that reads back the same float. The value
    // is narrowed to float first, as the records hold it.
    auto r = std::to_chars(buf, buf + sizeof buf, float(v));
    return std::string(buf, r.ptr);
}

ExportReport exportGeometryText(const typeMod2FileStructure& model, int32_t row, const platform::FolderItem& map,
                                const ModelBlock& block, std::string& text) {
    ExportReport report;
    text.clear();
    // A row out of range is refused with an empty message.
    if (row < 0 || size_t(row) >= model.Geometries.size()) {
        report.outcome = Outcome::refused("");
        return report;
    }
    auto s = map.valid() ? map.openAsBinaryFile(false) : nullptr;
    if (!s) {
        report.outcome = Outcome::refused("No map is open to read the model data from. Open the map first.");
        return report;
    }
    s->littleEndian = true;
    const int64_t length = s->length();
    // Nothing ties a part's data to the block: whatever the file holds at its offsets is read, and only
    // a run that would leave the file is refused.
    auto inFile = [length](int64_t at, int64_t bytes) { return at >= 0 && bytes >= 0 && at + bytes <= length; };
    // The index data follows the vertex data, vertexSize bytes into the block.
    const int64_t indexData = block.offset + block.vertexSize;
    const auto& parts = model.Geometries[size_t(row)].Parts;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& p = parts[i];
        const int64_t vCount = p.getVertCount(), iCount = p.getIndexCount();
        const bool verticesInside = vCount == 0 || inFile(block.offset + p.getVertOffset(), vCount * 68);
        // Fewer than two index values make no triangle, so their run is not checked and not read.
        const bool stripInside = iCount < 2 || inFile(indexData + p.getIndexOffset(), iCount * 2);
        if (!verticesInside) {
            report.outcome = Outcome::refused("Part " + std::to_string(i) +
                                              " of the geometry names vertex data outside the map file. Nothing "
                                              "was exported.");
            return report;
        }
        if (!stripInside) {
            report.outcome = Outcome::refused("Part " + std::to_string(i) +
                                              " of the geometry names index data outside the map file. Nothing "
                                              "was exported.");
            return report;
        }
    }

    text += "#Brenvo Version 1.1\n#\n# Geometry Number " + std::to_string(row) + "\n";
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto& p = parts[i];
        const int64_t vCount = p.getVertCount(), iCount = p.getIndexCount();
        text += "#Now for part number " + std::to_string(i + 1) + "\n";
        // readHaloStruct creates myuv and myNormal for every vertex it reads, and the vt and vn
        // loops below dereference them.
        std::vector<Vertex> vertices(static_cast<size_t>(vCount));
        s->setPosition(block.offset + p.getVertOffset());
        for (auto& v : vertices) {
            v.readHaloStruct(*s);
            platform::yieldToEventLoop();
        }
        std::vector<std::array<int32_t, 3>> faces;
        size_t strayValues = 0;
        int64_t read = 0;
        if (iCount >= 2) {
            const int64_t stripAt = indexData + p.getIndexOffset();
            // The last triangle takes the one value after the strip, when the file holds it.
            int64_t triangles = iCount - 1;
            // Each triangle reads three values and moves on by one, so t triangles read t + 2
            // values. For example, 5 index values give 4 triangles reading 6 values. When the file
            // ends right after the strip, 3 triangles read exactly the 5.
            if (stripAt + (triangles + 2) * 2 > length)
                --triangles;
            faces.reserve(size_t(triangles));
            Face f;
            s->setPosition(stripAt);
            for (int64_t j = 0; j < triangles; ++j) {
                f.readHaloStruct(*s);
                faces.push_back({f.vindex[1], f.vindex[2], f.vindex[3]});
                platform::yieldToEventLoop();
            }
            // The values the faces read: the last triangle's reaches one past the index count.
            read = triangles > 0 ? triangles + 2 : 0;
            // A second read of the same values, made only to count those that name no vertex of
            // the part.
            s->setPosition(stripAt);
            for (int64_t j = 0; j < read; ++j)
                if (int64_t(s->readUInt16()) >= vCount)
                    ++strayValues;
        }
        for (const auto& v : vertices) {
            text += "v " + numberText(v.x) + " " + numberText(v.y) + " " + numberText(v.z) + "\n";
            platform::yieldToEventLoop();
        }
        for (const auto& v : vertices) {
            text += "vt " + numberText(v.myuv->u) + " " + numberText(v.myuv->v) + "\n";
            platform::yieldToEventLoop();
        }
        for (const auto& v : vertices) {
            text += "vn " + numberText(v.myNormal->x) + " " + numberText(v.myNormal->y) + " " +
                    numberText(v.myNormal->z) + "\n";
            platform::yieldToEventLoop();
        }
        for (const auto& f : faces) {
            line = "f";
            for (int32_t value : f) {
                // A negative number counts back from the last v, vt and vn line written. Each part
                // writes as many of each as it has vertices, so value - vCount names the part's
                // own records. With 10 vertices, strip value 0 becomes -10, the part's first
                // vertex, and 9 becomes -1, its last.
                const std::string r = std::to_string(int64_t(value) - vCount);
                line += " " + r + "/" + r + "/" + r;
            }
            text += line + "\n";
        }
        // Faces holding such values are still written above; the warning only counts the values.
        if (strayValues)
            report.warnings.push_back("Part " + std::to_string(i) + ": " + std::to_string(strayValues) + " of the " +
                                      std::to_string(read) + " strip values its faces read name no vertex of its " +
                                      std::to_string(vCount) + ".");
    }
    s->close();
    return report;
}

} // namespace brenvo
