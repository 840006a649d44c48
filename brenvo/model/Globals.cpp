/*
 * Loads a map's header words and tag index into the Globals state, answers lookups by name and
 * identifier against that state, and keeps the program's default folder. readInMap changes no
 * state until the file has opened, and it then replaces every header field and dictionary
 * together. Later calls such as nameOfIdent answer for whichever map was loaded last.
 */
#include "Globals.h"

#include "platform/core/BinaryStream.h"
#include "platform/core/ReadOpen.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace brenvo {

namespace Globals {

namespace {

// Subtracts in unsigned arithmetic so differences wrap instead of overflowing a signed int:
// wrapSub(INT32_MIN, 1) gives INT32_MAX.
int32_t wrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

bool isShaderClass(const std::string& stored) {
    // Only the first four bytes of the stored class are compared; anything after them is ignored.
    static const char* const kinds[] = {"vnes", "algs", "tems", "osos", "alps"};
    for (const char* k : kinds)
        if (stored.compare(0, 4, k) == 0)
            return true;
    return false;
}

} // namespace

std::string readInMap(const platform::FolderItem& f) {
    if (!f.valid() || !f.exists())
        return {};
    int error = 0;
    auto s = platform::BinaryStream::open(f.path(), false, &error);
    if (!s)
        return platform::openRefusal(f.path(), error);
    s->littleEndian = true;
    const int64_t length = s->length();
    // A word outside the file reads as 0; nothing is read past the end.
    auto wordAt = [&](int64_t at) -> int32_t {
        // In a 100-byte file, a word at 96 is read from bytes 96 to 99, and a word at 97 gives 0.
        if (at < 0 || at > length - 4)
            return 0;
        s->setPosition(at);
        return s->readInt32();
    };

    const int32_t index = wordAt(16);
    std::string nameBytes;
    // Up to 32 name bytes are read from offset 32; a 40-byte file yields only 8.
    if (length > 32) {
        s->setPosition(32);
        nameBytes = s->read(static_cast<size_t>(std::min<int64_t>(32, length - 32)));
    }
    const int64_t header = index;
    // The magic is the word at the index header, minus the header's own offset, minus 40, all
    // wrapping. A header at 256 whose first word is 512 gives 512-256-40 = 216.
    const int32_t magic = wrapSub(wrapSub(wordAt(header), index), 40);
    const int32_t count = wordAt(header + 12);
    const int32_t vOffset = wordAt(header + 20);
    const int32_t vSize = wordAt(header + 28);
    const int32_t mSize = wordAt(header + 32);

    // Only as many entries as the file holds after the index header.
    const int64_t first = header + 40;
    int64_t entries = 0;
    // Entries are counted as 32 bytes each. A 1000-byte file with entries starting at 200 allows
    // at most 25, however large count is, and a zero or negative count reads none.
    if (count > 0 && first >= 0 && first < length)
        entries = std::min<int64_t>(count, (length - first) / 32);

    offsettoindexdecomp = index;
    mapName = nameToRealName(nameBytes);
    uberMagic = magic;
    vertex_offset = vOffset;
    vertex_size = vSize;
    modelsize = mSize;

    TagsByName ids, models, shaders;
    TagsByIdent real;
    ids.reserve(static_cast<size_t>(entries));
    real.reserve(static_cast<size_t>(entries));
    s->setPosition(first);
    for (int64_t i = 0; i < entries; ++i) {
        auto t = std::make_shared<Tag>();
        t->readStruct(s.get());
        // A later entry with the same name or identifier replaces the earlier one in that
        // dictionary, so the two dictionaries can disagree about which entry is current.
        ids[t->filename] = t;
        real[t->ident] = t;
        if (t->myclass.compare(0, 4, "2dom") == 0)
            models[t->filename] = t;
        else if (isShaderClass(t->myclass))
            shaders[t->filename] = t;
    }
    // Each dictionary replaces the previous map's only after it is fully built.
    identDict = std::move(ids);
    realIdentDict = std::move(real);
    modelDict = std::move(models);
    shaderDict = std::move(shaders);
    s->close();
    return {};
}

std::string nameToRealName(const std::string& name) {
    static const std::pair<const char*, const char*> table[] = {
        {"bloodgulch", "Blood Gulch"},
        {"a10", "Pillar of Autumn"},
        {"a30", "Halo"},
        {"a50", "Truth and Reconciliation"},
        {"b30", "Silent Cartographer"},
        {"b40", "Assault on the Control Room"},
        {"c10", "323 Guilty Spark"},
        {"c20", "The Library"},
        {"c40", "Two Betrayals"},
        {"d20", "Keyes"},
        {"d40", "The Maw"},
        {"beavercreek", "Beaver Creek"},
        {"boardingaction", "Boarding Action"},
        {"carousel", "Derelict"},
        {"chillout", "Chill Out"},
        {"deathisland", "Death Island"},
        {"damnation", "Damnation"},
        {"dangercanyon", "Danger Canyon"},
        {"gephyrophobia", "Gephyrophobia"},
        {"hangemhigh", "Hang 'em High"},
        {"icefields", "Ice Fields"},
        {"infinity", "Infinity"},
        {"longest", "Longest"},
        {"prisoner", "Prisoner"},
        {"putput", "Chiron TL34"},
        {"ratrace", "Rat Race"},
        {"sidewinder", "Sidewinder"},
        {"timberland", "Timberland"},
        {"ui", "User Interface"},
    };
    // NULs are dropped wherever they stand, both trailing padding and bytes in between, before an
    // exact, case-sensitive compare.
    std::string bare;
    for (char c : name)
        if (c != '\0')
            bare += c;
    for (const auto& [internal, display] : table)
        if (bare == internal)
            return display;
    return "";
}

int32_t booltoint(bool b) { return b ? 1 : 0; }

std::string multiConcat(const std::string& s, int32_t n) {
    std::string r;
    for (int32_t i = 1; i <= n; ++i)
        r += s;
    return r;
}

// Example: with entry A (name x, identifier 5) read before entry B (name x, identifier 7),
// identDict maps x to B while realIdentDict maps 5 to A. Asking for 5 finds A no longer held under
// x, the scan finds no held entry with 5, and the answer is empty.
std::string nameOfIdent(int32_t ident) {
    // The entry last read with this identifier is the usual answer; it counts
    // only while identDict still holds it under its name.
    auto hit = realIdentDict.find(ident);
    if (hit == realIdentDict.end())
        return ""; // every entry's identifier is a key there
    if (hit->second) {
        auto held = identDict.find(hit->second->filename);
        if (held != identDict.end() && held->second == hit->second)
            return hit->second->filename;
    }
    // The scan finds an entry that is still held by name but was replaced by identifier. If
    // several match, which one answers depends on the dictionary's iteration order.
    for (const auto& [name, tag] : identDict)
        if (tag && tag->ident == ident)
            return tag->filename;
    return "";
}

} // namespace Globals

namespace {
platform::FolderItem& chosenDefaultFolder() {
    // A function-local static is made on first use, so it exists before any caller needs it;
    // defaultFolder returns a copy of it.
    static platform::FolderItem folder;
    return folder;
}
} // namespace

platform::FolderItem defaultFolder() { return chosenDefaultFolder(); }

void setDefaultFolder(const platform::FolderItem& folder) { chosenDefaultFolder() = folder; }

} // namespace brenvo
