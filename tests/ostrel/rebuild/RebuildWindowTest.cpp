// The Map Rebuild window as the user drives it, offscreen, every dialog
// answered by the script.
#include "ostrel/browser/App.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "ostrel/textures/BitmGlobals.h"
#include "platform/ui/Menu.h"
#include "tests/ostrel/browser/WindowFixture.h"
#include "tests/ostrel/rebuild/RoundTrip.h"
#include "tests/ostrel/textures/TextureMap.h"
#include "tests/support/DenseMap.h"
#include "tests/support/QuestionUser.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

using namespace ostrel;
using browser_test::settle;
using platform::ui::Rect;
namespace fs = std::filesystem;

namespace {

// Beyond what this fixture adds, the main-window fixture supplies the temporary folder `dir`, the
// dialog script `script`, the main window `w`, and load, open and select.
class RebuildWindow : public browser_test::OstrelWindow {
protected:
    void SetUp() override {
        // A map rebuild window left open by an earlier test is closed first. Then
        // maprebuildwindow() at the end of set-up gives a window whose fields start empty.
        if (auto* old = platform::ui::detail::findImplicit(std::type_index(typeid(class maprebuildwindow))))
            old->close();
        settle();
        OstrelWindow::SetUp();
        r = &maprebuildwindow();
        // "debug.txt" goes to a data folder of the test's own.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        // Every answer a test queued must have been taken by a dialog; an unused answer fails the
        // test here.
        EXPECT_EQ(script.pendingAnswers(), 0u);
    }
    // Creates the file with its folders and returns the full path; the tests use it to make a path
    // exist, and the contents rarely matter.
    fs::path file(const std::string& rel, const std::string& bytes = "x") {
        const fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        fixtures::writeFile(p, bytes);
        return p;
    }
    // The texts of the twelve required-file rows, in row order.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto* e : r->EditField2)
            out.push_back(e->text());
        return out;
    }
    // Column 0 shows file names, column 1 is the hidden column, holding numbers counting from 1.
    std::vector<std::string> list(int column) const {
        std::vector<std::string> out;
        for (int k = 0; k < r->ListBox1->ListCount(); ++k)
            out.push_back(r->ListBox1->Cell(k, column));
        return out;
    }
    // The file choice has to be queued before Add is pressed, since Add opens the file dialog.
    void add(const fs::path& p) {
        script.chooseFile(p);
        r->PushButton3->push();
    }
    // `class` is needed because the function maprebuildwindow() hides the class of the same name.
    class maprebuildwindow* r = nullptr;
};

} // namespace

TEST_F(RebuildWindow, TheMenuShowsOneWindowLaidOutAsItsForm) {
    auto* item = ostrel::MenuBar1().item("FileMapRebuild");
    ASSERT_NE(item, nullptr);
    item->Action();
    item->Action();
    EXPECT_EQ(&maprebuildwindow(), r);
    EXPECT_TRUE(r->isVisible());
    EXPECT_EQ(r->title(), "Map Rebuild");
    EXPECT_EQ(r->width(), 640);
    EXPECT_EQ(r->height(), 480);

    EXPECT_EQ(r->StaticText1->text(), "Original Map:");
    EXPECT_EQ(r->StaticText1->rect(), (Rect{36, 14, 67, 20}));
    EXPECT_EQ(r->EditField1->rect(), (Rect{173, 14, 320, 20}));
    EXPECT_EQ(r->EditField1->text(), "");
    EXPECT_EQ(r->PushButton1->caption(), "Browse\u2026");
    EXPECT_EQ(r->PushButton1->rect(), (Rect{520, 14, 69, 18}));
    EXPECT_EQ(r->GroupBox1->caption(), "Required Files");
    EXPECT_EQ(r->GroupBox1->rect(), (Rect{20, 46, 585, 333}));
    // Each row's label text, label width and top. Labels share left 36, fields 173 and buttons
    // 520, and the loop checks labels named StaticText2 to StaticText13 with fields and buttons
    // indexed 0 to 11.
    const struct {
        const char* label;
        int width, top;
    } form[12] = {{"[scnr] Scenario:", 79, 76},          {"[matg] Game Globals:", 111, 100},
                  {"[tagc] All Scenarios", 111, 124},     {"[bitm] Loading Background", 136, 149},
                  {"[ustr] Loading String", 125, 174},    {"[ustr] MP Map List", 104, 199},
                  {"[bitm] Lag Icon", 104, 224},          {"[snd!] UI Cursor Sound", 111, 249},
                  {"[snd!] UI Forward Sound", 119, 274},  {"[snd!] UI Back Sound", 119, 298},
                  {"[tagc] MP Scenario", 119, 322},       {"[sbsp] BSP Chunk", 119, 346}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(r->rowLabels[i]->name(), "StaticText" + std::to_string(i + 2));
        EXPECT_EQ(r->rowLabels[i]->text(), form[i].label);
        EXPECT_EQ(r->rowLabels[i]->rect(), (Rect{36, form[i].top, form[i].width, 20})) << i;
        EXPECT_EQ(r->EditField2[i]->index(), i);
        EXPECT_EQ(r->EditField2[i]->rect(), (Rect{173, form[i].top, 320, 20})) << i;
        EXPECT_EQ(r->EditField2[i]->text(), "");
        EXPECT_EQ(r->PushButton2[i]->index(), i);
        EXPECT_EQ(r->PushButton2[i]->caption(), "Browse\u2026");
        EXPECT_EQ(r->PushButton2[i]->rect(), (Rect{520, form[i].top, 69, 18})) << i;
    }
    EXPECT_EQ(r->ListBox1->rect(), (Rect{36, 391, 240, 69}));
    EXPECT_EQ(r->ListBox1->columnCount(), 2);
    EXPECT_EQ(r->ListBox1->heading(0), "Additional Tags");
    EXPECT_TRUE(r->ListBox1->columnHidden(1));
    EXPECT_EQ(r->ListBox1->ListCount(), 0);
    const struct {
        platform::ui::PushButton* b;
        const char* caption;
        Rect rect;
    } buttons[] = {{r->PushButton3, "Add", {288, 408, 69, 20}},
                   {r->PushButton4, "Remove", {288, 440, 69, 20}},
                   {r->PushButton5, "Build", {369, 408, 69, 20}}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.b->caption(), b.caption);
        EXPECT_EQ(b.b->rect(), b.rect);
    }
    EXPECT_EQ(r->additionalFiles.size(), 1u);
}

TEST_F(RebuildWindow, BrowsingForTheMapOffersToFillTheRequiredRows) {
    // Auto-filled rows are paths under the chosen map's folder, so the expected paths start with
    // the test folder.
    const std::string F = dir.path().string() + "/";
    const auto blood = file("bloodgulch.map");
    // Answers are queued in the order the dialogs come: first the file dialog, then the auto-fill
    // question.
    script.chooseFile(blood).answerYes();
    r->PushButton1->push();
    EXPECT_EQ(r->EditField1->text(), blood.string());
    // The script records every dialog asked: the file dialog limited to "map", then the Yes/No
    // question.
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"map"});
    EXPECT_EQ(script.requests()[1].text, "Do you want to auto-fill the rest of the blanks?");
    EXPECT_EQ(script.requests()[1].buttons, (std::vector<std::string>{"Yes", "No"}));
    // The scenario and BSP rows are built from the map's base name, as levels/test/<base>/<base>;
    // the other ten paths are the same for every map.
    const std::vector<std::string> filled = {
        F + "levels/test/bloodgulch/bloodgulch.scnr.meta",
        F + "globals/globals.matg.meta",
        F + "ui/ui_tags_loaded_all_scenario_types.tagc.meta",
        F + "ui/shell/bitmaps/background.bitm.meta",
        F + "ui/shell/strings/loading.ustr.meta",
        F + "ui/shell/main_menu/mp_map_list.ustr.meta",
        F + "ui/shell/bitmaps/trouble_brewing.bitm.meta",
        F + "sound/sfx/ui/cursor.snd!.meta",
        F + "sound/sfx/ui/forward.snd!.meta",
        F + "sound/sfx/ui/back.snd!.meta",
        F + "ui/ui_tags_loaded_multiplayer_scenario_type.tagc.meta",
        F + "levels/test/bloodgulch/bloodgulch.sbsp.meta",
    };
    EXPECT_EQ(rows(), filled);

    // "No" sets only the map; rows typed by hand stay.
    r->EditField2[2]->setText("typed");
    // Two dots and a subfolder make the later base-name and folder checks meaningful.
    const auto ab = file("sub/a.b.map");
    script.chooseFile(ab).answerNo();
    r->PushButton1->push();
    EXPECT_EQ(r->EditField1->text(), ab.string());
    auto kept = filled;
    kept[2] = "typed";
    EXPECT_EQ(rows(), kept);

    // "Yes" replaces every row; the base name ends at the first ".".
    const struct {
        fs::path map;
        std::string base;
    } names[] = {{ab, "a"}, {file("plain"), "plain"}, {file(".hidden.map"), ""}};
    for (const auto& n : names) {
        script.chooseFile(n.map).answerYes();
        r->PushButton1->push();
        const std::string folder = n.map.parent_path().string() + "/";
        EXPECT_EQ(r->EditField2[0]->text(), folder + "levels/test/" + n.base + "/" + n.base + ".scnr.meta");
        EXPECT_EQ(r->EditField2[2]->text(), folder + "ui/ui_tags_loaded_all_scenario_types.tagc.meta");
        EXPECT_EQ(r->EditField2[11]->text(), folder + "levels/test/" + n.base + "/" + n.base + ".sbsp.meta");
    }

    // A cancelled dialog, or a file that is not there, changes nothing and asks nothing.
    const auto before = rows();
    const std::string map = r->EditField1->text();
    script.clear();
    script.cancel();
    r->PushButton1->push();
    script.chooseFile(dir / "gone.map");
    r->PushButton1->push();
    EXPECT_EQ(r->EditField1->text(), map);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(script.requests().size(), 2u);
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(RebuildWindow, EachRowsBrowseFillsOnlyThatRow) {
    const auto a = file("x/a.bitm.meta");
    script.chooseFile(a);
    r->PushButton2[3]->push();
    // A row's Browse offers only ".meta" files, unlike the map's Browse.
    EXPECT_EQ(script.requests().back().fileTypes, std::vector<std::string>{"meta"});
    std::vector<std::string> want(12);
    want[3] = a.string();
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(r->EditField1->text(), "");
    script.cancel();
    r->PushButton2[3]->push();
    script.chooseFile(dir / "missing.meta");
    r->PushButton2[11]->push();
    // A cancelled dialog and a file that is not there both leave every row as it was.
    EXPECT_EQ(rows(), want);
}

TEST_F(RebuildWindow, AddRemoveAndBuildPassTheFilesInListOrder) {
    const auto a = file("a.bitm.meta"), b = file("b.bitm.meta"), c = file("c.bitm.meta");
    add(a);
    add(b);
    add(c);
    EXPECT_EQ(list(0), (std::vector<std::string>{"a.bitm.meta", "b.bitm.meta", "c.bitm.meta"}));
    EXPECT_EQ(list(1), (std::vector<std::string>{"1", "2", "3"}));
    // Remove with nothing selected does nothing.
    r->ListBox1->setListIndex(-1);
    r->PushButton4->push();
    EXPECT_EQ(r->ListBox1->ListCount(), 3);
    r->ListBox1->setListIndex(1);
    r->PushButton4->push();
    EXPECT_EQ(list(0), (std::vector<std::string>{"a.bitm.meta", "c.bitm.meta"}));
    EXPECT_EQ(list(1), (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(r->additionalFiles.size(), 3u);

    r->EditField2[0]->setText("row 0");
    r->PushButton5->push();
    std::vector<std::string> want(12);
    want[0] = "row 0";
    want.push_back(a.string());
    want.push_back(c.string());
    // Build passes the twelve row texts first, then each listed file as its full path, in list
    // order.
    EXPECT_EQ(r->lastChosen, want);
    // Build changes nothing in the window, and can be pressed again.
    EXPECT_EQ(list(1), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(r->EditField2[0]->text(), "row 0");
    r->PushButton5->push();
    EXPECT_EQ(r->lastChosen, want);

    // Two files of one name from two folders: removing one removes that one.
    const auto d1 = file("one/d.bitm.meta"), d2 = file("two/d.bitm.meta");
    add(d1);
    add(d2);
    r->ListBox1->setListIndex(2);
    r->PushButton4->push();
    r->PushButton5->push();
    want.push_back(d2.string());
    EXPECT_EQ(r->lastChosen, want);
    // The same file twice is two rows.
    add(a);
    add(a);
    // Three rows before, plus two adds of the same file, gives 5; the cancelled Add after them
    // adds none.
    EXPECT_EQ(r->ListBox1->ListCount(), 5);
    script.cancel();
    r->PushButton3->push();
    EXPECT_EQ(r->ListBox1->ListCount(), 5);
}

TEST_F(RebuildWindow, BuildWithEveryFieldEmptyStillAsksTheRebuild) {
    r->PushButton5->push();
    // With nothing filled in, the build still gets all twelve rows, as empty strings, and no list
    // files.
    EXPECT_EQ(r->lastChosen, std::vector<std::string>(12));
    EXPECT_FALSE(r->lastBuild.written);
    // The rebuild's own message; the window adds none.
    EXPECT_EQ(script.shown(), std::vector<std::string>{"The source map could not be read."});
}

// A rebuild from the window: the map is written beside its source, the main
// window's captions show the source, and the main window's own map keeps
// its own tags and magic for what it does next.
TEST_F(RebuildWindow, BuildWritesTheMapAndTheMainWindowKeepsItsOwnMap) {
    // The bitmap arrays are set up before the texture map is built and loaded into the main
    // window, whose magic is kept for the checks after the rebuild.
    BitmGlobals::createArrays();
    const auto textures = texture_test::textureMap(dir.path(), {{texture_test::image(14, 256, 256)}});
    load(textures.mapPath);
    const double ownMagic = w->myRealMap->intMagic;

    const fs::path other = dir / "b" / "dense.map";
    fs::create_directories(other.parent_path());
    // The map being rebuilt lies in its own folder "b", so the output path and the auto-filled
    // rows point there.
    fixtures::build(fixtures::denseMap(120, 512, 2048, 4)).writeTo(other);
    roundtrip::extractAll(other);
    script.chooseFile(other).answerYes();
    r->PushButton1->push();
    // The map has none of the ui and sound tags of the rows: build all the same.
    script.answerYes();
    r->PushButton5->push();
    ASSERT_TRUE(r->lastBuild.written) << r->lastBuild.failure;
    EXPECT_EQ(r->lastBuild.output, dir / "b" / "dense.map.rebuild.map");
    EXPECT_GT(r->lastBuild.entries, 1); // the scenario of row 0 and what it needs
    // Three boxes are shown: the auto-fill question, the question about missing rows and the
    // closing message.
    ASSERT_EQ(script.shown().size(), 3u) << script.shown()[0];
    EXPECT_EQ(script.requests()[2].kind, platform::ui::ModalKind::Alert);
    EXPECT_EQ(script.shown()[2].rfind("So far, it takes ", 0), 0u);
    EXPECT_EQ(script.beeps(), 1);
    // The debug file lands under the data folder that SetUp pointed XDG_DATA_HOME at.
    EXPECT_TRUE(fs::exists(dir / "data" / "ostrel" / "debug.txt"));
    // Build is enabled again once the rebuild is over.
    EXPECT_TRUE(r->PushButton5->enabled());

    // The global magic is left at the rebuilt map's value, while the main window's map keeps its
    // own, and the tag count caption shows the rebuilt map's 120 tags.
    EXPECT_NE(HexToDecimal::globalmagic, ownMagic); // the source's, as the map reader leaves it
    EXPECT_EQ(w->tagCountField->text(), "Tag Count: 120");
    EXPECT_EQ(w->myRealMap->intMagic, ownMagic);
    // The texture page reads the bitmap through the window's own map.
    open("bitm");
    select(textures.spec.tags[1].name);
    EXPECT_EQ(w->textureimages->ListCount(), 1);
    EXPECT_EQ(w->textureimages->List(0), "1: 256x256");
    EXPECT_EQ(script.shown().size(), 3u); // the two questions and the closing message
}

// While a rebuild runs, control goes back to the event loop; a second
// "Build" meanwhile would change the magic the first writes addresses with.
TEST_F(RebuildWindow, ASecondBuildWhileOneRunsIsNotStarted) {
    const fs::path map = dir / "dense.map";
    fixtures::build(fixtures::denseMap(40, 512, 1024, 6)).writeTo(map);
    roundtrip::extractAll(map);
    script.chooseFile(map).answerYes();
    r->PushButton1->push();
    int closing = 0;
    // Every box is accepted. On the first closing message Build is pressed again; if that started
    // a second rebuild, its closing message would raise `closing` to 2.
    platform::ui::setModalHandler([&](const platform::ui::ModalRequest& q) {
        if (q.text.rfind("So far", 0) == 0 && ++closing == 1)
            r->PushButton5->push(); // pressed while the first rebuild is still up
        platform::ui::ModalAnswer a;
        a.accepted = true;
        return a;
    });
    r->PushButton5->push();
    EXPECT_EQ(closing, 1);
    EXPECT_TRUE(r->lastBuild.written);
}

// A scenario that names a bitmap twice whose .meta is not in the tree: one
// warning that names the tag it misses, then the refusal, a warning too.
TEST_F(RebuildWindow, AMissingDependencysBoxesNameTheMissingTag) {
    const fs::path map = dir / "m.map";
    fixtures::MapSpec spec;
    spec.bsp.assign(0x800, 0x5A);
    spec.scenarioPointsAtBsp = false;
    fixtures::build(spec).writeTo(map);
    const std::string dep = "\t<Dependency>\r\t\t<Location>0x10</Location>\r\t\t<Tagclass>mtibFFFFFFFF</Tagclass>\r"
                            "\t\t<Filename>ui\\gone</Filename>\r\t</Dependency>\r";
    // Only the scenario's files exist under the tree; the bitmap's .meta is never written.
    file("levels/test/m/m.scnr.meta", std::string(0x40, 's'));
    file("levels/test/m/m.scnr.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<Results>\r\t<Tag>rncsFFFFFFFF</Tag>\r" +
                                          dep + dep + "</Results>\r");
    script.chooseFile(map).answerYes();
    r->PushButton1->push();
    script.clear();
    script.answerYes(); // built without the rows of tags the tree lacks
    r->PushButton5->push();
    EXPECT_FALSE(r->lastBuild.written);
    const auto& q = script.requests();
    // After clear, the three requests are the missing-rows question answered Yes, the
    // missing-dependency warning and the refusal.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].kind, platform::ui::ModalKind::Warning);
    EXPECT_EQ(q[1].text, "A dependency was referenced that does not exist!");
    // The backslash in the file name becomes a folder separator in the path looked for: "ui\gone"
    // is looked for as <tree>/ui/gone.bitm.meta.
    EXPECT_EQ(q[1].informativeText, "The tag ui\\gone.bitm was looked for as " + dir.path().string() + "/ui/gone.bitm.meta.");
    EXPECT_EQ(q[2].kind, platform::ui::ModalKind::Warning);
    EXPECT_EQ(q[2].text, r->lastBuild.failure);
    EXPECT_NE(q[2].text.find("ui\\gone.bitm"), std::string::npos);
}

// A copy of a map under another name proposes rows that name no file: the
// user is told which before the build and may stop it to correct them.
TEST_F(RebuildWindow, RowsThatNameNoFileAreToldBeforeTheBuild) {
    const fs::path map = dir / "big.map";
    fixtures::MapSpec spec;
    spec.bsp.assign(0x800, 0x5A);
    spec.scenarioPointsAtBsp = false;
    fixtures::build(spec).writeTo(map);
    const std::string F = dir.path().string() + "/";
    const std::string scnr = "\n[scnr] Scenario: " + F + "levels/test/big/big.scnr.meta";
    const std::string sbsp = "\n[sbsp] BSP Chunk: " + F + "levels/test/big/big.sbsp.meta";
    // `bsp` and `emptied` set up the rows, and `yes` answers the question. An empty `asked` means
    // every named file exists and no question comes.
    const struct Case {
        const char* what;
        bool bsp;     // the BSP row's file is there
        bool emptied; // row 3 holds nothing
        bool yes;     // the answer, when asked
        std::string asked; // empty: no question
    } cases[] = {
        {"scenario and BSP missing, stopped", false, false, false,
         "2 required files do not exist, so the rebuilt map will not hold their tags:" + scnr + sbsp},
        {"scenario and BSP missing, built all the same", false, false, true,
         "2 required files do not exist, so the rebuilt map will not hold their tags:" + scnr + sbsp},
        {"scenario missing, an empty row", true, true, true,
         "A required file does not exist, so the rebuilt map will not hold its tag:" + scnr},
        {"every file there", true, false, true, ""},
    };
    for (const auto& c : cases) {
        script.clear();
        r->lastChosen.clear();
        script.chooseFile(map).answerYes();
        r->PushButton1->push();
        // Rows 1 to 10 are made to exist by writing the file each names, with the folder prefix F
        // cut off; the scenario (row 0) and BSP (row 11) are set by each case.
        for (int i = 1; i < 11; ++i)
            file(r->EditField2[i]->text().substr(F.size()));
        if (c.bsp)
            file("levels/test/big/big.sbsp.meta");
        else
            fs::remove(dir / "levels/test/big/big.sbsp.meta");
        if (c.asked.empty())
            file("levels/test/big/big.scnr.meta");
        // An emptied row names no file and so is not reported as missing; with the BSP there, only
        // the scenario is listed, in the singular wording.
        if (c.emptied)
            r->EditField2[3]->setText("");
        script.clear();
        if (!c.asked.empty())
            c.yes ? script.answerYes() : script.answerNo();
        r->PushButton5->push();
        const auto& q = script.requests();
        ASSERT_FALSE(q.empty()) << c.what;
        if (!c.asked.empty()) {
            EXPECT_EQ(q[0].kind, platform::ui::ModalKind::Alert) << c.what;
            EXPECT_EQ(q[0].style, platform::ui::AlertStyle::Warning) << c.what;
            EXPECT_EQ(q[0].text, c.asked) << c.what;
            EXPECT_EQ(q[0].informativeText, "Do you want to build anyway?") << c.what;
            EXPECT_EQ(q[0].buttons, (std::vector<std::string>{"Yes", "No"})) << c.what;
        }
        // Stopped, nothing else happens; otherwise the build runs as before.
        EXPECT_EQ(r->lastChosen.empty(), !c.yes) << c.what;
        // Stopped gives the question alone; built gives the question and the closing message, or
        // the closing message alone when nothing was missing.
        EXPECT_EQ(q.size(), c.yes ? (c.asked.empty() ? 1u : 2u) : 1u) << c.what;
        if (c.yes) {
            EXPECT_EQ(q.back().text.rfind("So far, it takes ", 0), 0u) << c.what << ": " << q.back().text;
        }
        EXPECT_TRUE(script.unexpected().empty()) << c.what;
    }
}

// Every label shows whole on one line in its rectangle, clear of the field
// at 173 beside it: at the window's font where that fits, smaller where it
// does not.
TEST_F(RebuildWindow, EveryLabelShowsWholeInItsRectangle) {
    std::vector<platform::ui::StaticText*> labels{r->StaticText1};
    labels.insert(labels.end(), r->rowLabels.begin(), r->rowLabels.end());
    auto probe = [&](const std::string& text, int size) {
        platform::ui::StaticText p(*r, "probe", Rect{0, 0, 10, 10}, platform::ui::AnchorNone, text);
        if (size > 0)
            p.setTextSize(size);
        return std::pair{p.textSize(), p.textWidth()};
    };
    const int systemSize = probe("", 0).first;
    int smaller = 0;
    for (const auto* l : labels) {
        // Room is the rectangle's width, cut to end 3 px before the field at 173. A label at left
        // 36 has at most 173 - 3 - 36 = 134 px, so the 136-wide "Loading Background" label gets
        // 134.
        const int room = std::min(l->rect().width, 173 - 3 - l->rect().left);
        EXPECT_LE(l->textWidth(), room) << l->text() << " at " << l->textSize() << " px";
        EXPECT_GE(l->textSize(), 8) << l->text();
        EXPECT_LE(l->textSize(), systemSize) << l->text();
        // No smaller than it needs to be.
        if (l->textSize() < systemSize) {
            EXPECT_GT(probe(l->text(), l->textSize() + 1).second, room) << l->text();
            ++smaller;
        }
    }
    EXPECT_EQ(r->rowLabels[0]->textSize(), systemSize);
    // At most three labels may be drawn smaller than the window's font.
    EXPECT_LE(smaller, 3);
}

// Both questions of the window, in their real boxes, answered as a user can:
// Return gives "Yes", and Escape, the close box and a stop give "No", which
// changes nothing.
TEST_F(RebuildWindow, ReturnAnswersYesAndEscapeTheCloseBoxAndAStopAnswerNo) {
    const std::string F = dir.path().string() + "/";
    // Each question has set-up, the button push that asks it, an outcome description, and the
    // outcome expected for Yes and for No.
    struct Question {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> act;
        std::function<std::string()> outcome;
        const char* byYes;
        const char* byNo;
    };
    const Question questions[] = {
        {"the auto-fill question", [&] { script.chooseFile(file("bloodgulch.map")).showForReal(); },
         [&] { r->PushButton1->push(); },
         [&] { return std::string(rows()[0].empty() ? "rows left empty" : "rows filled"); }, "rows filled",
         "rows left empty"},
        {"a build with required files missing",
         [&] {
             const fs::path map = dir / "big.map";
             fixtures::MapSpec spec;
             spec.bsp.assign(0x800, 0x5A);
             spec.scenarioPointsAtBsp = false;
             fixtures::build(spec).writeTo(map);
             script.chooseFile(map).answerYes();
             r->PushButton1->push();
             for (int i = 1; i < 11; ++i)
                 file(r->EditField2[i]->text().substr(F.size()));
             script.clear();
             script.showForReal();
         },
         [&] { r->PushButton5->push(); },
         [&] { return std::string(r->lastChosen.empty() ? "not built" : "built"); }, "built", "not built"},
    };
    // Rows and lastChosen are reset first so each run starts from empty fields. The answering
    // helper's text and the outcome are written to a file, which also lets a separate process
    // report back.
    auto run = [&](const Question& q, uitest::Answering how, const fs::path& outcomeFile) {
        r->lastChosen.clear();
        for (auto* row : r->EditField2)
            row->setText("");
        q.setUp();
        const std::string went = uitest::answerQuestion(how, q.act);
        fixtures::writeFile(outcomeFile, went + q.outcome());
    };
    // When this test is started again to run one case alone, the case string is "<question
    // index>|<outcome file>", and the application is set to end on stop signals.
    if (const std::string alone = uitest::caseToRunAlone(); !alone.empty()) {
        platform::ui::Application::current()->endOnStopSignals();
        const size_t bar = alone.find('|');
        run(questions[std::stoul(alone.substr(0, bar))], uitest::Answering::StopSignal, alone.substr(bar + 1));
        return;
    }
    fixtures::TempDir outcomes("rebuild-answers");
    for (size_t i = 0; i < std::size(questions); ++i)
        for (const auto& way : uitest::kAnsweringWays) {
            SCOPED_TRACE(std::string(questions[i].name) + ", " + way.name);
            const fs::path outcomeFile = outcomes / (std::to_string(i) + way.name);
            // The stop-signal way runs in a separate process, which must exit with 0 and leaves
            // its outcome in the file.
            if (way.way == uitest::Answering::StopSignal)
                EXPECT_EQ(uitest::runAgainAlone(std::to_string(i) + "|" + outcomeFile.string()), 0);
            else
                run(questions[i], way.way, outcomeFile);
            // The file must hold exactly the expected outcome, so the text the answering helper
            // returns has to be empty for the case to pass.
            EXPECT_EQ(fixtures::readFile(outcomeFile),
                      way.way == uitest::Answering::Return ? questions[i].byYes : questions[i].byNo);
            script.clear();
        }
}
