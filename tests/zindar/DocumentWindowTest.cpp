/*
 * Checks the window side of a map document. A document controller opens map files written to this
 * process's folder as MapDocuments, whose two tag outlines, the main one and the swap drawer's,
 * show the tag groups and their entries in name, path, id and other columns. Selecting rows in
 * these outlines sets the document's own selections, and filepath and filename split a backslash
 * name in two. The fixture makes the folder before each test and, after it, closes every document
 * before removing the folder.
 */
#include "zindar/DocumentWindow.h"

#include "tests/zindar/ZindarFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using zindar::Index;
using zindar::MapDocument;
using zindar::Tag;

struct DocumentWindowTest : ::testing::Test {
    // The process id in the folder name keeps test processes running at once out of each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("zindar-window-" + std::to_string(::getpid()));
    ztest::Recorder rec;
    // rec is declared above app, so it is built before the factory can reach its controller and
    // destroyed after app.
    platform::docapp::DocumentController app{
        [this] { return std::make_unique<MapDocument>(app, rec.controller); }};
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        app.closeAll();
        app.flushClosed();
        fs::remove_all(dir);
    }
    MapDocument* open(const fixtures::MapSpec& spec, const std::string& file = "test.map") {
        fixtures::build(spec).writeTo(dir / file);
        // Null when opening fails, which the tests check using the recorder's errors; the cast
        // holds because the factory only makes MapDocuments.
        return static_cast<MapDocument*>(app.openDocument(dir / file));
    }
};

TEST_F(DocumentWindowTest, OutlineRowsAndColumns) {
    auto spec = ztest::smallSpec();
    for (int i = 0; i < 11; ++i)
        spec.tags.push_back(ztest::tagSpec("bitm", "bitmaps\\extra" + std::to_string(i), 16, 0x05));
    // One name with no backslash and one ending in one, the two edges of the split.
    spec.tags.push_back(ztest::tagSpec("bitm", "plain", 16, 0x06));
    spec.tags.push_back(ztest::tagSpec("bitm", "folder\\", 16, 0x07));
    MapDocument* d = open(spec);
    ASSERT_NE(d, nullptr) << (rec.errors().empty() ? "" : rec.errors()[0]);
    auto* outline = d->tagSelect();
    ASSERT_NE(outline, nullptr);
    const Tag* bitm = nullptr;
    for (const auto& t : d->document().getTags())
        if (t->tag() == 0x6269746D)
            bitm = t.get();
    ASSERT_NE(bitm, nullptr);
    outline->expandItem(bitm);
    const int row = outline->rowForItem(bitm);
    ASSERT_GE(row, 0);
    // Expanding the group puts its first entry in the row right under it.
    EXPECT_EQ(outline->itemAtRow(row + 1), bitm->index(0));

    struct Expect {
        std::string name, path, id;
    };
    auto rowOf = [&](const void* item) { return outline->rowForItem(item); };
    auto entryNamed = [&](const std::string& n) -> const Index* {
        for (const Index* e : bitm->files())
            if (e->value().name == n)
                return e;
        return nullptr;
    };
    const Index* grass = entryNamed("bitmaps\\grass");
    const Index* plain = entryNamed("plain");
    const Index* folder = entryNamed("folder\\");
    ASSERT_TRUE(grass && plain && folder);
    char grassId[16];
    std::snprintf(grassId, sizeof grassId, "%08X", grass->value().id);
    // The class row counts fourteen: the thirteen tags added above and grass from the small spec.
    // The id shows as eight upper-case hex digits.
    const std::vector<std::pair<int, Expect>> table = {
        {row, {"bitm (14)", "", ""}},
        {rowOf(grass), {"grass", "bitmaps", grassId}},
        {rowOf(plain), {"plain", "", ""}},
        {rowOf(folder), {"", "folder", ""}},
    };
    for (const auto& [r, e] : table) {
        ASSERT_GE(r, 0);
        EXPECT_EQ(outline->cell(r, "name"), e.name) << r;
        EXPECT_EQ(outline->cell(r, "path"), e.path) << r;
        // Only rows with a known id are compared; plain's id is checked at the end by its length
        // alone.
        if (!e.id.empty() || r == row) {
            EXPECT_EQ(outline->cell(r, "id"), e.id) << r;
        }
        EXPECT_EQ(outline->cell(r, "other"), "") << r;
    }
    EXPECT_EQ(outline->cell(rowOf(plain), "id").size(), 8u);

    // Both outlines show the same tree; each opens its own groups.
    auto* drawer = d->swapDrawerTagSelect();
    // The drawer shows one row per group with bitm closed though it is open in the main outline,
    // so each outline keeps its own expanded groups while the names match row for row.
    EXPECT_EQ(drawer->numberOfRows(), static_cast<int>(d->document().getTags().size()));
    EXPECT_FALSE(drawer->isItemExpanded(bitm));
    for (int r = 0; r < drawer->numberOfRows(); ++r)
        EXPECT_EQ(drawer->cell(r, "name"), outline->cell(outline->rowForItem(drawer->itemAtRow(r)), "name"));
}

TEST_F(DocumentWindowTest, SelectionFeedsTheActionsAndAnEmptyGroupHasNoChildren) {
    MapDocument* d = open(ztest::smallSpec());
    ASSERT_NE(d, nullptr);
    auto& tags = d->document().getTags();
    Tag* first = tags.front().get();
    d->tagSelect()->expandItem(first);
    d->tagSelect()->selectRow(d->tagSelect()->rowForItem(first->index(0)));
    EXPECT_EQ(d->document().tagSelect().selectedEntry(), first->index(0));
    // Selecting a class row clears the entry selected a moment before.
    d->tagSelect()->selectRow(d->tagSelect()->rowForItem(first));
    EXPECT_EQ(d->document().tagSelect().selectedEntry(), nullptr) << "a class row is no tag";
    Tag* last = tags.back().get();
    d->swapDrawerTagSelect()->expandItem(last);
    d->swapDrawerTagSelect()->selectRow(d->swapDrawerTagSelect()->rowForItem(last->index(0)));
    EXPECT_EQ(d->document().swapDrawerTagSelect().selectedEntry(), last->index(0));
    // A drawer selection goes to the drawer's tag select only, leaving the main one empty.
    EXPECT_EQ(d->document().tagSelect().selectedEntry(), nullptr);

    // A group an import made and left empty, then reloaded into both outlines.
    tags.push_back(Tag::objectify(0x7A7A7A7A));
    d->document().tagSelect().reloadData();
    const int r = d->tagSelect()->rowForItem(tags.back().get());
    ASSERT_GE(r, 0);
    EXPECT_EQ(d->tagSelect()->cell(r, "name"), "zzzz (0)");
    d->tagSelect()->expandItem(tags.back().get());
    // The new group is the last row, and expanding it adds none, as it has no entries.
    EXPECT_EQ(d->tagSelect()->numberOfRows(), r + 1);

    auto* drawer = d->getDrawer();
    drawer->toggle();
    EXPECT_TRUE(drawer->isOpen());
    drawer->toggle();
    EXPECT_FALSE(drawer->isOpen());
}

TEST_F(DocumentWindowTest, SplittingNames) {
    const std::vector<std::array<std::string, 3>> table = {
        {"a\\b\\c", "a\\b", "c"}, {"plain", "", "plain"}, {"dir\\", "dir", ""}, {"", "", ""}, {"\\x", "", "x"}};
    for (const auto& [name, path, file] : table) {
        EXPECT_EQ(zindar::filepath(name), path) << name;
        EXPECT_EQ(zindar::filename(name), file) << name;
    }
}

} // namespace
