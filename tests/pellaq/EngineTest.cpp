/*
 * Tests the PPF patch engine from end to end: reading header fields, opening the image and patch
 * pair, applying and undoing patches of versions 1 to 3, the warnings that wait for an answer,
 * damaged or impossible patches, file size limits and record layouts. Each test writes a pattern
 * image and a patch built by writePpf into a temporary folder. It drives the engine through
 * runPatch with a mode (1 applies, 2 undoes) and the answers to give to warnings. It then compares
 * the image on disk with the bytes it expects. The engine keeps its state in globals (gImageFile,
 * gPatchFile, gPatchMode, gStopRequested under gPatchMutex), which the tests read directly and
 * TearDown resets by closing the files.
 */
#include "pellaq/PPFEngine.h"
#include "platform/core/ProcessSignals.h"
#include "tests/pellaq/PpfWriter.h"
#include "tests/pellaq/RunDriver.h"
#include "tests/pellaq/UnwrittenFifo.h"
#include "tests/support/PlainUser.h"
#include "tests/support/SyntheticMap.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>

using namespace ppftest;
using pellaq::ProgressSheet;

namespace {

// Copies the bytes into a std::string so one file helper writes both text and binary fixtures; the
// range constructor keeps zero bytes, so binary patches pass through unchanged.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
    fixtures::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Reads the whole file into memory, so it is used only on images of a few megabytes; the
// multi-gigabyte sparse images are checked through seeks instead.
Bytes readBytes(const std::filesystem::path& path) {
    std::string s = fixtures::readFile(path);
    return Bytes(s.begin(), s.end());
}

// Deleter for Stream; unique_ptr calls it only for a non-null pointer, so a failed fopen is never
// passed to fclose.
struct StreamCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// Opens for binary reading only; on failure the Stream holds null, and get() hands that null on to
// the engine call under test.
Stream openStream(const std::filesystem::path& path) {
    return Stream(std::fopen(path.c_str(), "rb"));
}

// Large enough that every span flipped by edited(), and the 1024-byte check block read from
// 0x9320, lies inside the image.
constexpr size_t kImageSize = 64 * 1024;

// Changes runs that start at the image's first byte, end at its last, cross
// a 255-byte record boundary and include a 3-byte record.
Bytes edited(const Bytes& image) {
    Bytes out = image;
    // Complementing a byte always changes it, so every byte in each flipped span differs from the
    // original and the changed spans are exactly the ones listed.
    auto flip = [&](size_t at, size_t n) {
        for (size_t i = at; i < at + n; ++i)
            out[i] = uint8_t(~out[i]);
    };
    flip(0, 10);
    flip(1000, 600);
    flip(5000, 3);
    // 0x9400 lies inside the 1024 bytes from 0x9320, so a check block copied from the original no
    // longer matches the patched image.
    flip(0x9400, 40);
    // Covers offsets 65529 to 65535 of a 64 KiB image, so this run ends on the image's last byte.
    flip(image.size() - 7, 7);
    return out;
}

// Gives each test its own temporary folder holding image.iso and patch.ppf, plus the unpatched
// pattern image. TearDown closes the engine's files so that a test which leaves them open, such as
// after a refused start, does not leak them into the next test.
class Engine : public ::testing::Test {
protected:
    void SetUp() override { freshFakeClock(); }
    void TearDown() override { pellaq::ppfCloseFiles(); }

    std::filesystem::path image() const { return dir / "image.iso"; }
    std::filesystem::path patch() const { return dir / "patch.ppf"; }

    fixtures::TempDir dir{"pellaq-test"};
    Bytes original = pattern(kImageSize, 7);
};

// "PPF1" to "PPF3" give versions 1 to 3. Lowercase, an unknown digit, a file shorter than four
// bytes, an empty file or a prefix shifted by one byte all give 0. Anything after the fourth byte
// is ignored, so "PPF10" reads as version 1.
TEST_F(Engine, ReadsTheVersionFromTheFirstFourBytesOnly) {
    struct Case {
        std::string head;
        int version;
    } cases[] = {
        {"PPF10", 1}, {"PPF2 anything at all", 2}, {"PPF3", 3}, {"PPF4", 0},
        {"ppf2", 0}, {"PPF", 0}, {"", 0}, {"XPPF3", 0},
    };
    // Every case overwrites the same file and opens a fresh stream, so each read starts at offset
    // 0.
    for (const Case& c : cases) {
        fixtures::writeFile(patch(), c.head);
        Stream s = openStream(patch());
        EXPECT_EQ(pellaq::ppfReadVersion(s.get()), c.version) << c.head;
    }
}

// Only a version 3 patch written with undo data reports 1; versions 1 and 2 report 0 whatever the
// flag.
TEST_F(Engine, AnswersUndoDataOnlyForVersion3) {
    struct Case {
        int version;
        bool undo;
        uint8_t expected;
    } cases[] = {{3, true, 1}, {3, false, 0}, {2, false, 0}, {1, false, 0}};
    for (const Case& c : cases) {
        Patch contents;
        contents.version = c.version;
        contents.undo = c.undo;
        writeBytes(patch(), writePpf(contents));
        Stream s = openStream(patch());
        EXPECT_EQ(pellaq::ppfHasUndoData(s.get()), c.expected) << c.version;
    }
}

TEST_F(Engine, ReadsFileIdDizAndDescription) {
    // Letters cycle a to z so that the kept tail can be told from the head: of 5000 characters,
    // the expected text is the last 3072, starting at index 1928.
    std::string longText(5000, 'x');
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = char('a' + i % 26);
    struct Case {
        const char* name;
        int version;
        std::optional<std::string> diz;
        std::optional<uint32_t> stored;
        std::string expected;
        bool present;
    } cases[] = {
        {"v2 text", 2, "Hello from v2", {}, "Hello from v2", true},
        {"v3 text", 3, "Hello\r\nfrom v3", {}, "Hello\r\nfrom v3", true},
        {"v2 no trailer", 2, {}, {}, "", false},
        {"v3 no trailer", 3, {}, {}, "", false},
        {"v3 empty text", 3, "", {}, "", true},
        {"v2 text above 3072 keeps its end", 2, longText, {}, longText.substr(5000 - 3072), true},
        {"v3 length beyond the file", 3, "abc", 60000, "", true},
        {"v1 never has one", 1, "ignored", {}, "", false},
        {"text is taken verbatim", 3, "%s%n%x%%", {}, "%s%n%x%%", true},
    };
    // The cases also cover a stored length far past the end of the file (60000 for a 3-byte text),
    // which counts as present but yields no text. Format specifiers in the text are returned as
    // plain characters.
    for (const Case& c : cases) {
        Patch contents;
        contents.version = c.version;
        contents.description = "A description of exactly fifty bytes, padded here.";
        contents.fileIdDiz = c.diz;
        contents.storedDizLength = c.stored;
        writeBytes(patch(), writePpf(contents));
        Stream s = openStream(patch());

        // Presence and text come from separate calls on the same stream. The count returned must
        // match the expected length, and text[n] must be a terminating NUL.
        pellaq::FileIdDiz diz = pellaq::ppfFileIdDizLength(s.get(), c.version);
        EXPECT_EQ(diz.present, c.present) << c.name;
        char text[pellaq::kFileIdDizBufferSize];
        int n = pellaq::ppfReadFileIdDiz(s.get(), c.version, text);
        EXPECT_EQ(n, int(c.expected.size())) << c.name;
        EXPECT_EQ(std::string(text, size_t(n)), c.expected) << c.name;
        EXPECT_EQ(text[n], '\0') << c.name;

        // The description is read after the diz on the same stream and still comes out whole, so
        // its read does not depend on where the diz read left the stream position.
        char description[pellaq::kDescriptionBufferSize];
        pellaq::ppfReadDescription(s.get(), description);
        EXPECT_EQ(std::string(description), contents.description.substr(0, 50)) << c.name;
    }
}

// A missing image, a missing patch, the same path twice, a hard link to the image and a symlink to
// it each fail with their own code. The same-file cases pass through links, so the check cannot
// rest on comparing path strings. After every failure both globals must be null again.
TEST_F(Engine, OpeningLeavesNothingOpenWhenItFails) {
    writeBytes(image(), original);
    writeBytes(patch(), writePpf({}));
    std::filesystem::create_hard_link(image(), dir / "hardlink.iso");
    std::filesystem::create_symlink(image(), dir / "symlink.iso");
    struct Case {
        std::filesystem::path image, patch;
        int expected;
    } cases[] = {
        {dir / "missing.iso", patch(), pellaq::kOpenImageFailed},
        {image(), dir / "missing.ppf", pellaq::kOpenPatchFailed},
        {image(), image(), pellaq::kOpenSameFile},
        {image(), dir / "hardlink.iso", pellaq::kOpenSameFile},
        {dir / "symlink.iso", image(), pellaq::kOpenSameFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pellaq::ppfOpenFiles(c.image.c_str(), c.patch.c_str()), c.expected)
            << c.image << " " << c.patch;
        EXPECT_EQ(pellaq::gImageFile, nullptr);
        EXPECT_EQ(pellaq::gPatchFile, nullptr);
    }
    // After the failures a sound pair opens, and opening alone leaves the image's bytes as they
    // were.
    EXPECT_EQ(pellaq::ppfOpenFiles(image().c_str(), patch().c_str()), pellaq::kOpenOk);
    EXPECT_EQ(readBytes(image()), original);
}

// With only owner_read left, the image cannot be opened for writing, so the engine reports the
// image as failed and must not keep the patch open either.
TEST_F(Engine, ReadOnlyImageIsNotOpened) {
    writeBytes(image(), original);
    writeBytes(patch(), writePpf({}));
    std::filesystem::permissions(image(), std::filesystem::perms::owner_read);
    fixtures::asPlainUser(dir.path(), [&] {
        EXPECT_EQ(pellaq::ppfOpenFiles(image().c_str(), patch().c_str()), pellaq::kOpenImageFailed);
        EXPECT_EQ(pellaq::gPatchFile, nullptr);
    });
}

// An unknown version makes the start return 1, yet both files stay open; closing them is left to
// the caller, here TearDown.
TEST_F(Engine, StartRefusesAFileThatIsNotAPatchAndLeavesBothOpen) {
    writeBytes(image(), original);
    fixtures::writeFile(patch(), "PPF4 is not a version");
    ASSERT_EQ(pellaq::ppfOpenFiles(image().c_str(), patch().c_str()), pellaq::kOpenOk);
    EXPECT_EQ(pellaq::ppfStartPatchThread(1), 1);
    EXPECT_NE(pellaq::gImageFile, nullptr);
    EXPECT_NE(pellaq::gPatchFile, nullptr);
}

// Parameters of one patch kind: the version, whether a check block is written, the image type
// byte, whether undo data is written, and the diz text. An empty string and no text at all are
// separate cases.
struct Kind {
    const char* name;
    int version;
    bool check;
    uint8_t imageType;
    bool undo;
    std::optional<std::string> diz;
};

// gtest prints a Kind parameter through this overload, by its name only.
void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class EngineApply : public Engine, public ::testing::WithParamInterface<Kind> {};

// Every kind applies to the exact expected image; 3.0 patches with undo data
// then undo back to the original byte for byte.
TEST_P(EngineApply, AppliesAndUndoesByteForByte) {
    const Kind& k = GetParam();
    Bytes target = edited(original);
    Patch contents;
    contents.version = k.version;
    contents.imageSize = uint32_t(original.size());
    contents.imageType = k.imageType;
    contents.undo = k.undo;
    contents.fileIdDiz = k.diz;
    contents.records = diffRecords(original, target);
    if (k.check) {
        // Copying the original's bytes from where the engine compares them makes the check pass,
        // so no warning is expected. A version 3 patch with a nonzero image type compares at
        // 0x80A0 (v3_check_type1, v3_check_type7); every other kind compares at 0x9320.
        size_t at = (k.version == 3 && k.imageType != 0) ? 0x80A0 : 0x9320;
        contents.check = Bytes(original.begin() + at, original.begin() + at + 1024);
    }
    writeBytes(image(), original);
    writeBytes(patch(), writePpf(contents));

    // started 0 means the run was accepted. Both globals are null afterwards, so a finished run
    // closes the files itself.
    RunResult applied = runPatch(image(), patch(), 1);
    EXPECT_EQ(applied.started, 0);
    EXPECT_TRUE(applied.warnings.empty());
    EXPECT_EQ(applied.end, ProgressSheet::View::Finished) << applied.error;
    EXPECT_EQ(applied.names.back(), "Finished");
    EXPECT_TRUE(readBytes(image()) == target);
    EXPECT_EQ(pellaq::gImageFile, nullptr);
    EXPECT_EQ(pellaq::gPatchFile, nullptr);

    // Mode 2 writes back the undo bytes stored in the patch; only kinds written with undo data try
    // it.
    if (k.undo) {
        RunResult undone = runPatch(image(), patch(), 2);
        EXPECT_EQ(undone.end, ProgressSheet::View::Finished) << undone.error;
        EXPECT_TRUE(readBytes(image()) == original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EngineApply,
    ::testing::Values(Kind{"v1", 1, false, 0, false, {}},
                      Kind{"v2_check_and_diz", 2, true, 0, false, "FILE_ID text of v2"},
                      Kind{"v2_empty_diz", 2, true, 0, false, ""},
                      Kind{"v3_plain", 3, false, 0, false, {}},
                      Kind{"v3_check_type0_undo", 3, true, 0, true, {}},
                      Kind{"v3_check_type1_undo_diz", 3, true, 1, true, "v3 diz"},
                      Kind{"v3_check_type7", 3, true, 7, false, {}},
                      Kind{"v3_undo_empty_diz", 3, false, 0, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A version 1 patch with no records comes to 56 bytes, so the records region is empty; the run
// must still end as Finished and write nothing.
TEST_F(Engine, EmptyRecordsRegionFinishesWithoutWriting) {
    writeBytes(image(), original);
    Patch contents;
    contents.version = 1;
    Bytes bytes = writePpf(contents);
    ASSERT_EQ(bytes.size(), 56u);
    writeBytes(patch(), bytes);
    RunResult r = runPatch(image(), patch());
    EXPECT_EQ(r.end, ProgressSheet::View::Finished);
    EXPECT_TRUE(readBytes(image()) == original);
}

// Warnings 1 and 2 come before any byte is written, in that order; Stop at
// any of them leaves the image as it was, and posts nothing more.
TEST_F(Engine, WarningsComeInOrderAndStopLeavesTheImageUntouched) {
    Bytes target = edited(original);
    Patch v2;
    v2.version = 2;
    // One byte more than the real image, and a check block of 0xEE that does not match; the cases
    // expect both warning 1 and warning 2 from this patch.
    v2.imageSize = uint32_t(original.size() + 1);
    v2.check = Bytes(1024, 0xEE);
    v2.records = diffRecords(original, target);
    Patch v3;
    v3.version = 3;
    v3.imageType = 1;
    // The bytes at 0x9320 match; a type-1 patch compares those at 0x80A0.
    v3.check = Bytes(original.begin() + 0x9320, original.begin() + 0x9320 + 1024);
    v3.records = v2.records;

    struct Case {
        const char* name;
        const Patch* contents;
        bool stopFirst; // the user pressed stop before the first record
        // Answers are given in the order the warnings arrive; each case lists exactly as many as
        // it expects warnings.
        std::vector<Answer> answers;
        std::vector<int> warnings;
        bool patched;
    } cases[] = {
        {"v2 stop at 1", &v2, false, {Answer::Stop}, {1}, false},
        {"v2 stop at 2", &v2, false, {Answer::Continue, Answer::Stop}, {1, 2}, false},
        {"v2 continue both", &v2, false, {Answer::Continue, Answer::Continue}, {1, 2}, true},
        {"v3 type 1 stop at 2", &v3, false, {Answer::Stop}, {2}, false},
        {"v3 stop at 0", &v3, true, {Answer::Continue, Answer::Stop}, {2, 0}, false},
        {"v3 continue at 0", &v3, true, {Answer::Continue, Answer::Continue}, {2, 0}, true},
    };
    for (const Case& c : cases) {
        writeBytes(image(), original);
        writeBytes(patch(), writePpf(*c.contents));
        // Pressing stop before the first record raises warning 0. The answer to it decides whether
        // the run goes on: Continue finishes the patch, Stop leaves the image as it was.
        RunResult r = runPatch(image(), patch(), 1, c.answers, [&](ProgressSheet& sheet) {
            if (c.stopFirst)
                sheet.processStopPatch();
        });
        EXPECT_EQ(r.warnings, c.warnings) << c.name;
        EXPECT_TRUE(readBytes(image()) == (c.patched ? target : original)) << c.name;
        bool finished = std::find(r.names.begin(), r.names.end(), "Finished") != r.names.end();
        EXPECT_EQ(finished, c.patched) << c.name;
        EXPECT_TRUE(r.error.empty()) << c.name << ": " << r.error;
        // A stop that was answered, either way, must not stay requested into the next run.
        std::lock_guard lock(pellaq::gPatchMutex);
        EXPECT_EQ(pellaq::gStopRequested, 0) << c.name;
    }
}

TEST_F(Engine, ImageTooShortForTheCheckBlockFailsTheCheck) {
    // Only 100 of the 1024 check bytes exist past 0x9320. Zeros in both would match over those 100
    // bytes, so the short read itself must count as a mismatch and raise warning 2.
    Bytes small(0x9320 + 100, 0);
    writeBytes(image(), small);
    Patch contents;
    contents.version = 3;
    contents.check = Bytes(1024, 0); // matches the 100 bytes there, but not the rest
    contents.records = {{5, {1, 2, 3}, {}}};
    writeBytes(patch(), writePpf(contents));
    RunResult r = runPatch(image(), patch(), 1, {Answer::Stop});
    EXPECT_EQ(r.warnings, std::vector<int>{2});
    EXPECT_TRUE(readBytes(image()) == small);
}

// A damaged patch is refused before the image is touched, even when its
// first records are sound; the run ends with an error, never "Finished".
TEST_F(Engine, DamagedPatchesEndWithAnErrorAndChangeNothing) {
    std::vector<Record> sound = diffRecords(original, edited(original));
    auto withRecords = [&](int version, std::vector<Record> extra) {
        Patch contents;
        contents.version = version;
        contents.imageSize = uint32_t(kImageSize);
        contents.records = sound;
        contents.records.insert(contents.records.end(), extra.begin(), extra.end());
        return writePpf(contents);
    };
    // Drops the last n bytes; used both to truncate the final record and, with size minus 500, to
    // keep only the first 500 bytes.
    auto cut = [](Bytes b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    Bytes v3undo = [&] {
        Patch contents;
        contents.version = 3;
        contents.undo = true;
        contents.records = sound;
        return writePpf(contents);
    }();
    Bytes v2trailer = [&] {
        Patch contents;
        contents.version = 2;
        contents.records = sound;
        contents.fileIdDiz = "text";
        // A stored diz length of 1 GiB, far beyond the patch's own size.
        contents.storedDizLength = 1u << 30;
        return writePpf(contents);
    }();
    // A sound version 3 patch without undo data. Cut by one byte it loses part of its last record;
    // run in mode 2 it must fail with kNoUndoData.
    Bytes v3noUndo = withRecords(3, {});

    struct Case {
        const char* name;
        Bytes patch;
        uint8_t mode;
        const char* error;
    } cases[] = {
        {"v3 last record cut", cut(v3noUndo, 1), 1, pellaq::kPatchDamaged},
        {"v3 undo bytes cut", cut(v3undo, 2), 1, pellaq::kPatchDamaged},
        {"v1 header cut", cut(withRecords(1, {{9, {1}, {}}}), 3), 1, pellaq::kPatchDamaged},
        {"v3 offset that wraps", withRecords(3, {{~0ull, Bytes(255, 1), {}}}), 1, pellaq::kPatchBeyondAnyFile},
        {"v2 trailer longer than the patch", v2trailer, 1, pellaq::kPatchDamaged},
        {"v1 shorter than its header", Bytes{'P', 'P', 'F', '1', '0'}, 1, pellaq::kPatchTooShort},
        {"v2 shorter than its check block", cut(withRecords(2, {}), withRecords(2, {}).size() - 500), 1, pellaq::kPatchTooShort},
        {"v3 flags cut", Bytes{'P', 'P', 'F', '3', '0'}, 1, pellaq::kPatchTooShort},
        {"undo without undo data", v3noUndo, 2, pellaq::kNoUndoData},
    };
    for (const Case& c : cases) {
        writeBytes(image(), original);
        writeBytes(patch(), c.patch);
        RunResult r = runPatch(image(), patch(), c.mode);
        EXPECT_EQ(r.end, ProgressSheet::View::Error) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_TRUE(std::find(r.names.begin(), r.names.end(), "Finished") == r.names.end()) << c.name;
        EXPECT_TRUE(readBytes(image()) == original) << c.name;
        // The file size is checked as well, so even a record that would have grown the image left
        // it at 64 KiB.
        EXPECT_EQ(std::filesystem::file_size(image()), kImageSize) << c.name;
        EXPECT_EQ(pellaq::gImageFile, nullptr) << c.name;
    }
}

TEST_F(Engine, SeeksPastFourGigabytes) {
    // The image is 5 GiB and sparse. The first record sits at 9 << 29, that is 4,831,838,208 bytes
    // (4.5 GiB), plus 3. Both offsets need more than 32 bits to seek to.
    const uint64_t size = 5ull << 30;
    {
        std::ofstream(image()).close();
        std::filesystem::resize_file(image(), size); // sparse
    }
    const uint64_t at = (9ull << 29) + 3; // 4.5 GiB
    Patch contents;
    contents.version = 3;
    // The second record writes the very last byte, so the file size must stay exactly 5 GiB.
    contents.records = {{at, {0xAB, 0xCD}, {}}, {size - 1, {0xEF}, {}}};
    writeBytes(patch(), writePpf(contents));
    RunResult r = runPatch(image(), patch());
    EXPECT_EQ(r.end, ProgressSheet::View::Finished) << r.error;
    EXPECT_EQ(std::filesystem::file_size(image()), size);
    Stream s = openStream(image());
    uint8_t got[2] = {};
    ASSERT_EQ(fseeko(s.get(), off_t(at), SEEK_SET), 0);
    ASSERT_EQ(std::fread(got, 1, 2, s.get()), 2u);
    EXPECT_EQ(got[0], 0xAB);
    EXPECT_EQ(got[1], 0xCD);
}

// Only a regular file is a patch, and only a regular file or a block
// device an image: a FIFO, a terminal or a folder is refused before it is
// read, where an open or a read of it could wait for ever.
TEST_F(Engine, FilesOfOtherKindsAreRefusedBeforeTheyAreRead) {
    writeBytes(image(), original);
    writeBytes(patch(), writePpf({.version = 1, .records = {{0, {1}, {}}}}));
    // The FIFO is never opened for writing. An open or read of it that is not refused by kind
    // would block, which is what the test guards against.
    UnwrittenFifos fifos;
    ASSERT_TRUE(fifos.add(dir / "fifo"));
    std::filesystem::create_symlink(dir / "fifo", dir / "fifo-link");
    std::filesystem::create_directory(dir / "folder");
    fifos.watch();
    const struct {
        std::filesystem::path image, patch;
        int expected;
    } cases[] = {
        {image(), dir / "fifo", pellaq::kOpenPatchFailed},
        {image(), dir / "fifo-link", pellaq::kOpenPatchFailed},
        {image(), "/dev/zero", pellaq::kOpenPatchFailed},
        {image(), dir / "folder", pellaq::kOpenPatchFailed},
        {dir / "fifo", patch(), pellaq::kOpenImageFailed},
        {"/dev/null", patch(), pellaq::kOpenImageFailed},
        {dir / "folder", patch(), pellaq::kOpenImageFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pellaq::ppfOpenFiles(c.image.c_str(), c.patch.c_str()), c.expected) << c.image << " " << c.patch;
        EXPECT_EQ(pellaq::gImageFile, nullptr);
        EXPECT_EQ(pellaq::gPatchFile, nullptr);
    }
    // Refused for its kind, which a missing file is not.
    for (auto role : {pellaq::FileRole::Patch, pellaq::FileRole::Image}) {
        const pellaq::OpenedStream fifo = pellaq::ppfOpenStream((dir / "fifo").c_str(), role);
        EXPECT_EQ(fifo.stream, nullptr);
        EXPECT_TRUE(fifo.otherKind);
        const pellaq::OpenedStream missing = pellaq::ppfOpenStream((dir / "missing").c_str(), role);
        EXPECT_EQ(missing.stream, nullptr);
        EXPECT_FALSE(missing.otherKind);
    }
    EXPECT_EQ(fifos.readersLetGo(), 0);
    EXPECT_EQ(readBytes(image()), original);
    // After all the refusals the sound pair still patches normally.
    RunResult r = runPatch(image(), patch());
    EXPECT_EQ(r.end, ProgressSheet::View::Finished);
}

TEST_F(Engine, FailedWriteEndsWithAnErrorNotFinished) {
    writeBytes(image(), original);
    Patch contents;
    contents.version = 3;
    contents.records = {{10, {1, 2, 3}, {}}, {kImageSize - 100, Bytes(50, 9), {}}};
    writeBytes(patch(), writePpf(contents));
    // Writes that reach beyond the size limit fail, inside the file or not.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    // The limit is 32 KiB. The record at offset 10 fits under it and the one at 65436 does not, so
    // the failure comes part way through the run.
    low.rlim_cur = kImageSize / 2;
    setrlimit(RLIMIT_FSIZE, &low);
    RunResult r = runPatch(image(), patch());
    // The limit is restored straight after the run, before any check, so later file writes in the
    // test process are not held to it.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.end, ProgressSheet::View::Error);
    EXPECT_EQ(r.error, pellaq::kImageWriteError);
    EXPECT_TRUE(std::find(r.names.begin(), r.names.end(), "Finished") == r.names.end());
}

// With the program's signals set up, a file size limit ends the run with its
// image write error, whether a record passes it inside the image or the
// image would have to grow past it; the program lives on to show it.
TEST_F(Engine, FileSizeLimitEndsTheRunWithAnErrorNotTheProgram) {
    const struct {
        const char* name;
        uint64_t recordAt;
        rlim_t limit;
    } cases[] = {
        {"a write inside the image", kImageSize - 100, kImageSize / 2},
        {"the image growing", kImageSize + 8192, kImageSize + 4096},
    };
    for (const auto& c : cases) {
        writeBytes(image(), original);
        Patch contents;
        contents.version = 3;
        contents.records = {{10, {1, 2, 3}, {}}, {c.recordAt, Bytes(50, 9), {}}};
        writeBytes(patch(), writePpf(contents));
        // EXPECT_EXIT runs the block in a child process, so the signal setting and the lowered
        // limit never reach the test process. The child exits 0 only when the run ended with
        // kImageWriteError, and its stderr must carry that message.
        EXPECT_EXIT(
            {
                // As the program starts: the limit's signal as the system leaves it.
                std::signal(SIGXFSZ, SIG_DFL);
                platform::setUpStopSignals();
                rlimit low{};
                getrlimit(RLIMIT_FSIZE, &low);
                low.rlim_cur = c.limit;
                setrlimit(RLIMIT_FSIZE, &low);
                RunResult r = runPatch(image(), patch());
                std::fprintf(stderr, "run ended: %s\n", r.error.c_str());
                std::_Exit(r.error == pellaq::kImageWriteError ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "run ended: Error while writing the image file!")
            << c.name;
    }
}

// A patch of `version` over the test image that raises no warning: a 2.0
// patch names the image's size and carries its check block.
Patch quietPatch(const Bytes& image, int version, std::vector<Record> records) {
    Patch contents;
    contents.version = version;
    contents.imageSize = uint32_t(image.size());
    // Only version 2 gets a check block here, copied from the bytes compared for a type 0 image,
    // so it matches and raises no warning.
    if (version == 2)
        contents.check = Bytes(image.begin() + 0x9320, image.begin() + 0x9320 + 1024);
    contents.records = std::move(records);
    return contents;
}

// Compares a possibly sparse, very long image with the expected one without
// reading it whole: its length, its first bytes, and the bytes at `at`.
void expectImage(const std::filesystem::path& path, uint64_t length, const Bytes& head,
                 uint64_t at, const Bytes& there, const std::string& name) {
    // An ASSERT in a helper returns from the helper only; the calling test goes on with its next
    // case.
    ASSERT_EQ(std::filesystem::file_size(path), length) << name;
    Stream s = openStream(path);
    Bytes got(head.size());
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), s.get()), got.size()) << name;
    EXPECT_TRUE(got == head) << name;
    // An empty expected span skips the seek; refused records use this, with only the length and
    // the head compared.
    if (there.empty())
        return;
    got.assign(there.size(), 0);
    ASSERT_EQ(fseeko(s.get(), off_t(at), SEEK_SET), 0) << name;
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), s.get()), got.size()) << name;
    EXPECT_TRUE(got == there) << name;
}

// A record may end past the image, which then grows as a seek and a write
// make it grow; only records that no file can hold are refused, and then
// before any record is written. A record of length 0 writes nothing.
TEST_F(Engine, RecordsPastTheImageGrowItAndOnlyImpossibleOnesAreRefused) {
    // The largest offset off_t can hold. A record whose end lies past it cannot be written by any
    // file, so the engine must refuse it.
    const uint64_t largest = uint64_t(std::numeric_limits<off_t>::max());
    const uint64_t u32Last = 0xFFFFFFFFull;
    struct Case {
        const char* name;
        std::vector<int> versions;
        Record record;
        const char* error; // nullptr: applied
    } cases[] = {
        {"inside", {1, 2, 3}, {100, Bytes(20, 0xA1), {}}, nullptr},
        {"ending at the end", {1, 2, 3}, {kImageSize - 30, Bytes(30, 0xA2), {}}, nullptr},
        {"across the end", {1, 2, 3}, {kImageSize - 10, Bytes(40, 0xA3), {}}, nullptr},
        {"past the end, leaving a gap", {1, 2, 3}, {kImageSize + 5000, Bytes(255, 0xA4), {}}, nullptr},
        {"at the largest 32-bit offset", {1, 2}, {u32Last, Bytes(255, 0xA5), {}}, nullptr},
        {"length 0 at the largest 32-bit offset", {1, 2}, {u32Last, {}, {}}, nullptr},
        {"at the largest file offset", {3}, {largest, Bytes(1, 0xA6), {}}, pellaq::kPatchBeyondAnyFile},
        {"ending one past the largest file offset", {3}, {largest - 254, Bytes(255, 0xA7), {}}, pellaq::kPatchBeyondAnyFile},
        {"offset plus length wraps", {3}, {~0ull - 10, Bytes(255, 0xA8), {}}, pellaq::kPatchBeyondAnyFile},
        {"length 0 at the last 64-bit offset", {3}, {~0ull, {}, {}}, nullptr},
        {"length 0 at the largest file offset", {3}, {largest, {}, {}}, nullptr},
    };
    const std::vector<Record> sound = diffRecords(original, edited(original));
    const Bytes target = edited(original);
    for (const Case& c : cases) {
        // Offsets at the 32-bit limit run for versions 1 and 2; offsets beyond 32 bits run for
        // version 3 only.
        for (int version : c.versions) {
            const std::string name = std::string(c.name) + ", version " + std::to_string(version);
            std::vector<Record> records = sound;
            records.push_back(c.record);
            writeBytes(image(), original);
            writeBytes(patch(), writePpf(quietPatch(original, version, records)));
            RunResult r = runPatch(image(), patch());
            EXPECT_TRUE(r.warnings.empty()) << name;
            // For "ending one past the largest file offset", end = largest - 254 + 255 = largest +
            // 1, which is past the limit, so that case is refused.
            const uint64_t end = c.record.offset + c.record.data.size();
            if (c.error) {
                EXPECT_EQ(r.end, ProgressSheet::View::Error) << name;
                EXPECT_EQ(r.error, c.error) << name;
                // A refused patch leaves the image at 64 KiB with its original bytes, so even the
                // sound records ahead of the bad one were not written.
                expectImage(image(), kImageSize, original, 0, {}, name);
                continue;
            }
            EXPECT_EQ(r.end, ProgressSheet::View::Finished) << name << ": " << r.error;
            // A zero-length record never grows the image, wherever it points. For example, 255
            // bytes at 0xFFFFFFFF give 4,294,967,550 bytes, while 0 bytes there leave 65536.
            const uint64_t length = std::max<uint64_t>(kImageSize, c.record.data.empty() ? 0 : end);
            // The bytes from the image's old end up to the record are a gap of zeros.
            Bytes head = target;
            // Only images up to 1 MiB get a full expected head with the zero gap and the record
            // filled in. For longer ones the head stays the 64 KiB target, and the record is
            // checked at its offset.
            if (length <= (1u << 20)) {
                head.resize(size_t(length), 0);
                std::copy(c.record.data.begin(), c.record.data.end(), head.begin() + std::ptrdiff_t(c.record.offset));
            }
            expectImage(image(), length, head, c.record.offset, c.record.data, name);
        }
    }
}

// Undo restores a grown image's old bytes; its length stays, as undo data
// holds none, and the grown bytes take the undo bytes the patch carries.
TEST_F(Engine, GrownImageUndoneGetsItsOldBytesBack) {
    Patch contents;
    contents.version = 3;
    contents.undo = true;
    contents.records = diffRecords(original, edited(original));
    Bytes across = pattern(20, 11);
    // The record at 65532 is 20 bytes long: 4 inside the image and 16 past it. Its undo bytes are
    // the old last four bytes followed by 16 zeros.
    Bytes acrossUndo(original.end() - 4, original.end());
    acrossUndo.resize(20, 0);
    contents.records.push_back({kImageSize - 4, across, acrossUndo});
    Bytes beyond = pattern(50, 12);
    // This record starts 100 bytes past the end, so the image grows to 65536 + 150 = 65686 bytes.
    contents.records.push_back({kImageSize + 100, beyond, Bytes(50, 0)});
    writeBytes(image(), original);
    writeBytes(patch(), writePpf(contents));

    Bytes grown = edited(original);
    grown.resize(kImageSize + 150, 0);
    std::copy(across.begin(), across.end(), grown.begin() + kImageSize - 4);
    std::copy(beyond.begin(), beyond.end(), grown.begin() + kImageSize + 100);
    RunResult applied = runPatch(image(), patch(), 1);
    EXPECT_EQ(applied.end, ProgressSheet::View::Finished) << applied.error;
    EXPECT_TRUE(readBytes(image()) == grown);

    RunResult undone = runPatch(image(), patch(), 2);
    EXPECT_EQ(undone.end, ProgressSheet::View::Finished) << undone.error;
    Bytes restored = original;
    // Undo keeps the grown length of 65686 bytes; the grown region holds the zero undo bytes, and
    // the first 64 KiB are the original again.
    restored.resize(kImageSize + 150, 0);
    EXPECT_TRUE(readBytes(image()) == restored);
}

// An image that cannot grow as far as the patch needs fails before any
// record is written, not part way through.
TEST_F(Engine, ImageThatCannotGrowFailsBeforeWriting) {
    writeBytes(image(), original);
    Patch contents;
    contents.version = 3;
    // The limit allows 64 KiB + 4096, but this record needs up to 64 KiB + 8242. Nothing may be
    // written, not even the record at offset 10, so the engine has to find this out before its
    // first write.
    contents.records = {{10, {1, 2, 3}, {}}, {kImageSize + 8192, Bytes(50, 9), {}}};
    writeBytes(patch(), writePpf(contents));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = kImageSize + 4096;
    setrlimit(RLIMIT_FSIZE, &low);
    RunResult r = runPatch(image(), patch());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r.end, ProgressSheet::View::Error);
    EXPECT_EQ(r.error, pellaq::kImageWriteError);
    EXPECT_TRUE(readBytes(image()) == original);
}

// A second start while a run waits on a warning is refused and changes
// nothing the run depends on: the mode, the patch stream's position, the
// open files. The run then ends as it would have.
TEST_F(Engine, SecondStartWhileAWarningWaitsChangesNothing) {
    const Bytes target = edited(original);
    const std::vector<Record> records = diffRecords(original, target);
    // Descriptions that, read as a record from byte 4 on, would write inside the image.
    const std::string v1Trap("\0\0\x05WRONG", 8);
    const std::string v3Trap("\0\0\0\0\0\0\x03xyzBAD", 13);

    Patch v1 = quietPatch(original, 1, records);
    v1.description = v1Trap;
    Patch v2 = quietPatch(original, 2, records);
    v2.imageSize += 1;
    v2.check = Bytes(1024, 0xEE);
    Patch v3 = quietPatch(original, 3, records);
    v3.check = Bytes(1024, 0xEE);
    Patch v3undo = quietPatch(original, 3, records);
    v3undo.undo = true;
    v3undo.description = v3Trap;

    struct Case {
        const char* name;
        const Patch* contents;
        uint8_t mode;
        bool stopFirst;
        std::vector<int> warnings;
        const Bytes* before;
        const Bytes* after;
    } cases[] = {
        {"1.0, warning 0", &v1, 1, true, {0}, &original, &target},
        {"3.0 undo, warning 0", &v3undo, 2, true, {0}, &target, &original},
        {"2.0, warnings 1 and 2", &v2, 1, false, {1, 2}, &original, &target},
        {"3.0, warning 2", &v3, 1, false, {2}, &original, &target},
    };
    for (const Case& c : cases) {
        writeBytes(image(), *c.before);
        writeBytes(patch(), writePpf(*c.contents));
        std::vector<int> refused;
        // The last callback runs while each warning waits. It tries a start in the other mode,
        // which must fail with EBUSY.
        RunResult r = runPatch(
            image(), patch(), c.mode, {},
            [&](ProgressSheet& sheet) {
                if (c.stopFirst)
                    sheet.processStopPatch();
            },
            [&](int number) {
                // Records the patch stream's position before the refused start, so the test can
                // show the refusal did not move it.
                const off_t at = ftello(pellaq::gPatchFile);
                const uint8_t other = c.mode == 1 ? 2 : 1;
                if (pellaq::ppfStartPatchThread(other) == EBUSY)
                    refused.push_back(number);
                EXPECT_EQ(pellaq::gPatchMode, c.mode) << c.name << ", warning " << number;
                EXPECT_EQ(ftello(pellaq::gPatchFile), at) << c.name << ", warning " << number;
                // The caller closes the files after a refused start; the run keeps them.
                pellaq::ppfCloseFiles();
                EXPECT_NE(pellaq::gPatchFile, nullptr) << c.name;
                EXPECT_NE(pellaq::gImageFile, nullptr) << c.name;
            });
        EXPECT_EQ(r.warnings, c.warnings) << c.name;
        // Each warning saw exactly one refused start.
        EXPECT_EQ(refused, c.warnings) << c.name;
        // The image must keep its 64 KiB size and end as the undisturbed run would leave it. A
        // moved stream position would make the trap descriptions write inside the image.
        EXPECT_EQ(r.end, ProgressSheet::View::Finished) << c.name << ": " << r.error;
        ASSERT_EQ(std::filesystem::file_size(image()), kImageSize) << c.name;
        EXPECT_TRUE(readBytes(image()) == *c.after) << c.name;
    }
}

// Bytes this process has read through read and pread so far; -1 when the
// system does not tell.
int64_t bytesRead() {
    // rchar in /proc/self/io counts every byte this process has read through read-like calls, page
    // cache included. If the file or the line is missing, the function returns -1.
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Records far apart are written without the image being read between them:
// the run reads little more than the patch, twice (the check, the writes).
TEST_F(Engine, ScatteredRecordsDoNotReadTheImage) {
    if (bytesRead() < 0)
        GTEST_SKIP() << "no read counts here";
    const size_t size = 8u << 20;
    Bytes big = pattern(size, 5);
    std::vector<Record> records;
    // The first record is at 4103, with 1 + 4103 % 255 = 24 bytes. Records then step by 66,536
    // bytes, giving 127 records over the 8 MiB image.
    for (uint64_t at = 4096 + 7; at + 255 < size; at += 64 * 1024 + 1000)
        records.push_back({at, pattern(1 + at % 255, uint32_t(at)), {}});
    const Bytes target = applied(big, records);
    writeBytes(image(), big);
    const Bytes bytes = writePpf(quietPatch(big, 3, records));
    writeBytes(patch(), bytes);
    // The count is taken after the fixtures are written, so only reads made during the run are
    // measured.
    const int64_t before = bytesRead();
    RunResult r = runPatch(image(), patch());
    const int64_t read = bytesRead() - before;
    EXPECT_EQ(r.end, ProgressSheet::View::Finished) << r.error;
    // The limit allows the patch to be read twice plus 64 KiB. Reading the image between the
    // scattered records would add megabytes and fail it.
    EXPECT_LT(read, int64_t(2 * bytes.size() + 64 * 1024)) << records.size() << " records";
    EXPECT_TRUE(readBytes(image()) == target);
}

// Records are written in file order whatever their layout: a later record
// overwrites an earlier one that it overlaps, adjacent records join longer
// runs than any buffer, and records of length 0 write nothing.
TEST_F(Engine, RecordsLandInFileOrderWhateverTheirLayout) {
    const size_t size = 3u << 20;
    const Bytes big = pattern(size, 9);
    // Splits a span into consecutive records of 255 bytes, with a shorter last one. For example,
    // 4000 bytes make 15 records of 255 and one of 175.
    auto span = [](uint64_t at, size_t bytes, uint32_t seed) {
        std::vector<Record> out;
        for (size_t done = 0; done < bytes; done += 255)
            out.push_back({at + done, pattern(std::min<size_t>(255, bytes - done), seed + uint32_t(done)), {}});
        return out;
    };
    // Concatenates record lists in the order given, so the second span's records come after the
    // first's in the patch.
    auto join = [](std::vector<std::vector<Record>> parts) {
        std::vector<Record> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Record> records;
    } cases[] = {
        {"overlapping the record before", {{100, Bytes(50, 1), {}}, {120, Bytes(50, 2), {}}, {170, Bytes(5, 3), {}}}},
        {"same offset twice", {{500, Bytes(20, 4), {}}, {500, Bytes(10, 5), {}}}},
        {"going back into an earlier run", {{1000, Bytes(100, 6), {}}, {1100, Bytes(100, 7), {}}, {1050, Bytes(100, 8), {}}}},
        {"length 0 inside a run", {{2000, Bytes(10, 9), {}}, {5, {}, {}}, {2010, Bytes(10, 10), {}}}},
        {"a run longer than 2 MiB", span(4096, (2u << 20) + 300, 20)},
        {"runs back to back in reverse", join({span(2u << 20, 4000, 30), span((2u << 20) - 4000, 4000, 40)})},
    };
    for (const Case& c : cases) {
        writeBytes(image(), big);
        writeBytes(patch(), writePpf(quietPatch(big, 3, c.records)));
        RunResult r = runPatch(image(), patch());
        EXPECT_EQ(r.end, ProgressSheet::View::Finished) << c.name << ": " << r.error;
        EXPECT_TRUE(readBytes(image()) == applied(big, c.records)) << c.name;
    }
}

// A long run of adjacent records undone gives back the image byte for byte.
TEST_F(Engine, LongRunUndoneGivesBackTheImage) {
    const size_t size = 3u << 20;
    const Bytes big = pattern(size, 13);
    Bytes changed = big;
    // Complements every byte except the first and last 4 KiB, which gives one long run of changes.
    for (size_t i = 4096; i < size - 4096; ++i)
        changed[i] = uint8_t(~changed[i]);
    Patch contents = quietPatch(big, 3, diffRecords(big, changed));
    contents.undo = true;
    writeBytes(image(), big);
    writeBytes(patch(), writePpf(contents));
    RunResult applied = runPatch(image(), patch(), 1);
    EXPECT_EQ(applied.end, ProgressSheet::View::Finished) << applied.error;
    EXPECT_TRUE(readBytes(image()) == changed);
    RunResult undone = runPatch(image(), patch(), 2);
    EXPECT_EQ(undone.end, ProgressSheet::View::Finished) << undone.error;
    EXPECT_TRUE(readBytes(image()) == big);
}

// Stop in the middle of a run keeps the records before it written, and
// only those, even while they wait to be written as one run.
TEST_F(Engine, StopMidRunKeepsTheRecordsBeforeIt) {
    const size_t size = 1u << 20;
    const Bytes big = pattern(size, 17);
    std::vector<Record> records;
    // 200 adjacent 255-byte records cover bytes 0 to 50999. The 50 records after them are 100
    // bytes each, spaced 1000 apart from 100000.
    for (uint64_t at = 0; at + 255 <= 200 * 255; at += 255) // one run
        records.push_back({at, pattern(255, uint32_t(at) + 1), {}});
    for (uint64_t at = 100000; at < 100000 + 50 * 1000; at += 1000) // apart
        records.push_back({at, pattern(100, uint32_t(at) + 2), {}});
    // A stop after 1 or 150 records falls inside the adjacent run; a stop after 220 falls among
    // the spaced records, 20 of them in.
    for (int stopAfter : {1, 150, 220}) {
        writeBytes(image(), big);
        writeBytes(patch(), writePpf(quietPatch(big, 3, records)));
        stopAfterRecords(stopAfter);
        // The stop raises warning 0, and Stop answers it, so the run ends without Finished.
        RunResult r = runPatch(image(), patch(), 1, {Answer::Stop});
        pellaq::guiSetClock(&fakeClock);
        EXPECT_EQ(r.warnings, std::vector<int>{0}) << stopAfter;
        EXPECT_TRUE(std::find(r.names.begin(), r.names.end(), "Finished") == r.names.end()) << stopAfter;
        // Exactly the first stopAfter records in file order must have reached the image, no more
        // and no fewer.
        const std::vector<Record> done(records.begin(), records.begin() + stopAfter);
        EXPECT_TRUE(readBytes(image()) == applied(big, done)) << stopAfter;
    }
}

} // namespace

// Another program lengthens the image while a warning waits: the probe that
// the image can grow keeps what it holds then, not what it held at the start.
TEST_F(Engine, AnImageLengthenedWhileAWarningWaitsKeepsItsNewBytes) {
    const Bytes small = pattern(64, 29), added = pattern(200, 31);
    Patch contents;
    contents.version = 2;
    // The patch has no answers listed; the test expects the run to go on past its warnings and
    // finish.
    contents.imageSize = 999; // not the image's size: warning 1 waits
    contents.records = {{0, {0xA1}, {}}, {100, {0xA2}, {}}};
    writeBytes(image(), small);
    writeBytes(patch(), writePpf(contents));
    RunResult r = runPatch(image(), patch(), 1, {}, [](pellaq::ProgressSheet&) {}, [&](int number) {
        if (number != 1)
            return;
        // Appends 200 bytes while warning 1 waits, so the image grows from 64 to 264 bytes before
        // any record is written.
        std::ofstream out(image(), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(added.data()), std::streamsize(added.size()));
    });
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_EQ(r.warnings.front(), 1);
    EXPECT_TRUE(std::find(r.names.begin(), r.names.end(), "Finished") != r.names.end());
    // The appended bytes survive, and the record at 100 now lands inside the lengthened image, not
    // in a grown gap; the file size must be 264.
    Bytes want = small;
    want.insert(want.end(), added.begin(), added.end());
    want[0] = 0xA1;
    want[100] = 0xA2;
    EXPECT_EQ(std::filesystem::file_size(image()), want.size());
    EXPECT_TRUE(readBytes(image()) == want);
}

// A record past the image's end grows it only when that record is written:
// a run stopped before it leaves the image as long as it was.
TEST_F(Engine, StopBeforeARecordPastTheEndLeavesTheImageItsLength) {
    const Bytes small = pattern(64, 23);
    // The record at 164 lies 100 bytes past the 64-byte image and would grow it to 165 bytes. The
    // record at 10 comes after it in the file.
    const std::vector<Record> records = {{0, {0xA1}, {}}, {164, {0xA2}, {}}, {10, {0xA3}, {}}};
    Bytes grown = small;
    grown[0] = 0xA1;
    grown.resize(165, 0);
    grown[164] = 0xA2;
    Bytes first = small;
    first[0] = 0xA1;
    struct Case {
        int stopAfter; // records written before stop is pressed
        const Bytes* left;
    } cases[] = {{1, &first}, {2, &grown}};
    for (int version : {1, 2, 3}) {
        for (const Case& c : cases) {
            const std::string name = "version " + std::to_string(version) + ", stop after " +
                                     std::to_string(c.stopAfter);
            Patch contents;
            contents.version = version;
            contents.imageSize = uint32_t(small.size());
            contents.records = records;
            // A 2.0 patch always carries its check block, which a 64-byte image cannot match.
            std::vector<Answer> answers = {Answer::Stop};
            // For version 2 the first answer, Continue, gets past the check warning; Stop then
            // answers warning 0.
            if (version == 2)
                answers.insert(answers.begin(), Answer::Continue);
            writeBytes(image(), small);
            writeBytes(patch(), writePpf(contents));
            stopAfterRecords(c.stopAfter);
            RunResult r = runPatch(image(), patch(), 1, answers);
            pellaq::guiSetClock(&fakeClock);
            EXPECT_EQ(r.warnings.back(), 0) << name;
            EXPECT_TRUE(std::find(r.names.begin(), r.names.end(), "Finished") == r.names.end()) << name;
            EXPECT_EQ(std::filesystem::file_size(image()), c.left->size()) << name;
            EXPECT_TRUE(readBytes(image()) == *c.left) << name;
        }
    }
}
