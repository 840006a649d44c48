// Feeds arbitrary bytes to the engine as a patch file, runs it on its worker
// against a small image, and checks the image against an in-memory model of
// the format: a run that finishes holds exactly the records (grown where they
// end past it), and any other run leaves the image as it was. While a warning
// waits, a second start and a close must leave the run alone.
#include "fuzz/pellaq/FuzzImage.h"
#include "pellaq/GUIWrapper.h"
#include "pellaq/PPFEngine.h"

#include <sys/types.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using fuzzpellaq::kImageSize;
using fuzzpellaq::originalImage;

// Runs that would grow the image beyond this are left out: the checks that
// matter for them come before any write, and the unit tests cover the rest.
constexpr uint64_t kLongestImage = 1u << 20;
constexpr uint64_t kLargestFileOffset = uint64_t(std::numeric_limits<off_t>::max());

struct Paths {
    std::filesystem::path dir, image, patch;
    Paths() {
        dir = std::filesystem::temp_directory_path() / ("fuzz-pellaq-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        image = dir / "image.bin";
        patch = dir / "patch.ppf";
    }
    ~Paths() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void writeFile(const std::filesystem::path& p, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

Bytes readFile(const std::filesystem::path& p) {
    Bytes out;
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f)
        std::abort();
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

uint64_t le(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

enum class End { NotStarted, Error, Stopped, Finished, TooLong };

struct Model {
    End end = End::Error;
    bool warned = false;
    Bytes image;
};

// The format as published, with damaged patches refused as a whole.
Model model(const uint8_t* d, size_t size, uint8_t mode, bool stopAtWarnings, bool stopPressed) {
    Model m;
    m.image = originalImage();
    if (size < 4 || std::memcmp(d, "PPF", 3) != 0 || d[3] < '1' || d[3] > '3') {
        m.end = End::NotStarted;
        return m;
    }
    const int version = d[3] - '0';
    const int64_t n = int64_t(size);
    int64_t start = 56;
    bool undoData = false, blockCheck = version == 2;
    size_t checkAt = 0x9320;
    if (version == 2) {
        start = 1084;
    } else if (version == 3) {
        if (n < 60)
            return m;
        blockCheck = d[57] != 0;
        undoData = d[58] != 0;
        checkAt = d[56] == 0 ? 0x9320 : 0x80A0;
        if (mode == 2 && !undoData)
            return m;
        start = blockCheck ? 1084 : 60;
    }
    if (n < start)
        return m;
    int64_t end = n;
    if (version >= 2) {
        const int width = version == 2 ? 4 : 2;
        if (n >= width + 4 && std::memcmp(d + n - width - 4, ".DIZ", 4) == 0)
            end = n - (int64_t(le(d + n - width, width)) + (version == 2 ? 38 : 36));
        if (end < start)
            return m;
    }
    struct Write {
        uint64_t at;
        const uint8_t* bytes;
        unsigned len;
    };
    std::vector<Write> writes;
    uint64_t writeEnd = 0;
    bool anyRecord = false;
    const int head = version == 3 ? 9 : 5;
    const int copies = undoData ? 2 : 1;
    for (int64_t pos = start; pos < end;) {
        if (end - pos < head)
            return m;
        uint64_t at = le(d + pos, head - 1);
        unsigned len = d[pos + head - 1];
        int64_t take = head + int64_t(len) * copies;
        if (end - pos < take)
            return m;
        if (len > 0 && (at > kLargestFileOffset || len > kLargestFileOffset - at))
            return m; // no file can hold it
        if (len > 0) { // an empty record writes nothing, wherever it points
            writes.push_back({at, d + pos + head + (mode == 2 && undoData ? len : 0), len});
            writeEnd = std::max(writeEnd, at + len);
        }
        pos += take;
        anyRecord = true;
    }
    if (version == 2 && le(d + 56, 4) != kImageSize)
        m.warned = true;
    if (blockCheck && std::memcmp(d + 60, m.image.data() + checkAt, 1024) != 0)
        m.warned = true;
    // Stop pressed before the run: warning 0 comes at the first record.
    if (stopPressed && anyRecord)
        m.warned = true;
    if (m.warned && stopAtWarnings) {
        m.end = End::Stopped;
        return m;
    }
    if (writeEnd > kLongestImage) {
        m.end = End::TooLong;
        return m;
    }
    if (writeEnd > m.image.size())
        m.image.resize(size_t(writeEnd), 0);
    for (const Write& w : writes)
        std::memcpy(m.image.data() + w.at, w.bytes, w.len);
    m.end = End::Finished;
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Paths paths;
    const uint8_t mode = fuzzpellaq::modeFor(size);
    const bool stopAtWarnings = fuzzpellaq::stopsAtWarnings(size);
    const bool stopPressed = fuzzpellaq::pressesStop(size);
    writeFile(paths.patch, data, size);
    writeFile(paths.image, originalImage().data(), kImageSize);

    // The preflight questions on a stream of their own.
    if (std::FILE* s = std::fopen(paths.patch.c_str(), "rb")) {
        int version = pellaq::ppfReadVersion(s);
        (void)pellaq::ppfHasUndoData(s);
        char text[pellaq::kFileIdDizBufferSize];
        int len = pellaq::ppfReadFileIdDiz(s, version, text);
        if (len < 0 || len > pellaq::kFileIdDizMax || text[len] != '\0')
            std::abort();
        char description[pellaq::kDescriptionBufferSize];
        pellaq::ppfReadDescription(s, description);
        if (description[50] != '\0')
            std::abort();
        std::fclose(s);
    }

    Model expected = model(data, size, mode, stopAtWarnings, stopPressed);
    if (expected.end == End::TooLong)
        return 0;
    if (pellaq::ppfOpenFiles(paths.image.c_str(), paths.patch.c_str()) != 0)
        std::abort();
    End end = End::NotStarted;
    bool warned = false;
    if (stopPressed)
        pellaq::guiRequestStop();
    if (pellaq::ppfStartPatchThread(mode) != 0) {
        pellaq::ppfCloseFiles();
    } else {
        while (end == End::NotStarted) {
            if (!pellaq::guiWaitForNotification(std::chrono::seconds(20)))
                std::abort(); // the worker hangs
            for (pellaq::Notification n : pellaq::guiTakeNotifications()) {
                if (n == pellaq::Notification::Warning) {
                    warned = true;
                    if (pellaq::ppfStartPatchThread(3 - mode) != EBUSY)
                        std::abort(); // a second run started beside the first
                    pellaq::ppfCloseFiles(); // must leave the worker's files open
                    if (!pellaq::gImageFile || !pellaq::gPatchFile)
                        std::abort();
                    pellaq::guiAnswerWarning(!stopAtWarnings);
                    if (stopAtWarnings)
                        end = End::Stopped;
                } else if (n == pellaq::Notification::Finished) {
                    end = End::Finished;
                } else if (n == pellaq::Notification::Error) {
                    end = End::Error;
                }
            }
        }
        pellaq::guiJoinWorker();
    }
    {
        // A run that ended before its records leaves the request standing.
        std::lock_guard lock(pellaq::gPatchMutex);
        pellaq::gStopRequested = 0;
    }
    if (pellaq::gImageFile || pellaq::gPatchFile)
        std::abort(); // a run must close both files

    std::error_code ec;
    if (std::filesystem::file_size(paths.image, ec) != expected.image.size()) {
        std::fprintf(stderr, "end %d (model %d), image of %ju bytes (model %zu)\n", int(end),
                     int(expected.end), uintmax_t(std::filesystem::file_size(paths.image, ec)),
                     expected.image.size());
        std::abort();
    }
    Bytes image = readFile(paths.image);
    if (end != expected.end || warned != expected.warned || image != expected.image) {
        std::fprintf(stderr, "end %d (model %d), warned %d (model %d), image %s\n", int(end),
                     int(expected.end), warned, expected.warned,
                     image == expected.image ? "matches" : "differs");
        std::abort();
    }
    return 0;
}
