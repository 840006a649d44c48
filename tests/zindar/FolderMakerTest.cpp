#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "ExchangeSupport.h"
#include "ZindarFixtures.h"
#include "zindar/ExchangeFiles.h"
#include "zindar/FolderMaker.h"
#include "zindar/Meta.h"

using namespace zindar;
namespace fs = std::filesystem;

namespace {

// Every folder and file below `root` with its permissions, one a line.
std::string treeOf(const fs::path& root) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        lines.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/ " : " ") + mode);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// The same files asked for in turn give the same answers and the same tree
// as makeFolders called for each.
TEST(FolderMaker, MakesWhatMakeFoldersMakes) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        mode_t mask = 022;
    };
    const std::vector<Case> cases = {
        {"one file at the top", {"a.bitm", "b.bitm"}},
        {"files folder by folder", {"w/p/p.weap", "w/p/q.weap", "w/r.weap", "w/p/s.weap", "m/x/y/z.mod2"}},
        {"a file in the way of a folder", {"w/p.weap", "w/p.weap/x.bitm", "w/p.weap/y.bitm", "w/q/r.bitm"}},
        {"a narrow creation mask", {"a/b/c.bitm", "a/b/d.bitm", "a/e.bitm"}, 077},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir plain, remembered;
        const mode_t before = ::umask(c.mask);
        FolderMaker maker;
        for (const auto& f : c.files) {
            SCOPED_TRACE(f);
            const bool want = makeFolders(plain.path(), f);
            EXPECT_EQ(maker.make(remembered.path(), f), want);
            if (want) {
                std::ofstream(plain.path() / f).put('x');
                std::ofstream(remembered.path() / f).put('x');
            }
        }
        ::umask(before);
        EXPECT_EQ(treeOf(remembered.path()), treeOf(plain.path()));
    }
}

// A folder taken away after the export made it is made again, and the file
// is written, as an export that remembers nothing would.
TEST(FolderMaker, ExportWritesIntoAFolderTakenAwayMeanwhile) {
    fixtures::TempDir dir;
    ztest::Recorder rec;
    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    auto meta = Meta::fromBuffer(bytes.data(), uint32_t(bytes.size()));
    TagList tags;
    FolderMaker folders;
    meta->writeRecursive(dir.path(), Meta::kSingleWrite, "w\\p\\a.bitm", tags, rec.controller, &folders);
    fs::remove_all(dir.path() / "w");
    meta->writeRecursive(dir.path(), Meta::kSingleWrite, "w\\p\\b.bitm", tags, rec.controller, &folders);
    EXPECT_TRUE(rec.errors().empty());
    EXPECT_EQ(ztest::readBytes(dir.path() / "w/p/b.bitm"), bytes);
    EXPECT_TRUE(fs::exists(dir.path() / "w/p/b.bitm.ehmrf"));
}

} // namespace
