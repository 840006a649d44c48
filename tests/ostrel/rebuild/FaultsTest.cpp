// What a rebuild refuses or leaves out, and what it puts where a reference
// has no tag in the new map.
#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"
#include "platform/xml/XmlReader.h"
#include "tests/ostrel/rebuild/SourceMap.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

struct Shown {
    std::vector<std::string> messages;
    Shown() {
        platform::setMessageBoxHook([this](const std::string& m) { messages.push_back(m); });
        platform::setBeepHook([] {});
    }
    ~Shown() {
        platform::setMessageBoxHook(nullptr);
        platform::setBeepHook(nullptr);
    }
    bool any(const std::string& part) const {
        return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
};

const std::string kMissing = "A dependency was referenced that does not exist!";

uint32_t word(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::string head(const std::string& tag12 = "mtibFFFFFFFF") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- t -->\r<Results>\r\t<Map>x</Map>\r\t<Tag>" + tag12 +
           "</Tag>\r\t<Filename>n</Filename>\r";
}
std::string ident(const char* kind, uint32_t at, const std::string& cls12, const std::string& name) {
    return std::string("\t<") + kind + ">\r\t\t<Location>" + hex(at) + "</Location>\r\t\t<Tagclass>" + cls12 +
           "</Tagclass>\r\t\t<Filename>" + name + "</Filename>\r\t</" + kind + ">\r";
}
std::string refl(const std::string& loc, const std::string& tr, const std::string& count) {
    return "\t<Reflexive>\r\t\t<Location>" + loc + "</Location>\r\t\t<Translation>" + tr +
           "</Translation>\r\t\t<ChunkCount>" + count + "</ChunkCount>\r\t</Reflexive>\r";
}
const std::string kTail = "</Results>\r";

using rebuildtest::sourceAt;

void tagFiles(const fs::path& dir, const std::string& stem, size_t metaBytes, const std::string& xml) {
    fs::create_directories((dir / stem).parent_path());
    fixtures::writeFile(dir / (stem + ".meta"), std::string(metaBytes, 'm'));
    fixtures::writeFile(dir / (stem + ".xml"), xml);
}

// Rebuilds a map in `dir` from bad.bitm, whose structure file is `xml`, and
// a sound c.bitm; the caller's Shown hears the boxes.
BuildOutcome rebuildWithBadTag(const fs::path& dir, const std::string& xml) {
    sourceAt(dir / "m.map");
    const std::string root = dir.string() + "/";
    tagFiles(dir, "bad.bitm", 0x40, xml);
    tagFiles(dir, "c.bitm", 0x40, head() + kTail);
    MapBuilder b;
    b.defaultFolder = dir;
    return b.BuildMap(root + "m.map", {root + "bad.bitm.meta", root + "c.bitm.meta"});
}

bool noTemporaries(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().string().find(".tmp~") != std::string::npos)
            return false;
    return true;
}

} // namespace

// A followed dependency whose tag does not make it into the new index stops
// the rebuild before anything is written, and says which tags are missing:
// those not in the tree apart from those left out for their structure file.
TEST(RebuildFaults, AMissingFollowedDependencyStopsTheRebuild) {
    const std::string dep = ident("Dependency", 0x10, "mtibFFFFFFFF", "sub\\b");
    const struct Case {
        const char* what;
        std::string bXml; // empty: no b at all
        std::string bNamed; // a message naming b's file, besides the missing ones
        int notFound;       // "does not exist" messages: the scan found no .meta
    } cases[] = {
        {"no .meta for it", "", "", 1},
        {"its structure file does not parse", "<Results><Tag>mtibFFFFFFFF</Tag>",
         "sub/b.bitm.xml is not a well-formed structure file (line 1): the tag is left out.", 0},
        {"its structure file has no Tag", head().substr(0, head().find("\t<Tag>")) + kTail,
         "sub/b.bitm.xml has no Tag element of twelve characters: the tag is left out.", 0},
        {"a Dependency without its Filename",
         head() + "\t<Dependency>\r\t\t<Location>0x4</Location>\r\t\t<Tagclass>mtibFFFFFFFF</Tagclass>\r\t</Dependency>\r" + kTail,
         "sub/b.bitm.xml has a Dependency element (number 4) without a Filename: the tag is left out.", 0},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir("missing");
        sourceAt(dir / "m.map");
        const std::string root = dir.path().string() + "/";
        tagFiles(dir.path(), "a.bitm", 0x40, head() + dep + dep + kTail);
        tagFiles(dir.path(), "c.bitm", 0x40, head() + kTail);
        if (!c.bXml.empty())
            tagFiles(dir.path(), "sub/b.bitm", 0x40, c.bXml);
        fixtures::writeFile(dir / "m.map.rebuild.map", "an earlier rebuild");
        Shown shown;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(root + "m.map", {root + "c.bitm.meta", root + "a.bitm.meta"});
        EXPECT_FALSE(outcome.written) << c.what;
        const bool broken = !c.bNamed.empty();
        EXPECT_EQ(b.missing, broken ? std::vector<std::string>{} : std::vector<std::string>{"sub\\b.bitm"}) << c.what;
        EXPECT_EQ(b.brokenOut, broken ? std::vector<std::string>{"sub\\b.bitm"} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(std::count(shown.messages.begin(), shown.messages.end(), kMissing), c.notFound) << c.what;
        if (broken) {
            EXPECT_EQ(std::count(shown.messages.begin(), shown.messages.end(), root + c.bNamed), 1) << c.what;
        }
        ASSERT_FALSE(shown.messages.empty());
        EXPECT_EQ(shown.messages.back(), outcome.failure) << c.what;
        EXPECT_EQ(outcome.failure, broken ? "The map was not rebuilt: 1 tag that is referenced is left out because its "
                                            "structure file is broken:\nsub\\b.bitm"
                                          : "The map was not rebuilt: 1 tag that is referenced is not in the tag tree:\nsub\\b.bitm")
            << c.what;
        EXPECT_TRUE(fixtures::readFile(dir / "m.map.rebuild.map") == "an earlier rebuild") << c.what;
        EXPECT_TRUE(noTemporaries(dir.path())) << c.what;
    }
}

// A chosen file whose structure file is broken, or lacks what the closure
// reads, is left out with a message that names it; the rest is rebuilt.
TEST(RebuildFaults, ABrokenChosenStructureFileSkipsThatTagWithAMessage) {
    const struct Case {
        const char* what;
        std::string xml;
        std::string says;
    } cases[] = {
        {"not XML", "<Results><Tag>mtibFFFFFFFF</Tag><Dependency>", "is not a well-formed structure file (line 1)"},
        {"no Tag element", "<Results></Results>", "has no Tag element of twelve characters"},
        {"a short Tag", "<Results><Tag>mtib</Tag></Results>", "has no Tag element of twelve characters"},
        {"a Dependency without Tagclass",
         head() + "\t<Dependency>\r\t\t<Location>0x4</Location>\r\t</Dependency>\r" + kTail,
         "has a Dependency element (number 4) without a Tagclass"},
        {"a Dependency's Location not hexadecimal", head() + ident("Dependency", 0, "mtibFFFFFFFF", "c").replace(
                                                               ident("Dependency", 0, "mtibFFFFFFFF", "c").find("0x0"), 3, "0xZZ") +
                                                        kTail,
         "has a Dependency element (number 4) without a Location"},
        {"a Reflexive's children out of order", head() + "\t<Reflexive>\r\t\t<Translation>0x8</Translation>\r\t\t<Location>0x4</Location>\r\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r" + kTail,
         "has a Reflexive element (number 4) without a Location"},
        {"a Reflexive's ChunkCount not a number", head() + refl("0x4", "0x8", "many") + kTail,
         "has a Reflexive element (number 4) without a ChunkCount"},
        {"a Reflexive without Translation", head() + refl("0x4", "", "1") + kTail,
         "has a Reflexive element (number 4) without a Translation"},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir("broken");
        const std::string root = dir.path().string() + "/";
        Shown shown;
        const auto outcome = rebuildWithBadTag(dir.path(), c.xml);
        ASSERT_TRUE(outcome.written) << c.what << ": " << outcome.failure;
        EXPECT_EQ(outcome.entries, 1) << c.what;
        ASSERT_EQ(shown.messages.size(), 2u) << c.what;
        EXPECT_EQ(shown.messages[0], root + "bad.bitm.xml " + c.says + ": the tag is left out.") << c.what;
        EXPECT_EQ(shown.messages[1].rfind("So far, it takes ", 0), 0u) << c.what;
    }
}

// A lone identifier, or an unfollowed structure BSP reference, whose tag is
// not in the new map gets the null identifier, not the old number (which
// would name whichever new tag happens to have it).
TEST(RebuildFaults, IdentifiersWithoutATagInTheNewMapBecomeNull) {
    fixtures::TempDir dir("lone");
    const auto src = sourceAt(dir / "m.map");
    const std::string root = dir.path().string() + "/";
    std::string meta(0x44, '\0');
    for (uint32_t at : {0x0u, 0x4u, 0x8u, 0xCu})
        std::memcpy(meta.data() + at, "\x01\x00\x74\xE1", 4); // an old identifier
    fs::create_directories(dir / "levels");
    fixtures::writeFile(dir / "a.bitm.meta", meta);
    fixtures::writeFile(dir / "a.bitm.xml", head() + ident("LoneID", 0x0, "mtibFFFFFFFF", "gone") +
                                                ident("LoneID", 0x4, "mtibFFFFFFFF", "c") +
                                                ident("Dependency", 0x8, "psbsFFFFFFFF", "levels\\bsp") +
                                                ident("Dependency", 0xC, "mtibFFFFFFFF", "c") + kTail);
    tagFiles(dir.path(), "c.bitm", 0x40, head() + kTail);
    Shown shown;
    MapBuilder b;
    b.defaultFolder = dir.path();
    const auto outcome = b.BuildMap(root + "m.map", {root + "a.bitm.meta"});
    ASSERT_TRUE(outcome.written) << outcome.failure;
    const std::string out = fixtures::readFile(outcome.output);
    const uint32_t metaAt = word(out, 0x10000 + 40 + 20) - src.magic;
    EXPECT_EQ(word(out, metaAt + 0x0), 0xFFFFFFFFu);   // lone, tag not in the tree
    EXPECT_EQ(word(out, metaAt + 0x4), 0xE1750001u);   // lone, tag c taken in through the dependency
    EXPECT_EQ(word(out, metaAt + 0x8), 0xFFFFFFFFu);   // structure BSP, not followed
    EXPECT_EQ(word(out, metaAt + 0xC), 0xE1750001u);
    EXPECT_EQ(shown.messages.size(), 1u);
}

// Every box of the rebuild as the window layer gets it: the warning ones
// apart from the plain ones, with their smaller text.
struct Boxes {
    struct Box {
        bool warning;
        std::string text, informative;
        bool operator==(const Box&) const = default;
    };
    std::vector<Box> boxes;
    Boxes() {
        platform::setMessageBoxHook([this](const std::string& m) { boxes.push_back({false, m, ""}); });
        platform::setInformativeMessageBoxHook([this](const std::string& m, const std::string& i) { boxes.push_back({false, m, i}); });
        platform::setWarningBoxHook([this](const std::string& m) { boxes.push_back({true, m, ""}); });
        platform::setInformativeWarningBoxHook([this](const std::string& m, const std::string& i) { boxes.push_back({true, m, i}); });
        platform::setBeepHook([] {});
    }
    ~Boxes() {
        platform::setMessageBoxHook(nullptr);
        platform::setInformativeMessageBoxHook(nullptr);
        platform::setWarningBoxHook(nullptr);
        platform::setInformativeWarningBoxHook(nullptr);
        platform::setBeepHook(nullptr);
    }
};

// A missing tag gets one warning box that names it, however often the walk
// meets it; a tag left out for its broken structure file is explained by
// that file's box alone, since its .meta is there.
TEST(RebuildFaults, EachMissingTagHasOneWarningThatNamesIt) {
    const std::string dep = ident("Dependency", 0x10, "mtibFFFFFFFF", "sub\\b");
    const struct Case {
        const char* what;
        std::string bXml; // empty: no b at all
        bool explained;
    } cases[] = {{"no .meta for it", "", false}, {"its structure file does not parse", "<Results><Tag>mtibFFF", true}};
    for (const auto& c : cases) {
        fixtures::TempDir dir("named");
        sourceAt(dir / "m.map");
        const std::string root = dir.path().string() + "/";
        // Met three times: twice by its own elements, once in the reflexive's range.
        tagFiles(dir.path(), "a.bitm", 0x40, head() + refl("0x0", "0x8", "1") + dep + dep + kTail);
        if (!c.bXml.empty())
            tagFiles(dir.path(), "sub/b.bitm", 0x40, c.bXml);
        Boxes shown;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(root + "m.map", {root + "a.bitm.meta"});
        ASSERT_FALSE(outcome.written);
        std::vector<Boxes::Box> want;
        if (c.explained)
            want.push_back({true, root + "sub/b.bitm.xml is not a well-formed structure file (line 1): the tag is left out.", ""});
        else
            want.push_back({true, kMissing, "The tag sub\\b.bitm was looked for as " + root + "sub/b.bitm.meta."});
        want.push_back({true, outcome.failure, ""});
        EXPECT_EQ(shown.boxes, want) << c.what;
    }
}

// One structure file with a thousand missing dependencies in a range that a
// thousand reflexive elements walk: a thousand boxes, one per tag in the
// order first met, then the refusal that counts them.
TEST(RebuildFaults, ARangeWalkedOverAndOverShowsEachMissingTagOnce) {
    fixtures::TempDir dir("walked");
    sourceAt(dir / "m.map");
    const std::string root = dir.path().string() + "/";
    constexpr int kTags = 1000, kWalks = 1000;
    std::string xml = head();
    // Each element of translation 0x100 walks the first record that starts
    // there, whose range ends where the record after it, at 0x2000, starts.
    for (int k = 0; k < kWalks; ++k)
        xml += refl("0x0", "0x100", "1") + refl("0x0", "0x2000", "1");
    for (int k = 0; k < kTags; ++k)
        xml += ident("Dependency", 0x100 + 4 * k, "mtibFFFFFFFF", "gone\\t" + std::to_string(k));
    tagFiles(dir.path(), "a.bitm", 0x3000, xml + kTail);
    struct Counted {
        int64_t plain = 0, warnings = 0;
        std::vector<std::string> named; // the missing boxes' smaller texts, in order
        std::string last;
    } seen;
    platform::setMessageBoxHook([&](const std::string& m) { ++seen.plain, seen.last = m; });
    platform::setInformativeMessageBoxHook([&](const std::string& m, const std::string&) { ++seen.plain, seen.last = m; });
    platform::setWarningBoxHook([&](const std::string& m) { ++seen.warnings, seen.last = m; });
    platform::setInformativeWarningBoxHook([&](const std::string& m, const std::string& i) {
        ++seen.warnings;
        seen.last = m;
        if (m == kMissing)
            seen.named.push_back(i);
    });
    MapBuilder b;
    b.defaultFolder = dir.path();
    const auto outcome = b.BuildMap(root + "m.map", {root + "a.bitm.meta"});
    platform::setMessageBoxHook(nullptr);
    platform::setInformativeMessageBoxHook(nullptr);
    platform::setWarningBoxHook(nullptr);
    platform::setInformativeWarningBoxHook(nullptr);
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(seen.plain, 0);
    EXPECT_EQ(seen.warnings, kTags + 1);
    ASSERT_EQ(seen.named.size(), size_t(kTags));
    for (int k = 0; k < kTags; ++k)
        ASSERT_EQ(seen.named[k], "The tag gone\\t" + std::to_string(k) + ".bitm was looked for as " + root + "gone/t" +
                                     std::to_string(k) + ".bitm.meta.");
    EXPECT_EQ(seen.last, outcome.failure);
    EXPECT_EQ(outcome.failure.rfind("The map was not rebuilt: 1000 tags that are referenced are not in the tag tree:\ngone\\t0.bitm\n", 0), 0u);
}

// A structure file that is not well-formed is named, with the line where the
// reader found the fault, whatever the file's line ends; a tag a followed
// dependency names and that is left out so is counted apart from tags not
// in the tree.
TEST(RebuildFaults, ABrokenStructureFileIsNamedWithTheLineOfItsFault) {
    const std::vector<std::string> lines = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", "<!-- made by hand -->", "<Results>", "\t<Map>x</Map>",
        "\t<Tag>mtibFFFFFFFF</Tag>", "\t<Filename>sub\\b</Filename>", "\t<Dependency>", "\t\t<Location>0x4</Location>",
        "\t\t<Tagclass>mtibFFFFFFFF</Tagclass>", "\t\t<Filename>c</Filename>", "\t</Dependency>", "</Results>"};
    const struct Case {
        const char* what;
        size_t at;         // the line changed, from 0
        std::string line;  // what it becomes
        bool cut = false;  // the file ends with that line
        bool ended = false; // ... and its line end
    } cases[] = {
        {"no tag type", 6, "\t< Dependency>"},
        {"an end tag that does not match", 7, "\t\t<Location>0x4</Locaton>"},
        {"a start tag that does not end", 8, "\t\t<Tagclass mtibFFFFFFFF</Tagclass>"},
        {"a second root", 11, "</Results><Results></Results>"},
        {"cut off in an element", 9, "\t\t<Filename>c", true},
        {"the comment not closed", 1, "<!-- made by hand", true},
        // Found at the end of the text, which ends its last line.
        {"no root element", 1, "<!-- made by hand -->", true, true},
    };
    for (const auto& c : cases) {
        for (const std::string& end : std::vector<std::string>{"\r", "\n", "\r\n"}) {
            fixtures::TempDir dir("fault");
            sourceAt(dir / "m.map");
            const std::string root = dir.path().string() + "/";
            std::string xml;
            for (size_t k = 0; k < lines.size() && (!c.cut || k <= c.at); ++k)
                xml += (k == c.at ? c.line : lines[k]) + (c.cut && k == c.at && !c.ended ? "" : end);
            tagFiles(dir.path(), "sub/b.bitm", 0x40, xml);
            tagFiles(dir.path(), "c.bitm", 0x40, head() + kTail);
            tagFiles(dir.path(), "a.bitm", 0x40,
                     head() + ident("Dependency", 0x4, "mtibFFFFFFFF", "sub\\b") +
                         ident("Dependency", 0x8, "mtibFFFFFFFF", "gone") + kTail);
            Boxes shown;
            MapBuilder b;
            b.defaultFolder = dir.path();
            const auto outcome = b.BuildMap(root + "m.map", {root + "a.bitm.meta"});
            ASSERT_FALSE(outcome.written);
            const std::vector<Boxes::Box> want = {
                {true, root + "sub/b.bitm.xml is not a well-formed structure file (line " + std::to_string(c.at + 1) +
                           "): the tag is left out.",
                 ""},
                {true, kMissing, "The tag gone.bitm was looked for as " + root + "gone.bitm.meta."},
                {true,
                 "The map was not rebuilt: 1 tag that is referenced is not in the tag tree:\ngone.bitm\n\n"
                 "1 tag that is referenced is left out because its structure file is broken:\nsub\\b.bitm",
                 ""}};
            EXPECT_EQ(shown.boxes, want) << c.what << " " << (end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
        }
    }
}

// A structure BSP's meta goes at 0x800 and must end at the index at the latest.
TEST(RebuildFaults, AStructureBspMetaLongerThanItsRoomIsRefusedFirst) {
    const struct Case {
        size_t metaBytes; // with the trailer word
        bool written;
    } cases[] = {{0x800 + 4, true}, {0x800 + 5, false}, {0x4000, false}, {4, true}};
    for (const auto& c : cases) {
        fixtures::TempDir dir("bsp");
        const auto src = sourceAt(dir / "m.map", 0x1000);
        const std::string root = dir.path().string() + "/";
        tagFiles(dir.path(), "b.sbsp", c.metaBytes, head("psbsFFFFFFFF") + kTail);
        tagFiles(dir.path(), "a.bitm", 0x20, head() + kTail);
        fixtures::writeFile(dir / "m.map.rebuild.map", "an earlier rebuild");
        Shown shown;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(root + "m.map", {root + "b.sbsp.meta", root + "a.bitm.meta"});
        EXPECT_EQ(outcome.written, c.written) << c.metaBytes;
        if (c.written) {
            const std::string out = fixtures::readFile(outcome.output);
            EXPECT_TRUE(out.substr(0, 0x1000 - 0x800).size() == 0x800 &&
                        out.substr(0x800, 0x800) == src.string().substr(0x800, 0x800));
        } else {
            ASSERT_EQ(shown.messages.size(), 1u);
            EXPECT_EQ(shown.messages[0], "The map was not rebuilt: the structure BSP meta " + root + "b.sbsp.meta holds " +
                                             std::to_string(c.metaBytes - 4) + " bytes, more than the 2048 bytes from 0x800 to the index.");
            EXPECT_TRUE(fixtures::readFile(dir / "m.map.rebuild.map") == "an earlier rebuild");
            EXPECT_TRUE(noTemporaries(dir.path()));
        }
    }
}

// Below the index only the structure BSP's identifier words change: a
// dependency takes its tag's new identifier, a lone identifier of a tag
// outside the new map names none; its pointers and every other byte stay
// the source's, whatever the .meta holds there.
TEST(RebuildFaults, TheStructureBspGetsNewIdentifiersAndNothingElse) {
    fixtures::TempDir dir("bspids");
    const auto src = sourceAt(dir / "m.map", 0x1000);
    const std::string root = dir.path().string() + "/";
    tagFiles(dir.path(), "b.sbsp", 0x100 + 4,
             head("psbsFFFFFFFF") + refl("0x20", "0x40", "1") + ident("Dependency", 0x30, "mtibFFFFFFFF", "a") +
                 ident("LoneID", 0x80, "mtibFFFFFFFF", "gone") + kTail);
    tagFiles(dir.path(), "a.bitm", 0x20, head() + kTail);
    Shown shown;
    MapBuilder b;
    b.defaultFolder = dir.path();
    // The BSP first, so that a's new identifier is not the source's.
    const auto outcome = b.BuildMap(root + "m.map", {root + "b.sbsp.meta", root + "a.bitm.meta"});
    ASSERT_TRUE(outcome.written) << outcome.failure;
    const std::string out = fixtures::readFile(outcome.output);
    const uint32_t aIdent = word(out, 0x1000 + 40 + 32 + 12);
    EXPECT_EQ(aIdent, 0xE1750001u);
    EXPECT_EQ(word(out, 0x800 + 0x30), aIdent);
    EXPECT_EQ(word(out, 0x800 + 0x80), 0xFFFFFFFFu);
    std::string expect = src.string().substr(0x800, 0x800);
    std::memcpy(expect.data() + 0x30, &aIdent, 4);
    std::memset(expect.data() + 0x80, 0xFF, 4);
    EXPECT_TRUE(out.substr(0x800, 0x800) == expect);
}

// Header and index values of the source are checked before they are used.
TEST(RebuildFaults, ABadSourceHeaderOrIndexGetsAMessage) {
    const struct Case {
        const char* what;
        size_t at;       // header or index header word to change
        uint32_t value;
        const char* says;
    } cases[] = {
        {"index below the header", 16, 0x400, "The source map's index lies outside the file."},
        {"index past the file", 16, 0x7FFFFFF0, "The source map's index lies outside the file."},
        {"negative index offset", 16, 0x80000000u, "The source map's index lies outside the file."},
        {"more tags than the file holds", 0x10000 + 12, 0x10000000, "The source map's index counts 268435456 tags, more than the file holds."},
        {"a negative tag count", 0x10000 + 12, 0xFFFFFFFFu, "The source map's index counts -1 tags, more than the file holds."},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir("header");
        auto src = sourceAt(dir / "m.map");
        src.setWord(c.at, c.value);
        src.writeTo(dir / "m.map");
        tagFiles(dir.path(), "a.bitm", 0x20, head() + kTail);
        Shown shown;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const std::string root = dir.path().string() + "/";
        const auto outcome = b.BuildMap(root + "m.map", {root + "a.bitm.meta"});
        EXPECT_FALSE(outcome.written) << c.what;
        EXPECT_EQ(shown.messages, std::vector<std::string>{c.says}) << c.what;
        EXPECT_FALSE(fs::exists(dir / "m.map.rebuild.map")) << c.what;
    }
}

// "debug.txt" is made empty in Ostrel's data folder, replacing what was there.
TEST(RebuildFaults, DebugFileIsMadeEmptyInTheDataFolder) {
    fixtures::TempDir data("data");
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    EXPECT_EQ(programDataFolder(), data / "ostrel");
    EXPECT_TRUE(fs::is_directory(data / "ostrel"));
    fixtures::writeFile(data / "ostrel" / "debug.txt", "left from before");
    fixtures::TempDir dir("debug");
    sourceAt(dir / "m.map");
    Shown shown;
    MapBuilder b;
    EXPECT_TRUE(b.BuildMap(dir.path().string() + "/m.map", {}).written);
    b.myout.reset();
    EXPECT_EQ(fs::file_size(data / "ostrel" / "debug.txt"), 0u);
    EXPECT_FALSE(fs::exists(dir / "debug.txt"));
    if (before)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// Long chains of dependencies and deeply nested reflexives are followed on
// the closure's own stack, not the call stack.
TEST(RebuildFaults, DeepChainsDoNotExhaustTheStack) {
    fixtures::TempDir dir("deep");
    const std::string root = dir.path().string() + "/";
    constexpr int kChain = 1000;
    for (int i = 0; i < kChain; ++i) {
        const std::string next = i + 1 < kChain ? ident("Dependency", 0x4, "mtibFFFFFFFF", "t" + std::to_string(i + 1)) : "";
        tagFiles(dir.path(), "t" + std::to_string(i) + ".bitm", 0x10, head() + next + kTail);
    }
    // One file whose reflexives nest 200,000 deep: each one's pointer word
    // lies in the range of the one before.
    constexpr uint32_t kNest = 200000;
    std::string nest = head();
    nest.reserve(kNest * 120);
    for (uint32_t k = 0; k < kNest; ++k)
        nest += refl(hex(k == 0 ? 0 : 8 * k), hex(8 * (k + 1)), "1");
    nest += ident("Dependency", 8 * kNest + 4, "mtibFFFFFFFF", "t0") + kTail;
    tagFiles(dir.path(), "nest.bitm", 8 * kNest + 16, nest);

    Shown shown;
    Map map;
    map.indexHeader = std::make_shared<index_header_struct>();
    MapBuilder b;
    b.strSource = root;
    b.scanSourceFolder();
    b.Index = std::make_shared<MapIndex>(map, b.strSource);
    b.select({root + "nest.bitm.meta"});
    ASSERT_EQ(b.Index->index.size(), size_t(kChain) + 2);
    EXPECT_EQ(b.Index->index[2]->filename, root + "t0.bitm.meta");
    EXPECT_EQ(b.Index->index[kChain + 1]->filename, root + "t" + std::to_string(kChain - 1) + ".bitm.meta");
    EXPECT_TRUE(shown.messages.empty());
}

// The rebuild reads structure files only through the bound reader.
TEST(RebuildFaults, TheReaderIsBoundByName) {
    for (const char* name : {"XmlDocument.Constructor", "XmlDocument.LoadXml", "XmlNode.Xql", "XmlNodeList.Length",
                             "XmlNodeList.Item", "XmlNode.Child", "XmlNode.Value", "XmlNode.Name"})
        EXPECT_NE(platform::xmlReaderOperation(name), nullptr) << name;
    EXPECT_EQ(platform::xmlReaderOperation("XmlNode.Text"), nullptr);
    ASSERT_TRUE(platform::xmlReaderBound());
    auto doc = platform::xmlReader().newDocument();
    fixtures::TempDir dir("bind");
    fixtures::writeFile(dir / "a.xml", "<Results><Tag>mtibFFFFFFFF</Tag></Results>");
    ASSERT_TRUE(platform::xmlReader().loadXml(doc, platform::FolderItem(dir / "a.xml")));
    const auto& x = platform::xmlReader();
    EXPECT_EQ(x.value(x.child(x.item(x.xql(doc, "Results/Tag"), 0), 0)), "mtibFFFFFFFF");
    EXPECT_EQ(x.name(x.item(x.xql(doc, "Results/*"), 0)), "Tag");
    EXPECT_EQ(x.length(x.xql(doc, "Results/*")), 1);
}

// A map whose last entry has no meta still holds the zero bytes up to the
// end its header gives.
TEST(RebuildFaults, TheFileReachesTheEndItsHeaderGives) {
    fixtures::TempDir dir("end");
    fixtures::MapSpec spec; // no tags: the source ends with its index header
    spec.bsp.assign(0x800, 0x5A);
    spec.scenarioPointsAtBsp = false;
    fixtures::build(spec).writeTo(dir / "m.map");
    const std::string root = dir.path().string() + "/";
    tagFiles(dir.path(), "b.sbsp", 0, head("psbsFFFFFFFF") + kTail);
    Shown shown;
    MapBuilder b;
    b.defaultFolder = dir.path();
    const auto outcome = b.BuildMap(root + "m.map", {root + "b.sbsp.meta"});
    ASSERT_TRUE(outcome.written) << outcome.failure;
    const std::string out = fixtures::readFile(outcome.output);
    EXPECT_EQ(word(out, 8), 0x1000u + 40 + 32 + 4); // "b\0" raised to a multiple of 4
    EXPECT_GE(out.size(), size_t(word(out, 8)));
}

// A write of the new map that fails anywhere (a full disk, say) fails the
// rebuild as a write failure, whatever part of the file it was meant for,
// and an earlier rebuilt map stays as it was.
TEST(RebuildFaults, AFailedWriteAnywhereLeavesTheEarlierMapAndSaysSo) {
    fixtures::TempDir dir("writefault");
    const auto src = sourceAt(dir / "m.map");
    const std::string root = dir.path().string() + "/";
    tagFiles(dir.path(), "a.bitm", 0x2004, head() + ident("Dependency", 0x10, "mtibFFFFFFFF", "b") + kTail);
    tagFiles(dir.path(), "b.bitm", 0x44, head() + kTail);
    const fs::path earlier = dir / "m.map.rebuild.map";
    fixtures::writeFile(earlier, "an earlier rebuild");
    // The index at 0x10000, the names from 0x10068, a's meta from 0x1006C.
    const struct {
        const char* what;
        int64_t at;
    } cases[] = {
        {"the header", 0}, {"below the index", 0x900}, {"the index", 0x10004}, {"the names", 0x10068},
        {"a meta", 0x11000}, {"the last meta", 0x1206C},
    };
    for (const auto& c : cases) {
        platform::BinaryStream::setWriteFaultHook([&](const fs::path& p, int64_t at, size_t n) -> size_t {
            if (p.string().find(".tmp~") == std::string::npos || c.at < at || c.at >= at + static_cast<int64_t>(n))
                return n;
            return static_cast<size_t>(c.at - at);
        });
        Shown shown;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(root + "m.map", {root + "a.bitm.meta"});
        platform::BinaryStream::setWriteFaultHook(nullptr);
        EXPECT_FALSE(outcome.written) << c.what;
        EXPECT_EQ(outcome.failure, "The rebuilt map could not be written.") << c.what;
        EXPECT_EQ(shown.messages, std::vector<std::string>{outcome.failure}) << c.what;
        EXPECT_TRUE(fixtures::readFile(earlier) == "an earlier rebuild") << c.what;
        EXPECT_TRUE(noTemporaries(dir.path())) << c.what;
    }
    // Without a fault the same rebuild is written.
    Shown shown;
    MapBuilder b;
    b.defaultFolder = dir.path();
    ASSERT_TRUE(b.BuildMap(root + "m.map", {root + "a.bitm.meta"}).written);
    const std::string out = fixtures::readFile(earlier);
    EXPECT_EQ(word(out, 0x10000 + 40 + 20), 0x1006Cu + src.magic);          // a's meta address
    EXPECT_EQ(word(out, 0x10000 + 72 + 20), 0x1006Cu + 0x2000 + src.magic); // b's
}

// The scan reads a structure file in extraction's layout itself and any
// other through the XML reader: the same elements laid out otherwise must
// give the same messages and the same tags.
TEST(RebuildFaults, TheLayoutOfAStructureFileChangesNoMessage) {
    const struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"sound", head() + refl("0x4", "0x10", "1") + ident("Dependency", 0x8, "mtibFFFFFFFF", "c") + kTail},
        {"a missing dependency", head() + ident("Dependency", 0x8, "mtibFFFFFFFF", "gone") + kTail},
        {"a bad count", head() + refl("0x4", "0x10", "x1") + kTail},
        {"a Location without 0x", head() + ident("Dependency", 0x8, "mtibFFFFFFFF", "c") + refl("4", "10", "1") + kTail},
        {"an empty Location", head() + refl("", "0x10", "1") + kTail},
        {"a short Tagclass", head() + refl("0x4", "0x10", "1") + ident("Dependency", 0x8, "mt", "c") + kTail},
        {"spaces for a name", head() + ident("Dependency", 0x8, "mtibFFFFFFFF", "  ") + kTail},
        {"twelve spaces for the Tag", head("            ") + kTail},
        {"a short Tag", head("mtib") + kTail},
    };
    auto rebuild = [](const std::string& xml, std::vector<std::string>& messages) {
        fixtures::TempDir dir("layout");
        Shown shown;
        const auto outcome = rebuildWithBadTag(dir.path(), xml);
        for (const auto& m : shown.messages)
            if (m.rfind("So far, it takes ", 0) != 0) // the one message that differs from run to run
                messages.push_back(m);
        return std::make_pair(outcome.written, outcome.entries);
    };
    for (const auto& c : cases) {
        // The same elements, on lines of their own no more.
        std::string flowed = c.xml;
        for (size_t at = 0; (at = flowed.find("\r\t", at)) != std::string::npos;)
            flowed.replace(at, 2, "\n  \t");
        std::vector<std::string> plain, other;
        const auto a = rebuild(c.xml, plain);
        const auto b = rebuild(flowed, other);
        EXPECT_EQ(a, b) << c.what;
        const std::string what = c.what;
        EXPECT_EQ(plain.empty(), what == "sound" || what == "a Location without 0x") << c.what;
        // Paths differ between the two folders: compare what follows them.
        ASSERT_EQ(plain.size(), other.size()) << c.what;
        for (size_t k = 0; k < plain.size(); ++k) {
            auto tail = [](const std::string& m) {
                const size_t at = m.find("layout");
                return at == std::string::npos ? m : m.substr(m.find('/', at));
            };
            EXPECT_EQ(tail(plain[k]), tail(other[k])) << c.what;
        }
    }
}

// A word named outside its meta refuses the rebuild the same way whether the
// scan could hold the file's items or the writer reads them again.
TEST(RebuildFaults, AWordOutsideItsMetaRefusesTheRebuild) {
    const struct Case {
        const char* what;
        std::string xml;
        std::string at;
    } cases[] = {
        {"just past the end", head() + refl("0x3D", "0x0", "1") + kTail, "0x3D"},
        {"an identifier past the end", head() + ident("LoneID", 0x40, "mtibFFFFFFFF", "c") + kTail, "0x40"},
        // Lone identifiers are read by relocation alone.
        {"a location of nine digits", head() + ident("LoneID", 0x4, "mtibFFFFFFFF", "c").replace(
                                                   ident("LoneID", 0x4, "mtibFFFFFFFF", "c").find("0x4"), 3, "0x100000004") +
                                               kTail,
         "0x7FFFFFFF"},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir("outside");
        const std::string root = dir.path().string() + "/";
        Shown shown;
        const auto outcome = rebuildWithBadTag(dir.path(), c.xml);
        EXPECT_FALSE(outcome.written) << c.what;
        EXPECT_EQ(outcome.failure, "The meta " + root + "bad.bitm.meta could not be written: The structure file names a word at " +
                                       c.at + ", outside the meta's 60 bytes.")
            << c.what;
    }
}

// A number is relocated as injection reads it, whatever the closure made of
// it: injection cuts a number's first two characters off, "0x" or not.
TEST(RebuildFaults, ANumberWithoutItsPrefixIsRelocatedAsInjectionReadsIt) {
    auto rebuilt = [](const std::string& xml) {
        fixtures::TempDir dir("numbers");
        sourceAt(dir / "m.map");
        const std::string root = dir.path().string() + "/";
        tagFiles(dir.path(), "a.bitm", 0x40, xml);
        Shown shown;
        MapBuilder b;
        b.defaultFolder = dir.path();
        EXPECT_TRUE(b.BuildMap(root + "m.map", {root + "a.bitm.meta"}).written);
        return fixtures::readFile(dir / "m.map.rebuild.map");
    };
    const struct Case {
        const char* what;
        std::string xml, same; // two files injection reads alike
        bool alike;
    } cases[] = {
        {"a Location without 0x", refl("14", "0x8", "1"), refl("0x0", "0x8", "1"), true},
        {"a Translation without 0x", refl("0x4", "18", "1"), refl("0x4", "0x0", "1"), true},
        {"a Dependency's Location without 0x", ident("Dependency", 0x8, "mtibFFFFFFFF", "a").replace(26, 3, "18"),
         ident("Dependency", 0x0, "mtibFFFFFFFF", "a"), true},
        {"a Location with 0x", refl("0x14", "0x8", "1"), refl("0x0", "0x8", "1"), false},
    };
    for (const auto& c : cases) {
        const std::string a = rebuilt(head() + c.xml + kTail), b = rebuilt(head() + c.same + kTail);
        ASSERT_FALSE(a.empty()) << c.what;
        EXPECT_EQ(a == b, c.alike) << c.what;
    }
}
