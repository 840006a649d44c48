#include "MapWriter.h"
#include "PackedItems.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/mapfile/StructureFile.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Numbers.h"
#include "platform/core/OrderedWork.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"
#include "platform/xml/XmlReader.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

namespace ostrel {

using namespace HexToDecimal;
namespace fs = std::filesystem;

namespace {

int64_t upTo4(int64_t v) { return (v + 3) / 4 * 4; }

const char* const kNotWritten = "The rebuilt map could not be written.";
const char* const kStopped = "The rebuild was stopped: the program is ending.";

bool stopping() { return platform::stopRequested(); }

// Copies [0, n) of one stream to the other in pieces, so a large BSP and
// model block is never held whole.
bool copyBelow(platform::BinaryStream& from, platform::BinaryStream& to, int64_t n) {
    constexpr int64_t kPiece = 4 << 20;
    std::string buffer;
    for (int64_t at = 0; at < n; at += kPiece) {
        const size_t want = static_cast<size_t>(std::min(kPiece, n - at));
        from.setPosition(at);
        buffer = from.read(want);
        if (buffer.size() != want)
            return false;
        to.setPosition(at);
        to.write(buffer);
        if (platform::yieldThenStopRequested())
            return false;
    }
    return !to.writeFailed();
}

// What the writer's steps share while one rebuilt map is written: what
// they read of the stages before, and what they make.
struct Writing {
    Writing(SourceMap& source_, const std::string& strSource_, const MapIndex& index_, const MetaRecords& records_,
            const std::vector<int64_t>& metaLengths_, const TagKeys& keys_, HeldItems&& held_, BuildOutcome out_)
        : source(source_), strSource(strSource_), index(index_), records(records_), metaLengths(metaLengths_),
          keys(keys_), heldItems(std::move(held_)), out(std::move(out_)) {}
    SourceMap& source;
    const std::string& strSource;
    const MapIndex& index;
    const MetaRecords& records;
    const std::vector<int64_t>& metaLengths;
    const TagKeys& keys;
    HeldItems heldItems; // freed record by record as the metas are written
    BuildOutcome out;
    const int64_t I = source.I; // the source's index offset
    const double M = source.M;  // its address magic
    int64_t n = 0;              // entries of the new index
    std::optional<platform::UniqueFile> temp;
    Map built;
    int64_t pos = 0; // where the next name or meta goes
    struct Job {
        std::shared_ptr<Tag> tag;
        platform::FolderItem item; // a structure BSP's; a meta's is made as it is written
        int64_t at;
        int64_t length;
        size_t record = 0; // in records
    };
    std::vector<Job> jobs; // the metas packed after the names
    std::vector<Job> bsps; // structure BSP metas, below the index
};

// A stop ends any step as a failure would; refused() then shows nothing.
BuildOutcome failed(Writing& w, const std::string& why) {
    if (w.temp) {
        std::error_code ec;
        fs::remove(w.temp->path, ec);
    }
    return refused(w.out, stopping() ? kStopped : why);
}

} // namespace

BuildOutcome refused(BuildOutcome out, const std::string& why) {
    out.failure = why;
    if (!stopping())
        platform::warningBox(why);
    return out;
}

BuildOutcome stopped(BuildOutcome out) { return refused(std::move(out), kStopped); }

// Step 3: the source map, through the reader every map load uses.
std::optional<std::string> readSource(SourceMap& s, const std::string& mapPath) {
    s.item = platform::FolderItem{fs::path(mapPath)};
    s.length = s.item.length();
    if (mapPath.empty() || !s.item.exists() || s.item.isDirectory() || s.length < 2048)
        return "The source map could not be read.";
    s.map.openFile(s.item);
    s.map.readFile();
    if (!s.map.fileHeader || !s.map.indexHeader)
        return "The source map could not be read.";
    s.I = s.map.fileHeader->offset_to_index_decomp;
    if (s.I < 2048 || s.I + 40 > s.length)
        return "The source map's index lies outside the file.";
    if (s.map.indexHeader->tagcount < 0 || s.map.indexHeader->tagcount > (s.length - s.I - 40) / 32)
        return "The source map's index counts " + std::to_string(s.map.indexHeader->tagcount) +
               " tags, more than the file holds.";
    s.M = s.map.intMagic;
    return std::nullopt;
}

std::optional<std::string> missingRefusal(const std::vector<std::string>& missing,
                                          const std::vector<std::string>& brokenOut) {
    if (missing.empty() && brokenOut.empty())
        return std::nullopt;
    auto listed = [](const std::vector<std::string>& tags) {
        std::string list;
        for (size_t k = 0; k < tags.size() && k < 20; ++k)
            list += "\n" + tags[k];
        if (tags.size() > 20)
            list += "\n(and " + std::to_string(tags.size() - 20) + " more)";
        return list;
    };
    std::string why = "The map was not rebuilt: ";
    if (!missing.empty())
        why += std::to_string(missing.size()) +
               (missing.size() == 1 ? " tag that is referenced is" : " tags that are referenced are") +
               " not in the tag tree:" + listed(missing);
    if (!brokenOut.empty())
        why += (missing.empty() ? "" : "\n\n") + std::to_string(brokenOut.size()) +
               (brokenOut.size() == 1 ? " tag that is referenced is left out because its structure file is broken:"
                                      : " tags that are referenced are left out because their structure files are broken:") +
               listed(brokenOut);
    return why;
}

namespace {

// A structure BSP's meta goes at 0x800 and must end below the index.
std::optional<std::string> bspRoomRefusal(const Writing& w) {
    for (int64_t i = 1; i <= w.n; ++i) {
        const auto& e = w.index.index[static_cast<size_t>(i)];
        if (e->fullTagClass.rfind("sbsp", 0) != 0)
            continue;
        const int64_t bytes = std::max<int64_t>(platform::FolderItem(fs::path(e->filename)).length() - 4, 0);
        if (0x800 + bytes > w.I)
            return "The map was not rebuilt: the structure BSP meta " + e->filename + " holds " +
                   std::to_string(bytes) + " bytes, more than the " + std::to_string(w.I - 0x800) +
                   " bytes from 0x800 to the index.";
    }
    return std::nullopt;
}

// The new map through which the metas are injected, and its first header.
bool startBuilt(Writing& w) {
    auto& s = *w.temp->stream;
    w.source.map.fileHeader->writestruct(&s);
    // The room below the index, which the source's bytes fill at the end.
    if (!s.setLength(std::max<int64_t>(w.I, s.length())))
        return false;
    Map& built = w.built;
    built.file = platform::FolderItem(w.temp->path);
    built.fileHeader = std::make_shared<file_header_struct>(*w.source.map.fileHeader);
    built.indexHeader = w.index.header;
    built.indexItem = w.index.index;
    built.intMagic = w.M;
    built.pc = true;
    built.strSource = w.strSource;
    built.myFileNameTagDict = std::make_shared<platform::Dictionary<std::shared_ptr<TagsByName>>>();
    // A lone identifier (or a structure BSP's reference) whose tag is not in
    // the new map names no tag rather than whatever tag has the old number.
    built.unresolvedIdent = -1;
    built.tags.assign(static_cast<size_t>(w.n) + 1, nullptr);
    return true;
}

// One Tag per entry, filed by class and path for relocation, and the names
// after the entries' room.
void writeNames(Writing& w) {
    auto& s = *w.temp->stream;
    Map& built = w.built;
    w.pos = upTo4(w.I + 40 + 32 * w.n);
    s.setPosition(w.pos);
    for (int64_t i = 1; i <= w.n; ++i) {
        const auto& e = w.index.index[static_cast<size_t>(i)];
        auto t = std::make_shared<Tag>();
        t->ident = e->ID;
        t->classA = e->fullTagClass.substr(0, 4);
        t->classB = e->fullTagClass.substr(4, 4);
        t->classC = e->fullTagClass.substr(8, 4);
        t->totalclass = e->fullTagClass;
        t->offset = e->metaoffset;
        t->stringOffset = static_cast<double>(s.position());
        if (!t->classA.empty()) {
            auto& byPath = (*built.myFileNameTagDict)[t->classA];
            if (!byPath)
                byPath = std::make_shared<TagsByName>();
            (*byPath)[e->filename] = t;
        }
        std::string tagName = leftMinus(rightMinus(e->filename, static_cast<int32_t>(w.strSource.size())),
                                        static_cast<int32_t>(e->tagclass.size() + 6));
        std::replace(tagName.begin(), tagName.end(), platform::folderSeparator(), '\\');
        s.write(tagName);
        s.writeUInt8(0);
        built.tags[static_cast<size_t>(i)] = t;
        if (platform::yieldThenStopRequested())
            return;
    }
    w.pos = upTo4(s.position());
    // Relocation looks names up in a flat table, made once every name is known.
    built.indexFileNames();
}

// The .meta file of records[record].
platform::FolderItem metaItemOf(const Writing& w, size_t record) {
    return platform::FolderItem{fs::path(w.records[record]->filename)};
}

int64_t maxOffset(const Writing& w) {
    return static_cast<int64_t>(std::numeric_limits<int32_t>::max()) - static_cast<int64_t>(w.M);
}

// Where each meta goes, from the lengths of the .meta files: packed in index
// order after the names. A structure BSP's meta goes below the index instead.
bool placeMetas(Writing& w) {
    // The first record of each identifier, in a sorted list: a node per
    // record would be memory touched for one look-up each.
    std::vector<std::pair<double, int32_t>> scannedById;
    scannedById.reserve(static_cast<size_t>(w.n));
    w.jobs.reserve(static_cast<size_t>(w.n));
    for (size_t j = 1; j < w.records.size(); ++j)
        if (w.records[j]->processed)
            scannedById.emplace_back(w.records[j]->ID, static_cast<int32_t>(j));
    std::sort(scannedById.begin(), scannedById.end());
    for (int64_t i = 1; i <= w.n; ++i) {
        auto& t = w.built.tags[static_cast<size_t>(i)];
        auto hit = std::lower_bound(scannedById.begin(), scannedById.end(),
                                    std::make_pair(t->ident, std::numeric_limits<int32_t>::min()));
        if (hit == scannedById.end() || hit->first != t->ident)
            continue;
        // As the scan measured it: the injection reads that many bytes and
        // refuses a file that no longer holds them.
        const size_t j = static_cast<size_t>(hit->second);
        const int64_t length = j < w.metaLengths.size() ? w.metaLengths[j] : metaItemOf(w, j).length();
        if (t->classA == "sbsp" || t->totalclass.rfind("sbsp", 0) == 0) {
            w.bsps.push_back({t, metaItemOf(w, j), 0x800, length});
            continue;
        }
        if (w.pos + std::max<int64_t>(length - 4, 0) > maxOffset(w))
            return false;
        t->offset = static_cast<double>(w.pos);
        // Its file item is made when it is written: a path held for every
        // meta until then would be memory touched for nothing.
        w.jobs.push_back({t, {}, w.pos, length, j});
        w.pos += std::max<int64_t>(length - 4, 0);
        if (platform::yieldThenStopRequested())
            return false;
    }
    return true;
}

std::string metaRefusal(const platform::FolderItem& item, const InjectResult& r) {
    // Writes are buffered: a failed one may have been meant for any part of
    // the map written so far.
    if (r.writeFailed)
        return kNotWritten;
    return "The meta " + item.absolutePath() + " could not be written" +
           (r.refusal.empty() ? std::string(".") : ": " + r.refusal);
}

// The metas, read and relocated by worker threads, written here in index order.
std::optional<std::string> writeMetas(Writing& w) {
    std::optional<std::string> failure;
    // Each tag that the structure files name, looked up once.
    std::vector<std::optional<double>> idents(w.keys.numberEnd());
    w.keys.forEachKey(
        [&](uint32_t number, std::string_view key) {
            const size_t codeLength = static_cast<unsigned char>(key[0]);
            idents[number] = w.built.relocationIdent(key.substr(1, codeLength), key.substr(1 + codeLength));
        },
        [] { platform::yieldToEventLoop(); });
    platform::inOrder<PreparedMeta>(
        w.jobs.size(), 512,
        [&](size_t k) {
            const Writing::Job& j = w.jobs[k];
            const platform::FolderItem item = metaItemOf(w, j.record);
            if (j.record >= w.heldItems.whole.size() || !w.heldItems.whole[j.record])
                return w.built.prepareMeta(item, j.tag, static_cast<int32_t>(j.at), j.length, w.M);
            thread_local std::vector<ReadItem> items;
            items.clear();
            unpackItems(w.heldItems.packed[j.record], [&](uint32_t location, uint32_t value) {
                const HeldItem h{location, value};
                ReadItem r;
                r.location = static_cast<double>(h.location & ~kPointerBit);
                r.pointer = (h.location & kPointerBit) != 0;
                if (r.pointer)
                    r.translation = static_cast<double>(h.value);
                else
                    r.ident = idents[h.value];
                items.push_back(r);
            });
            // Each record is written once: its items are not needed again,
            // and no other job reads this record's.
            std::string().swap(w.heldItems.packed[j.record]);
            return w.built.prepareMeta(item, j.tag, static_cast<int32_t>(j.at), j.length, w.M, items);
        },
        [&](size_t k, PreparedMeta&& m) {
            const InjectResult r = w.built.injectPrepared(*w.temp->stream, std::move(m));
            if (!r.written) {
                failure = metaRefusal(metaItemOf(w, w.jobs[k].record), r);
                return false;
            }
            if (platform::yieldThenStopRequested()) {
                failure = kStopped;
                return false;
            }
            return true;
        });
    return failure;
}

// The index header and the entries, at the source's index offset.
void writeIndex(Writing& w) {
    auto& s = *w.temp->stream;
    globalmagic = w.M;
    s.setPosition(w.I);
    w.index.header->writeStruct(&s, true);
    for (int64_t i = 1; i <= w.n; ++i) {
        // writeStruct turns offsets into addresses with the program-wide
        // magic, which is the magic of whatever map was read last; a map
        // loaded in the main window during the previous entry's hand-over
        // puts its own there, so each entry gets the source map's again (the
        // new map keeps it).
        globalmagic = w.M;
        w.built.tags[static_cast<size_t>(i)]->writeStruct(&s);
        if (platform::yieldThenStopRequested())
            return;
    }
}

// The structure BSP stays as the source has it below the index but for its
// tag identifiers: each dependency and lone identifier its structure file
// names gets the new identifier of that tag, as any meta's would.
std::optional<std::string> renewBspIdentifiers(Writing& w) {
    auto& s = *w.temp->stream;
    for (const auto& j : w.bsps) {
        auto xml = j.item.parent().child(leftMinus(j.item.name(), 5) + ".xml");
        auto in = xml && xml->exists() ? xml->openAsBinaryFile(false) : nullptr;
        if (!in)
            continue;
        const std::string text = in->read(static_cast<size_t>(in->length()));
        in->close();
        const auto items = readStructureItems(text, StructureReadRules{});
        // Only identifiers: a BSP's pointers are its own and stay as they are.
        std::vector<size_t> idents;
        for (const auto& item : *items)
            if (!item.pointer)
                idents.push_back(static_cast<size_t>(item.location));
        if (idents.empty())
            continue;
        // The same reading and checks as any meta's injection, at 0x800.
        PreparedMeta m = w.built.prepareMeta(j.item, j.tag, 0x800, j.length, w.M);
        for (const auto& message : m.held.messages)
            platform::messageBox(message);
        if (m.held.beep)
            platform::beep();
        if (!m.bytes)
            return metaRefusal(j.item, m.result);
        for (const size_t at : idents) {
            s.setPosition(0x800 + static_cast<int64_t>(at));
            s.write(std::string_view(*m.bytes).substr(at, 4));
        }
        if (platform::yieldThenStopRequested())
            return kStopped;
    }
    return std::nullopt;
}

// The file ends where its header says: at the end of the last meta.
bool finishFile(Writing& w) {
    auto& s = *w.temp->stream;
    if (!s.setLength(w.pos))
        return false;
    w.built.fileHeader->decomp_len = static_cast<int32_t>(w.pos);
    w.built.fileHeader->metadatasize = static_cast<int32_t>(w.pos - w.I);
    s.setPosition(0);
    w.built.fileHeader->writestruct(&s);
    bool ok = s.flush(true) && !s.writeFailed();
    ok = s.close() && ok;
    // The last moment a stop can still leave the earlier map in place.
    return ok && !stopping() && platform::renameFile(w.temp->path, w.out.output);
}

} // namespace

BuildOutcome writeMap(SourceMap& source, const std::string& strSource, const MapIndex& index,
                      const MetaRecords& records, const std::vector<int64_t>& metaLengths, const TagKeys& keys,
                      HeldItems held, BuildOutcome out, int64_t startTicks) {
    Writing w(source, strSource, index, records, metaLengths, keys, std::move(held), std::move(out));
    w.n = index.header->tagcount;
    w.out.entries = static_cast<int32_t>(w.n);
    if (auto why = bspRoomRefusal(w))
        return failed(w, *why);
    if (stopping())
        return failed(w, kStopped);

    // Step 4: the new map is written beside its final name and put there at the end.
    w.temp = platform::createBeside(w.out.output);
    if (!w.temp)
        return failed(w, "The rebuilt map could not be created.");
    // Removed however this call ends, unless it was renamed into place.
    struct RemoveUnlessPlaced {
        const fs::path& path;
        const bool& placed;
        ~RemoveUnlessPlaced() {
            std::error_code ec;
            if (!placed)
                fs::remove(path, ec);
        }
    } removeTemp{w.temp->path, w.out.written};
    globalmagic = w.M;

    // Step 8: the header, the names, the metas, the index, the source's
    // bytes below it with the BSP's identifiers renewed, the final header.
    if (!startBuilt(w))
        return failed(w, kNotWritten);
    writeNames(w);
    if (stopping())
        return failed(w, kStopped);
    if (w.pos > maxOffset(w) || !placeMetas(w))
        return failed(w, "The rebuilt map would be too large.");
    if (auto why = writeMetas(w))
        return failed(w, *why);
    auto from = w.source.item.openAsBinaryFile(false);
    if (!from)
        return failed(w, "The source map could not be read.");
    writeIndex(w);
    if (stopping())
        return failed(w, kStopped);
    if (!copyBelow(*from, *w.temp->stream, w.I))
        return failed(w, w.temp->stream->writeFailed() ? kNotWritten : "The source map could not be read.");
    from->close();
    if (auto why = renewBspIdentifiers(w))
        return failed(w, *why);
    if (!finishFile(w))
        return failed(w, kNotWritten);
    w.out.written = true;

    if (stopping())
        return w.out;
    platform::beep();
    const double seconds = static_cast<double>(platform::ticks() - startTicks) / 60.0;
    platform::messageBox("So far, it takes " + platform::generalText(seconds) + " seconds!");
    return w.out;
}

} // namespace ostrel
