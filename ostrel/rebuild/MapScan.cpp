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
    // The relocation items, an identifier's value its key (tagKey).
    bool held = false;
    std::string items; // packed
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

// A path as the scan's listing gave it. Any worker, at once with others:
// what it shares with them is `keys` alone.
Scanned scanFile(const std::string& path, const ScanOptions& options, TagKeys& keys) {
    Scanned out;
    // Split as text: a path made of the text would be made of its parts.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The class is the field before ".meta": a tag name may hold "." itself.
    const std::string stem = leftMinus(name, 5);
    const size_t dot = stem.rfind('.');
    if (dot == std::string::npos)
        return out;
    const std::string folder = folderOf(path);
    auto r = std::make_shared<Meta_File_Struct>();
    r->filename = folder + platform::folderSeparator() + name;
    r->tagclass = stem.substr(dot + 1);

    const fs::path xml = inFolder(folder, stem + ".xml");
    // A file in the layout extraction writes is read here in one pass; any
    // other goes to the XML reader, which alone decides what it holds.
    thread_local std::string text;
    thread_local std::vector<PlainElement> plain;
    bool isPlain = false, opened = false;
    if (auto in = platform::FolderItem(xml).openAsBinaryFile(false)) {
        opened = true;
        text.resize(static_cast<size_t>(in->length()));
        text.resize(in->readThrough(text.data(), text.size()));
        in->close();
        isPlain = readPlainStructure(text, plain);
    }
    const auto& x = xmlOps();
    // Made only for a file the plain reading did not take.
    std::optional<platform::XmlDocument> doc;
    if (!isPlain) {
        doc.emplace(x.newDocument());
        if (!x.loadXml(*doc, platform::FolderItem(xml))) {
            // A missing structure file leaves the tag out silently; a broken one is
            // named when the rebuild would take the tag in.
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(xml, ec)))
                return out;
            // Where the reader stopped, in the text the scan read.
            if (const int64_t at = doc->errorOffset(); at < 0 || !opened)
                out.unreadable = "cannot be read";
            else
                out.unreadable = "is not a well-formed structure file (line " + std::to_string(lineOf(text, at)) + ")";
            return out;
        }
    }
    r->fullTagClass = fullTagClassFrom(isPlain ? std::string(plain[1].text[0])
                                               : x.value(x.child(x.item(x.xql(*doc, "Results/Tag"), 0), 0)));
    if (r->fullTagClass.empty()) {
        out.unreadable = "has no Tag element of twelve characters";
        return out;
    }
    r->processed = false;
    out.record = std::move(r);

    // This thread's, used again for every file.
    thread_local FileLists lists;
    lists.clear();
    out.metaLength = platform::FolderItem(fs::path(path)).length();
    thread_local std::vector<std::pair<double, double>> numbers; // per plain element, as the lists read them
    if (!(isPlain ? readLists(plain, out.metaLength, lists, out.bad, numbers)
                  : readLists(*doc, out.metaLength, lists, out.bad)))
        return out;
    // Each identifier names its tag by a key (code length, code, name),
    // numbered once for relocation and the walk alike: gathered here first
    // (its place among them given out meanwhile) and numbered together, so
    // that the look-ups overlap their cache misses.
    thread_local std::string keyTexts;
    thread_local std::vector<TagKeys::Span> keySpans;
    keyTexts.clear();
    keySpans.clear();
    auto keyOf = [&](std::string_view cls, std::string_view name) {
        const size_t at = keyTexts.size();
        keyTexts += static_cast<char>(cls.size());
        keyTexts += cls;
        keyTexts += name;
        keySpans.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(keyTexts.size() - at), 0});
        return static_cast<uint32_t>(keySpans.size() - 1);
    };
    constexpr uint32_t kNoKey = UINT32_MAX;
    // Per dependency record, the key its walk meets.
    thread_local std::vector<uint32_t> depKey;
    depKey.assign(lists.deps.size(), kNoKey);
    // What injection would read from the same bytes. Items whose numbers
    // do not fit the compact form leave the file to be read again then.
    thread_local std::vector<HeldItem> items; // gathered here, held packed
    if (opened && options.holdItems) {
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
                h.value = keyOf(v.tagclass.substr(0, 4), v.filename);
            }
            items.push_back(h);
            return h.value;
        };
        if (isPlain) {
            size_t dep = 0;
            forEachPlainItem(plain, numbers, [&](size_t k, const StructureItemView& v) {
                const uint32_t held = hold(v);
                // Its record has the same code (a Tagclass of four or more
                // characters, checked by the lists) and, unless the name is
                // blank, the same name: the same key.
                const PlainElement& e = plain[k];
                if (e.name == "Dependency" && ++dep < depKey.size() && held != kNoKey && e.text[2].size() == e.raw[2].size())
                    depKey[dep] = held;
            });
        } else
            forEachStructureItem(text, StructureReadRules{}, [&](const StructureItemView& v) { hold(v); });
        out.held = fits;
    }
    for (size_t d = 1; d < lists.deps.size(); ++d)
        if (depKey[d] == kNoKey) {
            const auto& dep = lists.deps[d];
            depKey[d] = keyOf(std::string_view(dep.cls, 4), std::string_view(lists.names).substr(dep.nameAt, dep.nameLen));
        }
    thread_local std::vector<uint32_t> numbered;
    keys.tagKeys(keyTexts, keySpans, numbered);
    for (size_t d = 1; d < lists.deps.size(); ++d)
        depKey[d] = numbered[depKey[d]];
    if (out.held) {
        for (auto& h : items)
            if (!(h.location & kPointerBit))
                h.value = numbered[h.value];
        // Packed here and copied at its exact size: what a growing text
        // leaves spare would be held to the end.
        thread_local std::string packed;
        packed.clear();
        packItems(items, packed);
        out.items.assign(packed);
    }
    // The walk meets the same key many times: the first meeting of each is
    // found by its number in a table of this file's own.
    thread_local PlaceTable metAt;
    metAt.reset(lists.deps.size());
    thread_local std::vector<FileWalk::Met> met;
    met.clear();
    // Per record, its place in met + 1 once found.
    thread_local std::vector<uint32_t> metOf;
    metOf.assign(lists.deps.size(), 0);
    walkFile(lists, [&](int32_t d, uint32_t times) {
        uint32_t& place = metOf[static_cast<size_t>(d)];
        if (place == 0) {
            const uint32_t k = depKey[static_cast<size_t>(d)];
            place = metAt.place(k);
            if (place > met.size())
                met.push_back({k, 0});
        }
        met[place - 1].times += times;
    });
    thread_local std::string packed;
    packed.clear();
    packWalk(met, packed);
    out.met.assign(packed);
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
    tree.items.held.push_back(s.held ? 1 : 0);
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
    tree.items.held.resize(records.size());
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
            platform::yieldToEventLoop();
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
    tree.items.held.reserve(count);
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
