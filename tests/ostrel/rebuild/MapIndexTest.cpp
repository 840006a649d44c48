/*
 * Checks how MapIndex builds a fresh tag index over a source map. The constructor takes over the
 * map's index header and zeroes its tag count. Add copies each record into a new entry and hands
 * out identifiers from a running serial pair. Contains and locatebytagclassandfilename find
 * entries by tag class and by path under the tag tree root. Each test starts from a Fresh map
 * whose header claims 2000 tags, so the reset is visible, and builds its records with file, which
 * puts every path under kSource.
 */
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapIndex.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

const std::string kSource = "/maps/";

// Builds a record as the tag tree scan would: filename is the full path under kSource, and
// fullTagClass is the class followed by eight 0xFF bytes.
Meta_File_Struct file(const std::string& tree, const std::string& cls) {
    Meta_File_Struct f;
    f.filename = kSource + tree;
    f.tagclass = cls;
    f.fullTagClass = cls + std::string(8, '\xFF');
    return f;
}

// Add returns the identifier as a double holding the signed value of its 32-bit pattern, and the
// two casts recover the pattern: -512491520 gives back 0xE1740000.
uint32_t pattern(double id) { return static_cast<uint32_t>(static_cast<int32_t>(id)); }

struct Fresh {
    Map map;
    Fresh() {
        map.indexHeader = std::make_shared<index_header_struct>();
        // A nonzero count left on the shared header shows that constructing the index resets it.
        map.indexHeader->tagcount = 2000;
        map.intMagic = 0x40440000 - 0x5F0;
    }
};

} // namespace

TEST(MapIndex, TakesOverTheSourceHeaderAndCountsFromZero) {
    Fresh s;
    MapIndex index(s.map, kSource);
    EXPECT_EQ(index.header, s.map.indexHeader);
    EXPECT_EQ(s.map.indexHeader->tagcount, 0);
    EXPECT_EQ(index.intMagic, s.map.intMagic);
    // Slot 0 holds a null placeholder, so added entries start at index 1.
    EXPECT_EQ(index.index.size(), 1u);
    EXPECT_EQ(index.index[0], nullptr);
}

TEST(MapIndex, AddGivesTheIdentifierSequenceAndCounts) {
    Fresh s;
    MapIndex index(s.map, kSource);
    Meta_File_Struct a = file("a.bitm.meta", "bitm");
    for (uint32_t n = 0; n < 3; ++n) {
        const double id = index.Add(a);
        EXPECT_LT(id, 0); // held as the pattern's signed value
        // The high half starts at 0xE174 and the low half at 0, and both go up by one per entry,
        // so the third Add (n = 2) gives 0xE1760002.
        EXPECT_EQ(pattern(id), (0xE174u + n) << 16 | n);
        EXPECT_EQ(a.ID, id);
        EXPECT_EQ(index.index.back()->ID, id);
    }
    EXPECT_EQ(index.currentID1, 3);
    EXPECT_EQ(index.currentID2, 0xE174 + 3);
    EXPECT_EQ(index.header->tagcount, 3);
    // The same record twice: separate entries with their own identifiers.
    EXPECT_NE(index.index[1]->ID, index.index[2]->ID);
    EXPECT_EQ(index.index[2]->filename, kSource + "a.bitm.meta");
    EXPECT_EQ(index.index[2]->fullTagClass, "bitm" + std::string(8, '\xFF'));
    EXPECT_FALSE(index.index[2]->processed);
}

TEST(MapIndex, SerialWrapsAfterTheEntryThatReachesFFFF) {
    Fresh s;
    MapIndex index(s.map, kSource);
    Meta_File_Struct f = file("a.bitm.meta", "bitm");
    std::vector<uint32_t> got;
    // 7830 adds carry the high half past 0xFFFF, which 0xE174 + 7819 reaches exactly.
    for (int n = 0; n < 7830; ++n)
        got.push_back(pattern(index.Add(f)));
    const struct {
        size_t n;
        uint32_t want;
    } cases[] = {{0, 0xE1740000u}, {1, 0xE1750001u}, {7819, 0xFFFF1E8Bu}, {7820, 7820u}, {7821, 0x00011E8Du},
                 {7829, 0x00091E95u}};
    // At entry 7820 the high half wraps to zero, leaving just the low serial 0x1E8C, which is
    // 7820. After that the high half counts from 1 again while the low half keeps going.
    for (const auto& c : cases)
        EXPECT_EQ(got[c.n], c.want) << c.n;
    // After the wrap the pattern is positive, so the returned double equals it directly.
    EXPECT_EQ(index.Add(f), 0x000A1E96);
}

TEST(MapIndex, ContainsMatchesOnlyTheTagsOwnPathInTheTree) {
    Fresh s;
    MapIndex index(s.map, kSource);
    // An empty index contains nothing.
    EXPECT_FALSE(index.Contains("bitm", "ui\\shell\\bitmaps\\background"));
    Meta_File_Struct bg = file("ui/shell/bitmaps/background.bitm.meta", "bitm");
    index.Add(bg);
    const struct {
        const char* cls;
        const char* name;
        bool want;
    } cases[] = {
        {"bitm", "ui\\shell\\bitmaps\\background", true},
        {"ustr", "ui\\shell\\bitmaps\\background", false},
        // Tags whose tree paths are a tail or a part of the entry's.
        {"bitm", "background", false},
        {"bitm", "bitmaps\\background", false},
        {"bitm", "shell\\bitmaps\\background", false},
        {"bitm", "ui\\shell\\bitmaps\\back", false},
        {"bitm", "UI\\shell\\bitmaps\\background", false},
    };
    // A match needs the class and the whole tree path under kSource, compared case-sensitively; a
    // tail, a cut-off name or a different case does not match.
    for (const auto& c : cases)
        EXPECT_EQ(index.Contains(c.cls, c.name), c.want) << c.cls << " " << c.name;

    Meta_File_Struct lone = file("background.bitm.meta", "bitm");
    index.Add(lone);
    // A tag at the tree root has its bare name as its full path, so that name matches.
    EXPECT_TRUE(index.Contains("bitm", "background"));
}

TEST(MapIndex, LocateByClassAndPath) {
    Fresh s;
    MapIndex index(s.map, kSource);
    Meta_File_Struct a = file("a.bitm.meta", "bitm");
    Meta_File_Struct b = file("b.snd!.meta", "snd!");
    // 0 means no entry, and it is also the answer before any Add.
    EXPECT_EQ(index.locatebytagclassandfilename("bitm", kSource + "a.bitm.meta"), 0);
    const double ia = index.Add(a);
    const double ib = index.Add(b);
    EXPECT_EQ(index.locatebytagclassandfilename("bitm", kSource + "a.bitm.meta"), ia);
    EXPECT_EQ(index.locatebytagclassandfilename("snd!", kSource + "b.snd!.meta"), ib);
    // Class and path must both match, so the right path under the wrong class gives 0.
    EXPECT_EQ(index.locatebytagclassandfilename("bitm", kSource + "b.snd!.meta"), 0);
    // The first entry of a doubled file keeps answering.
    index.Add(a);
    EXPECT_EQ(index.locatebytagclassandfilename("bitm", kSource + "a.bitm.meta"), ia);
}
