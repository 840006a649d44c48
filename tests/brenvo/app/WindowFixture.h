// A fresh converter window per test, started the way the program starts,
// with every dialog answered by a script, and a map and a model meta made
// for each other: the meta's pointers name its place at the map's model tag.
#pragma once

#include "brenvo/app/App.h"
#include "brenvo/app/AppendModelsWindow.h"
#include "brenvo/app/Window1.h"
#include "brenvo/converter/OpenedMap.h"
#include "tests/brenvo/ModelFixture.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeindex>

namespace window_test {

namespace fs = std::filesystem;

inline void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline fixtures::TagSpec tag(const std::string& cls, const std::string& name) {
    fixtures::TagSpec t;
    t.cls = cls;
    t.name = name;
    t.meta.assign(96, 0x11);
    if (cls == "sbsp")
        t.hasMeta = false;
    return t;
}

// Row indices of the map's tags.
enum : size_t { kScenario, kBsp, kWarthog, kGhost, kMetal, kPaint, kGlass, kBanshee };

inline fixtures::MapSpec contextMap() {
    fixtures::MapSpec s;
    s.tags = {tag("scnr", "levels\\test\\scenario"), tag("sbsp", "levels\\test\\bsp"),
              tag("mod2", "vehicles\\warthog\\warthog"), tag("mod2", "vehicles\\ghost\\ghost"),
              tag("senv", "shaders\\metal"),          tag("soso", "shaders\\paint"),
              tag("schi", "shaders\\glass"),          tag("mod2", "vehicles\\banshee\\banshee")};
    s.bsp.assign(512, 0x42);
    // 1000 bytes of vertex data and 600 of index data.
    s.vertices.assign(1000, 0x21);
    s.indices.assign(600, 0x07);
    return s;
}

class BrenvoWindow : public ::testing::Test {
protected:
    fixtures::TempDir dir{"brenvo-window"};
    platform::ui::ModalScript script;
    class brenvo::Window1* w = nullptr;
    fixtures::MapSpec mapSpec = contextMap();
    fixtures::BuiltMap map;
    fs::path mapPath = dir / "test.map";

    void SetUp() override {
        for (auto type : {std::type_index(typeid(class brenvo::Window1)),
                          std::type_index(typeid(class brenvo::AppendModelsWindow))})
            if (auto* old = platform::ui::detail::findImplicit(type))
                old->close();
        settle();
        freshGlobals();
        brenvo::Globals::ignoreNormals = brenvo::Globals::invertHorizontal = brenvo::Globals::invertVertical = false;
        brenvo::Globals::myMapFile = platform::FolderItem();
        brenvo::forgetOpenedMap();
        brenvo::setDefaultFolder(platform::FolderItem(dir.path()));
        brenvo::startUp();
        w = &brenvo::Window1();
        map = fixtures::build(mapSpec);
        map.writeTo(mapPath);
    }
    void TearDown() override { brenvo::setDefaultFolder(platform::FolderItem()); }

    // The map address of the warthog's meta.
    uint32_t warthogAddress() const { return map.magic + map.tags[kWarthog].metaOffset; }

    // Three geometries of 2, 3 and 1 parts, two shaders naming the map's
    // senv and soso tags, and the other blocks in use.
    fixtures::Mod2Spec model() const {
        fixtures::Mod2Spec s = fullModel();
        s.address = warthogAddress();
        s.geometries = {{{{30, 0, 60, 12, 0}, {60, 60, 60, 20, 816}}},
                        {{{90, 180, 180, 33, 2176}, {12, 360, 360, 4, 4420}, {9, 384, 384, 3, 4692}}},
                        {{{6, 402, 402, 2, 4896}}}};
        s.shaders = {{"vnes", map.tags[kMetal].ident}, {"osos", map.tags[kPaint].ident}};
        return s;
    }

    fs::path put(const std::string& name, const std::string& bytes) const {
        fixtures::writeFile(dir / name, bytes);
        return dir / name;
    }
    std::string get(const std::string& name) const { return fixtures::readFile(dir / name); }

    // A structure file whose sixth line names `tagName`, as "save" writes it.
    fs::path putStructureFile(const std::string& name, const std::string& tagName) const {
        return put(name, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r<!-- Brenvo -->\r<Results>\r\t<Map></Map>\r"
                         "\t<Tag>2domFFFFFFFF</Tag>\r\t<Filename>" +
                             tagName + "</Filename>\r</Results>\r");
    }

    // "open" with the map and the model meta (and its structure file naming the warthog).
    void openModel(const fixtures::Mod2Spec& spec, bool withStructureFile = true) {
        put("warthog.meta", fixtures::buildMod2(spec).bytes);
        if (withStructureFile)
            putStructureFile("warthog.xml", mapSpec.tags[kWarthog].name);
        script.chooseFile(mapPath).chooseFile(dir / "warthog.meta");
        w->PushButton1->push();
        ASSERT_EQ(script.pendingAnswers(), 0u);
    }
    void openModel() { openModel(model()); }

    // "save" under this name; the saved meta's bytes.
    std::string save(const std::string& name = "saved.meta") {
        script.chooseFile(dir / name);
        w->PushButton6->push();
        EXPECT_EQ(script.pendingAnswers(), 0u);
        return get(name);
    }

    void selectPart(int geometry, int part) {
        w->TabPanel1->clickTab(0);
        w->GeometriesList->setListIndex(geometry);
        w->GeoPartsList->setListIndex(part);
    }
};

// Every reflexive of a saved meta that counts records points at them, at
// the meta's address; the shaders pointer too.
inline void expectPointersOnTheirBlocks(const std::string& bytes, uint32_t address) {
    const auto parsed = fixtures::parseMod2(bytes);
    ASSERT_TRUE(parsed.ok) << "the counts run past the saved bytes";
    for (const auto& r : parsed.reflexives)
        if (r.count > 0) {
            EXPECT_EQ(r.pointer, address + r.target) << r.what;
        }
    EXPECT_EQ(parsed.layout.end, bytes.size());
}

} // namespace window_test
