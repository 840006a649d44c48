// The combining writer against plain writing, one positioned write per
// record: the same image bytes and length, byte for byte, after any number
// of records, directly and through whole runs of the engine.
#include "pellaq/CombiningWriter.h"
#include "pellaq/PPFEngine.h"
#include "tests/pellaq/PpfWriter.h"
#include "tests/pellaq/RunDriver.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

using namespace ppftest;
using pellaq::ProgressSheet;

namespace {

constexpr size_t kImageSize = 64 * 1024;

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    fixtures::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

Bytes readBytes(const std::filesystem::path& path) {
    std::string s = fixtures::readFile(path);
    return Bytes(s.begin(), s.end());
}

// What the writer replaces: every record written where it lies, in order.
Bytes plainlyWritten(const std::filesystem::path& path, const Bytes& image,
                     const std::vector<Record>& records, size_t count, bool undo = false) {
    writeBytes(path, image);
    int fd = open(path.c_str(), O_RDWR);
    for (size_t i = 0; i < count; ++i) {
        const Bytes& bytes = undo ? records[i].undo : records[i].data;
        if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), off_t(records[i].offset)) != ssize_t(bytes.size()))
            ADD_FAILURE() << "plain write of record " << i;
    }
    close(fd);
    return readBytes(path);
}

// Records as patches hold them and worse: rows of close records, gaps on
// either side of the joining distance, overlaps, steps back, records of
// length 0, records across and past the image's end.
std::vector<Record> randomRecords(std::mt19937& rng, size_t count, uint64_t imageSize) {
    std::vector<Record> records;
    uint64_t next = 0;
    auto pick = [&](uint64_t n) { return uint64_t(rng() % n); };
    for (size_t i = 0; i < count; ++i) {
        uint64_t at;
        switch (pick(8)) {
        case 0: at = pick(imageSize + 8192); break;                 // anywhere
        case 1: at = next > 300 ? next - pick(300) : 0; break;       // overlapping the last
        case 2: at = next + 4096 - 2 + pick(4); break;               // about the joining distance
        case 3: at = imageSize - pick(200) + pick(400); break;       // about the end
        default: at = next + pick(3) * pick(1500); break;            // close behind
        }
        const size_t n = pick(10) == 0 ? 0 : 1 + size_t(pick(255));
        records.push_back({at, pattern(n, uint32_t(rng())), pattern(n, uint32_t(rng()))});
        next = at + n;
    }
    return records;
}

// The image as given, or sparse: its zero-filled pages left as holes.
void writeImage(const std::filesystem::path& path, const Bytes& image, bool sparse) {
    if (!sparse)
        return writeBytes(path, image);
    fixtures::writeFile(path, "");
    std::filesystem::resize_file(path, image.size());
    const int fd = open(path.c_str(), O_WRONLY);
    constexpr size_t kPage = 4096;
    for (size_t at = 0; at < image.size(); at += kPage) {
        const size_t n = std::min(kPage, image.size() - at);
        if (std::all_of(image.begin() + at, image.begin() + at + n, [](uint8_t b) { return b == 0; }))
            continue;
        if (pwrite(fd, image.data() + at, n, off_t(at)) != ssize_t(n))
            ADD_FAILURE() << "image write at " << at;
    }
    close(fd);
}

TEST(CombiningWriter, WritesWhatPlainWritingWritesAfterEveryRecord) {
    fixtures::TempDir dir{"pellaq-combining"};
    // Dense, and sparse with holes of one page and of several between data.
    Bytes holed = pattern(kImageSize, 3);
    for (auto [from, to] : {std::pair{4096, 8192}, {20480, 36864}, {61440, 65536}})
        std::fill(holed.begin() + from, holed.begin() + to, 0);
    const struct {
        const char* name;
        Bytes image;
        bool sparse;
    } images[] = {{"dense", pattern(kImageSize, 3), false}, {"sparse", holed, true}};
    // Windows smaller than a record, than a gap, than the image, and the engine's.
    const size_t windows[] = {100, 5000, 40000, size_t(1) << 20};
    std::vector<uint8_t> window(size_t(1) << 20);
    for (const auto& image : images) {
        std::mt19937 rng(20261216);
        for (int patch = 0; patch < 12; ++patch) {
            const std::vector<Record> records = randomRecords(rng, 40, kImageSize);
            for (size_t size : windows) {
                for (size_t stop = 0; stop <= records.size(); ++stop) {
                    const Bytes want = plainlyWritten(dir / "plain.iso", image.image, records, stop);
                    writeImage(dir / "image.iso", image.image, image.sparse);
                    int fd = open((dir / "image.iso").c_str(), O_RDWR);
                    pellaq::CombiningWriter writer(fd, int64_t(kImageSize), {window.data(), size});
                    bool ok = true;
                    for (size_t i = 0; i < stop; ++i)
                        ok = writer.add(int64_t(records[i].offset), records[i].data.data(), records[i].data.size()) &&
                             ok;
                    ok = writer.flush() && ok;
                    close(fd);
                    EXPECT_TRUE(ok);
                    EXPECT_TRUE(readBytes(dir / "image.iso") == want) << image.name << " image, patch " << patch
                                                                      << ", window " << size << ", " << stop
                                                                      << " records";
                }
            }
        }
    }
}

// A gap whose bytes cannot be read is not joined: the records on either side
// are written apart, as plainly.
TEST(CombiningWriter, GapThatCannotBeReadIsNotJoined) {
    fixtures::TempDir dir{"pellaq-combining"};
    const Bytes image = pattern(kImageSize, 4);
    writeBytes(dir / "image.iso", image);
    // Opened write-only: a read fails, so a gap that needed one is not joined.
    int fd = open((dir / "image.iso").c_str(), O_WRONLY);
    std::vector<uint8_t> window(1 << 16);
    pellaq::CombiningWriter writer(fd, int64_t(kImageSize), window);
    const std::vector<Record> records = {
        {100, Bytes(10, 1), {}}, {110, Bytes(10, 2), {}}, {115, Bytes(3, 3), {}}, // adjacent, overlapping
        {120 + 4096, Bytes(5, 4), {}},                                             // just too far
        {30000, Bytes(5, 5), {}}, {30010, Bytes(5, 6), {}},                        // a gap to read
        {kImageSize - 2, Bytes(6, 7), {}}, {kImageSize + 10, Bytes(6, 8), {}},     // gap past the end
    };
    for (const Record& r : records)
        EXPECT_TRUE(writer.add(int64_t(r.offset), r.data.data(), r.data.size()));
    EXPECT_TRUE(writer.flush());
    close(fd);
    EXPECT_TRUE(readBytes(dir / "image.iso") == plainlyWritten(dir / "plain.iso", image, records, records.size()));
}

// A file system of its own, 1 KiB blocks, loop-mounted: block sizes below
// a page show what a file system of 4 KiB blocks hides. Root only.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fixtures::TempDir& dir) : mount_(dir / "mnt") {
        const auto image = dir / "fs.img";
        std::filesystem::create_directory(mount_);
        if (geteuid() != 0)
            return;
        fixtures::writeFile(image, "");
        std::filesystem::resize_file(image, 1 << 20);
        const std::string make = "mke2fs -q -F -b 1024 -m 0 '" + image.string() + "' >/dev/null 2>&1";
        const std::string mount = "mount -o loop '" + image.string() + "' '" + mount_.string() + "' >/dev/null 2>&1";
        mounted_ = std::system(make.c_str()) == 0 && std::system(mount.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_)
            [[maybe_unused]] int rc = std::system(("umount '" + mount_.string() + "'").c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    std::filesystem::path operator/(const std::string& name) const { return mount_ / name; }
    int64_t freeBlocks() const {
        struct statvfs st {};
        return statvfs(mount_.c_str(), &st) == 0 ? int64_t(st.f_bavail) : -1;
    }
    // Fills the file system until `left` blocks are free.
    void fillUntil(int64_t left) {
        const int fd = open((mount_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const Bytes block(1024, 0xEE);
        while (fd >= 0 && freeBlocks() > left && write(fd, block.data(), block.size()) == ssize_t(block.size())) {
        }
        if (fd >= 0)
            close(fd);
    }

private:
    std::filesystem::path mount_;
    bool mounted_ = false;
};

// One-byte records 3,000 bytes apart in a hole of a sparse image, on a file
// system with room for a block per record and not for the blocks between
// them: written one at a time they fit, so the run must finish.
TEST(CombiningWriter, RecordsInAHoleTakeNoMoreRoomThanWrittenOneByOne) {
    fixtures::TempDir dir{"pellaq-combining"};
    SmallFileSystem fs(dir);
    if (!fs.mounted())
        GTEST_SKIP() << "no loop-mounted file system here (needs root and mke2fs)";
    const auto image = fs / "image.iso";
    const auto patch = dir / "patch.ppf";
    constexpr size_t kSparseSize = 4 << 20;
    constexpr uint64_t kFirst = 1 << 20;
    fixtures::writeFile(image, "");
    std::filesystem::resize_file(image, kSparseSize);
    std::vector<Record> records;
    for (uint64_t i = 0; i < 200; ++i)
        records.push_back({kFirst + i * 3000, {uint8_t(1 + i % 255)}, {}});
    Patch contents;
    contents.version = 1;
    contents.records = records;
    writeBytes(patch, writePpf(contents));
    // A block per record, a few for the file's block map, and some to spare;
    // the gaps between the records take about 400 more.
    fs.fillUntil(276);
    ASSERT_EQ(fs.freeBlocks(), 276);
    freshFakeClock();
    RunResult r = runPatch(image, patch);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.end, ProgressSheet::View::Finished);
    EXPECT_TRUE(readBytes(image) == applied(Bytes(kSparseSize, 0), records));
}

struct Kind {
    const char* name;
    int version;
    bool undoData;
    uint8_t mode;
};

// Whole runs on random patches of every version, stopped at warning 0 before
// every record in turn and not at all: the image, while warning 0 waits and
// after the run, is the image with exactly the records before the stop
// written plainly. Undo writes the undo bytes.
TEST(CombiningWriter, RunsStoppedAtEveryRecordLeaveWhatPlainWritingLeaves) {
    fixtures::TempDir dir{"pellaq-combining"};
    const auto image = dir / "image.iso";
    const auto patch = dir / "patch.ppf";
    const Bytes original = pattern(kImageSize, 5);
    const Kind kinds[] = {
        {"1.0", 1, false, 1}, {"2.0", 2, false, 1}, {"3.0", 3, false, 1},
        {"3.0 with undo data", 3, true, 1}, {"3.0 undone", 3, true, 2},
    };
    std::mt19937 rng(7);
    freshFakeClock();
    for (const Kind& k : kinds) {
        const std::vector<Record> records = randomRecords(rng, 24, kImageSize);
        Patch contents;
        contents.version = k.version;
        contents.imageSize = uint32_t(kImageSize);
        contents.undo = k.undoData;
        if (k.version == 2)
            contents.check = Bytes(original.begin() + 0x9320, original.begin() + 0x9320 + 1024);
        contents.records = records;
        writeBytes(patch, writePpf(contents));
        const bool undo = k.mode == 2;
        // stop == records.size(): never stopped.
        for (size_t stop = 0; stop <= records.size(); ++stop) {
            const std::string name = std::string(k.name) + ", stop before record " + std::to_string(stop);
            const Bytes want = plainlyWritten(dir / "plain.iso", original, records, stop, undo);
            writeBytes(image, original);
            stopAfterRecords(stop < records.size() ? int(stop) : -1);
            bool checked = false;
            RunResult r = runPatch(
                image, patch, k.mode, {Answer::Stop},
                [&](ProgressSheet& sheet) {
                    if (stop == 0)
                        sheet.processStopPatch();
                },
                [&](int number) {
                    if (number != 0)
                        return;
                    checked = true;
                    EXPECT_TRUE(readBytes(image) == want) << name << ", while warning 0 waits";
                });
            pellaq::guiSetClock(&fakeClock);
            const bool stopped = stop < records.size();
            EXPECT_EQ(checked, stopped) << name;
            EXPECT_EQ(r.warnings, stopped ? std::vector<int>{0} : std::vector<int>{}) << name;
            const bool finished = std::find(r.names.begin(), r.names.end(), "Finished") != r.names.end();
            EXPECT_EQ(finished, !stopped) << name;
            EXPECT_TRUE(r.error.empty()) << name << ": " << r.error;
            EXPECT_TRUE(readBytes(image) == want) << name;
        }
    }
}

} // namespace
