/*
 * Runs the converter window: builds its controls on three tab pages and moves values between them,
 * the open model mymod2 and the shared Globals. Opening reads a map, then a meta, fills the
 * geometry and shader lists with rows named by index, and may select the model named in the
 * structure file beside the meta. Selecting a row fills fields through setFieldText and selectRow,
 * which run the field's or list's handler even when nothing changes, so stored values follow what
 * is shown. Typed text goes back into the selected shader or part, and the part buttons shift
 * later offsets by one part's size.
 */
#include "brenvo/app/Window1.h"

#include "brenvo/app/App.h"
#include "brenvo/app/AppendModelsWindow.h"
#include "brenvo/app/FieldText.h"
#include "brenvo/converter/Conversions.h"
#include "brenvo/converter/OpenedMap.h"
#include "brenvo/model/Globals.h"
#include "brenvo/model/HexToDecimal.h"
#include "platform/core/TextStream.h"
#include "platform/ui/DialogFolder.h"
#include "platform/ui/Modal.h"

#include <cstdio>

namespace brenvo {

using namespace platform::ui;

namespace {

// Page numbers follow the tab order given to TabPanel1 in CreateControls.
constexpr int kGeometriesPage = 0, kShadersPage = 1, kMiscPage = 2;

// Adds as unsigned, so the sum wraps modulo 2^32 instead of overflowing: 2147483647 plus 1 gives
// -2147483648.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Negative values print as their 32-bit word, so -1 shows as FFFFFFFF, which offsetValue reads
// back as -1.
std::string hexUpper(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<uint32_t>(v));
    return buf;
}

// A class as the "Class:" field shows it: the NULs that pad a short class left out.
std::string classText(std::string cls) {
    // Only trailing NULs go, so "ab\0\0" shows as "ab" while NULs inside the text stay.
    while (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    return shownText(cls);
}

} // namespace

Window1::Window1() {
    // Layout attaches the menu bar and sets the size before the controls are added.
    Layout();
    CreateControls();
}

Window1::~Window1() = default;

class Window1& Window1() { return implicitInstance<class Window1>(); }

void Window1::Layout() {
    setTitle("Brenvo");
    setSize(403, 474);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // The bar is the shared one from App.cpp, passed by address.
    setMenuBar(&MenuBar1());
}

void Window1::CreateControls() {
    constexpr unsigned none = AnchorNone;
    PushButton5 = add<PushButton>("PushButton5", Rect{20, 78, 69, 20}, none, "OBJ");
    CheckBox1 = add<CheckBox>("CheckBox1", Rect{23, 110, 95, 20}, none, "Ignore Normals");
    CheckBox2 = add<CheckBox>("CheckBox2", Rect{23, 136, 112, 20}, none, "Invert Horizontal");
    CheckBox3 = add<CheckBox>("CheckBox3", Rect{23, 160, 95, 20}, none, "Invert Vertical");
    PushButton3 = add<PushButton>("PushButton3", Rect{20, 14, 69, 20}, none, "3ds");
    PushButton1 = add<PushButton>("PushButton1", Rect{280, 14, 69, 20}, none, "open");
    PushButton2 = add<PushButton>("PushButton2", Rect{21, 46, 69, 20}, none, "ms3d");
    PushButton6 = add<PushButton>("PushButton6", Rect{280, 110, 69, 20}, none, "save");
    TabPanel1 = add<TabPanel>("TabPanel1", Rect{23, 192, 360, 247}, none,
                              std::vector<std::string>{"Geometries", "Shaders", "Misc"});
    ShaderList = add<ListBox>("ShaderList", Rect{41, 208, 110, 116}, none, 1);
    StaticText1 = add<StaticText>("StaticText1", Rect{163, 208, 35, 20}, none, "Class:");
    ShaderClass = add<EditField>("ShaderClass", Rect{205, 208, 35, 20}, none);
    ShaderAdd = add<PushButton>("ShaderAdd", Rect{101, 331, 55, 20}, none, "Add");
    ShaderDelete = add<PushButton>("ShaderDelete", Rect{41, 331, 55, 20}, none, "Delete");
    GeometriesList = add<ListBox>("GeometriesList", Rect{41, 204, 110, 116}, none, 1);
    PushButton7 = add<PushButton>("PushButton7", Rect{101, 327, 55, 20}, none, "Add");
    PushButton8 = add<PushButton>("PushButton8", Rect{41, 326, 55, 20}, none, "Delete");
    GeoPartsList = add<ListBox>("GeoPartsList", Rect{163, 204, 100, 70}, none, 1);
    StaticText5 = add<StaticText>("StaticText5", Rect{163, 277, 42, 20}, none, "# Verts:");
    GeoVerts = add<EditField>("GeoVerts", Rect{217, 278, 46, 22}, none);
    StaticText6 = add<StaticText>("StaticText6", Rect{163, 300, 42, 20}, none, "# Inds:");
    GeoInds = add<EditField>("GeoInds", Rect{217, 302, 46, 22}, none);
    PushButton9 = add<PushButton>("PushButton9", Rect{194, 327, 69, 20}, none, "Attach");
    PushButton10 = add<PushButton>("PushButton10", Rect{275, 204, 49, 20}, none, "Add");
    PushButton11 = add<PushButton>("PushButton11", Rect{275, 236, 60, 20}, none, "Remove");
    StaticText7 = add<StaticText>("StaticText7", Rect{163, 240, 35, 20}, none, "File:");
    shaderField = add<EditField>("shaderField", Rect{205, 240, 161, 20}, none);
    StaticText8 = add<StaticText>("StaticText8", Rect{191, 238, 37, 20}, none, "Offset:");
    offsetField = add<EditField>("offsetField", Rect{236, 238, 69, 22}, none);
    StaticText9 = add<StaticText>("StaticText9", Rect{178, 208, 56, 18}, none, "Filename:");
    fileNameField = add<EditField>("fileNameField", Rect{236, 204, 133, 22}, none);
    modellist = add<ListBox>("modellist", Rect{33, 204, 133, 143}, none, 1);
    PushButton12 = add<PushButton>("PushButton12", Rect{275, 268, 95, 20}, none, "Update Offsets");
    indoffsetfield = add<EditField>("indoffsetfield", Rect{324, 302, 46, 20}, none);
    StaticText10 = add<StaticText>("StaticText10", Rect{269, 300, 50, 20}, none, "Ind. Offs:");
    vertoffsetfield = add<EditField>("vertoffsetfield", Rect{324, 327, 46, 20}, none);
    StaticText11 = add<StaticText>("StaticText11", Rect{269, 327, 50, 20}, none, "Vert: Offs:");
    StaticText4 = add<StaticText>("StaticText4", Rect{259, 40, 126, 84}, none,
                                  "First, select the .map you will be injecting this .meta into. Then, select the "
                                  ".meta file you would like to edit.");
    PushButton4 = add<PushButton>("PushButton4", Rect{215, 277, 100, 20}, none, "Append Models");
    OBJExport = add<PushButton>("OBJExport", Rect{41, 370, 100, 20}, none, "Export to OBJ");
    PushButton13 = add<PushButton>("PushButton13", Rect{101, 78, 69, 20}, none, "Other OBJ");

    ShaderList->setHeadings({"Shaders"});
    for (ListBox* l : {ShaderList, GeometriesList, GeoPartsList, modellist})
        l->setColumnWidths("100%");
    GeometriesList->setHeadings({"Geometries"});
    GeoPartsList->setHeadings({"Parts"});
    modellist->setHeadings({"Models"});
    // Four characters, the width of a class; storedBytes turns them into the bytes setClass gets.
    ShaderClass->setMaximumLength(4);

    // Several controls share screen space, such as ShaderList and GeometriesList; each is put on
    // exactly one page.
    for (Control* c : std::initializer_list<Control*>{GeometriesList, PushButton7, PushButton8, GeoPartsList,
                                                      StaticText5, GeoVerts, StaticText6, GeoInds, PushButton9,
                                                      PushButton10, PushButton11, PushButton12, indoffsetfield,
                                                      StaticText10, vertoffsetfield, StaticText11, OBJExport})
        c->placeOnPage(*TabPanel1, kGeometriesPage);
    for (Control* c : std::initializer_list<Control*>{ShaderList, StaticText1, ShaderClass, ShaderAdd, ShaderDelete,
                                                      StaticText7, shaderField})
        c->placeOnPage(*TabPanel1, kShadersPage);
    for (Control* c : std::initializer_list<Control*>{StaticText8, offsetField, StaticText9, fileNameField,
                                                      modellist, PushButton4})
        c->placeOnPage(*TabPanel1, kMiscPage);
    TabPanel1->setValue(kGeometriesPage);

    PushButton5->Action = [this] { PushButton5_Action(); };
    CheckBox1->Action = [this] { CheckBox1_Action(); };
    CheckBox2->Action = [this] { CheckBox2_Action(); };
    CheckBox3->Action = [this] { CheckBox3_Action(); };
    PushButton3->Action = [this] { PushButton3_Action(); };
    PushButton1->Action = [this] { PushButton1_Action(); };
    PushButton2->Action = [this] { PushButton2_Action(); };
    PushButton6->Action = [this] { PushButton6_Action(); };
    ShaderList->Change = [this] { ShaderList_Change(); };
    ShaderClass->TextChange = [this] { ShaderClass_TextChange(); };
    ShaderAdd->Action = [this] { ShaderAdd_Action(); };
    ShaderDelete->Action = [this] { ShaderDelete_Action(); };
    GeometriesList->Change = [this] { GeometriesList_Change(); };
    PushButton7->Action = [this] { PushButton7_Action(); };
    PushButton8->Action = [this] { PushButton8_Action(); };
    GeoPartsList->Change = [this] { GeoPartsList_Change(); };
    GeoVerts->TextChange = [this] { GeoVerts_TextChange(); };
    GeoInds->TextChange = [this] { GeoInds_TextChange(); };
    PushButton9->Action = [this] { PushButton9_Action(); };
    PushButton10->Action = [this] { PushButton10_Action(); };
    PushButton11->Action = [this] { PushButton11_Action(); };
    shaderField->TextChange = [this] { shaderField_TextChange(); };
    offsetField->TextChange = [this] { offsetField_TextChange(); };
    fileNameField->TextChange = [this] { fileNameField_TextChange(); };
    modellist->Change = [this] { modellist_Change(); };
    PushButton12->Action = [this] { PushButton12_Action(); };
    indoffsetfield->TextChange = [this] { indoffsetfield_TextChange(); };
    vertoffsetfield->TextChange = [this] { vertoffsetfield_TextChange(); };
    PushButton4->Action = [this] { PushButton4_Action(); };
    OBJExport->Action = [this] { OBJExport_Action(); };
    PushButton13->Action = [this] { PushButton13_Action(); };
}

// Writes text into a field and makes sure its TextChange handler runs. When the text already
// matches, the handler is called directly, so the value it stores is refreshed even though the
// field does not change.
void Window1::setFieldText(EditField* field, const std::string& text) {
    if (field->text() == text) {
        if (field->TextChange)
            field->TextChange();
    } else {
        field->setText(text);
    }
}

// Same idea for lists: reselecting the current row still runs Change, which reloads the fields for
// that row.
void Window1::selectRow(ListBox* list, int row) {
    if (list->ListIndex() == row) {
        if (list->Change)
            list->Change();
    } else {
        list->setListIndex(row);
    }
}

// ---- the buttons that start other work

void Window1::PushButton5_Action() { importOBJ(Winding::Reversed); }
// The two OBJ buttons differ only in the winding passed to importOBJ.
void Window1::PushButton13_Action() { importOBJ(Winding::Stored); }
void Window1::PushButton3_Action() { import3ds(); }
void Window1::PushButton2_Action() { importMS3D(); }
void Window1::OBJExport_Action() { exportOBJ(mymod2.get(), GeometriesList->ListIndex()); }
void Window1::PushButton4_Action() { AppendModelsWindow().show(); }

// ---- the option boxes

void Window1::CheckBox1_Action() { Globals::ignoreNormals = CheckBox1->value(); }
// Each box copies its state into Globals at once; nothing here reads those flags back.
void Window1::CheckBox2_Action() { Globals::invertHorizontal = CheckBox2->value(); }
void Window1::CheckBox3_Action() { Globals::invertVertical = CheckBox3->value(); }

// ---- open and save

void Window1::PushButton1_Action() {
    // A new model, whatever the dialogs give; the lists show it at once, so
    // nothing of the old model stays selected for the buttons to act on.
    mymod2 = std::make_unique<typeMod2FileStructure>();
    // Clears both lists, since the new model is empty. The parts list is cleared separately
    // because fillInInterface leaves it alone.
    fillInInterface();
    GeoPartsList->DeleteAllRows();

    // The map is asked for before the meta; the screenshot tool relies on this order and answers
    // the first open dialog with the map.
    auto map = DialogFolder::program().chooseOpenFile({"map"});
    if (map) {
        // The map is noted before it is read. A refusal resets map, so the else branch below
        // forgets it again and clears myMapFile.
        noteOpenedMap(*map);
        if (const std::string refusal = Globals::readInMap(*map); !refusal.empty()) {
            MsgBox(refusal);
            map.reset();
        }
    }
    if (map) {
        modellist->DeleteAllRows();
        // Rows show the dictionary keys as Latin-1 text; storedBytes turns a row back into its
        // key.
        for (const auto& [name, tag] : Globals::modelDict)
            modellist->AddRow(shownText(name));
        modellist->pressHeader(0);
        Globals::myMapFile = *map;
    } else {
        forgetOpenedMap();
        Globals::myMapFile = platform::FolderItem();
    }

    auto meta = DialogFolder::program().chooseOpenFile({"mod2"});
    if (!meta)
        return;
    // A failed read is reported, but the lists are still filled from whatever the model holds.
    auto read = mymod2->readFile(meta->absolutePath());
    if (!read.ok)
        MsgBox(read.message);
    fillInInterface();

    // The structure file saved beside the meta names the model's tag on its sixth line.
    auto xml = meta->parent().child(HexToDecimal::leftMinus(meta->name(), 5) + ".xml");
    if (!xml || !xml->exists() || xml->isDirectory())
        return;
    auto text = xml->openAsTextFile();
    if (!text)
        return;
    // Five lines are skipped, so the next readLine returns the sixth.
    for (int i = 0; i < 5; ++i)
        text->readLine();
    const std::string name = HexToDecimal::leftMinus(HexToDecimal::rightMinus(text->readLine(), 11), 11);
    text->close();
    if (name.empty())
        return;
    for (int r = 0; r < modellist->ListCount(); ++r) {
        // Rows hold shown text, so each is turned back into bytes before comparing. The first
        // match is selected, and selectRow runs modellist_Change to fill the name and offset
        // fields.
        if (storedBytes(modellist->Cell(r, 0)) == name) {
            selectRow(modellist, r);
            modellist->setScrollPosition(r);
            break;
        }
    }
}

// Does nothing with no model; the save dialog offers temp.mod2 as the name.
void Window1::PushButton6_Action() {
    if (!mymod2)
        return;
    auto file = DialogFolder::program().chooseSaveFile({"mod2"}, "temp.mod2");
    if (!file)
        return;
    auto saved = mymod2->savefile(file->absolutePath());
    if (!saved.ok) {
        MsgBox(saved.message);
        return;
    }
    // Without a map's tag index there is nothing to tell identifiers from other words.
    if (Globals::realIdentDict.empty())
        MsgBox("The meta was saved, but no map's tags were read, so the structure file records none of its tag "
               "identifiers. Open the map the meta belongs to, then save again.");
}

// Rows are named by index only, so a list row equals the vector index that selectedShader and
// selectedGeometry use. Any selection is lost each time, and the parts list is left as it was.
void Window1::fillInInterface() {
    GeometriesList->DeleteAllRows();
    ShaderList->DeleteAllRows();
    if (!mymod2)
        return;
    for (size_t n = 0; n < mymod2->Geometries.size(); ++n)
        GeometriesList->AddRow("Geometry " + std::to_string(n));
    for (size_t n = 0; n < mymod2->Shaders.size(); ++n)
        ShaderList->AddRow("Shader " + std::to_string(n));
}

// ---- "Misc"

void Window1::modellist_Change() {
    // Looks the model up by the row's bytes; a missing or empty entry leaves the fields unchanged.
    const int row = modellist->ListIndex();
    if (row < 0)
        return;
    auto hit = Globals::modelDict.find(storedBytes(modellist->Cell(row, 0)));
    if (hit == Globals::modelDict.end() || !hit->second)
        return;
    // setFieldText runs the fields' handlers, so Globals::myFileName and offsetMagic follow even
    // when the texts are unchanged.
    setFieldText(fileNameField, shownText(hit->second->filename));
    setFieldText(offsetField, "0x" + hexUpper(hit->second->offset));
}

// Every edit of either Misc field is stored at once; offsetValue reads "0x1F" as 31.
void Window1::fileNameField_TextChange() { Globals::myFileName = storedBytes(fileNameField->text()); }

void Window1::offsetField_TextChange() { Globals::offsetMagic = offsetValue(offsetField->text()); }

// ---- "Shaders"

Shaders* Window1::selectedShader() {
    // Checked against the vector as well as the row, so a row the model does not have gives null.
    const int row = ShaderList->ListIndex();
    if (!mymod2 || row < 0 || static_cast<size_t>(row) >= mymod2->Shaders.size())
        return nullptr;
    return &mymod2->Shaders[static_cast<size_t>(row)];
}

void Window1::ShaderList_Change() {
    Shaders* s = selectedShader();
    if (!s)
        return;
    setFieldText(ShaderClass, classText(s->getClass()));
    // The handler may look the name up again; take it once more afterwards.
    s = selectedShader();
    if (s)
        setFieldText(shaderField, shownText(s->Shader.myName));
}

// Any typed change is stored into the selected shader at once; with no selection it is dropped.
void Window1::ShaderClass_TextChange() {
    if (Shaders* s = selectedShader())
        s->setClass(storedBytes(ShaderClass->text()));
}

// A name found in shaderDict sets the selected shader's tag identifier. A name not found is shown
// red and stores nothing, so typing through a name leaves the last match stored.
void Window1::shaderField_TextChange() {
    auto hit = Globals::shaderDict.find(storedBytes(shaderField->text()));
    if (hit != Globals::shaderDict.end() && hit->second) {
        if (Shaders* s = selectedShader())
            s->Shader.tagID = hit->second->ident;
        // Black where it reads; on a dark field the field's own text colour.
        shaderField->setTextColor(shaderField->hasDarkField() ? shaderField->normalTextColor() : QColor(0, 0, 0));
    } else {
        shaderField->setTextColor(QColor(255, 0, 0));
    }
}

void Window1::ShaderAdd_Action() {
    if (!mymod2)
        return;
    // The lists are rebuilt from the model, which drops the selection.
    mymod2->AddShader();
    fillInInterface();
}

void Window1::ShaderDelete_Action() {
    if (!selectedShader())
        return;
    // The row is the one selectedShader just checked.
    mymod2->RemoveShader(ShaderList->ListIndex());
    fillInInterface();
}

// ---- "Geometries"

Geometries* Window1::selectedGeometry() {
    const int row = GeometriesList->ListIndex();
    if (!mymod2 || row < 0 || static_cast<size_t>(row) >= mymod2->Geometries.size())
        return nullptr;
    return &mymod2->Geometries[static_cast<size_t>(row)];
}

typeParts* Window1::selectedPart() {
    Geometries* g = selectedGeometry();
    const int row = GeoPartsList->ListIndex();
    if (!g || row < 0 || static_cast<size_t>(row) >= g->Parts.size())
        return nullptr;
    return &g->Parts[static_cast<size_t>(row)];
}

// Rebuilds the parts list for the chosen geometry; the part fields keep their last values until a
// part is picked.
void Window1::GeometriesList_Change() {
    Geometries* g = selectedGeometry();
    if (!g)
        return;
    GeoPartsList->DeleteAllRows();
    for (size_t n = 0; n < g->Parts.size(); ++n)
        GeoPartsList->AddRow("Part " + std::to_string(n));
}

void Window1::PushButton7_Action() {
    if (!mymod2)
        return;
    // The lists are rebuilt even when adding fails, after the message.
    auto added = mymod2->AddGeometry();
    if (!added.ok)
        MsgBox(added.message);
    fillInInterface();
}

void Window1::PushButton8_Action() {
    if (!selectedGeometry())
        return;
    mymod2->removeGeometry(GeometriesList->ListIndex());
    fillInInterface();
}

void Window1::GeoPartsList_Change() {
    typeParts* p = selectedPart();
    if (!p)
        return;
    // Filling the four fields raises their TextChange handlers, and the flag makes
    // partFieldChanged ignore them. Without it, selecting a part would write the shown values
    // back, and indoffsetfield would set both IndicesPointer entries to the second one.
    changingGeometryPartList = true;
    setFieldText(GeoVerts, numberText(p->getVertCount()));
    setFieldText(GeoInds, numberText(p->getIndexCount()));
    setFieldText(indoffsetfield, numberText(p->IndicesPointer.RawPointer[1]));
    setFieldText(vertoffsetfield, numberText(p->VertexPointer.rawPointer));
    changingGeometryPartList = false;
}

// Shared body of the four part fields: the text is read as decimalValue reads it and handed to
// store with the selected part. Nothing is stored while the part list fills or when no part is
// selected.
void Window1::partFieldChanged(EditField* field, void (*store)(typeParts&, int32_t)) {
    if (changingGeometryPartList)
        return;
    if (typeParts* p = selectedPart())
        store(*p, decimalValue(field->text()));
}

void Window1::GeoVerts_TextChange() {
    partFieldChanged(GeoVerts, [](typeParts& p, int32_t n) { p.setVertexCount(n); });
}

void Window1::GeoInds_TextChange() {
    partFieldChanged(GeoInds, [](typeParts& p, int32_t n) { p.setIndexCount(n); });
}

void Window1::indoffsetfield_TextChange() {
    // One typed value sets both entries of RawPointer.
    partFieldChanged(indoffsetfield, [](typeParts& p, int32_t n) { p.IndicesPointer.RawPointer = {n, n}; });
}

void Window1::vertoffsetfield_TextChange() {
    partFieldChanged(vertoffsetfield, [](typeParts& p, int32_t n) { p.VertexPointer.rawPointer = n; });
}

void Window1::PushButton9_Action() {
    auto vertices = DialogFolder::program().chooseOpenFile({"verts"});
    if (!vertices)
        return;
    // The vertex count is the file's length over 68, with its fraction: a 6834-byte file shows
    // "100.5", and GeoVerts_TextChange then stores 100.
    setFieldText(GeoVerts, quotientText(vertices->length(), 68));
    // Cancelling this second dialog leaves the vertex count already set.
    auto indices = DialogFolder::program().chooseOpenFile({"inds"});
    if (!indices)
        return;
    // Two more than the file's indices, as the exporter's last triangle reads one past them.
    setFieldText(GeoInds, quotientText(indices->length(), 2, 2));
}

void Window1::PushButton12_Action() {
    if (!selectedPart())
        return;
    // The part's vertex offset becomes vertex_size and its index offset becomes modelsize minus
    // vertex_size, wrapping on 32 bits: 5000 and 3400 give 3400 and 1600. Both fields store into
    // the selected part through their handlers.
    setFieldText(vertoffsetfield, numberText(Globals::vertex_size));
    setFieldText(indoffsetfield, numberText(wrapAdd(Globals::modelsize, -Globals::vertex_size)));
}

// ---- parts "Add" and "Remove"

void Window1::PushButton10_Action() {
    // A part is selected, so the geometry has a Parts[0] to copy from.
    if (!selectedPart())
        return;
    const int g = GeometriesList->ListIndex();
    Geometries& geometry = mymod2->Geometries[static_cast<size_t>(g)];
    // The geometry's own part count grows by one to match the vector.
    geometry.Geometries.parts.chunkCount = wrapAdd(geometry.Geometries.parts.chunkCount, 1);
    // Part 0's raw bytes, whichever part is selected; counts and offsets start at 0.
    typeParts part;
    part.junk = geometry.Parts[0].junk;
    part.junk2 = geometry.Parts[0].junk2;
    part.junk3 = geometry.Parts[0].junk3;
    geometry.Parts.push_back(part);
    // Every later geometry's parts offset, and the shaders offset in the header, move by kSize,
    // one part's size, as the parts block grows by one part.
    for (size_t j = static_cast<size_t>(g) + 1; j < mymod2->Geometries.size(); ++j) {
        auto& offset = mymod2->Geometries[j].Geometries.parts.offset;
        offset = wrapAdd(offset, static_cast<int32_t>(typeParts::kSize));
    }
    mymod2->header.shaders.offset = wrapAdd(mymod2->header.shaders.offset, static_cast<int32_t>(typeParts::kSize));
    fillInInterface();
}

void Window1::PushButton11_Action() {
    if (!selectedPart())
        return;
    const int g = GeometriesList->ListIndex();
    const int p = GeoPartsList->ListIndex();
    Geometries& geometry = mymod2->Geometries[static_cast<size_t>(g)];
    // The count drops by one, and the selected part p, already checked by selectedPart, is erased.
    geometry.Geometries.parts.chunkCount = wrapAdd(geometry.Geometries.parts.chunkCount, -1);
    geometry.Parts.erase(geometry.Parts.begin() + p);
    // Later offsets and the shaders offset move back by one part's size, the reverse of
    // PushButton10.
    for (size_t j = static_cast<size_t>(g) + 1; j < mymod2->Geometries.size(); ++j) {
        auto& offset = mymod2->Geometries[j].Geometries.parts.offset;
        offset = wrapAdd(offset, -static_cast<int32_t>(typeParts::kSize));
    }
    mymod2->header.shaders.offset = wrapAdd(mymod2->header.shaders.offset, -static_cast<int32_t>(typeParts::kSize));
    fillInInterface();
    // fillInInterface cleared the selection; selecting geometry g again runs its Change, which
    // rebuilds the parts list without the removed part.
    selectRow(GeometriesList, g);
    GeometriesList->setScrollPosition(g);
}

} // namespace brenvo
