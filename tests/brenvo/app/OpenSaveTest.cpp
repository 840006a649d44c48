// "open" and "save": the map's model list, the model row the structure file
// names, the "Misc" fields and globals, and what the dialogs' answers do.
#include "WindowFixture.h"

#include "brenvo/model/HexToDecimal.h"

#include <cstdio>
#include <set>

using namespace window_test;
using brenvo::Globals::modelDict;

namespace {

// Gives uppercase hexadecimal with no prefix, as the offset field shows it after "0x": 4096 gives
// "1000". Sixteen bytes hold the eight digits of any 32-bit value plus the terminator.
std::string hexUpper(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// Scans column 0 from the top and returns the first row whose text matches exactly, or -1 when no
// row does.
int rowOf(platform::ui::ListBox* list, const std::string& text) {
    for (int r = 0; r < list->ListCount(); ++r)
        if (list->Cell(r, 0) == text)
            return r;
    return -1;
}

} // namespace

TEST_F(BrenvoWindow, OpenFillsTheModelListAndSelectsTheModelItsStructureFileNames) {
    // More models than the list shows, so the selected row can be scrolled to the top.
    for (int i = 0; i < 30; ++i)
        mapSpec.tags.push_back(tag("mod2", "vehicles\\zz\\model" + std::to_string(10 + i)));
    // The rebuilt map holds 33 mod2 tags: the fixture's three and the thirty added, whose names
    // sort after them.
    map = fixtures::build(mapSpec);
    map.writeTo(mapPath);
    openModel();
    ASSERT_NE(w->mymod2, nullptr);
    EXPECT_EQ(w->mymod2->Geometries.size(), 3u);
    // The map's mod2 tags, sorted by name.
    ASSERT_EQ(w->modellist->ListCount(), 33);
    EXPECT_EQ(w->modellist->Cell(32, 0), "vehicles\\zz\\model39");
    EXPECT_EQ(w->modellist->Cell(0, 0), "vehicles\\banshee\\banshee");
    EXPECT_EQ(w->modellist->Cell(1, 0), "vehicles\\ghost\\ghost");
    EXPECT_EQ(w->modellist->Cell(2, 0), "vehicles\\warthog\\warthog");
    // The warthog sorts third, after banshee and ghost, so the name in its structure file selects
    // row 2. A scroll position of 2 puts that row first in view.
    EXPECT_EQ(w->modellist->ListIndex(), 2);
    EXPECT_EQ(w->modellist->ScrollPosition(), 2);
    const uint32_t offset = map.tags[kWarthog].metaOffset;
    EXPECT_EQ(w->fileNameField->text(), "vehicles\\warthog\\warthog");
    // The field shows the warthog's meta offset as "0x" plus uppercase hex, and offsetMagic holds
    // the same number as an int32_t.
    EXPECT_EQ(w->offsetField->text(), "0x" + hexUpper(offset));
    EXPECT_EQ(brenvo::Globals::myFileName, "vehicles\\warthog\\warthog");
    EXPECT_EQ(brenvo::Globals::offsetMagic, int32_t(offset));
    EXPECT_EQ(brenvo::Globals::myMapFile.path(), mapPath);
    const std::vector<std::string> geometries{"Geometry 0", "Geometry 1", "Geometry 2"};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(w->GeometriesList->Cell(r, 0), geometries[size_t(r)]);
    ASSERT_EQ(w->ShaderList->ListCount(), 2);
    EXPECT_EQ(w->ShaderList->Cell(1, 0), "Shader 1");
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(BrenvoWindow, SelectingAnotherModelRowSetsTheFieldsAndGlobals) {
    openModel();
    w->TabPanel1->clickTab(2);
    w->modellist->setListIndex(rowOf(w->modellist, "vehicles\\ghost\\ghost"));
    EXPECT_EQ(brenvo::Globals::myFileName, "vehicles\\ghost\\ghost");
    EXPECT_EQ(brenvo::Globals::offsetMagic, int32_t(map.tags[kGhost].metaOffset));
    // Typed texts go to the globals as they stand.
    w->fileNameField->setText("");
    w->fileNameField->type("x\\y");
    EXPECT_EQ(brenvo::Globals::myFileName, "x\\y");
    w->offsetField->setText("");
    w->offsetField->type("0x1000");
    EXPECT_EQ(brenvo::Globals::offsetMagic, 4096);
    // With no "0x" the text reads as decimal and the fraction is cut, giving 12, as offsetValue
    // does.
    w->offsetField->setText("12.9");
    EXPECT_EQ(brenvo::Globals::offsetMagic, 12);
}

TEST_F(BrenvoWindow, OpenWithBothDialogsCancelledStartsAnEmptyModelAndForgetsTheMap) {
    openModel();
    w->CheckBox1->click();
    w->ShaderList->setListIndex(1);
    selectPart(0, 1);
    ASSERT_EQ(w->GeoPartsList->ListCount(), 2);
    auto* before = w->mymod2.get();
    // Answers are taken in order: the first cancels the map dialog and the second cancels the meta
    // dialog.
    script.cancel().cancel();
    w->PushButton1->push();
    ASSERT_NE(w->mymod2, nullptr);
    // A new model object takes the place of the old one; the old one is not emptied in place.
    EXPECT_NE(w->mymod2.get(), before);
    EXPECT_TRUE(w->mymod2->Geometries.empty());
    // The lists empty with the model: nothing of the earlier one is left to select.
    EXPECT_EQ(w->GeometriesList->ListCount(), 0);
    EXPECT_EQ(w->GeometriesList->ListIndex(), -1);
    EXPECT_EQ(w->ShaderList->ListCount(), 0);
    EXPECT_EQ(w->GeoPartsList->ListCount(), 0);
    EXPECT_EQ(w->selectedGeometry(), nullptr);
    // The model list keeps the rows of the map read before, and the name field and global keep
    // their text, though the map file itself is forgotten.
    EXPECT_EQ(w->modellist->ListCount(), 3);
    EXPECT_FALSE(brenvo::Globals::myMapFile.valid());
    EXPECT_TRUE(brenvo::Globals::ignoreNormals);
    EXPECT_EQ(w->fileNameField->text(), "vehicles\\warthog\\warthog");
    EXPECT_EQ(brenvo::Globals::myFileName, "vehicles\\warthog\\warthog");
    // The tables of the map read before stay in use.
    EXPECT_EQ(modelDict.size(), 3u);

    // With no meta, "Export to OBJ" ends before its dialog, and says nothing.
    script.clear();
    // Export is pressed on the new empty model.
    w->OBJExport->push();
    EXPECT_TRUE(script.requests().empty());
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(script.beeps(), 0);
}

TEST_F(BrenvoWindow, AStructureFileThatNamesNoRowSelectsNone) {
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"sixth line of 22 characters", "1\r2\r3\r4\r5\r\t<Filename></Filename>\r"},
        {"fewer than six lines", "1\r2\r3\r4\r5\r"},
        {"a name no model has", "1\r2\r3\r4\r5\r\t<Filename>vehicles\\scorpion</Filename>\r"},
    };
    // Each case loads the whole meta, with its three geometries, yet leaves no model row selected.
    // In the first case the sixth line, tab included, is 22 characters long; the third case names
    // a model the map lacks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put("warthog.meta", fixtures::buildMod2(model()).bytes);
        put("warthog.xml", c.xml);
        script.chooseFile(mapPath).chooseFile(dir / "warthog.meta");
        w->PushButton1->push();
        EXPECT_EQ(w->modellist->ListIndex(), -1);
        EXPECT_EQ(w->mymod2->Geometries.size(), 3u);
    }
    // A structure file under the meta's name less five characters: "m.mod2" looks for "m.xml".
    put("m.mod2", fixtures::buildMod2(model()).bytes);
    putStructureFile("m.xml", "vehicles\\ghost\\ghost");
    script.chooseFile(mapPath).chooseFile(dir / "m.mod2");
    w->PushButton1->push();
    // The ghost's row is the one selected, found through the name in m.xml.
    EXPECT_EQ(w->modellist->Cell(w->modellist->ListIndex(), 0), "vehicles\\ghost\\ghost");
}

TEST_F(BrenvoWindow, AMetaThatCannotBeReadIsReportedAndLeavesAnEmptyModel) {
    // A meta of a hundred zero bytes is chosen: the open shows exactly one message and leaves an
    // empty model whose lists are empty.
    put("short.meta", std::string(100, '\0'));
    script.chooseFile(mapPath).chooseFile(dir / "short.meta");
    w->PushButton1->push();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("232"), std::string::npos);
    ASSERT_NE(w->mymod2, nullptr);
    EXPECT_TRUE(w->mymod2->Geometries.empty());
    EXPECT_EQ(w->GeometriesList->ListCount(), 0);
}

TEST_F(BrenvoWindow, SaveWritesTheMetaAndItsStructureFileForTheSelectedModel) {
    openModel();
    const std::string original = fixtures::buildMod2(model()).bytes;
    const std::string saved = save("out.meta");
    // Saving with no edits right after an open gives back the built meta byte for byte.
    EXPECT_EQ(saved, original);
    const std::string xml = get("out.xml");
    // The structure file carries the map, the tag and the model name as tab-indented lines, in
    // that order, each ended by a carriage return.
    EXPECT_NE(xml.find("\t<Map>Blood Gulch</Map>\r\t<Tag>2domFFFFFFFF</Tag>\r\t<Filename>vehicles\\warthog\\warthog"
                       "</Filename>\r"),
              std::string::npos);
    EXPECT_NE(xml.find("<Filename>shaders\\metal</Filename>"), std::string::npos);
    EXPECT_NE(xml.find("<Reflexive>"), std::string::npos);
    EXPECT_TRUE(script.shown().empty());
    // The save dialog proposes "temp.mod2".
    ASSERT_FALSE(script.requests().empty());
    EXPECT_EQ(script.requests().back().defaultName, "temp.mod2");
    EXPECT_EQ(script.requests().back().fileTypes, std::vector<std::string>{"mod2"});
    // A cancelled save writes nothing.
    script.cancel();
    w->PushButton6->push();
    EXPECT_FALSE(fs::exists(dir / "temp.mod2"));
}

// "save" lies under the label StaticText4, as the control table places them;
// a click anywhere on it still saves.
TEST_F(BrenvoWindow, SaveTakesClicksWhereTheLabelLiesOverIt) {
    openModel();
    // Rect is left, top, width, height. The label covers x 259 to 384 and y 40 to 123; the button
    // covers x 280 to 348 and y 110 to 129. So the button's top 14 rows lie under the label.
    ASSERT_EQ(w->StaticText4->rect(), (platform::ui::Rect{259, 40, 126, 84}));
    ASSERT_EQ(w->PushButton6->rect(), (platform::ui::Rect{280, 110, 69, 20}));
    // Three of these points lie under the label. (314, 127) is below the label's last row, on the
    // button alone.
    for (auto [x, y] : {std::pair{314, 117}, std::pair{282, 112}, std::pair{346, 122}, std::pair{314, 127}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const size_t asked = script.requests().size();
        platform::ui::clickWindowAt(*w, x, y);
        // Each click must raise exactly one more dialog, and that dialog must be the save one.
        ASSERT_EQ(script.requests().size(), asked + 1);
        EXPECT_EQ(script.requests().back().defaultName, "temp.mod2");
    }
}

// No label takes a click from a push button of any page.
TEST_F(BrenvoWindow, EveryButtonTakesClicksAllOverIt) {
    std::set<std::string> checked;
    for (int page = 0; page < 3; ++page) {
        w->TabPanel1->clickTab(page);
        for (const auto& c : w->controls()) {
            auto* b = dynamic_cast<platform::ui::PushButton*>(c.get());
            if (!b || !b->widget()->isVisible())
                continue;
            SCOPED_TRACE(c->name());
            checked.insert(c->name());
            int actions = 0;
            // The action is swapped for a counter, so the clicks run nothing of the program. The
            // five points are the middle and two pixels in from each corner, and each must count
            // once.
            b->Action = [&] { ++actions; };
            const auto r = b->rect();
            const std::pair<int, int> points[] = {{r.left + r.width / 2, r.top + r.height / 2},
                                                  {r.left + 2, r.top + 2},
                                                  {r.left + r.width - 3, r.top + 2},
                                                  {r.left + 2, r.top + r.height - 3},
                                                  {r.left + r.width - 3, r.top + r.height - 3}};
            for (auto [x, y] : points)
                platform::ui::clickWindowAt(*w, x, y);
            EXPECT_EQ(actions, 5);
        }
    }
    // checked is a set, so a button found visible on more than one page counts once.
    EXPECT_EQ(checked.size(), 16u); // every push button of the window
}

TEST_F(BrenvoWindow, SaveBeforeAnyOpenAsksNothing) {
    // No model has been opened yet, so "save" raises no dialog.
    w->PushButton6->push();
    EXPECT_TRUE(script.requests().empty());
}

TEST_F(BrenvoWindow, SavingAMetaNoMapWasReadForSaysItsIdentifiersWereNotRecorded) {
    put("warthog.meta", fixtures::buildMod2(model()).bytes);
    // The map dialog is cancelled and only the meta is chosen, so no map's tags stand behind the
    // model.
    script.cancel().chooseFile(dir / "warthog.meta");
    w->PushButton1->push();
    ASSERT_EQ(w->mymod2->Geometries.size(), 3u);
    save("lone.meta");
    // Exactly one message is shown, and it says the meta's identifiers went unrecorded.
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("records none of its tag identifiers"), std::string::npos);
    const std::string xml = get("lone.xml");
    // The structure file gets no <Dependency> element, while the meta itself is written unchanged.
    EXPECT_EQ(xml.find("<Dependency>"), std::string::npos);
    EXPECT_EQ(get("lone.meta"), fixtures::buildMod2(model()).bytes);
}
