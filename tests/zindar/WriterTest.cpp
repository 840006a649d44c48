/*
 * Tests for how MyDocument saves a map, both to bytes through dataRepresentationOfType and to disk
 * through writeToFile, plus the SaveLayout::plan arithmetic those saves rest on. Most tests build
 * a map with the fixtures, load it into a Doc or Watched holder, save it, and then read the result
 * back as words at known offsets or compare it with a snapshot taken before. The file tests check
 * that a save goes through a temporary file and keeps the old bytes as the backup "<name>~.map".
 * They also check that a refused save leaves the map, the backup, the folder and the document as
 * they were, and that the loading panel is down before any alert. Several tests change users with
 * asAnotherUser and skip themselves unless run as root; StepFaults and ModeFaults make chosen file
 * steps or mode changes fail.
 */
#include "tests/support/OtherUser.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZindarFixtures.h"
#include "zindar/ExchangeFiles.h"
#include "platform/core/FileReplace.h"
#include "tests/support/FileModeChecks.h"
#include "tests/support/FileSteps.h"
#include "tests/support/DenseMap.h"
#include "tests/support/KeptAccess.h"

using namespace zindar;
using fixtures::BuiltMap;
using fixtures::MapSpec;
using fixtures::TagSpec;
using ztest::wordAt;

namespace {

// Returns n bytes, each set to v; used for bsp blocks of a chosen size.
std::vector<uint8_t> filler(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

using ztest::smallSpec;

// A larger map whose identifiers run against file order, so that a save
// moves every meta.
MapSpec shuffledSpec(size_t n) {
    // The caller's n tags are reused; only their identifiers are rewritten below.
    MapSpec s = fixtures::sampleMap(n, 160, 7);
    // Tag i gets defaultIdent(n - 1 - i), so identifiers fall as file order rises. A save lays
    // entries out in identifier order, which reverses them and moves most metas.
    for (size_t i = 0; i < n; ++i)
        s.tags[i].ident = fixtures::defaultIdent(n - 1 - i);
    return s;
}

// Bundles a recorder with a document built on its controller. The members are constructed in
// declaration order, so rec exists before doc takes rec.controller and outlives it on destruction.
struct Doc {
    ztest::Recorder rec;
    MyDocument doc{rec.controller};
};

// Loads bytes as a "map". EXPECT rather than ASSERT lets the caller go on with whatever the
// document holds after a failed load.
std::unique_ptr<Doc> loaded(const std::vector<uint8_t>& bytes) {
    auto d = std::make_unique<Doc>();
    EXPECT_TRUE(d->doc.loadDataRepresentation(bytes, "map"));
    return d;
}

// Saves to bytes in memory. A failed save is reported by the EXPECT and yields an empty vector, so
// a later comparison also fails instead of crashing.
std::vector<uint8_t> save(Doc& d) {
    auto out = d.doc.dataRepresentationOfType("map");
    EXPECT_TRUE(out.has_value());
    return out.value_or(std::vector<uint8_t>{});
}

// Turns every reflexive, reference and lone-id marker of a meta into text. Two metas can then be
// compared by offset, tag, name and the translation words printed here.
std::string markersOf(const Meta& m) {
    std::ostringstream s;
    // "R" entries carry offset, chunky flag, chunk count and translation.
    for (const auto& r : m.reflexives()) {
        s << "R" << r.offset() << ":" << r.chunky() << ":" << r.chunkcount() << ":" << r.translation() << " ";
    }
    // "F" entries print translation words 0, 1 and 3 of the reference.
    for (const auto& r : m.references()) {
        s << "F" << r.offset() << ":" << r.tag() << ":" << r.name() << ":" << r.translation()[0] << ":"
          << r.translation()[1] << ":" << r.translation()[3] << " ";
    }
    // "L" entries carry only offset, tag and name.
    for (const auto& r : m.loneids())
        s << "L" << r.offset() << ":" << r.tag() << ":" << r.name() << " ";
    return s.str();
}

// Raw bytes as a std::string, so binary blocks can be concatenated and compared with ==.
std::string bytesText(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Everything the document holds, for "exactly as it was" comparisons.
std::string snapshot(MyDocument& d) {
    // Starts with the whole map_header and the first 40 bytes of the index header.
    std::string s = bytesText(&d.getHeader(), sizeof(map_header)) + bytesText(&d.getIndexHeader(), 40);
    for (const auto& ix : d.getIndex()) {
        const map_index& e = ix->value();
        // Only the 32-byte map_index_record base of each entry is copied, followed by its name and
        // a "|" separator.
        s += bytesText(static_cast<const map_index_record*>(&e), 32) + e.name + "|";
        if (e.meta)
            s += bytesText(e.meta->data().data(), e.meta->data().size()) + markersOf(*e.meta);
    }
    // The prefix (bsp) meta is captured last among the metas, with its markers.
    s += bytesText(d.getPrefixMeta()->data().data(), d.getPrefixMeta()->data().size()) + markersOf(*d.getPrefixMeta());
    // Each tag's list of files is included, so a save that changed those lists would show up.
    for (const auto& t : d.getTags())
        for (const Index* e : t->files())
            s += e->value().name + ";";
    return s;
}

TEST(Writer, SavingTwiceWritesIdenticalBytes) {
    for (const MapSpec& spec : {smallSpec(), shuffledSpec(60)}) {
        auto d = loaded(fixtures::build(spec).bytes);
        auto first = save(*d);
        // A second save of the same document must not depend on state left by the first.
        auto second = save(*d);
        EXPECT_EQ(first, second);
        // And a map saved once saves to the same bytes after a reload.
        auto again = loaded(first);
        // The bytes of a save, reloaded and saved again, must come back unchanged.
        EXPECT_EQ(save(*again), first);
    }
}

TEST(Writer, AReloadedSaveKeepsNamesIdentifiersClassesAndMetasUpToRelocation) {
    for (const MapSpec& spec : {smallSpec(), shuffledSpec(60)}) {
        BuiltMap built = fixtures::build(spec);
        auto before = loaded(built.bytes);
        // What the first load found, before a save rewrites anything.
        std::vector<std::string> names, markers;
        std::vector<std::vector<uint8_t>> metas;
        std::vector<uint32_t> offsets;
        // Records, per entry, what the first load saw: name, class and id; markers; meta bytes;
        // and file offset.
        for (const auto& ix : before->doc.getIndex()) {
            const map_index& e = ix->value();
            // tagclass is taken as 12 bytes and id as 4, matching the bytes the assertion after
            // the reload compares.
            names.push_back(e.name + bytesText(e.tagclass, 12) + bytesText(&e.id, 4));
            markers.push_back(e.meta ? markersOf(*e.meta) : "none");
            metas.push_back(e.meta ? e.meta->data() : std::vector<uint8_t>{});
            offsets.push_back(e.fileoff);
        }
        // The bsp block is copied now, before the save can repack it.
        std::vector<uint8_t> bsp = before->doc.getPrefixMeta()->data();
        auto saved = save(*before);
        auto after = loaded(saved);
        ASSERT_EQ(after->doc.getIndex().size(), names.size());
        // Counts entries whose meta changed offset, to prove that the shuffled map really moved
        // its metas.
        size_t moved = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            const map_index& e = after->doc.getIndex()[i]->value();
            SCOPED_TRACE(e.name);
            EXPECT_EQ(e.name + bytesText(e.tagclass, 12) + bytesText(&e.id, 4), names[i]);
            EXPECT_EQ(e.meta ? markersOf(*e.meta) : "none", markers[i]);
            if (!e.meta)
                continue;
            // The meta length must survive; only pointer words inside it may differ.
            ASSERT_EQ(e.meta->data().size(), metas[i].size());
            // Every byte is kept but the pointer words, which moved with the meta.
            std::vector<uint8_t> expect = metas[i];
            for (const auto& r : e.meta->reflexives()) {
                // The pointer word of a reflexive sits at its offset, or 4 bytes further for a
                // chunky one.
                uint32_t at = r.offset() + (r.chunky() ? 4 : 0);
                // The expected pointer is translation + magic + the meta's new file offset. For
                // example, translation 16, magic 0x1000 and fileoff 2200 give 0x1000 + 2216.
                writeLE32(expect.data() + at, r.translation() + after->doc.getIndexHeader().magic + e.fileoff);
            }
            EXPECT_EQ(e.meta->data(), expect);
            // A bool adds 1 when the meta moved.
            moved += e.fileoff != offsets[i];
        }
        // The bsp block itself must come back byte for byte.
        EXPECT_EQ(after->doc.getPrefixMeta()->data(), bsp);
        // Only the shuffled spec has more than ten tags, and there most metas must move.
        if (spec.tags.size() > 10) {
            EXPECT_GT(moved, spec.tags.size() / 2);
        }
    }
}

// The gun's identifier is made the smallest before the load, so its entry must be written first.
TEST(Writer, LaysTheFileOutInIdentifierOrder) {
    MapSpec spec = smallSpec();
    BuiltMap built = fixtures::build(spec);
    // The gun's identifier becomes the smallest, so it is written first.
    built.setWord(built.tags[4].entryOffset + 12, 0xE0000000);
    // Word 8 is set 12 bytes past the true size; the save must write the real length (checked just
    // below).
    built.setWord(8, uint32_t(built.bytes.size()) + 12); // a wrong stored length
    auto d = loaded(built.bytes);
    auto out = save(*d);
    BuiltMap m = ztest::fromBytes(out);
    const uint32_t io = built.indexOffset, magic = built.magic;
    // Word 8 of the output holds the output's size.
    EXPECT_EQ(m.word(8), out.size());
    // Word 16 keeps the index offset, because the bsp block before it is not resized.
    EXPECT_EQ(m.word(16), io);
    // Everything from 0x800 up to the index offset, the bsp block, is copied unchanged.
    EXPECT_EQ(std::memcmp(out.data() + 0x800, built.bytes.data() + 0x800, io - 0x800), 0);
    // The first word of the index header is kept.
    EXPECT_EQ(m.word(io), built.word(io));
    // The word at io + 12 matches the five entries.
    EXPECT_EQ(m.word(io + 12), 5u);
    EXPECT_EQ(m.word(io + 20), built.word(io + 20));
    // Entries: gun, scenario, bsp, grass, rock.
    const char* order[] = {"weapons\\gun", "levels\\test\\test", "levels\\test\\test_bsp", "bitmaps\\grass",
                           "models\\rock"};
    // Meta lengths in written order; the bsp entry has none and is stored with address 0.
    const uint32_t metaLength[] = {70, 96, 0, 64, 80};
    // Names start after the 40-byte index header and five 32-byte records.
    uint32_t name = io + 40 + 5 * 32;
    for (int i = 0; i < 5; ++i) {
        // Each record's name address, at +16, is the name's file offset plus magic.
        EXPECT_EQ(m.word(io + 40 + 32 * i + 16), name + magic);
        // Names are NUL-terminated and laid one after another in entry order.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + name)), order[i]);
        name += uint32_t(std::strlen(order[i])) + 1;
    }
    // Metas start at the end of the names, rounded up to a multiple of 4. A name block ending at
    // 4k+1 gets three zero bytes.
    uint32_t meta = (name + 3) / 4 * 4;
    // The padding bytes between names and metas must be zero.
    for (uint32_t at = name; at < meta; ++at)
        EXPECT_EQ(out[at], 0);
    for (int i = 0; i < 5; ++i) {
        // Each record's meta address sits at +20.
        uint32_t stored = m.word(io + 40 + 32 * i + 20);
        // An entry without a meta length is stored with address 0 and takes no room.
        if (!metaLength[i]) {
            EXPECT_EQ(stored, 0u);
            continue;
        }
        // Metas follow one another with no padding between them, each stored as offset plus magic.
        EXPECT_EQ(stored, meta + magic) << order[i];
        meta += metaLength[i];
    }
    // The last meta ends exactly at the end of the file. The scenario follows the 70-byte gun
    // meta, so its start lies off the 4-byte grid.
    EXPECT_EQ(meta, out.size());
    // The scenario follows a 70-byte meta, so it starts off the 4-byte grid.
    EXPECT_NE((m.word(io + 40 + 32 + 20) - magic) % 4, 0u);
}

TEST(Writer, TellsThePanelWhatItDoes) {
    auto d = loaded(fixtures::build(smallSpec()).bytes);
    // Events from the load are dropped, so only the save's panel activity is checked.
    d->rec.view.events.clear();
    save(*d);
    // The save's steps in the order the panel must show them; the stop and plant tests wait for
    // "Writing header." and "Writing tag data." among them.
    EXPECT_EQ(d->rec.view.messages(),
              (std::vector<std::string>{"Updating filename offsets.", "Updating meta offsets.",
                                        "Repacking meta references.", "Repacking bsp references.", "Writing header.",
                                        "Writing bsp.", "Writing Index header.", "Writing the Index.",
                                        "Writing filenames.", "Writing tag data."}));
    // The save's first panel event is an indeterminate bar.
    EXPECT_EQ(d->rec.view.events.front().kind, "bar");
    EXPECT_TRUE(d->rec.view.events.front().indeterminate);
    // The panel keeps the title "Saving" after the save, but is hidden.
    EXPECT_EQ(d->rec.controller.getLoadingPanel().title(), "Saving");
    EXPECT_FALSE(d->rec.controller.getLoadingPanel().visible());
}

TEST(Writer, AnEntryWithoutMetaIsWrittenWithAddressZero) {
    MapSpec spec = smallSpec();
    BuiltMap built = fixtures::build(spec);
    auto d = loaded(built.bytes);
    // A meta the document no longer holds leaves a stale offset behind.
    map_index* rock = nullptr;
    // Finds the rock entry by name rather than by position.
    for (auto& ix : d->doc.getIndex())
        if (ix->value().name == "models\\rock")
            rock = &ix->value();
    // The rock must start with a meta at a nonzero offset, or dropping the meta would prove
    // nothing.
    ASSERT_TRUE(rock && rock->fileoff);
    // Drops the meta but keeps the stale fileoff in the entry.
    rock->meta.reset();
    auto out = save(*d);
    BuiltMap m = ztest::fromBytes(out);
    // Index position 3 is written with meta address 0.
    EXPECT_EQ(m.word(built.indexOffset + 40 + 32 * 3 + 20), 0u);
    // The save also clears the entry's own fileoff in the document.
    EXPECT_EQ(rock->fileoff, 0u);
    // The file shrinks by the 80 bytes that meta used to take.
    EXPECT_EQ(out.size(), fixtures::build(spec).bytes.size() - 80);
}

TEST(Writer, EntriesSharingAMetaGetACopyEach) {
    MapSpec spec = smallSpec();
    BuiltMap built = fixtures::build(spec);
    // Entry 3's meta address is pointed at entry 4's meta, so on load the two entries share the
    // same file bytes.
    built.setWord(built.tags[3].entryOffset + 20, built.tags[4].metaOffset + built.magic);
    auto d = loaded(built.bytes);
    auto out = save(*d);
    // The grass bitmap's meta now runs over the rock's old bytes up to the gun's.
    EXPECT_EQ(out.size(), built.bytes.size() + 70);
    // The save writes a separate copy for each entry: the two stored addresses lie 70 bytes apart
    // and hold the same 70 bytes.
    BuiltMap m = ztest::fromBytes(out);
    uint32_t rock = m.word(built.indexOffset + 40 + 32 * 3 + 20) - built.magic;
    uint32_t gun = m.word(built.indexOffset + 40 + 32 * 4 + 20) - built.magic;
    EXPECT_EQ(gun, rock + 70);
    EXPECT_EQ(std::memcmp(out.data() + rock, out.data() + gun, 70), 0);
}

TEST(Writer, AnEmptyMetaStaysEmptyAfterAReload) {
    BuiltMap built = fixtures::build(smallSpec());
    // The grass bitmap's meta address is the end of the file: an empty meta.
    built.setWord(built.tags[2].entryOffset + 20, uint32_t(built.bytes.size()) + built.magic);
    // The meta's address is the end of the file, so the loader is expected to give it a meta of
    // zero bytes rather than none.
    auto d = loaded(built.bytes);
    auto out = save(*d);
    // The reloaded document must agree entry by entry on whether there is a meta and what it
    // holds.
    auto again = loaded(out);
    for (size_t i = 0; i < 5; ++i) {
        const map_index& a = d->doc.getIndex()[i]->value();
        const map_index& b = again->doc.getIndex()[i]->value();
        SCOPED_TRACE(a.name);
        // A meta that is empty but present must not turn into no meta on reload.
        ASSERT_EQ(bool(a.meta), bool(b.meta));
        if (a.meta) {
            EXPECT_EQ(a.meta->data(), b.meta->data());
        }
    }
    // Entry 2's meta, empty on the first load, is still present and empty after the round trip.
    EXPECT_TRUE(again->doc.getIndex()[2]->value().meta->data().empty());
    // The second save yields the same bytes as the first.
    EXPECT_EQ(save(*again), out);
}

TEST(Writer, AMapWithoutEntriesIsHeaderBspAndIndexHeader) {
    MapSpec s;
    // 30 bytes of bsp, which the builder pads to 32.
    s.bsp = filler(30, 0x42); // the builder pads the model data to 4
    BuiltMap built = fixtures::build(s);
    auto d = loaded(built.bytes);
    auto out = save(*d);
    // With no entries the save reproduces the built file exactly, a whole number of 4-byte words.
    EXPECT_EQ(out, built.bytes);
    EXPECT_EQ(out.size() % 4, 0u);
}

// One table row for SaveLayout::plan: the bsp size, the entries, whether the plan fits, and the
// metasOffset and total expected when it does.
struct LayoutCase {
    const char* what;
    uint64_t bsp;
    std::vector<SaveLayout::Entry> entries;
    bool fits;
    uint32_t metasOffset;
    uint32_t total;
};

// With no bsp and no entries, metasOffset is 2088, which is 0x800 plus the 40-byte index header.
TEST(Writer, LayoutPadsTheNamesAndRefusesWhatPasses4GiB) {
    using E = SaveLayout::Entry;
    // big is 2^32 - 1, the largest total a 32-bit offset can hold.
    const uint64_t big = 0xFFFFFFFFull;
    // Tracing "names ending on the grid": 2088 + 32 for one record gives 2120, plus 3 name bytes
    // and a NUL gives 2124 with no padding, and 2124 + 7 gives a total of 2131. The 2^32 - 1 row
    // reaches big exactly, and one byte more has no plan.
    const LayoutCase cases[] = {
        {"no entries", 0, {}, true, 2088, 2088},
        {"names ending at 4k+1 get three zero bytes", 0, {E{0, 5}, E{0, 3}}, true, 2156, 2164},
        {"names ending on the grid get none", 0, {E{3, 7}}, true, 2124, 2131},
        {"entries without meta take no room", 0, {E{1, std::nullopt}, E{1, 4}}, true, 2156, 2160},
        {"an empty meta points at the end of the file", 0, {E{0, 0}, E{0, 8}}, true, 2156, 2164},
        {"a total of exactly 2^32 - 1 fits", 0, {E{3, big - 2124}}, true, 2124, 0xFFFFFFFF},
        {"one byte more does not", 0, {E{3, big - 2123}}, false, 0, 0},
        {"a bsp block alone too large", big, {}, false, 0, 0},
        {"names alone too large", 0, {E{big, std::nullopt}}, false, 0, 0},
        {"metas whose sum passes 4 GiB", 0, {E{0, big / 2}, E{0, big / 2}, E{0, 4096}}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // plan returns an empty optional when the layout does not fit in 32 bits.
        auto l = SaveLayout::plan(c.bsp, c.entries);
        // A refused plan is checked only for its emptiness.
        ASSERT_EQ(l.has_value(), c.fits);
        if (!l)
            continue;
        EXPECT_EQ(l->metasOffset, c.metasOffset);
        EXPECT_EQ(l->total, c.total);
        // next walks the meta area as the expected offset of the next meta that has bytes.
        uint32_t next = l->metasOffset;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // An entry without meta gets fileoff 0.
            if (!c.entries[i].metaLength) {
                EXPECT_EQ(l->fileoff[i], 0u);
            } else if (*c.entries[i].metaLength == 0) {
                // A zero-length meta points at the end of the file, the same as the plan's total.
                EXPECT_EQ(l->fileoff[i], l->total);
            } else {
                // Metas with bytes are placed one after another in entry order.
                EXPECT_EQ(l->fileoff[i], next);
                next += uint32_t(*c.entries[i].metaLength);
            }
        }
    }
}

// Builds plan entries from a loaded document: each name's length and its meta's length, or none.
// This lets a test predict where the save will put each meta.
std::vector<SaveLayout::Entry> entriesOf(MyDocument& d) {
    std::vector<SaveLayout::Entry> out;
    for (const auto& ix : d.getIndex()) {
        // The name length excludes the NUL; plan adds that byte itself, as the 2124 trace above
        // shows.
        SaveLayout::Entry e{ix->value().name.size(), std::nullopt};
        if (ix->value().meta)
            e.metaLength = ix->value().meta->data().size();
        // Entries keep the document's index order.
        out.push_back(e);
    }
    return out;
}

TEST(Writer, AFailedSaveLeavesTheDocumentExactlyAsItWas) {
    // prepare alters the built map before the load; breakIt alters the loaded document; message is
    // the expected error.
    struct Case {
        const char* what;
        std::function<void(BuiltMap&)> prepare;
        std::function<void(MyDocument&)> breakIt;
        std::string message;
    };
    // The tag stays in the index but can no longer be found by its class and name.
    auto unlist = [](const std::string& name) {
        // The returned function removes the named entry from every tag's file list, so lookups by
        // class and name fail while the entry stays in the index.
        return [name](MyDocument& d) {
            // Every tag is searched, because the entry is not looked up by class first.
            for (auto& t : d.getTags())
                std::erase_if(t->files(), [&](const Index* e) { return e->value().name == name; });
        };
    };
    // Each case must make both writeToFile and dataRepresentationOfType refuse.
    const Case cases[] = {
        {"a meta refers to a tag the document no longer has", [](BuiltMap&) {},
         unlist("bitmaps\\grass"), "Unresolved meta reference: \"bitmaps\\grass\""},
        {"the bsp block names a tag the document no longer has",
         [](BuiltMap& m) { m.setWord(0x800 + 16, m.tags[4].ident); }, unlist("weapons\\gun"),
         "Unresolved bsp reference: \"weapons\\gun\""},
        {"a meta would land at address 0", [](BuiltMap&) {},
         [](MyDocument& d) {
             // The magic that puts the first meta of the new layout at address 0.
             auto layout = SaveLayout::plan(d.getPrefixMeta()->data().size(), entriesOf(d));
             // Unsigned wraparound makes magic + fileoff[0] equal 0 modulo 2^32. For example,
             // fileoff 2200 gives magic 2^32 - 2200, so the first meta's stored address would be
             // 0.
             d.getIndexHeader().magic = 0u - layout->fileoff[0];
         },
         "The meta of the tag \"levels\\test\\test\" would lie at address 0, which marks a tag without meta."},
    };
    // Every case gets a fresh map and folder, so cases cannot affect one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltMap built = fixtures::build(smallSpec());
        // The bsp case writes into the built bytes before the load.
        c.prepare(built);
        auto d = loaded(built.bytes);
        c.breakIt(d->doc);
        // Taken after breakIt, so only changes made by the failed saves would show.
        std::string was = snapshot(d->doc);
        fixtures::TempDir dir("zindar-save");
        built.writeTo(dir / "a.map");
        // The file on disk holds the built bytes before the save, so a partial write would be
        // visible.
        EXPECT_FALSE(d->doc.writeToFile(dir / "a.map"));
        // The in-memory save refuses the same document too.
        EXPECT_FALSE(d->doc.dataRepresentationOfType("map").has_value());
        // Neither failed save may leave relocated offsets or repacked bytes behind in the
        // document.
        EXPECT_EQ(snapshot(d->doc), was);
        // One error for each of the two refused saves.
        EXPECT_EQ(d->rec.errors(), (std::vector<std::string>{c.message, c.message}));
        EXPECT_FALSE(d->rec.controller.getLoadingPanel().visible());
        // The map on disk is untouched.
        EXPECT_EQ(fixtures::readFile(dir / "a.map"), built.string());
        // The folder still holds only a.map: no temporary file and no backup.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(Writer, WritesThroughATemporaryFileAndKeepsTheBackup) {
    fixtures::TempDir dir("zindar-save");
    // A shuffled map, so the first save produces bytes different from the built ones.
    BuiltMap built = fixtures::build(shuffledSpec(20));
    built.writeTo(dir / "b.map");
    Doc d;
    ASSERT_TRUE(d.doc.readFromFile(dir / "b.map"));
    ASSERT_TRUE(d.doc.writeToFile(dir / "b.map"));
    std::string first = fixtures::readFile(dir / "b.map");
    // The map now holds the new bytes.
    EXPECT_NE(first, built.string());
    // The backup holds what the map held before the save.
    EXPECT_EQ(fixtures::readFile(MyDocument::backupPath(dir / "b.map")), built.string());
    // backupPath inserts "~" before the extension.
    EXPECT_EQ(MyDocument::backupPath(dir / "b.map").filename(), "b~.map");
    // A second save keeps the first as the backup and writes the same bytes.
    ASSERT_TRUE(d.doc.writeToFile(dir / "b.map"));
    // The second save writes the same bytes again.
    EXPECT_EQ(fixtures::readFile(dir / "b.map"), first);
    // The backup now holds the first save, which was the map's content before the second save.
    EXPECT_EQ(fixtures::readFile(dir / "b~.map"), first);
    // Only the map and its backup are in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    // Saved under a new name: no backup.
    ASSERT_TRUE(d.doc.writeToFile(dir / "c.map"));
    // Saving to a new path writes the document's bytes there.
    EXPECT_EQ(fixtures::readFile(dir / "c.map"), first);
    // There was no earlier file at c.map, so no c~.map is made.
    EXPECT_FALSE(std::filesystem::exists(dir / "c~.map"));
}

TEST(Writer, SavingThroughALinkWritesTheLinkedMapAndKeepsTheBackupBesideIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // link in links/, what it holds
        std::string saveAs;                                     // inside links/
        std::string target;                                     // inside maps/
        bool existed;
    };
    // Each case lists the links to make, the link name to save through, and the file it leads to
    // in maps/. existed is false when that file did not exist before the save.
    const Case cases[] = {
        {"a link to another folder", {{"b.map", "ABS"}}, "b.map", "b.map", true},
        {"a relative link", {{"rel.map", "../maps/b.map"}}, "rel.map", "b.map", true},
        {"a link to a link", {{"rel.map", "../maps/b.map"}, {"chain.map", "rel.map"}}, "chain.map", "b.map", true},
        {"a link to a map not made yet", {{"new.map", "../maps/new.map"}}, "new.map", "new.map", false},
    };
    // Built once; every case writes it into a fresh folder.
    BuiltMap built = fixtures::build(shuffledSpec(20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("zindar-link");
        fs::create_directory(dir / "maps");
        fs::create_directory(dir / "links");
        built.writeTo(dir / "maps" / "b.map");
        // "ABS" stands for an absolute link to maps/b.map; any other value is written into the
        // link as given.
        for (const auto& [link, to] : c.links)
            fs::create_symlink(to == "ABS" ? (dir / "maps" / "b.map").string() : to, dir / "links" / link);
        Doc d;
        ASSERT_TRUE(d.doc.readFromFile(dir / "maps" / "b.map"));
        // Saves through the link, not to the file it names.
        ASSERT_TRUE(d.doc.writeToFile(dir / "links" / c.saveAs));
        // The links stay links, holding what they held.
        for (const auto& [link, to] : c.links) {
            // A save that renamed its file over the link would turn the link into a plain file.
            ASSERT_TRUE(fs::is_symlink(dir / "links" / link)) << link;
            // The link's text is compared, not the file it resolves to.
            EXPECT_EQ(fs::read_symlink(dir / "links" / link),
                      to == "ABS" ? (dir / "maps" / "b.map") : fs::path(to));
        }
        // The new bytes land in the file at the end of the link chain.
        std::string saved = fixtures::readFile(dir / "maps" / c.target);
        EXPECT_NE(saved, built.string());
        // Reading through the link gives the same bytes.
        EXPECT_EQ(fixtures::readFile(dir / "links" / c.saveAs), saved);
        // The backup lies beside the map the link names; nothing else was made.
        fs::path backup = MyDocument::backupPath(dir / "maps" / c.target);
        // A backup exists only when the target existed, and it lies in maps/ beside the target.
        EXPECT_EQ(fs::exists(backup), c.existed);
        if (c.existed) {
            EXPECT_EQ(fixtures::readFile(backup), built.string());
        }
        // links/ holds only the links that were made. maps/ holds b.map plus either its backup or
        // the newly made new.map.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "links"), {}), std::ptrdiff_t(c.links.size()));
        // maps/ holds b.map and either its backup or the new map.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "maps"), {}), 2);
        // No case reports an error.
        EXPECT_TRUE(d.rec.errors().empty());
    }
}

TEST(Writer, AFileThatCannotBeWrittenChangesNothing) {
    fixtures::TempDir dir("zindar-save");
    auto d = loaded(fixtures::build(smallSpec()).bytes);
    // Snapshot before the failed write, to compare after it.
    std::string was = snapshot(d->doc);
    // The folder does not exist, so the save cannot write its file.
    EXPECT_FALSE(d->doc.writeToFile(dir / "missing-folder" / "a.map"));
    EXPECT_EQ(snapshot(d->doc), was);
    ASSERT_EQ(d->rec.errors().size(), 1u);
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
    EXPECT_EQ(d->rec.errors()[0].rfind("Couldn't write the file: ", 0), 0u);
}

} // namespace

namespace {

TEST(Writer, AReadOnlyMapIsRefusedAndAWritableOneKeepsItsMode) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        fs::perms mode;
        bool saved;
    };
    // Only the modes without the owner's write bit are refused; every other mode must be kept on
    // the saved map.
    const Case cases[] = {
        {"read-only for everyone", fs::perms(0444), false},
        {"no permission at all", fs::perms(0), false},
        {"writable by its owner only", fs::perms(0600), true},
        {"group-readable", fs::perms(0640), true},
        {"writable by everyone", fs::perms(0666), true},
        {"readable by others but not the group", fs::perms(0604), true},
        {"executable", fs::perms(0755), true},
        {"set-group-ID", fs::perms(02750), true},
    };
    BuiltMap built = fixtures::build(shuffledSpec(20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("zindar-mode");
        built.writeTo(dir / "b.map");
        Doc d;
        ASSERT_TRUE(d.doc.readFromFile(dir / "b.map"));
        // The mode is changed after the read, so only the save sees it.
        fs::permissions(dir / "b.map", c.mode);
        EXPECT_EQ(d.doc.writeToFile(dir / "b.map"), c.saved);
        // The saved map ends with exactly the mode it had before, set-group-ID included.
        EXPECT_EQ(fs::status(dir / "b.map").permissions(), c.mode);
        if (c.saved) {
            EXPECT_TRUE(d.rec.errors().empty());
            EXPECT_NE(fixtures::readFile(dir / "b.map"), built.string());
            // The folder holds the map and its backup.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2); // and the backup
        } else {
            // The read-only message names the file between typographic quotes.
            EXPECT_EQ(d.rec.errors(), std::vector<std::string>{"Couldn't write the file: \u201Cb.map\u201D is read-only."});
            EXPECT_FALSE(d.rec.controller.getLoadingPanel().visible());
            // A refused save leaves the map's bytes and mode as they were.
            EXPECT_EQ(fixtures::readFile(dir / "b.map"), built.string());
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
        }
    }
    // A map saved under a new name is made as a plain create makes it.
    for (const auto& [mask, made] : {std::pair{mode_t(022), 0644u}, std::pair{mode_t(077), 0600u}}) {
        // The umask goes into the trace. Under 022 a new file must be 0644, under 077 it must be
        // 0600.
        SCOPED_TRACE(mask);
        fixtures::TempDir dir("zindar-mode");
        built.writeTo(dir / "b.map");
        Doc d;
        ASSERT_TRUE(d.doc.readFromFile(dir / "b.map"));
        // made is captured by an init-capture that copies the structured binding. The lambda's
        // result is 0 for a matching mode, 1 for a mismatch and 2 for a failed save.
        EXPECT_EQ(fixtures::underUmask(mask, [&, made = made] {
                      return d.doc.writeToFile(dir / "new.map") ? int(fixtures::modeOf(dir / "new.map") != made) : 2;
                  }),
                  0);
    }
}

} // namespace

namespace {

// A map read from its file keeps its metas in the bytes read; one loaded
// from bytes handed to it copies them. Both must hold and save the same.
TEST(Writer, AMapReadFromItsFileHoldsAndSavesWhatOneLoadedFromBytesDoes) {
    // The second spec comes from denseMap.
    const MapSpec specs[] = {shuffledSpec(60), fixtures::denseMap(120, 700, 8192, 5)};
    for (const MapSpec& spec : specs) {
        BuiltMap built = fixtures::build(spec);
        fixtures::TempDir dir("zindar-slices");
        built.writeTo(dir / "a.map");
        // copied loads from bytes handed to it; read loads from the file on disk.
        auto copied = loaded(built.bytes);
        Doc read;
        ASSERT_TRUE(read.doc.readFromFile(dir / "a.map"));
        // Compared without making the bytes the metas' own.
        auto bytesOf = [](MyDocument& d) {
            std::string s;
            for (const auto& ix : d.getIndex())
                if (const Meta* m = ix->value().meta.get())
                    s += bytesText(m->bytes().data(), m->bytes().size()) + markersOf(*m) + "|";
            // The prefix meta ends the string.
            return s + bytesText(d.getPrefixMeta()->bytes().data(), d.getPrefixMeta()->bytes().size());
        };
        // The two documents must hold the same bytes and markers before any save.
        ASSERT_EQ(bytesOf(read.doc), bytesOf(copied->doc));
        // The first save, written to a file and to bytes; then a second one.
        ASSERT_TRUE(read.doc.writeToFile(dir / "b.map"));
        // The file save of read must equal the byte save of copied.
        std::vector<uint8_t> first = save(*copied);
        EXPECT_EQ(fixtures::readFile(dir / "b.map"), bytesText(first.data(), first.size()));
        // The second save goes to another file, so the first file stays available for comparison.
        ASSERT_TRUE(read.doc.writeToFile(dir / "c.map"));
        std::vector<uint8_t> second = save(*copied);
        // The second in-memory save repeats the first.
        EXPECT_EQ(second, first);
        EXPECT_EQ(fixtures::readFile(dir / "c.map"), bytesText(second.data(), second.size()));
        // What the saves left in the document: repacked bytes, renewed identifiers.
        EXPECT_EQ(snapshot(read.doc), snapshot(copied->doc));
        // Checks refsBytes for each entry that has a meta.
        for (size_t i = 0; i < copied->doc.getIndex().size(); ++i)
            if (const Meta* m = copied->doc.getIndex()[i]->value().meta.get()) {
                // After the saves, both documents hold the same refsBytes in each meta.
                EXPECT_EQ(read.doc.getIndex()[i]->value().meta->refsBytes(), m->refsBytes());
            }
        // A meta replaced in both, then a third save.
        Meta* a = read.doc.getIndex()[3]->value().meta.get();
        // Entry 3 of both documents gets the data of entry 5 of read.
        Meta* b = copied->doc.getIndex()[3]->value().meta.get();
        // Both entries must have a meta to be replaced.
        ASSERT_TRUE(a && b);
        std::vector<uint8_t> other = read.doc.getIndex()[5]->value().meta->data();
        // newData is called with the same bytes on both documents.
        a->newData(other);
        b->newData(other);
        // The third save, of a changed meta, must still match between the two.
        ASSERT_TRUE(read.doc.writeToFile(dir / "d.map"));
        std::vector<uint8_t> third = save(*copied);
        EXPECT_EQ(fixtures::readFile(dir / "d.map"), bytesText(third.data(), third.size()));
        // The documents remain equal after the change and the save.
        EXPECT_EQ(snapshot(read.doc), snapshot(copied->doc));
    }
}

TEST(Writer, AMapChangedOrCutShortOnDiskAfterTheOpenSavesWhatWasOpened) {
    BuiltMap built = fixtures::build(shuffledSpec(40));
    // What a save of the opened bytes produces, independent of what the disk holds later.
    const std::vector<uint8_t> expected = save(*loaded(built.bytes));
    // The file is cut to empty, to 3000 bytes, or left at full length.
    for (const size_t keep : {size_t(0), size_t(3000), built.bytes.size()}) {
        SCOPED_TRACE(keep);
        fixtures::TempDir dir("zindar-changed");
        built.writeTo(dir / "a.map");
        Doc d;
        // The document is opened from the file before it is overwritten.
        ASSERT_TRUE(d.doc.readFromFile(dir / "a.map"));
        // Another program writes over the map in place, then cuts it short.
        {
            // Opened "r+b" so the file is changed in place rather than replaced.
            std::FILE* f = std::fopen((dir / "a.map").c_str(), "r+b");
            ASSERT_TRUE(f);
            // Every byte becomes 0x5A, so no header stays as it was read.
            std::vector<uint8_t> junk(built.bytes.size(), 0x5A);
            ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), f), junk.size());
            std::fclose(f);
            // Then truncated to keep bytes.
            std::filesystem::resize_file(dir / "a.map", keep);
        }
        // Asked whether to save over it; told to go on.
        d.rec.controller.setAlertHandler([&](const Alert& a) {
            // The alert is still recorded, so the test can count it.
            d.rec.record(a);
            // Returning 1 chooses to go on with the save.
            return 1;
        });
        // The save succeeds after the alert.
        ASSERT_TRUE(d.doc.writeToFile(dir / "a.map"));
        // Exactly one question is asked, even when the file was left at its old length.
        EXPECT_EQ(d.rec.alerts.size(), 1u); // its header is not the one read, whatever its time
        // The file holds what a save of the opened bytes gives, not the junk.
        EXPECT_EQ(fixtures::readFile(dir / "a.map"), bytesText(expected.data(), expected.size()));
    }
}

} // namespace

namespace {

using fixtures::asAnotherUser;

TEST(Writer, ASaveRefusedInASharedFolderLeavesTheFolderAsItWas) {
    // Changing the effective user to the two test users requires root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    namespace fs = std::filesystem;
    // kOther and kMe are the users acting in the test.
    constexpr uid_t kOther = 40001, kMe = 40002;
    // refused names the file that the expected message quotes.
    struct Case {
        const char* what;
        uid_t mapOwner, backupOwner;
        const char* refused; // the file named in the refusal
    };
    const Case cases[] = {
        {"their map, my backup", kOther, kMe, "b.map"},
        {"my map, their backup", kMe, kOther, "b~.map"},
    };
    BuiltMap built = fixtures::build(shuffledSpec(20));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("zindar-shared");
        const fs::path shared = dir / "shared";
        fs::create_directory(shared);
        // The test folder is closed to others except for traversal, so both users can reach
        // shared/.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        ::chmod(shared.c_str(), 01777);
        // shared/ is made sticky with mode 01777. There a file may be replaced only by its owner,
        // which is what the refusal message states.
        const fs::path map = shared / "b.map", backup = shared / "b~.map";
        // The map and an earlier backup are both present.
        built.writeTo(map);
        fixtures::writeFile(backup, "an earlier backup");
        // Both files are made 0666, so only ownership, not mode, can stand in the way.
        for (const auto& [file, owner] : {std::pair{map, c.mapOwner}, std::pair{backup, c.backupOwner}}) {
            ::chmod(file.c_str(), 0666);
            // The file's owner and group are set to the case's owner.
            ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
        }

        // asAnotherUser runs the body as kMe and returns its result, here a count of failed
        // checks.
        const int failed = asAnotherUser(kMe, [&] {
            Doc d;
            if (!d.doc.readFromFile(map))
                return 1;
            int bad = 0;
            // A save that succeeds counts as a failure.
            bad += d.doc.writeToFile(map) ? 1 : 0;
            const std::string want = std::string("Couldn't write the file: \u201C") + c.refused +
                                     "\u201D belongs to another user in a shared folder, where only its owner may "
                                     "replace it.";
            // Exactly one error, naming the file that belongs to kOther.
            bad += d.rec.errors() == std::vector<std::string>{want} ? 0 : 1;
            // The panel must be down after the refusal.
            bad += d.rec.controller.getLoadingPanel().visible() ? 1 : 0;
            return bad;
        });
        EXPECT_EQ(failed, 0);
        // Outside the other user's context, root checks that neither file changed.
        EXPECT_EQ(fixtures::readFile(map), built.string());
        EXPECT_EQ(fixtures::readFile(backup), "an earlier backup");
        // A link count of 1 shows that no second name for either file was left behind.
        EXPECT_EQ(fs::hard_link_count(map), 1u);
        EXPECT_EQ(fs::hard_link_count(backup), 1u);
        // Nothing but the map and the backup is left in shared/.
        EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 2) << "nothing else was left there";
    }
}

} // namespace

namespace {

namespace fs = std::filesystem;
using platform::FileStep;

// Runs `at` once, as the save starts writing its metas: after every check
// made up front and before the backup is kept.
class PlantingView : public ztest::RecordingView {
public:
    // The action to run, or empty once it has run.
    std::function<void()> at;
    // Still records the event through the base view.
    void messageShown(const std::string& m) override {
        RecordingView::messageShown(m);
        // std::exchange clears at before the call, so it runs once even if the action leads to
        // more panel messages.
        if (m == "Writing tag data." && at)
            std::exchange(at, nullptr)();
    }
};

// A document whose loading panel plants at the save's first write.
struct Watched {
    // rec must exist before doc, which takes its controller.
    ztest::Recorder rec;
    // view is declared before doc, so it is built before the document and destroyed after it.
    PlantingView view;
    MyDocument doc{rec.controller};
    // The constructor installs view on the panel, so every panel message of this document reaches
    // PlantingView.
    Watched() { rec.controller.getLoadingPanel().setView(&view); }
};

using fixtures::entries;
using fixtures::standing;
using fixtures::StepFaults;

// The common start of every backup refusal, naming b~.map.
const std::string kBackupLead = "Couldn't keep a backup of the file: \u201Cb~.map\u201D ";

TEST(Writer, WhatIsPlantedAtTheBackupsNameIsReplacedOrRefusedButNeverWrittenThrough) {
    // ownPlants yields cases of things placed at b~.map, each with its refusal message; an empty
    // refusal means the save must go on.
    const auto cases = fixtures::ownPlants("b~.map", kBackupLead + "is a folder.");
    // Built once; each case writes it into a fresh folder.
    const BuiltMap built = fixtures::build(shuffledSpec(20));
    // The second pass makes every link step fail, so the backup must be kept without a hard link.
    for (const bool links : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (links ? "" : ", no hard links"));
            fixtures::TempDir dir("zindar-plant");
            built.writeTo(dir / "b.map");
            fixtures::writeFile(dir / "notes.txt", "notes");
            Watched w;
            ASSERT_TRUE(w.doc.readFromFile(dir / "b.map"));
            const std::string was = snapshot(w.doc);
            std::string planted;
            // The plant happens when tag data starts being written, which is after the save's
            // checks and before the backup is kept.
            w.view.at = [&] {
                c.plant(dir.path());
                planted = standing(dir / "b~.map");
            };
            // StepFaults makes the link step fail only when links is false.
            StepFaults faults([&](FileStep s, const fs::path&) { return !links && s == FileStep::Link; });
            const bool saved = w.doc.writeToFile(dir / "b.map");
            // The plant must have run during the save.
            ASSERT_NE(planted, "");
            // The save succeeds exactly when the case expects no refusal.
            EXPECT_EQ(saved, c.refusal.empty());
            EXPECT_EQ(fixtures::readFile(dir / "notes.txt"), "notes");
            // No file named "nowhere" appears in the folder.
            EXPECT_FALSE(fs::exists(dir / "nowhere"));
            if (saved) {
                EXPECT_TRUE(w.rec.errors().empty());
                // On success, b~.map is a regular file, not a link.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "b~.map")));
                // The backup holds the old map.
                EXPECT_EQ(fixtures::readFile(dir / "b~.map"), built.string());
                EXPECT_NE(fixtures::readFile(dir / "b.map"), built.string());
            } else {
                EXPECT_EQ(w.rec.errors(), std::vector<std::string>{c.refusal});
                // panelUp holds false: the panel was down when the alert showed.
                EXPECT_EQ(w.rec.panelUp, std::vector<bool>{false}) << "the panel goes before the alert comes";
                // The planted thing stands exactly as it was planted.
                EXPECT_EQ(standing(dir / "b~.map"), planted);
                EXPECT_EQ(fixtures::readFile(dir / "b.map"), built.string());
                // The document is left as it was before the save.
                EXPECT_EQ(snapshot(w.doc), was);
            }
            // Three entries: the map, the backup name and notes.txt.
            EXPECT_EQ(entries(dir.path()), 3) << "nothing else is left beside them";
        }
    }
}

// Each kBackupStepFaults case makes one file step of keeping the backup fail.
TEST(Writer, ABackupThatCannotBeKeptFailsTheSaveAndLeavesTheEarlierOneAsItWas) {
    const BuiltMap built = fixtures::build(shuffledSpec(20));
    for (const auto& c : fixtures::kBackupStepFaults) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("zindar-backup");
        const fs::path map = dir / "b.map", backup = dir / "b~.map";
        built.writeTo(map);
        fixtures::writeFile(backup, "an earlier backup");
        Watched w;
        ASSERT_TRUE(w.doc.readFromFile(map));
        const std::string was = snapshot(w.doc);
        int reached = 0;
        // failingOnce counts in reached how many times its failure fired.
        StepFaults faults(fixtures::failingOnce(c, backup, reached));
        EXPECT_FALSE(w.doc.writeToFile(map));
        // The failure fires exactly once.
        EXPECT_EQ(reached, 1);
        ASSERT_EQ(w.rec.errors().size(), 1u);
        // The error must be a backup refusal.
        EXPECT_EQ(w.rec.errors()[0].rfind("Couldn't keep a backup of the file: ", 0), 0u) << w.rec.errors()[0];
        EXPECT_EQ(w.rec.panelUp, std::vector<bool>{false});
        // The earlier backup is untouched.
        EXPECT_EQ(fixtures::readFile(backup), "an earlier backup");
        EXPECT_EQ(fixtures::readFile(map), built.string());
        // No second name of the map was left behind.
        EXPECT_EQ(fs::hard_link_count(map), 1u);
        EXPECT_EQ(snapshot(w.doc), was);
        // Only the map and the earlier backup remain.
        EXPECT_EQ(entries(dir.path()), 2) << "nothing else is left beside them";
    }
}

TEST(Writer, ARefusedSaveTakesTheLoadingPanelDownBeforeItsAlertShows) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& map, MyDocument&)> breakIt;
        std::string message;
    };
    // One case fails at the file, the other at resolving a reference.
    const Case cases[] = {
        {"a read-only map", [](const fs::path& map, MyDocument&) { fs::permissions(map, fs::perms(0444)); },
         "Couldn't write the file: \u201Cb.map\u201D is read-only."},
        {"a meta names a tag the document no longer has",
         [](const fs::path&, MyDocument& d) {
             // Every tag's file list loses the grass entry.
             for (auto& t : d.getTags())
                 std::erase_if(t->files(), [](const Index* e) { return e->value().name == "bitmaps\\grass"; });
         },
         "Unresolved meta reference: \"bitmaps\\grass\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("zindar-panel");
        const BuiltMap built = fixtures::build(smallSpec());
        built.writeTo(dir / "b.map");
        Watched w;
        ASSERT_TRUE(w.doc.readFromFile(dir / "b.map"));
        c.breakIt(dir / "b.map", w.doc);
        // Events from the read are dropped, so "shown" can only come from the save.
        w.view.events.clear();
        EXPECT_FALSE(w.doc.writeToFile(dir / "b.map"));
        EXPECT_EQ(w.rec.errors(), std::vector<std::string>{c.message});
        // The panel did come up during the save, so taking it down was work the save had to do.
        EXPECT_TRUE(std::any_of(w.view.events.begin(), w.view.events.end(),
                                [](const ztest::PanelEvent& e) { return e.kind == "shown"; }))
            << "the panel was up for the save";
        // The panel was down when the alert showed.
        EXPECT_EQ(w.rec.panelUp, std::vector<bool>{false});
        EXPECT_FALSE(w.rec.controller.getLoadingPanel().visible());
        EXPECT_EQ(fixtures::readFile(dir / "b.map"), built.string());
    }
}

TEST(Writer, ABackupNeverGoesThroughWhatAnotherUserPlantsAtItsNameDuringTheSave) {
    // The body runs as kMe and the plant as kOther, so root is needed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    constexpr uid_t kOther = fixtures::SharedPlace::kOther, kMe = fixtures::SharedPlace::kMe;
    // Built once for all combinations.
    const BuiltMap built = fixtures::build(shuffledSpec(20));
    // Runs every combination of hard links on or off, shared folder mode, and what the other user
    // plants.
    for (const bool links : {true, false})
        for (const auto& f : fixtures::kSharedModes)
            for (const auto& plant : fixtures::theirPlants()) {
                SCOPED_TRACE(std::string(plant.what) + " in " + f.what + (links ? "" : ", no hard links"));
                fixtures::TempDir dir("zindar-planted");
                // SharedPlace lays out the shared folder with files of both users.
                const fixtures::SharedPlace two(dir.path());
                const fs::path shared = two.shared, map = shared / "b.map", backup = shared / "b~.map";
                // make returns an empty string when every part got its owner.
                ASSERT_EQ(two.make(f.mode), "") << "each part has its owner";
                built.writeTo(map);
                // The map belongs to kMe.
                ASSERT_EQ(::chown(map.c_str(), kMe, kMe), 0);

                // A save is expected only in a folder without the sticky bit and when the plant is
                // not a folder.
                const bool saves = !f.sticky() && !plant.folder;
                // A planted folder gets the folder message; anything else gets the message about
                // another user's file.
                const std::string refusal =
                    kBackupLead + (plant.folder ? "is a folder."
                                                : "belongs to another user in a shared folder, where only its owner "
                                                  "may replace it.");
                // other runs the plant as kOther each time run() is called; the body returns 0 on
                // success.
                fixtures::AnotherUserOnCall other(kOther, [&] { return plant.make(backup, two.root) == 0 ? 0 : 1; });
                // Codes such as 50 mark a failed read apart from the counted checks.
                const int failed = asAnotherUser(kMe, [&] {
                    Watched w;
                    if (!w.doc.readFromFile(map))
                        return 50;
                    std::string planted;
                    // The plant lands while the save writes its tag data.
                    w.view.at = [&] {
                        // The plant is checked only if kOther made it.
                        if (other.run() == 0)
                            planted = standing(backup);
                    };
                    StepFaults faults([&](FileStep s, const fs::path&) { return !links && s == FileStep::Link; });
                    const bool saved = w.doc.writeToFile(map);
                    // What stood at the backup name after the plant belongs to kOther.
                    int bad = fixtures::isTheirs(planted) ? 0 : 1;
                    bad += saved == saves ? 0 : 1;
                    if (saved)
                        bad += w.rec.errors().empty() ? 0 : 1;
                    else
                        bad += w.rec.errors() == std::vector<std::string>{refusal} &&
                                       w.rec.panelUp == std::vector<bool>{false} && standing(backup) == planted
                                   ? 0
                                   : 1;
                    return bad;
                });
                EXPECT_EQ(failed, 0);
                EXPECT_EQ(fixtures::readFile(two.myNotes), "my notes");
                EXPECT_EQ(fixtures::readFile(two.theirSecret), "their secret");
                if (saves) {
                    // A successful save leaves a regular file of kMe holding the old map at the
                    // backup name.
                    EXPECT_EQ(standing(backup), "file of " + std::to_string(kMe) + " " + built.string());
                    EXPECT_NE(fixtures::readFile(map), built.string());
                } else {
                    EXPECT_EQ(fixtures::readFile(map), built.string());
                }
                // Only the map and the backup name remain in shared/.
                EXPECT_EQ(entries(shared), 2) << "nothing else was left there";
            }
}

} // namespace

namespace {

// Saved under a new name in a folder such as /tmp, a link there is followed
// only where the kernel would follow it: never one that another user planted.
TEST(Writer, SavingAsALinkAnotherUserPlantedInAStickyFolderIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    // kOther and kMe come from SharedPlace.
    constexpr uid_t kOther = fixtures::SharedPlace::kOther, kMe = fixtures::SharedPlace::kMe;
    const BuiltMap built = fixtures::build(shuffledSpec(20));
    struct Case {
        const char* what;
        const char* to;
        uid_t owner;
        bool saved;
    };
    // A link is followed only when kMe owns it.
    const Case cases[] = {
        {"their link to a map the user has not made", "mine/made.map", kOther, false},
        {"their link to the user's notes", "mine/notes.txt", kOther, false},
        {"the user's own link to a map yet to make", "mine/made.map", kMe, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("zindar-linked-as");
        const fixtures::SharedPlace two(dir.path());
        ASSERT_EQ(two.make(01777), "");
        // The map lives in mine/; the link is made in the sticky shared folder.
        const fs::path map = two.root / "mine" / "b.map", link = two.shared / "new.map";
        built.writeTo(map);
        ASSERT_EQ(::chown(map.c_str(), kMe, kMe), 0);
        // The link holds an absolute path under root.
        ASSERT_EQ(::symlink((two.root / c.to).c_str(), link.c_str()), 0);
        // lchown sets the owner of the link itself, not of its target.
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        // The message quotes only the link's name.
        const std::string refusal = "Couldn't write the file: \u201Cnew.map\u201D is a link that belongs to another "
                                    "user in a shared folder, where such a link is not followed.";
        const int failed = asAnotherUser(kMe, [&] {
            Doc d;
            if (!d.doc.readFromFile(map))
                return 50;
            // Saves through the link as kMe.
            const bool saved = d.doc.writeToFile(link);
            int bad = saved == c.saved ? 0 : 1;
            // An empty error list is expected on success, the single refusal otherwise.
            bad += d.rec.errors() == (c.saved ? std::vector<std::string>{} : std::vector<std::string>{refusal}) ? 0 : 1;
            return bad;
        });
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(fixtures::readFile(two.myNotes), "my notes");
        // made.map exists only when the save went through the link.
        EXPECT_EQ(fs::exists(two.root / "mine" / "made.map"), c.saved);
        // The link itself is never replaced by a file.
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        // shared/ still holds just the link.
        EXPECT_EQ(entries(two.shared), 1) << "nothing else was left there";
    }
}

// rename(2) between two names of one file leaves both standing.
TEST(Writer, ABackupThatIsASecondNameOfTheMapLeavesOnlyTheMapAndItsBackup) {
    fixtures::TempDir dir("zindar-linked");
    BuiltMap built = fixtures::build(shuffledSpec(20));
    built.writeTo(dir / "b.map");
    // b~.map is a second name of the same file as b.map.
    std::filesystem::create_hard_link(dir / "b.map", dir / "b~.map");
    Doc d;
    ASSERT_TRUE(d.doc.readFromFile(dir / "b.map"));
    // The save must succeed.
    ASSERT_TRUE(d.doc.writeToFile(dir / "b.map"));
    // The backup name ends up with the old bytes.
    EXPECT_EQ(fixtures::readFile(dir / "b~.map"), built.string());
    EXPECT_NE(fixtures::readFile(dir / "b.map"), built.string());
    // The folder holds the map and its backup.
    EXPECT_EQ(entries(dir.path()), 2) << "the folder holds the map and its backup alone";
}

// The saved file takes the map's name through the file layer, whose faults reach it.
TEST(Writer, ASaveWhoseFileCannotTakeTheMapsNameLeavesTheMap) {
    fixtures::TempDir dir("zindar-unrenamed");
    const BuiltMap built = fixtures::build(shuffledSpec(20));
    const fs::path map = dir / "b.map";
    built.writeTo(map);
    Doc d;
    ASSERT_TRUE(d.doc.readFromFile(map));
    {
        // Only the rename onto the map path fails.
        StepFaults faults([&](FileStep s, const fs::path& p) { return s == FileStep::Rename && p == map; });
        EXPECT_FALSE(d.doc.writeToFile(map));
    }
    // The failed rename is reported with strerror(EIO), the error the injected failure gives.
    EXPECT_EQ(d.rec.errors(), std::vector<std::string>{"Couldn't write the file: " + std::string(std::strerror(EIO))});
    EXPECT_EQ(fixtures::readFile(map), built.string());
    // The backup was already kept before the rename failed.
    EXPECT_EQ(fixtures::readFile(dir / "b~.map"), built.string());
    // The temporary file is removed.
    EXPECT_EQ(entries(dir.path()), 2) << "no saved file is left beside the map";
}

TEST(Writer, ASavedMapKeepsWhoMayReadIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    BuiltMap built = fixtures::build(shuffledSpec(20));
    fixtures::TempDir dir("zindar-kept");
    // notKept returns one message for each way the saved map's readers changed; an empty list is
    // expected.
    EXPECT_EQ(fixtures::notKept(
                  dir.path(), "b.map", [&](const std::filesystem::path& f) { built.writeTo(f); },
                  [&](const std::filesystem::path& f) {
                      Doc d;
                      // The save must succeed and produce bytes different from the built ones.
                      return d.doc.readFromFile(f) && d.doc.writeToFile(f) && fixtures::readFile(f) != built.string();
                  },
                  /*keepsBackup=*/true, /*refusesSwaps=*/true),
              std::vector<std::string>{});
}

// FAT keeps neither modes nor hard links: the backup is a copy, and no mode
// change on it or on the new map stops the save.
TEST(Writer, AFileSystemThatKeepsNoModesTakesTheSave) {
    BuiltMap built = fixtures::build(shuffledSpec(20));
    // Each of these errors, returned by every mode change, must be taken as "not supported" rather
    // than as a failure.
    for (const int error : {ENOSYS, EOPNOTSUPP, EPERM}) {
        SCOPED_TRACE(error);
        fixtures::TempDir dir("zindar-nomodes");
        built.writeTo(dir / "b.map");
        Doc d;
        ASSERT_TRUE(d.doc.readFromFile(dir / "b.map"));
        // The link step fails, so the backup has to be made as a copy.
        StepFaults noLinks([](FileStep s, const std::filesystem::path&) { return s == FileStep::Link; });
        // Every mode change fails with the chosen error.
        fixtures::ModeFaults faults([&](int) { return error; });
        EXPECT_TRUE(d.doc.writeToFile(dir / "b.map"));
        EXPECT_TRUE(d.doc.writeToFile(dir / "new.map"));
        EXPECT_TRUE(d.rec.errors().empty());
        EXPECT_EQ(fixtures::readFile(dir / "b~.map"), built.string());
        EXPECT_EQ(fixtures::readFile(dir / "new.map"), fixtures::readFile(dir / "b.map"));
        // Three files remain: b.map, b~.map and new.map.
        EXPECT_EQ(entries(dir.path()), 3);
    }
}

TEST(Writer, OnARealFatFileSystemTheMapIsSavedAndItsBackupKept) {
    fixtures::TempDir dir("zindar-fat");
    // FatImage mounts a FAT image under dir.
    fixtures::FatImage fat(dir);
    // Without a mounted image the test is skipped.
    if (!fat.mounted())
        GTEST_SKIP() << "no FAT image could be mounted (mkfs.vfat and fusefat are needed)";
    BuiltMap built = fixtures::build(shuffledSpec(20));
    built.writeTo(fat.path() / "b.map");
    Doc d;
    ASSERT_TRUE(d.doc.readFromFile(fat.path() / "b.map"));
    EXPECT_TRUE(d.doc.writeToFile(fat.path() / "b.map"));
    EXPECT_TRUE(d.rec.errors().empty()) << (d.rec.errors().empty() ? "" : d.rec.errors()[0]);
    EXPECT_EQ(fixtures::readFile(fat.path() / "b~.map"), built.string());
    EXPECT_NE(fixtures::readFile(fat.path() / "b.map"), built.string());
    EXPECT_EQ(entries(fat.path()), 2);
    // An exported file as well.
    const std::vector<uint8_t> bytes{1, 2, 3};
    // writeFileAtomically writes an exported file on the same FAT file system.
    EXPECT_TRUE(writeFileAtomically(fat.path() / "pistol.weap", bytes));
    EXPECT_EQ(fixtures::readFile(fat.path() / "pistol.weap"), "\x01\x02\x03");
}

} // namespace
