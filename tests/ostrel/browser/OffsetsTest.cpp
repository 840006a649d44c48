/*
 * Exercises the window's offset field, its Save Offsets button (PushButton2) and its Swap button
 * (PushButton3) against maps written by the fixtures, reading results back from the file's bytes
 * and from what `script` records of shown messages, sheet requests and beeps. Save checks locate
 * each tag's 32-byte index entry through `BuiltMap::tags[i].entryOffset` and read its offset word
 * at +20, which holds the tag's offset plus the map's magic. Every save is also checked for what
 * it leaves around the map: the `.bak` backup, the temporary copy named by `kTemp`, permissions,
 * links and the folder's other entries. Swap tests act on the `swapSheet` from a `script.onSheet`
 * callback that runs while the button's press is still in progress. Faults and plants enter
 * mid-save through `StepFaults`, which fails chosen file steps, and `WhileTheCopyIsWritten`, which
 * runs code at the copy's first write; the root-only tests run the save as other users in child
 * processes.
 */
#include "WindowFixture.h"

#include "ostrel/browser/swapSheet.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Application.h"
#include "tests/support/FileModeChecks.h"
#include "tests/support/FileSteps.h"
#include "tests/support/KeptAccess.h"
#include "tests/support/OtherUser.h"
#include "tests/support/StopSignals.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace browser_test;
namespace fs = std::filesystem;

namespace {

// Reads a 32-bit word at byte `at` in host byte order; `memcpy` avoids an unaligned cast, and the
// caller must keep `at + 4` within `bytes`.
uint32_t wordAt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Suffix the save appends to the map's path to name its temporary copy; tests check that no file
// of this name outlives a save, and the write hook below picks the copy's writes out by it.
const std::string kTemp = ".oStrel.\u221E\u221E\u221E";

} // namespace

TEST_F(OstrelWindow, ReturnInTheMetaFieldPadsItAndSetsTheOffset) {
    load(writeMap(smallMap(), "m.map"));
    open("mod2");
    select("weapons\\pistol\\fp");
    // The tag behind the selected row; its `offset` is what Return/Enter in the field is expected
    // to change.
    auto t = w->currentTag();
    struct Case {
        const char* typed;
        bool enter;
        const char* shown;
        double offset;
    };
    // Empty text pads to eight zeros; "1A2b" pads to "00001A2b" with its case kept and reads as
    // 0x1A2B = 6699; "0000G001" is shown as typed and gives 1; "FFFFFFFF" gives 4294967295, the
    // largest 32-bit value, which a double holds exactly.
    const Case cases[] = {{"", false, "00000000", 0},
                          {"1A2b", true, "00001A2b", 0x1A2B},
                          {"0000G001", false, "0000G001", 1},
                          {"FFFFFFFF", true, "FFFFFFFF", 4294967295.0}};
    for (const auto& c : cases) {
        // Cleared first because `type` appends to whatever text the previous case left.
        w->metatext->setText("");
        w->metatext->type(c.typed);
        // Both keys go through the same path, so each expectation holds for either.
        c.enter ? w->metatext->pressEnter() : w->metatext->pressReturn();
        EXPECT_EQ(w->metatext->text(), c.shown);
        EXPECT_EQ(t->offset, c.offset) << c.typed;
    }
    // After the last case the field holds eight characters, its limit.
    w->metatext->type("9");
    EXPECT_EQ(w->metatext->text(), "FFFFFFFF") << "a ninth character is refused";

    // Other keys change nothing; with a folder row selected the field is only padded.
    const double kept = t->offset;
    select("mod2");
    w->metatext->type("12");
    EXPECT_FALSE(w->metatext_KeyDown("a"));
    w->metatext->pressReturn();
    // "12" is still padded to eight digits even though no tag is selected.
    EXPECT_EQ(w->metatext->text(), "00000012");
    // With a folder row selected there is no current tag, so the offset stays as it was.
    EXPECT_EQ(t->offset, kept);
}

TEST_F(OstrelWindow, SaveOffsetsWithNothingChangedRewritesTheSameMap) {
    const auto path = writeMap(smallMap(), "same.map");
    const std::string before = fixtures::readFile(path);
    load(path);
    // PushButton2 is Save Offsets; `lastSaveError` stays empty on success.
    w->PushButton2->push();
    EXPECT_EQ(w->lastSaveError, "");
    // Nothing changed, so the rewritten map and its backup both equal the file as loaded.
    EXPECT_EQ(fixtures::readFile(path), before);
    EXPECT_EQ(fixtures::readFile(path.string() + ".bak"), before);
    EXPECT_FALSE(fs::exists(path.string() + kTemp));
    EXPECT_TRUE(script.shown().empty()) << "success shows nothing";
    ASSERT_TRUE(w->myMap);
    // After the save both the window's map and its real map still name the same path.
    EXPECT_EQ(w->myMap->path(), path);
    EXPECT_EQ(w->myRealMap->file.path(), path);
}

// The copy takes the map's name through the file layer, whose faults reach it.
TEST_F(OstrelWindow, SaveOffsetsWhoseCopyCannotTakeTheMapsNameLeavesTheMap) {
    const auto path = writeMap(smallMap(), "same.map");
    const std::string before = fixtures::readFile(path);
    load(path);
    // A changed offset so the save has real bytes to write before the final rename.
    w->myRealMap->tags[6]->offset = 0x1234;
    {
        // Only the rename onto the map's own path fails, so every step up to it succeeds and the
        // failure comes at the last moment.
        fixtures::StepFaults faults(
            [&](platform::FileStep s, const fs::path& p) { return s == platform::FileStep::Rename && p == path; });
        w->PushButton2->push();
    }
    EXPECT_EQ(w->lastSaveError, "the copy could not take the map's name.");
    // The map keeps its old bytes and the already-written copy is removed.
    EXPECT_EQ(fixtures::readFile(path), before);
    EXPECT_FALSE(fs::exists(path.string() + kTemp));
}

TEST_F(OstrelWindow, SaveOffsetsWritesEachTagsOffsetIntoItsEntry) {
    fixtures::BuiltMap built;
    const auto path = writeMap(smallMap(), "edit.map", &built);
    const std::string original = fixtures::readFile(path);
    load(path);
    auto& tags = w->myRealMap->tags;
    // The window's `tags` run one index ahead of `built.tags` here: window tag 6 is built entry 5,
    // tag 2 is entry 1, tag 9 is entry 8.
    tags[6]->offset = 0x1234;                               // weap plasma
    tags[2]->offset = 0x99;                                 // the BSP: always written as 0
    // The stored word is offset plus magic; this offset makes the sum 2^31 = 0x80000000, one past
    // the signed 32-bit range, so the save writes 0x7FFFFFFF.
    tags[9]->offset = 2147483648.0 - built.magic;           // sums to 2^31: clamped
    w->PushButton2->push();
    ASSERT_EQ(w->lastSaveError, "");

    const std::string after = fixtures::readFile(path);
    ASSERT_EQ(after.size(), original.size());
    // Each entry is checked word by word: the offset word at +20, then the seven other words,
    // which must stay as built.
    for (size_t i = 0; i < built.tags.size(); ++i) {
        const size_t e = built.tags[i].entryOffset;
        // Entries whose offsets were not touched get back the word they had.
        uint32_t expected = wordAt(original, e + 20);
        if (i == 5)
            expected = 0x1234 + built.magic;
        if (i == 8)
            expected = 0x7FFFFFFF;
        EXPECT_EQ(wordAt(after, e + 20), expected) << "entry " << i;
        for (size_t k : {0u, 4u, 8u, 12u, 16u, 24u, 28u})
            EXPECT_EQ(wordAt(after, e + k), wordAt(original, e + k)) << "entry " << i << " word " << k;
    }
    // The 0x99 put on the BSP's tag never reaches its entry, which holds 0.
    EXPECT_EQ(wordAt(after, built.tags[1].entryOffset + 20), 0u);
    // Everything outside the entries is the map's own bytes.
    const size_t first = built.tags.front().entryOffset, end = first + 32 * built.tags.size();
    EXPECT_EQ(after.substr(0, first), original.substr(0, first));
    EXPECT_EQ(after.substr(end), original.substr(end));
    // The backup holds the map as it stood before this save.
    EXPECT_EQ(fixtures::readFile(path.string() + ".bak"), original);

    // A second save keeps the first one's result as the backup.
    tags[6]->offset = 0x4321;
    // A second save with a new offset for the same tag.
    w->PushButton2->push();
    // The backup is replaced by the map as the first save left it, not the original.
    EXPECT_EQ(fixtures::readFile(path.string() + ".bak"), after);
    EXPECT_EQ(wordAt(fixtures::readFile(path), built.tags[5].entryOffset + 20), 0x4321 + built.magic);
}

TEST_F(OstrelWindow, SaveOffsetsReportsAFailureAndLeavesTheMapAsItWas) {
    const auto path = writeMap(smallMap(), "fail.map");
    load(path);
    // The file on disk shrinks under the window: its index no longer fits.
    const std::string cut = fixtures::readFile(path).substr(0, 1000);
    fixtures::writeFile(path, cut);
    // A backup that was already there, which the failed save must leave as it is.
    fixtures::writeFile(path.string() + ".bak", "old backup");
    w->PushButton2->push();
    EXPECT_FALSE(w->lastSaveError.empty());
    // Exactly one message is shown for the refusal.
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0], "\u201Cfail.map\u201D has changed on disk since it was loaded. Load it again.");
    // About the window's map: a warning sheet on the window.
    EXPECT_EQ(script.requests().back().kind, platform::ui::ModalKind::Alert);
    EXPECT_EQ(script.requests().back().style, platform::ui::AlertStyle::Warning);
    EXPECT_EQ(script.requests().back().parent, w);
    EXPECT_EQ(fixtures::readFile(path), cut);
    EXPECT_EQ(fixtures::readFile(path.string() + ".bak"), "old backup");
    EXPECT_FALSE(fs::exists(path.string() + kTemp));

    // A leftover temporary copy from an interrupted run is replaced.
    const auto whole = writeMap(smallMap(), "fail.map");
    // A stale file at the temporary copy's name, as an interrupted run would leave; the save must
    // replace it and leave nothing there afterwards.
    fixtures::writeFile(whole.string() + kTemp, "stale");
    load(whole);
    w->PushButton2->push();
    EXPECT_EQ(w->lastSaveError, "");
    EXPECT_FALSE(fs::exists(whole.string() + kTemp));

    // Gone since the load: one refusal naming it, and nothing written.
    fs::remove(whole);
    // The folder's entries before the save, to prove the refusal creates nothing.
    const auto left = fixtures::entries(dir.path());
    script.clear();
    w->PushButton2->push();
    EXPECT_EQ(script.shown(),
              std::vector<std::string>{"\u201Cfail.map\u201D has changed on disk since it was loaded. Load it again."});
    EXPECT_FALSE(fs::exists(whole));
    EXPECT_EQ(fixtures::entries(dir.path()), left);
}

// Through a link of the user's, the map the link names is rewritten, its
// backup beside it, and the link stays: what is saved next goes there too.
TEST_F(OstrelWindow, SaveOffsetsThroughALinkRewritesTheMapItNamesAndKeepsTheLink) {
    fixtures::BuiltMap built;
    fs::create_directory(dir / "real");
    const auto real = writeMap(smallMap(), "real/m.map", &built);
    const fs::path link = dir / "m.map";
    // A relative link, read from the link's folder, so it names `dir/real/m.map`.
    fs::create_symlink("real/m.map", link);
    const std::string before = fixtures::readFile(real);
    load(link);
    // Two saves through the same link: the first must not have replaced the link with a plain
    // file.
    for (const double offset : {0x1234, 0x4321}) {
        w->myRealMap->tags[6]->offset = offset;
        w->PushButton2->push();
        ASSERT_EQ(w->lastSaveError, "");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "real/m.map");
        // The offset word lands in the real map, as offset plus magic.
        EXPECT_EQ(wordAt(fixtures::readFile(real), built.tags[5].entryOffset + 20), uint32_t(offset) + built.magic);
        // The window keeps the link's path, not the path the link names.
        EXPECT_EQ(w->myMap->path(), link);
        // `symlink_status` makes even a dangling link at the link's own backup name count; nothing
        // may appear there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "m.map.bak")));
    }
    // After the second save the backup beside the real map holds the first save's map, so it
    // differs from the original.
    EXPECT_NE(fixtures::readFile(dir / "real/m.map.bak"), before) << "the first save's map";
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(OstrelWindow, SaveOffsetsKeepsTheMapsPermissions) {
    // Includes the setgid bit (02750), which must survive on both files.
    for (unsigned mode : {0644u, 0600u, 0640u, 0660u, 0604u, 0755u, 02750u}) {
        SCOPED_TRACE(mode);
        // Written afresh each round, so every mode starts from a new map.
        const auto path = writeMap(smallMap(), "mode.map");
        fs::permissions(path, fs::perms(mode), fs::perm_options::replace);
        load(path);
        w->myRealMap->tags[6]->offset = 0x1234;
        w->PushButton2->push();
        ASSERT_EQ(w->lastSaveError, "");
        // Both the rewritten map and its backup get exactly the map's mode.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(mode)) << "the rewritten map";
        EXPECT_EQ(fs::status(path.string() + ".bak").permissions(), fs::perms(mode)) << "the backup";
        // The backup is removed so the next round starts without one.
        fs::remove(path.string() + ".bak");
    }
}

// A map that is protected against writing stays exactly as it is: the
// rewrite would otherwise put an unprotected copy in its place. (As root,
// the refusal rests on the mode bits alone: root may write any file.)
TEST_F(OstrelWindow, SaveOffsetsRefusesAMapThatMayNotBeWritten) {
    // Modes without the owner's write bit.
    for (unsigned mode : {0444u, 0400u, 0555u}) {
        SCOPED_TRACE(mode);
        const auto path = writeMap(smallMap(), "protected.map");
        const std::string before = fixtures::readFile(path);
        fs::permissions(path, fs::perms(mode), fs::perm_options::replace);
        load(path);
        w->myRealMap->tags[6]->offset = 0x1234;
        script.clear();
        w->PushButton2->push();
        // Exactly one modal request, a warning naming the file as read-only.
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].kind, platform::ui::ModalKind::Warning);
        EXPECT_EQ(script.shown()[0], "The offsets could not be saved: \u201Cprotected.map\u201D is read-only.");
        // Bytes and mode untouched, no backup and no copy left, and the window still names the
        // map.
        EXPECT_EQ(fixtures::readFile(path), before);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(mode));
        EXPECT_FALSE(fs::exists(path.string() + ".bak"));
        EXPECT_FALSE(fs::exists(path.string() + kTemp));
        EXPECT_EQ(w->myMap->path(), path);
        // Owner write is added back so the next round's `writeMap` can overwrite the file.
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(OstrelWindow, AnotherMapReadIntoTheTablesNeverReachesTheOpenMap) {
    auto otherSpec = smallMap();
    otherSpec.name = "carousel";
    // A different index address gives this map a different magic, asserted below.
    otherSpec.indexAddress = 0x40880000; // another magic
    fixtures::BuiltMap mine, theirs;
    const auto path = writeMap(smallMap(), "mine.map", &mine);
    const auto other = writeMap(otherSpec, "theirs.map", &theirs);
    ASSERT_NE(mine.magic, theirs.magic);
    const std::string before = fixtures::readFile(path);
    load(path);

    // As the rebuild reads its source map: into the same tables, not a fresh dictionary.
    ostrel::Map source;
    source.openFile(platform::FolderItem(other));
    source.readFile();
    EXPECT_EQ(w->mapname->text(), "Map: Derelict") << "the captions show the map read last";
    // `globalmagic` is shared by all `Map` objects, so reading the other map leaves it at the
    // other map's magic.
    EXPECT_EQ(ostrel::HexToDecimal::globalmagic, theirs.magic);

    // Edits reach this window's own tags, and the save writes them with its own magic.
    open("mod2");
    select("weapons\\pistol\\fp");
    // The selected row resolves to this window's own tag 6, not a tag of the map read last.
    ASSERT_EQ(w->currentTag(), w->myRealMap->tags[6]);
    // Typed as "00000800" and confirmed with Return, giving an offset of 0x800.
    w->metatext->setText("00000800");
    w->metatext->pressReturn();
    w->PushButton2->push();
    ASSERT_EQ(w->lastSaveError, "");
    const std::string after = fixtures::readFile(path);
    // The save adds this map's magic, not the shared `globalmagic` the other map left.
    EXPECT_EQ(wordAt(after, mine.tags[5].entryOffset + 20), 0x800 + mine.magic);
    // The whole expected file is the map as loaded with that one word replaced.
    std::string expected = before;
    const uint32_t word = 0x800 + mine.magic;
    std::memcpy(&expected[mine.tags[5].entryOffset + 20], &word, 4);
    EXPECT_EQ(after, expected);
    // `theirs.string()` is the built bytes of the other map, which must be untouched.
    EXPECT_EQ(fixtures::readFile(other), theirs.string()) << "and the other map is never written";
}

namespace {

// The sheet's rows by their text.
int sheetRow(const class ostrel::swapSheet& s, const std::string& text) {
    // Scans the visible rows' first column and returns -1 if absent; row numbers shift when a
    // folder is expanded, so it is called after each expansion.
    for (int r = 0; r < s.ListBox1->ListCount(); ++r)
        if (s.ListBox1->Cell(r, 0) == text)
            return r;
    return -1;
}

} // namespace

TEST_F(OstrelWindow, SwapExchangesOffsetsWithThePartnerChosenInTheSheet) {
    load(writeMap(smallMap(), "swap.map"));
    open("weap");
    select("weapons\\rifle\\rifle");
    auto mine = w->currentTag();
    // The partner is looked up in the window's tag dictionary by class and name.
    auto partner = w->myTagDict->at("bitm")->at("ui\\hud\\crosshair");
    const double a = mine->offset, b = partner->offset;
    std::vector<std::string> folders, counts;
    std::string selectedWhenShown;
    // Runs once the sheet is shown, while `PushButton3->push()` below is still in progress.
    script.onSheet([&](platform::ui::Window& win) {
        auto& s = static_cast<class ostrel::swapSheet&>(win);
        for (int r = 0; r < s.ListBox1->ListCount(); ++r) {
            folders.push_back(s.ListBox1->Cell(r, 0));
            counts.push_back(s.ListBox1->Cell(r, 1));
        }
        // The row the sheet selects on its own before anything is clicked.
        selectedWhenShown = s.ListBox1->Cell(s.ListBox1->ListIndex(), 0);
        s.ListBox1->setExpanded(sheetRow(s, "bitm"), true);
        s.ListBox1->setListIndex(sheetRow(s, "ui\\hud\\crosshair"));
        EXPECT_TRUE(script.shown().empty()) << "nothing is confirmed before the exchange";
        // PushButton1 on the sheet is Swap.
        s.PushButton1->push();
    });
    w->PushButton3->push();
    // One folder row per class, "DeLa" first and "zzzz" last; the second column gives a count per
    // folder, 3 for "weap".
    EXPECT_EQ(folders, (std::vector<std::string>{"DeLa", "bitm", "mod2", "sbsp", "scnr", "weap", "zzzz"}));
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "1", "1", "1", "1", "3", "1"}));
    // The sheet opens with the current tag's class selected.
    EXPECT_EQ(selectedWhenShown, "weap");
    // The two offsets are exchanged.
    EXPECT_EQ(mine->offset, b);
    EXPECT_EQ(partner->offset, a);
    char hex[9];
    // The field then shows the new offset as eight uppercase hex digits.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(b));
    EXPECT_EQ(w->metatext->text(), hex);
    EXPECT_EQ(script.shown(), std::vector<std::string>{"Successfully Swapped."});
    EXPECT_TRUE(script.unexpected().empty());
    EXPECT_FALSE(ostrel::swapSheet().isVisible());
}

TEST_F(OstrelWindow, SwapWithoutAPartnerChangesNothingAndSaysNothing) {
    load(writeMap(smallMap(), "swap.map"));
    open("weap");
    select("weapons\\rifle\\rifle");
    auto mine = w->currentTag();
    const double a = mine->offset;
    using Action = std::function<void(class ostrel::swapSheet&)>;
    // Each way of leaving the sheet without a tag partner, which must change nothing and show
    // nothing.
    const std::vector<std::pair<const char*, Action>> cases = {
        {"Cancel", [](auto& s) { s.PushButton2->push(); }},
        {"Return at once", [](auto& s) { s.hostKey(Qt::Key_Return); }},
        {"Escape", [](auto& s) { s.hostKey(Qt::Key_Escape); }},
        {"double-click on a folder", [](auto& s) {
             // A double-click on a folder row chooses no partner, so the Swap press after it has
             // nothing to swap with.
             s.ListBox1->doubleClick(sheetRow(s, "mod2"));
             s.PushButton1->push();
         }},
        // The main window's selection is gone by the time the sheet closes.
        {"selection lost", [this](auto& s) {
             // A real tag is chosen, but the main window's selection moves to a folder before Swap
             // is pressed, so there is no tag left to swap.
             s.ListBox1->setExpanded(sheetRow(s, "mod2"), true);
             s.ListBox1->setListIndex(sheetRow(s, "weapons\\pistol\\fp"));
             w->ListBox1->setListIndex(row("weap"));
             s.PushButton1->push();
         }},
    };
    for (const auto& [name, act] : cases) {
        // Reselected each round because the "selection lost" case moves the main window's
        // selection.
        select("weapons\\rifle\\rifle");
        script.clear();
        // `act` is bound by reference to this round's element, which lives in `cases` for the
        // whole loop.
        script.onSheet([&, &act = act](platform::ui::Window& win) { act(static_cast<class ostrel::swapSheet&>(win)); });
        w->PushButton3->push();
        EXPECT_EQ(mine->offset, a) << name;
        EXPECT_TRUE(script.shown().empty()) << name;
        EXPECT_TRUE(script.unexpected().empty()) << name;
    }

    // No tag row selected: no sheet at all.
    select("weap");
    // With a folder row selected, pressing Swap requests no sheet at all.
    script.clear();
    w->PushButton3->push();
    EXPECT_TRUE(script.requests().empty());
}

TEST_F(OstrelWindow, SwapByDoubleClickAndWithItself) {
    load(writeMap(smallMap(), "swap.map"));
    open("weap");
    select("weapons\\rifle\\rifle");
    auto mine = w->currentTag();
    const double a = mine->offset;
    script.onSheet([](platform::ui::Window& win) {
        auto& s = static_cast<class ostrel::swapSheet&>(win);
        s.ListBox1->setExpanded(sheetRow(s, "weap"), true);
        // A double-click on a tag row swaps at once; with itself as the partner the offset stays
        // but success is still reported.
        s.ListBox1->doubleClick(sheetRow(s, "weapons\\rifle\\rifle"));
    });
    w->PushButton3->push();
    EXPECT_EQ(mine->offset, a);
    EXPECT_EQ(script.shown(), std::vector<std::string>{"Successfully Swapped."});

    // The partner's class opens in the dictionary's own order, and the last folder opens too.
    script.clear();
    std::vector<std::string> names;
    script.onSheet([&](platform::ui::Window& win) {
        auto& s = static_cast<class ostrel::swapSheet&>(win);
        // The last row is the last folder; once expanded its tag is appended and becomes the last
        // row.
        s.ListBox1->setExpanded(s.ListBox1->ListCount() - 1, true);
        names.push_back(s.ListBox1->Cell(s.ListBox1->ListCount() - 1, 0));
        s.PushButton2->push();
    });
    w->PushButton3->push();
    // The last folder's only tag is "odd\\thing".
    EXPECT_EQ(names, std::vector<std::string>{"odd\\thing"});
}

TEST_F(OstrelWindow, ASheetClosedWithoutAChoiceNeverRepeatsAnEarlierSwap) {
    load(writeMap(smallMap(), "swap.map"));
    open("weap");
    select("weapons\\rifle\\rifle");
    auto mine = w->currentTag();
    script.onSheet([](platform::ui::Window& win) {
        auto& s = static_cast<class ostrel::swapSheet&>(win);
        s.ListBox1->setExpanded(sheetRow(s, "bitm"), true);
        s.ListBox1->setListIndex(sheetRow(s, "ui\\hud\\crosshair"));
        s.PushButton1->push();
    });
    // A first swap with a real partner, so a partner has been chosen before.
    w->PushButton3->push();
    const double afterFirst = mine->offset;

    // The close box hides the sheet without "Swap" or "Cancel".
    script.clear();
    // The sheet is hidden without either button, which must not apply the earlier partner again.
    script.onSheet([](platform::ui::Window& win) { win.hide(); });
    w->PushButton3->push();
    EXPECT_EQ(mine->offset, afterFirst);
    EXPECT_TRUE(script.shown().empty());

    // Nor with a tag of the map that was open before.
    load(writeMap(smallMap(), "other.map"));
    // A fresh map; the earlier partner belongs to the map loaded before.
    open("weap");
    select("weapons\\rifle\\rifle");
    auto fresh = w->currentTag();
    const double freshOffset = fresh->offset;
    script.clear();
    script.onSheet([](platform::ui::Window& win) { win.hide(); });
    w->PushButton3->push();
    // Hiding the sheet swaps nothing here either.
    EXPECT_EQ(fresh->offset, freshOffset);
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(OstrelWindow, NoOffsetChangesWhileSaveOffsetsWritesTheIndex) {
    fixtures::BuiltMap built;
    const auto path = writeMap(smallMap(), "busy.map", &built);
    load(path);
    open("weap");
    select("weapons\\rifle\\rifle");
    auto mine = w->currentTag();
    const double before = mine->offset;
    // Presses that arrive through the event loop while the save yields.
    int fired = 0;
    // Interval zero with this pump installed, so the pump runs while the save is in progress.
    platform::setPumpInterval(0);
    platform::setEventPump([&] {
        // Only on the first call: a Swap press and a typed offset with Return, both arriving
        // mid-save.
        if (fired++ == 0) {
            w->PushButton3_Action();
            w->metatext->setText("00000800");
            w->metatext_KeyDown("\r");
        }
        platform::ui::pumpEvents();
    });
    // The save runs with the pump firing inside it.
    w->PushButton2->push();
    // The standard pump and interval are put back for what follows.
    platform::setEventPump(platform::ui::pumpEvents);
    platform::setPumpInterval(10'000);
    EXPECT_GE(fired, 1);
    // One beep for the Swap press and one for the Return; neither is carried out.
    EXPECT_EQ(script.beeps(), 2);
    EXPECT_TRUE(script.requests().empty()) << "no sheet during the save";
    EXPECT_EQ(mine->offset, before);
    EXPECT_TRUE(w->lastSaveError.empty()) << w->lastSaveError;
    // Every entry still names its own meta.
    const std::string saved = fixtures::readFile(path);
    // No offset changed, so every entry's word must still equal the word in the built map.
    for (size_t i = 0; i < built.tags.size(); ++i)
        EXPECT_EQ(wordAt(saved, built.tags[i].entryOffset + 20), built.word(built.tags[i].entryOffset + 20)) << i;
}

// Save Offsets is a short write that finishes when the program is asked to
// end during it: stopped, it would lose the offsets entered. One that fails
// then says so to nobody.
TEST_F(OstrelWindow, SaveOffsetsAskedToEndFinishesOrFailsShowingNothing) {
    // Two cases: a save that reaches the hand-over, and one whose map was cut so it fails before
    // any hand-over.
    const struct {
        const char* name;
        bool shrunk; // the map on disk no longer holds its index: the save fails before any hand-over
    } cases[] = {{"while it writes", false}, {"before it fails", true}};
    for (const auto& c : cases)
        for (const auto& sig : fixtures::kStopSignals) {
            SCOPED_TRACE(std::string(sig.name) + " " + c.name);
            fixtures::BuiltMap built;
            const auto path = writeMap(smallMap(), "stop.map", &built);
            load(path);
            w->myRealMap->tags[6]->offset = 0x1234;
            if (c.shrunk)
                fixtures::writeFile(path, fixtures::readFile(path).substr(0, 1000));
            const std::string before = fixtures::readFile(path);
            // The child returns 1 if the signal was not taken, 2 if anything was shown, 3 if the
            // error state is wrong, 0 otherwise.
            const int ended = fixtures::inChild([&] {
                fixtures::SignalOnHandOver stop(sig.number);
                // The failing save never reaches a hand-over, so the signal is raised before the
                // save starts.
                if (c.shrunk)
                    stop.raise();
                w->PushButton2->push();
                if (!stop.stopTaken())
                    return 1;
                if (!script.shown().empty())
                    return 2;
                // An error is expected exactly when the map was cut.
                return w->lastSaveError.empty() == !c.shrunk ? 0 : 3;
            });
            EXPECT_EQ(ended, 0);
            // Back in the parent: the cut map stays as it was; the whole map has its new word.
            if (c.shrunk)
                EXPECT_EQ(fixtures::readFile(path), before);
            else
                EXPECT_EQ(wordAt(fixtures::readFile(path), built.tags[5].entryOffset + 20), 0x1234 + built.magic);
            EXPECT_FALSE(fs::exists(path.string() + kTemp));
        }
}

namespace {

// Runs `at` once, when the rewritten copy is first written: after the
// checks made up front and before the backup is kept.
struct WhileTheCopyIsWritten {
    // Installs a global write hook for as long as this object lives, so only one can be active at
    // a time.
    explicit WhileTheCopyIsWritten(std::function<void()> at) : at_(std::move(at)) {
        platform::BinaryStream::setWriteFaultHook([this](const fs::path& p, int64_t, size_t n) {
            // Runs on every write but acts only on the temporary copy's file, once.
            if (at_ && p.filename().string().ends_with(kTemp))
                std::exchange(at_, nullptr)();
            // Returning the full size lets each write through unchanged.
            return n;
        });
    }
    // Removing the hook keeps later tests' writes free of it.
    ~WhileTheCopyIsWritten() { platform::BinaryStream::setWriteFaultHook(nullptr); }
    std::function<void()> at_;
};

using fixtures::entries;
using fixtures::standing;
using fixtures::StepFaults;

// Prefix of the shown message; `lastSaveError` holds only the part after it.
const std::string kSaveFailed = "The offsets could not be saved: ";
const std::string kBackupIs = "the backup \u201Cm.map.bak\u201D ";

} // namespace

TEST_F(OstrelWindow, SaveOffsetsReplacesWhatIsPlantedAtTheBackupsNameButNeverWritesThroughIt) {
    // Each case plants something of the user's own at the backup's name and says whether the save
    // refuses it.
    const auto cases = fixtures::ownPlants("m.map.bak", kBackupIs + "is a folder.");
    // Run with hard links allowed and with the link step made to fail, which must give the same
    // outcomes.
    for (const bool links : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (links ? "" : ", no hard links"));
            fixtures::TempDir place("ostrel-plant");
            const fs::path map = place / "m.map";
            fixtures::build(smallMap()).writeTo(map);
            const std::string before = fixtures::readFile(map);
            fixtures::writeFile(place / "notes.txt", "notes");
            load(map);
            w->myRealMap->tags[6]->offset = 0x1234;
            std::string planted;
            // The plant is put down while the copy is written, after the checks made up front.
            WhileTheCopyIsWritten plant([&] {
                c.plant(place.path());
                planted = standing(place / "m.map.bak");
            });
            StepFaults faults([&](platform::FileStep s, const fs::path&) {
                return !links && s == platform::FileStep::Link;
            });
            script.clear();
            w->PushButton2->push();
            // Proves the plant ran during the save.
            ASSERT_NE(planted, "");
            // Neither the notes file nor a file called "nowhere" may be written through a link.
            EXPECT_EQ(fixtures::readFile(place / "notes.txt"), "notes");
            EXPECT_FALSE(fs::exists(place / "nowhere"));
            // No refusal: the backup becomes a regular file holding the pre-save map and the map
            // is rewritten.
            if (c.refusal.empty()) {
                EXPECT_EQ(w->lastSaveError, "");
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(place / "m.map.bak")));
                EXPECT_EQ(fixtures::readFile(place / "m.map.bak"), before);
                EXPECT_NE(fixtures::readFile(map), before);
            } else {
                // A refusal keeps the plant standing as it was and the map unchanged.
                EXPECT_EQ(w->lastSaveError, c.refusal);
                EXPECT_EQ(script.shown(), std::vector<std::string>{kSaveFailed + c.refusal});
                EXPECT_EQ(standing(place / "m.map.bak"), planted);
                EXPECT_EQ(fixtures::readFile(map), before);
            }
            // The map, its backup name and the notes file, nothing more.
            EXPECT_EQ(entries(place.path()), 3) << "nothing else is left beside them";
        }
    }
}

// Whoever may write the map's folder can put a link in the copy's place
// while it is written: the map's permissions reach the copy the save wrote,
// never what the link names.
TEST_F(OstrelWindow, SaveOffsetsGivesTheMapsPermissionsToItsCopyNeverThroughTheCopysName) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    // What the link names: a plain file or a folder of the user's, each with mode 0700.
    const Case cases[] = {
        {"a file of the user's", [](const fs::path& p) { fixtures::writeFile(p, "notes"); }},
        {"a folder of the user's", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir place("ostrel-perms");
        const fs::path map = place / "m.map", copy = map.string() + kTemp, mine = place / "mine",
                       moved = place / "moved";
        fixtures::build(smallMap()).writeTo(map);
        fs::permissions(map, fs::perms(0640), fs::perm_options::replace);
        c.make(mine);
        fs::permissions(mine, fs::perms(0700), fs::perm_options::replace);
        load(map);
        w->myRealMap->tags[6]->offset = 0x1234;
        // Mid-write the copy is moved aside and a link to `mine` put at its name.
        WhileTheCopyIsWritten swap([&] {
            fs::rename(copy, moved);
            fs::create_symlink(mine, copy);
        });
        w->PushButton2->push();
        // The map's mode must reach the moved copy and never the thing the link names.
        EXPECT_EQ(fs::symlink_status(mine).permissions(), fs::perms(0700)) << "what the link names keeps its own";
        EXPECT_EQ(fs::symlink_status(moved).permissions(), fs::perms(0640)) << "the copy written has the map's";
        // Only a file has contents to compare; the folder case has none.
        if (fs::is_regular_file(mine)) {
            EXPECT_EQ(fixtures::readFile(mine), "notes");
        }
    }
}

TEST_F(OstrelWindow, SaveOffsetsWhoseBackupCannotBeKeptLeavesTheEarlierBackupAsItWas) {
    // Each fault case fails one file step touching the backup, once.
    for (const auto& c : fixtures::kBackupStepFaults) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir place("ostrel-backup");
        const fs::path map = place / "m.map", backup = place / "m.map.bak";
        fixtures::build(smallMap()).writeTo(map);
        const std::string before = fixtures::readFile(map);
        fixtures::writeFile(backup, "an earlier backup");
        load(map);
        w->myRealMap->tags[6]->offset = 0x1234;
        int reached = 0;
        // `reached` counts how often the failing step was hit; it must be exactly once.
        StepFaults faults(fixtures::failingOnce(c, backup, reached));
        script.clear();
        w->PushButton2->push();
        EXPECT_EQ(reached, 1);
        EXPECT_EQ(script.shown(), std::vector<std::string>{kSaveFailed + "the backup of the map could not be made."});
        EXPECT_EQ(fixtures::readFile(backup), "an earlier backup");
        EXPECT_EQ(fixtures::readFile(map), before);
        // One name for the map: no extra hard link to it is left behind.
        EXPECT_EQ(fs::hard_link_count(map), 1u);
        // Only the map and the earlier backup remain.
        EXPECT_EQ(entries(place.path()), 2) << "nothing else is left beside them";
        EXPECT_EQ(w->myMap->path(), map);
    }
}

// Another user's moves while the copy is written, in a folder both may write.
TEST_F(OstrelWindow, SaveOffsetsNeverWritesThroughWhatAnotherUserPlantsBesideTheMap) {
    // Changing to other users needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    constexpr uid_t kOther = fixtures::SharedPlace::kOther, kMe = fixtures::SharedPlace::kMe;
    struct Named {
        std::string name; // in the shared folder
        fixtures::Plant plant;
    };
    // Their plants at the backup's name, plus a link at the backup's name with `kTemp` appended.
    std::vector<Named> plants;
    for (auto& plant : fixtures::theirPlants())
        plants.push_back({"m.map.bak", std::move(plant)});
    // A name beside the backup that a fixed scheme would use: never opened.
    plants.push_back({"m.map.bak" + kTemp, {"a link beside the backup", fixtures::linkTo("mine/notes.txt"), false}});
    // Each combination of link step, shared folder mode and plant.
    for (const bool links : {true, false})
        for (const auto& f : fixtures::kSharedModes)
            for (const auto& named : plants) {
                const std::string& name = named.name;
                const fixtures::Plant& plant = named.plant;
                SCOPED_TRACE(std::string(plant.what) + " in " + f.what + (links ? "" : ", no hard links"));
                fixtures::TempDir place("ostrel-planted");
                const fixtures::SharedPlace two(place.path());
                const fs::path shared = two.shared, map = shared / "m.map", at = shared / name;
                // `make` returns an empty string once each part has its owner.
                ASSERT_EQ(two.make(f.mode), "") << "each part has its owner";
                fixtures::build(smallMap()).writeTo(map);
                ASSERT_EQ(::chown(map.c_str(), kMe, kMe), 0);
                const std::string before = fixtures::readFile(map);
                load(map);
                w->myRealMap->tags[6]->offset = 0x1234;

                // A plant elsewhere never stops the save; one at the backup's name is replaced
                // only outside a sticky folder and when it isn't a folder.
                const bool atBackup = name == "m.map.bak";
                const bool saves = !atBackup || (!f.sticky() && !plant.folder);
                const std::string refusal =
                    kBackupIs + (plant.folder ? "is a folder."
                                             : "belongs to another user in a shared folder, where only its owner may "
                                               "replace it.");
                // Plants as the other user when called, returning 0 on success.
                fixtures::AnotherUserOnCall other(kOther, [&] { return plant.make(at, two.root) == 0 ? 0 : 1; });
                // The save runs as `kMe`, and the returned count of mismatches must be 0.
                const int failed = fixtures::asAnotherUser(kMe, [&] {
                    // A forked copy of a GUI process has none of Qt's threads:
                    // drawing there would wait on them for ever.
                    platform::setEventPump(nullptr);
                    std::string planted;
                    // The plant goes down while the copy is written.
                    WhileTheCopyIsWritten plantNow([&] {
                        if (other.run() == 0)
                            planted = standing(at);
                    });
                    StepFaults faults([&](platform::FileStep s, const fs::path&) {
                        return !links && s == platform::FileStep::Link;
                    });
                    w->PushButton2->push();
                    // Adds one for each mismatch: plant not theirs, wrong error, or a plant that
                    // should stand but changed.
                    int bad = fixtures::isTheirs(planted) ? 0 : 1;
                    bad += w->lastSaveError == (saves ? "" : refusal) ? 0 : 1;
                    // A plant at the backup's name that the save replaced is not expected to
                    // stand.
                    if (!saves || !atBackup)
                        bad += standing(at) == planted ? 0 : 1;
                    return bad;
                });
                EXPECT_EQ(failed, 0);
                EXPECT_EQ(fixtures::readFile(two.myNotes), "my notes");
                EXPECT_EQ(fixtures::readFile(two.theirSecret), "their secret");
                if (saves) {
                    // After a save the backup is a file of `kMe` holding the map as it was.
                    EXPECT_EQ(standing(shared / "m.map.bak"), "file of " + std::to_string(kMe) + " " + before);
                    EXPECT_NE(fixtures::readFile(map), before);
                } else {
                    EXPECT_EQ(fixtures::readFile(map), before);
                }
                // Two at the backup's name (map and backup), three when the plant stands beside
                // them.
                EXPECT_EQ(entries(shared), atBackup ? 2 : 3) << "nothing else was left there";
            }
}

// Another user who opened the copy while it was written would keep the new
// map whatever mode it got later: it is the user's alone until whole.
TEST_F(OstrelWindow, SaveOffsetsCopyIsItsOwnersWhileWrittenInASharedFolderThenHasTheMapsMode) {
    fixtures::TempDir dir("ostrel-shared");
    // A sticky shared folder; `made` is empty once it is set up.
    fixtures::StickyPlace place(dir);
    ASSERT_EQ(place.made, "");
    const fs::path map = place.folder() / "m.map";
    fixtures::AnotherUserOnCall other(fixtures::SharedPlace::kOther,
                                      [&] { return fixtures::theyAreRefusedAll(place.folder(), "m.map"); });
    for (const unsigned mode : fixtures::kReplacedModes) {
        SCOPED_TRACE(mode);
        fs::remove(map.string() + ".bak");
        fixtures::build(smallMap()).writeTo(map);
        ASSERT_EQ(::chmod(map.c_str(), mode), 0);
        load(map);
        w->myRealMap->tags[6]->offset = 0x1234;
        // Mode of the copy while it is written, and the other user's result: 0 for refused, 1 for
        // opened.
        unsigned whileWritten = 0;
        int refused = -1;
        // Reads the copy's mode and tries the other user's access while the copy is written.
        WhileTheCopyIsWritten look([&] {
            whileWritten = fixtures::modeOf(map.string() + kTemp);
            refused = other.run();
        });
        w->PushButton2->push();
        ASSERT_EQ(w->lastSaveError, "");
        // The copy is `kPrivateMode` while written; the map gets its own mode only once in place.
        EXPECT_EQ(whileWritten, platform::kPrivateMode) << "while written";
        EXPECT_EQ(fixtures::modeOf(map), mode) << "in place";
        EXPECT_EQ(refused, 0) << "0: refused with EACCES, 1: opened";
    }
}

TEST_F(OstrelWindow, SaveOffsetsKeepsWhoMayReadTheMap) {
    // Acting as other users needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    fixtures::TempDir dir("ostrel-kept");
    // `notKept` returns the failures it finds, so an empty list means every reader of the map kept
    // their access.
    EXPECT_EQ(fixtures::notKept(
                  dir.path(), "m.map",
                  [&](const fs::path& f) {
                      fixtures::build(smallMap()).writeTo(f);
                      load(f);
                      w->myRealMap->tags[6]->offset = 0x1234;
                  },
                  [&](const fs::path&) {
                      // A forked copy of a GUI process has none of Qt's threads:
                      // drawing there would wait on them for ever.
                      platform::setEventPump(nullptr);
                      w->PushButton2->push();
                      return w->lastSaveError.empty();
                  },
                  /*keepsBackup=*/true, /*refusesSwaps=*/true),
              std::vector<std::string>{});
}

// rename(2) between two names of one file leaves both standing.
TEST_F(OstrelWindow, SaveOffsetsOverABackupThatIsASecondNameOfTheMapLeavesOnlyTheTwo) {
    fixtures::TempDir place("ostrel-linked");
    const fs::path map = place / "m.map", backup = place / "m.map.bak";
    fixtures::build(smallMap()).writeTo(map);
    const std::string before = fixtures::readFile(map);
    // The backup name is a second name of the map itself.
    fs::create_hard_link(map, backup);
    load(map);
    w->myRealMap->tags[6]->offset = 0x1234;
    w->PushButton2->push();
    ASSERT_EQ(w->lastSaveError, "");
    // The backup holds the map as loaded; the map holds the new offsets.
    EXPECT_EQ(fixtures::readFile(backup), before);
    EXPECT_NE(fixtures::readFile(map), before);
    // Only the map and its backup remain.
    EXPECT_EQ(entries(place.path()), 2) << "the folder holds the map and its backup alone";
}
