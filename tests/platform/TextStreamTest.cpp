/*
 * Tests the line reader that FolderItem::openAsTextFile returns. Lines end at CR, LF or CRLF, and
 * neither line length nor a CRLF split between two reads changes the result. The file's end closes
 * the last line, and once there readLine answers an empty string with eof set.
 */
#include "platform/core/FolderItem.h"
#include "platform/core/TextStream.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

TEST(TextStream, ReadsLinesEndedByCrLfOrBoth) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "t", "one\rtwo\nthree\r\n\rlast");
    auto in = platform::FolderItem(dir / "t").openAsTextFile();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->readLine(), "one");
    EXPECT_EQ(in->readLine(), "two");
    EXPECT_EQ(in->readLine(), "three");
    // The lone CR that follows three's CRLF ends an empty line of its own, so a CRLF counts as one
    // line end, not two.
    EXPECT_EQ(in->readLine(), "");
    EXPECT_EQ(in->readLine(), "last");
    EXPECT_TRUE(in->eof());
    EXPECT_EQ(in->readLine(), "");
}

TEST(TextStream, LinesLongerThanTheBufferAndCrLfAcrossItsEdge) {
    fixtures::TempDir dir;
    // One byte short of 64 KiB, so the CR is byte 65535 and its LF byte 65536, on either side of a
    // 64 KiB boundary.
    std::string a(64 * 1024 - 1, 'a');
    std::string b(100000, 'b');
    fixtures::writeFile(dir / "t", a + "\r\n" + b + "\r");
    auto in = platform::FolderItem(dir / "t").openAsTextFile();
    EXPECT_EQ(in->readLine(), a);
    EXPECT_EQ(in->readLine(), b);
    EXPECT_EQ(in->readLine(), "");
    EXPECT_TRUE(in->eof());
}

TEST(TextStream, TheLastLineEndsAtItsCarriageReturn) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "t", "ab\rcd\r");
    auto in = platform::FolderItem(dir / "t").openAsTextFile();
    EXPECT_EQ(in->readLine(), "ab");
    EXPECT_EQ(in->readLine(), "cd");
    EXPECT_EQ(in->readLine(), "");
    EXPECT_TRUE(in->eof());
}

TEST(TextStream, AFileCutWhileOpenEndsTheReading) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "t", std::string(200000, 'x') + "\r");
    auto in = platform::FolderItem(dir / "t").openAsTextFile();
    // The file is cut to 100000 bytes after opening, so the reader gives back those x's with no CR
    // and then stops at the new end.
    std::filesystem::resize_file(dir / "t", 100000);
    EXPECT_EQ(in->readLine().size(), 100000u);
    EXPECT_EQ(in->readLine(), "");
    EXPECT_TRUE(in->eof());
}
