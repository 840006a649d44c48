/*
 * These tests run fixUpPointers on a tag of a freshly loaded map. The fix-up takes a meta path,
 * x.meta, and its structure file x.xml beside it, and rewrites the tag's pointer and identifier
 * words in the map file. FixUp writes the XML, runs the fix-up and reads words back from disk. The
 * tests check that reflexives become map addresses and that dependencies take the named tag's
 * ident. They also check that a malformed or out-of-bounds structure file leaves the map
 * byte-identical.
 */
#include "ExtractionFixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// The declaration must match exactly: one character more or fewer is refused.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r";
const std::string kHead = kDeclaration + "<!-- c -->\r<Results>\r\t<Map></Map>\r\t<Tag>x</Tag>\r\t<Filename>x</Filename>\r";

// at and to are hex digits without 0x. The chunk count is always 1.
std::string reflexive(const char* at, const char* to) {
    return std::string("\t<Reflexive>\r\t\t<Location>0x") + at + "</Location>\r\t\t<Translation>0x" + to +
           "</Translation>\r\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r";
}
std::string dependency(const char* at, const std::string& cls, const std::string& name) {
    return std::string("\t<Dependency>\r\t\t<Location>0x") + at + "</Location>\r\t\t<Tagclass>" + cls +
           "</Tagclass>\r\t\t<Filename>" + name + "</Filename>\r\t</Dependency>\r";
}

struct FixUp : LoadedWindowMap {
    FixUp() : LoadedWindowMap(fixtures::sampleMap(10, 128, 6)) {}
    // Reads the file from disk each time, so it sees what the fix-up wrote rather than the loaded
    // tables.
    uint32_t word(size_t at) const {
        std::string b = fixtures::readFile(mapPath);
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    }
    bool run(size_t tagIndex, const std::string& xml) {
        fixtures::writeFile(dir / "x.xml", xml);
        return fixUpPointers(source(), platform::FolderItem(dir / "x.meta"), tag(tagIndex));
    }
};

} // namespace

TEST(FixUp, RewritesPointersAndIdentifiersInPlace) {
    FixUp f;
    const uint32_t p = f.built.tags[4].metaOffset;
    const auto& target = f.spec.tags[3];
    // The reflexive at 8 pointing to 0x10 should become p + 16 + magic. The dependency on class
    // "nothing" matches no tag, so its word stays as it was. The one at 0x14 takes tag 3's ident.
    std::string xml = kHead + reflexive("8", "10") + dependency("10", "nothing", "missing") +
                      dependency("14", fixtures::fullClass(target), target.name) + "</Results>\r";
    const uint32_t missingBefore = f.word(p + 0x10);
    EXPECT_TRUE(f.run(4, xml));
    EXPECT_EQ(f.word(p + 8), p + 16 + f.built.magic);
    EXPECT_EQ(f.word(p + 0x10), missingBefore);
    EXPECT_EQ(f.word(p + 0x14), f.built.tags[3].ident);
    EXPECT_TRUE(f.rec.messages.empty());

    // Without an end line it reads to the end of the file; blank lines are skipped.
    EXPECT_TRUE(f.run(4, kHead + "\r" + reflexive("C", "20")));
    EXPECT_EQ(f.word(p + 12), p + 0x20 + f.built.magic);
}

TEST(FixUp, ChangesNothingUnlessTheLayoutAndBoundsHold) {
    FixUp f;
    const std::string before = fixtures::readFile(f.mapPath);
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"declaration one character short", kDeclaration.substr(1) + kHead.substr(kDeclaration.size()) + reflexive("8", "10")},
        {"declaration one character long", " " + kHead + reflexive("8", "10")},
        {"a word past the meta", kHead + reflexive("8", "10") + reflexive("FFFC", "0")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(f.run(4, c.xml)) << c.what;
        EXPECT_EQ(fixtures::readFile(f.mapPath), before) << c.what;
    }
    // A tag whose offset lies before the start of the file.
    auto before0 = std::make_shared<Tag>(*f.tag(4));
    // A copy with a negative offset is refused without writing to the map.
    before0->offset = -64;
    fixtures::writeFile(f.dir / "x.xml", kHead + reflexive("8", "10") + "</Results>\r");
    EXPECT_FALSE(fixUpPointers(f.source(), platform::FolderItem(f.dir / "x.meta"), before0));
    EXPECT_EQ(fixtures::readFile(f.mapPath), before);
    // With no x.xml beside x.meta, the fix-up returns false.
    fs::remove(f.dir / "x.xml");
    EXPECT_FALSE(fixUpPointers(f.source(), platform::FolderItem(f.dir / "x.meta"), f.tag(4)));
}

TEST(FixUp, ABspsPointersTakeItsPlaceAt0x800) {
    FixUp f;
    // The test expects tag 1's words to be placed from 0x800, so Location 8 lands at 0x808 and
    // holds 0x800 + 0x10 + magic.
    EXPECT_TRUE(f.run(1, kHead + reflexive("8", "10") + "</Results>\r"));
    EXPECT_EQ(f.word(0x808), 0x800 + 0x10 + f.built.magic);
}
