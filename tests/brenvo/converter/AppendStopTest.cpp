// An Append stopped by a signal while the grown copy is written: no
// temporary file stays, the map keeps its bytes and nothing is shown.
#include "ConverterFixture.h"

#include "brenvo/converter/AppendModels.h"
#include "platform/core/BinaryStream.h"
#include "tests/support/StopSignals.h"

using namespace brenvo;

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
    // The copy is written as the map up to the new vertices, the vertices,
    // the map up to the new indices, the indices, the rest, then three words.
    const struct {
        const char* moment;
        int write; // the signal comes with this write into the copy
    } moments[] = {{"the first piece", 1}, {"the new vertices", 2}, {"the rest of the map", 5}, {"a header word", 6}};
    for (const auto& m : moments)
        for (const auto& sig : fixtures::kStopSignals) {
            const std::string what = std::string(sig.name) + " at " + m.moment;
            built.writeTo(map);
            Globals::readInMap(platform::FolderItem(map));
            Globals::myMapFile = platform::FolderItem(map);
            const int ended = fixtures::inChild([&] {
                int writes = 0;
                platform::BinaryStream::setWriteFaultHook([&](const std::filesystem::path& p, int64_t, size_t n) {
                    if (p != map && p.parent_path() == dir.path() && ++writes == m.write)
                        std::raise(sig.number);
                    return n;
                });
                const bool appended = appendModelsAction(platform::FolderItem(dir / "n.vertices"),
                                                         platform::FolderItem(dir / "n.indices"));
                if (writes < m.write || !platform::stopRequested())
                    return 1;
                return !appended && script.shown().empty() ? 0 : 2;
            });
            EXPECT_EQ(ended, 0) << what;
            EXPECT_EQ(files(), (std::vector<std::string>{"m.map", "n.indices", "n.vertices"})) << what;
            EXPECT_TRUE(get("m.map") == built.string()) << what;
        }
}
