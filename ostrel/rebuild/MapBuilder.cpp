#include "MapBuilder.h"
#include "PackedItems.h"
#include "StructureLists.h"
#include "TreePaths.h"

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/mapfile/StructureFile.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/OrderedWork.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <optional>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>

namespace ostrel {

using namespace HexToDecimal;
namespace fs = std::filesystem;

fs::path programDataFolder() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    std::error_code ec;
    fs::create_directories(base / "ostrel", ec);
    return base / "ostrel";
}

namespace {

const std::string kAbsentText = "FFFF";

std::string replaceAbsent(std::string s) {
    for (size_t at = s.find(kAbsentText); at != std::string::npos; at = s.find(kAbsentText, at + 4))
        s.replace(at, 4, kAbsentClass);
    return s;
}



std::string firstFour(const std::string& s) { return s.substr(0, std::min<size_t>(4, s.size())); }

// Every read of a structure file goes through the operations start-up bound.
const platform::XmlReaderOps& xmlOps() { return platform::xmlReader(); }

} // namespace

std::string fullTagClassFrom(const std::string& t) {
    if (t.size() < 12)
        return {};
    return reverse(t.substr(0, 4)) + reverse(replaceAbsent(t.substr(4, 4))) + reverse(replaceAbsent(t.substr(8, 4)));
}

// What the scan keeps of one structure file for the closure: the distinct
// dependencies its walk meets, in the order first met, with how often.
struct MapBuilder::FileWalk {
    static constexpr int32_t kUnresolved = -2;
    struct Met {
        uint32_t key = 0;   // the tag's number (tagKey)
        uint32_t times = 0; // how often the walk meets it
    };
    // Packed, as it waits for the closure with every other file's: per
    // dependency its key, then how often (putNumber each).
    std::string met;
    std::string bad; // why its elements cannot be followed; empty when they can
};

// One scanned .meta file, made off the event loop: everything but what
// needs the whole tree.
struct MapBuilder::Scanned {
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

namespace {

bool wholeBelow(double v, double limit) { return v >= 0 && v < limit && v == std::floor(v); }

} // namespace

MapBuilder::Scanned MapBuilder::scanFile(const std::string& path) const {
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
            if (fs::exists(fs::symlink_status(xml, ec)))
                out.unreadable = "is not well-formed XML (" + doc->error() + ")";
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
    thread_local std::vector<KeySpan> keySpans;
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
    if (opened) {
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
            // The items forEachPlainItem gives, with the numbers the lists
            // already read: with the "0x" the item reader cuts off, the text
            // is read the same way by both.
            size_t dep = 0;
            for (size_t k = 3; k < plain.size(); ++k) {
                const PlainElement& e = plain[k];
                const bool pointer = e.name == "Reflexive";
                const bool dependency = e.name == "Dependency";
                auto prefixed = [](std::string_view t) { return t.rfind("0x", 0) == 0; };
                StructureItemView v;
                v.location = (pointer || dependency) && prefixed(e.raw[0]) ? numbers[k].first : detail::hexAfterPrefix(e.raw[0]);
                if (pointer) {
                    v.pointer = true;
                    v.translation = prefixed(e.raw[1]) ? numbers[k].second : detail::hexAfterPrefix(e.raw[1]);
                } else {
                    v.tagclass = e.raw[1];
                    v.filename = e.raw[2];
                }
                const uint32_t held = hold(v);
                // Its record has the same code (a Tagclass of four or more
                // characters, checked by the lists) and, unless the name is
                // blank, the same name: the same key.
                if (dependency && ++dep < depKey.size() && held != kNoKey && e.text[2].size() == e.raw[2].size())
                    depKey[dep] = held;
            }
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
    tagKeys(keyTexts, keySpans, numbered);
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
    size_t slots = 16;
    while (slots < 2 * lists.deps.size())
        slots *= 2;
    thread_local std::vector<std::pair<uint32_t, uint32_t>> metAt; // key, its place in met + 1; 0 free
    metAt.assign(slots, {0, 0});
    thread_local std::vector<FileWalk::Met> met;
    met.clear();
    // Per record, its place in met + 1 once found.
    thread_local std::vector<uint32_t> metOf;
    metOf.assign(lists.deps.size(), 0);
    walkFile(lists, [&](int32_t d, uint32_t times) {
        uint32_t& place = metOf[static_cast<size_t>(d)];
        if (place == 0) {
            const uint32_t k = depKey[static_cast<size_t>(d)];
            for (size_t at = (k * 0x9E3779B1u) & (slots - 1);; at = (at + 1) & (slots - 1)) {
                auto& slot = metAt[at];
                if (slot.second == 0) {
                    met.push_back({k, 0});
                    slot = {k, static_cast<uint32_t>(met.size())};
                } else if (slot.first != k) {
                    continue;
                }
                place = slot.second;
                break;
            }
        }
        met[place - 1].times += times;
    });
    thread_local std::string packed;
    packed.clear();
    for (const auto& m : met) {
        putNumber(packed, m.key);
        putNumber(packed, m.times);
    }
    out.met.assign(packed);
    return out;
}

// Takes one scanned file in, in scan order, on the event loop.
void MapBuilder::addScanned(Scanned&& s, const std::string& path) {
    if (!s.record) {
        if (const fs::path item(path); !s.unreadable.empty())
            unreadable_.try_emplace(item.parent_path().string() + platform::folderSeparator() + item.filename().string(),
                                    std::move(s.unreadable));
        return;
    }
    auto& r = s.record;
    // A parent class without a grandparent.
    if (commandKeyDown() && r->fullTagClass.find('\xFF', 5) == 8 && r->fullTagClass[4] != '\xFF')
        platform::beep();
    auto walk = std::make_shared<FileWalk>();
    walk->bad = std::move(s.bad);
    walk->met = std::move(s.met);
    byFilename_.try_emplace(r->filename, static_cast<int32_t>(metaFile.size()));
    metaFile.push_back(std::move(r));
    walks_.push_back(std::move(walk));
    metaLengths_.push_back(s.metaLength);
    heldItems_.push_back(std::move(s.items));
    itemsHeld_.push_back(s.held ? 1 : 0);
}

uint32_t MapBuilder::tagKey(std::string_view key, uint64_t hash) const {
    const size_t shard = static_cast<size_t>(hash >> (64 - kShardBits));
    std::unique_lock<std::mutex> g(keyShards_[shard].lock, std::defer_lock);
    if (keysShared_)
        g.lock();
    return (keyShards_[shard].keys.find(key, hash) << kShardBits) | static_cast<uint32_t>(shard);
}

void MapBuilder::tagKeys(const std::string& texts, std::vector<KeySpan>& spans, std::vector<uint32_t>& numbers) const {
    auto keyAt = [&](size_t k) { return std::string_view(texts).substr(spans[k].at, spans[k].length); };
    for (auto& span : spans)
        span.hash = std::hash<std::string_view>{}(std::string_view(texts).substr(span.at, span.length));
    numbers.resize(spans.size());
    auto shardOf = [&](size_t k) -> const KeyTable& { return keyShards_[spans[k].hash >> (64 - kShardBits)].keys; };
    // With workers the tables are read only under their locks, and one
    // lock a key is already taken; alone, each key's slot is asked for a few
    // keys ahead of its look-up and its text a few after that: a table of
    // tens of thousands of keys is mostly out of the cache.
    constexpr size_t kSlotAhead = 8, kTextAhead = 4;
    const size_t n = spans.size();
    for (size_t k = 0; k < n + kSlotAhead; ++k) {
        if (!keysShared_) {
            if (k < n)
                shardOf(k).prefetchSlot(spans[k].hash);
            if (k >= kSlotAhead - kTextAhead && k - (kSlotAhead - kTextAhead) < n)
                shardOf(k - (kSlotAhead - kTextAhead)).prefetchText(spans[k - (kSlotAhead - kTextAhead)].hash);
        }
        if (k >= kSlotAhead)
            numbers[k - kSlotAhead] = tagKey(keyAt(k - kSlotAhead), spans[k - kSlotAhead].hash);
    }
}

void MapBuilder::scanTree() {
    if (!platform::xmlReaderBound())
        return;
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
    std::vector<Item> stack{{strSource, 0, true}};
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (item.folder && item.depth <= maxScanDepth) {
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
    const size_t records = metaFile.size() + metas.size();
    metaFile.reserve(records);
    walks_.reserve(records);
    metaLengths_.reserve(records);
    heldItems_.reserve(records);
    itemsHeld_.reserve(records);
    byFilename_.reserve(records);

    keysShared_ = platform::workersFor(metas.size()) > 0;
    // The structure files are read and parsed by worker threads, ahead of
    // the event loop, which takes the results in scan order and stays
    // responsive meanwhile. Not too far ahead: each result waits in memory.
    platform::inOrder<Scanned>(
        metas.size(), 512, [&](size_t k) { return scanFile(metas[k]); },
        [&](size_t k, Scanned&& scanned) {
            addScanned(std::move(scanned), metas[k]);
            platform::yieldToEventLoop();
            return true;
        });
}

int32_t MapBuilder::locatemetafilebytagclassandfilename(const std::string& cls, const std::string& tree) const {
    std::string path = tree;
    std::replace(path.begin(), path.end(), '\\', platform::folderSeparator());
    auto hit = byFilename_.find(strSource + path);
    if (hit == byFilename_.end())
        return -1;
    platform::yieldToEventLoop();
    return metaFile[static_cast<size_t>(hit->second)]->tagclass == reverse(firstFour(cls)) ? hit->second : -1;
}

void MapBuilder::reportUnreadable(const std::string& path, const std::string& why) {
    if (!reported_.insert(path).second)
        return;
    platform::warningBox("The tag " + path + " is left out: its structure file " + why + ".");
}

void MapBuilder::noteMissing(const Dependency& d) {
    const std::string tag = d.filename + "." + reverse(firstFour(d.tagClass));
    if (std::find(missing.begin(), missing.end(), tag) == missing.end())
        missing.push_back(tag);
}

// Takes a file in: the file added to the index, its frame pushed. False
// when the tag is left out.
bool MapBuilder::openFile(int32_t i, std::vector<Frame>& stack) {
    if (!platform::xmlReaderBound() || i < 1 || static_cast<size_t>(i) >= metaFile.size() ||
        static_cast<size_t>(i) >= walks_.size() || !walks_[static_cast<size_t>(i)])
        return false;
    auto r = metaFile[static_cast<size_t>(i)];
    if (const auto& bad = walks_[static_cast<size_t>(i)]->bad; !bad.empty()) {
        reportUnreadable(r->filename, bad);
        return false;
    }
    Index->Add(*r);
    r->processed = true;
    stack.push_back({i, 0});
    return true;
}

// A dependency found unset in the index: the file of record i taken in
// (pushed), or the dependency noted missing. `times` is how often the walk
// meets it: a missing tag's message comes each time.
void MapBuilder::follow(int32_t i, const Dependency& d, uint32_t times, std::vector<Frame>& stack) {
    if (i >= 1) {
        if (!openFile(i, stack))
            noteMissing(d);
        return;
    }
    if (times == 0)
        return;
    const std::string cls = reverse(firstFour(d.tagClass));
    const std::string path = strSource + treePath(d.filename, cls);
    // A tag left out for its broken structure file is named by its own
    // message, ahead of the boxes that miss it.
    if (auto bad = unreadable_.find(path); bad != unreadable_.end())
        reportUnreadable(bad->first, bad->second);
    const std::string which = "The tag " + d.filename + "." + cls + " was looked for as " + path + ".";
    for (uint32_t k = 0; k < times; ++k)
        platform::messageBox("A dependency was referenced that does not exist!", which);
    noteMissing(d);
}

// Runs the closure until every step that `stack` holds is done, in the
// order a depth-first walk of the structure files gives.
void MapBuilder::run(std::vector<Frame>& stack) {
    while (!stack.empty()) {
        Frame& f = stack.back();
        const FileWalk& walk = *walks_[static_cast<size_t>(f.file)];
        if (f.next >= walk.met.size()) {
            stack.pop_back();
            continue;
        }
        FileWalk::Met m;
        const char* p = walk.met.data() + f.next;
        m.key = static_cast<uint32_t>(takeNumber(p));
        m.times = static_cast<uint32_t>(takeNumber(p));
        f.next = static_cast<size_t>(p - walk.met.data());
        if (m.key >= targets_.size())
            targets_.resize(std::max<size_t>(m.key + 1, 2 * targets_.size()), FileWalk::kUnresolved);
        int32_t& target = targets_[m.key];
        if (target == FileWalk::kUnresolved)
            target = locatemetafilebytagclassandfilename(keyCls(m.key), treePath(keyName(m.key), reverse(keyCls(m.key))));
        // Met again once taken in, it sets nothing off.
        if (target < 1 || !metaFile[static_cast<size_t>(target)]->processed) {
            Dependency d;
            d.tagClass = keyCls(m.key);
            d.filename = keyName(m.key);
            follow(target, d, m.times, stack);
        }
        platform::yieldToEventLoop();
    }
}

void MapBuilder::ProcessFile(int32_t i) {
    std::vector<Frame> stack;
    if (openFile(i, stack))
        run(stack);
}

void MapBuilder::ProcessDependency(const Dependency& d) {
    std::vector<Frame> stack;
    follow(locatemetafilebytagclassandfilename(d.tagClass, treePath(d.filename, reverse(firstFour(d.tagClass)))), d, 1,
           stack);
    run(stack);
}

void MapBuilder::select(const std::vector<std::string>& chosen) {
    for (const auto& path : chosen) {
        auto hit = byFilename_.find(path);
        if (hit != byFilename_.end() && !metaFile[static_cast<size_t>(hit->second)]->processed)
            ProcessFile(hit->second);
        else if (auto bad = unreadable_.find(path); bad != unreadable_.end())
            reportUnreadable(bad->first, bad->second);
        platform::yieldToEventLoop();
    }
}

BuildOutcome MapBuilder::BuildMap(const std::string& mapPath, const std::vector<std::string>& chosen) {
    const std::string name = lastField(mapPath, std::string(1, platform::folderSeparator()));
    strSource = leftMinus(mapPath, static_cast<int32_t>(name.size()));
    const int64_t start = platform::ticks();
    try {
        scanTree();
        return write(mapPath, chosen, start);
    } catch (const std::exception& e) {
        // Out of memory or threads: nothing was put in place, and the window
        // must be able to start another rebuild.
        BuildOutcome out;
        out.output = fs::path(strSource + name + ".rebuild.map");
        out.failure = std::string("The map was not rebuilt: ") + e.what() + ".";
        platform::warningBox(out.failure);
        return out;
    }
}

namespace {

int64_t upTo4(int64_t v) { return (v + 3) / 4 * 4; }

const char* const kNotWritten = "The rebuilt map could not be written.";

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
        platform::yieldToEventLoop();
    }
    return !to.writeFailed();
}

} // namespace

// What the writer's steps share while one rebuilt map is written.
struct MapBuilder::Writing {
    BuildOutcome out;
    platform::FolderItem sourceItem;
    int64_t sourceLength = 0;
    Map source;
    int64_t I = 0; // the source's index offset
    double M = 0;  // its address magic
    int64_t n = 0; // entries of the new index
    std::optional<platform::UniqueFile> temp;
    Map built;
    int64_t pos = 0; // where the next name or meta goes
    struct Job {
        std::shared_ptr<Tag> tag;
        platform::FolderItem item; // a structure BSP's; a meta's is made as it is written
        int64_t at;
        int64_t length;
        size_t record = 0; // in metaFile
    };
    std::vector<Job> jobs; // the metas packed after the names
    std::vector<Job> bsps; // structure BSP metas, below the index
};

BuildOutcome MapBuilder::failed(Writing& w, const std::string& why) {
    if (w.temp) {
        std::error_code ec;
        fs::remove(w.temp->path, ec);
    }
    w.out.failure = why;
    platform::warningBox(why);
    return w.out;
}

// Step 3: the source map, through the reader every map load uses.
std::optional<std::string> MapBuilder::readSource(Writing& w, const std::string& mapPath) {
    w.sourceItem = platform::FolderItem{fs::path(mapPath)};
    w.sourceLength = w.sourceItem.length();
    if (mapPath.empty() || !w.sourceItem.exists() || w.sourceItem.isDirectory() || w.sourceLength < 2048)
        return "The source map could not be read.";
    w.source.openFile(w.sourceItem);
    w.source.readFile();
    if (!w.source.fileHeader || !w.source.indexHeader)
        return "The source map could not be read.";
    w.I = w.source.fileHeader->offset_to_index_decomp;
    if (w.I < 2048 || w.I + 40 > w.sourceLength)
        return "The source map's index lies outside the file.";
    if (w.source.indexHeader->tagcount < 0 || w.source.indexHeader->tagcount > (w.sourceLength - w.I - 40) / 32)
        return "The source map's index counts " + std::to_string(w.source.indexHeader->tagcount) +
               " tags, more than the file holds.";
    w.M = w.source.intMagic;
    return std::nullopt;
}

// Nothing is written unless every followed dependency is in the new
// index: a map whose identifiers name the wrong tags is worse than none.
std::optional<std::string> MapBuilder::missingRefusal() const {
    if (missing.empty())
        return std::nullopt;
    std::string list;
    for (size_t k = 0; k < missing.size() && k < 20; ++k)
        list += "\n" + missing[k];
    if (missing.size() > 20)
        list += "\n(and " + std::to_string(missing.size() - 20) + " more)";
    return "The map was not rebuilt: " + std::to_string(missing.size()) +
           (missing.size() == 1 ? " tag that is referenced is" : " tags that are referenced are") +
           " not in the tag tree:" + list;
}

// A structure BSP's meta goes at 0x800 and must end below the index.
std::optional<std::string> MapBuilder::bspRoomRefusal(const Writing& w) const {
    for (int64_t i = 1; i <= w.n; ++i) {
        const auto& e = Index->index[static_cast<size_t>(i)];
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
bool MapBuilder::startBuilt(Writing& w) {
    auto& s = *w.temp->stream;
    w.source.fileHeader->writestruct(&s);
    // The room below the index, which the source's bytes fill at the end.
    if (!s.setLength(std::max<int64_t>(w.I, s.length())))
        return false;
    Map& built = w.built;
    built.file = platform::FolderItem(w.temp->path);
    built.fileHeader = std::make_shared<file_header_struct>(*w.source.fileHeader);
    built.indexHeader = Index->header;
    built.indexItem = Index->index;
    built.intMagic = w.M;
    built.pc = true;
    built.strSource = strSource;
    built.myFileNameTagDict = std::make_shared<platform::Dictionary<std::shared_ptr<TagsByName>>>();
    // A lone identifier (or a structure BSP's reference) whose tag is not in
    // the new map names no tag rather than whatever tag has the old number.
    built.unresolvedIdent = -1;
    built.tags.assign(static_cast<size_t>(w.n) + 1, nullptr);
    return true;
}

// One Tag per entry, filed by class and path for relocation, and the names
// after the entries' room.
void MapBuilder::writeNames(Writing& w) {
    auto& s = *w.temp->stream;
    Map& built = w.built;
    w.pos = upTo4(w.I + 40 + 32 * w.n);
    s.setPosition(w.pos);
    for (int64_t i = 1; i <= w.n; ++i) {
        const auto& e = Index->index[static_cast<size_t>(i)];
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
        std::string tagName = leftMinus(rightMinus(e->filename, static_cast<int32_t>(strSource.size())),
                                        static_cast<int32_t>(e->tagclass.size() + 6));
        std::replace(tagName.begin(), tagName.end(), platform::folderSeparator(), '\\');
        s.write(tagName);
        s.writeUInt8(0);
        built.tags[static_cast<size_t>(i)] = t;
        platform::yieldToEventLoop();
    }
    w.pos = upTo4(s.position());
    // Relocation looks names up in a flat table, made once every name is known.
    built.indexFileNames();
}

platform::FolderItem MapBuilder::metaItemOf(size_t record) const {
    return platform::FolderItem{fs::path(metaFile[record]->filename)};
}

int64_t MapBuilder::maxOffset(const Writing& w) {
    return static_cast<int64_t>(std::numeric_limits<int32_t>::max()) - static_cast<int64_t>(w.M);
}

// Where each meta goes, from the lengths of the .meta files: packed in index
// order after the names. A structure BSP's meta goes below the index instead.
bool MapBuilder::placeMetas(Writing& w) {
    // The first record of each identifier, in a sorted list: a node per
    // record would be memory touched for one look-up each.
    std::vector<std::pair<double, int32_t>> scannedById;
    scannedById.reserve(static_cast<size_t>(w.n));
    w.jobs.reserve(static_cast<size_t>(w.n));
    for (size_t j = 1; j < metaFile.size(); ++j)
        if (metaFile[j]->processed)
            scannedById.emplace_back(metaFile[j]->ID, static_cast<int32_t>(j));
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
        const int64_t length = j < metaLengths_.size() ? metaLengths_[j] : metaItemOf(j).length();
        if (t->classA == "sbsp" || t->totalclass.rfind("sbsp", 0) == 0) {
            w.bsps.push_back({t, metaItemOf(j), 0x800, length});
            continue;
        }
        if (w.pos + std::max<int64_t>(length - 4, 0) > maxOffset(w))
            return false;
        t->offset = static_cast<double>(w.pos);
        // Its file item is made when it is written: a path held for every
        // meta until then would be memory touched for nothing.
        w.jobs.push_back({t, {}, w.pos, length, j});
        w.pos += std::max<int64_t>(length - 4, 0);
        platform::yieldToEventLoop();
    }
    return true;
}

std::string MapBuilder::metaRefusal(const platform::FolderItem& item, const InjectResult& r) {
    // Writes are buffered: a failed one may have been meant for any part of
    // the map written so far.
    if (r.writeFailed)
        return kNotWritten;
    return "The meta " + item.absolutePath() + " could not be written" +
           (r.refusal.empty() ? std::string(".") : ": " + r.refusal);
}

// The metas, read and relocated by worker threads, written here in index order.
std::optional<std::string> MapBuilder::writeMetas(Writing& w) {
    std::optional<std::string> failure;
    // Each tag that the structure files name, looked up once.
    size_t most = 0;
    for (const auto& shard : keyShards_)
        most = std::max(most, shard.keys.size());
    std::vector<std::optional<double>> idents(most << kShardBits);
    for (size_t s = 0; s < keyShards_.size(); ++s) {
        const KeyTable& keys = keyShards_[s].keys;
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::string_view key = keys.text(static_cast<uint32_t>(k));
            const size_t codeLength = static_cast<unsigned char>(key[0]);
            idents[(k << kShardBits) | s] = w.built.relocationIdent(key.substr(1, codeLength), key.substr(1 + codeLength));
        }
        platform::yieldToEventLoop();
    }
    platform::inOrder<PreparedMeta>(
        w.jobs.size(), 512,
        [&](size_t k) {
            const Writing::Job& j = w.jobs[k];
            const platform::FolderItem item = metaItemOf(j.record);
            if (j.record >= itemsHeld_.size() || !itemsHeld_[j.record])
                return w.built.prepareMeta(item, j.tag, static_cast<int32_t>(j.at), j.length, w.M);
            thread_local std::vector<ReadItem> items;
            items.clear();
            unpackItems(heldItems_[j.record], [&](uint32_t location, uint32_t value) {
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
            // Each record is written once: its items are not needed again.
            std::string().swap(heldItems_[j.record]);
            return w.built.prepareMeta(item, j.tag, static_cast<int32_t>(j.at), j.length, w.M, items);
        },
        [&](size_t k, PreparedMeta&& m) {
            const InjectResult r = w.built.injectPrepared(*w.temp->stream, std::move(m));
            if (!r.written) {
                failure = metaRefusal(metaItemOf(w.jobs[k].record), r);
                return false;
            }
            platform::yieldToEventLoop();
            return true;
        });
    return failure;
}

// The index header and the entries, at the source's index offset.
void MapBuilder::writeIndex(Writing& w) {
    auto& s = *w.temp->stream;
    globalmagic = w.M;
    s.setPosition(w.I);
    Index->header->writeStruct(&s, true);
    for (int64_t i = 1; i <= w.n; ++i) {
        globalmagic = w.M;
        w.built.tags[static_cast<size_t>(i)]->writeStruct(&s);
        platform::yieldToEventLoop();
    }
}

// The structure BSP stays as the source has it below the index but for its
// tag identifiers: each dependency and lone identifier its structure file
// names gets the new identifier of that tag, as any meta's would.
std::optional<std::string> MapBuilder::renewBspIdentifiers(Writing& w) {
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
        platform::yieldToEventLoop();
    }
    return std::nullopt;
}

// The file ends where its header says: at the end of the last meta.
bool MapBuilder::finishFile(Writing& w) {
    auto& s = *w.temp->stream;
    if (!s.setLength(w.pos))
        return false;
    w.built.fileHeader->decomp_len = static_cast<int32_t>(w.pos);
    w.built.fileHeader->metadatasize = static_cast<int32_t>(w.pos - w.I);
    s.setPosition(0);
    w.built.fileHeader->writestruct(&s);
    bool ok = s.flush(true) && !s.writeFailed();
    ok = s.close() && ok;
    return ok && platform::renameFile(w.temp->path, w.out.output);
}

BuildOutcome MapBuilder::write(const std::string& mapPath, const std::vector<std::string>& chosen, int64_t startTicks) {
    Writing w;
    const std::string name = lastField(mapPath, std::string(1, platform::folderSeparator()));
    w.out.output = fs::path(strSource + name + ".rebuild.map");

    if (auto why = readSource(w, mapPath))
        return failed(w, *why);
    if (!platform::xmlReaderBound())
        return failed(w, "The tag tree cannot be read: the XML reader is not available.");

    // Steps 5 to 7.
    Index = std::make_shared<MapIndex>(w.source, strSource);
    if (!defaultFolder.empty())
        if (auto debug = platform::FolderItem(defaultFolder).child("debug.txt"))
            myout = debug->createTextFile();
    select(chosen);
    // The closure is done: what its walks held is room for the writer.
    std::vector<std::shared_ptr<FileWalk>>().swap(walks_);
    if (auto why = missingRefusal())
        return failed(w, *why);
    w.n = Index->header->tagcount;
    w.out.entries = static_cast<int32_t>(w.n);
    if (auto why = bspRoomRefusal(w))
        return failed(w, *why);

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
    if (w.pos > maxOffset(w) || !placeMetas(w))
        return failed(w, "The rebuilt map would be too large.");
    if (auto why = writeMetas(w))
        return failed(w, *why);
    auto from = w.sourceItem.openAsBinaryFile(false);
    if (!from)
        return failed(w, "The source map could not be read.");
    writeIndex(w);
    if (!copyBelow(*from, *w.temp->stream, w.I))
        return failed(w, w.temp->stream->writeFailed() ? kNotWritten : "The source map could not be read.");
    from->close();
    if (auto why = renewBspIdentifiers(w))
        return failed(w, *why);
    if (!finishFile(w))
        return failed(w, kNotWritten);
    w.out.written = true;

    platform::beep();
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(platform::ticks() - startTicks) / 60.0);
    platform::messageBox("So far, it takes " + std::string(seconds) + " seconds!");
    return w.out;
}

} // namespace ostrel
