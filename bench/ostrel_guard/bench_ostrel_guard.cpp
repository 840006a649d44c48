// What the look at the map before each tag of a batch extraction costs, on a
// local disk and on a FUSE mount (bindfs) of it, where every look at a file
// is a round trip to the file system's process. A map of 20,000 tags with
// metas as dense as real ones; in the same run:
// - `extract_over_reads`: a whole Batch Extract (in a fresh process, through
//   its window) over the plain reads of the same metas, each opened, read
//   and closed as the extraction reads it;
// - `full_look_share`: a full check per tag (open, fstat, the noted header
//   and index header read, close: the look made before each tag until now)
//   over that extraction;
// - `glance_share`: the look made now (one stat by name while the map is
//   as noted) over that extraction.
// Without FUSE (no bindfs, no /dev/fuse, no right to mount) that case is
// skipped with a message.
#include "bench/BatchExtractChild.h"
#include "bench/BenchSupport.h"
#include "ostrel/mapfile/Map.h"
#include "platform/core/FileNote.h"
#include "tests/support/DenseMap.h"
#include "tests/support/SyntheticMap.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::seconds;

namespace {

constexpr int kTurns = 3;

// The extraction's seconds, or -1 when it did not complete.
double extractInChild(const fs::path& map, const fs::path& into, const fs::path& report) {
    bench::WindowExtraction e;
    if (!bench::extractInChild(map, into, report, e))
        return -1;
    return e.message.rfind("Batch Extraction Complete!", 0) == 0 ? e.seconds : -1;
}

struct Meta {
    int64_t at, size;
};

// Each meta opened by name, its length asked, its bytes read, closed: as the extraction reads them.
double plainReads(const fs::path& map, const std::vector<Meta>& metas) {
    std::vector<char> buf;
    const auto t0 = Clock::now();
    for (const Meta& m : metas) {
        const int fd = ::open(map.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        buf.resize(size_t(m.size));
        if (::pread(fd, buf.data(), buf.size(), m.at) < 0)
            std::abort();
        ::close(fd);
    }
    return seconds(t0, Clock::now());
}

template <class Look>
double looks(size_t n, Look look) {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < n; ++i)
        if (look())
            std::abort(); // the map does not change here
    return seconds(t0, Clock::now());
}

struct Figures {
    double extractOverReads = 0, fullLookShare = 0, glanceShare = 0, extract = 0;
};

bool measure(const fs::path& folder, const std::vector<Meta>& metas, Figures& f) {
    const fs::path map = folder / "dense.map";
    ostrel::Map loaded;
    loaded.openFile(platform::FolderItem(map));
    const platform::FileNote headOnly = platform::FileNote::take(map, platform::FileNote::headAndPointed(2048, 16, 40));
    std::vector<double> extract, reads, full, glance;
    for (int turn = 0; turn < kTurns; ++turn) {
        const fs::path tree = folder / ("tree" + std::to_string(turn));
        fs::create_directories(tree);
        const double t = extractInChild(map, tree, folder / "report");
        fs::remove_all(tree);
        if (t < 0)
            return false;
        extract.push_back(t);
        reads.push_back(plainReads(map, metas));
        full.push_back(looks(metas.size(), [&] { return headOnly.changed(map); }));
        glance.push_back(looks(metas.size(), [&] { return loaded.changedAtAGlance(); }));
    }
    f.extract = median(extract);
    f.extractOverReads = f.extract / median(reads);
    f.fullLookShare = median(full) / f.extract;
    f.glanceShare = median(glance) / f.extract;
    return true;
}

void print(const char* where, const Figures& f) {
    std::printf("%-10s extract_s=%.2f extract_over_reads=%.2f full_look_share=%.3f glance_share=%.3f\n", where,
                f.extract, f.extractOverReads, f.fullLookShare, f.glanceShare);
}

// A bindfs mount of `from` at `at`; false (after saying why) where there is none.
bool mountBindfs(const fs::path& from, const fs::path& at) {
    if (!fs::exists("/dev/fuse")) {
        std::puts("fuse       skipped: no /dev/fuse");
        return false;
    }
    fs::create_directories(at);
    const std::string cmd = "bindfs '" + from.string() + "' '" + at.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::puts("fuse       skipped: bindfs is not installed or may not mount here");
        return false;
    }
    for (int i = 0; i < 500 && !fs::exists(at / "dense.map"); ++i)
        ::usleep(10000);
    return fs::exists(at / "dense.map");
}

void unmount(const fs::path& at) {
    const std::string cmd = "fusermount3 -u '" + at.string() + "' 2>/dev/null || umount '" + at.string() + "'";
    if (std::system(cmd.c_str()) != 0)
        std::puts("the bindfs mount could not be taken down");
}

} // namespace

int main(int argc, char** argv) {
    if (bench::isBatchExtractChild(argc, argv))
        return bench::batchExtractChild(argc, argv);
    fixtures::TempDir dir{"bench-guard"};
    const fs::path local = dir / "local", mounted = dir / "fuse";
    fs::create_directories(local);
    fixtures::build(fixtures::denseMap(20000, 6500, 2u << 20, 3)).writeTo(local / "dense.map");
    std::vector<Meta> metas;
    {
        ostrel::Map m;
        m.openFile(platform::FolderItem(local / "dense.map"));
        m.readFile();
        for (size_t i = 1; i < m.tags.size(); ++i)
            if (m.tags[i] && m.tags[i]->metasize > 0)
                metas.push_back({int64_t(m.tags[i]->offset), int64_t(m.tags[i]->metasize)});
    }
    std::printf("== bench_ostrel_guard: %zu metas\n", metas.size());
    Figures f;
    if (!measure(local, metas, f)) {
        std::puts("the extraction on the local disk did not complete");
        return 1;
    }
    print("local", f);
    if (mountBindfs(local, mounted)) {
        const bool ok = measure(mounted, metas, f);
        unmount(mounted);
        if (!ok) {
            std::puts("the extraction on the bindfs mount did not complete");
            return 1;
        }
        print("bindfs", f);
    }
    return 0;
}
