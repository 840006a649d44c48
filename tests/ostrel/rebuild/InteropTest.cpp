// A rebuilt map opens in Zindar's document core with the same tags. A test
// may link both programs' libraries; the programs themselves never do.
#include "ostrel/rebuild/MapBuilder.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/rebuild/RoundTrip.h"
#include "tests/support/DenseMap.h"
#include "zindar/MyDocument.h"
#include "zindar/MyDocumentController.h"

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

// Builds a dense map, extracts every tag from it, rebuilds from those files, and checks that
// Zindar's document core loads each rebuilt map without alerts and with the same class and name
// pairs.
TEST(Interop, ARebuiltMapLoadsInZindar) {
    fixtures::TempDir dir("interop");
    const auto spec = fixtures::denseMap(200, 512, 2048, 5);
    fixtures::build(spec).writeTo(dir / "dense.map");
    const auto all = roundtrip::extractAll(dir / "dense.map");
    // These hooks swallow message boxes and beeps, so the rebuild runs without showing any dialog;
    // both are set back to null once the loop ends.
    platform::setMessageBoxHook([](const std::string&) {});
    platform::setBeepHook([] {});

    // In the second case only the scenario is chosen and the rest comes from what it depends on,
    // so the rebuilt file must end before the source's length; with every tag chosen it must not.
    const struct Case {
        const char* what;
        size_t take; // the first this many chosen paths, from the scenario on
        bool shorter;
    } cases[] = {{"every tag", all.size(), false}, {"the scenario and what it needs", 1, true}};
    for (const auto& c : cases) {
        const std::vector<std::string> chosen(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.take));
        ostrel::MapBuilder b;
        b.defaultFolder = dir.path();
        const auto outcome = b.BuildMap(dir.path().string() + "/dense.map", chosen);
        ASSERT_TRUE(outcome.written) << outcome.failure;
        const auto plain = roundtrip::readPlain(outcome.output);
        EXPECT_EQ(plain.end < fs::file_size(dir / "dense.map"), c.shorter) << c.what;
        EXPECT_EQ(plain.bytes.size(), plain.end) << c.what;

        zindar::MyDocumentController controller;
        std::vector<zindar::Alert> alerts;
        // Each alert the document raises is kept and answered with 0; the check below wants none
        // at all.
        controller.setAlertHandler([&](const zindar::Alert& a) {
            alerts.push_back(a);
            return 0;
        });
        zindar::MyDocument doc(controller);
        const auto bytes = fixtures::readFile(outcome.output);
        ASSERT_TRUE(doc.loadDataRepresentation(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "map"))
            << c.what;
        // Shorter than its source or not, the file is as long as its header says.
        std::vector<std::string> said;
        for (const auto& a : alerts)
            said.push_back(a.messageText);
        EXPECT_EQ(said, std::vector<std::string>{}) << c.what;

        std::multiset<std::string> want, got;
        for (const auto& e : plain.entries)
            want.insert(e.cls + ":" + e.name);
        // Zindar keeps the class as one 32-bit code; its four bytes from high to low spell the
        // class, so 0x6269746D gives "bitm", to compare with the plain reader's text.
        for (const auto& e : doc.getIndex()) {
            const uint32_t code = e->value().classCode();
            const std::string cls{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
            got.insert(cls + ":" + e->value().name);
        }
        EXPECT_EQ(got, want) << c.what;
        // The multiset compare already counts repeats; this also ties the index's length to the
        // count the plain reader gives.
        EXPECT_EQ(doc.getIndex().size(), plain.count) << c.what;
    }
    platform::setMessageBoxHook(nullptr);
    platform::setBeepHook(nullptr);
}
