// A save over the document's own file, after another program changed it
// since the document read or last saved it: asked first, not saving the
// default; saved as before when nothing changed or the user goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "ZindarFixtures.h"
#include "tests/support/FileSteps.h"
#include "tests/support/MapChanges.h"
#include "tests/support/UnwrittenFifos.h"

using namespace zindar;
using fixtures::MapChange;
namespace fs = std::filesystem;

namespace {

fixtures::MapSpec spec() {
    fixtures::MapSpec s = fixtures::sampleMap(12, 96, 3);
    s.vertices.assign(340, 0x0F);
    s.indices.assign(60, 0x0E);
    return s;
}

// What the document read from `map` saves, as a save to a file of its own gives it.
std::string savedBytes(const fixtures::BuiltMap& map, const fs::path& dir) {
    map.writeTo(dir / "reference.map");
    ztest::Recorder rec;
    MyDocument doc(rec.controller);
    EXPECT_TRUE(doc.readFromFile(dir / "reference.map"));
    EXPECT_TRUE(doc.writeToFile(dir / "reference-saved.map"));
    return fixtures::readFile(dir / "reference-saved.map");
}

} // namespace

TEST(ChangedFile, ASaveOverTheDocumentsChangedFileAsksFirst) {
    const fixtures::BuiltMap built = fixtures::build(spec());
    auto rebuilt = spec();
    rebuilt.bsp.assign(512, 0x11);
    const std::string other = fixtures::build(rebuilt).string();
    struct Save {
        const char* what;
        const char* through; // the name saved to, in the map's folder or beside it
    };
    const Save saves[] = {{"Save", "m.map"}, {"Save As onto its own file", "links/m.map"}};
    const int answers[] = {-1, 1}; // the default answer; "Save Anyway"
    for (const Save& s : saves)
        for (const MapChange c : fixtures::kMapChanges)
            for (const int answer : answers) {
                SCOPED_TRACE(std::string(s.what) + ", " + fixtures::nameOf(c) + (answer < 0 ? ", default" : ", go on"));
                fixtures::TempDir dir("zindar-changed");
                const std::string expected = savedBytes(built, dir.path());
                const fs::path map = dir / "m.map";
                built.writeTo(map);
                fs::create_directory(dir / "links");
                fs::create_symlink("../m.map", dir / "links/m.map");
                ztest::Recorder rec;
                rec.answerWith(answer < 0 ? 0 : answer);
                MyDocument doc(rec.controller);
                ASSERT_TRUE(doc.readFromFile(map));
                fixtures::changeMap(map, c, other);
                const std::string onDisk = fixtures::readFile(map);

                const bool saved = doc.writeToFile(dir / s.through);
                const fs::path backup = MyDocument::backupPath(map);
                // A file gone from its name has nothing to lose: the save makes it anew.
                if (!fixtures::changesWhatWasRead(c) || c == MapChange::MovedAway) {
                    EXPECT_TRUE(rec.alerts.empty());
                    EXPECT_TRUE(saved);
                    EXPECT_EQ(fixtures::readFile(map), expected);
                    EXPECT_EQ(fixtures::readFile(backup), onDisk);
                    continue;
                }
                ASSERT_EQ(rec.alerts.size(), 1u);
                if (c == MapChange::LinkLoop) {
                    // Nothing can be written through the name: the save fails and says so.
                    EXPECT_FALSE(saved);
                    EXPECT_EQ(rec.alerts[0].style, Alert::Style::Critical);
                    EXPECT_FALSE(fs::exists(backup));
                    continue;
                }
                EXPECT_EQ(rec.alerts[0].messageText,
                          "\u201Cm.map\u201D has changed on disk since it was opened or last saved.");
                EXPECT_EQ(rec.alerts[0].buttons, (std::vector<std::string>{"Don't Save", "Save Anyway"}));
                EXPECT_EQ(rec.alerts[0].style, Alert::Style::Warning);
                if (answer < 0) {
                    EXPECT_FALSE(saved);
                    EXPECT_EQ(fixtures::readFile(map), onDisk);
                    EXPECT_FALSE(fs::exists(backup));
                    continue;
                }
                // Gone on: the save and its backup as when nothing had changed.
                EXPECT_TRUE(saved);
                EXPECT_EQ(fixtures::readFile(map), expected);
                EXPECT_EQ(fixtures::readFile(backup), onDisk);
                EXPECT_TRUE(fs::is_symlink(dir / "links/m.map"));
                // Saved, the file is the document's again: the next save asks nothing.
                rec.alerts.clear();
                EXPECT_TRUE(doc.writeToFile(map));
                EXPECT_TRUE(rec.alerts.empty());
            }
}

TEST(ChangedFile, ASaveToAnotherFileAsksNothing) {
    fixtures::TempDir dir("zindar-changed");
    const fixtures::BuiltMap built = fixtures::build(spec());
    built.writeTo(dir / "m.map");
    ztest::Recorder rec;
    MyDocument doc(rec.controller);
    ASSERT_TRUE(doc.readFromFile(dir / "m.map"));
    fixtures::changeMap(dir / "m.map", MapChange::Append, {});
    const std::string appended = fixtures::readFile(dir / "m.map");
    EXPECT_TRUE(doc.writeToFile(dir / "copy.map"));
    EXPECT_TRUE(rec.alerts.empty());
    EXPECT_EQ(fixtures::readFile(dir / "m.map"), appended);
    // The copy is the document's file now.
    EXPECT_TRUE(doc.writeToFile(dir / "copy.map"));
    EXPECT_TRUE(rec.alerts.empty());
}

// Another program's save while the document is written (after the question,
// or where none was asked) is asked about again just before the written file
// takes the name, not saving the default.
TEST(ChangedFile, AChangeMadeWhileTheSaveIsWrittenIsAskedAboutAgain) {
    const fixtures::BuiltMap built = fixtures::build(spec());
    auto rebuilt = spec();
    rebuilt.bsp.assign(512, 0x11);
    const std::string other = fixtures::build(rebuilt).string();
    for (const MapChange before : {MapChange::Nothing, MapChange::Replaced})
        for (const MapChange during : {MapChange::Append, MapChange::Replaced, MapChange::IndexMovedTimePutBack})
            for (const int answer : {-1, 1}) {
                if (before != MapChange::Nothing && answer < 0)
                    continue; // not saved at the first question
                SCOPED_TRACE(std::string("before: ") + fixtures::nameOf(before) + ", while written: " +
                             fixtures::nameOf(during) + (answer < 0 ? ", default" : ", go on"));
                fixtures::TempDir dir("zindar-changed");
                const std::string expected = savedBytes(built, dir.path());
                const fs::path map = dir / "m.map";
                built.writeTo(map);
                ztest::Recorder rec;
                bool panelUp = false;
                rec.controller.setAlertHandler([&](const Alert& a) {
                    rec.record(a);
                    panelUp = panelUp || rec.controller.getLoadingPanel().visible();
                    return answer < 0 ? 0 : answer;
                });
                MyDocument doc(rec.controller);
                ASSERT_TRUE(doc.readFromFile(map));
                fixtures::changeMap(map, before, other);
                std::function<void()> change = fixtures::changeReady(map, during, other);
                std::string theirs;
                bool saved = false;
                {
                    // The save looks at what it replaces once it has asked, before it writes.
                    fixtures::StepFaults whileWritten([&](platform::FileStep s, const fs::path& p) {
                        if (s == platform::FileStep::Examine && p == map)
                            if (auto now = std::exchange(change, nullptr)) {
                                now();
                                theirs = fixtures::readFile(map);
                            }
                        return false;
                    });
                    saved = doc.writeToFile(map);
                }
                ASSERT_FALSE(change) << "changed while written";
                ASSERT_EQ(rec.alerts.size(), before == MapChange::Nothing ? 1u : 2u);
                EXPECT_EQ(rec.alerts.back().messageText,
                          "\u201Cm.map\u201D has changed on disk since it was opened or last saved.");
                EXPECT_EQ(rec.alerts.back().buttons, (std::vector<std::string>{"Don't Save", "Save Anyway"}));
                EXPECT_FALSE(panelUp) << "the question waits for the user, with no panel";
                EXPECT_EQ(saved, answer > 0);
                EXPECT_EQ(fixtures::readFile(map), answer < 0 ? theirs : expected);
                if (answer < 0)
                    EXPECT_FALSE(fs::exists(MyDocument::backupPath(map)));
                else
                    EXPECT_EQ(fixtures::readFile(MyDocument::backupPath(map)), theirs);
                for (const auto& e : fs::directory_iterator(dir.path()))
                    EXPECT_FALSE(fixtures::isCopyBeside(e.path(), map)) << e.path();
            }
}

// A FIFO put in the document's place is its place still: the question comes
// before anything is written, and the default leaves the FIFO there, kept
// as no backup. Gone on, the map takes its place and no backup is kept of it.
TEST(ChangedFile, AFifoInTheDocumentsPlaceIsAskedAboutFirst) {
    for (const int answer : {-1, 1}) {
        SCOPED_TRACE(answer < 0 ? "the default" : "Save Anyway");
        fixtures::TempDir dir("zindar-fifo");
        const fs::path map = dir / "m.map";
        fixtures::build(spec()).writeTo(map);
        ztest::Recorder rec;
        rec.answerWith(answer < 0 ? 0 : answer);
        MyDocument doc(rec.controller);
        ASSERT_TRUE(doc.readFromFile(map));
        fs::remove(map);
        fixtures::UnwrittenFifos fifos;
        ASSERT_TRUE(fifos.add(map));
        fifos.watch();
        const bool saved = doc.writeToFile(map);
        EXPECT_EQ(fifos.readersLetGo(), 0);
        ASSERT_FALSE(rec.alerts.empty());
        EXPECT_EQ(rec.alerts[0].messageText,
                  "\u201Cm.map\u201D has changed on disk since it was opened or last saved.");
        EXPECT_FALSE(fs::exists(fs::symlink_status(MyDocument::backupPath(map))));
        EXPECT_EQ(saved, answer > 0);
        EXPECT_EQ(fs::is_fifo(map), answer < 0);
        EXPECT_EQ(fixtures::entries(dir.path()), 1);
    }
}
