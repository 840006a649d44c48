/*
 * Checks that LargeBuffer::make gives zeroed, fully writable memory of exactly the size asked,
 * starting on a 2 MiB boundary. Size zero still gives a buffer, while sizes no mapping can hold
 * give none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/core/LargeBuffer.h"

namespace {

TEST(LargeBuffer, GivesZeroedMemoryOfTheSizeAskedOnALargePageBoundary) {
    // The sizes sit one byte on either side of 2 MiB (2 << 20) and at 5 MiB, none of them a whole
    // multiple of the boundary.
    for (size_t size : {size_t(1), size_t(4096), (size_t(2) << 20) - 1, (size_t(2) << 20) + 1, size_t(5) << 20}) {
        SCOPED_TRACE(size);
        auto b = platform::LargeBuffer::make(size);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->size(), size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->data()) % (uintptr_t(2) << 20), 0u);
        EXPECT_TRUE(std::all_of(b->data(), b->data() + size, [](uint8_t v) { return v == 0; }));
        b->data()[0] = 1;
        b->data()[size - 1] = 2; // the whole of it is writable
    }
    auto empty = platform::LargeBuffer::make(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
}

TEST(LargeBuffer, RefusesASizeNoMappingCanHold) {
    EXPECT_FALSE(platform::LargeBuffer::make(SIZE_MAX));
    EXPECT_FALSE(platform::LargeBuffer::make(SIZE_MAX / 2));
}

} // namespace
