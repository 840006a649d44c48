// An Append stopped by a signal while the grown copy is written: no
// temporary file stays, the map keeps its bytes and nothing is shown.
#include "ConverterFixture.h"

#include "brenvo/converter/AppendModels.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/StopSignals.h"

using namespace brenvo;

// Counts how many writes an Append makes into files beside the map, then for each moment and each
// stop signal rebuilds the map and raises that signal at the chosen write. The child's result
// tells the cases apart: 0 means the Append failed with nothing shown, 1 means the signal never
// came, and 2 means it succeeded or showed a message.
TEST_F(ConverterTest, AnAppendStoppedBySignalLeavesTheMapAndNoTemporaryFile) {
    fixtures::MapSpec spec;
    spec.bsp = std::vector<uint8_t>(256, 0x5A);
    spec.vertices.assign(340, 1);
    spec.indices.assign(60, 2);
    fixtures::TagSpec tag;
    tag.cls = "mod2";
    tag.name = "models\\a";
    tag.meta.assign(96, 3);
    spec.tags.push_back(tag);
    const fixtures::BuiltMap built = fixtures::build(spec);
    const std::filesystem::path map = dir / "m.map";
    put("n.vertices", std::string(136, 'v'));
    put("n.indices", std::string(20, 'i'));
    const struct {
        const char* moment;
        int write; // the signal comes with this write into the copy; 0: the last
    } moments[] = {{"the first bytes of the copy", 1}, {"bytes in its middle", 2}, {"its last bytes", 0}};
    // How many writes an Append makes, counted in a child; each case below makes the map anew.
    built.writeTo(map);
    Globals::readInMap(platform::FolderItem(map));
    Globals::myMapFile = platform::FolderItem(map);
    // The hook counts only writes to paths in the test folder other than the map, which are the
    // copy's writes. It returns n so each write goes through whole. A failed Append returns 0,
    // which the lower bound below rejects.
    const int total = fixtures::inChild([&] {
        int writes = 0;
        platform::BinaryStream::setWriteFaultHook([&](const std::filesystem::path& p, int64_t, size_t n) {
            writes += p != map && p.parent_path() == dir.path();
            return n;
        });
        return appendModelsAction(platform::FolderItem(dir / "n.vertices"), platform::FolderItem(dir / "n.indices"))
                   ? writes
                   : 0;
    });
    // At least three writes keep the first, second and last moments distinct; with exactly 3, the
    // cases signal at writes 1, 2 and 3.
    ASSERT_GE(total, 3);
    ASSERT_LT(total, 199);
    for (const auto& m : moments)
        for (const auto& sig : fixtures::kStopSignals) {
            const std::string what = std::string(sig.name) + " at " + m.moment;
            built.writeTo(map);
            Globals::readInMap(platform::FolderItem(map));
            Globals::myMapFile = platform::FolderItem(map);
            const int ended = fixtures::inChild([&] {
                int writes = 0;
                platform::BinaryStream::setWriteFaultHook([&](const std::filesystem::path& p, int64_t, size_t n) {
                    // A write of 0 stands for the last write: with total = 5, the signal comes
                    // with the fifth write into the copy.
                    if (p != map && p.parent_path() == dir.path() && ++writes == (m.write ? m.write : total))
                        std::raise(sig.number);
                    return n;
                });
                const bool appended = appendModelsAction(platform::FolderItem(dir / "n.vertices"),
                                                         platform::FolderItem(dir / "n.indices"));
                // If the target write was never reached, or the runtime saw no stop request, the
                // case yields 1 and fails, so it cannot pass without the signal landing.
                if (writes < m.write || !platform::stopRequested())
                    return 1;
                return !appended && script.shown().empty() ? 0 : 2;
            });
            EXPECT_EQ(ended, 0) << what;
            // Only the map and the two inputs remain, so no temporary copy was left behind.
            EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"})) << what;
            EXPECT_TRUE(get("m.map") == built.string()) << what;
        }
}
