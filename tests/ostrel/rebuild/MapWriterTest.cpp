/*
 * Runs MapBuilder::BuildMap end to end on source maps and tag trees written to temporary folders,
 * then checks the rebuilt file byte by byte: the copied header and data, the new index, the names
 * and metas, and the relocated pointers and identifiers. Other tests hold it to its failure rules:
 * one message equal to outcome.failure, C-locale wording under a German locale, no partial or
 * .tmp~ files, and an earlier rebuild left as it was. Quiet collects the messages and beeps the
 * build gives. commandKeyDown, which the scan calls per tag, is the hook the tests use to stall
 * the scan or throw from inside it. The round trip also checks that repeated builds give the same
 * bytes and that the event pump runs only on the calling thread, whether many cores are usable or
 * one.
 */
#include "tests/ostrel/rebuild/Quiet.h"
#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/rebuild/SourceMap.h"
#include "tests/support/SyntheticMap.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <system_error>
#include <sched.h>
#include <thread>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

using rebuildtest::Quiet;

// Reads the four bytes at `at` in host byte order; at + 4 must lie within b.
uint32_t word(const std::string& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Turns a backslash tag name into its tree file path: "ui\\shell\\bg" with class "bitm" becomes
// "ui/shell/bg.bitm.meta".
std::string treeFile(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p + "." + cls + ".meta";
}

// A structure file with carriage-return line ends and only the Tag element, so it lists no
// reflexives or other items to patch. Its Tag value is the 12 class bytes that appear in the index
// entry.
const std::string kEmptyStructure =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- t -->\r<Results>\r\t<Tag>mtibFFFFFFFF</Tag>\r</Results>\r";

using rebuildtest::sourceAt;

// A source map with a tag tree of one bitmap beside it.
void oneTagTree(const fs::path& dir) {
    // The index sits at offset 1000000, far past the 2048-byte header that the build keeps.
    sourceAt(dir / "bloodgulch.map", 1000000);
    fixtures::writeFile(dir / "abcd.bitm.meta", std::string(64, '\0'));
    fixtures::writeFile(dir / "abcd.bitm.xml", kEmptyStructure);
}

} // namespace

TEST(MapWriter, TheTimeItTookIsWrittenTheSameUnderACommaDecimalLocale) {
    // SKIP_WITHOUT skips the test where the comma-decimal locale cannot be set.
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    fixtures::TempDir dir("seconds");
    oneTagTree(dir.path());
    Quiet quiet;
    MapBuilder b;
    b.defaultFolder = dir.path();
    // The scan asks once per tag: it lasts a tick at least, so the seconds have a fraction.
    b.commandKeyDown = [] {
        // Spins and yields the CPU until the tick count moves or ten million tries pass, then lets
        // the scan go on.
        const int64_t from = platform::ticks();
        for (int i = 0; i < 10000000 && platform::ticks() == from; ++i)
            sched_yield();
        return false;
    };
    const std::string root = dir.path().string() + "/";
    const auto outcome = b.BuildMap(root + "bloodgulch.map", {root + "abcd.bitm.meta"});
    ASSERT_TRUE(outcome.written) << outcome.failure;
    ASSERT_EQ(quiet.messages.size(), 1u);
    // The seconds must print with a dot, never the locale's comma; an exponent part is allowed.
    EXPECT_TRUE(std::regex_search(quiet.messages[0], std::regex("^So far, it takes [0-9]+(\\.[0-9]+)?(e[-+][0-9]+)? seconds!$")))
        << quiet.messages[0];
}

TEST(MapWriter, ASystemErrorThatStopsTheRebuildIsToldInTheCLocalesWords) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    fixtures::TempDir dir("system-error");
    oneTagTree(dir.path());
    Quiet quiet;
    MapBuilder b;
    b.defaultFolder = dir.path();
    // As a thread that cannot be made throws.
    b.commandKeyDown = []() -> bool { throw std::system_error(EAGAIN, std::generic_category()); };
    const std::string root = dir.path().string() + "/";
    const auto outcome = b.BuildMap(root + "bloodgulch.map", {root + "abcd.bitm.meta"});
    EXPECT_FALSE(outcome.written);
    // The EAGAIN text is the C locale's, not the German one, and it ends with a full stop.
    EXPECT_EQ(outcome.failure, "The map was not rebuilt: Resource temporarily unavailable.");
}

// A file system error names its files beside the C locale's words.
TEST(MapWriter, AFileSystemErrorThatStopsTheRebuildNamesItsFiles) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    fixtures::TempDir dir("file-system-error");
    oneTagTree(dir.path());
    const std::string root = dir.path().string() + "/";
    // ENOENT is the cause in both cases, which differ only in how many paths the exception
    // carries.
    const std::error_code gone(ENOENT, std::generic_category());
    struct Case {
        const char* what;
        std::filesystem::filesystem_error thrown;
        std::string failure;
    };
    const Case cases[] = {
        {"one file", std::filesystem::filesystem_error("scan", root + "sub", gone),
         "The map was not rebuilt: No such file or directory: \u201C" + root + "sub\u201D."},
        {"two files", std::filesystem::filesystem_error("rename", root + "a", root + "b", gone),
         "The map was not rebuilt: No such file or directory: \u201C" + root + "a\u201D, \u201C" + root + "b\u201D."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quiet quiet;
        MapBuilder b;
        b.defaultFolder = dir.path();
        // The lambda captures the case by reference and throws a copy of its exception from inside
        // the scan.
        b.commandKeyDown = [&c]() -> bool { throw c.thrown; };
        const auto outcome = b.BuildMap(root + "bloodgulch.map", {root + "abcd.bitm.meta"});
        EXPECT_FALSE(outcome.written);
        // Each path sits in curly quotes, and two paths are joined by a comma and a space.
        EXPECT_EQ(outcome.failure, c.failure);
    }
}

TEST(MapWriter, LaysOutTheWorkedExample) {
    fixtures::TempDir dir("layout");
    const auto source = sourceAt(dir / "bloodgulch.map", 1000000);
    ASSERT_EQ(source.indexOffset, 1000000u);
    // Byte values that change from position to position make a shifted or truncated copy show.
    std::string metaA(1004, '\0'), metaB(202, '\0');
    for (size_t i = 0; i < metaA.size(); ++i)
        metaA[i] = static_cast<char>(i * 31);
    for (size_t i = 0; i < metaB.size(); ++i)
        metaB[i] = static_cast<char>(i * 17 + 3);
    fixtures::writeFile(dir / "abcd.bitm.meta", metaA);
    fixtures::writeFile(dir / "abcd.bitm.xml", kEmptyStructure);
    fixtures::writeFile(dir / "ef.bitm.meta", metaB);
    fixtures::writeFile(dir / "ef.bitm.xml", kEmptyStructure);

    Quiet quiet;
    MapBuilder b;
    b.defaultFolder = dir.path();
    const std::string root = dir.path().string() + "/";
    const auto outcome = b.BuildMap(root + "bloodgulch.map", {root + "abcd.bitm.meta", root + "ef.bitm.meta"});
    ASSERT_TRUE(outcome.written) << outcome.failure;
    EXPECT_EQ(outcome.output, dir / "bloodgulch.map.rebuild.map");
    ASSERT_EQ(quiet.messages.size(), 1u);
    EXPECT_EQ(quiet.messages[0].rfind("So far, it takes ", 0), 0u);
    EXPECT_EQ(quiet.messages[0].substr(quiet.messages[0].size() - 9), " seconds!");
    EXPECT_EQ(quiet.beeps, 1);
    // The build leaves an empty debug.txt beside the source.
    EXPECT_TRUE(fs::exists(dir / "debug.txt"));
    EXPECT_EQ(fs::file_size(dir / "debug.txt"), 0u);

    const std::string out = fixtures::readFile(outcome.output);
    const std::string in = source.string();
    const uint32_t M = source.magic;
    // The 40-byte index header sits at 1000000 and the two 32-byte entries run to 1000104. The
    // names "abcd\0ef\0" run to 1000112, followed by each meta less its last four bytes (1000 and
    // 198). The file ends at 1000112 + 1000 + 198 = 1001310.
    ASSERT_EQ(out.size(), 1001310u);
    EXPECT_EQ(word(out, 8), 1001310u);  // decomp_len
    // metadatasize runs from the index offset to the end: 1001310 - 1000000.
    EXPECT_EQ(word(out, 20), 1310u);    // metadatasize
    EXPECT_TRUE(out.substr(2048, 1000000 - 2048) == in.substr(2048, 1000000 - 2048));
    std::string headerIn = in.substr(0, 2048), headerOut = out.substr(0, 2048);
    // The two words the build rewrites are masked with 'x', so the rest of the header must match
    // exactly.
    headerIn.replace(8, 4, 4, 'x'), headerOut.replace(8, 4, 4, 'x');
    headerIn.replace(20, 4, 4, 'x'), headerOut.replace(20, 4, 4, 'x');
    EXPECT_EQ(headerOut, headerIn);
    // The index header: the source's, counting two tags.
    EXPECT_EQ(word(out, 1000000 + 12), 2u);
    // Every other word of the 40-byte index header is the source's.
    for (size_t at : {0, 4, 8, 16, 20, 24, 28, 32, 36})
        if (at != 12) {
            EXPECT_EQ(word(out, 1000000 + at), word(in, 1000000 + at)) << at;
        }
    const struct {
        size_t entry;
        uint32_t ident, name, meta;
    } entries[] = {{1000040, 0xE1740000u, 1000104, 1000112}, {1000072, 0xE1750001u, 1000109, 1001112}};
    // The name and meta fields hold file offsets plus the source's magic. "ef" starts at 1000109,
    // five bytes after "abcd\0" begins, and metaB starts right after metaA's 1000 kept bytes.
    for (const auto& e : entries) {
        EXPECT_EQ(out.substr(e.entry, 12), "mtib" + std::string(8, '\xFF'));
        EXPECT_EQ(word(out, e.entry + 12), e.ident);
        EXPECT_EQ(word(out, e.entry + 16), e.name + M);
        EXPECT_EQ(word(out, e.entry + 20), e.meta + M);
        EXPECT_EQ(word(out, e.entry + 24), 0u);
        EXPECT_EQ(word(out, e.entry + 28), 0u);
    }
    EXPECT_EQ(out.substr(1000104, 8), std::string("abcd\0ef\0", 8));
    EXPECT_EQ(out.substr(1000112, 1000), metaA.substr(0, 1000));
    EXPECT_EQ(out.substr(1001112, 198), metaB.substr(0, 198));
    // Nothing but the rebuilt map is left beside the source.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp~"), std::string::npos) << e.path();
}

TEST(MapWriter, OddOffsetsAndEmptyIndexes) {
    // end is the offset where the file must stop; firstName and firstMeta are the first entry's
    // offsets, unused when there are no tags.
    const struct Case {
        uint32_t indexAt;
        std::vector<std::pair<std::string, size_t>> tags; // name, .meta length
        uint32_t firstName, firstMeta, end;
    } cases[] = {
        {0x10000, {}, 0, 0, 0x10000 + 40},
        // Names end one past a multiple of 4: three zero bytes before the first meta.
        {0x10000, {{"abcd", 9}, {"efgh", 12}}, 0x10000 + 104, 0x10000 + 116, 0x10000 + 116 + 5 + 8},
        {0x10000, {{"a", 4}}, 0x10000 + 72, 0x10000 + 76, 0x10000 + 76},
    };
    // With no tags the file ends after the 40-byte header. With "abcd" and "efgh" the entries end
    // at +104, the names take 10 bytes to +114 and the first meta starts at +116, the next
    // multiple of four; the two metas then keep 9 - 4 and 12 - 4 bytes. A 4-byte meta for "a"
    // keeps nothing, so the file ends where that meta starts, +76.
    for (const auto& c : cases) {
        fixtures::TempDir dir("odd");
        const auto source = sourceAt(dir / "m.map", c.indexAt);
        std::vector<std::string> chosen;
        std::string metas;
        for (const auto& [name, length] : c.tags) {
            // Each meta is filled with its name's first letter so the metas can be told apart.
            std::string bytes(length, static_cast<char>(name[0]));
            fixtures::writeFile(dir / (name + ".bitm.meta"), bytes);
            fixtures::writeFile(dir / (name + ".bitm.xml"), kEmptyStructure);
            chosen.push_back(dir.path().string() + "/" + name + ".bitm.meta");
            // Only the part before each meta's last four bytes is expected, with the kept parts
            // back to back.
            metas += bytes.substr(0, length - 4);
        }
        Quiet quiet;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(dir.path().string() + "/m.map", chosen);
        ASSERT_TRUE(outcome.written) << outcome.failure;
        const std::string out = fixtures::readFile(outcome.output);
        EXPECT_EQ(word(out, 8), c.end);
        EXPECT_EQ(word(out, 20), c.end - c.indexAt);
        EXPECT_EQ(word(out, c.indexAt + 12), c.tags.size());
        // The file ends where its header says, shorter than its source or not.
        EXPECT_EQ(out.size(), c.end);
        // The source is longer than any of these outputs, so the output must not keep the source's
        // tail.
        EXPECT_LT(out.size(), source.bytes.size());
        if (out.size() > c.end) {
            EXPECT_EQ(out.substr(c.end), std::string(out.size() - c.end, '\0'));
        }
        if (!c.tags.empty()) {
            EXPECT_EQ(word(out, c.indexAt + 40 + 16) - source.magic, c.firstName);
            EXPECT_EQ(word(out, c.indexAt + 40 + 20) - source.magic, c.firstMeta);
            EXPECT_EQ(out.substr(c.firstMeta, metas.size()), metas);
            for (uint32_t at = c.indexAt + 40 + 32 * static_cast<uint32_t>(c.tags.size()); at < c.firstName; ++at)
                EXPECT_EQ(out[at], '\0');
        }
    }
}

TEST(MapWriter, RebuildRoundTripRelocatesPointersAndIdentifiers) {
    fixtures::TempDir dir("roundtrip");
    fixtures::MapSpec spec = fixtures::sampleMap(60, 320, 7);
    const auto source = fixtures::build(spec);
    source.writeTo(dir / "bloodgulch.map");
    const std::string root = dir.path().string() + "/";
    std::vector<std::string> chosen;
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& t = spec.tags[i];
        // Structure BSP tags are left out of the tree, so references to them must come out as the
        // null identifier.
        if (t.cls == "sbsp")
            continue;
        const fs::path meta = dir / treeFile(t.name, t.cls);
        fs::create_directories(meta.parent_path());
        fixtures::writeFile(meta, fixtures::metaFile(source, i));
        fixtures::writeFile(fs::path(meta).replace_extension(".xml"),
                            fixtures::structureFile(spec, source, i, "Blood Gulch"));
        chosen.push_back(root + treeFile(t.name, t.cls));
    }
    // Chosen last first: the closure pulls in what each depends on ahead of it.
    std::reverse(chosen.begin(), chosen.end());

    Quiet quiet;
    MapBuilder b;
    b.defaultFolder = dir.path();
    const auto outcome = b.BuildMap(root + "bloodgulch.map", chosen);
    ASSERT_TRUE(outcome.written) << outcome.failure;
    const std::string out = fixtures::readFile(outcome.output);

    Map rebuilt;
    rebuilt.openFile(platform::FolderItem(outcome.output));
    rebuilt.readFile();
    // The read tags start at slot 1, so the count and the loop skip slot 0.
    const size_t n = rebuilt.tags.size() - 1;
    ASSERT_EQ(n, chosen.size());
    std::map<std::string, std::shared_ptr<Tag>> byName;
    for (size_t k = 1; k <= n; ++k) {
        // Identifiers follow index order with the serial pair (0xE174 + k - 1) << 16 | k - 1.
        EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(rebuilt.tags[k]->ident)),
                  (0xE174u + uint32_t(k - 1)) << 16 | uint32_t(k - 1));
        byName[rebuilt.tags[k]->classA + ":" + rebuilt.tags[k]->name] = rebuilt.tags[k];
    }
    EXPECT_EQ(rebuilt.intMagic, source.magic);
    // The data from 0x800 up to the index is the source's, unchanged.
    EXPECT_TRUE(out.substr(0x800, source.indexOffset - 0x800) ==
                source.string().substr(0x800, source.indexOffset - 0x800));

    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& t = spec.tags[i];
        if (t.cls == "sbsp")
            continue;
        auto hit = byName.find(t.cls + ":" + t.name);
        ASSERT_NE(hit, byName.end()) << t.name;
        const auto& r = *hit->second;
        const std::string was = fixtures::metaFile(source, i);
        // The expected bytes are the source meta less its last four, with two kinds of change.
        // Each pointer becomes the tag's new offset plus the target's place within the meta plus
        // the magic, and each identifier becomes its target's new one.
        std::string expect = was.substr(0, was.size() - 4);
        const uint32_t at = static_cast<uint32_t>(r.offset);
        for (const auto& p : t.pointers)
            std::memcpy(expect.data() + p.location, &(const uint32_t&)(uint32_t(at + p.target + source.magic)), 4);
        for (const auto& id : t.ids) {
            const auto& target = spec.tags[id.tag];
            if (target.cls == "sbsp") {
                // Not in the new index: the null identifier, not the old number.
                const uint32_t none = 0xFFFFFFFFu;
                std::memcpy(expect.data() + id.location, &none, 4);
                continue;
            }
            const uint32_t ident = static_cast<uint32_t>(static_cast<int32_t>(byName.at(target.cls + ":" + target.name)->ident));
            std::memcpy(expect.data() + id.location, &ident, 4);
        }
        EXPECT_EQ(out.substr(at, expect.size()), expect) << t.name;
    }

    // The same source and choices give the same bytes.
    MapBuilder again;
    again.defaultFolder = dir.path();
    ASSERT_TRUE(again.BuildMap(root + "bloodgulch.map", chosen).written);
    EXPECT_TRUE(fixtures::readFile(outcome.output) == out);

    // The tree is read on worker threads; the event loop is pumped all along,
    // and only on the thread that runs the rebuild.
    std::atomic<int> pumps{0}, elsewhere{0};
    const auto self = std::this_thread::get_id();
    // An interval of 0 lets the pump run at every chance, so even a short build calls it.
    platform::setPumpInterval(0);
    // Calls made on the test's thread count on pumps; calls from any other thread count on
    // elsewhere.
    platform::setEventPump([&] { ++(std::this_thread::get_id() == self ? pumps : elsewhere); });
    MapBuilder pumped;
    pumped.defaultFolder = dir.path();
    const bool written = pumped.BuildMap(root + "bloodgulch.map", chosen).written;
    // The pump and interval are reset before the assertion, since a failing ASSERT returns at once
    // and would leave them set for later tests.
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
    ASSERT_TRUE(written);
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(fixtures::readFile(outcome.output) == out);

    // Held to one core, the rebuild reads the tree on its own thread: the
    // same bytes, and the event loop still served.
    cpu_set_t all, one;
    // Keeps the full mask for restoring, then builds a mask holding only the first allowed CPU.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The builder must now see exactly one usable core.
    EXPECT_EQ(platform::usableCores(), 1);
    pumps = 0;
    platform::setPumpInterval(0);
    platform::setEventPump([&] { ++(std::this_thread::get_id() == self ? pumps : elsewhere); });
    MapBuilder pinned;
    pinned.defaultFolder = dir.path();
    const bool pinnedWritten = pinned.BuildMap(root + "bloodgulch.map", chosen).written;
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
    // Restored before the assertions, for the same reason as the pump.
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_TRUE(pinnedWritten);
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(fixtures::readFile(outcome.output) == out);
}

TEST(MapWriter, RefusesWhatWouldCorruptAndLeavesNoPartialMap) {
    fixtures::TempDir dir("refuse");
    sourceAt(dir / "m.map", 0x10000);
    const std::string root = dir.path().string() + "/";
    // The meta is 64 bytes long, so a reflexive at 0x400 lies past its end.
    fixtures::writeFile(dir / "a.bitm.meta", std::string(64, 'a'));
    // An item past the meta's end: injection refuses it.
    fixtures::writeFile(dir / "a.bitm.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- t -->\r<Results>\r\t<Map>x</Map>\r"
                        "\t<Tag>mtibFFFFFFFF</Tag>\r\t<Filename>a</Filename>\r\t<Reflexive>\r"
                        "\t\t<Location>0x400</Location>\r\t\t<Translation>0x10</Translation>\r"
                        "\t\t<ChunkCount>1</ChunkCount>\r\t</Reflexive>\r</Results>\r");
    // A file already at the output path must survive every refused build byte for byte.
    const fs::path earlier = dir / "m.map.rebuild.map";
    fixtures::writeFile(earlier, "an earlier rebuild");
    const struct {
        std::string map;
        std::vector<std::string> chosen;
    } cases[] = {
        {root + "m.map", {root + "a.bitm.meta"}},
        {root + "missing.map", {}},
        {"", {}},
    };
    // The cases are a structure that injection refuses, a source that does not exist and an empty
    // path. Each must give exactly one message, the same text as the failure.
    for (const auto& c : cases) {
        Quiet quiet;
        MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(c.map, c.chosen);
        EXPECT_FALSE(outcome.written) << c.map;
        ASSERT_EQ(quiet.messages.size(), 1u) << c.map;
        EXPECT_EQ(quiet.messages[0], outcome.failure);
        EXPECT_TRUE(fixtures::readFile(earlier) == "an earlier rebuild");
    }
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp~"), std::string::npos) << e.path();
    // A source too short for its own index.
    fixtures::writeFile(dir / "short.map", fixtures::readFile(dir / "m.map").substr(0, 0x10010));
    Quiet quiet;
    MapBuilder b;
    b.defaultFolder = dir.path();
    EXPECT_FALSE(b.BuildMap(root + "short.map", {}).written);
    // A refused build leaves no output file where none was before.
    EXPECT_FALSE(fs::exists(dir / "short.map.rebuild.map"));
}

TEST(MapWriter, AStructureBspEntryKeepsTheSourceBytesBelowTheIndex) {
    fixtures::TempDir dir("bsp");
    const auto source = sourceAt(dir / "m.map", 0x1000);
    const std::string root = dir.path().string() + "/";
    // The BSP's meta fills the room from 0x800 to the index; the source's
    // bytes there are kept all the same.
    fixtures::writeFile(dir / "b.sbsp.meta", std::string(0x800 + 4, 'B'));
    // A bare Results element holding just the Tag is enough for this structure file.
    fixtures::writeFile(dir / "b.sbsp.xml", "<Results><Tag>psbsFFFFFFFF</Tag></Results>");
    fixtures::writeFile(dir / "a.bitm.meta", std::string(20, 'a'));
    fixtures::writeFile(dir / "a.bitm.xml", kEmptyStructure);
    Quiet quiet;
    MapBuilder b;
    b.defaultFolder = dir.path();
    const auto outcome = b.BuildMap(root + "m.map", {root + "b.sbsp.meta", root + "a.bitm.meta"});
    ASSERT_TRUE(outcome.written) << outcome.failure;
    const std::string out = fixtures::readFile(outcome.output);
    EXPECT_TRUE(out.substr(0x800, 0x1000 - 0x800) == source.string().substr(0x800, 0x1000 - 0x800));
    // Both tags are counted, though only the bitm has meta in the output.
    EXPECT_EQ(word(out, 0x1000 + 12), 2u);
    EXPECT_EQ(out.substr(0x1000 + 40, 4), "psbs");
    EXPECT_EQ(word(out, 0x1000 + 40 + 20), 0u); // no meta address
    // Names "b\0a\0" from 0x1068; the bitm meta right after them at 0x106C.
    EXPECT_EQ(out.substr(0x1068, 4), std::string("b\0a\0", 4));
    // The bitm entry is the second one, 32 bytes on, at 0x1000 + 72.
    EXPECT_EQ(word(out, 0x1000 + 72 + 20), 0x106Cu + source.magic);
    EXPECT_EQ(out.substr(0x106C, 16), std::string(16, 'a'));
    // The file ends after the bitm's 20 - 4 = 16 kept bytes, so none of the BSP's meta follows the
    // index either.
    EXPECT_EQ(word(out, 8), 0x106Cu + 16);
}
