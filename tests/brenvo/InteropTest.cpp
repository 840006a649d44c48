// A model meta edited and saved by the model converter, injected by the map
// tag editor into another map: its pointers follow it and its shader
// identifiers become that map's, by class and name.
#include "ModelFixture.h"
#include "ostrel/mapfile/Map.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

fixtures::TagSpec tag(const char* cls, const char* parent, const char* name, size_t bytes) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.parent = parent;
    t.name = name;
    t.hasMeta = std::string(cls) != "sbsp";
    if (t.hasMeta)
        t.meta.assign(bytes, 0x33);
    return t;
}

// scnr, sbsp, two shaders, a weapon and the model; the model's meta slot is
// `modelBytes` long.
fixtures::MapSpec mapOf(uint32_t indexAddress, size_t modelBytes, uint32_t identBase) {
    fixtures::MapSpec m;
    m.indexAddress = indexAddress;
    m.bsp.assign(256, 0xB5);
    m.tags = {tag("scnr", "", "levels\\test\\test", 64), tag("sbsp", "", "levels\\test\\test_bsp", 0),
              tag("senv", "shdr", "shaders\\metal", 48),  tag("soso", "shdr", "shaders\\skin", 48),
              tag("weap", "item", "weapons\\gun", 48),    tag("mod2", "", "models\\gun", modelBytes)};
    for (size_t i = 0; i < m.tags.size(); ++i)
        m.tags[i].ident = identBase + uint32_t(i) * 0x10001u;
    return m;
}

uint32_t wordOf(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

} // namespace

TEST(Interop, ABrenvoMetaIsInjectedByOstrelWithItsPointersAndIdentifiers) {
    Folder f;
    const fs::path cwd = fs::current_path();
    fs::current_path(f.dir.path());
    brenvo::setDefaultFolder(platform::FolderItem(f.dir.path())); // the scratch file's folder

    // The source map, with a model meta built for its own place in it.
    fixtures::Mod2Spec model = fullModel();
    const size_t modelBytes = fixtures::buildMod2(model).bytes.size();
    auto sourceSpec = mapOf(0x40440000, modelBytes, 0xE1740000);
    auto source = fixtures::build(sourceSpec);
    model.address = source.tags[5].metaOffset + source.magic;
    model.shaders = {{"vnes", source.tags[2].ident}, {"osos", source.tags[3].ident}, {"paew", source.tags[4].ident}};
    {
        auto meta = fixtures::buildMod2(model).bytes;
        sourceSpec.tags[5].meta.assign(meta.begin(), meta.end());
        source = fixtures::build(sourceSpec);
    }
    source.writeTo(f / "source.map");

    // Brenvo: read the map, the extracted meta (with its trailer word), edit, save.
    freshGlobals();
    brenvo::Globals::readInMap(platform::FolderItem(f / "source.map"));
    auto gun = brenvo::Globals::modelDict.at("models\\gun");
    brenvo::Globals::offsetMagic = gun->offset;
    brenvo::Globals::myFileName = gun->filename;
    brenvo::typeMod2FileStructure m;
    ASSERT_TRUE(m.readFile(f.put("extracted.meta", fixtures::metaFile(source, 5)).string()).ok);
    ASSERT_TRUE(m.AddGeometry().ok);
    m.AddShader();
    m.Shaders.back().Shader.tagID = int32_t(source.tags[2].ident);
    fs::create_directories(f / "tree");
    ASSERT_TRUE(m.savefile((f / "tree" / "gun.meta").string()).ok);
    const std::string saved = f.get("tree/gun.meta");
    auto parsed = fixtures::parseMod2(saved);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(saved.size(), parsed.layout.end); // no trailer word

    // Another map: another magic and layout, other identifiers, the shaders in
    // other places, and room enough for the grown model.
    auto targetSpec = mapOf(0x50000000, saved.size() + 64, 0xF0000000);
    std::swap(targetSpec.tags[2], targetSpec.tags[3]);
    auto target = fixtures::build(targetSpec);
    target.writeTo(f / "target.map");
    const std::string before = fixtures::readFile(f / "target.map");

    ostrel::HexToDecimal::tagDict = std::make_shared<ostrel::TagDict>();
    ostrel::HexToDecimal::orderedTagArray.assign(1, nullptr);
    ostrel::Map map;
    map.openFile(platform::FolderItem(f / "target.map"));
    map.readFile();
    auto r = map.injectMeta(platform::FolderItem(f / "tree" / "gun.meta"), map.tags[6], 0);
    ASSERT_TRUE(r.written && r.relocated) << r.refusal;
    // The injection drops a meta's last four bytes, which on an extracted meta are its trailer.
    EXPECT_EQ(r.size, double(saved.size() - 4));

    const std::string after = fixtures::readFile(f / "target.map");
    const uint32_t p = target.tags[5].metaOffset;
    std::vector<bool> rewritten(saved.size() / 4, false);
    for (const auto& refl : parsed.reflexives) {
        if (refl.count <= 0)
            continue;
        SCOPED_TRACE(refl.what);
        EXPECT_EQ(wordOf(after, p + refl.location), p + refl.target + target.magic);
        rewritten[refl.location / 4] = true;
    }
    // Shader identifiers by class and name: metal, skin, the weapon named as a shader, metal again.
    const uint32_t shaders = parsed.layout.shaders;
    const uint32_t expected[] = {target.tags[3].ident, target.tags[2].ident, target.tags[4].ident,
                                 target.tags[3].ident, 0};
    for (size_t i = 0; i < m.Shaders.size(); ++i) {
        SCOPED_TRACE("shader " + std::to_string(i));
        EXPECT_EQ(wordOf(after, p + shaders + 32 * i + 12), expected[i]);
        rewritten[(shaders + 32 * i + 12) / 4] = true;
    }
    // Every other byte of the meta arrived as Brenvo saved it, but its last four.
    for (size_t k = 0; k + 4 < saved.size(); ++k)
        if (!rewritten[k / 4]) {
            ASSERT_EQ(after[p + k], saved[k]) << k;
        }
    for (size_t k = saved.size() - 4; k < after.size() - p; ++k)
        ASSERT_EQ(after[p + k], before[p + k]) << k;
    // Nothing outside the meta changed.
    for (size_t k = 0; k < p; ++k)
        ASSERT_EQ(after[k], before[k]) << k;
    brenvo::setDefaultFolder(platform::FolderItem());
    fs::current_path(cwd);
}
