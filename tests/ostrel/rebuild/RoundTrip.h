// A synthetic map extracted whole into the tag tree beside it with Ostrel's
// own extraction, and a plain reading of map files that shares no code with
// the programs, to compare a source map with its rebuilt map.
#pragma once

#include "ostrel/browser/MetaExtraction.h"
#include "ostrel/mapfile/Map.h"
#include "tests/support/SyntheticMap.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace roundtrip {

// Every tag of the map at `mapPath` extracted into its folder; a structure
// BSP takes its place and size from the scenario's last 32 bytes, as batch
// extraction does. Returns the .meta paths in index order.
inline std::vector<std::string> extractAll(const std::filesystem::path& mapPath) {
    auto map = std::make_shared<ostrel::Map>();
    map->openFile(platform::FolderItem(mapPath));
    map->readFile();
    ostrel::ExtractionSource src{platform::FolderItem(mapPath), map, "Map: x", [] { return true; }};
    ostrel::MetaExtraction ex(src);
    const std::string folder = mapPath.parent_path().string() + "/";
    std::shared_ptr<ostrel::Tag> scenario;
    for (size_t i = 1; i < map->tags.size() && !scenario; ++i)
        if (map->tags[i]->classA == "scnr")
            scenario = map->tags[i];
    std::vector<std::string> metas;
    for (size_t i = 1; i < map->tags.size(); ++i) {
        const auto& t = map->tags[i];
        int32_t off = 0, size = 0;
        if (t->classA == "sbsp" && scenario) {
            auto words = ex.getInts(static_cast<int32_t>(scenario->offset + scenario->metasize - 32), 2);
            if (words) {
                off = words->int32(0);
                size = words->int32(4);
            }
        }
        ex.saveMeta(t, false, folder, off, size);
        std::string tree = t->name;
        std::replace(tree.begin(), tree.end(), '\\', '/');
        metas.push_back(folder + tree + "." + t->classA + ".meta");
    }
    return metas;
}

// One entry of a map as the file holds it.
struct Entry {
    std::string cls; // natural order
    std::string name;
    uint32_t ident = 0;
    uint32_t meta = 0; // file offset; 0 for none
    uint32_t size = 0; // to the next higher meta, or the end of the metas
};

struct Plain {
    std::string bytes;
    uint32_t index = 0, magic = 0, count = 0, end = 0;
    std::vector<Entry> entries;
    std::map<std::string, size_t> byKey; // class ":" name
    std::map<uint32_t, size_t> byIdent;

    uint32_t word(size_t at) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

inline Plain readPlain(const std::filesystem::path& path) {
    Plain p;
    p.bytes = fixtures::readFile(path);
    p.index = p.word(16);
    p.end = p.word(8); // decomp_len: where the metas end
    p.magic = p.word(p.index) - (p.index + 40);
    p.count = p.word(p.index + 12);
    std::vector<uint32_t> starts;
    for (uint32_t k = 0; k < p.count; ++k) {
        const size_t at = p.index + 40 + 32 * size_t(k);
        Entry e;
        const std::string c = p.bytes.substr(at, 4);
        e.cls = std::string(c.rbegin(), c.rend());
        e.ident = p.word(at + 12);
        const uint32_t name = p.word(at + 16) - p.magic;
        e.name = std::string(p.bytes.c_str() + name);
        const uint32_t meta = p.word(at + 20);
        e.meta = meta == 0 ? 0 : meta - p.magic;
        if (e.meta)
            starts.push_back(e.meta);
        p.byKey[e.cls + ":" + e.name] = p.entries.size();
        p.byIdent.emplace(e.ident, p.entries.size());
        p.entries.push_back(e);
    }
    std::sort(starts.begin(), starts.end());
    for (auto& e : p.entries) {
        if (!e.meta)
            continue;
        auto next = std::upper_bound(starts.begin(), starts.end(), e.meta);
        e.size = (next == starts.end() ? p.end : *next) - e.meta;
    }
    return p;
}

// Differences between a tag's meta in the two maps that are neither a
// pointer into its own meta moved with it nor an identifier turned into the
// same tag's new one; empty when there are none. Counts what it accepted.
inline std::string compareMeta(const Plain& a, const Entry& ea, const Plain& b, const Entry& eb, size_t& moved,
                               size_t& renamed) {
    if (ea.size != eb.size)
        return ea.name + ": " + std::to_string(ea.size) + " bytes against " + std::to_string(eb.size);
    for (uint32_t k = 0; k + 4 <= ea.size; k += 4) {
        const uint32_t s = a.word(ea.meta + k), r = b.word(eb.meta + k);
        const uint32_t oldAddr = ea.meta + a.magic, newAddr = eb.meta + b.magic;
        if (s >= oldAddr && s < oldAddr + ea.size && r == s - oldAddr + newAddr && s != r) {
            ++moved;
            continue;
        }
        auto id = a.byIdent.find(s);
        if (id != a.byIdent.end()) {
            const Entry& target = a.entries[id->second];
            auto there = b.byKey.find(target.cls + ":" + target.name);
            if (there != b.byKey.end() && b.entries[there->second].ident == r) {
                ++renamed;
                continue;
            }
        }
        if (r != s) {
            char buf[160];
            std::snprintf(buf, sizeof buf, ": word at 0x%X was 0x%08X, is 0x%08X", k, s, r);
            return ea.name + buf;
        }
    }
    return {};
}

// Differences between the bytes from 0x800 to the index of a source and its
// rebuilt map that are not an identifier turned into the same tag's new one
// (class and name); empty when there are none. Counts what it accepted.
inline std::string compareBelowIndex(const Plain& a, const Plain& b, size_t& renamed) {
    if (a.index != b.index)
        return "the index moved";
    for (uint32_t at = 0x800; at + 4 <= a.index; at += 4) {
        const uint32_t s = a.word(at), r = b.word(at);
        if (s == r)
            continue;
        auto id = a.byIdent.find(s);
        auto now = b.byIdent.find(r);
        if (id != a.byIdent.end() && now != b.byIdent.end() && a.entries[id->second].cls == b.entries[now->second].cls &&
            a.entries[id->second].name == b.entries[now->second].name) {
            ++renamed;
            continue;
        }
        char buf[160];
        std::snprintf(buf, sizeof buf, "word at 0x%X was 0x%08X, is 0x%08X", at, s, r);
        return buf;
    }
    return {};
}

} // namespace roundtrip
