// A save stopped by a signal: no temporary file stays, and the map holds
// its old bytes or the whole new ones.
#include "ZindarFixtures.h"
#include "platform/core/FileReplace.h"
#include "tests/support/StopSignals.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zindar;
namespace fs = std::filesystem;

namespace {

// Sends the signal when the panel tells of a step, as a user's Ctrl+C then would.
class SignalAtStep : public LoadingPanel::View {
public:
    SignalAtStep(std::string step, int sig) : step_(std::move(step)), sig_(sig) {}
    void titleChanged(const std::string&) override {}
    void messageShown(const std::string& m) override {
        if (m == step_)
            std::raise(sig_);
    }
    void barRedrawn(bool, double) override {}
    void shown() override {}
    void hidden() override {}

private:
    std::string step_;
    int sig_;
};

} // namespace

TEST(SaveStop, ASignalDuringTheSaveLeavesNoTemporaryFile) {
    // Metas past the output's 1 MiB piece, so that pieces are written before the end.
    fixtures::MapSpec spec = fixtures::sampleMap(40, 40000, 3);
    const fixtures::BuiltMap built = fixtures::build(spec);
    fixtures::TempDir dir("zindar-stop");
    const fs::path map = dir / "a.map";
    std::string whole;
    {
        built.writeTo(map);
        ztest::Recorder rec;
        MyDocument doc(rec.controller);
        ASSERT_TRUE(doc.readFromFile(map));
        ASSERT_TRUE(doc.writeToFile(map));
        whole = fixtures::readFile(map);
        fs::remove(MyDocument::backupPath(map));
    }
    const struct {
        const char* moment;
        std::string step; // the panel's words, or empty: when the backup is linked
    } moments[] = {
        {"before a byte is written", "Writing header."},
        {"while the metas are written", "Writing tag data."},
        {"once the new copy is whole", ""},
    };
    for (const auto& m : moments)
        for (const auto& sig : fixtures::kStopSignals) {
            const std::string what = std::string(sig.name) + " " + m.moment;
            built.writeTo(map);
            std::error_code ec;
            fs::remove(MyDocument::backupPath(map), ec);
            const int ended = fixtures::inChild([&] {
                ztest::Recorder rec;
                MyDocument doc(rec.controller);
                if (!doc.readFromFile(map))
                    return 1;
                SignalAtStep at(m.step, sig.number);
                if (!m.step.empty())
                    rec.controller.getLoadingPanel().setView(&at);
                std::atomic<bool> sent{false};
                platform::setFileStepFaultHook([&](platform::FileStep step, const fs::path&) {
                    if (m.step.empty() && step == platform::FileStep::Link && !sent.exchange(true))
                        std::raise(sig.number);
                    return false;
                });
                const bool saved = doc.writeToFile(map);
                if (!platform::stopRequested())
                    return 2;
                if (!rec.alerts.empty())
                    return 3; // nothing is asked of a program that is ending
                return saved == m.step.empty() ? 0 : 4;
            });
            EXPECT_EQ(ended, 0) << what;
            if (m.step.empty()) {
                EXPECT_EQ(fixtures::namesIn(dir.path()), (std::vector<std::string>{"a.map", "a~.map"})) << what;
                EXPECT_TRUE(fixtures::readFile(map) == whole) << what;
                EXPECT_TRUE(fixtures::readFile(MyDocument::backupPath(map)) == built.string()) << what;
            } else {
                EXPECT_EQ(fixtures::namesIn(dir.path()), std::vector<std::string>{"a.map"}) << what;
                EXPECT_TRUE(fixtures::readFile(map) == built.string()) << what;
            }
        }
}
