// A rebuild stopped by a signal, at any moment of its write: no temporary
// file stays, and the rebuilt map's name holds what it held or the whole new map.
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/rebuild/Quiet.h"
#include "tests/ostrel/rebuild/SourceMap.h"
#include "tests/support/StopSignals.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

std::string structure(const std::string& dependency) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- t -->\r<Results>\r\t<Map>x</Map>\r\t<Tag>"
                      "mtibFFFFFFFF</Tag>\r\t<Filename>n</Filename>\r";
    if (!dependency.empty())
        xml += "\t<Dependency>\r\t\t<Location>0x10</Location>\r\t\t<Tagclass>mtibFFFFFFFF</Tagclass>\r\t\t<Filename>" +
               dependency + "</Filename>\r\t</Dependency>\r";
    return xml + "</Results>\r";
}

// The source map and a tag tree of two tags beside it; their files are read only.
void makeTree(const fs::path& dir) {
    rebuildtest::sourceAt(dir / "m.map");
    fixtures::writeFile(dir / "a.bitm.meta", std::string(0x2004, 'm'));
    fixtures::writeFile(dir / "a.bitm.xml", structure("b"));
    fixtures::writeFile(dir / "b.bitm.meta", std::string(0x44, 'm'));
    fixtures::writeFile(dir / "b.bitm.xml", structure(""));
}

BuildOutcome rebuild(const fs::path& dir, MapBuilder& b, const std::vector<std::string>& chosen = {"a"}) {
    const std::string root = dir.string() + "/";
    std::vector<std::string> paths;
    for (const auto& name : chosen)
        paths.push_back(root + name + ".bitm.meta");
    return b.BuildMap(root + "m.map", paths);
}

BuildOutcome rebuild(const fs::path& dir) {
    MapBuilder b;
    return rebuild(dir, b);
}

} // namespace

TEST(RebuildStop, ASignalAnywhereInTheWriteLeavesNoTemporaryFile) {
    fixtures::TempDir dir("rebuildstop");
    makeTree(dir.path());
    const fs::path output = dir / "m.map.rebuild.map";
    std::string whole;
    {
        rebuildtest::Quiet quiet;
        ASSERT_TRUE(rebuild(dir.path()).written);
        whole = fixtures::readFile(output);
    }
    // The index at 0x10000, the names from 0x10068, a's meta from 0x1006C.
    constexpr int64_t kPlaced = -1, kBefore = -2;
    const struct {
        const char* moment;
        int64_t at; // the first write to the new map that reaches this offset
    } moments[] = {
        {"the scan of the tree", kBefore}, {"the first header", 0}, {"the names", 0x10068}, {"a meta", 0x11000},
        {"the last meta", 0x1206C}, {"below the index", 0x900}, {"once it is in place", kPlaced},
    };
    for (const bool earlier : {false, true})
        for (const auto& m : moments)
            for (const auto& sig : fixtures::kStopSignals) {
                const std::string what = std::string(sig.name) + " at " + m.moment + (earlier ? " over an earlier map" : "");
                std::error_code ec;
                fs::remove(output, ec);
                if (earlier)
                    fixtures::writeFile(output, "an earlier rebuild");
                std::vector<std::string> names = fixtures::namesIn(dir.path());
                if (m.at == kPlaced && !earlier) {
                    names.push_back(output.filename().string());
                    std::sort(names.begin(), names.end());
                }
                const int ended = fixtures::inChild([&] {
                    rebuildtest::Quiet quiet;
                    std::atomic<bool> sent{false};
                    auto send = [&] {
                        if (!sent.exchange(true))
                            std::raise(sig.number);
                    };
                    if (m.at == kBefore)
                        send();
                    else if (m.at == kPlaced)
                        platform::setBeepHook(send);
                    else
                        platform::BinaryStream::setWriteFaultHook([&](const fs::path& p, int64_t at, size_t n) {
                            if (p.string().find(".tmp~") != std::string::npos && m.at >= at &&
                                m.at < at + static_cast<int64_t>(n))
                                send();
                            return n;
                        });
                    const BuildOutcome out = rebuild(dir.path());
                    if (!sent || !platform::stopRequested())
                        return 1;
                    // Stopped, nothing is shown but for a map already in place.
                    if (m.at != kPlaced && !quiet.messages.empty())
                        return 2;
                    return out.written == (m.at == kPlaced) ? 0 : 3;
                });
                EXPECT_EQ(ended, 0) << what;
                EXPECT_EQ(fixtures::namesIn(dir.path()), names) << what;
                if (m.at == kPlaced) {
                    EXPECT_TRUE(fixtures::readFile(output) == whole) << what;
                } else if (earlier) {
                    EXPECT_EQ(fixtures::readFile(output), "an earlier rebuild") << what;
                }
            }
}

// Stopped while the tree is listed or read, or while the closure walks it, the rebuild
// ends as stopped, not refused for the tags it never reached. a and b are
// chosen; a depends on b, whose dependency c is not there. Whichever the
// scan takes first, the other is missing from a tree read no further.
TEST(RebuildStop, AStopInTheScanOrTheClosureEndsTheRebuildAsStopped) {
    fixtures::TempDir dir("rebuildstopwalk");
    rebuildtest::sourceAt(dir / "m.map");
    fixtures::writeFile(dir / "a.bitm.meta", std::string(0x44, 'm'));
    fixtures::writeFile(dir / "a.bitm.xml", structure("b"));
    fixtures::writeFile(dir / "b.bitm.meta", std::string(0x44, 'm'));
    fixtures::writeFile(dir / "b.bitm.xml", structure("c"));
    const std::vector<std::string> names = fixtures::namesIn(dir.path());
    {
        rebuildtest::Quiet quiet;
        MapBuilder b;
        const BuildOutcome out = rebuild(dir.path(), b, {"a", "b"});
        ASSERT_FALSE(out.written);
        ASSERT_FALSE(quiet.messages.empty()) << "unstopped, it is refused for c";
        ASSERT_EQ(fixtures::namesIn(dir.path()), names);
    }
    // When the stop comes, as the builder shows it at a hand-over to the event loop.
    const struct {
        const char* moment;
        bool (*now)(const MapBuilder&);
        bool filesRead; // whether the tree's files are read before the stop is taken (record 0 stands empty)
    } moments[] = {
        {"the listing of the tree", [](const MapBuilder& b) { return !b.Index && b.metaFile.size() == 1; }, false},
        {"the scan, past its first file", [](const MapBuilder& b) { return !b.Index && b.metaFile.size() == 2; }, true},
        {"the closure", [](const MapBuilder& b) { return b.Index != nullptr; }, true},
    };
    for (const auto& m : moments)
        for (const auto& sig : fixtures::kStopSignals) {
            const std::string what = std::string(sig.name) + " in " + m.moment;
            const int ended = fixtures::inChild([&] {
                rebuildtest::Quiet quiet;
                MapBuilder b;
                b.defaultFolder.clear();
                bool sent = false;
                platform::setPumpInterval(0);
                platform::setEventPump([&] {
                    if (!sent && m.now(b)) {
                        sent = true;
                        std::raise(sig.number);
                    }
                });
                const BuildOutcome out = rebuild(dir.path(), b, {"a", "b"});
                if (!sent || !platform::stopRequested())
                    return 1;
                if (!quiet.messages.empty())
                    return 2;
                if (out.written)
                    return 3;
                // Stopped while listed, the tree's files are not read.
                if (!m.filesRead && b.metaFile.size() > 1)
                    return 5;
                return out.failure == "The rebuild was stopped: the program is ending." ? 0 : 4;
            });
            EXPECT_EQ(ended, 0) << what;
            EXPECT_EQ(fixtures::namesIn(dir.path()), names) << what;
        }
}
