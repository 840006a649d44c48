#include "zindar/App.h"

#include "platform/ui/ModalScript.h"
#include "tests/zindar/ZindarFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using zindar::MapDocument;

struct AppTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("zindar-app-" + std::to_string(::getpid()));
    zindar::MyDocumentController core;
    std::unique_ptr<zindar::ZindarApp> app;
    void SetUp() override {
        fs::create_directories(dir);
        core.setLogSink([](const std::string&) {});
        app = std::make_unique<zindar::ZindarApp>(core);
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(dir);
    }
    fs::path mapFile(const std::string& name, fixtures::MapSpec spec = ztest::smallSpec()) {
        spec.name = name;
        fixtures::build(spec).writeTo(dir / (name + ".map"));
        return dir / (name + ".map");
    }
    std::string info(int row) { return app->infoPanel().getInfoField()->cell(row, "value"); }
    bool enabled(const std::string& item) { return app->menuBar().item(item)->enabled(); }
};

TEST_F(AppTest, OpensFromTheCommandLineAndTheMenuAndFollowsTheFrontWindow) {
    EXPECT_TRUE(app->documents().empty()) << "no untitled document";
    EXPECT_EQ(info(0), "No map open");
    EXPECT_EQ(app->infoPanel().getInfoField()->cell(5, "name"), "File Size");

    app->openFiles({mapFile("alpha").string()});
    ASSERT_EQ(app->documents().size(), 1u);
    EXPECT_EQ(info(0), "alpha");
    EXPECT_EQ(info(4), "5");

    platform::ui::ModalScript script;
    script.chooseFile(mapFile("beta")).chooseFile(dir / "alpha.map");
    app->menuBar().item("FileOpen")->trigger();
    EXPECT_EQ(info(0), "beta");
    app->menuBar().item("FileOpen")->trigger();
    EXPECT_EQ(app->documents().size(), 2u) << "the same map opens once";
    EXPECT_EQ(info(0), "alpha");

    // The front window goes away: the panel shows the one left, never the freed map.
    app->currentMapDocument()->window()->close();
    EXPECT_EQ(app->documents().size(), 1u);
    EXPECT_EQ(info(0), "beta");
    app->currentMapDocument()->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(info(0), "No map open");
    EXPECT_TRUE(script.unexpected().empty());
}

TEST_F(AppTest, MenuItemsFollowTheirBits) {
    struct Case {
        std::string item;
        bool noDocument, noRow, groupRow, bothRows;
    };
    const std::vector<Case> table = {
        {"FileOpen", true, true, true, true},      {"FileSave", false, true, true, true},
        {"RawExport", false, false, true, true},   {"SafeInject", false, false, true, true},
        {"BatchExport", false, true, true, true},  {"ImportMeta", false, true, true, true},
        {"SwapOffsets", false, false, false, true}, {"CopyMeta", false, false, false, true},
        {"ToggleSwapDrawer", false, true, true, true},
    };
    auto check = [&](bool Case::*state, const char* label) {
        for (const auto& k : table)
            EXPECT_EQ(enabled(k.item), k.*state) << k.item << " " << label;
    };
    check(&Case::noDocument, "no document");
    auto* d = static_cast<MapDocument*>(app->openDocument(mapFile("alpha")));
    ASSERT_NE(d, nullptr);
    check(&Case::noRow, "no row");
    d->tagSelect()->selectRow(0);
    check(&Case::groupRow, "a class row");
    d->swapDrawerTagSelect()->selectRow(1);
    check(&Case::bothRows, "both outlines");

    // Reached anyway with a class row: the action refuses and changes nothing.
    platform::ui::ModalScript script;
    app->menuBar().item("RawExport")->trigger();
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_NE(script.shown()[0].find("No tag selected."), std::string::npos);
    EXPECT_EQ(script.requests().size(), 1u) << "no save panel";

    app->menuBar().item("ToggleSwapDrawer")->trigger();
    EXPECT_TRUE(d->getDrawer()->isOpen());
    app->menuBar().item("ToggleSwapDrawer")->trigger();
    EXPECT_FALSE(d->getDrawer()->isOpen());
}

TEST_F(AppTest, LoadingPanelRunsThroughALoadAndAnAlertHidesIt) {
    auto spec = ztest::smallSpec();
    for (int i = 0; i < 400; ++i)
        spec.tags.push_back(ztest::tagSpec("bitm", "bitmaps\\b" + std::to_string(i), 32, 0x05));
    ASSERT_NE(app->openDocument(mapFile("big", spec)), nullptr);
    EXPECT_GT(app->loadingPanelWindow().redraws(), 10);
    EXPECT_FALSE(app->loadingPanelWindow().isVisible());
    EXPECT_FALSE(core.getLoadingPanel().visible());

    std::ofstream(dir / "bad.map") << std::string(3000, 'x');
    platform::ui::ModalScript script;
    EXPECT_EQ(app->openDocument(dir / "bad.map"), nullptr);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].kind, platform::ui::ModalKind::Warning);
    EXPECT_NE(script.requests()[0].text.find("An error ocurred."), std::string::npos);
    EXPECT_FALSE(core.getLoadingPanel().visible());
    EXPECT_EQ(app->documents().size(), 1u);
}

TEST_F(AppTest, SaveThenReload) {
    auto* d = static_cast<MapDocument*>(app->openDocument(mapFile("alpha")));
    ASSERT_NE(d, nullptr);
    const auto names = [](MapDocument* m) {
        std::vector<std::string> out;
        for (const auto& e : m->document().getIndex())
            out.push_back(e->value().name);
        return out;
    };
    const auto before = names(d);
    app->menuBar().item("FileSave")->trigger();
    EXPECT_TRUE(fs::exists(zindar::MyDocument::backupPath(dir / "alpha.map")));
    d->window()->close();
    QCoreApplication::processEvents();
    auto* again = static_cast<MapDocument*>(app->openDocument(dir / "alpha.map"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(names(again), before);
}

} // namespace
