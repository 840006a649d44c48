/*
 * Tests a meta's reference file: records tagged rwcc, refl, lnid and refr, ended by "eof!", read
 * into a meta's markers and written back. It also tests the recursive export that writes each meta
 * next to its reference file. The table test feeds RefsFile bytes to loadRefsFrom and compares
 * markersOf's text and refsBytes. File tests run in a TempDir and read errors from a Recorder's
 * controller. The export tests check kept and umask-derived modes, kept access as root, one write
 * per tag per export id through a cycle, and a 30000-tag chain.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ExchangeSupport.h"
#include "tests/support/FileModeChecks.h"
#include "tests/support/KeptAccess.h"
#include "zindar/ExchangeFiles.h"

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

using namespace zindar;
using ztest::RefsFile;

namespace {

// Used here for the bare "eof!" file, the writer's output when no marker is kept.
std::vector<uint8_t> asBytes(const std::string& s) { return {s.begin(), s.end()}; }

// A file read back gives these markers, and written again gives `rewritten`
// (the writer's order: reflexives, lone identifiers, references, "eof!").
struct RefsCase {
    const char* what;
    std::vector<uint8_t> file;
    // Size of the zero-filled meta the markers are loaded into; a record that would reach past it
    // is dropped.
    uint32_t metaBytes;
    // markersOf's text: rwcc records show as R offset c count : translation, refl records as R
    // offset u0 : translation, lnid as L offset:class:name, refr as F offset:class:name:class
    // word.
    std::string markers;
    std::vector<uint8_t> rewritten;
    // In the last case the meta is 64 bytes. The rwcc at 60 needs 8 bytes, the lnid at 61 needs 4,
    // and the refr at 0xFFFFFFF8 would reach past 2^32, so 3 are dropped. rwcc at 56, refl at 60
    // and refr at 48 (48 + 16 = 64) still fit.
    size_t dropped = 0;
};

TEST(MetaRefs, ReadsAndWritesExactBytes) {
    // A name with multi-byte UTF-8 sequences, which must come back byte for byte.
    const std::string utf8 = "bitmaps\\gr\xC3\xBCn \xE6\xBC\xA2";
    // The expected rewrite follows the writer's order, not the file's. In the fourth case the
    // refr, lnid, rwcc read in is written back as rwcc, lnid, refr.
    std::vector<RefsCase> cases = {
        {"no markers", RefsFile().eof().bytes, 64, "", asBytes("eof!")},
        {"a chunky reflexive", RefsFile().rwcc(8, 3, 0x40).eof().bytes, 64, "R8c3:64 ",
         {'r', 'w', 'c', 'c', 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0, 0x40, 'e', 'o', 'f', '!'}},
        {"a non-chunky pair", RefsFile().refl(4, 0x20).refl(8, 0x24).eof().bytes, 64, "R4u0:32 R8u0:36 ",
         RefsFile().refl(4, 0x20).refl(8, 0x24).eof().bytes},
        {"a name outside ASCII, then more records",
         RefsFile().refr(16, "bitm", utf8).lnid(40, "mod2", "models\\rock").rwcc(0, 1, 8).eof().bytes, 64,
         "R0c1:8 L40:mod2:models\\rock F16:bitm:" + utf8 + ":6269746d ",
         RefsFile().rwcc(0, 1, 8).lnid(40, "mod2", "models\\rock").refr(16, "bitm", utf8).eof().bytes},
        {"unknown words between records are passed over one by one",
         RefsFile().tag("junk").word(7).lnid(0, "bitm", "a").tag("xxxx").eof().bytes, 64, "L0:bitm:a ",
         RefsFile().lnid(0, "bitm", "a").eof().bytes},
        {"no eof!: read to the end", RefsFile().lnid(0, "bitm", "a").lnid(4, "bitm", "b").bytes, 64,
         "L0:bitm:a L4:bitm:b ", RefsFile().lnid(0, "bitm", "a").lnid(4, "bitm", "b").eof().bytes},
        {"records after eof! are not read", RefsFile().lnid(0, "bitm", "a").eof().lnid(4, "bitm", "b").bytes, 64,
         "L0:bitm:a ", RefsFile().lnid(0, "bitm", "a").eof().bytes},
        {"shorter than a word", {'r', 'w', 'c'}, 64, "", asBytes("eof!")},
        {"a record cut short ends the reading, earlier ones stay",
         [] {
             auto b = RefsFile().lnid(0, "bitm", "a").rwcc(8, 3, 0x40).bytes;
             // Cutting the last 3 bytes leaves the rwcc record without its final word. Reading
             // stops there, and the lnid before it is kept.
             b.resize(b.size() - 3);
             return b;
         }(),
         64, "L0:bitm:a ", RefsFile().lnid(0, "bitm", "a").eof().bytes},
        {"a name without its zero byte",
         [] {
             auto b = RefsFile().refl(0, 4).lnid(4, "bitm", "abc").bytes;
             // Removing the name's terminating zero byte leaves the lnid record incomplete, so
             // only the refl before it survives.
             b.pop_back();
             return b;
         }(),
         64, "R0u0:4 ", RefsFile().refl(0, 4).eof().bytes},
        {"a last word that is a tag ends there", RefsFile().refl(0, 4).tag("refr").bytes, 64, "R0u0:4 ",
         RefsFile().refl(0, 4).eof().bytes},
        // Markers must lie inside the meta they describe.
        {"markers outside the meta are dropped",
         RefsFile().rwcc(56, 1, 0).rwcc(60, 1, 0).refl(60, 0).lnid(61, "bitm", "a").refr(48, "bitm", "b")
             .refr(0xFFFFFFF8u, "bitm", "c").eof().bytes,
         64, "R56c1:0 R60u0:0 F48:bitm:b:6269746d ",
         RefsFile().rwcc(56, 1, 0).refl(60, 0).refr(48, "bitm", "b").eof().bytes, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The meta's contents do not matter here; only its size decides which markers fit.
        std::vector<uint8_t> bytes(c.metaBytes, 0);
        auto meta = Meta::fromBuffer(bytes.data(), c.metaBytes);
        // The return value counts the records dropped for not fitting in the meta.
        EXPECT_EQ(meta->loadRefsFrom(c.file), c.dropped);
        EXPECT_EQ(ztest::markersOf(*meta), c.markers);
        // Every case's rewrite ends in "eof!", also where the input lacked it or was cut short.
        EXPECT_EQ(meta->refsBytes(), c.rewritten);
    }
}

TEST(MetaRefs, FileWriteAndFailedRead) {
    fixtures::TempDir dir;
    ztest::Recorder rec;
    std::vector<uint8_t> bytes(32, 0);
    auto meta = Meta::fromBuffer(bytes.data(), 32);
    ztest::writeBytes(dir / "in.ehmrf", RefsFile().rwcc(8, 3, 0x40).lnid(0, "bitm", "x").eof().bytes);
    // Reading and then writing a well-formed file must reproduce it exactly, with no error
    // reported.
    ASSERT_TRUE(meta->loadRefs(dir / "in.ehmrf", rec.controller));
    ASSERT_TRUE(meta->writeRefsToFile(dir / "out.ehmrf", rec.controller));
    EXPECT_EQ(ztest::readBytes(dir / "out.ehmrf"), ztest::readBytes(dir / "in.ehmrf"));
    EXPECT_TRUE(rec.errors().empty());

    // An unreadable file keeps the markers.
    EXPECT_FALSE(meta->loadRefs(dir / "missing.ehmrf", rec.controller));
    // A failed open reports one error and leaves the markers read earlier in place.
    EXPECT_EQ(rec.errors(), std::vector<std::string>{"Failed to open a meta reference file."});
    EXPECT_EQ(ztest::markersOf(*meta), "R8c3:64 L0:bitm:x ");
    // A folder in the way of the output.
    std::filesystem::create_directory(dir / "taken.ehmrf");
    // A directory at the output path makes the open fail, and the error is reported through the
    // controller.
    EXPECT_FALSE(meta->writeRefsToFile(dir / "taken.ehmrf", rec.controller));
    EXPECT_EQ(rec.errors().back(), "Meta reference output file wouldn't open.");
}

// A map of four bitmaps: a names b, b names a (a cycle), c names itself,
// d names nothing.
fixtures::MapSpec cycleSpec() {
    fixtures::MapSpec s = ztest::smallSpec();
    auto bitm = [](const std::string& name) { return ztest::tagSpec("bitm", name, 48, 0x05); };
    auto a = bitm("cyc\\a"), b = bitm("cyc\\b"), c = bitm("cyc\\c"), d = bitm("cyc\\d");
    // The second number is the position in s.tags of the tag named. After smallSpec's tags, a, b,
    // c and d sit at 5, 6, 7 and 8, so a names b, b names a, and c names itself.
    a.ids = {{16, 6, true}};
    b.ids = {{16, 5, true}};
    c.ids = {{32, 7, false}};
    for (auto* t : {&a, &b})
        std::fill_n(t->meta.begin() + 12, 4, 0);
    s.tags.insert(s.tags.end(), {a, b, c, d});
    return s;
}

// An exported meta and its reference file: one that stands keeps its mode
// (as one emptied would), and a new one gets what a create with 0666, or
// for the reference file 0644, gives under the umask.
TEST(MetaRefs, AnExportKeepsTheModeOfWhatItReplacesAndANewOneHasTheUmasksMode) {
    auto built = fixtures::build(cycleSpec());
    ztest::ExchangeDoc d(built.bytes);
    Meta& a = *d.entry("cyc\\a")->value().meta;
    // kSingleWrite exports just this meta and its reference file, without following its
    // references.
    auto exportOnce = [&](const std::filesystem::path& folder) {
        a.writeRecursive(folder, Meta::kSingleWrite, "a.bitm", d.doc.getTags(), d.rec.controller);
    };
    // For each mode, a first export creates both files, chmod sets the mode, and a second export
    // over them must leave that mode.
    for (const unsigned mode : fixtures::kReplacedModes) {
        SCOPED_TRACE(mode);
        fixtures::TempDir dir;
        exportOnce(dir.path());
        for (const char* name : {"a.bitm", "a.bitm.ehmrf"})
            ::chmod((dir / name).c_str(), mode);
        exportOnce(dir.path());
        EXPECT_EQ(fixtures::modeOf(dir / "a.bitm"), mode);
        EXPECT_EQ(fixtures::modeOf(dir / "a.bitm.ehmrf"), mode);
    }
    // Fresh files must get 0666 under the umask for the meta and 0644 under it for the reference
    // file. For example, umask 002 gives 0664 and 0644.
    const struct {
        mode_t umask;
        unsigned meta, refs;
    } fresh[] = {{022, 0644, 0644}, {077, 0600, 0600}, {002, 0664, 0644}};
    for (const auto& c : fresh) {
        SCOPED_TRACE(c.umask);
        fixtures::TempDir dir;
        EXPECT_EQ(fixtures::underUmask(c.umask,
                                       [&] {
                                           exportOnce(dir.path());
                                           // Adds 1 for a wrong meta mode and 2 for a wrong
                                           // reference file mode, so a failure shows which file.
                                           return int(fixtures::modeOf(dir / "a.bitm") != c.meta) +
                                                  2 * int(fixtures::modeOf(dir / "a.bitm.ehmrf") != c.refs);
                                       }),
                  0)
            << "1: the meta, 2: its reference file";
    }
    EXPECT_TRUE(d.rec.errors().empty());
}

TEST(MetaRefs, AnExportKeepsWhoMayReadWhatItReplaces) {
    // Acting as other users needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    auto built = fixtures::build(cycleSpec());
    ztest::ExchangeDoc d(built.bytes);
    const std::vector<uint8_t> meta = d.entry("cyc\\a")->value().meta->data();
    for (const auto& [what, asked] : {std::pair{"an exported meta", 0666u}, std::pair{"a meta reference file", 0644u}}) {
        SCOPED_TRACE(what);
        fixtures::TempDir dir;
        // notKept writes an earlier file, replaces it through writeFileAtomically with the asked
        // mode, and must report no difference in who may read it.
        EXPECT_EQ(fixtures::notKept(
                      dir.path(), "a.bitm", [](const std::filesystem::path& f) { fixtures::writeFile(f, "earlier"); },
                      [&, asked = asked](const std::filesystem::path& f) { return writeFileAtomically(f, meta, asked); }),
                  std::vector<std::string>{});
    }
}

TEST(MetaRefs, RecursiveExportWritesEachTagOncePerExport) {
    auto built = fixtures::build(cycleSpec());
    ztest::ExchangeDoc d(built.bytes);
    fixtures::TempDir dir;
    std::vector<std::string> paths;
    // Each write of a file is seen as a new file in place of a removed one.
    auto exported = [&] {
        // Lists the regular files below dir as sorted relative paths. It then removes the cyc
        // folder so the next export's files are seen as new.
        std::vector<std::string> out;
        for (auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
            if (f.is_regular_file())
                out.push_back(f.path().lexically_relative(dir.path()).string());
        std::sort(out.begin(), out.end());
        std::filesystem::remove_all(dir / "cyc");
        return out;
    };
    for (const char* name : {"cyc\\a", "cyc\\c"}) {
        Meta& m = *d.entry(name)->value().meta;
        // A new export id is taken for each export. The call after the write moves the counter on
        // before the next name.
        uint32_t id = d.doc.getSearchId();
        m.writeRecursive(dir.path(), id, std::string(name) + ".bitm", d.doc.getTags(), d.rec.controller);
        // writeRecursive stamps the starting meta's lastid with the export id.
        EXPECT_EQ(m.lastid, id);
        d.doc.getSearchId();
    }
    // Both reached once: the test is that it ends, with lastid set on both.
    EXPECT_EQ(d.entry("cyc\\b")->value().meta->lastid, 1u);
    auto first = exported();
    EXPECT_EQ(first, (std::vector<std::string>{"cyc/a.bitm", "cyc/a.bitm.ehmrf", "cyc/b.bitm", "cyc/b.bitm.ehmrf",
                                               "cyc/c.bitm", "cyc/c.bitm.ehmrf"}));

    // A later export with a larger number writes them again; single writes
    // leave lastid alone.
    Meta& a = *d.entry("cyc\\a")->value().meta;
    a.writeRecursive(dir.path(), Meta::kSingleWrite, "cyc\\a.bitm", d.doc.getTags(), d.rec.controller);
    // A single write leaves lastid at 1, the id of a's first export.
    EXPECT_EQ(a.lastid, 1u);
    EXPECT_EQ(exported(), (std::vector<std::string>{"cyc/a.bitm", "cyc/a.bitm.ehmrf"}));
    a.writeRecursive(dir.path(), 1, "cyc\\a.bitm", d.doc.getTags(), d.rec.controller);
    // An export with id 1, the id a already carries, writes nothing.
    EXPECT_TRUE(exported().empty());
    // The larger id 2 reaches a and, through the cycle, b again: four files.
    a.writeRecursive(dir.path(), 2, "cyc\\a.bitm", d.doc.getTags(), d.rec.controller);
    EXPECT_EQ(exported().size(), 4u);
    EXPECT_TRUE(d.rec.errors().empty());
}

TEST(MetaRefs, LongReferenceChainExportsWithoutDeepRecursion) {
    // Each tag names the next: the walk must not recurse once per tag.
    fixtures::MapSpec s = ztest::smallSpec();
    const size_t first = s.tags.size(), n = 30000;
    for (size_t i = 0; i < n; ++i) {
        auto t = ztest::tagSpec("bitm", "chain\\" + std::to_string(i), 16, 0x07);
        t.ident = 0xF0000000u + uint32_t(i); // the default serials run out past a few thousand tags
        // Each tag but the last names the next one at offset 12.
        if (i + 1 < n)
            t.ids = {{12, first + i + 1, false}};
        s.tags.push_back(t);
    }
    auto built = fixtures::build(s);
    ztest::ExchangeDoc d(built.bytes);
    fixtures::TempDir dir;
    d.entry("chain\\0")->value().meta->writeRecursive(dir.path(), 1, "chain\\0.bitm", d.doc.getTags(),
                                                      d.rec.controller);
    // The last tag's file exists only if the walk reached the chain's end.
    EXPECT_TRUE(std::filesystem::exists(dir / ("chain/" + std::to_string(n - 1) + ".bitm")));
    EXPECT_TRUE(d.rec.errors().empty());
}

} // namespace
