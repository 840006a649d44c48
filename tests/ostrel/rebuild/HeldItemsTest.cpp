// The scan holds each file's relocation items for the writer, read by the
// plain reading or the XML-layout item reader; the writer can read them from
// the structure files again instead. Both ways must write the same map.
#include "tests/ostrel/rebuild/Quiet.h"
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string treeFile(const std::string& name, const std::string& cls) {
    std::string p = name;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p + "." + cls + ".meta";
}

using rebuildtest::Quiet;

// A dense map and its whole tree, as extraction writes it; every third
// structure file with a comment after its root, which only the XML reader
// takes. The chosen list is every .meta file.
std::vector<std::string> writeTree(const fs::path& dir) {
    const fixtures::MapSpec spec = fixtures::denseMap(240, 1500, 64 << 10, 7);
    const auto source = fixtures::build(spec);
    source.writeTo(dir / "dense.map");
    std::vector<std::string> chosen;
    for (size_t i = 0; i < spec.tags.size(); ++i) {
        const auto& tag = spec.tags[i];
        const fs::path meta = dir / treeFile(tag.name, tag.cls);
        fs::create_directories(meta.parent_path());
        std::string bytes;
        if (tag.hasMeta) {
            bytes = fixtures::metaFile(source, i);
        } else {
            bytes = source.string().substr(0x800, spec.bsp.size());
            bytes.append(4, '\0');
        }
        fixtures::writeFile(meta, bytes);
        std::string xml = fixtures::structureFile(spec, source, i, "Dense");
        if (i % 3 == 1)
            xml += "<!-- x -->\r";
        fixtures::writeFile(fs::path(meta).replace_extension(".xml"), xml);
        chosen.push_back(meta.string());
    }
    return chosen;
}

std::string rebuild(const fs::path& dir, const std::vector<std::string>& chosen, bool hold,
                    std::vector<std::string>& messages) {
    Quiet quiet;
    ostrel::MapBuilder b;
    b.defaultFolder = dir;
    b.holdItems = hold;
    const auto out = b.BuildMap((dir / "dense.map").string(), chosen);
    EXPECT_TRUE(out.written) << out.failure;
    // All but the closing one, which tells how long the rebuild took.
    messages.clear();
    for (const auto& m : quiet.messages)
        if (m.rfind("So far, it takes ", 0) != 0)
            messages.push_back(m);
    const std::string bytes = fixtures::readFile(out.output);
    fs::remove(out.output);
    return bytes;
}

} // namespace

TEST(HeldItems, TheMapIsTheSameWhenTheWriterReadsTheItemsAgain) {
    fixtures::TempDir dir("held-items");
    const auto chosen = writeTree(dir.path());
    std::vector<std::string> heldMessages, readMessages;
    const std::string held = rebuild(dir.path(), chosen, true, heldMessages);
    const std::string read = rebuild(dir.path(), chosen, false, readMessages);
    ASSERT_GT(held.size(), 2048u);
    EXPECT_EQ(heldMessages, readMessages);
    ASSERT_EQ(held.size(), read.size());
    size_t at = 0;
    while (at < held.size() && held[at] == read[at])
        ++at;
    EXPECT_EQ(at, held.size()) << "first difference at byte " << at;
}
