// The meta reference file: the markers of one meta as big-endian records,
// so another document can take the meta in by class and name; and the
// recursive export that writes a meta with every meta it names.
#include <cstring>

#include "platform/core/PathConfine.h"
#include "zindar/ExchangeFiles.h"
#include "zindar/FolderMaker.h"
#include "zindar/IndexTag.h"
#include "zindar/Meta.h"
#include "zindar/MyDocumentController.h"
#include "zindar/RefsWriter.h"

namespace zindar {

namespace {

constexpr uint32_t tagWord(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kRwcc = tagWord("rwcc");
constexpr uint32_t kRefl = tagWord("refl");
constexpr uint32_t kLnid = tagWord("lnid");
constexpr uint32_t kRefr = tagWord("refr");
constexpr uint32_t kEof = tagWord("eof!");

uint32_t readBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

std::array<uint8_t, 4> Meta::datForTag(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

void Meta::writeString(const std::string& s, std::vector<uint8_t>& file) {
    file.insert(file.end(), s.begin(), s.end());
    file.push_back(0);
}

bool Meta::errorDialog(const std::string& message, MyDocumentController& controller) {
    return controller.errorAlert(message);
}

std::vector<uint8_t> Meta::refsBytes() const {
    std::vector<uint8_t> out;
    writeRefRecords(reflexives(), loneids(), references(), out);
    return out;
}

bool Meta::writeRefsToFile(const std::filesystem::path& path, MyDocumentController& controller) const {
    // One buffer for every file a batch writes: each is the size of the last
    // or close to it, so its pages are touched once, not once a file.
    static thread_local std::vector<uint8_t> records;
    writeRefRecords(reflexives(), loneids(), references(), records);
    // Made 0644 when new; one that stands keeps what it has, as one emptied would.
    const bool written = writeFileAtomically(path, records, 0644);
    if (records.capacity() > (size_t(1) << 20))
        records = {}; // the bsp block's file need not stay held
    if (!written)
        return errorDialog("Meta reference output file wouldn't open.", controller);
    return true;
}

size_t Meta::loadRefsFrom(std::span<const uint8_t> file) {
    auto markers = std::make_shared<Markers>();
    markers->names = std::make_shared<NameTable>();
    const uint8_t* d = file.data();
    const size_t n = file.size();
    // A record or a name that does not fit in what is left ends the reading.
    auto fits = [n](size_t at, size_t len) { return at <= n && len <= n - at; };
    size_t at = 0;
    while (fits(at, 4)) {
        uint32_t tag = readBE32(d + at);
        at += 4;
        if (tag == kEof)
            break;
        if (tag == kRwcc) {
            if (!fits(at, 12))
                break;
            markers->reflexives.emplace_back(readBE32(d + at), Reflexive(readBE32(d + at + 4), readBE32(d + at + 8), true));
            at += 12;
        } else if (tag == kRefl) {
            if (!fits(at, 8))
                break;
            markers->reflexives.emplace_back(readBE32(d + at), Reflexive(0, readBE32(d + at + 4), false));
            at += 8;
        } else if (tag == kLnid || tag == kRefr) {
            if (!fits(at, 8))
                break;
            uint32_t offset = readBE32(d + at), cls = readBE32(d + at + 4);
            const uint8_t* name = d + at + 8;
            const void* end = std::memchr(name, 0, n - at - 8);
            if (!end)
                break;
            size_t len = size_t(static_cast<const uint8_t*>(end) - name);
            // The bytes are kept as they stand: names are compared byte for byte.
            const uint32_t held = markers->names->hold(cls, {reinterpret_cast<const char*>(name), len});
            if (tag == kLnid)
                markers->loneids.push_back({offset, held});
            else
                markers->references.push_back({offset, held, 0u, 0u});
            at += 8 + len + 1;
        }
        // Any other word is passed over by itself.
    }
    markers->reflexives.shrink_to_fit();
    markers->references.shrink_to_fit();
    markers->loneids.shrink_to_fit();
    markers_ = std::move(markers);
    return dropMarkersOutside();
}

bool Meta::loadRefs(const std::filesystem::path& path, MyDocumentController& controller) {
    auto file = readWholeFile(path);
    if (!file)
        return errorDialog("Failed to open a meta reference file.", controller);
    if (size_t dropped = loadRefsFrom(*file))
        errorDialog(std::to_string(dropped) + " marker(s) of the meta reference file " + path.string() +
                        " lie outside the meta's " + std::to_string(size()) + " bytes and were dropped.",
                    controller);
    return true;
}

size_t Meta::dropMarkersOutside() {
    if (!markers_)
        return 0;
    const uint64_t size = this->size();
    auto outside = [size](uint32_t at, uint32_t n) { return uint64_t(at) + n > size; };
    size_t count = 0;
    for (const auto& m : markers_->reflexives)
        count += outside(m.offset(), m.bytesCovered());
    for (const auto& m : markers_->loneids)
        count += outside(m.offset, 4);
    for (const auto& m : markers_->references)
        count += outside(m.offset, 16);
    if (count == 0)
        return 0;
    // The lists may be shared with copies that still hold their bytes.
    auto kept = std::make_shared<Markers>();
    for (const auto& m : markers_->reflexives)
        if (!outside(m.offset(), m.bytesCovered()))
            kept->reflexives.push_back(m);
    for (const auto& m : markers_->loneids)
        if (!outside(m.offset, 4))
            kept->loneids.push_back(m);
    for (const auto& m : markers_->references)
        if (!outside(m.offset, 16))
            kept->references.push_back(m);
    // Names read from a file stay with every list that may point into them.
    kept->names = markers_->names;
    markers_ = std::move(kept);
    return count;
}

bool Meta::writeOne(const std::filesystem::path& folder, const std::string& name, MyDocumentController& controller,
                    FolderMaker& folders) const {
    platform::ConfinedPath confined = platform::confineTagPath(name, "");
    if (!confined.ok)
        return errorDialog(confined.error, controller);
    const std::filesystem::path full = platform::insideFolder(folder, confined);
    const bool remembered = folders.knows(folder, confined.relative);
    bool written = folders.make(folder, confined.relative) && writeFileAtomically(full, bytes());
    if (!written && remembered) {
        // A folder remembered may have been taken away since it was made.
        folders.forget();
        written = folders.make(folder, confined.relative) && writeFileAtomically(full, bytes());
    }
    if (!written)
        errorDialog("Failed to write that tag's data.", controller);
    std::filesystem::path refs = full;
    refs += ".ehmrf";
    return writeRefsToFile(refs, controller);
}

void Meta::writeRecursive(const std::filesystem::path& folder, uint32_t exportID, const std::string& name,
                          const TagList& tags, MyDocumentController& controller, FolderMaker* folders) {
    FolderMaker own;
    FolderMaker& made = folders ? *folders : own;
    if (exportID == kSingleWrite) {
        writeOne(folder, name, controller, made);
        return;
    }
    if (lastid >= exportID)
        return;
    lastid = exportID;
    if (!writeOne(folder, name, controller, made))
        return;
    // Depth first in marker order, lone identifiers before references, with
    // a stack of its own: a chain of references as long as the map's tags
    // must not exhaust the call stack. Each frame holds its lists alive.
    struct Frame {
        std::shared_ptr<const Markers> markers;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    if (markers_)
        stack.push_back({markers_, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Markers& m = *top.markers;
        const size_t lones = m.loneids.size();
        if (top.next >= lones + m.references.size()) {
            stack.pop_back();
            continue;
        }
        const size_t at = top.next++;
        const uint32_t handle = at < lones ? m.loneids[at].handle : m.references[at - lones].handle;
        map_index* e = findTagByName(tags, m.names->tag(handle), m.names->name(handle));
        if (!e || !e->meta || e->meta->lastid >= exportID)
            continue;
        Meta& next = *e->meta;
        next.lastid = exportID;
        if (next.writeOne(folder, e->name + "." + classChars(e->classCode()), controller, made) && next.markers_)
            stack.push_back({next.markers_, 0}); // `top` is not used past here
    }
}

} // namespace zindar
