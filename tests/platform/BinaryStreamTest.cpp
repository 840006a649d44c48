/*
 * Tests BinaryStream reads, writes and lengths against real files in temporary folders, plus
 * FolderItem's path handling. Reads are checked in both byte orders, past the end and at sizes
 * either side of 65536, and readThrough is checked reading straight from the file. A missing byte
 * reads as zero and sets the short-read flag, which stays set until it is cleared. Writes must be
 * seen by later reads, grow the file with zero fill and reach disk on close. A seeded random run
 * checks every read and length against a std::string model, and a write fault hook shows setLength
 * failing.
 */
#include "platform/core/BinaryStream.h"
#include "tests/support/Streams.h"
#include "platform/core/FolderItem.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <random>

using platform::BinaryStream;

// With bytes 01 to 06, the default order reads 0x01020304. After rewinding, little-endian reverses
// that word and reads the last two bytes as 0x0605. That read ends exactly at the end, so there is
// no short read.
TEST(BinaryStream, ReadsWordsInEitherByteOrder) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "f", std::string("\x01\x02\x03\x04\x05\x06", 6));
    auto s = BinaryStream::open(dir / "f", false);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readUInt32(), 0x01020304u);
    s->setPosition(0);
    s->littleEndian = true;
    EXPECT_EQ(s->readUInt32(), 0x04030201u);
    EXPECT_EQ(s->readUInt16(), 0x0605u);
    EXPECT_FALSE(s->shortRead());
    EXPECT_TRUE(s->eof());
}

TEST(BinaryStream, ReadingPastTheEndYieldsWhatTheFileHas) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "f", std::string("\xAA\xBB", 2));
    auto s = BinaryStream::open(dir / "f", false);
    s->littleEndian = true;
    EXPECT_EQ(s->readUInt32(), 0xBBAAu); // missing bytes read as zero
    EXPECT_TRUE(s->shortRead());
    // The short-read flag stays set until cleared, so it is reset here before the next read is
    // checked.
    s->clearShortRead();
    s->setPosition(1);
    EXPECT_EQ(s->read(100), "\xBB");
    EXPECT_TRUE(s->shortRead());
    // A huge count allocates only what the file holds; a negative position reads nothing.
    s->setPosition(0);
    EXPECT_EQ(s->read(size_t(1) << 40).size(), 2u);
    s->setPosition(-8);
    EXPECT_EQ(s->readUInt32(), 0u);
    EXPECT_EQ(s->read(4), "");
}

// Files ending short of, at and past a block's end read whole, in one
// piece and word by word, and a file that grows after it was opened reads
// as it was then.
TEST(BinaryStream, ReadOnlyStreamsReadToTheLengthTheyWereOpenedWith) {
    fixtures::TempDir dir;
    // 65535, 65536 and 65537 end just before, at and just after a 64 KiB boundary. 0 is an empty
    // file, and 200003 spans several blocks with a remainder.
    for (const size_t n : {size_t(0), size_t(3), size_t(65535), size_t(65536), size_t(65537), size_t(200003)}) {
        SCOPED_TRACE(n);
        std::string bytes(n, '\0');
        // Adding k / 251 to k * 7 makes bytes 256 apart differ, so a block read from the wrong
        // offset would not match.
        for (size_t k = 0; k < n; ++k)
            bytes[k] = static_cast<char>(k * 7 + k / 251);
        fixtures::writeFile(dir / "f", bytes);
        auto s = BinaryStream::open(dir / "f", false);
        ASSERT_TRUE(s);
        // The file grows by four bytes after the open, yet length and reads must still stop at n.
        fixtures::writeFile(dir / "f", bytes + "more");
        EXPECT_EQ(s->length(), static_cast<int64_t>(n));
        EXPECT_EQ(s->read(n + 10), bytes);
        s->clearShortRead();
        std::string words;
        s->setPosition(0);
        // The loop condition reads exactly n single bytes (none for n == 0), so the readUInt8
        // after it is the first read past the end.
        while (words.size() + 1 <= n)
            words += static_cast<char>(s->readUInt8());
        EXPECT_EQ(words, bytes);
        EXPECT_FALSE(s->shortRead());
        EXPECT_EQ(s->readUInt8(), 0u);
        EXPECT_TRUE(s->shortRead());
    }
}

TEST(BinaryStream, WritesAreVisibleToLaterReadsAndReachTheFile) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "f", std::string(200000, 'x'));
    {
        auto s = BinaryStream::open(dir / "f", true);
        s->littleEndian = true;
        s->setPosition(10);
        EXPECT_EQ(s->read(4), "xxxx"); // cached
        s->setPosition(10);
        // In little-endian order 0x64636261 is the bytes a, b, c, d, written over offsets 10 to 13
        // among the x's.
        s->writeUInt32(0x64636261);
        s->setPosition(8);
        EXPECT_EQ(s->read(8), "xxabcdxx");
        // Scattered writes, then growth past the end.
        for (int i = 0; i < 1000; ++i) {
            // 199 * i reaches at most 198801, still inside the 200000 bytes, so these writes
            // scatter without growing the file.
            s->setPosition(199 * i);
            s->writeUInt8('y');
        }
        // Writing at 200010 leaves a ten-byte gap after the old end, which reads back as zeros,
        // and the length becomes 200013.
        s->setPosition(200010);
        s->write("end");
        EXPECT_EQ(s->length(), 200013);
        s->setPosition(200000);
        EXPECT_EQ(s->read(13), std::string(10, '\0') + "end");
        EXPECT_TRUE(s->close());
    }
    std::string back = fixtures::readFile(dir / "f");
    ASSERT_EQ(back.size(), 200013u);
    EXPECT_EQ(back.substr(10, 4), "abcd");
    // 199 * 999 is the offset of the last scattered write.
    EXPECT_EQ(back[199 * 999], 'y');
    EXPECT_EQ(back.substr(200010), "end");
}

TEST(BinaryStream, ReadsStraightFromTheFileSeeEarlierWritesAndTheEnd) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "f", std::string(100, 'x'));
    auto s = BinaryStream::open(dir / "f", true);
    EXPECT_EQ(s->length(), 100);
    s->setPosition(4);
    s->write("abcd"); // still held by the stream
    char b[8];
    s->setPosition(2);
    // readThrough reads from the file yet returns the still-buffered abcd at offsets 4 to 7, and
    // moves the position past the 8 bytes to 10.
    EXPECT_EQ(s->readThrough(b, 8), 8u);
    EXPECT_EQ(std::string(b, 8), "xxabcdxx");
    EXPECT_EQ(s->position(), 10);
    s->setPosition(96);
    EXPECT_EQ(s->readThrough(b, 8), 4u); // the rest is zeroed
    EXPECT_EQ(std::string(b, 8), std::string("xxxx") + std::string(4, '\0'));
    EXPECT_TRUE(s->shortRead());
}

// The start of a file read without a stream gives what a stream would:
// the bytes there are, up to the count; nothing for a folder or no file.
TEST(BinaryStream, ReadStartGivesTheFirstBytesOrNothing) {
    fixtures::TempDir dir;
    std::string bytes(70000, '\0');
    // Adding k / 257 to k * 13 varies the bytes, so a read from the wrong offset would not match.
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<char>(k * 13 + k / 257);
    fixtures::writeFile(dir / "long", bytes);
    fixtures::writeFile(dir / "short", bytes.substr(0, 5));
    fixtures::writeFile(dir / "empty", "");
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        const char* name;
        size_t want;
        // What readStart returns: the count asked, capped at the file's size, or -1 for a folder
        // or a missing name.
        int64_t got;
    } cases[] = {
        {"long", 2048, 2048}, {"long", 70000, 70000}, {"long", 80000, 70000}, {"short", 2048, 5},
        {"empty", 2048, 0},   {"folder", 2048, -1},   {"missing", 2048, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.want));
        // The buffer is prefilled with 0x5A, so any byte written beyond the returned count shows.
        std::vector<char> buf(c.want, '\x5A');
        EXPECT_EQ(BinaryStream::readStart(dir / c.name, buf.data(), c.want), c.got);
        if (c.got > 0) {
            EXPECT_EQ(std::string(buf.data(), size_t(c.got)), bytes.substr(0, size_t(c.got)));
        }
        for (size_t k = size_t(std::max<int64_t>(c.got, 0)); k < c.want; ++k)
            ASSERT_EQ(buf[k], '\x5A'); // nothing written past what the file gave
    }
}

TEST(BinaryStream, ReadOnlyStreamsRefuseWrites) {
    fixtures::TempDir dir;
    fixtures::writeFile(dir / "f", "abcd");
    auto s = BinaryStream::open(dir / "f", false);
    s->write("zz");
    EXPECT_TRUE(s->writeFailed());
    s->close();
    EXPECT_EQ(fixtures::readFile(dir / "f"), "abcd");
    EXPECT_EQ(BinaryStream::open(dir / "missing", false), nullptr);
    EXPECT_EQ(BinaryStream::open(dir.path(), false), nullptr); // a folder is no file
}

TEST(FolderItem, PathsAreAbsoluteAndNormalWhateverTheirForm) {
    const std::string cwd = std::filesystem::current_path().string();
    // Each pair is a given path and its expected absolute form. Doubled slashes, '.', '..' and
    // trailing slashes go, names that merely start with dots stay, and a relative path is joined
    // to the current folder.
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/c.meta", "/a/b/c.meta"},      {"/a//b", "/a/b"},       {"/a/./b", "/a/b"},
        {"/a/b/../c", "/a/c"},               {"/a/b/", "/a/b"},       {"/a/b/.", "/a/b"},
        {"/a/.hidden/..x", "/a/.hidden/..x"}, {"/a/b.c.meta", "/a/b.c.meta"},
        {"rel/x", cwd + "/rel/x"},           {"/", "/"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(platform::FolderItem(given).absolutePath(), expected) << given;
}

TEST(FolderItem, ChildRefusesNamesThatLeaveTheFolder) {
    platform::FolderItem root(std::filesystem::temp_directory_path());
    // Empty, '.', '..' and a name with a slash would not name a new entry directly inside the
    // folder. The same goes for the embedded NUL tested next.
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(root.child(bad).has_value()) << bad;
    EXPECT_FALSE(root.child(std::string("a\0b", 3)).has_value());
    ASSERT_TRUE(root.child("x.map").has_value());
    EXPECT_EQ(root.child("x.map")->name(), "x.map");
    EXPECT_EQ(root.child("x.map")->parent(), root);
}

TEST(BinaryStream, RandomReadsAndWritesAgreeWithAPlainCopy) {
    fixtures::TempDir dir;
    std::mt19937 rng(12345);
    for (int round = 0; round < 40; ++round) {
        // Files run up to 200000 bytes. Positions reach 70000 past the end, and one operation in
        // three spans up to 140000 bytes, so reads and writes often cross the end.
        std::string model(size_t(rng() % 200000), 'a');
        for (auto& c : model)
            c = char(rng());
        fixtures::writeFile(dir / "f", model);
        auto s = BinaryStream::open(dir / "f", true);
        for (int op = 0; op < 300; ++op) {
            const int64_t span = int64_t(model.size()) + 70000;
            int64_t at = int64_t(rng() % uint32_t(span));
            size_t n = rng() % 3 == 0 ? rng() % 140000 : rng() % 9;
            s->setPosition(at);
            if (rng() % 2) {
                std::string bytes(n, '\0');
                for (auto& c : bytes)
                    c = char(rng());
                s->write(bytes);
                if (n == 0)
                    continue; // writing nothing does not grow the file
                // The model grows with zero fill, matching the zeros the stream reads back from a
                // gap.
                if (model.size() < size_t(at) + n)
                    model.resize(size_t(at) + n, '\0');
                model.replace(size_t(at), n, bytes);
            } else {
                // A read at or past the model's end expects an empty string. substr trims a read
                // that runs over.
                std::string want = size_t(at) < model.size() ? model.substr(size_t(at), n) : "";
                ASSERT_EQ(s->read(n), want) << "round " << round << " op " << op;
            }
            ASSERT_EQ(s->length(), int64_t(model.size()));
        }
        ASSERT_TRUE(s->close());
        ASSERT_EQ(fixtures::readFile(dir / "f"), model) << "round " << round;
    }
}

// Setting the length first writes what the stream holds; when that write
// stops short, the file is not what the caller asked for.
TEST(BinaryStream, SetLengthFailsWhenTheBufferedWriteStopsShort) {
    struct Case {
        size_t allowed; // bytes of the buffered write that reach the file
        bool succeeds;
    };
    // Only when all 100 buffered bytes reach the file does setLength(200) succeed. Any shorter
    // write fails it and sets writeFailed.
    for (const Case c : {Case{0, false}, Case{10, false}, Case{99, false}, Case{100, true}}) {
        fixtures::TempDir dir;
        const auto path = dir / "f";
        auto s = fixtures::createStream(path);
        ASSERT_TRUE(s);
        s->write(std::string(100, 'x'));
        // The hook cuts writes only to this case's path, letting at most c.allowed of the n bytes
        // through, and passes every other write whole.
        BinaryStream::setWriteFaultHook([&](const std::filesystem::path& p, int64_t, size_t n) {
            return p == path ? std::min(n, c.allowed) : n;
        });
        EXPECT_EQ(s->setLength(200), c.succeeds) << c.allowed;
        // The hook is cleared before writeFailed is checked, so later cases and tests write
        // normally.
        BinaryStream::setWriteFaultHook(nullptr);
        EXPECT_EQ(s->writeFailed(), !c.succeeds) << c.allowed;
    }
}
