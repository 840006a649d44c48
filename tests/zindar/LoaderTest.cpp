/*
 * Tests how MyDocument loads a map. It runs loadDataRepresentation on byte images that the
 * fixtures build from a MapSpec, readFromFile on real, missing, folder, FIFO and oversized files,
 * and the byte-swap helpers. Every load gets a fresh Recorder whose controller keeps the alerts,
 * the log lines and the loading panel's events. The refusal table breaks one or two words of a
 * good map and expects exactly one error, the one from the earliest failing check, which sets the
 * order: size, identity, version, map type, header footer, index offset, index footer, entry
 * count, names, then metas.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/UnwrittenFifos.h"
#include "ZindarFixtures.h"

using namespace zindar;
using fixtures::BuiltMap;
using fixtures::MapSpec;
using fixtures::TagSpec;

namespace {

std::vector<uint8_t> filler(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

using ztest::smallSpec;

// doc is built from rec.controller, so rec must stay declared before doc, since members are
// initialized in declaration order.
struct Loaded {
    ztest::Recorder rec;
    MyDocument doc{rec.controller};
    bool ok = false;
};

// The Loaded is allocated once and never moved, so the controller handed to doc stays at the same
// address.
std::unique_ptr<Loaded> load(const std::vector<uint8_t>& bytes) {
    auto l = std::make_unique<Loaded>();
    l->ok = l->doc.loadDataRepresentation(bytes, "map");
    return l;
}

// Linear search that returns the first entry with that name, or null.
const map_index* byName(const MyDocument& d, const std::string& name) {
    for (const auto& ix : d.getIndex())
        if (ix->value().name == name)
            return &ix->value();
    return nullptr;
}

// One refusal case: mutate edits a copy of the good map, and message is the only error the load
// may produce.
struct Refusal {
    const char* what;
    std::function<void(BuiltMap&)> mutate;
    std::string message;
};

TEST(Loader, EachBrokenFieldGivesItsRefusalAndTheFirstFailingCheckWins) {
    const MapSpec spec = smallSpec();
    const BuiltMap good = fixtures::build(spec);
    const uint32_t io = good.indexOffset;
    // The number of 32-byte entries that fit after the 40-byte index header. If 200 bytes followed
    // the index offset, (200 − 40) / 32 = 5.
    const uint32_t fits = (uint32_t(good.bytes.size()) - io - 40) / 32;
    const std::string tooShort = "That file is too short to even contain the header of a Halo map file!";
    const std::string badId = "That file does not have the ID of a Halo map file!";
    const std::string badVersion = "That file is not a version 7 map file!";
    const std::string badType = "That file isn't a valid map type (singleplayer, multiplayer, or ui.map)!";
    const std::string badFooter = "That file has an incorrect header footer!";
    const std::string insideHeader = "That map file's Index offset lies inside its header.";
    const std::string smallForIndex = "That map file is too small for its stated Index offset.";
    const std::string badIndexFooter = "That map file's Index header has an invalid footer.";
    const std::string smallForEntries = "That map file is too small to fit its Index.";
    // Word offsets used below: 0 identity, 4 version, 96 map type, 2044 the header's footer, 16
    // the index offset. Within the index, io + 12 is the tag count and io + 36 its footer; within
    // an entry, +16 is the name address and +20 the meta address. Addresses are file offsets plus
    // the magic, so magic − 1 wraps past any file. The index offset must be at least 0x800 with 40
    // bytes after it, and 0x80000000 counts as too large, not negative.
    const Refusal cases[] = {
        {"2047 bytes", [](BuiltMap& m) { m.bytes.resize(2047); }, tooShort},
        {"an empty file", [](BuiltMap& m) { m.bytes.clear(); }, tooShort},
        {"identity", [](BuiltMap& m) { m.setWord(0, 0x64616568); }, badId},
        {"version 6", [](BuiltMap& m) { m.setWord(4, 6); }, badVersion},
        {"version 0x107", [](BuiltMap& m) { m.setWord(4, 0x107); }, badVersion},
        {"map type 3", [](BuiltMap& m) { m.setWord(96, 3); }, badType},
        {"map type 0xFFFFFFFF", [](BuiltMap& m) { m.setWord(96, 0xFFFFFFFF); }, badType},
        {"header footer", [](BuiltMap& m) { m.setWord(2044, 0x746F6F66); }, badFooter},
        {"index offset 0x7FC", [](BuiltMap& m) { m.setWord(16, 0x7FC); }, insideHeader},
        {"index offset 0", [](BuiltMap& m) { m.setWord(16, 0); }, insideHeader},
        {"index offset past the end", [](BuiltMap& m) { m.setWord(16, uint32_t(m.bytes.size())); }, smallForIndex},
        {"index offset 39 bytes before the end",
         [](BuiltMap& m) { m.setWord(16, uint32_t(m.bytes.size() - 39)); }, smallForIndex},
        {"index offset negative as signed", [](BuiltMap& m) { m.setWord(16, 0x80000000); }, smallForIndex},
        {"2048 bytes with a good header",
         [](BuiltMap& m) {
             // Only the 2048-byte header remains, with 2048 at word 8, so the fault left is that
             // no index fits.
             m.bytes.resize(2048);
             m.setWord(8, 2048);
         },
         smallForIndex},
        {"index footer", [io](BuiltMap& m) { m.setWord(io + 36, 0); }, badIndexFooter},
        {"one entry more than fits", [io, fits](BuiltMap& m) { m.setWord(io + 12, fits + 1); }, smallForEntries},
        {"tag count 0x7FFFFFFF", [io](BuiltMap& m) { m.setWord(io + 12, 0x7FFFFFFF); }, smallForEntries},
        {"tag count -1", [io](BuiltMap& m) { m.setWord(io + 12, 0xFFFFFFFF); }, smallForEntries},
        {"a name address past the end",
         [&good](BuiltMap& m) { m.setWord(good.tags[3].entryOffset + 16, uint32_t(m.bytes.size()) + good.magic); },
         "The name of tag 3 lies outside the map file."},
        {"a name address that wraps below the magic",
         [&good](BuiltMap& m) { m.setWord(good.tags[0].entryOffset + 16, good.magic - 1); },
         "The name of tag 0 lies outside the map file."},
        {"a name without its NUL",
         [&good](BuiltMap& m) {
             // The last byte becomes 'x' and the name starts there, so its NUL would lie past the
             // end.
             m.bytes.back() = 'x';
             m.setWord(good.tags[2].entryOffset + 16, uint32_t(m.bytes.size() - 1) + good.magic);
         },
         "The name of tag 2 does not end inside the map file."},
        {"a meta address past the end",
         [&good](BuiltMap& m) { m.setWord(good.tags[4].entryOffset + 20, uint32_t(m.bytes.size()) + 1 + good.magic); },
         "The meta of the tag \"weapons\\gun\" lies outside the map file."},
        {"a meta address below the magic, wrapping",
         [&good](BuiltMap& m) { m.setWord(good.tags[2].entryOffset + 20, good.magic - 0x100); },
         "The meta of the tag \"bitmaps\\grass\" lies outside the map file."},
        // Two broken fields: the earlier check speaks.
        {"identity and version",
         [](BuiltMap& m) {
             m.setWord(0, 0);
             m.setWord(4, 0);
         },
         badId},
        {"version and footer",
         [](BuiltMap& m) {
             m.setWord(4, 8);
             m.setWord(2044, 0);
         },
         badVersion},
        {"map type and footer",
         [](BuiltMap& m) {
             m.setWord(96, 7);
             m.setWord(2044, 0);
         },
         badType},
        {"header footer and index footer",
         [io](BuiltMap& m) {
             m.setWord(2044, 0);
             m.setWord(io + 36, 0);
         },
         badFooter},
        {"index footer and tag count",
         [io](BuiltMap& m) {
             m.setWord(io + 36, 0);
             m.setWord(io + 12, 0x7FFFFFFF);
         },
         badIndexFooter},
        {"tag count and a name",
         [io, &good](BuiltMap& m) {
             m.setWord(io + 12, 0x7FFFFFFF);
             m.setWord(good.tags[0].entryOffset + 16, 0);
         },
         smallForEntries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own copy of the good map.
        BuiltMap m = good;
        c.mutate(m);
        auto l = load(m.bytes);
        EXPECT_FALSE(l->ok);
        EXPECT_EQ(l->rec.errors(), std::vector<std::string>{c.message});
        // A refusal hides the loading panel and logs only the start line, never "Done with file".
        EXPECT_FALSE(l->rec.controller.getLoadingPanel().visible());
        EXPECT_EQ(l->rec.log, std::vector<std::string>{"**** Loading file"});
        // Every generic error alert is critical and offers only OK.
        for (const auto& a : l->rec.alerts) {
            if (a.messageText == "An error ocurred.") {
                EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
                EXPECT_EQ(a.style, Alert::Style::Critical);
            }
        }
    }
}

// A stored length off by 100 either way gives one warning. The load goes on with the real length,
// which is also written into the header.
TEST(Loader, AWrongStoredLengthWarnsOnceAndTheRealLengthIsUsed) {
    for (int32_t delta : {-100, 100}) {
        SCOPED_TRACE(delta);
        MapSpec spec = smallSpec();
        BuiltMap real = fixtures::build(spec);
        spec.declaredLength = int32_t(real.bytes.size()) + delta;
        BuiltMap m = fixtures::build(spec);
        auto l = load(m.bytes);
        ASSERT_TRUE(l->ok);
        ASSERT_EQ(l->rec.alerts.size(), 1u);
        const Alert& a = l->rec.alerts[0];
        EXPECT_EQ(a.style, Alert::Style::Warning);
        EXPECT_EQ(a.messageText, "The file size stored in the header is wrong.");
        EXPECT_EQ(a.informativeText, "This map was probably hacked in a program other than Zindar.");
        EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(uint32_t(l->doc.getHeader().fileSize), m.bytes.size());
        // The last meta runs to the real end of the file.
        const map_index* weap = byName(l->doc, "weapons\\gun");
        ASSERT_TRUE(weap && weap->meta);
        // The gun's meta is the last, so it runs to the real end of the file: 70 bytes here.
        EXPECT_EQ(weap->meta->data().size(), 70u);
    }
}

// A good load shows five messages in order, opens with the "Loading" title, shows the panel once
// and hides it at the end, leaving it indeterminate.
TEST(Loader, TellsThePanelAndTheLogWhatItDoes) {
    BuiltMap m = fixtures::build(smallSpec());
    auto l = load(m.bytes);
    ASSERT_TRUE(l->ok);
    EXPECT_TRUE(l->rec.alerts.empty());
    EXPECT_EQ(l->rec.log, (std::vector<std::string>{"**** Loading file", "**** Done with file"}));
    EXPECT_EQ(l->rec.view.messages(),
              (std::vector<std::string>{"Loading the map into RAM.", "Slicing the map.", "Resolving all references.",
                                        "Resolving bsp references.", "Sorting various things."}));
    const auto& ev = l->rec.view.events;
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().kind, "title");
    EXPECT_EQ(ev.front().text, "Loading");
    EXPECT_EQ(ev.back().kind, "hidden");
    EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](auto& e) { return e.kind == "shown"; }), 1);
    EXPECT_TRUE(l->rec.controller.getLoadingPanel().indeterminate());
}

// Checks each entry against what the builder wrote: identifier, name address, class, parent class,
// file offset and meta bytes.
TEST(Loader, BuildsTheModelTheFileDescribes) {
    MapSpec spec = smallSpec();
    BuiltMap m = fixtures::build(spec);
    auto l = load(m.bytes);
    ASSERT_TRUE(l->ok);
    const MyDocument& d = l->doc;
    EXPECT_EQ(d.getIndex().size(), 5u);
    EXPECT_EQ(const_cast<MyDocument&>(d).getIndexHeader().magic, m.magic);
    // The counter starts at the biggest identifier in the map, here tag 4's, and the search
    // identifier starts at 1.
    EXPECT_EQ(d.getBiggestId(), fixtures::defaultIdent(4));
    EXPECT_EQ(d.getSearchId(), 1u);
    // The bsp block: every byte from 0x800 to the index, model data included.
    ASSERT_TRUE(d.getPrefixMeta());
    // The block before the index starts right after the 0x800-byte header.
    EXPECT_EQ(d.getPrefixMeta()->data().size(), m.indexOffset - 0x800);
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        SCOPED_TRACE(spec.tags[i].name);
        const map_index* e = byName(d, spec.tags[i].name);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->id, m.tags[i].ident);
        EXPECT_EQ(e->nameoff, m.tags[i].nameOffset);
        EXPECT_EQ(e->classCode(), fixtures::classWord(spec.tags[i].cls));
        EXPECT_EQ(uint32_t(e->tagclass[1]), fixtures::classWord(spec.tags[i].parent));
        // A tag without meta has file offset 0 and no meta object.
        if (!spec.tags[i].hasMeta) {
            EXPECT_EQ(e->fileoff, 0u);
            EXPECT_FALSE(e->meta);
            continue;
        }
        EXPECT_EQ(e->fileoff, m.tags[i].metaOffset);
        ASSERT_TRUE(e->meta);
        // The stored slice runs from the meta's offset for the size the builder recorded.
        std::vector<uint8_t> stored(m.bytes.begin() + m.tags[i].metaOffset,
                                    m.bytes.begin() + m.tags[i].metaOffset + m.tags[i].metaSize);
        EXPECT_EQ(e->meta->data(), stored);
        // Each pointer and identifier the builder wrote was found.
        EXPECT_EQ(e->meta->reflexives().size(), spec.tags[i].pointers.size());
        size_t ids = e->meta->references().size() + e->meta->loneids().size();
        EXPECT_EQ(ids, spec.tags[i].ids.size());
    }
    const map_index* scnr = byName(d, "levels\\test\\test");
    ASSERT_EQ(scnr->meta->references().size(), 1u);
    // The scenario's reference at 16 names bitmaps\grass and its lone identifier at 40 names
    // models\rock. Its reflexive at 4 has 2 chunks and translation 48.
    EXPECT_EQ(scnr->meta->references()[0].offset(), 16u);
    EXPECT_EQ(scnr->meta->references()[0].name(), "bitmaps\\grass");
    ASSERT_EQ(scnr->meta->loneids().size(), 1u);
    EXPECT_EQ(scnr->meta->loneids()[0].offset(), 40u);
    EXPECT_EQ(scnr->meta->loneids()[0].name(), "models\\rock");
    const auto& r = scnr->meta->reflexives()[0];
    EXPECT_EQ(r.offset(), 4u);
    EXPECT_EQ(r.chunkcount(), 2u);
    EXPECT_EQ(r.translation(), 48u);
}

// A meta runs from its offset to the next greater offset among the metas, or to the file's end.
TEST(Loader, SlicesMetasByTheNextGreaterOffset) {
    MapSpec spec = smallSpec();
    BuiltMap m = fixtures::build(spec);
    // The model shares the grass bitmap's meta; the gun's entry points at the magic.
    m.setWord(m.tags[3].entryOffset + 20, m.tags[2].metaOffset + m.magic);
    m.setWord(m.tags[4].entryOffset + 20, m.magic);
    auto l = load(m.bytes);
    ASSERT_TRUE(l->ok);
    const map_index* grass = byName(l->doc, "bitmaps\\grass");
    const map_index* rock = byName(l->doc, "models\\rock");
    const map_index* gun = byName(l->doc, "weapons\\gun");
    const map_index* scnr = byName(l->doc, "levels\\test\\test");
    // Grass and rock each own a copy of everything from their shared offset
    // to the end; the scenario runs up to it.
    ASSERT_TRUE(grass->meta && rock->meta && scnr->meta);
    // Equal offsets yield two separate copies of the same bytes, both running to the end since no
    // greater offset remains.
    EXPECT_NE(grass->meta.get(), rock->meta.get());
    EXPECT_EQ(grass->meta->data(), rock->meta->data());
    EXPECT_EQ(grass->meta->data().size(), m.bytes.size() - m.tags[2].metaOffset);
    EXPECT_EQ(scnr->meta->data().size(), m.tags[2].metaOffset - m.tags[0].metaOffset);
    // A meta address equal to the magic means offset 0, which the loader takes as no meta.
    EXPECT_EQ(gun->fileoff, 0u);
    EXPECT_FALSE(gun->meta);
}

// The index is sorted by identifier as unsigned, so 0x7FFFFFFF precedes 0x80000001, and there is
// one group per class.
TEST(Loader, GroupsByClassAndSortsByIdentifierAndName) {
    MapSpec s;
    s.bsp = filler(64, 0);
    auto tag = [](const char* cls, const char* name, uint32_t id) {
        TagSpec t = ztest::tagSpec(cls, name, 16, 0x05);
        t.ident = id;
        return t;
    };
    s.tags = {tag("scnr", "z", 0xE1740005),       tag("bitm", "b\\tree", 0xE1740001),
              tag("sbsp", "z_bsp", 0x80000001),   tag("mod2", "m", 0xE1740003),
              tag("bitm", "B\\tree", 0xF0000000), tag("bitm", "a", 0x7FFFFFFF)};
    // The sbsp tag has no meta but still joins its group.
    s.tags[2].hasMeta = false;
    s.tags[2].meta.clear();
    BuiltMap m = fixtures::build(s);
    auto l = load(m.bytes);
    ASSERT_TRUE(l->ok);
    std::vector<uint32_t> ids;
    for (const auto& ix : l->doc.getIndex())
        ids.push_back(ix->value().id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x7FFFFFFF, 0x80000001, 0xE1740001, 0xE1740003, 0xE1740005, 0xF0000000}));
    EXPECT_EQ(l->doc.getBiggestId(), 0xF0000000u);
    std::vector<std::string> groups;
    for (const auto& t : l->doc.getTags()) {
        std::string names;
        for (const Index* e : t->files())
            names += e->value().name + ",";
        groups.push_back(names);
        EXPECT_EQ(size_t(t->refcount()), t->files().size());
    }
    // Names within a group sort in byte order: 'B' is below 'a', so "B\tree" precedes "a" and
    // "b\tree".
    EXPECT_EQ(groups, (std::vector<std::string>{"B\\tree,a,b\\tree,", "m,", "z_bsp,", "z,"}));
    std::vector<uint32_t> codes;
    for (const auto& t : l->doc.getTags())
        codes.push_back(t->tag());
    EXPECT_EQ(codes, (std::vector<uint32_t>{fixtures::classWord("bitm"), fixtures::classWord("mod2"),
                                            fixtures::classWord("sbsp"), fixtures::classWord("scnr")}));
}

// The block before the index is scanned for identifiers, and the model offset at io + 20 decides
// where that scan stops.
TEST(Loader, ABspScanStopsAtTheModelDataUnlessItsOffsetIsAtTheBlockStart) {
    MapSpec spec = smallSpec();
    spec.bsp = filler(64, 0x42);
    spec.vertices = filler(68, 0x11);
    BuiltMap m = fixtures::build(spec);
    // An identifier in the bsp block, and one in the model data behind it.
    m.setWord(0x800 + 16, m.tags[2].ident);
    m.setWord(m.modelOffset + 8, m.tags[3].ident);
    // With the true model offset only the identifier at 16 is found. With 0x800 or 0x100, at or
    // before the block start, the scan also finds the one 8 bytes into the model data, counted
    // from 0x800 as m.modelOffset − 0x800 + 8.
    for (uint32_t modelOffset : {m.modelOffset, 0x800u, 0x100u}) {
        SCOPED_TRACE(modelOffset);
        BuiltMap v = m;
        v.setWord(v.indexOffset + 20, modelOffset);
        auto l = load(v.bytes);
        ASSERT_TRUE(l->ok);
        std::vector<uint32_t> at;
        for (const auto& x : l->doc.getPrefixMeta()->loneids())
            at.push_back(x.offset());
        if (modelOffset == m.modelOffset)
            EXPECT_EQ(at, std::vector<uint32_t>{16});
        else
            EXPECT_EQ(at, (std::vector<uint32_t>{16, m.modelOffset - 0x800 + 8}));
        // The block before the index gets no reflexives in any of the three cases.
        EXPECT_TRUE(l->doc.getPrefixMeta()->reflexives().empty());
    }
}

// A map with no tags loads with an empty index and no groups, yet still gets a block before the
// index with its markers.
TEST(Loader, AMapWithoutTagsOpensEmpty) {
    MapSpec s;
    s.bsp = filler(32, 0);
    BuiltMap m = fixtures::build(s);
    auto l = load(m.bytes);
    ASSERT_TRUE(l->ok);
    EXPECT_TRUE(l->doc.getIndex().empty());
    EXPECT_TRUE(l->doc.getTags().empty());
    EXPECT_TRUE(l->doc.getPrefixMeta()->hasMarkers());
}

// A missing file and a folder each give one error. The message quotes the path in curly quotes and
// adds the system's reason.
TEST(Loader, ReadsAFileAndReportsOneThatCannotBeRead) {
    fixtures::TempDir dir("zindar-load");
    BuiltMap m = fixtures::build(smallSpec());
    m.writeTo(dir / "a.map");
    ztest::Recorder rec;
    MyDocument doc(rec.controller);
    EXPECT_TRUE(doc.readFromFile(dir / "a.map"));
    MyDocument missing(rec.controller);
    EXPECT_FALSE(missing.readFromFile(dir / "none.map"));
    MyDocument folder(rec.controller);
    EXPECT_FALSE(folder.readFromFile(dir.path()));
    ASSERT_EQ(rec.errors().size(), 2u);
    EXPECT_EQ(rec.errors()[0], "Couldn't read the file \u201C" + (dir / "none.map").string() + "\u201D: No such file or directory");
}

// A FIFO's open would wait for a writer: refused at once, naming it. A
// watcher lets a waiting reader go, so a read that waits fails the test.
TEST(Loader, AFifoIsRefusedAtOnceByName) {
    fixtures::TempDir dir("zindar-fifo");
    fixtures::UnwrittenFifos fifos;
    ASSERT_TRUE(fifos.add(dir / "pipe.map"));
    fifos.watch();
    ztest::Recorder rec;
    MyDocument doc(rec.controller);
    EXPECT_FALSE(doc.readFromFile(dir / "pipe.map"));
    // readersLetGo stays 0 only if readFromFile never blocked in open.
    EXPECT_EQ(fifos.readersLetGo(), 0) << "the read waited for a writer";
    EXPECT_EQ(rec.errors(), std::vector<std::string>{"Couldn't read the file \u201C" + (dir / "pipe.map").string() +
                                                     "\u201D: Invalid argument"});
}

TEST(Loader, AFileBeyond4GiBIsRefusedAfterItsHeader) {
    // A sparse file: only the header's page is ever read.
    fixtures::TempDir dir("zindar-huge");
    BuiltMap m = fixtures::build(smallSpec());
    m.writeTo(dir / "huge.map");
    // 2^32 + 4096 bytes: one page past what 32-bit offsets can reach.
    const uint64_t size = (uint64_t(1) << 32) + 4096;
    int fd = ::open((dir / "huge.map").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    ASSERT_NE(p, MAP_FAILED);
    ztest::Recorder rec;
    MyDocument doc(rec.controller);
    EXPECT_FALSE(doc.loadDataRepresentation({static_cast<const uint8_t*>(p), size_t(size)}, "map"));
    ::munmap(p, size);
    EXPECT_EQ(rec.errors(), std::vector<std::string>{"That file is larger than 4 GiB, more than a map file can address."});
}

// swapIndex applied twice restores the record byte for byte, the zeroes field included. swap
// leaves a word unchanged on a little-endian host and reverses its bytes on a big-endian one,
// turning 0x11223344 into 0x44332211.
TEST(Loader, SwapsOnlyTheConvertedFields) {
    map_index_record r{};
    r.tagclass[0] = 0x01020304;
    r.zeroes[0] = 0x05060708;
    map_index_record copy = r;
    MyDocument::swapIndex(copy);
    MyDocument::swapIndex(copy);
    EXPECT_EQ(std::memcmp(&copy, &r, sizeof r), 0);
    EXPECT_EQ(MyDocument::swap(0x11223344), std::endian::native == std::endian::little ? 0x11223344u : 0x44332211u);
}

} // namespace
