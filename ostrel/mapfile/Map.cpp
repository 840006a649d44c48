#include "Map.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/ReadOpen.h"
#include "platform/core/Runtime.h"
#include "platform/core/TextStream.h"
#include "ClassCounts.h"
#include "MapNames.h"
#include "StructureFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace ostrel {

using namespace HexToDecimal;

namespace {
MapInfoReceiver* gReceiver = nullptr;

uint32_t wordAt(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// toInt32 of a meta size, with the sizes that fit decided here: a call per entry cost more.
int32_t sizeOf(double d) {
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : toInt32(d);
}

// Room for a map's tags, each constructed when it is first filled: a block
// constructed whole beforehand is written twice, and on a large map the
// second pass finds none of the first in the cache.
struct TagBlock {
    Tag* const storage;
    size_t built = 0;
    explicit TagBlock(size_t n) : storage(static_cast<Tag*>(::operator new(n * sizeof(Tag)))) {}
    ~TagBlock() {
        for (size_t i = built; i-- > 0;)
            storage[i].~Tag();
        ::operator delete(storage);
    }
    TagBlock(const TagBlock&) = delete;
    TagBlock& operator=(const TagBlock&) = delete;
    // The next Tag, in index order, from its entry's bytes.
    Tag* add(const unsigned char* entry) {
        Tag* t = new (storage + built) Tag(entry);
        ++built;
        return t;
    }
};
} // namespace

void Map::setInfoReceiver(MapInfoReceiver* receiver) { gReceiver = receiver; }
MapInfoReceiver* Map::infoReceiver() { return gReceiver; }

void Map::openFile(const platform::FolderItem& f) {
    file = f;
    // Before the first read: whatever changes the file after it is seen.
    noteOnDisk();
    fileHeader = std::make_shared<file_header_struct>();
    // A whole header in one read without a stream: its length is not asked
    // for, a syscall that cost more than the decoding. Anything else (a short
    // file, a folder, no file) goes through the stream, which takes what it gives.
    unsigned char head[2048];
    if (!file.path().empty() && platform::BinaryStream::readStart(file.path(), head, sizeof head) == sizeof head) {
        fileHeader->readBytes(head);
    } else {
        auto s = file.openAsBinaryFile(false);
        fileHeader->readStruct(s.get());
    }
    pc = true;
}

std::shared_ptr<Tag> TagIndex::find(const std::string& naturalClass, const std::string& name) const {
    auto byClass = byClassAndName.find(naturalClass);
    if (byClass == byClassAndName.end())
        return nullptr;
    auto hit = byClass->second->find(name);
    return hit == byClass->second->end() ? nullptr : hit->second;
}

TagIndex::TagIndex(const std::vector<std::shared_ptr<Tag>>& tags) {
    size_t size = 16;
    while (size < tags.size() + tags.size() / 2)
        size *= 2;
    slots_.assign(size, Slot{});
    mask_ = static_cast<uint32_t>(size - 1);
    for (size_t i = 1; i < tags.size(); ++i) {
        const auto& t = tags[i];
        if (!t)
            continue;
        const uint32_t ident = static_cast<uint32_t>(toInt32(t->ident));
        if (!find(ident)) {
            tags_.push_back(t);
            uint32_t at = slotFor(ident);
            while (slots_[at].label != 0)
                at = (at + 1) & mask_;
            const int32_t position = static_cast<int32_t>(tags_.size() - 1);
            labels_.append(reinterpret_cast<const char*>(&position), 4);
            slots_[at] = {ident, static_cast<uint32_t>(labels_.size() + 1)};
            const std::string full = t->fullclass();
            const uint8_t fullLength = static_cast<uint8_t>(std::min<size_t>(full.size(), 255));
            const uint32_t nameLength = static_cast<uint32_t>(t->name.size());
            labels_.push_back(static_cast<char>(fullLength));
            labels_.append(reinterpret_cast<const char*>(&nameLength), 4);
            labels_.append(full, 0, fullLength).append(t->name);
        }
        classes.insert(t->classA);
        auto& byName = byClassAndName[t->classA];
        if (!byName)
            byName = std::make_shared<TagsByName>();
        (*byName)[t->name] = t;
    }
    for (const auto& c : classes) {
        if (c.size() != 4)
            continue;
        classWords_.push_back(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                              uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3])));
    }
    std::sort(classWords_.begin(), classWords_.end());
}

TagIndex::Hit TagIndex::find(uint32_t ident) const {
    for (uint32_t at = slotFor(ident);; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.label == 0)
            return {};
        if (slot.ident == ident)
            return {labels_.data() + (slot.label - 1)};
    }
}

const std::shared_ptr<Tag>* TagIndex::byIdent(uint32_t ident) const {
    const Hit hit = find(ident);
    return hit ? &tags_[static_cast<size_t>(hit.position())] : nullptr;
}

std::string_view TagIndex::fullclassOf(const Hit& hit) {
    return std::string_view(hit.label + 5, static_cast<uint8_t>(hit.label[0]));
}

std::string_view TagIndex::nameOf(const Hit& hit) {
    uint32_t nameLength;
    std::memcpy(&nameLength, hit.label + 1, 4);
    return std::string_view(hit.label + 5 + static_cast<uint8_t>(hit.label[0]), nameLength);
}

bool TagIndex::hasClassWord(uint32_t word) const {
    return std::binary_search(classWords_.begin(), classWords_.end(), word);
}

std::shared_ptr<const TagIndex> Map::tagIndex() {
    if (!tagIndex_)
        tagIndex_ = std::make_shared<TagIndex>(tags);
    return tagIndex_;
}

namespace {

// The file header from offset 0, then the index header at its offset; the
// stream then stands at the first entry.
void readHeaders(Map& map, platform::BinaryStream& s) {
    s.setPosition(0);
    map.fileHeader = std::make_shared<file_header_struct>();
    map.fileHeader->readStruct(&s);
    s.setPosition(map.fileHeader->offset_to_index_decomp);
    map.indexHeader = std::make_shared<index_header_struct>();
    map.indexHeader->readStruct(&s, map.pc);
}

// The address magic, from the index header's first word.
void takeMagic(Map& map) {
    uint32_t entries = static_cast<uint32_t>(map.fileHeader->offset_to_index_decomp) + 40u;
    map.intMagic =
        unsigned_(static_cast<int32_t>(static_cast<uint32_t>(toInt32(map.indexHeader->index_magic)) - entries));
    globalmagic = map.intMagic;
}

// The entry count, with a count the file cannot hold cut to the entries that fit.
int32_t entriesThatFit(const Map& map, int64_t length) {
    const int64_t indexAt = map.fileHeader->offset_to_index_decomp;
    int64_t fit = 0;
    if (indexAt >= 0 && indexAt + 40 <= length)
        fit = (length - indexAt - 40) / 32;
    return static_cast<int32_t>(std::clamp<int64_t>(map.indexHeader->tagcount, 0, fit));
}

// The index's bytes as the entries' loop takes them: the entries in one read, and the
// names, which lie together in a map, in one more when they do.
struct IndexBytes {
    int64_t length = 0; // of the file
    int32_t n = 0;
    std::unique_ptr<unsigned char[]> records;
    std::unique_ptr<char[]> names;
    int64_t namesFrom = 0, namesEnd = 0;
    ClassCounts counts; // entries per class, when a dictionary is filled
};

void readIndexBytes(platform::BinaryStream& s, int64_t indexAt, double magic, bool counted, IndexBytes& b) {
    const int32_t n = b.n;
    b.records.reset(new unsigned char[static_cast<size_t>(n) * 32 + 1]);
    s.setPosition(indexAt + 40);
    s.readThrough(b.records.get(), static_cast<size_t>(n) * 32);
    const unsigned char* const records = b.records.get();
    const int64_t length = b.length;
    ClassCounts& counts = b.counts;
    int64_t lo = length, hi = -1;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char* e = &records[static_cast<size_t>(i) * 32];
        const double at = static_cast<int32_t>(wordAt(e + 16)) - magic;
        if (at >= 0 && at < static_cast<double>(length)) {
            lo = std::min(lo, static_cast<int64_t>(at));
            hi = std::max(hi, static_cast<int64_t>(at));
        }
        if (counted)
            ++counts.slotFor(wordAt(e)).count;
    }
    b.namesFrom = b.namesEnd = lo;
    if (hi >= lo && hi - lo <= (int64_t(1) << 20) + int64_t(256) * n) {
        b.namesEnd = std::min(hi + 128, b.length);
        b.names.reset(new char[static_cast<size_t>(b.namesEnd - lo)]);
        s.setPosition(lo);
        s.readThrough(b.names.get(), static_cast<size_t>(b.namesEnd - lo));
    }
}

// The names read together, as the entries' loop holds them: copied out of
// IndexBytes, so that they stay in registers while names are written.
struct NameBlock {
    const char* names;
    int64_t from, end, length;
};

// An entry's name: from the names read together, else from the stream.
void readName(Tag& t, platform::BinaryStream& s, const NameBlock& b) {
    const double at = t.stringOffset;
    if (!(at >= 0 && at < static_cast<double>(b.length)))
        return;
    const int64_t from = static_cast<int64_t>(at);
    if (b.names && from >= b.from && from < b.end) {
        const char* p = b.names + (from - b.from);
        t.name.assign(p, strnlen(p, static_cast<size_t>(std::min<int64_t>(128, b.end - from))));
    } else {
        s.setPosition(from);
        std::string raw = s.read(128);
        t.name = raw.substr(0, raw.find('\0'));
    }
}

// The tag filed in the dictionary under its class and name. The
// class's dictionary is looked up once and made big enough for all of its
// tags in this map before the first goes in.
void fileInDict(TagDict& dict, ClassCounts& counts, const unsigned char* entry, const Tag& t,
                const std::shared_ptr<Tag>& tag) {
    ClassCounts::Slot& slot = counts.slotFor(wordAt(entry));
    if (!slot.byName) {
        auto& byName = dict[t.classA];
        if (!byName)
            byName = std::make_shared<TagsByName>();
        byName->reserve(byName->size() + slot.count);
        slot.byName = byName;
    }
    auto [it, added] = slot.byName->try_emplace(t.name, tag);
    if (!added)
        it->second = tag;
}

// What the entries' loop leaves for the sizes after it: the structure BSP entries, in
// index order, noted while their Tag is at hand (a second pass over every
// Tag of a large map costs a cache miss each).
struct EntriesRead {
    std::vector<int32_t> sbsps;
    bool lastIsSbsp = false;
};

// One Tag per entry, named, filed and sized from the one before.
EntriesRead readEntries(Map& map, platform::BinaryStream& s, IndexBytes& b, const std::shared_ptr<TagDict> dict) {
    const int32_t n = b.n;
    // Hands over to the event loop once per run of entries: the clock check
    // per entry cost more than the entry, and a run takes well under a millisecond.
    constexpr int32_t kRun = 512;
    // The map's tags in one block, which lives while any of them is held:
    // one allocation where one per tag cost as much as the rest of the entry.
    const auto block = n >= 1 ? std::make_shared<TagBlock>(static_cast<size_t>(n)) : nullptr;
    // Taken after the block, so that it can go where the entries of an
    // earlier read lay rather than on fresh pages.
    map.tags.resize(static_cast<size_t>(n) + 1);
    const unsigned char* const records = b.records.get();
    const NameBlock names{b.names.get(), b.namesFrom, b.namesEnd, b.length};
    ClassCounts counts = std::move(b.counts);
    EntriesRead read;
    bool prevSbsp = false;
    for (int32_t i = 1; i <= n; ++i) {
        const unsigned char* e = &records[static_cast<size_t>(i - 1) * 32];
        // The entry before lies just before it in the block: no owner is
        // looked through to reach it. The first entry has none.
        Tag* const t = block->add(e);
        Tag* const prev = i >= 2 ? t - 1 : nullptr;
        readName(*t, s, names);
        if (i >= 2 && prevSbsp) {
            prev->offset = t->offset;
            if (i >= 3)
                (prev - 1)->metasize = toInt32(prev->offset - (prev - 1)->offset);
        }
        std::shared_ptr<Tag>& tag = map.tags[i];
        tag = std::shared_ptr<Tag>(block, t);
        if (dict)
            fileInDict(*dict, counts, e, *t, tag);
        if (i >= 2)
            prev->metasize = sizeOf(t->offset - prev->offset);
        // Four bytes compared in place, where == on the string called a compare per entry.
        prevSbsp = t->classA.size() == 4 && std::memcmp(t->classA.data(), "sbsp", 4) == 0;
        if (prevSbsp)
            read.sbsps.push_back(i);
        // The event loop may have read another map into the table meanwhile.
        if (static_cast<size_t>(i) < orderedTagArray.size())
            orderedTagArray[i] = tag;
        if (i % kRun == 0)
            platform::yieldToEventLoop();
    }
    platform::yieldToEventLoop();
    read.lastIsSbsp = prevSbsp;
    return read;
}

// The last entry's size, and the structure BSP entries', which have no meta among the
// others. The entry before one, or before a run of them, spans its own meta
// up to the next meta after the run (or the end of the file); the steps
// above leave it negative at the end of the index or before a run.
void sizeLastAndBspEntries(std::vector<std::shared_ptr<Tag>>& tags, int32_t n, int64_t length,
                           const EntriesRead& read) {
    if (n >= 1) {
        auto& last = tags[n];
        last->metasize = read.lastIsSbsp ? 0 : toInt32(static_cast<double>(length) - last->offset);
    }
    const auto& sbsps = read.sbsps;
    for (size_t k = 0; k < sbsps.size();) {
        const int32_t i = sbsps[k];
        int32_t end = i;
        while (k < sbsps.size() && sbsps[k] == end) {
            tags[end++]->metasize = 0;
            ++k;
        }
        if (i >= 2) {
            const double next = end <= n ? tags[end]->offset : static_cast<double>(length);
            tags[i - 1]->metasize = toInt32(next - tags[i - 1]->offset);
        }
    }
}

} // namespace

void Map::readFile() {
    tagIndex_.reset();
    auto s = file.openAsBinaryFile(false);
    if (!s)
        return;
    readHeaders(*this, *s);
    takeMagic(*this);
    IndexBytes index;
    index.length = s->length();
    index.n = entriesThatFit(*this, index.length);
    if (gReceiver)
        gReceiver->showMapInfo(nameToRealName(fileHeader->name), intMagic, index.n);
    orderedTagArray.resize(static_cast<size_t>(index.n) + 1);
    // The dictionary as the read starts: the event loop may replace it meanwhile.
    const auto dict = tagDict;
    readIndexBytes(*s, fileHeader->offset_to_index_decomp, globalmagic, static_cast<bool>(dict), index);
    const EntriesRead read = readEntries(*this, *s, index, dict);
    sizeLastAndBspEntries(tags, index.n, index.length, read);
}

namespace {

void putWord(std::string& meta, size_t at, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        meta[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A meta's words relocated from its structure file's items, however they
// were read: every word is checked to lie inside the meta before the first
// is written. `identOf` gives an identifier item's tag, when there is one;
// `unresolved`, where given, is what an identifier naming no tag becomes.
template <class Items, class IdentOf>
bool relocateWords(std::string& meta, const Items& items, int64_t p, double magic,
                   const int32_t* unresolved, InjectResult& result, IdentOf identOf) {
    const double metaLength = static_cast<double>(meta.size());
    for (const auto& r : items) {
        if (!(r.location >= 0 && r.location + 4 <= metaLength)) {
            result.refusal = "The structure file names a word at 0x" + hexForm(toInt32(r.location)) +
                             ", outside the meta's " + std::to_string(meta.size()) + " bytes.";
            return false;
        }
    }
    for (const auto& r : items) {
        const size_t at = static_cast<size_t>(r.location);
        if (p + static_cast<int64_t>(at) == 0)
            continue;
        if (r.pointer) {
            putWord(meta, at, toInt32(r.translation + static_cast<double>(p) + magic));
            continue;
        }
        if (const std::optional<double> found = identOf(r))
            putWord(meta, at, toInt32(*found));
        else if (unresolved)
            putWord(meta, at, *unresolved);
    }
    return true;
}

} // namespace

std::optional<double> Map::relocationIdent(std::string_view tagclass, std::string_view filename) const {
    thread_local std::string path;
    std::optional<double> found;
    const std::string k = reverse(std::string(tagclass.substr(0, 4)));
    if (myFileNameTagDict && fileNamesIndexed_) {
        if (const auto* hit = findFileName(k, filename))
            found = hit->ident;
    } else if (myFileNameTagDict) {
        auto byClass = myFileNameTagDict->find(k);
        if (byClass != myFileNameTagDict->end() && byClass->second) {
            path.assign(strSource).append(filename);
            std::replace(path.begin() + static_cast<std::ptrdiff_t>(strSource.size()), path.end(), '\\',
                         platform::folderSeparator());
            path.append(".").append(k).append(".meta");
            auto hit = byClass->second->find(path);
            if (hit != byClass->second->end() && hit->second)
                found = hit->second->ident;
        }
    } else if (auto tag = locateByTagAndName(std::string(tagclass), std::string(filename))) {
        found = tag->ident;
    }
    return found;
}

// Everything an injection does before it writes: the .meta file read, its
// structure file applied, every check made. The bytes to write, or nothing
// with `result` saying why.
std::optional<std::string> Map::relocatedMeta(const platform::FolderItem& f, int64_t p, int64_t fileBytes,
                                              double magic, InjectResult& result, HeldNotices* held,
                                              const std::vector<ReadItem>* readItems) const {
    auto say = [&](const std::string& text) {
        if (held)
            held->messages.emplace_back(text);
        else
            platform::messageBox(text);
    };
    int error = 0;
    auto in = f.valid() ? platform::BinaryStream::open(f.path(), false, &error) : nullptr;
    if (!in) {
        // Nothing was written, so a rebuild's running position must not move.
        // What is there but no file (a pipe, a folder) is named.
        say(error == EINVAL || error == EISDIR ? platform::openRefusal(f.path(), error) : std::string("f = nil"));
        return std::nullopt;
    }
    // Everything is checked before the first byte is written, so a refused
    // injection leaves the map exactly as it was.
    if (p == 0) {
        if (held)
            held->beep = true;
        else
            platform::beep();
        result.refusal = "The meta would be written over the map header (its offset is 0).";
        return std::nullopt;
    }
    if (p < 0) {
        result.refusal = "The meta's offset lies before the start of the map.";
        return std::nullopt;
    }
    if (fileBytes < 4) {
        result.refusal = "The .meta file is shorter than its 4-byte trailer.";
        return std::nullopt;
    }
    // Straight into the meta's own bytes: through the stream's block it would
    // be read into one and copied.
    std::string meta(static_cast<size_t>(fileBytes - 4), '\0');
    meta.resize(in->readThrough(meta.data(), meta.size()));
    // fileBytes may have been measured well before (a rebuild's scan): a file
    // that grew since would lose its end, not be read whole.
    const bool sameLength = in->length() == fileBytes;
    in->close();
    if (static_cast<int64_t>(meta.size()) != fileBytes - 4 || !sameLength) {
        result.refusal = "The .meta file could not be read whole.";
        return std::nullopt;
    }

    const int32_t* const unresolved = myFileNameTagDict && unresolvedIdent ? &*unresolvedIdent : nullptr;
    // Read before: relocated from what that reading found.
    if (readItems) {
        result.relocated = true;
        if (!relocateWords(meta, *readItems, p, magic, unresolved, result, [](const ReadItem& r) { return r.ident; }))
            return std::nullopt;
        return meta;
    }

    // Reused by each thread: a meta dense in identifiers has thousands of items.
    thread_local std::vector<StructureItemView> items;
    items.clear();
    std::string text; // the items' texts point into it
    auto xml = f.parent().child(leftMinus(f.name(), 5) + ".xml");
    if (!xml) {
        say("f doesn't exist");
    } else if (auto in = xml->openAsBinaryFile(false)) {
        // Read whole and cut into lines in place: a large meta's structure
        // file has hundreds of thousands of them.
        text = in->read(static_cast<size_t>(in->length()));
        in->close();
        forEachStructureItem(text, StructureReadRules{}, [](const StructureItemView& v) { items.push_back(v); });
        result.relocated = true;
    } else if (!xml->exists()) {
        say("xmlr = nil");
    }

    if (!relocateWords(meta, items, p, magic, unresolved, result, [this](const StructureItemView& r) {
            return relocationIdent(r.tagclass, r.filename);
        }))
        return std::nullopt;
    return meta;
}

namespace {

uint64_t keyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

// The key a lookup asks with: the code's length as one character, the code,
// the name with "\\" turned into the folder separator, as keys are stored.
void askedKey(std::string& key, std::string_view cls, std::string_view name) {
    key.assign(1, static_cast<char>(cls.size()));
    key.append(cls);
    const size_t from = key.size();
    key.append(name);
    std::replace(key.begin() + static_cast<std::ptrdiff_t>(from), key.end(), '\\', platform::folderSeparator());
}

} // namespace

void Map::indexFileNames() {
    fileNameSlots_.clear();
    fileNameKeys_.clear();
    fileNamesIndexed_ = static_cast<bool>(myFileNameTagDict);
    if (!myFileNameTagDict)
        return;
    size_t count = 0;
    for (const auto& [cls, byPath] : *myFileNameTagDict)
        count += byPath ? byPath->size() : 0;
    size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    fileNameSlots_.assign(slots, FileNameSlot{});
    // A path that is not strSource, a name, ".", the class and ".meta" is no
    // path relocation makes, so it is left out. Keys are distinct: each
    // stands for one class and one path.
    for (const auto& [cls, byPath] : *myFileNameTagDict) {
        if (!byPath || cls.size() > 255)
            continue;
        const std::string tail = "." + cls + ".meta";
        for (const auto& [path, tag] : *byPath) {
            if (!tag || path.size() < strSource.size() + tail.size() || path.compare(0, strSource.size(), strSource) != 0 ||
                path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
                continue;
            FileNameSlot slot;
            slot.keyAt = static_cast<uint32_t>(fileNameKeys_.size());
            fileNameKeys_ += static_cast<char>(cls.size());
            fileNameKeys_ += cls;
            fileNameKeys_.append(path, strSource.size(), path.size() - strSource.size() - tail.size());
            slot.keyLength = static_cast<uint32_t>(fileNameKeys_.size()) - slot.keyAt;
            slot.hash = keyHash(std::string_view(fileNameKeys_).substr(slot.keyAt));
            slot.ident = tag->ident;
            for (size_t at = slot.hash & (slots - 1);; at = (at + 1) & (slots - 1))
                if (fileNameSlots_[at].keyLength == 0) {
                    fileNameSlots_[at] = slot;
                    break;
                }
        }
    }
}

const Map::FileNameSlot* Map::findFileName(std::string_view cls, std::string_view name) const {
    if (fileNameSlots_.empty() || cls.size() > 255)
        return nullptr;
    thread_local std::string key;
    askedKey(key, cls, name);
    const uint64_t hash = keyHash(key);
    const size_t mask = fileNameSlots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const FileNameSlot& slot = fileNameSlots_[at];
        if (slot.keyLength == 0)
            return nullptr;
        const bool same = slot.hash == hash && slot.keyLength == key.size() &&
                          std::memcmp(fileNameKeys_.data() + slot.keyAt, key.data(), key.size()) == 0;
        if (same)
            return &slot;
    }
}

namespace {

int64_t injectionPlace(const std::shared_ptr<Tag>& t, int32_t offset) {
    if (t && t->classA == "sbsp")
        return 0x800;
    return offset != 0 ? offset : (t ? static_cast<int64_t>(toInt32(t->offset)) : 0);
}

double injectedSize(int64_t p, int64_t fileBytes) {
    return p == 0x800 ? 0.0 : static_cast<double>(std::max<int64_t>(fileBytes - 4, 0));
}

} // namespace

InjectResult Map::injectMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset) {
    InjectResult result;
    const int64_t p = injectionPlace(t, offset);
    const int64_t fileBytes = f.length();

    auto map = file.valid() ? file.openAsBinaryFile(true) : nullptr;
    if (!map) {
        result.size = injectedSize(p, fileBytes);
        return result;
    }
    result.mapOpened = true;
    // Through the descriptor written by: a map replaced or changed since the
    // read, even between a check by name and this open, is not written.
    if (!stillAsRead(*map)) {
        result.changedOnDisk = true;
        return result;
    }
    auto relocated = relocatedMeta(f, p, fileBytes, globalmagic, result, nullptr);
    const bool applied = std::exchange(result.relocated, false); // said only of a written meta
    if (!relocated)
        return result;
    const std::string& meta = *relocated;

    // The bytes the meta will cover, so that a write that stops part way
    // (a full disk, a file size limit) can be undone.
    const int64_t oldLength = map->length();
    std::string old;
    if (p < oldLength) {
        map->setPosition(p);
        const size_t covered = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(meta.size()), oldLength - p));
        old = map->read(covered);
        if (old.size() != covered) {
            result.refusal = "The map could not be read where the meta goes.";
            return result;
        }
    }

    result.at = p;
    map->setPosition(p);
    map->write(meta);
    endOfSBSP = toInt32(static_cast<double>(map->position()));
    bool ok = map->flush();
    if (ok)
        noteWritten(*map); // Ostrel's own write, noted from the file it went into
    ok = map->close() && ok;
    if (!ok) {
        result.writeFailed = true;
        auto again = file.openAsBinaryFile(true);
        bool restored = static_cast<bool>(again);
        if (again) {
            again->setPosition(p);
            again->write(old);
            restored = again->flush();
            if (restored && again->length() > oldLength)
                restored = again->setLength(oldLength);
            restored = again->close() && restored;
        }
        result.restored = restored;
        return result;
    }
    result.written = true;
    result.relocated = applied;
    result.size = injectedSize(p, fileBytes);
    return result;
}

PreparedMeta Map::prepareMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset,
                              int64_t fileBytes, double magic) const {
    PreparedMeta m;
    m.at = injectionPlace(t, offset);
    m.fileBytes = fileBytes;
    m.result.mapOpened = true;
    m.bytes = relocatedMeta(f, m.at, fileBytes, magic, m.result, &m.held);
    return m;
}

PreparedMeta Map::prepareMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t, int32_t offset,
                              int64_t fileBytes, double magic, const std::vector<ReadItem>& items) const {
    PreparedMeta m;
    m.at = injectionPlace(t, offset);
    m.fileBytes = fileBytes;
    m.result.mapOpened = true;
    m.bytes = relocatedMeta(f, m.at, fileBytes, magic, m.result, &m.held, &items);
    return m;
}

InjectResult Map::injectPrepared(platform::BinaryStream& map, PreparedMeta&& m) {
    for (const auto& text : m.held.messages)
        platform::messageBox(text);
    if (m.held.beep)
        platform::beep();
    InjectResult result = std::move(m.result);
    const bool applied = std::exchange(result.relocated, false);
    if (!m.bytes)
        return result;
    result.at = m.at;
    map.setPosition(m.at);
    map.write(*m.bytes);
    endOfSBSP = toInt32(static_cast<double>(map.position()));
    if (map.writeFailed()) {
        result.writeFailed = true;
        return result;
    }
    result.written = true;
    result.relocated = applied;
    result.size = injectedSize(m.at, m.fileBytes);
    return result;
}

} // namespace ostrel
