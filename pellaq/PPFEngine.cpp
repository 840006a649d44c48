#include "pellaq/PPFEngine.h"

#include "pellaq/CombiningWriter.h"
#include "pellaq/GUIWrapper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

namespace pellaq {

std::FILE* gPatchFile = nullptr;
std::FILE* gImageFile = nullptr;
uint8_t gPatchMode = 0;

namespace {

uint8_t gPatchBlock[1024];
uint8_t gImageBlock[1024];

// The records region is read in pieces, and the image's records gather in
// writes: records are a few hundred bytes or less, and a stream call or a
// system call for each would cost more than the record. A piece is small
// enough to stay in the core's cache until the walk has taken its records.
constexpr size_t kPieceSize = size_t(256) << 10;
constexpr size_t kWriteSize = size_t(1) << 20;
std::unique_ptr<uint8_t[]> gPatchPiece;
std::unique_ptr<uint8_t[]> gRunBuffer;

constexpr int64_t kV1RecordsStart = 56;
constexpr int64_t kCheckedRecordsStart = 1084;
constexpr int64_t kV3PlainRecordsStart = 60;
constexpr int64_t kCheckBlockOffset = 60;
constexpr int64_t kCheckImageOffsetType0 = 0x9320;
constexpr int64_t kCheckImageOffsetOther = 0x80A0;
// No file holds a byte at or past this offset.
constexpr uint64_t kLargestFileOffset = uint64_t(std::numeric_limits<off_t>::max());
static_assert(sizeof(off_t) == 8, "images past 2 GiB need 64-bit file offsets");

bool seekTo(std::FILE* f, int64_t offset) {
    return offset >= 0 && fseeko(f, off_t(offset), SEEK_SET) == 0;
}

bool readExact(std::FILE* f, void* into, size_t n) {
    return n == 0 || std::fread(into, 1, n, f) == n;
}

bool readAt(std::FILE* f, int64_t offset, void* into, size_t n) {
    return seekTo(f, offset) && readExact(f, into, n);
}

// -1 when the length cannot be found.
int64_t fileLength(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(f);
    return end < 0 ? -1 : int64_t(end);
}

// Inline: read once or twice for every record.
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t le64(const uint8_t* p) {
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

struct Outcome {
    enum Kind { Done, Stopped, Failed } kind = Done;
    const char* message = nullptr;
};

Outcome failed(const char* message) { return {Outcome::Failed, message}; }

struct Records {
    int version = 1;
    bool undoData = false; // 3.0: every record carries its undo bytes
    bool undoMode = false; // write the undo bytes rather than the data
    int64_t start = 0;
    int64_t end = 0;
    int64_t imageSize = 0;
    int64_t writeEnd = 0; // the end of the furthest record, found by the check walk
};

bool truncateImage(int fd, int64_t length) {
    int result;
    do
        result = ftruncate(fd, off_t(length));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Proves that the image can grow to `length` bytes, as the writes past its
// end will make it, and gives it back its own length: a stop leaves only
// what the records written so far make, and an image that cannot grow that
// far fails before any record is written. Its length is taken at the
// probe: the warnings before it may have waited on the user for long.
bool imageCanGrowTo(int64_t length) {
    const int fd = fileno(gImageFile);
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    if (int64_t(st.st_size) >= length)
        return true;
    const bool grown = truncateImage(fd, length);
    return truncateImage(fd, int64_t(st.st_size)) && grown;
}

// Walks the records region in file order. Without a writer it only proves
// that every record lies inside the region and inside what a file can hold,
// and finds how far the records reach, so a damaged patch is refused before
// the image is touched. Records may end past the image: it grows as each
// such record is written. One walk for each way and record layout, as a
// patch may hold millions of records.
template <bool kWrite, int64_t kHeadSize>
Outcome walkRecords(Records& r, CombiningWriter* writer) {
    constexpr int64_t kLongest = kHeadSize + 2 * 255;
    // With undo data a record carries its n bytes twice.
    const unsigned undoMask = r.undoData ? 0xFF : 0;
    const bool undoMode = r.undoMode;
    const int64_t start = r.start;
    const int64_t end = r.end;
    const int64_t total = end - start;
    if (!seekTo(gPatchFile, start))
        return failed(kPatchReadError);
    // The region is read in pieces and taken record by record from memory:
    // piece[at, have) is read and not yet taken.
    uint8_t* const piece = gPatchPiece.get();
    size_t have = 0, at = 0;
    int64_t unread = total;
    auto refill = [&] {
        std::memmove(piece, piece + at, have - at);
        have -= at;
        at = 0;
        const size_t want = size_t(std::min<int64_t>(unread, int64_t(kPieceSize - have)));
        const size_t got = want > 0 ? std::fread(piece + have, 1, want, gPatchFile) : 0;
        have += got;
        unread -= int64_t(got);
    };
    int64_t pos = start;
    int64_t writeEnd = 0;
    bool probed = false;
    while (pos < end) {
        if constexpr (kWrite) {
            // Asked before the record, so nothing is written once stop is
            // pressed; what is gathered is written first, so a stop keeps
            // exactly the records before it. No request, no need to ask.
            if (gStopRequested.load(std::memory_order_relaxed) == 1) {
                if (!writer->flush())
                    return failed(kImageWriteError);
                if (!guiCheckAbort())
                    return {Outcome::Stopped, nullptr};
            }
            if (!probed) {
                probed = true;
                if (r.writeEnd > r.imageSize && !imageCanGrowTo(r.writeEnd))
                    return failed(kImageWriteError);
            }
        }
        const int64_t left = end - pos;
        if (int64_t(have - at) < std::min(left, kLongest))
            refill();
        const uint8_t* const head = piece + at;
        const int64_t got = int64_t(have - at);
        if (left < kHeadSize)
            return failed(kPatchDamaged);
        if (got < kHeadSize)
            return failed(kPatchReadError);
        const uint64_t offset = kHeadSize == 9 ? le64(head) : le32(head);
        const unsigned n = head[kHeadSize - 1];
        const int64_t take = kHeadSize + int64_t(n) + int64_t(n & undoMask);
        if (left < take)
            return failed(kPatchDamaged);
        // Also refuses an offset plus length that wraps. A record of length 0
        // writes nothing, wherever it points.
        if (n > 0 && (offset > kLargestFileOffset || n > kLargestFileOffset - offset))
            return failed(kPatchBeyondAnyFile);
        if (got < take)
            return failed(kPatchReadError);
        if constexpr (kWrite) {
            // Apply writes the data; undo the undo bytes behind it.
            const uint8_t* bytes = head + kHeadSize + (undoMode ? n : 0);
            if (n > 0 && !writer->add(int64_t(offset), bytes, n))
                return failed(kImageWriteError);
        } else if (n > 0 && int64_t(offset + n) > writeEnd) {
            writeEnd = int64_t(offset + n);
        }
        at += size_t(take);
        pos += take;
        if constexpr (kWrite)
            guiPostProgress(pos - start, total);
    }
    if constexpr (!kWrite)
        r.writeEnd = writeEnd;
    return {};
}

template <bool kWrite>
Outcome walkRecords(Records& r, CombiningWriter* writer) {
    return r.version == 3 ? walkRecords<kWrite, 9>(r, writer) : walkRecords<kWrite, 5>(r, writer);
}

Outcome checkRecords(Records& r) { return walkRecords<false>(r, nullptr); }

// Records written before a run ends early stay written, as they did when
// the stream's buffer was flushed at close.
Outcome writeRecords(Records& r) {
    // Whatever the stream holds goes first; from here the image is written by
    // its descriptor. Not through the stream: glibc refills a read-write
    // stream's whole buffer from the image on every seek.
    if (std::fflush(gImageFile) != 0)
        return failed(kImageWriteError);
    CombiningWriter writer(fileno(gImageFile), r.imageSize, {gRunBuffer.get(), kWriteSize});
    Outcome outcome = walkRecords<true>(r, &writer);
    if (!writer.flush() && outcome.kind == Outcome::Done)
        return failed(kImageWriteError);
    return outcome;
}

// Compares the check block with the image at `imageOffset`; asks warning 2
// when they differ. An image too short for the block cannot match it.
Outcome compareCheckBlock(int64_t imageOffset) {
    if (!readAt(gPatchFile, kCheckBlockOffset, gPatchBlock, sizeof gPatchBlock))
        return failed(kPatchReadError);
    if (!seekTo(gImageFile, imageOffset))
        return failed(kImageReadError);
    size_t got = std::fread(gImageBlock, 1, sizeof gImageBlock, gImageFile);
    if (std::ferror(gImageFile))
        return failed(kImageReadError);
    bool same = got == sizeof gImageBlock && std::memcmp(gPatchBlock, gImageBlock, got) == 0;
    if (!same && !guiAskWarning(2))
        return {Outcome::Stopped, nullptr};
    return {};
}

// Flushes and closes both streams; false when the image's last bytes could
// not be written.
bool closeFiles() {
    bool ok = true;
    if (gImageFile) {
        ok = std::fflush(gImageFile) == 0;
        ok = std::fclose(gImageFile) == 0 && ok;
        gImageFile = nullptr;
    }
    if (gPatchFile) {
        std::fclose(gPatchFile);
        gPatchFile = nullptr;
    }
    return ok;
}

void endRun(Outcome outcome) {
    bool closed = closeFiles();
    if (outcome.kind == Outcome::Failed)
        guiPostError(outcome.message);
    else if (outcome.kind == Outcome::Done) {
        if (closed)
            guiPostFinished();
        else
            guiPostError(kImageWriteError);
    }
}

// The records region's end: the patch's end less the FILE_ID.DIZ trailer.
Outcome recordsEnd(int version, int64_t patchSize, int64_t start, int64_t& end) {
    FileIdDiz diz = ppfFileIdDizLength(gPatchFile, version);
    int64_t trailer = diz.present ? int64_t(diz.length) + (version == 2 ? 38 : 36) : 0;
    end = patchSize - trailer;
    return end < start ? failed(kPatchDamaged) : Outcome{};
}

// The lengths of both files; a stream that cannot tell its length has failed.
Outcome measureFiles(Records& r, int64_t& patchSize) {
    patchSize = fileLength(gPatchFile);
    r.imageSize = fileLength(gImageFile);
    if (patchSize < 0)
        return failed(kPatchReadError);
    if (r.imageSize < 0)
        return failed(kImageReadError);
    return {};
}

Outcome runV1() {
    Records r;
    r.version = 1;
    int64_t patchSize = 0;
    if (Outcome o = measureFiles(r, patchSize); o.kind != Outcome::Done)
        return o;
    if (patchSize < kV1RecordsStart)
        return failed(kPatchTooShort);
    r.start = kV1RecordsStart;
    r.end = patchSize;
    Outcome scan = checkRecords(r);
    if (scan.kind != Outcome::Done)
        return scan;
    return writeRecords(r);
}

Outcome runV2() {
    Records r;
    r.version = 2;
    int64_t patchSize = 0;
    if (Outcome o = measureFiles(r, patchSize); o.kind != Outcome::Done)
        return o;
    if (patchSize < kCheckedRecordsStart)
        return failed(kPatchTooShort);
    r.start = kCheckedRecordsStart;
    if (Outcome o = recordsEnd(2, patchSize, r.start, r.end); o.kind != Outcome::Done)
        return o;
    Outcome scan = checkRecords(r);
    if (scan.kind != Outcome::Done)
        return scan;

    uint8_t size[4];
    if (!readAt(gPatchFile, 56, size, sizeof size))
        return failed(kPatchReadError);
    if (int64_t(le32(size)) != r.imageSize && !guiAskWarning(1))
        return {Outcome::Stopped, nullptr};
    if (Outcome o = compareCheckBlock(kCheckImageOffsetType0); o.kind != Outcome::Done)
        return o;
    return writeRecords(r);
}

Outcome runV3() {
    Records r;
    r.version = 3;
    int64_t patchSize = 0;
    if (Outcome o = measureFiles(r, patchSize); o.kind != Outcome::Done)
        return o;
    uint8_t flags[3]; // image type, block check, undo flag
    if (patchSize < kV3PlainRecordsStart)
        return failed(kPatchTooShort);
    if (!readAt(gPatchFile, 56, flags, sizeof flags))
        return failed(kPatchReadError);
    r.undoData = flags[2] != 0;
    r.undoMode = gPatchMode == 2;
    // The controller never starts this; a run that posted nothing would leave the sheet up.
    if (r.undoMode && !r.undoData)
        return failed(kNoUndoData);
    const bool blockCheck = flags[1] != 0;
    r.start = blockCheck ? kCheckedRecordsStart : kV3PlainRecordsStart;
    if (patchSize < r.start)
        return failed(kPatchTooShort);
    if (Outcome o = recordsEnd(3, patchSize, r.start, r.end); o.kind != Outcome::Done)
        return o;
    Outcome scan = checkRecords(r);
    if (scan.kind != Outcome::Done)
        return scan;
    if (blockCheck) {
        int64_t at = flags[0] == 0 ? kCheckImageOffsetType0 : kCheckImageOffsetOther;
        if (Outcome o = compareCheckBlock(at); o.kind != Outcome::Done)
            return o;
    }
    return writeRecords(r);
}

} // namespace

int ppfInitThreading() {
    return guiInitSync();
}

OpenedStream ppfOpenStream(const char* path, FileRole role) {
    const bool image = role == FileRole::Image;
    auto fits = [image](const struct stat& st) { return S_ISREG(st.st_mode) || (image && S_ISBLK(st.st_mode)); };
    OpenedStream opened;
    struct stat st {};
    if (stat(path, &st) != 0)
        return opened;
    if (!fits(st)) {
        opened.otherKind = true;
        return opened;
    }
    // Not blocking, in case the name has become a FIFO since it was asked;
    // the kind is asked again of what was opened.
    const int fd = open(path, (image ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return opened;
    const bool asked = fstat(fd, &st) == 0;
    opened.otherKind = asked && !fits(st);
    const int flags = asked && !opened.otherKind ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return opened;
    }
    opened.stream = fdopen(fd, image ? "rb+" : "rb");
    if (!opened.stream)
        close(fd);
    return opened;
}

int ppfOpenFiles(const char* imagePath, const char* patchPath) {
    // The worker owns the streams until it has been joined.
    if (gWorkerThread.joinable())
        return kOpenBusy;
    closeFiles();
    // Not cleared: a page is first touched when a patch needs it.
    if (!gRunBuffer) {
        gRunBuffer.reset(new uint8_t[kWriteSize]);
        gPatchPiece.reset(new uint8_t[kPieceSize]);
    }
    gImageFile = ppfOpenStream(imagePath, FileRole::Image).stream;
    if (!gImageFile)
        return kOpenImageFailed;
    gPatchFile = ppfOpenStream(patchPath, FileRole::Patch).stream;
    if (!gPatchFile) {
        closeFiles();
        return kOpenPatchFailed;
    }
    // Patching a file with itself would overwrite the records while reading them.
    std::error_code ec;
    if (std::filesystem::equivalent(imagePath, patchPath, ec)) {
        closeFiles();
        return kOpenSameFile;
    }
    return kOpenOk;
}

void ppfCloseFiles() {
    // A refused start is followed by this call; the streams may be a live worker's.
    if (gWorkerThread.joinable())
        return;
    closeFiles();
}

int ppfReadVersion(std::FILE* stream) {
    uint8_t magic[4];
    if (!stream || !readAt(stream, 0, magic, sizeof magic))
        return 0;
    if (magic[0] != 'P' || magic[1] != 'P' || magic[2] != 'F')
        return 0;
    if (magic[3] >= '1' && magic[3] <= '3')
        return magic[3] - '0';
    return 0;
}

uint8_t ppfHasUndoData(std::FILE* stream) {
    if (ppfReadVersion(stream) != 3)
        return 0;
    uint8_t flag = 0;
    return readAt(stream, 58, &flag, 1) ? flag : 0;
}

FileIdDiz ppfFileIdDizLength(std::FILE* stream, int version) {
    if (!stream || (version != 2 && version != 3))
        return {};
    const int64_t width = version == 2 ? 4 : 2;
    int64_t size = fileLength(stream);
    if (size < width + 4)
        return {};
    uint8_t tail[8] = {};
    if (!readAt(stream, size - width - 4, tail, size_t(width + 4)))
        return {};
    if (std::memcmp(tail, ".DIZ", 4) != 0)
        return {};
    uint32_t length = version == 2 ? le32(tail + 4) : uint32_t(tail[4]) | uint32_t(tail[5]) << 8;
    return {length, true};
}

int ppfReadFileIdDiz(std::FILE* stream, int version, std::span<char> buffer) {
    if (buffer.size() < size_t(kFileIdDizBufferSize)) {
        if (!buffer.empty())
            buffer[0] = '\0';
        return 0;
    }
    std::memset(buffer.data(), 0, kFileIdDizMax + 1);
    FileIdDiz diz = ppfFileIdDizLength(stream, version);
    if (!diz.present || diz.length == 0)
        return 0;
    const int64_t used = diz.length > uint32_t(kFileIdDizMax) ? kFileIdDizMax : diz.length;
    const int64_t width = version == 2 ? 4 : 2;
    int64_t from = fileLength(stream) - (width + 16 + used);
    if (from < 0 || !seekTo(stream, from))
        return 0;
    size_t got = std::fread(buffer.data(), 1, size_t(used), stream);
    buffer[got] = '\0';
    return int(got);
}

void ppfReadDescription(std::FILE* stream, std::span<char> buffer) {
    if (buffer.size() < size_t(kDescriptionBufferSize)) {
        if (!buffer.empty())
            buffer[0] = '\0';
        return;
    }
    std::memset(buffer.data(), 0, kDescriptionBufferSize);
    if (stream && seekTo(stream, 6))
        std::fread(buffer.data(), 1, kDescriptionBufferSize - 1, stream);
    buffer[kDescriptionBufferSize - 1] = '\0';
}

int ppfStartPatchThread(uint8_t mode) {
    // A running worker reads the mode and the patch stream: refuse before either changes.
    if (gWorkerThread.joinable())
        return EBUSY;
    gPatchMode = mode;
    if (!gPatchFile || !gImageFile)
        return 1;
    switch (ppfReadVersion(gPatchFile)) {
    case 1: return guiCreateThread(&ppfApplyV1Thread);
    case 2: return guiCreateThread(&ppfApplyV2Thread);
    case 3: return guiCreateThread(&ppfApplyV3Thread);
    default: return 1;
    }
}

void ppfApplyV1Thread() { endRun(runV1()); }
void ppfApplyV2Thread() { endRun(runV2()); }
void ppfApplyV3Thread() { endRun(runV3()); }

} // namespace pellaq
