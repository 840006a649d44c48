/*
 * Checks the document controller through a recorder that keeps its alerts: which menu items it
 * enables from a tag's bits, the export and inject actions refusing without a selected tag, and
 * the six info table rows read from the document's header and index header. Every test gives the
 * controller a current-document source, a function it asks for the document, so what the
 * controller sees follows whatever that function returns.
 */
#include "zindar/MyDocument.h"

#include "tests/support/UserLocale.h"
#include "tests/zindar/ZindarFixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using zindar::MyDocument;

TEST(ControllerTest, MenuValidationByTagBits) {
    ztest::Recorder rec;
    auto& c = rec.controller;
    MyDocument doc(c);
    auto m = fixtures::build(ztest::smallSpec());
    ASSERT_TRUE(doc.loadDataRepresentation(ztest::bytesOf(m), "map"));
    MyDocument* current = nullptr;
    // The source captures current by reference, so each case below changes the controller's
    // document just by assigning current.
    c.setCurrentDocumentSource([&] { return current; });
    zindar::Tag* group = doc.getTags().front().get();
    zindar::Index* entry = group->index(0);

    enum Sel { None, Group, Entry };
    struct Case {
        bool document;
        Sel main, drawer;
        int tag;
        bool standard;
        bool enabled;
    };
    // From the rows: without bit 1 the standard answer stands, so 6 stays false even with both
    // outlines holding an entry. Bit 1 needs a document, bit 2 a selection in the main outline and
    // bit 4 one in the drawer, and a class row counts as either. So 7 is on only with a document,
    // a main selection and a drawer selection, while 5 does not look at the main outline.
    const std::vector<Case> table = {
        {false, None, None, 0, true, true},    // left to the standard answer
        {false, None, None, 0, false, false},
        {true, Entry, Entry, 6, false, false}, // bits without 1: standard
        {false, None, None, 1, true, false},
        {true, None, None, 1, true, true},
        {true, None, None, 3, true, false},
        {true, Group, None, 3, true, true},    // a class row counts
        {true, Entry, None, 3, true, true},
        {true, Entry, None, 7, true, false},
        {true, Entry, Group, 7, true, true},
        {true, None, Entry, 5, true, true},
        {false, Entry, Entry, 7, true, false},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        const Case& k = table[i];
        current = k.document ? &doc : nullptr;
        // Both outlines are set anew in every case, so no selection is left over from the case
        // before.
        auto pick = [&](zindar::TagOutline& o, Sel s) {
            s == None ? o.deselectAll() : s == Group ? o.selectGroup(group) : o.selectEntry(entry);
        };
        pick(doc.tagSelect(), k.main);
        pick(doc.swapDrawerTagSelect(), k.drawer);
        EXPECT_EQ(c.validateMenuItem(k.tag, k.standard), k.enabled) << "case " << i;
    }
}

TEST(ControllerTest, ActionsWithoutATagSayNoTagSelectedAndChangeNothing) {
    ztest::Recorder rec;
    MyDocument doc(rec.controller);
    auto m = fixtures::build(ztest::smallSpec());
    ASSERT_TRUE(doc.loadDataRepresentation(ztest::bytesOf(m), "map"));
    rec.controller.setCurrentDocumentSource([&] { return &doc; });
    auto before = doc.dataRepresentationOfType("map");
    // A class row is selected, not an entry, so every action still finds no tag.
    doc.tagSelect().selectGroup(doc.getTags().front().get());
    for (auto action : {&zindar::MyDocumentController::rawExport, &zindar::MyDocumentController::export_,
                        &zindar::MyDocumentController::recurseExport, &zindar::MyDocumentController::unsafeInject,
                        &zindar::MyDocumentController::safeInject}) {
        rec.alerts.clear();
        (rec.controller.*action)();
        ASSERT_EQ(rec.alerts.size(), 1u);
        EXPECT_EQ(rec.alerts[0].informativeText, "No tag selected.");
    }
    EXPECT_EQ(doc.dataRepresentationOfType("map"), before);
    // Nothing at all without a current document.
    rec.controller.setCurrentDocumentSource([] { return nullptr; });
    rec.alerts.clear();
    rec.controller.rawExport();
    EXPECT_TRUE(rec.alerts.empty());
}

TEST(ControllerTest, InfoTableRows) {
    ztest::Recorder rec;
    auto& c = rec.controller;
    EXPECT_FALSE(c.applicationShouldOpenUntitledFile());
    // Before any document is current, all six rows show their names and read No map open as value.
    EXPECT_EQ(c.numberOfRowsInTableView(), 6);
    const std::vector<std::string> names = {"Map Name", "Build Date", "Map Type", "Magic", "Tag Count", "File Size"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(c.tableViewObjectValue("name", r), names[r]);
        EXPECT_EQ(c.tableViewObjectValue("value", r), "No map open");
    }
    MyDocument doc(c);
    c.setCurrentDocumentSource([&] { return &doc; });
    auto& h = doc.getHeader();
    std::memset(h.name, 'x', sizeof h.name); // no NUL: the field's 32 bytes
    std::strcpy(h.builddate, "01.00.00.0609");
    doc.getIndexHeader().magic = 0x1234;
    doc.getIndexHeader().tagcount = 42;
    struct Case {
        int32_t maptype, fileSize;
        std::string type, size;
    };
    // Map type 0 reads Singleplayer, 1 reads Multiplayer, and anything else, 2 or -1, reads
    // UI.map. The size is bytes over 1048576 with one decimal, so 1048576 * 3 / 2 gives 1.5 MB,
    // and a negative size keeps its sign.
    for (const Case& k : std::vector<Case>{{0, 10 * 1048576, "Singleplayer", "10.0 MB"},
                                           {1, 1048576 * 3 / 2, "Multiplayer", "1.5 MB"},
                                           {2, 0, "UI.map", "0.0 MB"},
                                           {-1, -1048576, "UI.map", "-1.0 MB"}}) {
        // The header is changed in place after the document became current, so the rows are read
        // from it on every call.
        h.maptype = k.maptype;
        h.fileSize = k.fileSize;
        EXPECT_EQ(c.tableViewObjectValue("value", 0), std::string(32, 'x'));
        EXPECT_EQ(c.tableViewObjectValue("value", 1), "01.00.00.0609");
        EXPECT_EQ(c.tableViewObjectValue("value", 2), k.type);
        // The magic shows as eight hex digits, zero-padded: 0x1234 gives 00001234.
        EXPECT_EQ(c.tableViewObjectValue("value", 3), "00001234");
        EXPECT_EQ(c.tableViewObjectValue("value", 4), "42");
        EXPECT_EQ(c.tableViewObjectValue("value", 5), k.size);
    }
}

TEST(ControllerTest, TheFileSizeReadsTheSameUnderACommaDecimalLocale) {
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    ztest::Recorder rec;
    auto& c = rec.controller;
    MyDocument doc(c);
    c.setCurrentDocumentSource([&] { return &doc; });
    doc.getHeader().fileSize = 1048576 * 3 / 2;
    EXPECT_EQ(c.tableViewObjectValue("value", 5), "1.5 MB");
    doc.getHeader().fileSize = 200000;
    // 200000 / 1048576 is about 0.19, which reads 0.2: rounded to one decimal, not cut.
    EXPECT_EQ(c.tableViewObjectValue("value", 5), "0.2 MB");
}

} // namespace
