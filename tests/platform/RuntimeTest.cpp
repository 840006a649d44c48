#include "platform/core/FileTypes.h"
#include "platform/core/MemoryBlock.h"
#include "platform/core/Runtime.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

TEST(Runtime, YieldPumpsAtMostOncePerInterval) {
    int pumps = 0;
    platform::setEventPump([&] {
        ++pumps;
        platform::yieldToEventLoop(); // a pump that yields again does not recurse
    });
    platform::setPumpInterval(3'600'000'000); // an hour: no machine is that late between two yields
    for (int i = 0; i < 100000; ++i)
        platform::yieldToEventLoop();
    EXPECT_LE(pumps, 1);
    platform::setPumpInterval(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the coarse clock's step
    platform::yieldToEventLoop();
    EXPECT_GE(pumps, 1);
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
}

TEST(Runtime, SeveralHandOversInOneCallPumpAsOftenAsSingleOnes) {
    int pumps = 0;
    platform::setEventPump([&] { ++pumps; });
    platform::setPumpInterval(0); // every hand-over pumps
    platform::yieldToEventLoop(5);
    EXPECT_EQ(pumps, 5);
    platform::setPumpInterval(3'600'000'000); // an hour: no machine is that late between two yields
    pumps = 0;
    platform::yieldToEventLoop(5);
    platform::yieldToEventLoop(5);
    EXPECT_LE(pumps, 1);
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
}

TEST(Runtime, OnlyThePumpsOwnThreadRunsIt) {
    std::atomic<int> pumps{0};
    platform::setEventPump([&] { ++pumps; });
    platform::setPumpInterval(0);
    std::thread worker([] {
        for (int i = 0; i < 1000; ++i)
            platform::yieldToEventLoop();
    });
    worker.join();
    EXPECT_EQ(pumps, 0);
    platform::yieldToEventLoop();
    EXPECT_EQ(pumps, 1);
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10'000);
}

TEST(Runtime, TicksAreSixtiethsOfASecond) {
    auto a = platform::ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    auto b = platform::ticks();
    EXPECT_GE(b - a, 3);
}

// A message box with informative text reaches its own hook with both texts,
// and the plain hook with the message alone when it has none.
TEST(Runtime, AnInformativeMessageBoxReachesTheHookThereIs) {
    std::vector<std::string> plain, both;
    platform::setMessageBoxHook([&](const std::string& m) { plain.push_back(m); });
    platform::messageBox("missing", "the tag a.bitm");
    EXPECT_EQ(plain, std::vector<std::string>{"missing"});
    platform::setInformativeMessageBoxHook([&](const std::string& m, const std::string& i) { both.push_back(m + "|" + i); });
    platform::messageBox("missing", "the tag a.bitm");
    platform::messageBox("plain");
    platform::setInformativeMessageBoxHook(nullptr);
    platform::setMessageBoxHook(nullptr);
    EXPECT_EQ(both, std::vector<std::string>{"missing|the tag a.bitm"});
    EXPECT_EQ(plain, (std::vector<std::string>{"missing", "plain"}));
}

// The same for a warning: its own hook with both texts, else the plain
// warning's with the message alone, else the plain message's.
TEST(Runtime, AnInformativeWarningReachesTheHookThereIs) {
    std::vector<std::string> plain, told, warned, both;
    platform::setMessageBoxHook([&](const std::string& m) { plain.push_back(m); });
    platform::warningBox("missing", "the tag a.bitm");
    platform::setInformativeMessageBoxHook([&](const std::string& m, const std::string& i) { told.push_back(m + "|" + i); });
    platform::warningBox("missing", "the tag c.bitm");
    platform::setInformativeMessageBoxHook(nullptr);
    platform::setWarningBoxHook([&](const std::string& m) { warned.push_back(m); });
    platform::warningBox("missing", "the tag a.bitm");
    platform::setInformativeWarningBoxHook([&](const std::string& m, const std::string& i) { both.push_back(m + "|" + i); });
    platform::warningBox("missing", "the tag b.bitm");
    platform::setInformativeWarningBoxHook(nullptr);
    platform::setWarningBoxHook(nullptr);
    platform::setMessageBoxHook(nullptr);
    EXPECT_EQ(plain, std::vector<std::string>{"missing"});
    EXPECT_EQ(told, std::vector<std::string>{"missing|the tag c.bitm"});
    EXPECT_EQ(warned, std::vector<std::string>{"missing"});
    EXPECT_EQ(both, std::vector<std::string>{"missing|the tag b.bitm"});
}

TEST(FileTypes, RegistryKeepsOrderAndMatchesExtensions) {
    platform::FileTypes::clear();
    platform::FileTypes::add({"map", "", "", {"map"}});
    platform::FileTypes::add({"meta", "TnWk", "MeTa", {"meta", "XML"}});
    platform::FileTypes::add({"map", "", "", {"map", "bak"}}); // replaced in place
    auto all = platform::FileTypes::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "map");
    EXPECT_EQ(platform::FileTypes::find("meta")->macCreator, "TnWk");
    EXPECT_TRUE(platform::FileTypes::matches("map", "bloodgulch.MAP"));
    EXPECT_TRUE(platform::FileTypes::matches("map", "x.bak"));
    EXPECT_TRUE(platform::FileTypes::matches("meta", "a.xml"));
    EXPECT_FALSE(platform::FileTypes::matches("meta", "xml"));
    EXPECT_FALSE(platform::FileTypes::matches("dds", "a.dds"));
    platform::FileTypes::clear();
}

// Extensions are ASCII whatever the user's locale: a Turkish one would leave
// "I" upper case, or make it a dotless "ı", and "X.VERTICES" no vertices file.
TEST(FileTypes, ExtensionsMatchInAnyCaseUnderATurkishLocale) {
    fixtures::TurkishLocale turkish;
    SKIP_WITHOUT_TURKISH(turkish);
    platform::FileTypes::clear();
    platform::FileTypes::add({"vertices", "", "", {"vertices"}});
    EXPECT_TRUE(platform::FileTypes::matches("vertices", "X.VERTICES"));
    EXPECT_TRUE(platform::FileTypes::matches("VERTICES", "x.vertices"));
    EXPECT_TRUE(platform::FileTypes::find("VERTICES"));
    // A byte beyond ASCII is no letter of an extension's.
    EXPECT_FALSE(platform::FileTypes::matches("vertices", "x.vert\xC4\xB0" "ces"));
    platform::FileTypes::clear();
}

// A name asked for in another case is the type registered under it, as an
// extension in another case is its type's: "obj" is the "OBJ" type.
TEST(FileTypes, NamesMatchInAnyCase) {
    platform::FileTypes::clear();
    platform::FileTypes::add({"OBJ", "", "", {"obj"}});
    platform::FileTypes::add({"map", "", "", {"map"}});
    ASSERT_TRUE(platform::FileTypes::find("obj").has_value());
    EXPECT_EQ(platform::FileTypes::find("obj")->name, "OBJ");
    EXPECT_EQ(platform::FileTypes::find("Map")->name, "map");
    EXPECT_TRUE(platform::FileTypes::matches("obj", "model.OBJ"));
    EXPECT_FALSE(platform::FileTypes::matches("obj", "model.map"));
    EXPECT_FALSE(platform::FileTypes::find("ob").has_value());
    platform::FileTypes::add({"Map", "", "", {"map", "bak"}}); // the same type, replaced in place
    const auto all = platform::FileTypes::all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].name, "Map");
    EXPECT_TRUE(platform::FileTypes::matches("map", "x.bak"));
    platform::FileTypes::clear();
}

TEST(MemoryBlock, WordsInsideOnly) {
    platform::MemoryBlock m(6);
    m.littleEndian = true;
    EXPECT_TRUE(m.setUInt32(2, 0x11223344));
    EXPECT_EQ(m.byte(2), 0x44);
    EXPECT_EQ(m.uint32(2), 0x11223344u);
    EXPECT_FALSE(m.setUInt32(3, 1));
    EXPECT_EQ(m.uint32(3), 0u);
    EXPECT_EQ(m.uint32(size_t(-2)), 0u);
    EXPECT_EQ(m.byte(99), 0);
}
