#include "RawModelWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace brenvo {

namespace fs = std::filesystem;

void assembleStrip(const FaceList& faces, std::string& indices, FaceWriter writer, Winding winding,
                   const StripLog& log) {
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
    indices.reserve(indices.size() + faces.size() * 10);
    put(*faces[0], reversed);
    if (log)
        log(1, indices.size());
    for (size_t j = 2; j <= faces.size(); ++j) {
        Face& prev = *faces[j - 2];
        Face& cur = *faces[j - 1];
        const bool odd = j % 2 == 1;
        // Reversed: corner 3 for odd j, corner 1 for even; stored: the other way round.
        const size_t corner = (odd == reversed) ? 3 : 1;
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
    if (count > kMostVertices)
        return Outcome::refused("The model has " + std::to_string(count) +
                                " vertices, more than the 65536 that the index file can address. Nothing was written.");
    if (faces.empty())
        return Outcome::refused("The model has no faces to convert. Nothing was written.");
    return {};
}

namespace {

fs::path temporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> serial{0};
    return target.parent_path() /
           ("." + target.filename().string() + ".brenvo-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
}

} // namespace

Outcome writeFilesTogether(const std::vector<std::pair<platform::FolderItem, const std::string*>>& files) {
    std::vector<fs::path> temps;
    auto abandon = [&](const std::string& why) {
        std::error_code ec;
        for (const auto& t : temps)
            fs::remove(t, ec);
        return Outcome::refused(why);
    };
    for (const auto& [item, bytes] : files) {
        const fs::path target = item.path();
        std::shared_ptr<platform::BinaryStream> s;
        fs::path temp;
        for (int attempt = 0; attempt < 8 && !s; ++attempt) {
            temp = temporaryBeside(target);
            s = platform::BinaryStream::openNoFollow(temp, platform::BinaryStream::NoFollow::CreateNew);
        }
        if (!s)
            return abandon("The file \"" + item.name() + "\" could not be created. Nothing was written.");
        temps.push_back(temp);
        s->write(*bytes);
        const bool ok = s->flush(true) && !s->writeFailed();
        if (!s->close() || !ok)
            return abandon("The file \"" + item.name() + "\" could not be written. Nothing was written.");
    }
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        fs::rename(temps[i], files[i].first.path(), ec);
        if (ec) {
            // The files already renamed stand whole; the rest are not put in place.
            std::vector<fs::path> rest(temps.begin() + long(i), temps.end());
            temps = rest;
            return abandon("The file \"" + files[i].first.name() + "\" could not be put in place.");
        }
    }
    return {};
}

} // namespace brenvo
