// The scan: every .meta file of the tree and its structure file, read by
// worker threads into what the closure and the writer need of them.
#include "MapScan.h"
#include "PackedItems.h"
#include "PlaceTable.h"
#include "StructureLists.h"
#include "TreePaths.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/StructureFile.h"
#include "ostrel/mapfile/Tag.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FolderItem.h"
#include "platform/core/OrderedWork.h"
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlReader.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace ostrel {

using namespace HexToDecimal;
namespace fs = std::filesystem;

namespace {

const std::string kAbsentText = "FFFF";

std::string replaceAbsent(std::string s) {
    for (size_t at = s.find(kAbsentText); at != std::string::npos; at = s.find(kAbsentText, at + 4))
        s.replace(at, 4, kAbsentClass);
    return s;
}

// Every read of a structure file goes through the operations start-up bound.
const platform::XmlReaderOps& xmlOps() { return platform::xmlReader(); }

} // namespace

std::string fullTagClassFrom(const std::string& t) {
    if (t.size() < 12)
        return {};
    return reverse(t.substr(0, 4)) + reverse(replaceAbsent(t.substr(4, 4))) + reverse(replaceAbsent(t.substr(8, 4)));
}

namespace {

// One scanned .meta file, made off the event loop: everything but what
// needs the whole tree.
struct Scanned {
    std::shared_ptr<Meta_File_Struct> record; // none when the tag is left out
    std::string unreadable;                   // why, when its structure file is there but unusable
    std::string bad;                          // why its elements cannot be followed
    int64_t metaLength = 0;                   // of the .meta file, as the scan measured it
    // The dependencies met, distinct, in order, packed as FileWalk holds them.
    std::string met;
    // The relocation items, an identifier's value its key (tagKey), packed;
    // whole when they are every item the file has.
    bool itemsWhole = false;
    std::string items;
};

bool wholeBelow(double v, double limit) { return v >= 0 && v < limit && v == std::floor(v); }

// The line, from 1, that holds byte `at` of a text whose lines end at CR,
// LF or CR LF, as a text stream ends them.
int64_t lineOf(std::string_view text, int64_t at) {
    int64_t line = 1;
    const size_t end = std::min(static_cast<size_t>(std::max<int64_t>(at, 0)), text.size());
    for (size_t k = 0; k < end; ++k)
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n')))
            ++line;
    return line;
}

constexpr uint32_t kNoKey = UINT32_MAX;

// One structure file as read. A file in the layout extraction writes is
// read in one pass; any other goes to the XML reader, which alone decides
// what it holds.
struct StructureRead {
    std::string text;                               // its bytes
    std::vector<PlainElement> plain;                // its elements, when the plain reading took it
    std::vector<std::pair<double, double>> numbers; // per plain element, as the lists read them
    bool opened = false, isPlain = false;
};

// Each identifier names its tag by a key (code length, code, name),
// numbered once for relocation and the walk alike: gathered here first
// (its place among them given out meanwhile) and numbered together, so
// that the look-ups overlap their cache misses.
struct KeyBatch {
    std::string texts;
    std::vector<TagKeys::Span> spans;
    std::vector<uint32_t> numbers; // per place, once numbered
    void clear() {
        texts.clear();
        spans.clear();
    }
    uint32_t add(std::string_view cls, std::string_view name) {
        const size_t at = texts.size();
        texts += static_cast<char>(cls.size());
        texts += cls;
        texts += name;
        spans.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(texts.size() - at), 0});
        return static_cast<uint32_t>(spans.size() - 1);
    }
    void number(TagKeys& keys) { keys.tagKeys(texts, spans, numbers); }
};

// What the walk met, distinct, in the order first met. The walk meets the
// same key many times: the first meeting of each is found by its number in
// a table of this file's own.
struct Meetings {
    PlaceTable metAt;
    std::vector<FileWalk::Met> met;
    std::vector<uint32_t> metOf; // per record, its place in met + 1 once found
};

// The scan's lists for one file, this thread's, used again for every file.
struct ScanScratch {
    StructureRead read;
    FileLists lists;
    KeyBatch keys;
    std::vector<uint32_t> depKey; // per dependency record, the key its walk meets (its place, then its number)
    std::vector<HeldItem> items;  // gathered here, held packed
    Meetings meetings;
};

// A .meta file as the scan's listing gave its path: its record, named,
// and the structure file beside it. No record when its name has no class.
struct MetaNames {
    std::shared_ptr<Meta_File_Struct> record;
    fs::path structureFile;
};

MetaNames namesOf(const std::string& path) {
    // Split as text: a path made of the text would be made of its parts.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The class is the field before ".meta": a tag name may hold "." itself.
    const std::string stem = leftMinus(name, 5);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos)
        return {};
    const std::string folder = folderOf(path);
    MetaNames out{std::make_shared<Meta_File_Struct>(), inFolder(folder, stem + ".xml")};
    out.record->filename = folder + platform::folderSeparator() + name;
    out.record->tagclass = stem.substr(dot + 1);
    out.record->processed = false;
    return out;
}

// False when the file cannot be used, with why in `unreadable` unless it is
// missing: a missing structure file leaves the tag out silently; a broken
// one is named when the rebuild would take the tag in. `doc` is made only
// for a file the plain reading did not take.
bool readStructure(const fs::path& xml, StructureRead& read, std::optional<platform::XmlDocument>& doc,
                   std::string& unreadable) {
    read.isPlain = read.opened = false;
    if (auto in = platform::FolderItem(xml).openAsBinaryFile(false)) {
        read.opened = true;
        read.text.resize(static_cast<size_t>(in->length()));
        read.text.resize(in->readThrough(read.text.data(), read.text.size()));
        in->close();
        read.isPlain = readPlainStructure(read.text, read.plain);
    }
    if (read.isPlain)
        return true;
    const auto& x = xmlOps();
    doc.emplace(x.newDocument());
    if (x.loadXml(*doc, platform::FolderItem(xml)))
        return true;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(xml, ec)))
        return false;
    // Where the reader stopped, in the text the scan read.
    if (const int64_t at = doc->errorOffset(); at < 0 || !read.opened)
        unreadable = "cannot be read";
    else
        unreadable = "is not a well-formed structure file (line " + std::to_string(lineOf(read.text, at)) + ")";
    return false;
}

// The text of the file's Tag element.
std::string tagText(const StructureRead& read, const std::optional<platform::XmlDocument>& doc) {
    if (read.isPlain)
        return std::string(read.plain[1].text[0]);
    const auto& x = xmlOps();
    return x.value(x.child(x.item(x.xql(*doc, "Results/Tag"), 0), 0));
}

// The lists the closure reads, by whichever reading took the file; false,
// with why in `bad`, when its elements cannot be followed.
bool readStructureLists(StructureRead& read, const std::optional<platform::XmlDocument>& doc, int64_t metaLength,
                        FileLists& lists, std::string& bad) {
    lists.clear();
    return read.isPlain ? readLists(read.plain, metaLength, lists, bad, read.numbers)
                        : readLists(*doc, metaLength, lists, bad);
}

// What injection would read from the same bytes, each identifier's value
// its place in `keys`; false when an item's numbers do not fit the compact
// form, which leaves the file to be read again then. A plain file's
// dependency records take their keys from its items meanwhile (depKey).
bool holdItems(const StructureRead& read, KeyBatch& keys, std::vector<HeldItem>& items,
               std::vector<uint32_t>& depKey) {
    items.clear();
    bool fits = true;
    auto hold = [&](const StructureItemView& v) {
        if (!fits || !wholeBelow(v.location, 2147483648.0) || (v.pointer && !wholeBelow(v.translation, 4294967296.0))) {
            fits = false;
            return kNoKey;
        }
        HeldItem h{static_cast<uint32_t>(v.location), 0};
        if (v.pointer) {
            h.location |= kPointerBit;
            h.value = static_cast<uint32_t>(v.translation);
        } else {
            h.value = keys.add(v.tagclass.substr(0, 4), v.filename);
        }
        items.push_back(h);
        return h.value;
    };
    if (read.isPlain) {
        size_t dep = 0;
        forEachPlainItem(read.plain, read.numbers, [&](size_t k, const StructureItemView& v) {
            const uint32_t held = hold(v);
            // Its record has the same code (a Tagclass of four or more
            // characters, checked by the lists) and, unless the name is
            // blank, the same name: the same key.
            const PlainElement& e = read.plain[k];
            if (e.name == "Dependency" && ++dep < depKey.size() && held != kNoKey &&
                e.text[2].size() == e.raw[2].size())
                depKey[dep] = held;
        });
    } else
        forEachStructureItem(read.text, StructureReadRules{}, [&](const StructureItemView& v) { hold(v); });
    return fits;
}

// The dependency records that no held item gave a key, keyed from the lists.
void keyDependencies(const FileLists& lists, KeyBatch& keys, std::vector<uint32_t>& depKey) {
    for (size_t d = 1; d < lists.deps.size(); ++d)
        if (depKey[d] == kNoKey) {
            const auto& dep = lists.deps[d];
            const std::string_view name = std::string_view(lists.names).substr(dep.nameAt, dep.nameLen);
            depKey[d] = keys.add(std::string_view(dep.cls, 4), name);
        }
}

// Places in the batch turned into the keys' numbers.
void numberKeys(const KeyBatch& keys, std::vector<uint32_t>& depKey, std::vector<HeldItem>& items, bool itemsHeld) {
    for (size_t d = 1; d < depKey.size(); ++d)
        depKey[d] = keys.numbers[depKey[d]];
    if (itemsHeld)
        for (auto& h : items)
            if (!(h.location & kPointerBit))
                h.value = keys.numbers[h.value];
}

// The dependencies the file's walk meets, distinct, in order, with how often.
const std::vector<FileWalk::Met>& walkMeetings(const FileLists& lists, const std::vector<uint32_t>& depKey,
                                               Meetings& m) {
    m.metAt.reset(lists.deps.size());
    m.met.clear();
    m.metOf.assign(lists.deps.size(), 0);
    walkFile(lists, [&](int32_t d, uint32_t times) {
        uint32_t& place = m.metOf[static_cast<size_t>(d)];
        if (place == 0) {
            const uint32_t k = depKey[static_cast<size_t>(d)];
            place = m.metAt.place(k);
            if (place > m.met.size())
                m.met.push_back({k, 0});
        }
        m.met[place - 1].times += times;
    });
    return m.met;
}

// Packed in this thread's text and copied out at its exact size: what a
// growing text leaves spare would be held to the end.
template <class Pack>
void packInto(std::string& out, Pack pack) {
    thread_local std::string packed;
    packed.clear();
    pack(packed);
    out.assign(packed);
}

// A path as the scan's listing gave it. Any worker, at once with others:
// what it shares with them is `keys` alone.
Scanned scanFile(const std::string& path, const ScanOptions& options, TagKeys& keys) {
    Scanned out;
    auto [record, structureFile] = namesOf(path);
    if (!record)
        return out;
    thread_local ScanScratch s;
    std::optional<platform::XmlDocument> doc;
    if (!readStructure(structureFile, s.read, doc, out.unreadable))
        return out;
    record->fullTagClass = fullTagClassFrom(tagText(s.read, doc));
    if (record->fullTagClass.empty()) {
        out.unreadable = "has no Tag element of twelve characters";
        return out;
    }
    out.record = std::move(record);
    out.metaLength = platform::FolderItem(fs::path(path)).length();
    if (!readStructureLists(s.read, doc, out.metaLength, s.lists, out.bad))
        return out;
    s.keys.clear();
    s.depKey.assign(s.lists.deps.size(), kNoKey);
    out.itemsWhole = s.read.opened && options.holdItems && holdItems(s.read, s.keys, s.items, s.depKey);
    keyDependencies(s.lists, s.keys, s.depKey);
    s.keys.number(keys);
    numberKeys(s.keys, s.depKey, s.items, out.itemsWhole);
    if (out.itemsWhole)
        packInto(out.items, [&](std::string& packed) { packItems(s.items, packed); });
    const auto& met = walkMeetings(s.lists, s.depKey, s.meetings);
    packInto(out.met, [&](std::string& packed) { packWalk(met, packed); });
    return out;
}

// Takes one scanned file in, in scan order, on the event loop.
void addScanned(Scanned&& s, const std::string& path, const ScanOptions& options, MetaRecords& records,
                ScannedTree& tree) {
    if (!s.record) {
        if (const fs::path item(path); !s.unreadable.empty())
            tree.unreadable.try_emplace(
                item.parent_path().string() + platform::folderSeparator() + item.filename().string(),
                std::move(s.unreadable));
        return;
    }
    auto& r = s.record;
    // A parent class without a grandparent.
    if (options.commandKeyDown && options.commandKeyDown() && r->fullTagClass.find('\xFF', 5) == 8 &&
        r->fullTagClass[4] != '\xFF')
        platform::beep();
    auto walk = std::make_shared<FileWalk>();
    walk->bad = std::move(s.bad);
    walk->met = std::move(s.met);
    tree.byFilename.try_emplace(r->filename, static_cast<int32_t>(records.size()));
    records.push_back(std::move(r));
    tree.walks.push_back(std::move(walk));
    tree.metaLengths.push_back(s.metaLength);
    tree.items.packed.push_back(std::move(s.items));
    tree.items.whole.push_back(s.itemsWhole ? 1 : 0);
}

} // namespace

// Here in the scan's unit, beside tagKeys, its one caller.
uint32_t TagKeys::tagKey(std::string_view key, uint64_t hash) {
    const size_t shard = static_cast<size_t>(hash >> (64 - kShardBits));
    Shard& s = (*shards_)[shard];
    std::unique_lock<std::mutex> g(s.lock, std::defer_lock);
    if (shared_)
        g.lock();
    return (s.keys.find(key, hash) << kShardBits) | static_cast<uint32_t>(shard);
}

void TagKeys::tagKeys(const std::string& texts, std::vector<Span>& spans, std::vector<uint32_t>& numbers) {
    auto keyAt = [&](size_t k) { return std::string_view(texts).substr(spans[k].at, spans[k].length); };
    for (auto& span : spans)
        span.hash = std::hash<std::string_view>{}(std::string_view(texts).substr(span.at, span.length));
    numbers.resize(spans.size());
    auto shardOf = [&](size_t k) -> const KeyTable& { return (*shards_)[spans[k].hash >> (64 - kShardBits)].keys; };
    // With workers the tables are read only under their locks, and one
    // lock a key is already taken; alone, each key's slot is asked for a few
    // keys ahead of its look-up and its text a few after that: a table of
    // tens of thousands of keys is mostly out of the cache.
    constexpr size_t kSlotAhead = 8, kTextAhead = 4;
    const size_t n = spans.size();
    for (size_t k = 0; k < n + kSlotAhead; ++k) {
        if (!shared_) {
            if (k < n)
                shardOf(k).prefetchSlot(spans[k].hash);
            if (k >= kSlotAhead - kTextAhead && k - (kSlotAhead - kTextAhead) < n)
                shardOf(k - (kSlotAhead - kTextAhead)).prefetchText(spans[k - (kSlotAhead - kTextAhead)].hash);
        }
        if (k >= kSlotAhead)
            numbers[k - kSlotAhead] = tagKey(keyAt(k - kSlotAhead), spans[k - kSlotAhead].hash);
    }
}

ScannedTree scanTree(const std::string& root, const ScanOptions& options, MetaRecords& records) {
    // Numbered as `records` is, from whatever it already holds.
    ScannedTree tree;
    tree.walks.resize(records.size());
    tree.metaLengths.resize(records.size());
    tree.items.packed.resize(records.size());
    tree.items.whole.resize(records.size());
    if (!platform::xmlReaderBound())
        return tree;
    // Links are not followed, so the scan stays inside the tree and ends.
    // Paths as text, the name of an item being what follows the last
    // separator of a path the listing gave: a path's parts would be made and
    // held for every file of the tree.
    struct Item {
        std::string path;
        int32_t depth;
        bool folder;
        std::string_view name() const { return std::string_view(path).substr(path.rfind('/') + 1); }
    };
    // In the order the scan meets them.
    std::vector<std::string> metas;
    std::vector<Item> stack{{root, 0, true}};
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (item.folder && item.depth <= options.maxScanDepth) {
            std::vector<Item> children;
            std::error_code ec;
            for (fs::directory_iterator it(fs::path(item.path), ec), end; !ec && it != end; it.increment(ec)) {
                // The kind the folder listing gave, where it gave one: a stat
                // of every file of a large tree costs more than reading it.
                std::error_code sec;
                const bool link = it->is_symlink(sec);
                if (sec || link)
                    continue;
                const bool folder = it->is_directory(sec);
                if (!sec && (folder || it->is_regular_file(sec)) && !sec)
                    children.push_back({it->path().native(), item.depth + 1, folder});
            }
            // Folder order by name, so two rebuilds of one tree agree. A name
            // is one element of a path, so its text orders it as the path would.
            std::vector<std::pair<std::string_view, size_t>> byName;
            byName.reserve(children.size());
            for (size_t k = 0; k < children.size(); ++k)
                byName.emplace_back(children[k].name(), k);
            std::sort(byName.begin(), byName.end());
            std::vector<Item> sorted;
            sorted.reserve(children.size());
            for (const auto& [name, k] : byName)
                sorted.push_back(std::move(children[k]));
            children = std::move(sorted);
            for (auto& c : children)
                stack.push_back(std::move(c));
            // A program that is ending lists no more of a tree it will not rebuild.
            if (platform::yieldThenStopRequested())
                return tree;
        }
        if (const std::string_view name = item.name();
            !item.folder && name.size() >= 5 && name.compare(name.size() - 5, 5, ".meta") == 0)
            metas.push_back(std::move(item.path));
    }

    // Room for every record at once: grown step by step, each list would be
    // copied into fresh memory again and again.
    const size_t count = records.size() + metas.size();
    records.reserve(count);
    tree.walks.reserve(count);
    tree.metaLengths.reserve(count);
    tree.items.packed.reserve(count);
    tree.items.whole.reserve(count);
    tree.byFilename.reserve(count);

    tree.keys.setShared(platform::workersFor(metas.size()) > 0);
    // The structure files are read and parsed by worker threads, ahead of
    // the event loop, which takes the results in scan order and stays
    // responsive meanwhile. Not too far ahead: each result waits in memory.
    platform::inOrder<Scanned>(
        metas.size(), 512, [&](size_t k) { return scanFile(metas[k], options, tree.keys); },
        [&](size_t k, Scanned&& scanned) {
            addScanned(std::move(scanned), metas[k], options, records, tree);
            // A program that is ending writes no map: the rest of the tree is not needed.
            return !platform::yieldThenStopRequested();
        });
    return tree;
}

} // namespace ostrel
