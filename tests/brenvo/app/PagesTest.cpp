// The "Shaders" and "Geometries" pages and the parts' "Add" and "Remove":
// each edit through the controls, the change-handler chains they rely on,
// and the saved meta's pointers after every edit.
#include "WindowFixture.h"

#include "brenvo/converter/ObjExport.h"
#include "tests/support/UserLocale.h"

#include <QApplication>
#include <QPalette>

using namespace window_test;
using brenvo::typeParts;

namespace {

struct PartValues {
    int32_t verts, inds, index0, index1, vertOffset;
    bool operator==(const PartValues&) const = default;
};

PartValues valuesOf(const typeParts& p) {
    return {p.getVertCount(), p.getIndexCount(), p.IndicesPointer.RawPointer[0], p.IndicesPointer.RawPointer[1],
            p.VertexPointer.rawPointer};
}

std::vector<std::string> rows(platform::ui::ListBox* l) {
    std::vector<std::string> r;
    for (int i = 0; i < l->ListCount(); ++i)
        r.push_back(l->Cell(i, 0));
    return r;
}

} // namespace

TEST_F(BrenvoWindow, SelectingAPartShowsItsNumbersAndWritesNothingBack) {
    openModel();
    const PartValues before = valuesOf(w->mymod2->Geometries[0].Parts[0]);
    ASSERT_NE(before.index0, before.index1); // "Ind. Offs:" writes both words, so a write would show
    std::vector<bool> flagSeen;
    auto inner = w->GeoVerts->TextChange;
    w->GeoVerts->TextChange = [&] {
        flagSeen.push_back(w->changingGeometryPartList);
        inner();
    };
    selectPart(0, 0);
    EXPECT_EQ(flagSeen, std::vector<bool>{true});
    EXPECT_FALSE(w->changingGeometryPartList);
    EXPECT_EQ(valuesOf(w->mymod2->Geometries[0].Parts[0]), before);
    EXPECT_EQ(w->GeoVerts->text(), "12");
    EXPECT_EQ(w->GeoInds->text(), "30");
    EXPECT_EQ(w->indoffsetfield->text(), "60"); // the second word
    EXPECT_EQ(w->vertoffsetfield->text(), "0");
    // Part 1 of geometry 0: its own numbers, also where a field keeps its text.
    w->GeoPartsList->setListIndex(1);
    EXPECT_EQ(w->GeoVerts->text(), "20");
    EXPECT_EQ(w->vertoffsetfield->text(), "816");
    EXPECT_EQ(valuesOf(w->mymod2->Geometries[0].Parts[1]), (PartValues{20, 60, 60, 60, 816}));
    // Another geometry empties the parts list and leaves the fields.
    w->GeometriesList->setListIndex(1);
    EXPECT_EQ(rows(w->GeoPartsList), (std::vector<std::string>{"Part 0", "Part 1", "Part 2"}));
    EXPECT_EQ(w->GeoPartsList->ListIndex(), -1);
    EXPECT_EQ(w->GeoVerts->text(), "20");
}

TEST_F(BrenvoWindow, EditedPartFieldsWriteTheirNumbersIntoTheSelectedPart) {
    openModel();
    selectPart(0, 1);
    typeParts& p = w->mymod2->Geometries[0].Parts[1];
    w->GeoVerts->setText("");
    w->GeoVerts->type("120");
    EXPECT_EQ(p.getVertCount(), 120);
    w->GeoInds->setText("7.9");
    EXPECT_EQ(p.getIndexCount(), 7);
    w->indoffsetfield->setText("444");
    EXPECT_EQ(p.IndicesPointer.RawPointer, (std::array<int32_t, 2>{444, 444}));
    w->vertoffsetfield->setText("junk");
    EXPECT_EQ(p.VertexPointer.rawPointer, 0);
    // Selecting the part again shows what it holds now.
    w->GeoPartsList->setListIndex(0);
    w->GeoPartsList->setListIndex(1);
    EXPECT_EQ(w->GeoVerts->text(), "120");
    EXPECT_EQ(w->indoffsetfield->text(), "444");
    // With no part selected the fields change alone.
    w->GeometriesList->setListIndex(2);
    w->GeoVerts->setText("5");
    EXPECT_EQ(p.getVertCount(), 120);
    EXPECT_EQ(w->mymod2->Geometries[2].Parts[0].getVertCount(), 2);
}

// Qt takes the C library's locale from the user's environment at start-up.
TEST_F(BrenvoWindow, AMetaSavedUnderACommaDecimalLocaleIsTheOneSavedUnderC) {
    auto editAndSave = [&](const std::string& name) {
        openModel();
        selectPart(0, 1);
        w->GeoVerts->setText("");
        w->GeoVerts->type("1.5e3");
        w->GeoInds->setText("12.9");
        w->indoffsetfield->setText("2.5e2");
        w->vertoffsetfield->setText("-7.5");
        const typeParts& p = w->mymod2->Geometries[0].Parts[1];
        EXPECT_EQ(valuesOf(p), (PartValues{1500, 12, 250, 250, -7}));
        return save(name);
    };
    const std::string underC = editAndSave("c.meta");
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    const std::string underGerman = editAndSave("de.meta");
    EXPECT_TRUE(underGerman == underC) << "the meta saved under " << std::setlocale(LC_ALL, nullptr) << " differs";
}

TEST_F(BrenvoWindow, AttachTakesTheCountsFromTheFilesSizes) {
    openModel();
    put("a.vertices", std::string(6800, 'v'));
    put("a.indices", std::string(300, 'i'));
    put("b.vertices", std::string(6834, 'v'));
    selectPart(1, 0);
    typeParts& p = w->mymod2->Geometries[1].Parts[0];
    script.chooseFile(dir / "a.vertices").chooseFile(dir / "a.indices");
    w->PushButton9->push();
    EXPECT_EQ(w->GeoVerts->text(), "100");
    EXPECT_EQ(w->GeoInds->text(), "152");
    EXPECT_EQ(p.getVertCount(), 100);
    EXPECT_EQ(p.getIndexCount(), 152);
    EXPECT_EQ(script.requests()[script.requests().size() - 2].fileTypes, std::vector<std::string>{"verts"});
    EXPECT_EQ(script.requests().back().fileTypes, std::vector<std::string>{"inds"});
    // A size no multiple of 68 shows its fraction; the part takes the whole part.
    script.chooseFile(dir / "b.vertices").cancel();
    w->PushButton9->push();
    EXPECT_EQ(w->GeoVerts->text(), "100.5");
    EXPECT_EQ(p.getVertCount(), 100);
    EXPECT_EQ(p.getIndexCount(), 152);
    // A cancelled vertex dialog asks no more and changes nothing.
    const size_t asked = script.requests().size();
    script.cancel();
    w->PushButton9->push();
    EXPECT_EQ(script.requests().size(), asked + 1);
    EXPECT_EQ(w->GeoVerts->text(), "100.5");
}

// "Attach" counts two indices more than the file holds, and the exporter reads
// index count - 1 triangles: a part attached to a strip of n indices is
// exported with n + 1 triangles, the last three made of the two values that
// follow the strip in the block. Both are kept as they are.
TEST_F(BrenvoWindow, AttachedIndexCountReachesTwoValuesPastTheStripWhenExported) {
    openModel();
    const std::string strip("\x00\x00\x01\x00\x02\x00\x03\x00\x04\x00", 10); // 5 indices: 3 triangles
    put("s.vertices", std::string(5 * 68, '\0'));
    put("s.indices", strip);
    selectPart(0, 0);
    script.chooseFile(dir / "s.vertices").chooseFile(dir / "s.indices");
    w->PushButton9->push();
    const typeParts& p = w->mymod2->Geometries[0].Parts[0];
    EXPECT_EQ(p.getIndexCount(), 7);

    // The block holds the strip and, behind it, other values.
    std::string block(5 * 68, '\0');
    const std::string indices = strip + std::string("\x07\x00\x08\x00\x09\x00", 6);
    put("block.map", block + indices);
    brenvo::typeMod2FileStructure one;
    one.Geometries.push_back(w->mymod2->Geometries[0]);
    one.Geometries[0].Parts.resize(1);
    one.Geometries[0].Parts[0].IndicesPointer.RawPointer = {0, 0};
    one.Geometries[0].Parts[0].VertexPointer.rawPointer = 0;
    std::string text;
    auto report = brenvo::exportGeometryText(one, 0, platform::FolderItem(dir / "block.map"),
                                             {0, int64_t(block.size())}, text);
    ASSERT_TRUE(report.outcome.ok) << report.outcome.message;
    size_t faces = 0;
    for (size_t at = text.find("\nf "); at != std::string::npos; at = text.find("\nf ", at + 1))
        ++faces;
    EXPECT_EQ(faces, 6u); // 3 from the strip, 3 more reaching into the values behind it
    EXPECT_NE(text.find("f -2/-2/-2 -1/-1/-1 2/2/2"), std::string::npos); // (3, 4, 7): past the strip
}

TEST_F(BrenvoWindow, UpdateOffsetsPointsThePartAtTheEndOfTheBlocksData) {
    openModel();
    selectPart(2, 0);
    w->PushButton12->push();
    const typeParts& p = w->mymod2->Geometries[2].Parts[0];
    EXPECT_EQ(p.VertexPointer.rawPointer, 1000);
    EXPECT_EQ(p.IndicesPointer.RawPointer, (std::array<int32_t, 2>{600, 600}));
    EXPECT_EQ(w->vertoffsetfield->text(), "1000");
    EXPECT_EQ(w->indoffsetfield->text(), "600");
    // Pressed again with the fields already showing the values: the part still takes them.
    w->mymod2->Geometries[2].Parts[0].VertexPointer.rawPointer = 5;
    w->PushButton12->push();
    EXPECT_EQ(p.VertexPointer.rawPointer, 1000);
    // No part selected: nothing.
    w->GeometriesList->setListIndex(0);
    w->vertoffsetfield->setText("1");
    w->PushButton12->push();
    EXPECT_EQ(w->vertoffsetfield->text(), "1");
}

TEST_F(BrenvoWindow, ShaderFieldsShowTheShaderAndStoreTheIdentifierOfAKnownName) {
    openModel();
    w->TabPanel1->clickTab(1);
    w->ShaderList->setListIndex(0);
    auto& s = w->mymod2->Shaders[0].Shader;
    EXPECT_EQ(w->ShaderClass->text(), "vnes");
    EXPECT_EQ(w->shaderField->text(), "shaders\\metal");
    EXPECT_EQ(w->shaderField->textColor(), QColor(0, 0, 0));
    w->shaderField->setText("shaders\\paint");
    EXPECT_EQ(s.tagID, int32_t(map.tags[kPaint].ident));
    EXPECT_EQ(s.myName, "shaders\\metal"); // the row keeps the name read
    // Not a shader of the map (schi is not among the shader classes): red, nothing stored.
    w->shaderField->setText("shaders\\glass");
    EXPECT_EQ(w->shaderField->textColor(), QColor(255, 0, 0));
    EXPECT_EQ(s.tagID, int32_t(map.tags[kPaint].ident));
    // Selecting the row again puts the name back, and its identifier.
    w->ShaderList->setListIndex(1);
    w->ShaderList->setListIndex(0);
    EXPECT_EQ(w->shaderField->text(), "shaders\\metal");
    EXPECT_EQ(s.tagID, int32_t(map.tags[kMetal].ident));
    // A short class is stored padded with NULs.
    w->ShaderClass->setText("ab");
    EXPECT_EQ(s.myClass, std::string("ab\0\0", 4));
    w->ShaderList->setListIndex(1);
    w->ShaderList->setListIndex(0);
    EXPECT_EQ(w->ShaderClass->text(), "ab");
    EXPECT_EQ(s.myClass, std::string("ab\0\0", 4));
}

// Under a dark palette black would not read on the field: a found name takes
// the field's own text colour, a name not found stays red.
TEST_F(BrenvoWindow, AFoundShaderNameReadsOnADarkField) {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(61, 61, 61));
    dark.setColor(QPalette::Text, QColor(255, 255, 255));
    dark.setColor(QPalette::WindowText, QColor(255, 255, 255));
    openModel();
    w->TabPanel1->clickTab(1);
    struct Case {
        const char* palette;
        QPalette colours;
        QColor found;
    } const cases[] = {{"light", light, QColor(0, 0, 0)}, {"dark", dark, QColor(255, 255, 255)}};
    for (const Case& c : cases) {
        QApplication::setPalette(c.colours);
        settle(); // the widgets are told of a new palette through the event loop
        w->ShaderList->setListIndex(1);
        w->ShaderList->setListIndex(0);
        EXPECT_EQ(w->shaderField->textColor(), c.found) << c.palette;
        w->shaderField->setText("shaders\\glass");
        EXPECT_EQ(w->shaderField->textColor(), QColor(255, 0, 0)) << c.palette;
        w->shaderField->setText("shaders\\paint");
        EXPECT_EQ(w->shaderField->textColor(), c.found) << c.palette;
    }
    QApplication::setPalette(light);
    settle();
}

TEST_F(BrenvoWindow, ANewShaderShowsItsClassAndARedEmptyFile) {
    openModel();
    w->TabPanel1->clickTab(1);
    w->ShaderList->setListIndex(1);
    w->ShaderAdd->push();
    EXPECT_EQ(w->ShaderList->ListIndex(), -1);
    ASSERT_EQ(w->ShaderList->ListCount(), 3);
    w->ShaderList->setListIndex(2);
    EXPECT_EQ(w->ShaderClass->text(), "NewS");
    EXPECT_EQ(w->shaderField->text(), "");
    EXPECT_EQ(w->shaderField->textColor(), QColor(255, 0, 0));
    w->ShaderDelete->push();
    EXPECT_EQ(w->mymod2->Shaders.size(), 2u);
    EXPECT_EQ(w->ShaderList->ListCount(), 2);
    w->ShaderDelete->push(); // no row selected now
    EXPECT_EQ(w->mymod2->Shaders.size(), 2u);
}

TEST_F(BrenvoWindow, WithNoMapReadEveryShaderNameIsRed) {
    put("warthog.meta", fixtures::buildMod2(model()).bytes);
    script.cancel().chooseFile(dir / "warthog.meta");
    w->PushButton1->push();
    w->TabPanel1->clickTab(1);
    w->ShaderList->setListIndex(0);
    EXPECT_EQ(w->shaderField->textColor(), QColor(255, 0, 0));
    w->shaderField->setText("shaders\\metal");
    EXPECT_EQ(w->shaderField->textColor(), QColor(255, 0, 0));
}

TEST_F(BrenvoWindow, GeometryDeleteRemovesTheSelectedOneOnly) {
    openModel();
    w->PushButton8->push(); // nothing selected
    EXPECT_EQ(w->mymod2->Geometries.size(), 3u);
    w->GeometriesList->setListIndex(1);
    w->PushButton8->push();
    ASSERT_EQ(w->mymod2->Geometries.size(), 2u);
    EXPECT_EQ(w->mymod2->Geometries[1].Parts.size(), 1u); // the former geometry 2
    EXPECT_EQ(rows(w->GeometriesList), (std::vector<std::string>{"Geometry 0", "Geometry 1"}));
    EXPECT_EQ(w->GeometriesList->ListIndex(), -1);
    w->PushButton7->push();
    ASSERT_EQ(w->mymod2->Geometries.size(), 3u);
    EXPECT_EQ(w->mymod2->Geometries[2].Parts.size(), 2u); // a copy of geometry 0
}

TEST_F(BrenvoWindow, PartAddCopiesPartZerosBytesAndMovesTheLaterPointers) {
    openModel();
    auto& m = *w->mymod2;
    const int32_t A = m.Geometries[0].Geometries.parts.offset, B = m.Geometries[1].Geometries.parts.offset,
                  C = m.Geometries[2].Geometries.parts.offset, S = m.header.shaders.offset;
    // "Add" with part 2 of geometry 1 selected.
    selectPart(1, 2);
    w->PushButton10->push();
    EXPECT_EQ(m.Geometries[0].Geometries.parts.offset, A);
    EXPECT_EQ(m.Geometries[1].Geometries.parts.offset, B);
    EXPECT_EQ(m.Geometries[2].Geometries.parts.offset, C + 132);
    EXPECT_EQ(m.header.shaders.offset, S + 132);
    ASSERT_EQ(m.Geometries[1].Parts.size(), 4u);
    EXPECT_EQ(m.Geometries[1].Geometries.parts.chunkCount, 4);
    const typeParts& fresh = m.Geometries[1].Parts[3];
    const typeParts& zero = m.Geometries[1].Parts[0];
    EXPECT_EQ(fresh.junk, zero.junk);
    EXPECT_EQ(fresh.junk2, zero.junk2);
    EXPECT_EQ(fresh.junk3, zero.junk3);
    EXPECT_EQ(valuesOf(fresh), (PartValues{0, 0, 0, 0, 0}));
    EXPECT_EQ(fresh.VertexPointer.junk, (brenvo::Raw<8>{}));
    EXPECT_EQ(w->GeometriesList->ListIndex(), -1);
    EXPECT_EQ(w->GeoPartsList->ListCount(), 3); // its rows stay until a geometry is selected
    // On the last geometry only the shaders pointer moves.
    selectPart(2, 0);
    w->PushButton10->push();
    EXPECT_EQ(m.Geometries[2].Geometries.parts.offset, C + 132);
    EXPECT_EQ(m.header.shaders.offset, S + 264);
    // On the first: every later geometry and the shaders.
    selectPart(0, 0);
    w->PushButton10->push();
    EXPECT_EQ(m.Geometries[0].Geometries.parts.offset, A);
    EXPECT_EQ(m.Geometries[1].Geometries.parts.offset, B + 132);
    EXPECT_EQ(m.Geometries[2].Geometries.parts.offset, C + 264);
    EXPECT_EQ(m.header.shaders.offset, S + 396);
    expectPointersOnTheirBlocks(save(), warthogAddress());
}

TEST_F(BrenvoWindow, PartRemoveTakesTheSelectedPartOutAndReselectsItsGeometry) {
    openModel();
    auto& m = *w->mymod2;
    const auto kept0 = valuesOf(m.Geometries[1].Parts[0]), kept2 = valuesOf(m.Geometries[1].Parts[2]);
    const int32_t C = m.Geometries[2].Geometries.parts.offset, S = m.header.shaders.offset;
    selectPart(1, 1);
    w->PushButton11->push();
    ASSERT_EQ(m.Geometries[1].Parts.size(), 2u);
    EXPECT_EQ(m.Geometries[1].Geometries.parts.chunkCount, 2);
    EXPECT_EQ(valuesOf(m.Geometries[1].Parts[0]), kept0);
    EXPECT_EQ(valuesOf(m.Geometries[1].Parts[1]), kept2);
    EXPECT_EQ(m.Geometries[2].Geometries.parts.offset, C - 132);
    EXPECT_EQ(m.header.shaders.offset, S - 132);
    EXPECT_EQ(w->GeometriesList->ListIndex(), 1);
    EXPECT_EQ(w->GeometriesList->ScrollPosition(), 0); // all three rows fit
    EXPECT_EQ(rows(w->GeoPartsList), (std::vector<std::string>{"Part 0", "Part 1"}));
    expectPointersOnTheirBlocks(save(), warthogAddress());
    // "Add" then "Remove" of the new part: every count and pointer as before.
    const std::string before = save("before.meta");
    selectPart(0, 0);
    w->PushButton10->push();
    selectPart(0, 2);
    w->PushButton11->push();
    EXPECT_EQ(save("after.meta"), before);
}

TEST_F(BrenvoWindow, PartButtonsDoNothingWithoutASelectedPart) {
    openModel();
    const std::string before = save("before.meta");
    w->GeometriesList->setListIndex(0);
    w->PushButton10->push();
    w->PushButton11->push();
    // A row that stands for no part of the selected geometry.
    selectPart(1, 2);
    w->GeometriesList->setListIndex(2);
    w->GeoPartsList->setListIndex(2);
    w->PushButton10->push();
    w->PushButton11->push();
    EXPECT_EQ(save("after.meta"), before);
}

// Every edit the pages make, one after another, each followed by a save whose
// meta is parsed on its own: every pointer still names its block.
TEST_F(BrenvoWindow, EverySavedMetaKeepsItsPointersOnTheirBlocks) {
    openModel();
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"shader added", [&] { w->ShaderAdd->push(); }},
        {"shader 0 deleted",
         [&] {
             w->ShaderList->setListIndex(0);
             w->ShaderDelete->push();
         }},
        {"geometry added", [&] { w->PushButton7->push(); }},
        {"part added to geometry 1",
         [&] {
             selectPart(1, 0);
             w->PushButton10->push();
         }},
        {"part 1 of geometry 3 removed",
         [&] {
             selectPart(3, 1);
             w->PushButton11->push();
         }},
        {"geometry 0 deleted",
         [&] {
             w->GeometriesList->setListIndex(0);
             w->PushButton8->push();
         }},
        {"part counts edited",
         [&] {
             selectPart(0, 1);
             w->GeoVerts->setText("99");
             w->PushButton12->push();
         }},
        {"every shader deleted, one added",
         [&] {
             while (!w->mymod2->Shaders.empty()) {
                 w->ShaderList->setListIndex(0);
                 w->ShaderDelete->push();
             }
             w->ShaderAdd->push();
         }},
    };
    int n = 0;
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        edit();
        const std::string bytes = save("step" + std::to_string(n++) + ".meta");
        expectPointersOnTheirBlocks(bytes, warthogAddress());
        // And it reads back with the counts the window shows.
        brenvo::typeMod2FileStructure again;
        ASSERT_TRUE(again.readFile((dir / ("step" + std::to_string(n - 1) + ".meta")).string()).ok);
        EXPECT_EQ(int(again.Geometries.size()), w->GeometriesList->ListCount());
        EXPECT_EQ(int(again.Shaders.size()), w->ShaderList->ListCount());
    }
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
}
