// An extraction stopped by a signal: no temporary file stays, and the tag's
// pair is the old one (or none) or the whole new one.
#include "ExtractionFixture.h"
#include "platform/core/BinaryStream.h"
#include "platform/core/FileReplace.h"
#include "tests/support/StopSignals.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// Lists every entry under the folder, files and subfolders alike, as paths relative to it. The
// list is sorted so that two listings compare equal whatever order the iterator gives.
std::vector<std::string> namesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(ExtractionStop, ASignalDuringAnExtractionLeavesNoTemporaryFile) {
    LoadedWindowMap m(fixtures::sampleMap(30, 4096, 5));
    const size_t tag = 7;
    const fs::path out = m.dir / "out";
    // Each moment names where the signal is raised. It comes either in the first write into the
    // new structure or meta file, whose temporary name ends in .tmp~ and holds the given part, or
    // at the rename that places the pair.
    const struct {
        const char* moment;
        const char* file; // the first write into the new file whose name holds this
        bool placed;      // false: the signal comes as the pair is put in place
    } moments[] = {
        {"while the structure file is written", ".xml.", false},
        {"while the meta file is written", ".meta.", false},
        {"as the pair is put in place", "", true},
    };
    // Every moment is tried with each stop signal, once into an empty folder and once over an old
    // pair.
    for (const bool earlier : {false, true})
        for (const auto& mo : moments)
            for (const auto& sig : fixtures::kStopSignals) {
                const std::string what = std::string(sig.name) + " " + mo.moment + (earlier ? " over an old pair" : "");
                // The folder is emptied before each run, so an old pair exists only when earlier
                // is set.
                fs::remove_all(out);
                fs::create_directories(out);
                if (earlier) {
                    fs::create_directories(m.file(tag, ".meta").parent_path());
                    fixtures::writeFile(m.file(tag, ".meta"), "old meta");
                    fixtures::writeFile(m.file(tag, ".xml"), "old xml");
                }
                const std::vector<std::string> before = namesBelow(out);
                const int ended = fixtures::inChild([&] {
                    std::atomic<bool> sent{false};
                    auto send = [&] {
                        // The exchange lets only the first hook call raise, though later writes
                        // and the rename also reach the hooks.
                        if (!sent.exchange(true))
                            std::raise(sig.number);
                    };
                    platform::BinaryStream::setWriteFaultHook([&](const fs::path& p, int64_t, size_t n) {
                        const std::string name = p.filename().string();
                        if (*mo.file && endsWith(name, ".tmp~") && name.find(mo.file) != std::string::npos)
                            send();
                        // Each write goes through whole; the hook only picks the moment.
                        return n;
                    });
                    platform::setFileStepFaultHook([&](platform::FileStep step, const fs::path&) {
                        if (mo.placed && step == platform::FileStep::Rename)
                            send();
                        return false;
                    });
                    const ExtractionReport r = m.extract(tag);
                    // Result 1 means the signal was never raised or no stop was recorded, 2 means
                    // a wrong count of written tags, and 0 is as expected. A signal at the rename
                    // still counts one written tag.
                    if (!sent || !platform::stopRequested())
                        return 1;
                    return r.tagsWritten == (mo.placed ? 1 : 0) ? 0 : 2;
                });
                EXPECT_EQ(ended, 0) << what;
                if (mo.placed) {
                    EXPECT_EQ(fixtures::readFile(m.file(tag, ".meta")), fixtures::metaFile(m.built, tag)) << what;
                    EXPECT_EQ(fixtures::readFile(m.file(tag, ".xml")),
                              fixtures::structureFile(m.spec, m.built, tag, "Blood Gulch"))
                        << what;
                } else if (earlier) {
                    // Over an old pair, the folder lists the same names as before and both old
                    // files keep their contents.
                    EXPECT_EQ(namesBelow(out), before) << what;
                    EXPECT_EQ(fixtures::readFile(m.file(tag, ".meta")), "old meta") << what;
                    EXPECT_EQ(fixtures::readFile(m.file(tag, ".xml")), "old xml") << what;
                }
                for (const std::string& name : namesBelow(out))
                    EXPECT_FALSE(endsWith(name, "~")) << what << ": " << name;
                // In every run the meta and structure files exist both or neither, including the
                // runs with no old pair.
                EXPECT_FALSE(fs::exists(m.file(tag, ".meta")) != fs::exists(m.file(tag, ".xml"))) << what;
            }
}
