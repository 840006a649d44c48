/*
 * Tests importing meta files into a loaded map document through importMeta, importFromFile and
 * importRecursive. Each test builds a small map with the fixtures and wraps it in an ExchangeDoc,
 * whose recorder keeps the alerts and whose choose calls queue the answers the file and folder
 * panels give. The tests then check the index, the tag groups, the identifier counter and the
 * recorded messages. Meta files are written into a temporary folder beside their ".ehmrf"
 * reference files. The last test exports a scenario from one map, imports it into another, and
 * checks that every other tag comes back byte for byte once moved back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ExchangeSupport.h"
#include "zindar/ExchangeFiles.h"

using namespace zindar;
using ztest::ExchangeDoc;
using ztest::RefsFile;

namespace {

namespace fs = std::filesystem;

// Gives one text per recorded alert, in order. For the generic heading "An error ocurred." it
// takes the informative text instead, so each entry is the specific message a row can match.
std::vector<std::string> shown(const ztest::Recorder& rec) {
    std::vector<std::string> out;
    for (const auto& a : rec.alerts)
        out.push_back(a.messageText == "An error ocurred." ? a.informativeText : a.messageText);
    return out;
}

// A meta file and its reference file below `base`.
void metaFile(const fs::path& file, size_t bytes, const RefsFile& refs, bool withRefs = true) {
    // The meta holds `bytes` copies of 0x31. The reference file name appends ".ehmrf" to the whole
    // name, so a.bitm gets a.bitm.ehmrf. With withRefs false no reference file is written, which
    // the "no reference file" row relies on.
    ztest::writeBytes(file, std::vector<uint8_t>(bytes, 0x31));
    if (withRefs)
        ztest::writeBytes(fs::path(file.string() + ".ehmrf"), refs.bytes);
}

// One row of the import table. The setup writes files and queues panel answers, and alerts lists
// the expected leading text of each alert in order. added, idSteps and newGroups are how much the
// index, the identifier counter (in units of kIdStep) and the group count must grow.
struct ImportRow {
    const char* what;
    std::function<void(const fs::path& base, ExchangeDoc&)> setup; // files and panel answers
    std::vector<std::string> alerts;
    size_t added;
    uint32_t idSteps; // how far the identifier counter moved
    size_t newGroups;
};

TEST(Import, OutcomesAsATable) {
    // Queues two answers: the meta file, then the base folder, given twice. With the default empty
    // base, root / "" names the temporary folder itself, so every file under it lies below the
    // base.
    auto pick = [](const char* file, const char* base = "") {
        return [=](const fs::path& root, ExchangeDoc& d) {
            d.choose(root / file);
            d.choose(root / base, root / base);
        };
    };
    // Chains a file-writing step and a panel step into one setup, run in that order.
    auto with = [](std::function<void(const fs::path&)> make, std::function<void(const fs::path&, ExchangeDoc&)> then) {
        return [=](const fs::path& root, ExchangeDoc& d) {
            make(root);
            then(root, d);
        };
    };
    // A 32-byte meta whose reference file holds one refl entry at offset 0.
    auto plain = [](const char* file) {
        return [=](const fs::path& root) { metaFile(root / file, 32, RefsFile().refl(0, 8).eof()); };
    };
    // Expected when the imported class has no group yet; the rows that see it also expect one new
    // group.
    const std::string noType = "No tags of type zzzz already in the file.";
    // With no choose at all the file panel is cancelled, and with only the file chosen the folder
    // panel is. "inner" must not count as below "in", so being below the base goes by whole path
    // parts. A missing reference file still leaves the spent identifier and the new zzzz group
    // behind while adding no entry.
    std::vector<ImportRow> rows = {
        {"file panel cancelled", [](const fs::path&, ExchangeDoc&) {}, {}, 0, 0, 0},
        {"folder panel cancelled", with(plain("a.bitm"), [](const fs::path& root, ExchangeDoc& d) { d.choose(root / "a.bitm"); }),
         {}, 0, 0, 0},
        {"a class the map holds", with(plain("x/a.bitm"), pick("x/a.bitm")), {}, 1, 1, 0},
        {"a class the map lacks", with(plain("x/a.zzzz"), pick("x/a.zzzz")), {noType}, 1, 1, 1},
        {"an unreadable file", pick("x/none.bitm"), {"Failed to open the meta file: "}, 0, 0, 0},
        {"no reference file: the identifier and the new group stay",
         with([](const fs::path& root) { metaFile(root / "a.zzzz", 8, RefsFile(), false); }, pick("a.zzzz")),
         {noType, "Failed to open a meta reference file."}, 0, 1, 1},
        {"a file outside the base folder", with(plain("out/a.bitm"), pick("out/a.bitm", "in")),
         {"The meta file "}, 0, 0, 0},
        {"a folder sharing the base's first letters", with(plain("inner/a.bitm"), pick("inner/a.bitm", "in")),
         {"The meta file "}, 0, 0, 0},
        {"a file without extension", with(plain("x/noext"), pick("x/noext")), {"The meta file "}, 0, 0, 0},
    };
    // Each row gets a fresh map, a fresh temporary folder and an "in" subfolder that the
    // outside-the-base rows use as their base.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto built = fixtures::build(ztest::smallSpec());
        ExchangeDoc d(built.bytes);
        fixtures::TempDir dir;
        fs::create_directories(dir / "in");
        row.setup(dir.path(), d);
        // Counts are taken after the setup and before the import, so each expectation is a
        // difference.
        const size_t entries = d.doc.getIndex().size(), groups = d.doc.getTags().size();
        const uint32_t biggest = d.doc.getBiggestId();
        d.doc.importMeta();
        // Each alert is given by the start of its text: some name a path.
        std::vector<std::string> got = shown(d.rec);
        ASSERT_EQ(got.size(), row.alerts.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].rfind(row.alerts[i], 0), 0u) << got[i];
        EXPECT_EQ(d.doc.getIndex().size(), entries + row.added);
        // The tag count in the index header must follow the number of entries.
        EXPECT_EQ(uint32_t(d.doc.getIndexHeader().tagcount), entries + row.added);
        EXPECT_EQ(d.doc.getBiggestId(), biggest + row.idSteps * MyDocument::kIdStep);
        EXPECT_EQ(d.doc.getTags().size(), groups + row.newGroups);
        // Constructing an ExchangeDoc from the saved bytes loads the map again, new tag included.
        if (row.added) // a saved map with the new tag loads again
            ExchangeDoc again(d.save());
    }
}

// The same file imported twice yields two entries with the same name and distinct identifiers.
TEST(Import, IdentifiersGroupsAndParents) {
    auto built = fixtures::build(ztest::smallSpec());
    ExchangeDoc d(built.bytes);
    fixtures::TempDir dir;
    std::vector<const Tag*> reloads;
    size_t fronts = 0;
    // The listeners count how often a group is reloaded and how often the window is brought to the
    // front; each import here does each once.
    d.doc.tagSelect().setReloadListener([&](const Tag* t) { reloads.push_back(t); });
    d.rec.controller.setFrontWindowListener([&](MyDocument*) { ++fronts; });
    metaFile(dir / "weapons/a.weap", 24, RefsFile().lnid(4, "mod2", "models\\rock").eof());
    const uint32_t biggest = d.doc.getBiggestId();
    Index* first = d.doc.importFromFile(dir / "weapons/a.weap", dir.path());
    // A relative path is taken below the base folder, so it names the same file as the absolute
    // path above.
    Index* second = d.doc.importFromFile("weapons/a.weap", dir.path()); // a relative path: below the base
    ASSERT_TRUE(first && second);
    // Each import moves the identifier on by 0x10001 in this map: the first gets biggest +
    // 0x10001, the second biggest + 0x20002.
    EXPECT_EQ(first->value().id, biggest + 0x10001);
    EXPECT_EQ(second->value().id, biggest + 0x20002);
    // The name is the path below the base, written with backslashes and without its extension.
    EXPECT_EQ(first->value().name, "weapons\\a");
    EXPECT_EQ(second->value().name, "weapons\\a");
    // Slots 1 and 2 of tagclass hold item and obje, the parent classes of weap.
    EXPECT_EQ(uint32_t(first->value().tagclass[1]), fixtures::classWord("item"));
    EXPECT_EQ(uint32_t(first->value().tagclass[2]), fixtures::classWord("obje"));
    // Each new entry is appended at the end of the index.
    EXPECT_EQ(d.doc.getIndex().back().get(), second);
    EXPECT_TRUE(d.rec.alerts.empty());
    EXPECT_EQ(fronts, 2u);
    ASSERT_EQ(reloads.size(), 2u);
    // The weapon group keeps its name order.
    const Tag* weap = reloads[0];
    // Three entries: the map's own weapons\gun plus both imports. "weapons\a" sorts before
    // "weapons\gun", and the two equal names keep their import order.
    ASSERT_EQ(weap->refcount(), 3);
    EXPECT_EQ(weap->index(0), first);
    EXPECT_EQ(weap->index(1), second);
    EXPECT_EQ(weap->index(2)->value().name, "weapons\\gun");

    // An extension of three letters is padded with a space, as "snd " is.
    metaFile(dir / "sound/b.snd", 8, RefsFile().eof());
    Index* sound = d.doc.importFromFile(dir / "sound/b.snd", dir.path());
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->value().classCode(), fixtures::classWord("snd "));
    // The padding space is kept when the class turns back into an extension, giving "sound/b.snd
    // ".
    EXPECT_EQ(MyDocument::fsFromTag(sound->value().classCode(), sound->value().name), fs::path("sound/b.snd "));

    // Saved, each new tag holds the identifier of the tag it names.
    ExchangeDoc again(d.save());
    const Index* a = nullptr;
    for (const auto& e : again.doc.getIndex())
        if (e->value().id == first->value().id)
            a = e.get();
    ASSERT_TRUE(a);
    // Offset 4 held the lnid naming models\rock in the reference file. After save and reload it
    // holds that tag's identifier in this map.
    EXPECT_EQ(ztest::wordAt(a->value().meta->data(), 4), again.entry("models\\rock")->value().id);
}

// Neither top leaves room for another step of 0x10001: 0xFFFEFFFE + 0x10001 reaches 0xFFFFFFFF,
// and 0xFFFFFFF0 + 0x10001 would carry past 32 bits. Each import is refused with one error, and
// the counter stays at top.
TEST(Import, IdentifierCounterNeverWraps) {
    for (uint32_t top : {0xFFFEFFFEu, 0xFFFFFFF0u}) {
        SCOPED_TRACE(top);
        fixtures::MapSpec s = ztest::smallSpec();
        // Raising tag 4's identifier sets the counter, as the check on getBiggestId below shows.
        s.tags[4].ident = top;
        auto built = fixtures::build(s);
        ExchangeDoc d(built.bytes);
        fixtures::TempDir dir;
        metaFile(dir / "a.bitm", 8, RefsFile().eof());
        EXPECT_EQ(d.doc.importFromFile(dir / "a.bitm", dir.path()), nullptr);
        EXPECT_EQ(d.doc.getBiggestId(), top);
        ASSERT_EQ(d.rec.errors().size(), 1u);
        EXPECT_EQ(d.rec.errors()[0].rfind("No identifier is left for another tag", 0), 0u);
    }
}

// pathFromPath normalizes the path and drops only the last extension. It returns nothing when the
// path is not strictly below the base: a ".." climbing out, a sibling such as tagsmore that only
// shares letters, another root, or the base itself. A trailing slash on the base changes nothing,
// and a dot in a folder name is kept.
TEST(Import, TagNamesFromPaths) {
    struct Case {
        const char* path;
        const char* base;
        std::optional<std::string> name;
    };
    std::vector<Case> cases = {
        {"/x/tags/a/b/c.bitm", "/x/tags", "a\\b\\c"},
        {"/x/tags/a/b/c.bitm", "/x/tags/", "a\\b\\c"},
        {"/x/tags/a.b/c", "/x/tags", "a.b\\c"},
        {"/x/tags/c.d.bitm", "/x/tags", "c.d"},
        {"/x/tags/./a/../c.bitm", "/x/tags", "c"},
        {"/x/tags/../c.bitm", "/x/tags", std::nullopt},
        {"/x/tagsmore/c.bitm", "/x/tags", std::nullopt},
        {"/y/c.bitm", "/x/tags", std::nullopt},
        {"/x/tags", "/x/tags", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyDocument::pathFromPath(c.path, c.base), c.name) << c.path << " in " << c.base;
    std::string error;
    // fsFromTag refuses a name whose ".." parts climb above its root and writes the reason into
    // the optional error string.
    EXPECT_FALSE(MyDocument::fsFromTag(fixtures::classWord("bitm"), "a\\..\\..\\b", &error));
    EXPECT_NE(error.find("cannot be used as a file path"), std::string::npos);
    // Backslashes become path separators and the class word becomes the extension.
    EXPECT_EQ(MyDocument::fsFromTag(fixtures::classWord("bitm"), "a\\b\\c"), fs::path("a/b/c.bitm"));
}

// File t_i refers to t_{i+1} at offset 0 and back to t0 at offset 4, forming a chain of 20 with a
// loop. Only t0 to t17 are imported, the back reference to t0 brings no second import, and
// reaching the depth limit raises no alert.
TEST(Import, RecursiveImportStopsBelowDepthSeventeen) {
    auto built = fixtures::build(ztest::smallSpec());
    ExchangeDoc d(built.bytes);
    fixtures::TempDir dir;
    for (int i = 0; i < 20; ++i)
        metaFile(dir / ("chain/t" + std::to_string(i) + ".bitm"), 16,
                 RefsFile().lnid(0, "bitm", "chain\\t" + std::to_string(i + 1)).lnid(4, "bitm", "chain\\t0").eof());
    d.choose(dir / "chain/t0.bitm");
    d.choose(dir.path(), dir.path());
    d.doc.importRecursive();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(d.entry("chain\\t" + std::to_string(i)) != nullptr, i <= 17) << i;
    EXPECT_TRUE(d.rec.alerts.empty());
}

// A missing file is reported once per reference and in reference order, so gone\one appears twice.
// A tag the map already holds is passed over, and a name climbing above its root is refused as a
// file path.
TEST(Import, RecursiveImportReportsEachMissingFile) {
    auto built = fixtures::build(ztest::smallSpec());
    ExchangeDoc d(built.bytes);
    fixtures::TempDir dir;
    metaFile(dir / "top.weap", 64,
             RefsFile()
                 .refr(0, "bitm", "gone\\one")
                 .refr(16, "bitm", "bitmaps\\grass") // held by the map: passed over
                 .refr(32, "bitm", "gone\\one")
                 .lnid(48, "mod2", "gone\\%s%n%x") // shown as it stands, never read as a format
                 .lnid(52, "mod2", "..\\..\\etc\\passwd")
                 .eof());
    d.choose(dir / "top.weap");
    d.choose(dir.path(), dir.path());
    d.doc.importRecursive();
    EXPECT_NE(d.entry("top"), nullptr);
    // The expected path is the reference name with backslashes turned into separators and its
    // class as extension, below the chosen folder.
    const std::string one = "Failed to open the meta file: " + (dir / "gone/one.bitm").string();
    auto errors = d.rec.errors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], one);
    EXPECT_EQ(errors[1], one);
    EXPECT_EQ(errors[2], "Failed to open the meta file: " + (dir / "gone/%s%n%x.mod2").string());
    EXPECT_NE(errors[3].find("cannot be used as a file path"), std::string::npos);
}

// A tag exported with its references from one map and imported into another
// takes that map's identifiers by class and name and its own new place;
// nothing else of the map changes but where things lie.
TEST(Import, RoundTripBetweenMaps) {
    auto a = fixtures::build(ztest::smallSpec());
    ExchangeDoc docA(a.bytes);
    fixtures::TempDir dir;
    // Map A's scenario is exported with its references into the temporary folder.
    Index* scnrA = docA.entry("levels\\test\\test");
    docA.doc.tagSelect().selectEntry(scnrA);
    docA.choose(dir.path());
    docA.doc.recurseExport();

    // Map B differs in layout and identifiers. Its scenario is renamed, so the imported
    // levels\test\test is new; its meta and pointer change; and six extra bitmaps shift the
    // offsets.
    fixtures::MapSpec sb = ztest::smallSpec();
    sb.tags[0].name = "levels\\other\\other";
    sb.tags[0].meta.assign(128, 0x0A);
    sb.tags[0].pointers = {{20, 64, 1}};
    for (int i = 0; i < 6; ++i)
        sb.tags.push_back(ztest::tagSpec("bitm", "bitmaps\\extra" + std::to_string(i), 40, uint8_t(0x20 + i)));
    for (size_t i = 0; i < sb.tags.size(); ++i)
        sb.tags[i].ident = 0xE3000000u + uint32_t(sb.tags.size() - i) * 0x10001u;
    auto b = fixtures::build(sb);

    // plain is B untouched, and before is B saved and loaded again, the baseline for a map that
    // has also been through a save.
    ExchangeDoc plain(b.bytes);
    ExchangeDoc before(plain.save());
    ExchangeDoc docB(b.bytes);
    docB.choose(dir / "levels/test/test.scnr");
    docB.choose(dir.path(), dir.path());
    docB.doc.importRecursive();
    // Only the scenario is new; its references resolve to tags B already holds.
    EXPECT_EQ(docB.doc.getIndex().size(), plain.doc.getIndex().size() + 1); // the rest is there already
    ExchangeDoc after(docB.save());
    EXPECT_TRUE(after.rec.alerts.empty());

    const map_index& mine = after.entry("levels\\test\\test")->value();
    const uint32_t magicB = after.doc.getIndexHeader().magic;
    // The new scenario takes B's biggest identifier plus one step.
    EXPECT_EQ(mine.id, before.doc.getBiggestId() + 0x10001);
    // Word 8 holds an address rewritten for the scenario's new place: its file offset plus B's
    // magic plus 48.
    EXPECT_EQ(ztest::wordAt(mine.meta->data(), 8), mine.fileoff + magicB + 48);
    // Offset 16 keeps the reference's class, while offsets 28 and 40 take B's identifiers for
    // bitmaps\grass and models\rock.
    EXPECT_EQ(ztest::wordAt(mine.meta->data(), 16), fixtures::classWord("bitm"));
    EXPECT_EQ(ztest::wordAt(mine.meta->data(), 28), after.entry("bitmaps\\grass")->value().id);
    EXPECT_EQ(ztest::wordAt(mine.meta->data(), 40), after.entry("models\\rock")->value().id);
    EXPECT_NE(after.entry("bitmaps\\grass")->value().id, scnrA->value().id);
    // Put back at A's address with A's identifiers, it is A's meta again.
    std::vector<uint8_t> back = mine.meta->data();
    ASSERT_EQ(back.size(), scnrA->value().meta->data().size());
    EXPECT_FALSE(mine.meta->repackInto(back, scnrA->value().fileoff + docA.doc.getIndexHeader().magic,
                                       docA.doc.getTags()));
    // A reference read from a reference file carries no name address: that
    // word is written as 0.
    EXPECT_EQ(ztest::wordAt(back, 20), 0u);
    // Once the name address is copied from A, every byte matches A's meta.
    std::copy_n(scnrA->value().meta->data().begin() + 20, 4, back.begin() + 20);
    EXPECT_EQ(back, scnrA->value().meta->data());

    // Every other tag: the same bytes once moved back to where it was.
    for (const auto& e : before.doc.getIndex()) {
        const map_index& old = e->value();
        const map_index* now = nullptr;
        for (const auto& f : after.doc.getIndex())
            if (f->value().id == old.id)
                now = &f->value();
        ASSERT_TRUE(now) << old.name;
        EXPECT_EQ(now->name, old.name);
        EXPECT_EQ(std::vector<int32_t>(now->tagclass, now->tagclass + 3),
                  std::vector<int32_t>(old.tagclass, old.tagclass + 3));
        ASSERT_EQ(bool(now->meta), bool(old.meta)) << old.name;
        if (!old.meta)
            continue;
        std::vector<uint8_t> moved = now->meta->data();
        ASSERT_EQ(moved.size(), old.meta->data().size());
        EXPECT_FALSE(now->meta->repackInto(moved, old.fileoff + before.doc.getIndexHeader().magic,
                                           before.doc.getTags()));
        EXPECT_EQ(moved, old.meta->data()) << old.name;
    }
    // The block before the index is unchanged by the import.
    EXPECT_EQ(after.doc.getPrefixMeta()->data(), before.doc.getPrefixMeta()->data());
}

} // namespace
