/*
 * Tests the document's meta exchange actions: raw, full, recursive and batch export, unsafe and
 * safe inject, offset swap and meta copy. Each test builds a map fixture and loads it into an
 * ExchangeDoc. It then selects entries in the main outline and the swap drawer. Before calling the
 * action, it queues panel answers with choose and button indexes in alertAnswers, because each
 * panel or alert takes the next queued answer. Results are read back from files written to a
 * temporary folder, from the entries' bytes and markers, from the recorded alerts, and from the
 * map saved and loaded again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "ExchangeSupport.h"
#include "zindar/ExchangeFiles.h"

using namespace zindar;
using ztest::ExchangeDoc;
using ztest::RefsFile;

namespace {

namespace fs = std::filesystem;

// Every entry's meta as bytes and markers, and the bsp block: what an
// action that fails must leave as it was.
std::string snapshot(MyDocument& doc) {
    // Entries are walked in index order, so a reordering also changes the snapshot.
    std::string s;
    for (const auto& e : doc.getIndex()) {
        s += e->value().name + "|";
        // An entry without a meta adds only its name and a line break.
        if (e->value().meta) {
            const auto& b = e->value().meta->data();
            // Markers are included through markersOf, so a dropped or moved marker shows even when
            // the bytes stay the same.
            s += std::string(b.begin(), b.end()) + "|" + ztest::markersOf(*e->value().meta);
        }
        s += "\n";
    }
    // The bsp block adds only its byte length.
    return s + std::to_string(doc.getPrefixMeta()->data().size());
}

// Alerts as "message / informative", so a row can say what was shown.
std::vector<std::string> shown(const ztest::Recorder& rec) {
    std::vector<std::string> out;
    for (const auto& a : rec.alerts)
        out.push_back(a.messageText == "An error ocurred." ? a.informativeText : a.messageText);
    return out;
}

// These are the alert texts the rows expect. The copy rows show that copyMeta asks kCopyConfirm
// before it looks at either selection.
const std::string kNoTag = "No tag selected.";
const std::string kNoDrawer = "No tag selected in the swap drawer.";
const std::string kMismatchClass = "Those two tags do not have the same class.";
const std::string kMismatchExt = "That file's extension does not match the tag's.";
const std::string kCopyConfirm = "Are you sure you want to replace the meta?";

// Each Env builds the small map, makes a temporary folder and loads the map into an ExchangeDoc.
// Members initialize in declaration order, so built must stay above d, whose initializer reads
// built.bytes. e returns the entry of that name, or null.
struct Env {
    fixtures::BuiltMap built = fixtures::build(ztest::smallSpec());
    fixtures::TempDir dir;
    ExchangeDoc d{built.bytes};
    Index* e(const char* name) { return d.entry(name); }
};

// Describes one failing case. setup runs before the snapshot and action after it. alerts is the
// exact, ordered list of texts shown.
struct FailureRow {
    const char* what;
    std::function<void(Env&)> setup;
    std::function<void(MyDocument&)> action;
    std::vector<std::string> alerts;
};

TEST(ExchangeActions, FailuresChangeNothing) {
    // Turns a member-function pointer such as &MyDocument::rawExport into a callable on the
    // document.
    auto act = [](void (MyDocument::*f)()) { return [f](MyDocument& doc) { (doc.*f)(); }; };
    // Selects only in the main outline, so the swap drawer stays empty.
    auto select = [](const char* name) { return [name](Env& env) { env.d.doc.tagSelect().selectEntry(env.e(name)); }; };
    auto both = [](const char* a, const char* b) {
        return [a, b](Env& env) {
            env.d.doc.tagSelect().selectEntry(env.e(a));
            env.d.doc.swapDrawerTagSelect().selectEntry(env.e(b));
        };
    };
    auto nothing = [](Env&) {};
    // Puts the first class group row in the main outline and a real entry in the drawer, so the
    // kNoTag alert can come only from the group row.
    auto groupRow = [](Env& env) {
        env.d.doc.tagSelect().selectGroup(env.d.doc.getTags().front().get());
        env.d.doc.swapDrawerTagSelect().selectEntry(env.e("bitmaps\\grass"));
    };
    // Selects the entry, then runs make, which may write the file or set alertAnswers. Last, it
    // queues one panel answer for dir/file whose directory is dir.
    auto pick = [](const char* name, const char* file, std::function<void(Env&)> make = {}) {
        return [=](Env& env) {
            env.d.doc.tagSelect().selectEntry(env.e(name));
            if (make)
                make(env);
            env.d.choose(env.dir / file);
        };
    };
    // Rows that never call choose leave the answer queue empty, so the first panel is cancelled;
    // those rows expect no alert at all.
    std::vector<FailureRow> rows = {
        {"raw export, nothing selected", nothing, act(&MyDocument::rawExport), {kNoTag}},
        {"export, a class group row", groupRow, act(&MyDocument::export_), {kNoTag}},
        {"recursive export, nothing selected", nothing, act(&MyDocument::recurseExport), {kNoTag}},
        {"unsafe inject, nothing selected", nothing, act(&MyDocument::unsafeInject), {kNoTag}},
        {"safe inject, a class group row", groupRow, act(&MyDocument::safeInject), {kNoTag}},
        {"swap, a class group row", groupRow, act(&MyDocument::swapOffsets), {kNoTag}},
        {"copy, nothing selected", nothing, act(&MyDocument::copyMeta), {kCopyConfirm, kNoTag}},
        {"swap, nothing in the drawer", select("bitmaps\\grass"), act(&MyDocument::swapOffsets), {kNoDrawer}},
        {"copy, nothing in the drawer", select("bitmaps\\grass"), act(&MyDocument::copyMeta),
         {kCopyConfirm, kNoDrawer}},
        {"copy stopped at the confirmation, even without a selection",
         [](Env& env) { env.d.alertAnswers = {1}; }, act(&MyDocument::copyMeta), {kCopyConfirm}},
        {"raw export of the bsp entry", select("levels\\test\\test_bsp"), act(&MyDocument::rawExport),
         {"That tag's meta is not stored in this file."}},
        {"export of the bsp entry", select("levels\\test\\test_bsp"), act(&MyDocument::export_),
         {"That tag's meta is not stored in this file."}},
        {"export panel cancelled", select("bitmaps\\grass"), act(&MyDocument::export_), {}},
        {"batch export panel cancelled", nothing, act(&MyDocument::batchExport), {}},
        {"inject panel cancelled", select("bitmaps\\grass"), act(&MyDocument::safeInject), {}},
        {"export to a folder that does not exist", pick("bitmaps\\grass", "none/grass.bitm"),
         act(&MyDocument::export_), {"Failed to write that tag's data."}},
        {"swap of two classes, stopped", [&](Env& env) {
             // Swaps a bitm entry with a mod2 entry. Answer 1 to the class warning stops the swap,
             // while the default 0 goes on, as SwapAndCopySurviveASave shows.
             both("bitmaps\\grass", "models\\rock")(env);
             env.d.alertAnswers = {1};
         },
         act(&MyDocument::swapOffsets), {kMismatchClass}},
        {"copy of two classes, stopped", [&](Env& env) {
             // Here 0 accepts the copy confirmation, and then 1 stops at the class warning.
             both("bitmaps\\grass", "models\\rock")(env);
             env.d.alertAnswers = {0, 1};
         },
         act(&MyDocument::copyMeta), {kCopyConfirm, kMismatchClass}},
        {"inject of a file named in other letter case, stopped",
         pick("bitmaps\\grass", "grass.BITM", [](Env& env) {
             // The file's extension differs from the tag's only in letter case, which still warns,
             // and answer 1 stops the inject.
             ztest::writeBytes(env.dir / "grass.BITM", std::vector<uint8_t>(8, 1));
             env.d.alertAnswers = {1};
         }),
         act(&MyDocument::unsafeInject), {kMismatchExt}},
        {"inject of a file that cannot be read", pick("bitmaps\\grass", "missing.bitm"),
         act(&MyDocument::unsafeInject), {"Couldn't open that file."}},
        {"inject of a folder", pick("bitmaps\\grass", "sub.bitm", [](Env& env) { fs::create_directory(env.dir / "sub.bitm"); }),
         act(&MyDocument::safeInject), {"Couldn't open that file."}},
        // The new bytes come in only with their markers.
        {"safe inject without its reference file",
         pick("bitmaps\\grass", "grass.bitm",
              [](Env& env) { ztest::writeBytes(env.dir / "grass.bitm", std::vector<uint8_t>(200, 9)); }),
         act(&MyDocument::safeInject), {"Failed to open a meta reference file."}},
    };
    // Each row gets its own Env, so nothing a row writes, selects or queues reaches the next one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Env env;
        row.setup(env);
        // The snapshot is taken after setup, so only what the action itself does is compared.
        const std::string before = snapshot(env.d.doc);
        row.action(env.d.doc);
        EXPECT_EQ(shown(env.d.rec), row.alerts);
        EXPECT_EQ(snapshot(env.d.doc), before);
        // No action may create the missing folder named in the "none/grass.bitm" row.
        EXPECT_FALSE(fs::exists(env.dir / "none")) ;
        // Every way out of an action, failing ones included, must leave the loading panel down.
        EXPECT_FALSE(env.d.rec.controller.getLoadingPanel().visible());
    }
}

TEST(ExchangeActions, ExportsWriteTheMetaAndItsReferences) {
    Env env;
    Meta& grass = *env.e("bitmaps\\grass")->value().meta;
    env.d.doc.tagSelect().selectEntry(env.e("bitmaps\\grass"));
    // The answer is queued before the action, because the action opens its panel and takes the
    // front answer.
    env.d.choose(env.dir / "raw.bitm");
    env.d.doc.rawExport();
    // rawExport opens exactly one panel. It is titled for export, limited to the class extension,
    // and prefilled with the part of the tag name after the last backslash.
    ASSERT_EQ(env.d.panels.size(), 1u);
    EXPECT_EQ(env.d.panels[0].title, "Export");
    EXPECT_EQ(env.d.panels[0].nameFieldLabel, "Export meta:");
    EXPECT_EQ(env.d.panels[0].requiredFileType, "bitm");
    EXPECT_EQ(env.d.panels[0].nameFieldValue, "grass");
    EXPECT_EQ(ztest::readBytes(env.dir / "raw.bitm"), grass.data());
    // A raw export writes the meta bytes alone, with no reference file beside them.
    EXPECT_FALSE(fs::exists(env.dir / "raw.bitm.ehmrf"));

    env.d.choose(env.dir / "full.bitm");
    // export_ writes the same bytes as rawExport, plus a .ehmrf file holding refsBytes.
    env.d.doc.export_();
    EXPECT_EQ(env.d.panels.back().directory, env.dir.path()); // where the last panel was
    EXPECT_EQ(ztest::readBytes(env.dir / "full.bitm"), grass.data());
    EXPECT_EQ(ztest::readBytes(env.dir / "full.bitm.ehmrf"), grass.refsBytes());
    // Exporting leaves the markers as they were: one reflexive at offset 0, chunky, count 1,
    // translation 32.
    EXPECT_EQ(ztest::markersOf(grass), "R0c1:32 ");
    EXPECT_TRUE(env.d.rec.alerts.empty());
}

TEST(ExchangeActions, RecursiveExportFollowsTheTagsNamed) {
    Env env;
    env.d.doc.tagSelect().selectEntry(env.e("weapons\\gun"));
    // Recursive export is answered with a folder, not a file name.
    env.d.choose(env.dir.path());
    env.d.doc.recurseExport();
    // The document's search counter reads 2 after this one recursive export.
    EXPECT_EQ(env.d.doc.getSearchId(), 2u);
    EXPECT_FALSE(env.d.panels.back().canChooseFiles);
    EXPECT_TRUE(env.d.panels.back().canChooseDirectories && env.d.panels.back().canCreateDirectories);
    // Each tag reached from the gun goes to its backslash path as folders, with its class as the
    // extension and a reference file beside it.
    for (const char* f : {"weapons/gun.weap", "models/rock.mod2", "bitmaps/grass.bitm"}) {
        EXPECT_TRUE(fs::exists(env.dir / f)) << f;
        EXPECT_TRUE(fs::exists(env.dir / (std::string(f) + ".ehmrf"))) << f;
    }
    // Level tags the gun does not lead to are not written.
    EXPECT_FALSE(fs::exists(env.dir / "levels"));
    struct stat st {};
    ASSERT_EQ(::stat((env.dir / "weapons").c_str(), &st), 0);
    // The test expects the folder the export made to carry permission bits 0755.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // An entry without a meta writes nothing and shows nothing.
    fixtures::TempDir other;
    // The bsp entry has no meta here. Unlike rawExport, recurseExport neither writes nor alerts
    // for it.
    env.d.doc.tagSelect().selectEntry(env.e("levels\\test\\test_bsp"));
    env.d.choose(other.path());
    env.d.doc.recurseExport();
    EXPECT_TRUE(fs::is_empty(other.path()));
    EXPECT_TRUE(env.d.rec.alerts.empty());
}

// Tag names come from the map: none may put a file outside the chosen folder.
TEST(ExchangeActions, ExportsStayInsideTheChosenFolder) {
    // Four bitmap tags are added whose names climb out of the folder, start at the root, or mix
    // slashes with dot parts.
    fixtures::MapSpec s = ztest::smallSpec();
    for (const char* bad : {"..\\..\\escape", "\\rooted", "a/../../slash", "dots\\..\\..\\x"})
        s.tags.push_back(ztest::tagSpec("bitm", bad, 16, 0x06));
    auto built = fixtures::build(s);
    ExchangeDoc d(built.bytes);
    fixtures::TempDir outer;
    fs::path inner = outer / "in";
    fs::create_directory(inner);
    // The export goes into inner, a folder below outer, so a file that escapes by one level still
    // lands inside outer where the walk finds it.
    d.choose(inner);
    d.doc.batchExport();
    for (auto& f : fs::recursive_directory_iterator(outer.path()))
        EXPECT_EQ(f.path().string().rfind(inner.string(), 0), 0u) << f.path();
    EXPECT_TRUE(fs::exists(inner / "bitmaps/grass.bitm"));
    size_t refused = 0;
    for (const auto& m : d.rec.errors())
        refused += m.find("cannot be used as a file path") != std::string::npos;
    // Each of the four bad names is refused with its own error.
    EXPECT_EQ(refused, 4u);
    for (const auto& e : d.doc.getIndex())
        if (e->value().name.find("..") != std::string::npos || e->value().name[0] == '\\') {
            // A refused tag keeps lastid at 0.
            EXPECT_EQ(e->value().meta->lastid, 0u);
        }
}

TEST(ExchangeActions, BatchExportWritesEveryTagOnceAndSaysWhichWereSkipped) {
    fixtures::MapSpec s = ztest::smallSpec();
    // This is a second bitm with the same name as the existing grass, made of 24 bytes of 0x0D.
    auto dup = ztest::tagSpec("bitm", "bitmaps\\grass", 24, 0x0D);
    s.tags.push_back(dup);
    s.tags.push_back(ztest::tagSpec("mod2", "bitmaps\\grass", 24, 0x0E)); // same name, other class: its own file
    auto built = fixtures::build(s);
    ExchangeDoc d(built.bytes);
    fixtures::TempDir dir;
    d.choose(dir.path());
    d.doc.batchExport();
    // The bsp is exported from the prefix meta under the level's path, with the sbsp extension.
    EXPECT_EQ(ztest::readBytes(dir / "levels/test/test_bsp.sbsp"), d.doc.getPrefixMeta()->data());
    EXPECT_TRUE(fs::exists(dir / "levels/test/test_bsp.sbsp.ehmrf"));
    // The first of the two bitmaps is the file; the second is named as skipped.
    const Meta* first = nullptr;
    // The written file must hold the first bitm grass in index order, not the duplicate.
    for (const auto& e : d.doc.getIndex())
        if (e->value().name == "bitmaps\\grass" && e->value().classCode() == fixtures::classWord("bitm")) {
            first = e->value().meta.get();
            break;
        }
    EXPECT_EQ(ztest::readBytes(dir / "bitmaps/grass.bitm"), first->data());
    EXPECT_EQ(ztest::readBytes(dir / "bitmaps/grass.mod2"), std::vector<uint8_t>(24, 0x0E));
    // The duplicate is named in one summary error, by its name plus class extension.
    EXPECT_EQ(d.rec.errors(),
              std::vector<std::string>{"1 tag(s) were not exported, as an earlier tag of the same name and class "
                                       "gave the same file:\nbitmaps\\grass.bitm"});
    // Progress shown and taken down; no lastid changed by single writes.
    auto msgs = d.rec.view.messages();
    // The loading panel showed the export message and was taken down at the end.
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), "Exporting tag data."), msgs.end());
    EXPECT_FALSE(d.rec.controller.getLoadingPanel().visible());
    for (const auto& e : d.doc.getIndex())
        if (e->value().meta) {
            EXPECT_EQ(e->value().meta->lastid, 0u);
        }
}

// Each failed write of a batch alerts with the panel already down, and the
// batch goes on to the other tags.
TEST(ExchangeActions, ABatchExportsErrorAlertsShowWithTheLoadingPanelDown) {
    // Each case spoils one write: a name refused as a path, a folder where the meta file goes, or
    // a folder where its reference file goes.
    struct Case {
        const char* what;
        const char* bitmap; // a tag added to the map, or none
        std::function<void(const fs::path& folder)> inTheWay;
        std::string message;
    };
    // A folder at a file's path makes opening that file for writing fail.
    auto folderAt = [](const char* name) { return [name](const fs::path& f) { fs::create_directories(f / name); }; };
    const Case cases[] = {
        {"a name that cannot be a path", "..\\escape", [](const fs::path&) {},
         "The tag name \"..\\escape.bitm\" cannot be used as a file path: it has a \".\" or \"..\" part."},
        {"a folder where the meta goes", nullptr, folderAt("bitmaps/grass.bitm"), "Failed to write that tag's data."},
        {"a folder where its reference file goes", nullptr, folderAt("bitmaps/grass.bitm.ehmrf"),
         "Meta reference output file wouldn't open."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::MapSpec s = ztest::smallSpec();
        if (c.bitmap)
            s.tags.push_back(ztest::tagSpec("bitm", c.bitmap, 16, 0x06));
        auto built = fixtures::build(s);
        ExchangeDoc d(built.bytes);
        fixtures::TempDir dir;
        // The obstacle is made before the export runs.
        c.inTheWay(dir.path());
        d.choose(dir.path());
        d.doc.batchExport();
        // Each case gives exactly one error.
        EXPECT_EQ(d.rec.errors(), std::vector<std::string>{c.message});
        // The recorder notes, for each alert, whether the loading panel was up; the single alert
        // must find it down.
        EXPECT_EQ(d.rec.panelUp, std::vector<bool>{false}) << "the panel goes before the alert comes";
        const auto& events = d.rec.view.events;
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const ztest::PanelEvent& e) { return e.kind == "shown"; }))
            << "the panel was up for the export";
        EXPECT_FALSE(d.rec.controller.getLoadingPanel().visible());
        // rock is still written after the failed write, so the batch went on.
        EXPECT_EQ(ztest::readBytes(dir / "models/rock.mod2"), d.entry("models\\rock")->value().meta->data());
    }
}

TEST(ExchangeActions, InjectsTakeTheFileAndMarkersStayInside) {
    Env env;
    // grass starts with one reflexive at offset 0.
    Index* grass = env.e("bitmaps\\grass");
    Meta* before = grass->value().meta.get();
    env.d.doc.tagSelect().selectEntry(grass);
    // Unsafe: the old markers stay, but none past the new bytes.
    ztest::writeBytes(env.dir / "short.bitm", std::vector<uint8_t>(6, 3));
    env.d.choose(env.dir / "short.bitm");
    // Six bytes leave no room for that reflexive, so unsafe inject drops it and reports one
    // dropped marker.
    env.d.doc.unsafeInject();
    EXPECT_EQ(grass->value().meta->data(), std::vector<uint8_t>(6, 3));
    EXPECT_EQ(ztest::markersOf(*grass->value().meta), "");
    EXPECT_EQ(env.d.rec.errors(),
              std::vector<std::string>{"1 marker(s) lay outside the injected 6 bytes and were dropped."});
    env.d.rec.alerts.clear();
    // A file that keeps them in reach keeps them, with no message.
    ztest::writeBytes(env.dir / "long.bitm", std::vector<uint8_t>(64, 4));
    env.d.choose(env.dir / "long.bitm");
    env.d.doc.unsafeInject(); // no markers left to keep
    EXPECT_TRUE(env.d.rec.alerts.empty());

    // Safe: bytes and markers from the files, through a mismatch warning.
    ztest::writeBytes(env.dir / "new.BITM", std::vector<uint8_t>(40, 5));
    // The reference file holds a chunky reflexive at 0 with count 2 and translation 16, a
    // reference to rock at 20, and a reference at 30 named far.
    ztest::writeBytes(env.dir / "new.BITM.ehmrf",
                      RefsFile().rwcc(0, 2, 16).refr(20, "mod2", "models\\rock").refr(30, "mod2", "far").eof().bytes);
    // The upper-case extension brings the mismatch warning. With no alertAnswers queued, its
    // default answer lets the inject go on.
    env.d.choose(env.dir / "new.BITM");
    env.d.doc.safeInject();
    // The reference at 30 does not fit in the 40 bytes and is dropped, while the markers at 0 and
    // 20 are kept.
    EXPECT_EQ(shown(env.d.rec),
              (std::vector<std::string>{kMismatchExt, "1 marker(s) of the meta reference file " +
                                                          (env.dir / "new.BITM.ehmrf").string() +
                                                          " lie outside the meta's 40 bytes and were dropped."}));
    EXPECT_EQ(grass->value().meta->data(), std::vector<uint8_t>(40, 5));
    EXPECT_EQ(ztest::markersOf(*grass->value().meta), "R0c2:16 F20:mod2:models\\rock:6d6f6432 ");
    // Safe inject puts a new Meta object in place of the old one.
    EXPECT_NE(grass->value().meta.get(), before);

    // Saved and loaded again, the injected meta's words name this map's tags.
    auto saved = env.d.save();
    ExchangeDoc again(saved);
    const map_index& g = again.entry("bitmaps\\grass")->value();
    // Word 4 is the reflexive's address: the meta's file offset, plus the map's magic, plus its
    // translation 16.
    EXPECT_EQ(ztest::wordAt(g.meta->data(), 4), g.fileoff + again.doc.getIndexHeader().magic + 16);
    // The reference at 20 starts with rock's class word, and 12 bytes on, at 32, it holds rock's
    // identifier in this map.
    EXPECT_EQ(ztest::wordAt(g.meta->data(), 20), fixtures::classWord("mod2"));
    EXPECT_EQ(ztest::wordAt(g.meta->data(), 32), again.entry("models\\rock")->value().id);
}

TEST(ExchangeActions, SwapAndCopySurviveASave) {
    Env env;
    // These copies of the bytes are taken before any action, to compare with the saved map.
    auto bytesOf = [](Env& e, const char* n) { return e.e(n)->value().meta->data(); };
    const auto grass = bytesOf(env, "bitmaps\\grass"), rock = bytesOf(env, "models\\rock"),
               gun = bytesOf(env, "weapons\\gun");
    env.d.doc.tagSelect().selectEntry(env.e("bitmaps\\grass"));
    env.d.doc.swapDrawerTagSelect().selectEntry(env.e("models\\rock"));
    env.d.doc.swapOffsets(); // "Continue anyway"
    // With no alertAnswers queued, the class warning gets its default answer, which goes on.
    EXPECT_EQ(shown(env.d.rec), std::vector<std::string>{kMismatchClass});
    ExchangeDoc swapped(env.d.save());
    // After saving and reloading, grass and rock hold each other's meta, the gun is untouched, and
    // each identifier stays with its entry.
    EXPECT_EQ(swapped.entry("bitmaps\\grass")->value().meta->data().size(), rock.size());
    EXPECT_EQ(swapped.entry("models\\rock")->value().meta->data().size(), grass.size());
    EXPECT_EQ(swapped.entry("weapons\\gun")->value().meta->data(), gun);
    EXPECT_EQ(swapped.entry("bitmaps\\grass")->value().id, env.e("bitmaps\\grass")->value().id);

    // Copy: the drawer's meta replaces the outline's; the drawer keeps its own.
    swapped.doc.tagSelect().selectEntry(swapped.entry("weapons\\gun"));
    swapped.doc.swapDrawerTagSelect().selectEntry(swapped.entry("models\\rock"));
    // The confirmation and the class warning both get the default answer, so the copy is made.
    swapped.doc.copyMeta();
    auto twice = swapped.save();
    ExchangeDoc copied(twice);
    // After the swap, rock held grass's former meta, so both entries now have grass's size.
    EXPECT_EQ(copied.entry("weapons\\gun")->value().meta->data().size(), grass.size());
    EXPECT_EQ(copied.entry("models\\rock")->value().meta->data().size(), grass.size());
    EXPECT_EQ(ztest::markersOf(*copied.entry("weapons\\gun")->value().meta),
              ztest::markersOf(*copied.entry("models\\rock")->value().meta));

    // From an entry without a meta, the outline's entry loses its meta.
    copied.doc.tagSelect().selectEntry(copied.entry("weapons\\gun"));
    copied.doc.swapDrawerTagSelect().selectEntry(copied.entry("levels\\test\\test_bsp"));
    // The bsp entry has no meta, so the gun's meta becomes null and its saved meta offset is 0.
    copied.doc.copyMeta();
    EXPECT_EQ(copied.entry("weapons\\gun")->value().meta, nullptr);
    ExchangeDoc last(copied.save());
    EXPECT_EQ(last.entry("weapons\\gun")->value().fileoff, 0u);
    // The same entry in both outlines: an equal copy.
    Index* rockEntry = last.entry("models\\rock");
    auto rockBytes = rockEntry->value().meta->data();
    last.doc.tagSelect().selectEntry(rockEntry);
    last.doc.swapDrawerTagSelect().selectEntry(rockEntry);
    // Copying an entry onto itself must leave its bytes as they were.
    last.doc.copyMeta();
    EXPECT_EQ(rockEntry->value().meta->data(), rockBytes);
}


// A copy may outlive the document it was copied from: its markers' tag
// names, and a save's rewrite still to be made on its bytes, must not be
// read from the closed document (the sanitizer build sees such a read).
TEST(ExchangeActions, ACopyOutlivesItsDocument) {
    const fixtures::BuiltMap built = fixtures::build(ztest::smallSpec());
    // A named temporary folder holds the map as a file for the read-from-file case.
    fixtures::TempDir dir("zindar-copy");
    built.writeTo(dir / "a.map");
    struct Doc {
        ztest::Recorder rec;
        MyDocument doc{rec.controller};
    };
    struct Case {
        const char* what;
        bool fromFile; // the metas are slices of the file's bytes
        bool saved;    // which defers a save's rewrite on a slice
    };
    const Case cases[] = {{"loaded", false, false}, {"read from its file and saved", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Meta> copy;
        std::string markers;
        std::vector<uint8_t> bytes;
        {
            // The document lives on the heap inside this block, so it is destroyed at the closing
            // brace, before the copy is checked.
            auto d = std::make_unique<Doc>();
            ASSERT_TRUE(c.fromFile ? d->doc.readFromFile(dir / "a.map")
                                   : d->doc.loadDataRepresentation(built.bytes, "map"));
            if (c.saved) {
                ASSERT_TRUE(d->doc.dataRepresentationOfType("map").has_value());
            }
            const Meta* meta = nullptr;
            for (const auto& e : d->doc.getIndex())
                if (e->value().name == "levels\\test\\test")
                    meta = e->value().meta.get();
            ASSERT_NE(meta, nullptr);
            // The chosen tag must have references and lone identifiers, whose names the copy has
            // to hold by itself.
            ASSERT_FALSE(meta->references().empty());
            ASSERT_FALSE(meta->loneids().empty());
            copy = meta->copy();
            // Markers and bytes are read from the original while its document is still open.
            markers = ztest::markersOf(*meta);
            bytes = meta->data();
        }
        // By this point the document is gone, and the copy's markers and bytes must still match
        // what was read.
        EXPECT_EQ(ztest::markersOf(*copy), markers);
        EXPECT_EQ(copy->data(), bytes);
    }
}

} // namespace
