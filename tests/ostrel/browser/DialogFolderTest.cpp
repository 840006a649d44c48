// Where each of the program's file dialogs starts: in its own choice before
// anything is open or chosen, beside the open map, then where the user last
// chose a file or a folder, whichever of the two came last.
#include "WindowFixture.h"

#include "ostrel/browser/batchextractwindow.h"
#include "ostrel/browser/maprebuildwindow.h"
#include "tests/ostrel/textures/TextureMap.h"

#include <filesystem>
#include <functional>
#include <typeindex>

using namespace browser_test;
using platform::ui::ModalKind;
namespace fs = std::filesystem;

namespace {

// One row per file dialog under test: the label used in failure messages, the kind of request the
// dialog must make, and how to open it.
struct Dialog {
    const char* name;
    ModalKind kind;
    bool needsTexture; // shown only with a bitmap tag's image selected (and, for Export, previewed)
    // Receives the main window; the Batch Extract and Map Rebuild rows ignore it and push buttons
    // on the windows returned by ostrel::batchextractwindow() and ostrel::maprebuildwindow().
    std::function<void(class ostrel::Window1&)> open;
};

// Ten rows; the three with needsTexture set are skipped in every state where no map is open.
const Dialog kDialogs[] = {
    {"Load", ModalKind::OpenFile, false, [](auto& w) { w.PushButton1->push(); }},
    {"Save Meta", ModalKind::SelectFolder, false, [](auto& w) { w.PushButton4->push(); }},
    {"Inject Meta", ModalKind::OpenFile, false, [](auto& w) { w.PushButton6->push(); }},
    {"Batch Extract folder", ModalKind::SelectFolder, false,
     [](auto&) { ostrel::batchextractwindow().PushButton1->push(); }},
    {"Extract Texture", ModalKind::SaveFile, true, [](auto& w) { w.PushButton5->push(); }},
    {"Inject Texture", ModalKind::OpenFile, true, [](auto& w) { w.PushButton7->push(); }},
    {"Export", ModalKind::ExportPicture, true, [](auto& w) { w.PushButton9->push(); }},
    {"Map Rebuild source map", ModalKind::OpenFile, false, [](auto&) { ostrel::maprebuildwindow().PushButton1->push(); }},
    {"Map Rebuild row", ModalKind::OpenFile, false, [](auto&) { ostrel::maprebuildwindow().PushButton2[3]->push(); }},
    {"Map Rebuild additional file", ModalKind::OpenFile, false,
     [](auto&) { ostrel::maprebuildwindow().PushButton3->push(); }},
};

class DialogFolder : public OstrelWindow {
protected:
    // Closes the Batch Extract and Map Rebuild windows when they exist, so a restart does not
    // carry them from one state into the next.
    void TearDown() override {
        if (auto* b = platform::ui::detail::findImplicit(std::type_index(typeid(class ostrel::batchextractwindow))))
            b->close();
        if (auto* r = platform::ui::detail::findImplicit(std::type_index(typeid(class ostrel::maprebuildwindow))))
            r->close();
        settle();
    }
    // The program as just started.
    void restart() {
        // Runs the fixture's own teardown and setup in turn, then clears the script so that only
        // the requests made after the restart are counted.
        TearDown();
        SetUp();
        script.clear();
    }
};

TEST_F(DialogFolder, EachDialogStartsBesideTheMapOrWhereTheLastChoiceWasMade) {
    // Each event leaves its own folder behind, so the directory a dialog starts in shows which
    // event set it.
    const fs::path maps = dir / "maps", chosen = dir / "chosen", picked = dir / "picked";
    for (const auto& d : {maps, chosen, picked})
        fs::create_directories(d);
    const auto m = texture_test::textureMap(maps, {{texture_test::image(14, 8, 8)}});
    const std::string bitmap = m.spec.tags[1].name;

    // Each of these helpers either loads the map or pushes Inject Meta or Save Meta with a
    // scripted answer, so it records a map, a file or a folder as the latest choice.
    const auto dropMap = [&] { load(m.mapPath); };
    // Choices whose actions then do nothing: no tag is selected, the meta is not there.
    const auto chooseFile = [&] {
        script.chooseFile(chosen / "absent.meta");
        w->PushButton6->push();
    };
    const auto chooseFolder = [&] {
        script.chooseFolder(picked);
        w->PushButton4->push();
    };
    struct State {
        const char* name;
        bool mapOpen;
        std::function<void()> reach;
        fs::path expected; // empty: the dialog's own choice
    };
    // For example, "a file chosen, then a map opened" expects maps: the map was loaded after
    // chosen/absent.meta was picked, and the later event wins.
    const State states[] = {
        {"nothing open or chosen", false, [] {}, {}},
        {"a file chosen, no map open", false, chooseFile, chosen},
        {"a map open", true, dropMap, maps},
        {"a map open, then a file chosen", true, [&] { dropMap(); chooseFile(); }, chosen},
        {"a map open, then a folder chosen", true, [&] { dropMap(); chooseFolder(); }, picked},
        {"a file chosen, then a map opened", true, [&] { chooseFile(); dropMap(); }, maps},
    };
    for (const State& s : states) {
        restart();
        s.reach();
        // Checks that reach left the window in the state the row claims before any dialog is
        // judged.
        ASSERT_EQ(w->myMap.has_value(), s.mapOpen) << s.name;
        if (s.mapOpen) {
            // Selects the bitmap and previews it, so that the three texture dialogs have an image
            // to work on.
            open("bitm");
            select(bitmap);
            ASSERT_EQ(w->textureimages->ListCount(), 1) << s.name;
            w->PushButton8->push(); // "Preview", which "Export" saves
        }
        for (const Dialog& d : kDialogs) {
            if (d.needsTexture && !s.mapOpen)
                continue;
            // The answer is a cancel. Every later dialog in the loop is still expected to start in
            // s.expected, so a cancelled dialog must not count as a choice.
            script.clear();
            script.cancel();
            d.open(*w);
            ASSERT_EQ(script.requests().size(), 1u) << d.name << ", " << s.name;
            EXPECT_EQ(script.requests()[0].kind, d.kind) << d.name << ", " << s.name;
            EXPECT_EQ(script.requests()[0].directory, s.expected) << d.name << ", " << s.name;
        }
    }
}

// The two pictures of one export: the mask's dialog starts where the colour picture went.
TEST_F(DialogFolder, TheMaskExportStartsWhereTheColourPictureWent) {
    const fs::path maps = dir / "maps", out = dir / "out";
    fs::create_directories(maps);
    fs::create_directories(out);
    fixtures::BitmapSpec a8r8g8b8 = texture_test::image(11, 8, 8);
    const auto m = texture_test::textureMap(maps, {{a8r8g8b8}});
    load(m.mapPath);
    open("bitm");
    select(m.spec.tags[1].name);
    w->PushButton8->push();
    script.clear();
    script.chooseFile(out / "colour.png").cancel();
    // Export asks twice: first for the colour picture, which is written to out/colour.png, then
    // for the mask, which is cancelled.
    w->PushButton9->push();
    ASSERT_EQ(script.requests().size(), 2u) << "the format exports one picture";
    // The first dialog starts beside the map; the second starts in out because the first one saved
    // there.
    EXPECT_EQ(script.requests()[0].directory, maps);
    EXPECT_EQ(script.requests()[1].directory, out);
    EXPECT_TRUE(fs::exists(out / "colour.png"));
}

} // namespace
