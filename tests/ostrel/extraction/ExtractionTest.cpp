/*
 * These tests check tag extraction against maps built from specs in fixtures. Each test loads a
 * map through LoadedWindowMap, extracts through saveMeta or the button actions, and compares the
 * .meta and .xml files with what fixtures expects. Some tests inject the extracted metas back with
 * injectMeta, into the same map or into a rearranged one. Others build edge cases: size limits,
 * names that leave the folder, very long dependency chains and a map that changes while it is
 * loaded. The Faults hooks make file steps or writes fail so the tests can check that a failed
 * extraction leaves either the old pair of files or the new one.
 */
#include "ExtractionFixture.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {


// Structure files end each line with '\r', so the number of carriage returns is the number of
// lines.
size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\r')); }

// The meta is filled with 0x07 bytes, so in a plain tag no word looks like a pointer or an
// identifier until put writes one. Only sbsp tags get hasMeta false.
fixtures::TagSpec plain(const char* cls, const std::string& name, size_t bytes, uint32_t ident) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.name = name;
    t.meta.assign(bytes, 0x07);
    t.ident = ident;
    t.hasMeta = std::string(cls) != "sbsp";
    return t;
}

// Writes v in host byte order at byte offset at. at + 4 must not pass the end of the meta.
void put(fixtures::TagSpec& t, size_t at, uint32_t v) { std::memcpy(&t.meta[at], &v, 4); }

} // namespace

TEST(Extraction, WritesTheMetaAndStructureFileAsStoredInTheMap) {
    LoadedWindowMap m(fixtures::sampleMap(60, 256, 9));
    // Each chosen tag is extracted on its own, and both of its files must match the fixture's
    // expected bytes exactly.
    for (size_t i : {0u, 2u, 17u, 59u}) {
        auto r = m.extract(i);
        EXPECT_EQ(r.tagsWritten, 1) << i;
        EXPECT_TRUE(r.problems.empty());
        EXPECT_EQ(fixtures::readFile(m.file(i, ".meta")), fixtures::metaFile(m.built, i)) << i;
        EXPECT_EQ(fixtures::readFile(m.file(i, ".xml")), fixtures::structureFile(m.spec, m.built, i, "Blood Gulch")) << i;
    }
    // Extracting again replaces both files.
    fixtures::writeFile(m.file(2, ".meta"), "stale");
    m.extract(2);
    EXPECT_EQ(fixtures::readFile(m.file(2, ".meta")), fixtures::metaFile(m.built, 2));
}

TEST(Extraction, ExtractThenInjectBackAndIntoAnotherMap) {
    LoadedWindowMap m(fixtures::sampleMap(40, 512, 4));
    const std::string before = fixtures::readFile(m.mapPath);
    for (size_t i = 2; i < 40; ++i) {
        m.extract(i);
        // Each extracted meta is injected back at its own tag with relocation. The map must then
        // be byte-identical to before, which shows that extraction followed by injection changes
        // nothing.
        auto r = m.map->injectMeta(platform::FolderItem(m.file(i, ".meta")), m.tag(i), 0);
        ASSERT_TRUE(r.written && r.relocated) << i << r.refusal;
    }
    EXPECT_EQ(fixtures::readFile(m.mapPath), before);

    // The same tags in another map, at other places, with other identifiers.
    auto otherSpec = fixtures::sampleMap(40, 512, 4);
    // A different index address, a BSP 4096 bytes longer, new identifiers and a reversed tag order
    // give every tag a different place and identifier in the second map.
    otherSpec.indexAddress = 0x4A000000;
    otherSpec.bsp.resize(otherSpec.bsp.size() + 4096);
    for (size_t i = 0; i < otherSpec.tags.size(); ++i)
        otherSpec.tags[i].ident = 0xE2000000u + uint32_t(i) * 0x10001u;
    std::reverse(otherSpec.tags.begin() + 2, otherSpec.tags.end());
    fixtures::TempDir otherDir;
    auto other = fixtures::build(otherSpec);
    other.writeTo(otherDir / "other.map");
    freshTables();
    Map target;
    target.openFile(platform::FolderItem(otherDir / "other.map"));
    target.readFile();
    // The reversal of tags[2..39] moves index i to 2 + (39 - i), so from = 20 gives to = 21. The
    // map lookup then adds 1 because of the fixture's shift.
    const size_t from = 20, to = 2 + (39 - from); // the same tag after the reversal
    ASSERT_EQ(target.tags[to + 1]->name, m.spec.tags[from].name);
    auto r = target.injectMeta(platform::FolderItem(m.file(from, ".meta")), target.tags[to + 1], 0);
    ASSERT_TRUE(r.written && r.relocated);
    const std::string after = fixtures::readFile(otherDir / "other.map");
    auto word = [&](size_t at) { uint32_t v; std::memcpy(&v, &after[at], 4); return v; };
    // Each relocated pointer must equal the tag's new meta offset, plus the pointer's target
    // inside the meta, plus the other map's magic.
    const uint32_t p = other.tags[to].metaOffset;
    for (const auto& ptr : m.spec.tags[from].pointers)
        EXPECT_EQ(word(p + ptr.location), p + ptr.target + other.magic);
    for (const auto& id : m.spec.tags[from].ids) {
        // Each identifier must now hold the ident of the tag it names, at that tag's new position
        // after the reversal.
        size_t otherIndex = 2 + (39 - id.tag); // where that tag went
        EXPECT_EQ(word(p + id.location), other.tags[otherIndex].ident);
    }
}

TEST(Extraction, SizeLimitsOverridesAndRangesThatLieOutsideTheMap) {
    fixtures::MapSpec spec;
    spec.tags = {plain("scnr", "levels\\a", 64, 0xE1750000), plain("sbsp", "levels\\a_bsp", 0, 0xE1760001),
                 plain("bitm", "big", 3000000, 0xE1770002), plain("bitm", "bigger", 3000001, 0xE1780003),
                 plain("bitm", "ten", 10, 0xE1790004)};
    spec.bsp.assign(0x400, 0x42);
    LoadedWindowMap m(spec);
    // metaBytes is the expected size of the .meta file. It is the meta plus a 4-byte trailer:
    // 3,000,000 gives 3,000,004 and 0x400 gives 0x404. A 10-byte meta keeps 8 bytes and gives 12.
    // An empty meta file stands for the 3,000,001-byte limit case and the two refused overrides.
    struct Case {
        const char* what;
        size_t tag;
        int32_t off, size;
        size_t metaBytes;
        bool problem;
    } cases[] = {
        {"3,000,000 bytes are extracted", 2, 0, 0, 3000004, false},
        {"3,000,001 bytes give an empty meta", 3, 0, 0, 0, false},
        {"a BSP from the window: only the trailer", 1, 0, 0, 4, false},
        {"a BSP with its data as overrides", 1, 0x800, 0x400, 0x404, false},
        {"one override alone is ignored", 4, 0x800, 0, 12, false},
        {"overrides beyond the map", 1, 0x800, 0x7FFFFFF0, 0, true},
        {"a negative override", 1, 0x800, -8, 0, true},
        {"a 10-byte meta loses its last 2 bytes", 4, 0, 0, 12, false},
    };
    for (const auto& c : cases) {
        auto r = m.extract(c.tag, false, c.off, c.size);
        EXPECT_EQ(r.tagsWritten, 1) << c.what;
        EXPECT_EQ(!r.problems.empty(), c.problem) << c.what;
        EXPECT_EQ(fs::file_size(m.file(c.tag, ".meta")), c.metaBytes) << c.what;
        // A meta file holding at most the trailer goes with a structure file of exactly seven
        // lines.
        if (c.metaBytes <= 4) {
            EXPECT_EQ(lines(fixtures::readFile(m.file(c.tag, ".xml"))), 7u) << c.what;
        }
    }
    // The bsp bytes are all 0x42, so the start of the file proves that the override offset 0x800
    // was read from.
    m.extract(1, false, 0x800, 0x400);
    EXPECT_EQ(fixtures::readFile(m.file(1, ".meta")).substr(0, 8), std::string(8, '\x42'));

    // An offset swapped or edited so the size comes out negative: refused, never read.
    m.map->tags[5]->metasize = -40;
    auto r = m.extract(4);
    EXPECT_EQ(fs::file_size(m.file(4, ".meta")), 0u);
    EXPECT_EQ(r.problems.size(), 1u);
}

TEST(Extraction, WhichWordsBecomeWhichItems) {
    fixtures::MapSpec spec;
    spec.tags = {plain("bitm", "target", 16, 0xE1740001), plain("mod2", "zero", 16, 0xE1740000),
                 plain("weap", "w", 16, 0xE1750002), plain("mod2", "subject", 128, 0xE1760003)};
    spec.tags[2].parent = "item";
    auto& s = spec.tags[3];
    put(s, 4, 0xE1740001);                    // word 1: an identifier with no class word before it
    put(s, 16, fixtures::classWord("item"));  // a parent class no tag has as its own
    put(s, 28, 0xE1750002);
    put(s, 32, fixtures::classWord("bitm"));
    put(s, 44, 0xE1740001);                   // a dependency
    put(s, 56, 0xE1740000);                   // the rebuilder's first identifier: never one
    put(s, 60, 0xCACACACA);
    s.pointers = {{72, 128, 3}};              // points just past the meta
    LoadedWindowMap m(spec);
    // A word that points into the map but outside the meta.
    {
        auto b = fixtures::readFile(m.mapPath);
        // The address of tag 0's meta is a valid map address that lies outside tag 3's meta. It
        // must not be reported as a Reflexive.
        uint32_t elsewhere = m.built.tags[0].metaOffset + m.built.magic;
        std::memcpy(&b[m.built.tags[3].metaOffset + 80], &elsewhere, 4);
        fixtures::writeFile(m.mapPath, b);
    }
    m.extract(3);
    std::string xml = fixtures::readFile(m.file(3, ".xml"));
    // Tagclass lists the class followed by its parent classes, each with its characters in reverse
    // order, and pads with F. For example, weap under item gives paewmetiFFFF. 0x2C, with bitm
    // just before it, becomes a Dependency. 0x1C, preceded by the parent class item, stays a
    // LoneID.
    const std::string expect =
        "\t<LoneID>\r\t\t<Location>0x4</Location>\r\t\t<Tagclass>mtibFFFFFFFF</Tagclass>\r\t\t<Filename>target</Filename>\r\t</LoneID>\r"
        "\t<LoneID>\r\t\t<Location>0x1C</Location>\r\t\t<Tagclass>paewmetiFFFF</Tagclass>\r\t\t<Filename>w</Filename>\r\t</LoneID>\r"
        "\t<Dependency>\r\t\t<Location>0x2C</Location>\r\t\t<Tagclass>mtibFFFFFFFF</Tagclass>\r\t\t<Filename>target</Filename>\r\t</Dependency>\r"
        "\t<Reflexive>\r\t\t<Location>0x48</Location>\r\t\t<Translation>0x80</Translation>\r\t\t<ChunkCount>3</ChunkCount>\r\t</Reflexive>\r"
        "</Results>\r";
    // Only the items from the first LoneID onward are compared, so the header lines are not part
    // of this check.
    EXPECT_EQ(xml.substr(xml.find("\t<LoneID>")), expect);
}

TEST(Extraction, RecursionExtractsEachDependencyOnceDepthFirst) {
    // a -> b, c, b, a;  b -> d;  c -> d;  d is already in the tree once b has run.
    fixtures::MapSpec spec;
    const char* names[] = {"a", "tree\\b", "tree\\deep\\c", "d"};
    for (uint32_t i = 0; i < 4; ++i)
        spec.tags.push_back(plain("bitm", names[i], 96, 0xE1750000u + i));
    auto dep = [&](size_t from, uint32_t at, size_t to) { spec.tags[from].ids.push_back({at, to, true}); };
    dep(0, 16, 1);
    dep(0, 32, 2);
    dep(0, 48, 1);
    dep(0, 64, 0);
    dep(1, 16, 3);
    dep(2, 16, 3);
    LoadedWindowMap m(spec);
    // The expected order is a, b, d, c: depth-first, so b's dependency d comes before c. a's
    // second reference to b and its reference to itself add nothing.
    auto r = m.extract(0, true);
    EXPECT_EQ(r.written, (std::vector<std::string>{"a", "tree\\b", "d", "tree\\deep\\c"}));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(fixtures::readFile(m.file(i, ".meta")), fixtures::metaFile(m.built, i));

    // A dependency already in the tree is neither overwritten nor followed.
    fixtures::writeFile(m.file(1, ".meta"), "kept");
    fs::remove(m.file(2, ".meta"));
    fs::remove(m.file(3, ".meta"));
    r = m.extract(0, true);
    EXPECT_EQ(r.written, (std::vector<std::string>{"a", "tree\\deep\\c", "d"}));
    EXPECT_EQ(fixtures::readFile(m.file(1, ".meta")), "kept");
}

TEST(Extraction, ALongChainDoesNotExhaustTheStack) {
    // Each tag names the next one at byte 28, making a chain 100,000 deep. A walk that used one
    // call per level would risk exhausting the stack.
    const size_t n = 100000;
    fixtures::MapSpec spec;
    spec.tags.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto t = plain("bitm", "chain\\t" + std::to_string(i), 32, 0xE1750000u + uint32_t(i));
        if (i + 1 < n)
            t.ids.push_back({28, i + 1, true});
        spec.tags.push_back(std::move(t));
    }
    LoadedWindowMap m(spec);
    auto r = m.extract(0, true);
    // tagsWritten counts every tag in the chain, and the last one written is the deepest.
    EXPECT_EQ(r.tagsWritten, int32_t(n));
    EXPECT_EQ(r.written.back(), "chain\\t99999");
    EXPECT_TRUE(fs::exists(m.file(n - 1, ".xml")));
}

TEST(Extraction, NamesThatWouldLeaveTheFolderAreRefused) {
    fixtures::MapSpec spec;
    spec.tags = {plain("bitm", "ok", 64, 0xE1750000), plain("bitm", "..\\..\\escaped", 32, 0xE1760001),
                 plain("bitm", "", 32, 0xE1770002)};
    // Both dependencies of "ok" have names that cannot become a path inside out. Each adds a
    // problem and writes no file, and recursion still finishes "ok".
    spec.tags[0].ids = {{16, 1, true}, {32, 2, true}};
    LoadedWindowMap m(spec);
    auto r = m.extract(0, true);
    EXPECT_EQ(r.written, std::vector<std::string>{"ok"});
    ASSERT_EQ(r.problems.size(), 2u);
    EXPECT_NE(r.problems[0].find("cannot be used as a file path"), std::string::npos);
    EXPECT_FALSE(fs::exists(m.dir / "escaped.bitm.meta"));
    EXPECT_FALSE(fs::exists(m.dir.path().parent_path() / "escaped.bitm.meta"));
    // Extracting a refused tag directly also writes nothing and reports exactly one problem.
    auto direct = m.extract(1);
    EXPECT_EQ(direct.tagsWritten, 0);
    EXPECT_EQ(direct.problems.size(), 1u);
}

TEST(Extraction, AMapLoadedMeanwhileStopsTheRecursion) {
    fixtures::MapSpec spec;
    for (uint32_t i = 0; i < 3; ++i)
        spec.tags.push_back(plain("bitm", "t" + std::to_string(i), 64, 0xE1750000u + i));
    spec.tags[0].ids = {{16, 1, true}, {32, 2, true}};
    LoadedWindowMap m(spec);
    // With open false, the first tag is still written. The recursion then stops before its
    // dependencies and reports abandoned.
    m.open = false;
    auto r = m.extract(0, true);
    EXPECT_EQ(r.written, std::vector<std::string>{"t0"});
    EXPECT_TRUE(r.abandoned);
    // The window's own tables are used even when another map was read last.
    fixtures::MapSpec other;
    other.indexAddress = 0x10000000;
    other.tags = {plain("scnr", "x", 16, 1)};
    auto otherBuilt = fixtures::build(other);
    otherBuilt.writeTo(m.dir / "other.map");
    Map rebuildSource;
    rebuildSource.openFile(platform::FolderItem(m.dir / "other.map"));
    rebuildSource.readFile(); // now globalmagic and orderedTagArray describe "other"
    m.open = true;
    m.extract(0);
    EXPECT_EQ(fixtures::readFile(m.file(0, ".xml")), fixtures::structureFile(m.spec, m.built, 0, "Blood Gulch"));
}

TEST(Extraction, AFailedExtractionKeepsTheFilesAnEarlierOneWrote) {
    LoadedWindowMap m(fixtures::sampleMap(8, 64, 2));
    m.extract(3);
    const std::string meta = fixtures::readFile(m.file(3, ".meta"));
    const std::string xml = fixtures::readFile(m.file(3, ".xml"));
    // The extraction object is made while the map is still readable. Moving the map then makes the
    // meta read fail inside saveMeta.
    MetaExtraction x(m.source());
    fs::rename(m.mapPath, m.dir / "moved.map"); // the map can no longer be read
    auto r = x.saveMeta(m.tag(3), false, m.folder(), 0, 0);
    EXPECT_EQ(r.tagsWritten, 0);
    EXPECT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(fixtures::readFile(m.file(3, ".meta")), meta);
    EXPECT_EQ(fixtures::readFile(m.file(3, ".xml")), xml);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(m.dir / "out"))
        ++files;
    EXPECT_EQ(files, 2u + 2u); // two folders and the two files, no temporary left behind
}

TEST(Extraction, GetIntsReadsOnlyWhatTheFileHolds) {
    LoadedWindowMap m(fixtures::sampleMap(8, 64, 2));
    MetaExtraction x(m.source());
    // The count is in words: 4 words give 16 bytes, and int32(8) reads at byte 8 of that buffer.
    auto words = x.getInts(int32_t(m.built.tags[2].metaOffset), 4);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->size(), 16u);
    EXPECT_EQ(uint32_t(words->int32(8)), m.built.word(m.built.tags[2].metaOffset + 8));
    // A negative count, or a count larger than the file holds, gives nullptr instead of a short
    // buffer.
    EXPECT_EQ(x.getInts(0, -1), nullptr);
    EXPECT_EQ(x.getInts(0, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(x.getInts(-4, 1), nullptr); // an unsigned position far past the end
    fs::remove(m.mapPath);
    // Once the file is gone, even a 1-word read gives nullptr.
    EXPECT_EQ(x.getInts(0, 1), nullptr);
}

TEST(Extraction, TheButtonsSayWhatHappened) {
    LoadedWindowMap m(fixtures::sampleMap(8, 64, 2));
    const platform::FolderItem out(m.dir / "out");
    struct SaveCase {
        const char* what;
        std::optional<platform::FolderItem> folder;
        std::shared_ptr<Tag> tag;
        std::vector<std::string> shown;
    } saves[] = {
        {"cancelled", std::nullopt, m.tag(2), {}},
        {"no tag selected", out, nullptr, {}},
        {"folder gone", platform::FolderItem(m.dir / "gone"), m.tag(2), {}},
        {"extracted", out, m.tag(2), {"Finished Extracting"}},
    };
    // Cancelling, having no tag and a missing folder all show no message. Only a successful
    // extraction shows "Finished Extracting".
    for (auto& c : saves) {
        m.rec.messages.clear();
        saveMetaAction(m.source(), c.folder, c.tag, false);
        EXPECT_EQ(m.rec.messages, c.shown) << c.what;
    }
    // A tag whose name cannot become a path: its problem, and no "Finished Extracting".
    m.rec.messages.clear();
    // The copy is given a bad name so the window's tag stays unchanged for the inject cases below.
    auto bad = std::make_shared<Tag>(*m.tag(2));
    bad->name = "..\\x";
    saveMetaAction(m.source(), out, bad, false);
    ASSERT_EQ(m.rec.messages.size(), 1u);
    EXPECT_NE(m.rec.messages[0].find("cannot be used as a file path"), std::string::npos);

    const auto meta = platform::FolderItem(m.file(2, ".meta"));
    struct InjectCase {
        const char* what;
        std::function<void()> arrange;
        std::shared_ptr<Tag> tag;
        std::vector<std::string> shown;
    } injects[] = {
        {"relocated", [] {}, m.tag(2), {"Meta Injected"}},
        {"no tag selected", [] {}, nullptr, {}},
        {"structure file missing", [&] { fs::remove(m.file(2, ".xml")); }, m.tag(2),
         {"xmlr = nil", "The meta was written but not relocated: its structure file could not be read."}},
        {"offset 0 refused", [] {}, [&] { auto t = std::make_shared<Tag>(*m.tag(2)); t->offset = 0; return t; }(),
         {"The meta was not injected. The meta would be written over the map header (its offset is 0)."}},
        {"map gone", [&] { fs::remove(m.mapPath); }, m.tag(2),
         {"\u201Ctest.map\u201D has changed on disk since it was loaded. Load it again."}},
    };
    // The cases run in order and their arrangements stay in place. The .xml removed in the third
    // case is still missing for the offset-0 case, and the map is removed only in the last case so
    // the earlier cases can still read it.
    for (auto& c : injects) {
        c.arrange();
        m.rec.messages.clear();
        injectMetaAction(m.map, meta, c.tag);
        EXPECT_EQ(m.rec.messages, c.shown) << c.what;
    }
}

namespace {

// File steps that fail while it lives: creates, renames and links by the
// path they would make or replace, and writes by the file they go to.
struct Faults {
    // step returns true to make a file step fail. write returns how many of the n bytes reach the
    // file, so returning n / 2 makes a write stop part way.
    std::function<bool(platform::FileStep, const fs::path&)> step;
    std::function<size_t(const fs::path&, int64_t, size_t)> write;
    // Both hooks capture this, so fields set after construction are used. The destructor removes
    // the hooks, so faults apply only inside the scope that holds a Faults.
    Faults() {
        platform::setFileStepFaultHook([this](platform::FileStep s, const fs::path& p) { return step && step(s, p); });
        platform::BinaryStream::setWriteFaultHook(
            [this](const fs::path& p, int64_t at, size_t n) { return write ? write(p, at, n) : n; });
    }
    ~Faults() {
        platform::setFileStepFaultHook(nullptr);
        platform::BinaryStream::setWriteFaultHook(nullptr);
    }
};

// Compares only the final path component, so directory names cannot match.
bool endsWith(const fs::path& p, const std::string& tail) {
    const std::string s = p.filename().string();
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Sorted names compare directly with the expected pair. For example, "x.bitm.meta" sorts before
// "x.bitm.xml".
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(Extraction, AFailureWhileWritingOrPlacingTheFilesNeverLeavesAMixedPair) {
    LoadedWindowMap m(fixtures::sampleMap(8, 64, 2));
    const size_t t = 3;
    const fs::path meta = m.file(t, ".meta"), xml = m.file(t, ".xml");
    const std::string newMeta = fixtures::metaFile(m.built, t);
    const std::string newXml = fixtures::structureFile(m.spec, m.built, t, "Blood Gulch");
    using S = platform::FileStep;
    // Counts renames onto the structure file's own path. The first is the new file being placed;
    // the second is the old one being put back, and the last case makes only that second one fail.
    int xmlRenames = 0;
    struct Case {
        const char* what;
        bool oldPair;
        std::function<bool(S, const fs::path&)> step;
        std::function<size_t(const fs::path&, int64_t, size_t)> write;
        bool written;         // the new pair is in place
        const char* leftover; // the one extra file that may stay, named in the problem
    } cases[] = {
        {"a temporary file cannot be made", true, [](S s, const fs::path&) { return s == S::Create; }, nullptr,
         false, nullptr},
        {"the meta file's write stops part way", true, nullptr,
         [&](const fs::path& p, int64_t, size_t n) { return endsWith(p, ".tmp~") && p.string().find(".meta.") != std::string::npos ? n / 2 : n; },
         false, nullptr},
        {"the structure file's write stops part way", true, nullptr,
         [&](const fs::path& p, int64_t, size_t n) { return endsWith(p, ".tmp~") && p.string().find(".xml.") != std::string::npos ? n / 2 : n; },
         false, nullptr},
        {"no hard links: the old structure file is moved aside instead", true,
         [](S s, const fs::path&) { return s == S::Link; }, nullptr, true, nullptr},
        {"no hard links, and it cannot be moved aside either", true,
         [](S s, const fs::path& p) { return s == S::Link || (s == S::Rename && endsWith(p, ".old~")); }, nullptr,
         false, nullptr},
        {"the new structure file cannot be renamed in", true,
         [&](S s, const fs::path& p) { return s == S::Rename && p == xml; }, nullptr, false, nullptr},
        {"the new meta file cannot be renamed in", true,
         [&](S s, const fs::path& p) { return s == S::Rename && p == meta; }, nullptr, false, nullptr},
        {"the new meta file cannot be renamed in, and there was no pair before", false,
         [&](S s, const fs::path& p) { return s == S::Rename && p == meta; }, nullptr, false, nullptr},
        {"the new meta file cannot be renamed in, nor the old structure file back", true,
         [&](S s, const fs::path& p) { return s == S::Rename && (p == meta || (p == xml && ++xmlRenames == 2)); },
         nullptr, false, ".old~"},
    };
    for (auto& c : cases) {
        // Each case starts from an empty folder, and only some cases get an old pair to replace.
        fs::remove_all(meta.parent_path());
        fs::create_directories(meta.parent_path());
        if (c.oldPair) {
            fixtures::writeFile(meta, "old meta");
            fixtures::writeFile(xml, "old xml");
        }
        xmlRenames = 0;
        ExtractionReport r;
        {
            // The Faults scope ends before any checks, so the checks read files without faults.
            Faults f;
            f.step = c.step;
            f.write = c.write;
            r = m.extract(t);
        }
        EXPECT_EQ(r.tagsWritten, c.written ? 1 : 0) << c.what;
        EXPECT_EQ(r.problems.size(), c.written ? 0u : 1u) << c.what;
        const auto files = filesIn(meta.parent_path());
        std::vector<std::string> pair;
        if (c.written || c.oldPair)
            pair = {meta.filename().string(), xml.filename().string()};
        // When the old structure file cannot be put back, it must survive as the one extra file.
        // The problem must name that file, and the old meta must be kept.
        if (c.leftover) {
            // The old structure file is kept under the name the problem gives.
            ASSERT_EQ(files.size(), 3u) << c.what;
            auto kept = std::find_if(files.begin(), files.end(), [&](const std::string& f) { return endsWith(f, c.leftover); });
            ASSERT_NE(kept, files.end()) << c.what;
            EXPECT_EQ(fixtures::readFile(meta.parent_path() / *kept), "old xml") << c.what;
            EXPECT_NE(r.problems[0].find(*kept), std::string::npos) << c.what << ": " << r.problems[0];
            EXPECT_EQ(fixtures::readFile(meta), "old meta") << c.what;
            continue;
        }
        // Any other outcome leaves no temporary or moved-aside file: either the new pair, the old
        // pair, or nothing.
        EXPECT_EQ(files, pair) << c.what; // nothing of the attempt left behind
        if (c.written) {
            EXPECT_EQ(fixtures::readFile(meta), newMeta) << c.what;
            EXPECT_EQ(fixtures::readFile(xml), newXml) << c.what;
        } else if (c.oldPair) {
            EXPECT_EQ(fixtures::readFile(meta), "old meta") << c.what;
            EXPECT_EQ(fixtures::readFile(xml), "old xml") << c.what;
        }
    }
}

TEST(Extraction, TwoExtractionsOfOneTagAtOnceEachWriteTheirOwnFiles) {
    LoadedWindowMap m(fixtures::sampleMap(8, 64, 2));
    const size_t t = 3;
    // The second extraction runs in the middle of the first one's writing,
    // as a batch thread may while the first yields.
    ExtractionReport inner;
    bool started = false;
    {
        Faults f;
        // The first write runs a whole extraction of the same tag before the outer one continues.
        // started stops the inner extraction's own writes from starting yet another one.
        f.write = [&](const fs::path&, int64_t, size_t n) {
            if (!started) {
                started = true;
                inner = m.extract(t);
            }
            return n;
        };
        auto outer = m.extract(t);
        EXPECT_EQ(outer.tagsWritten, 1);
        EXPECT_TRUE(outer.problems.empty()) << outer.problems[0];
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(inner.tagsWritten, 1);
    EXPECT_TRUE(inner.problems.empty());
    EXPECT_EQ(fixtures::readFile(m.file(t, ".meta")), fixtures::metaFile(m.built, t));
    EXPECT_EQ(fixtures::readFile(m.file(t, ".xml")), fixtures::structureFile(m.spec, m.built, t, "Blood Gulch"));
    // Both extractions succeeding still leaves exactly one .meta and one .xml.
    EXPECT_EQ(filesIn(m.file(t, ".meta").parent_path()).size(), 2u);
}

TEST(Extraction, InjectMetaNeverSaysNotInjectedOverAChangedMap) {
    LoadedWindowMap m(fixtures::sampleMap(8, 64, 2));
    m.extract(3);
    const platform::FolderItem meta(m.file(3, ".meta"));
    // Tag 3's meta is injected at tag 2's place, so the message's offset is tag 2's meta offset,
    // in hex.
    const uint32_t at = m.built.tags[2].metaOffset; // written over another tag's place
    struct Case {
        const char* what;
        size_t putBack; // how much of the write putting the old bytes back reaches the map
        std::string shown;
    } cases[] = {
        {"the old bytes are put back", SIZE_MAX,
         "The meta could not be written to the map. What had been written of it was undone: the map is as it was "
         "before."},
        {"they cannot be put back", 0,
         "The meta could not be written to the map, and the map's earlier bytes could not be put back: the map now "
         "holds part of the meta at offset 0x" + HexToDecimal::hexForm(at) + ". Restore the map from a copy before using it."},
    };
    for (const auto& c : cases) {
        m.rec.messages.clear();
        int writes = 0;
        {
            Faults f;
            f.write = [&](const fs::path& p, int64_t, size_t n) {
                // Writes to other files pass through. The first write to the map is cut in half,
                // and every later write, which puts the old bytes back, gets at most putBack
                // bytes: SIZE_MAX lets it through in full and 0 blocks it.
                return p != m.mapPath ? n : ++writes == 1 ? n / 2 : std::min(n, c.putBack);
            };
            injectMetaAction(m.map, meta, m.tag(2));
        }
        EXPECT_EQ(m.rec.messages, std::vector<std::string>{c.shown}) << c.what;
    }
}
