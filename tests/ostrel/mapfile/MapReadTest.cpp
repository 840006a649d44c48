/*
 * Reads maps made by the synthetic builder and checks what Map fills in. That covers the header,
 * each tag entry's name, class, identifier, offset and meta size, and the shared tables
 * orderedTagArray, tagDict and globalmagic. LoadedMap writes the bytes to a temporary folder,
 * clears the shared tables unless told not to, then opens the file and reads it. Further tests
 * cover damaged files, a wrapping magic, duplicate names, hand-overs to the event loop and names
 * far from the index.
 */
#include "Recorder.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::HexToDecimal;

namespace {

// Keeps every showMapInfo call, so a test can check the name, magic and tag count handed over by
// one read.
struct InfoLog : MapInfoReceiver {
    struct Call {
        std::string name;
        double magic;
        int32_t count;
    };
    std::vector<Call> calls;
    void showMapInfo(const std::string& n, double m, int32_t c) override { calls.push_back({n, m, c}); }
};

// A structure BSP entry gets no meta; every other class gets the given number of 0x5A bytes.
fixtures::TagSpec tag(const std::string& cls, const std::string& name, size_t bytes) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.name = name;
    t.meta.assign(bytes, 0x5A);
    t.hasMeta = cls != "sbsp";
    return t;
}

struct LoadedMap {
    fixtures::TempDir dir;
    fixtures::BuiltMap built;
    Map map;
    // With fresh false, the shared tables left by an earlier read are kept, so a second read goes
    // into them.
    explicit LoadedMap(const fixtures::MapSpec& spec, bool fresh = true) {
        built = fixtures::build(spec);
        built.writeTo(dir / "test.map");
        if (fresh)
            freshTables();
        map.openFile(platform::FolderItem(dir / "test.map"));
        map.readFile();
    }
    // Takes raw bytes without building, so only the other constructor fills what length() reports.
    LoadedMap(const std::string& bytes) {
        fixtures::writeFile(dir / "test.map", bytes);
        freshTables();
        map.openFile(platform::FolderItem(dir / "test.map"));
        map.readFile();
    }
    int64_t length() const { return int64_t(built.bytes.size()); }
};

// Meta sizes of the tag entries; slot 0 of tags is skipped, since entries start at 1.
std::vector<int32_t> sizes(const Map& m) {
    std::vector<int32_t> out;
    for (size_t i = 1; i < m.tags.size(); ++i)
        out.push_back(m.tags[i]->metasize);
    return out;
}

} // namespace

TEST(MapRead, EveryEntryMatchesWhatWasBuilt) {
    InfoLog info;
    Map::setInfoReceiver(&info);
    auto spec = fixtures::sampleMap(300, 256, 7);
    LoadedMap m(spec);
    Map::setInfoReceiver(nullptr);

    // The builder's identifying bytes, as the game stores them.
    const std::string raw = m.built.string();
    // The header begins with daeh, and its last four bytes, 2044 to 2047 of the 2048-byte header,
    // hold toof. The index's own codes sit 36 and 40 bytes into it, just before the entries.
    EXPECT_EQ(raw.substr(0, 4), "daeh");
    EXPECT_EQ(raw.substr(2044, 4), "toof");
    EXPECT_EQ(raw.substr(m.built.indexOffset + 36, 4), "sgat");
    EXPECT_EQ(raw.substr(m.built.indexOffset + 40, 4), "rncs");
    EXPECT_EQ(m.map.fileHeader->decomp_len, int32_t(raw.size()));

    // 300 entries plus slot 0, which orderedTagArray keeps null.
    ASSERT_EQ(m.map.tags.size(), 301u);
    ASSERT_EQ(orderedTagArray.size(), 301u);
    EXPECT_EQ(orderedTagArray[0], nullptr);
    EXPECT_EQ(m.map.intMagic, m.built.magic);
    EXPECT_EQ(globalmagic, m.built.magic);
    ASSERT_EQ(info.calls.size(), 1u);
    EXPECT_EQ(info.calls[0].name, "Blood Gulch");
    EXPECT_EQ(info.calls[0].magic, m.built.magic);
    EXPECT_EQ(info.calls[0].count, 300);
    EXPECT_EQ(m.map.fileHeader->version, 7);
    EXPECT_EQ(m.map.indexHeader->tagcount, 300);

    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& t = *m.map.tags[i + 1];
        const auto& want = spec.tags[i];
        EXPECT_EQ(orderedTagArray[i + 1].get(), &t);
        EXPECT_EQ(t.name, want.name);
        EXPECT_EQ(t.classA, want.cls);
        EXPECT_EQ(t.fullclass(), fixtures::fullClass(want));
        EXPECT_EQ(uint32_t(int32_t(t.ident)), m.built.tags[i].ident);
        EXPECT_EQ(t.stringOffset, m.built.tags[i].nameOffset);
        if (want.hasMeta) {
            EXPECT_EQ(t.offset, m.built.tags[i].metaOffset) << i;
            EXPECT_EQ(uint32_t(t.metasize), m.built.tags[i].metaSize) << i;
        } else {
            EXPECT_EQ(t.metasize, 0);
        }
        // tagDict files each tag under its class and then its name.
        EXPECT_EQ((*(*tagDict)[t.classA])[t.name].get(), &t);
    }
}

TEST(MapRead, MetaSizesFollowIndexOrderAroundStructureBsps) {
    struct Case {
        const char* what;
        std::vector<fixtures::TagSpec> tags;
        // Expected sizes, given the built offsets a, b, ... of the non-sbsp metas and length L.
        std::function<std::vector<int32_t>(const fixtures::BuiltMap&, int64_t)> expect;
    };
    auto off = [](const fixtures::BuiltMap& b, size_t i) { return int32_t(b.tags[i].metaOffset); };
    // Each meta size is the next non-BSP meta's offset minus its own, and the last runs to the
    // file length L. In A S B, A spans up to B, because S has no meta.
    std::vector<Case> cases = {
        {"A B C", {tag("bitm", "a", 16), tag("mod2", "b", 32), tag("weap", "c", 8)},
         [&](const fixtures::BuiltMap& b, int64_t L) {
             return std::vector<int32_t>{off(b, 1) - off(b, 0), off(b, 2) - off(b, 1), int32_t(L) - off(b, 2)};
         }},
        {"A S B", {tag("bitm", "a", 16), tag("sbsp", "s", 0), tag("weap", "b", 8)},
         [&](const fixtures::BuiltMap& b, int64_t L) {
             return std::vector<int32_t>{off(b, 2) - off(b, 0), 0, int32_t(L) - off(b, 2)};
         }},
        {"S A B", {tag("sbsp", "s", 0), tag("bitm", "a", 16), tag("weap", "b", 8)},
         [&](const fixtures::BuiltMap& b, int64_t L) {
             return std::vector<int32_t>{0, off(b, 2) - off(b, 1), int32_t(L) - off(b, 2)};
         }},
    };
    for (auto& c : cases) {
        fixtures::MapSpec spec;
        spec.tags = c.tags;
        LoadedMap m(spec);
        EXPECT_EQ(sizes(m.map), c.expect(m.built, m.length())) << c.what;
    }

    // The structure BSP takes the offset of the entry after it.
    fixtures::MapSpec spec;
    spec.tags = {tag("bitm", "a", 16), tag("sbsp", "s", 0), tag("weap", "b", 8)};
    LoadedMap m(spec);
    // The BSP's offset is copied from the entry after it, here b.
    EXPECT_EQ(m.map.tags[2]->offset, m.built.tags[2].metaOffset);

    // Last in the index: size 0, offset left at minus the magic.
    spec.tags = {tag("bitm", "a", 16), tag("sbsp", "s", 0)};
    LoadedMap last(spec);
    // With nothing after it, the BSP keeps size 0 and an offset of minus the magic.
    EXPECT_EQ(last.map.tags[2]->metasize, 0);
    EXPECT_EQ(last.map.tags[2]->offset, -double(last.built.magic));
}

TEST(MapRead, EveryStructureBspHasSizeZeroAndTheEntryBeforeItsRunSpansItsOwnMeta) {
    // Metas lie packed in index order up to the end of the file, so every
    // entry's size must be exactly the length of its own meta, and 0 for a
    // structure BSP, wherever the BSP entries stand.
    const char* layouts[] = {
        "A S",     // a final BSP
        "A S S",   // a final run
        "A S S B", // a run in the middle
        "A S S S B C",
        "S S A B", // a run at the start: no entry before it
        "A S B S", // one in the middle and one at the end
        "A S B S S C",
    };
    for (const char* layout : layouts) {
        fixtures::MapSpec spec;
        size_t k = 0;
        // k counts letters, not spaces, so names differ and each bitm meta size, 16k+4, differs
        // from the others.
        for (const char* c = layout; *c; ++c) {
            if (*c == ' ')
                continue;
            ++k;
            spec.tags.push_back(*c == 'S' ? tag("sbsp", "s" + std::to_string(k), 0)
                                          : tag("bitm", "m" + std::to_string(k), 16 * k + 4));
        }
        LoadedMap m(spec);
        std::vector<int32_t> want;
        for (const auto& t : m.built.tags)
            want.push_back(int32_t(t.metaSize));
        EXPECT_EQ(sizes(m.map), want) << layout;
    }
}

TEST(MapRead, DuplicatesLaterReadsAndTheSourceMapOfARebuild) {
    fixtures::MapSpec spec;
    spec.tags = {tag("bitm", "same", 16), tag("bitm", "same", 16), tag("mod2", "m", 16)};
    LoadedMap m(spec);
    // Of two entries with the same class and name, the later one wins in tagDict.
    EXPECT_EQ((*(*tagDict)["bitm"])["same"], m.map.tags[2]);
    EXPECT_EQ(orderedTagArray.size(), 4u);

    // A smaller map read into the same tables shrinks the array but adds to tagDict.
    fixtures::MapSpec other;
    other.name = "carousel";
    other.tags = {tag("scnr", "levels\\x", 64)};
    // The tables are not cleared: orderedTagArray is refilled to the new count plus slot 0, while
    // tagDict keeps the bitm class from the first read and gains scnr.
    LoadedMap second(other, /*fresh=*/false);
    EXPECT_EQ(orderedTagArray.size(), 2u);
    EXPECT_EQ(orderedTagArray[1]->name, "levels\\x");
    EXPECT_EQ(tagDict->count("bitm"), 1u);
    EXPECT_EQ(tagDict->count("scnr"), 1u);
    EXPECT_EQ(globalmagic, second.built.magic);
}

TEST(MapRead, MagicWrapsBelowTheIndex) {
    fixtures::MapSpec spec;
    spec.indexAddress = 0x100; // below the index's own file offset
    spec.tags = {tag("bitm", "a", 16)};
    LoadedMap m(spec);
    // The index address 0x100 lies below the entries' file offset, so the magic, address minus
    // offset, wraps modulo 2^32 to 2^32 - (indexOffset + 40 - 0x100).
    EXPECT_EQ(m.map.intMagic, 4294967296.0 - (m.built.indexOffset + 40 - 0x100));
    EXPECT_EQ(m.map.tags[1]->name, "");
}

TEST(MapRead, DamagedFilesNeverReadOutOfBounds) {
    InfoLog info;
    Map::setInfoReceiver(&info);
    fixtures::MapSpec spec = fixtures::sampleMap(40, 64, 3);
    auto good = fixtures::build(spec);
    const std::string bytes = good.string();
    // Copies the good build with one 32-bit word replaced, to damage a single header or index
    // field.
    auto withWord = [&](size_t at, uint32_t v) {
        auto b = good;
        b.setWord(at, v);
        return b.string();
    };
    struct Case {
        const char* what;
        std::string bytes;
        int32_t count;
    } cases[] = {
        {"empty file", "", 0},
        {"header only", bytes.substr(0, 2048), 0},
        {"cut inside the entries", bytes.substr(0, good.indexOffset + 40 + 32 * 10 + 5), 10},
        {"tag count far beyond the file", withWord(good.indexOffset + 12, 0x7FFFFFFF), int32_t((bytes.size() - good.indexOffset - 40) / 32)},
        {"negative tag count", withWord(good.indexOffset + 12, 0xFFFFFFFF), 0},
        {"index offset beyond the file", withWord(16, 0x7FFFFFF0), 0},
        {"negative index offset", withWord(16, 0xFFFFFF00), 0},
    };
    // Each damaged file still yields one info call whose count matches the entries read. Only
    // entries lying whole inside the file are read, so a cut 5 bytes into entry 10 gives 10. A
    // count of 0x7FFFFFFF is cut to the entries the file holds, and a negative count or an index
    // offset outside the file gives 0.
    for (const auto& c : cases) {
        info.calls.clear();
        LoadedMap m(c.bytes);
        EXPECT_EQ(int32_t(m.map.tags.size()) - 1, c.count) << c.what;
        EXPECT_EQ(orderedTagArray.size(), m.map.tags.size()) << c.what;
        ASSERT_EQ(info.calls.size(), 1u) << c.what;
        EXPECT_EQ(info.calls[0].count, c.count) << c.what;
    }
    Map::setInfoReceiver(nullptr);
}

// Opening takes the header as the stream reader takes it, whatever the file
// holds: a whole header, one cut short, nothing, a folder or no file.
TEST(MapRead, OpeningReadsTheHeaderAsTheStreamDoes) {
    fixtures::TempDir dir;
    auto built = fixtures::build(fixtures::sampleMap(12, 64, 6));
    const std::string bytes = built.string();
    fixtures::writeFile(dir / "whole", bytes);
    fixtures::writeFile(dir / "exact", bytes.substr(0, 2048));
    fixtures::writeFile(dir / "cut", bytes.substr(0, 2047));
    fixtures::writeFile(dir / "tiny", bytes.substr(0, 30));
    fixtures::writeFile(dir / "empty", "");
    std::filesystem::create_directory(dir / "folder");
    // Every case, a folder or a missing file included, yields a header equal to what readStruct
    // gets from the same stream, with pc set.
    for (const char* name : {"whole", "exact", "cut", "tiny", "empty", "folder", "missing"}) {
        SCOPED_TRACE(name);
        file_header_struct expected;
        auto s = platform::BinaryStream::open(dir / name, false);
        expected.readStruct(s.get());
        Map map;
        map.openFile(platform::FolderItem(dir / name));
        ASSERT_TRUE(map.fileHeader);
        const auto& h = *map.fileHeader;
        EXPECT_EQ(h.id, expected.id);
        EXPECT_EQ(h.version, expected.version);
        EXPECT_EQ(h.decomp_len, expected.decomp_len);
        EXPECT_EQ(h.offset_to_index_decomp, expected.offset_to_index_decomp);
        EXPECT_EQ(h.metadatasize, expected.metadatasize);
        EXPECT_EQ(h.maptype, expected.maptype);
        EXPECT_EQ(h.id2, expected.id2);
        EXPECT_EQ(h.unknown3, expected.unknown3);
        EXPECT_EQ(h.zeros2, expected.zeros2);
        EXPECT_EQ(h.name, expected.name);
        EXPECT_EQ(h.builddate, expected.builddate);
        EXPECT_EQ(h.empty_ints, expected.empty_ints);
        EXPECT_EQ(h.footer, expected.footer);
        EXPECT_TRUE(map.pc);
    }
}

// With every hand-over pumping, the pump sees the tables filled in index
// order and never more than a short run of entries between two pumps, so the
// event loop is served however large the map.
TEST(MapRead, HandsOverToTheEventLoopBetweenShortRunsOfEntries) {
    auto spec = fixtures::sampleMap(5000, 64, 9);
    fixtures::TempDir dir;
    auto built = fixtures::build(spec);
    built.writeTo(dir / "test.map");
    freshTables();
    Map map;
    map.openFile(platform::FolderItem(dir / "test.map"));
    size_t filled = 0, longestRun = 0, pumps = 0;
    bool inOrder = true;
    // Interval 0 makes every hand-over call the pump; the interval is set to 10'000 afterwards.
    platform::setPumpInterval(0);
    platform::setEventPump([&] {
        ++pumps;
        // now counts the filled prefix of orderedTagArray, and any filled slot past it breaks
        // index order. The growth since the last pump is the run read between two pumps.
        size_t now = 0;
        while (now + 1 < orderedTagArray.size() && orderedTagArray[now + 1])
            ++now;
        for (size_t i = now + 1; i < orderedTagArray.size(); ++i)
            inOrder = inOrder && !orderedTagArray[i];
        longestRun = std::max(longestRun, now - std::min(now, filled));
        filled = std::max(filled, now);
    });
    map.readFile();
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
    EXPECT_EQ(filled, 5000u);
    EXPECT_TRUE(inOrder);
    // 5000 entries in runs of at most 512 need at least 5000/512 = 9 pumps.
    EXPECT_GE(pumps, 5000u / 512);
    EXPECT_LE(longestRun, 512u);
}

// Names far apart are read one by one, as are names cut by the end of the
// file; both give what the entries point at.
TEST(MapRead, NamesFarApartOrAtTheEndOfTheFile) {
    auto spec = fixtures::sampleMap(20, 64, 4);
    auto built = fixtures::build(spec);
    std::string bytes = built.string();
    const std::string farName = "far\\away\\name";
    // The far name lies 3 MiB past the built file's end, with zeros in between.
    const size_t farAt = bytes.size() + (3u << 20);
    bytes.resize(farAt, '\0');
    bytes += farName;
    bytes += '\0';
    bytes += std::string(200, 'x');
    bytes += "tail"; // the last name, cut by the end of the file
    const size_t tailAt = bytes.size() - 4;
    auto setWord = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = char(v >> (8 * k));
    };
    // Entries start 40 bytes into the index and are 32 bytes each. The word 16 bytes into an entry
    // holds the name's address, its file offset plus the magic.
    const size_t entries = built.indexOffset + 40;
    setWord(entries + 3 * 32 + 16, uint32_t(farAt) + built.magic);
    setWord(entries + 7 * 32 + 16, uint32_t(tailAt) + built.magic);
    setWord(entries + 8 * 32 + 16, uint32_t(farAt - 10) + built.magic); // inside the zeros: empty
    LoadedMap m(bytes);
    ASSERT_EQ(m.map.tags.size(), 21u);
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        // Entry 3 reads the far name, entry 7 the four bytes cut by the file's end and entry 8 the
        // empty string at the zeros. Each is filed in tagDict under what was read.
        const std::string want = i == 3 ? farName : i == 7 ? "tail" : i == 8 ? "" : spec.tags[i].name;
        EXPECT_EQ(m.map.tags[i + 1]->name, want) << i;
        EXPECT_EQ((*(*tagDict)[m.map.tags[i + 1]->classA])[want].get(), m.map.tags[i + 1].get()) << i;
    }
}
