// Files put in place together: every way a step can fail leaves the
// targets all as they were, says which step failed for which file, and
// leaves nothing beside them.
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "platform/core/FilesTogether.h"
#include "tests/support/FileSteps.h"
#include "tests/support/StopSignals.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::FileStep;
using platform::KeepAside;
using Step = platform::Placed::Step;

namespace {

struct Case {
    const char* what;
    // Which targets stand before (their bytes "old N"); the others are made new.
    std::vector<bool> stood;
    KeepAside keep;
    bool links;
    // Fails the rename that would place the new file at target `renameFails` (-1: none).
    int renameFails;
    // Fails keeping target `asideFails` aside (-1: none).
    int asideFails;
    Step failed;
    size_t at;
    // Fails the rename that would put target `stuck`'s earlier file back (-1: none).
    int stuck;
};

const Case kCases[] = {
    {"all placed", {true, true}, KeepAside::AllButLast, true, -1, -1, Step::None, 0, -1},
    {"all placed, none stood", {false, false}, KeepAside::AllButLast, true, -1, -1, Step::None, 0, -1},
    {"all placed without hard links", {true, true, true}, KeepAside::All, false, -1, -1, Step::None, 0, -1},
    {"the first cannot be kept aside", {true, true}, KeepAside::AllButLast, true, -1, 0, Step::KeepAside, 0, -1},
    {"the last cannot be kept aside, all are kept", {true, true, true}, KeepAside::All, false, -1, 2,
     Step::KeepAside, 2, -1},
    {"the first cannot take its name", {true, true}, KeepAside::AllButLast, true, 0, -1, Step::Rename, 0, -1},
    {"the first cannot take its name, moved aside", {true, true}, KeepAside::AllButLast, false, 0, -1,
     Step::Rename, 0, -1},
    {"the second cannot take its name", {true, true}, KeepAside::AllButLast, true, 1, -1, Step::Rename, 1, -1},
    {"the second cannot take its name, moved aside", {true, true}, KeepAside::AllButLast, false, 1, -1,
     Step::Rename, 1, -1},
    {"the last of three cannot take its name", {true, false, true}, KeepAside::All, false, 2, -1, Step::Rename, 2,
     -1},
    {"the second cannot take its name, the first stood not", {false, true}, KeepAside::AllButLast, true, 1, -1,
     Step::Rename, 1, -1},
    {"the first cannot be put back", {true, true}, KeepAside::AllButLast, true, 1, -1, Step::Rename, 1, 0},
};

} // namespace

TEST(FilesTogether, AreAllNewOrAllAsTheyWereWhateverStepFails) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        std::vector<platform::NewFile> files;
        std::vector<std::string> targets;
        for (size_t i = 0; i < c.stood.size(); ++i) {
            const fs::path target = dir / ("f" + std::to_string(i));
            targets.push_back(target.filename().string());
            if (c.stood[i])
                fixtures::writeFile(target, "old " + std::to_string(i));
            auto made = platform::createBeside(target);
            ASSERT_TRUE(made);
            made->stream->write("new " + std::to_string(i));
            ASSERT_TRUE(made->stream->close());
            files.push_back({made->path, target});
        }
        auto startsAs = [&](const fs::path& p, int target) {
            return target >= 0 && p.filename().string().rfind(targets[size_t(target)] + ".", 0) == 0;
        };
        int placing = 0, puttingBack = 0;
        platform::Placed placed;
        {
            fixtures::StepFaults faults([&](FileStep s, const fs::path& p) {
                // Keeping aside is a link to a fresh name, or without links a rename to it.
                if (s == FileStep::Link)
                    return !c.links || startsAs(p, c.asideFails);
                if (s != FileStep::Rename)
                    return false;
                if (startsAs(p, c.asideFails))
                    return true;
                if (c.renameFails >= 0 && p == files[size_t(c.renameFails)].target && ++placing == 1)
                    return true;
                // Onto the target a second time: the earlier file put back.
                return c.stuck >= 0 && p == files[size_t(c.stuck)].target && ++puttingBack == 2;
            });
            placed = platform::placeTogether(files, c.keep);
        }
        EXPECT_EQ(placed.failed, c.failed);
        EXPECT_EQ(bool(placed), c.failed == Step::None);
        if (c.failed != Step::None) {
            EXPECT_EQ(placed.at, c.at);
        }
        // What each target holds: all new, or all as before but the one stuck.
        std::vector<std::string> expected = targets;
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(i);
            const fs::path& t = files[i].target;
            if (c.failed == Step::None)
                EXPECT_EQ(fixtures::readFile(t), "new " + std::to_string(i));
            else if (int(i) == c.stuck)
                EXPECT_EQ(fixtures::readFile(t), "new " + std::to_string(i));
            else if (c.stood[i])
                EXPECT_EQ(fixtures::readFile(t), "old " + std::to_string(i));
            else
                EXPECT_FALSE(fs::exists(fs::symlink_status(t)));
            if (c.failed != Step::None && !c.stood[i] && int(i) != c.stuck)
                expected.erase(std::find(expected.begin(), expected.end(), t.filename().string()));
        }
        if (c.stuck >= 0) {
            ASSERT_EQ(placed.stuck.size(), 1u);
            EXPECT_EQ(placed.stuck[0].at, size_t(c.stuck));
            ASSERT_TRUE(placed.stuck[0].aside);
            EXPECT_EQ(fixtures::readFile(*placed.stuck[0].aside), "old " + std::to_string(c.stuck));
            expected.push_back(placed.stuck[0].aside->filename().string());
            std::sort(expected.begin(), expected.end());
        } else {
            EXPECT_TRUE(placed.stuck.empty());
        }
        EXPECT_EQ(fixtures::namesIn(dir.path()), expected) << "nothing else is left beside them";
    }
}
