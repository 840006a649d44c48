// Relocation items and walk records held packed: each list comes back as it
// went in, in the bytes the packing promises (for items a zigzag change of
// location with the pointer flag below it, then the value, each as LEB128).
#include "ostrel/rebuild/PackedItems.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace ostrel;

namespace {

struct Item {
    uint32_t location; // the pointer flag in its top bit
    uint32_t value;
    bool operator==(const Item&) const = default;
};

constexpr uint32_t P = kPointerBit;

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (const int c : b)
        s += static_cast<char>(c);
    return s;
}

} // namespace

TEST(PackedItems, PackAndUnpackAgree) {
    const struct {
        const char* what;
        std::vector<Item> items;
        std::string packed; // empty: only the round trip is checked
    } cases[] = {
        {"nothing", {}, ""},
        {"an identifier at 0", {{0, 0}}, bytes({0x00, 0x00})},
        {"a pointer at 4 to 8", {{P | 4, 8}}, bytes({0x11, 0x08})},
        {"a location that falls", {{0x100, 1}, {0xFC, 2}}, bytes({0x80, 0x08, 0x01, 0x0E, 0x02})},
        {"a fall of one with the flag", {{P | 9, 0}, {P | 8, 0}}, bytes({0x25, 0x00, 0x03, 0x00})},
        {"the largest location and value",
         {{P | 0x7FFFFFFF, 0xFFFFFFFF}},
         bytes({0xFD, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {"from the largest location down to 0",
         {{0x7FFFFFFF, 1}, {P | 0, 2}},
         bytes({0xFC, 0xFF, 0xFF, 0xFF, 0x1F, 0x01, 0xFB, 0xFF, 0xFF, 0xFF, 0x1F, 0x02})},
        {"a value of 127 and one of 128", {{P | 0, 127}, {0, 128}}, bytes({0x01, 0x7F, 0x00, 0x80, 0x01})},
        {"the same location twice, flag on and off", {{P | 40, 1}, {40, 7}, {P | 40, 0}}, ""},
        {"a mix", {{12, 5}, {P | 8, 0x10}, {P | 0x7FFFFFFF, 3}, {0, 0xFFFFFFFF}, {0x40000000, 9}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string packed;
        packItems(c.items, packed);
        if (!c.packed.empty() || c.items.empty()) {
            EXPECT_EQ(packed, c.packed);
        }
        std::vector<Item> back;
        unpackItems(packed, [&](uint32_t location, uint32_t value) { back.push_back({location, value}); });
        EXPECT_EQ(back, c.items);
    }
}

TEST(PackedItems, NumbersComeBackWhole) {
    const uint64_t numbers[] = {0, 1, 127, 128, 16383, 16384, 0xFFFFFFFFu, 0x100000000u, UINT64_MAX};
    std::string packed;
    for (const uint64_t v : numbers)
        putNumber(packed, v);
    EXPECT_EQ(packed.size(), 30u);
    const char* p = packed.data();
    for (const uint64_t v : numbers)
        EXPECT_EQ(takeNumber(p), v);
    EXPECT_EQ(p, packed.data() + packed.size());
}

// A walk's records: per record its key, then how often, each as LEB128, and
// taken back one after another to the end.
TEST(PackedItems, WalkRecordsComeBackInOrder) {
    struct Met {
        uint32_t key = 0;
        uint32_t times = 0;
        bool operator==(const Met&) const = default;
    };
    const struct {
        const char* what;
        std::vector<Met> met;
        std::string packed;
    } cases[] = {
        {"nothing", {}, ""},
        {"one key met once", {{5, 1}}, bytes({0x05, 0x01})},
        {"a key of 128 met 300 times", {{128, 300}}, bytes({0x80, 0x01, 0xAC, 0x02})},
        {"the largest key and count", {{0xFFFFFFFF, 0xFFFFFFFF}},
         bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {"keys in the order met", {{9, 2}, {3, 1}, {0, 7}}, bytes({0x09, 0x02, 0x03, 0x01, 0x00, 0x07})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string packed;
        packWalk(c.met, packed);
        EXPECT_EQ(packed, c.packed);
        std::vector<Met> back;
        for (const char* p = packed.data(); p < packed.data() + packed.size();)
            back.push_back(takeMet<Met>(p));
        EXPECT_EQ(back, c.met);
    }
}
