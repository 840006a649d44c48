/*
 * Turns faces and vertices into the two raw buffers and writes them to disk together.
 * assembleStrip must run before the vertex records are written, because writing a face adds its
 * normal to its corners' CP, which the vertex record then normalises; buildRawModel keeps that
 * order. checkModel limits the vertex count and requires at least one face. writeFilesTogether
 * writes every buffer to a new file beside its target before any target is replaced.
 */
#include "RawModelWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FilesTogether.h"
#include "platform/core/Runtime.h"

#include <filesystem>
#include <optional>
#include <unistd.h>

namespace brenvo {

namespace fs = std::filesystem;

void assembleStrip(const FaceList& faces, std::string& indices, FaceWriter writer, Winding winding,
                   const StripLog& log) {
    // OBJ vertices count from 1 and the strip counts from 0, so the joins subtract the same bias
    // as the face writers.
    const int32_t bias = writer == FaceWriter::Obj ? 1 : 0;
    const bool reversed = winding == Winding::Reversed;
    auto put = [&](Face& f, bool flip) {
        if (writer == FaceWriter::Obj)
            f.writeStruct(indices, flip);
        else
            f.write3DSStruct(indices, flip);
    };
    auto join = [&](const Vertex& a) { appendUInt16(indices, uint16_t(uint32_t(a.index) - uint32_t(bias))); };
    if (faces.empty())
        return;
    // Each face after the first adds five 2-byte values: two that join it to the previous face and
    // three of its own.
    indices.reserve(indices.size() + faces.size() * 10);
    put(*faces[0], reversed);
    if (log)
        log(1, indices.size());
    for (size_t j = 2; j <= faces.size(); ++j) {
        Face& prev = *faces[j - 2];
        Face& cur = *faces[j - 1];
        // Each face starts five values after the one before it, so faces alternate between even
        // and odd strip positions. The flip alternates with them to keep one winding.
        const bool odd = j % 2 == 1;
        // Reversed: corner 3 for odd j, corner 1 for even; stored: the other way round.
        const size_t corner = (odd == reversed) ? 3 : 1;
        // The corner is the one the previous face wrote last and this face writes first, and
        // repeating both forms the degenerate triangles that join the two faces. For example,
        // reversed with j = 2: face 1 ends with corner 1 (written 3, 2, 1) and face 2 starts with
        // it (written 1, 2, 3).
        join(*prev.v[corner]);
        join(*cur.v[corner]);
        put(cur, reversed ? odd : !odd);
        if (log)
            log(j, indices.size());
        platform::yieldToEventLoop();
    }
}

RawModel buildRawModel(const VertexList& vertices, const FaceList& faces, FaceWriter writer, Winding winding,
                       bool padIndices, const StripLog& log) {
    RawModel m;
    assembleStrip(faces, m.indices, writer, winding, log);
    if (padIndices)
        while (m.indices.size() % 4)
            m.indices.push_back('\0');
    m.vertices.reserve(vertices.size() * Vertex::kRecordSize);
    for (const auto& v : vertices) {
        // Null entries, such as element 0 of an OBJ list, write no record.
        if (v)
            v->writeStruct(m.vertices);
        platform::yieldToEventLoop();
    }
    return m;
}

Outcome checkModel(const VertexList& vertices, const FaceList& faces) {
    size_t count = 0;
    for (const auto& v : vertices)
        count += v ? 1 : 0;
    // Only non-null vertices count toward kMostVertices.
    if (count > kMostVertices)
        return Outcome::refused("The model has " + std::to_string(count) +
                                " vertices, more than the 65536 that the index file can address. Nothing was written.");
    if (faces.empty())
        return Outcome::refused("The model has no faces to convert. Nothing was written.");
    return {};
}

Outcome writeFilesTogether(const std::vector<std::pair<platform::FolderItem, const std::string*>>& files) {
    std::vector<platform::NewFile> written;
    auto abandon = [&](const std::string& why) {
        for (const auto& f : written) {
            std::error_code ec;
            fs::remove(f.written, ec);
        }
        return Outcome::refused(why + " Nothing was written.");
    };
    for (const auto& [item, bytes] : files) {
        auto made = platform::createBeside(item.path());
        if (!made)
            return abandon("The file \"" + item.name() + "\" could not be created.");
        // Each new file is recorded as soon as it exists, so abandon removes it too if its own
        // write fails.
        written.push_back({made->path, item.path()});
        auto& s = made->stream;
        s->write(*bytes);
        // A file counts as written only when the flush succeeds, no write has failed and it
        // closes.
        const bool ok = s->flush(true) && !s->writeFailed();
        if (!s->close() || !ok)
            return abandon("The file \"" + item.name() + "\" could not be written.");
    }
    // Every earlier file is kept under a second name first, so that a file that
    // cannot take its place lets the ones placed before it go back.
    const platform::Placed placed = platform::placeTogether(written, platform::KeepAside::All);
    if (placed)
        return {};
    // placed.at is the file whose placing failed. The files in placed.stuck are each named below
    // as not put back or not removed.
    const std::string name = written[placed.at].target.filename().string();
    std::string why = "The file \"" + name + "\" " +
                      (placed.failed == platform::Placed::Step::KeepAside ? "could not be replaced." : "could not be put in place.");
    if (placed.stuck.empty())
        return Outcome::refused(why + " Nothing was written.");
    for (const auto& stuck : placed.stuck)
        why += " The file \"" + written[stuck.at].target.filename().string() + "\" " +
               (stuck.aside ? "could not be put back; the earlier one is kept as " + stuck.aside->string() + "."
                            : "was written, but there was none before and it could not be removed.");
    return Outcome::refused(why);
}

} // namespace brenvo
