#include "RawModelWriter.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"

#include <filesystem>
#include <optional>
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

bool standsAsFile(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

} // namespace

Outcome writeFilesTogether(const std::vector<std::pair<platform::FolderItem, const std::string*>>& files) {
    struct Target {
        fs::path path, temp;
        std::optional<fs::path> aside = {}; // the earlier file, kept until every new one is in place
        bool moved = false;            // the aside is the earlier file itself, not a second name
        bool placed = false;
        bool keep = false;             // an earlier file that could not be put back stays aside
    };
    std::vector<Target> targets;
    auto removeQuietly = [](const fs::path& p) {
        std::error_code ec;
        fs::remove(p, ec);
    };
    // Back to the earlier files: those replaced, and those moved aside where
    // the file system has no second names; then nothing made here is left.
    auto abandon = [&](const std::string& why) {
        std::string stuck;
        for (Target& t : targets) {
            if (t.placed || (t.aside && t.moved)) {
                const bool back = t.aside ? platform::renameFile(*t.aside, t.path) : ::unlink(t.path.c_str()) == 0;
                if (back) {
                    t.aside.reset();
                } else {
                    t.keep = true;
                    stuck += " The file \"" + t.path.filename().string() + "\" " +
                             (t.aside ? "could not be put back; the earlier one is kept as " + t.aside->string() + "."
                                      : "was written, but there was none before and it could not be removed.");
                }
            }
            if (!t.placed)
                removeQuietly(t.temp);
            if (t.aside && !t.moved && !t.keep)
                removeQuietly(*t.aside);
        }
        return Outcome::refused(why + (stuck.empty() ? std::string(" Nothing was written.") : stuck));
    };
    for (const auto& [item, bytes] : files) {
        auto made = platform::createBeside(item.path());
        if (!made)
            return abandon("The file \"" + item.name() + "\" could not be created.");
        targets.push_back({item.path(), made->path});
        auto& s = made->stream;
        s->write(*bytes);
        const bool ok = s->flush(true) && !s->writeFailed();
        if (!s->close() || !ok)
            return abandon("The file \"" + item.name() + "\" could not be written.");
    }
    // Every earlier file is kept under a second name first, so that a file that
    // cannot take its place lets the ones placed before it go back.
    for (auto& t : targets) {
        if (!standsAsFile(t.path))
            continue;
        t.aside = platform::keepAside(t.path, t.moved);
        if (!t.aside)
            return abandon("The file \"" + t.path.filename().string() +
                           "\" could not be replaced.");
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        if (platform::renameFile(targets[i].temp, targets[i].path)) {
            targets[i].placed = true;
            continue;
        }
        return abandon("The file \"" + targets[i].path.filename().string() + "\" could not be put in place.");
    }
    for (const auto& t : targets)
        if (t.aside)
            removeQuietly(*t.aside);
    return {};
}

} // namespace brenvo
