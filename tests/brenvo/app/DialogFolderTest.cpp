// Where each of the program's file dialogs starts: in its own choice before
// anything is chosen, then in the folder of the file last chosen in any of
// them (the map, the meta, a saved meta, a model file, raw model files).
#include "WindowFixture.h"

#include "platform/core/FileTypes.h"
#include "tests/support/ModelFiles.h"

#include <functional>

using namespace window_test;
using platform::ui::ModalKind;

namespace {

struct Dialog {
    const char* name;
    std::vector<ModalKind> kinds; // the dialogs one press shows, each cancelled
    std::vector<std::string> filters; // as the real dialogs show them
    std::function<void(class brenvo::Window1&)> open;
};

const Dialog kDialogs[] = {
    {"open: map, then meta",
     {ModalKind::OpenFile, ModalKind::OpenFile},
     {"map (*.map)", "mod2 (*.meta)"},
     [](auto& w) { w.PushButton1->push(); }},
    {"save", {ModalKind::SaveFile}, {"mod2 (*.meta)"}, [](auto& w) { w.PushButton6->push(); }},
    {"Export to OBJ", {ModalKind::SaveFile}, {"OBJ (*.obj)"}, [](auto& w) { w.OBJExport->push(); }},
    {"OBJ", {ModalKind::OpenFile}, {"OBJ (*.obj)"}, [](auto& w) { w.PushButton5->push(); }},
    {"Other OBJ", {ModalKind::OpenFile}, {"OBJ (*.obj)"}, [](auto& w) { w.PushButton13->push(); }},
    {"3ds", {ModalKind::OpenFile}, {"3ds (*.3ds)"}, [](auto& w) { w.PushButton3->push(); }},
    {"ms3d", {ModalKind::OpenFile}, {"ms3d (*.ms3d)"}, [](auto& w) { w.PushButton2->push(); }},
    {"Attach", {ModalKind::OpenFile}, {"verts (*.vertices)"}, [](auto& w) { w.PushButton9->push(); }},
    {"Append Models: vertices",
     {ModalKind::OpenFile},
     {"verts (*.vertices)"},
     [](auto& w) {
         w.TabPanel1->clickTab(2);
         w.PushButton4->push();
         brenvo::AppendModelsWindow().PushButton1->push();
     }},
    {"Append Models: indices",
     {ModalKind::OpenFile},
     {"inds (*.indices)"},
     [](auto& w) {
         w.TabPanel1->clickTab(2);
         w.PushButton4->push();
         brenvo::AppendModelsWindow().PushButton2->push();
     }},
};

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

} // namespace

struct DialogFolder : BrenvoWindow {
    fs::path maps = dir / "maps", metas = dir / "metas", saved = dir / "saved", models = dir / "models",
             raw = dir / "raw";

    void SetUp() override {
        BrenvoWindow::SetUp();
        for (const auto& d : {maps, metas, saved, models, raw})
            fs::create_directories(d);
        map.writeTo(maps / "test.map");
        fixtures::writeFile(metas / "warthog.meta", fixtures::buildMod2(model()).bytes);
        fixtures::writeFile(models / "triangle.obj", kTriangle);
        put("raw.vertices", fixtures::vertexRecord({0, 0, 0}, {0, 0, 1}, {0, 0}));
    }
    // The program as just started.
    void restart() {
        TearDown();
        SetUp();
        script.clear();
    }
    // A model with a geometry selected, so "save" and "Export to OBJ" show their
    // dialogs; given without a dialog, so no folder moves.
    void giveModel() {
        w->mymod2 = std::make_unique<brenvo::typeMod2FileStructure>();
        w->mymod2->Geometries.resize(1);
        w->fillInInterface();
        w->TabPanel1->clickTab(0);
        w->GeometriesList->setListIndex(0);
    }
};

TEST_F(DialogFolder, EachDialogStartsWhereTheLastFileWasChosen) {
    const auto openMapAndMeta = [&] {
        script.chooseFile(maps / "test.map").chooseFile(metas / "warthog.meta");
        w->PushButton1->push();
    };
    struct State {
        const char* name;
        std::function<void()> reach;
        fs::path expected; // empty: the dialog's own choice
    };
    const State states[] = {
        {"nothing chosen", [] {}, {}},
        {"a map chosen, the meta dialog cancelled",
         [&] {
             script.chooseFile(maps / "test.map").cancel();
             w->PushButton1->push();
         },
         maps},
        {"a map, then a meta chosen", openMapAndMeta, metas},
        {"a meta opened, then saved elsewhere",
         [&] {
             openMapAndMeta();
             script.chooseFile(saved / "copy.meta");
             w->PushButton6->push();
         },
         saved},
        {"a meta opened, then both dialogs of open cancelled",
         [&] {
             openMapAndMeta();
             script.cancel().cancel();
             w->PushButton1->push();
         },
         metas},
        {"an OBJ chosen, its save dialogs cancelled",
         [&] {
             script.chooseFile(models / "triangle.obj").cancel().cancel();
             w->PushButton5->push();
         },
         models},
        {"raw model files saved by an import",
         [&] {
             script.chooseFile(models / "triangle.obj")
                 .chooseFile(raw / "t.vertices")
                 .chooseFile(raw / "t.indices");
             w->PushButton13->push();
         },
         raw},
        {"a vertex file chosen in Append Models",
         [&] {
             w->TabPanel1->clickTab(2);
             w->PushButton4->push();
             script.chooseFile(dir / "raw.vertices");
             brenvo::AppendModelsWindow().PushButton1->push();
         },
         dir.path()},
    };
    for (const State& s : states) {
        restart();
        s.reach();
        ASSERT_EQ(script.pendingAnswers(), 0u) << s.name;
        for (const Dialog& d : kDialogs) {
            giveModel();
            script.clear();
            for (size_t i = 0; i < d.kinds.size(); ++i)
                script.cancel();
            d.open(*w);
            ASSERT_EQ(script.requests().size(), d.kinds.size()) << d.name << ", " << s.name;
            for (size_t i = 0; i < d.kinds.size(); ++i) {
                EXPECT_EQ(script.requests()[i].kind, d.kinds[i]) << d.name << ", " << s.name;
                EXPECT_EQ(script.requests()[i].directory, s.expected) << d.name << " (" << i << "), " << s.name;
            }
        }
    }
}

// An import's two save dialogs: the first starts beside the model file, the
// second where the first's file was chosen.
TEST_F(DialogFolder, AnImportsSaveDialogsFollowTheChoicesBeforeThem) {
    script.chooseFile(models / "triangle.obj").chooseFile(raw / "t.vertices").chooseFile(dir / "t.indices");
    w->PushButton5->push();
    ASSERT_EQ(script.requests().size(), 3u);
    EXPECT_EQ(script.requests()[0].directory, fs::path());
    EXPECT_EQ(script.requests()[1].directory, models);
    EXPECT_EQ(script.requests()[1].defaultName, "triangle.obj.vertices");
    EXPECT_EQ(script.requests()[2].directory, raw);
    EXPECT_TRUE(fs::exists(raw / "t.vertices"));
    EXPECT_TRUE(fs::exists(dir / "t.indices"));
    // The export's dialog then starts where the last file went.
    giveModel();
    script.clear();
    script.cancel();
    w->OBJExport->push();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].directory, dir.path());
}

// Each dialog shows only the files of its registered type: "Export to OBJ"
// asks for "obj", which is the type registered as "OBJ".
TEST_F(DialogFolder, EachDialogFiltersByItsRegisteredType) {
    for (const Dialog& d : kDialogs) {
        giveModel();
        script.clear();
        for (size_t i = 0; i < d.kinds.size(); ++i)
            script.cancel();
        d.open(*w);
        ASSERT_EQ(script.requests().size(), d.filters.size()) << d.name;
        for (size_t i = 0; i < d.filters.size(); ++i)
            EXPECT_EQ(platform::ui::dialogFilter(script.requests()[i].fileTypes), d.filters[i]) << d.name;
    }
}

// A name typed without ".obj" gets it, so the OBJ import's filter shows the file.
TEST_F(DialogFolder, AnExportNamedWithoutItsExtensionGetsIt) {
    script.chooseFile(maps / "test.map").cancel();
    w->PushButton1->push();
    giveModel();
    script.clear();
    script.chooseFile(dir / "handexport");
    w->OBJExport->push();
    EXPECT_TRUE(script.shown().empty()) << script.shown().front();
    EXPECT_TRUE(fs::exists(dir / "handexport.obj"));
    EXPECT_FALSE(fs::exists(dir / "handexport"));
    EXPECT_TRUE(platform::FileTypes::matches("OBJ", "handexport.obj"));
}
