/*
 * Drives the Save Meta (PushButton4) and Inject Meta (PushButton6) buttons against built maps.
 * Each test loads a map, opens a tag class, selects a tag and queues scripted dialog answers
 * before pushing a button; the script then reports the texts shown and the requests made. Save
 * Meta writes a .meta and an .xml file for each tag under the chosen folder, following
 * dependencies when recursive is set. Inject Meta reads such a pair back into the selected tag.
 * Further checks cover the titles and kinds of the boxes and the file modes kept when a pair is
 * overwritten.
 */
#include "WindowFixture.h"
#include "platform/core/Runtime.h"

#include <algorithm>
#include <filesystem>

using namespace browser_test;
namespace fs = std::filesystem;

namespace {

// A scenario that depends on a bitmap, which depends on a shader.
fixtures::MapSpec chainMap() {
    auto s = smallMap();
    // Only tags 0 and 3 get dependency entries, which gives the chain tag 0, then tag 3, then tag
    // 5.
    s.tags[0].ids = {{16, 3, true}};             // scenario -> bitm
    s.tags[3].ids = {{28, 5, true}};             // bitm -> mod2
    for (size_t i = 0; i < s.tags.size(); ++i)
        s.tags[i].ident = 0xE1750000u + uint32_t(i) * 0x10001u;
    return s;
}

} // namespace

TEST_F(OstrelWindow, SaveMetaWritesTheTagAndWithRecursiveItsDependencies) {
    fixtures::BuiltMap built;
    const auto spec = chainMap();
    load(writeMap(spec, "m.map", &built));
    const auto out = dir / "tree";
    fs::create_directories(out);

    open("scnr");
    select("levels\\test\\scenario");
    script.chooseFolder(out);
    w->PushButton4->push();
    EXPECT_EQ(script.shown(), std::vector<std::string>{"Finished Extracting"});
    EXPECT_EQ(fixtures::readFile(out / "levels/test/scenario.scnr.meta"), fixtures::metaFile(built, 0));
    EXPECT_EQ(fixtures::readFile(out / "levels/test/scenario.scnr.xml"),
              fixtures::structureFile(spec, built, 0, "Blood Gulch"));
    // Without recursive, only the selected scenario's pair is written and its dependency is not.
    EXPECT_FALSE(fs::exists(out / "ui/hud/crosshair.bitm.meta"));

    script.clear();
    w->recursive->setValue(true);
    script.chooseFolder(out);
    w->PushButton4->push();
    EXPECT_EQ(script.shown(), std::vector<std::string>{"Finished Extracting"});
    // With recursive, both links of the chain are followed: tag 3 through the scenario, and tag 5
    // through tag 3.
    EXPECT_EQ(fixtures::readFile(out / "ui/hud/crosshair.bitm.meta"), fixtures::metaFile(built, 3));
    EXPECT_EQ(fixtures::readFile(out / "weapons/pistol/fp.mod2.meta"), fixtures::metaFile(built, 5));

    // Cancelled, or no tag selected: nothing happens, nothing is shown.
    script.clear();
    script.cancel();
    w->PushButton4->push();
    // Selecting the class name rather than a tag leaves no tag selected, so this push does nothing
    // even though a folder is queued.
    select("scnr");
    script.chooseFolder(out);
    w->PushButton4->push();
    EXPECT_TRUE(script.shown().empty());
    EXPECT_TRUE(script.unexpected().empty());
}

TEST_F(OstrelWindow, InjectMetaPutsAMetaAtTheSelectedTagsPlace) {
    fixtures::BuiltMap built;
    const auto spec = chainMap();
    const auto path = writeMap(spec, "m.map", &built);
    load(path);
    const auto out = dir / "tree";
    fs::create_directories(out);
    open("bitm");
    select("ui\\hud\\crosshair");
    script.chooseFolder(out);
    w->PushButton4->push();
    // Snapshot of the map's bytes, taken after the meta is extracted and before it is injected.
    const std::string before = fixtures::readFile(path);

    script.clear();
    script.chooseFile(out / "ui/hud/crosshair.bitm.meta");
    w->PushButton6->push();
    EXPECT_EQ(script.shown(), std::vector<std::string>{"Meta Injected"});
    // Injecting the meta just extracted from the same tag leaves the map's bytes unchanged.
    EXPECT_EQ(fixtures::readFile(path), before);

    // Without its structure file the meta goes in unrelocated, and the user is told so.
    fs::remove(out / "ui/hud/crosshair.bitm.xml");
    script.clear();
    script.chooseFile(out / "ui/hud/crosshair.bitm.meta");
    w->PushButton6->push();
    // Exactly two boxes are shown: the "xmlr = nil" notice, then a message that is not the usual
    // success text.
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[0], "xmlr = nil");
    EXPECT_NE(script.shown()[1], "Meta Injected");

    // No tag selected: nothing.
    script.clear();
    select("bitm");
    script.chooseFile(out / "ui/hud/crosshair.bitm.meta");
    w->PushButton6->push();
    EXPECT_TRUE(script.shown().empty());
}

// Every box carries the program's name, as its main window does; outcomes
// carry the information icon and failures the warning icon.
TEST_F(OstrelWindow, BoxesAreTitledOstrelAndFailuresCarryTheWarningIcon) {
    using platform::ui::ModalKind;
    fixtures::BuiltMap built;
    const auto path = writeMap(chainMap(), "m.map", &built);
    load(path);
    const auto out = dir / "tree";
    fs::create_directories(out);
    open("bitm");
    select("ui\\hud\\crosshair");
    script.clear();
    script.chooseFolder(out);
    w->PushButton4->push(); // extracted
    script.chooseFile(out / "ui/hud/crosshair.bitm.meta");
    w->PushButton6->push(); // injected
    fs::remove(out / "ui/hud/crosshair.bitm.xml");
    script.chooseFile(out / "ui/hud/crosshair.bitm.meta");
    w->PushButton6->push(); // written, not relocated
    platform::messageBox("plain");
    platform::warningBox("failed");
    struct Want {
        const char* start;
        ModalKind kind;
    } wants[] = {
        {"Finished Extracting", ModalKind::Message},
        {"Meta Injected", ModalKind::Message},
        {"The meta was written but not relocated", ModalKind::Warning},
        {"plain", ModalKind::Message},
        {"failed", ModalKind::Warning},
    };
    for (const auto& want : wants) {
        // Finds the first request whose text begins with want.start; rfind at position 0 only
        // matches a prefix.
        auto r = std::find_if(script.requests().begin(), script.requests().end(),
                              [&](const auto& q) { return q.text.rfind(want.start, 0) == 0; });
        ASSERT_NE(r, script.requests().end()) << want.start << " among " << ::testing::PrintToString(script.shown());
        EXPECT_EQ(r->kind, want.kind) << want.start;
        EXPECT_EQ(r->title, "Ostrel") << want.start;
    }
    // Every request, including the two boxes raised directly through platform::messageBox and
    // platform::warningBox, must carry the title.
    for (const auto& r : script.requests())
        EXPECT_EQ(r.title, "Ostrel") << r.text;
}

TEST_F(OstrelWindow, SaveMetaOverAnExistingPairKeepsTheModeOfEachFile) {
    load(writeMap(chainMap(), "m.map"));
    const auto out = dir / "tree";
    fs::create_directories(out);
    const fs::path meta = out / "levels/test/scenario.scnr.meta", xml = out / "levels/test/scenario.scnr.xml";
    open("scnr");
    select("levels\\test\\scenario");
    script.chooseFolder(out);
    w->PushButton4->push();
    ASSERT_TRUE(fs::exists(meta) && fs::exists(xml));
    // The meta gets each mode as given, including the setgid bit in 02750, while the xml gets the
    // mode masked to 0777.
    for (const unsigned mode : {0600u, 0640u, 0604u, 0755u, 02750u}) {
        SCOPED_TRACE(mode);
        fs::permissions(meta, fs::perms(mode));
        fs::permissions(xml, fs::perms(mode & 0777u));
        script.clear();
        script.chooseFolder(out);
        w->PushButton4->push();
        EXPECT_EQ(script.shown(), std::vector<std::string>{"Finished Extracting"});
        EXPECT_EQ(fs::status(meta).permissions(), fs::perms(mode));
        EXPECT_EQ(fs::status(xml).permissions(), fs::perms(mode & 0777u));
        // Only the two files remain in their folder, so overwriting leaves no extra file beside
        // them.
        EXPECT_EQ(std::distance(fs::directory_iterator(meta.parent_path()), {}), 2);
    }
}
