// The texture page's short writes, asked to end while they run: the one
// under way finishes and puts its file in place, and nothing more is asked
// or shown, as nobody is there to answer.
#include "WindowFixture.h"

#include "platform/core/Runtime.h"
#include "tests/ostrel/textures/TextureMap.h"
#include "tests/support/StopSignals.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

using namespace browser_test;
namespace fs = std::filesystem;

namespace {

class TextureStop : public OstrelWindow {
protected:
    // The map with one image of `format`, its tag selected and previewed.
    void showImage(int format) {
        fs::create_directories(dir / "maps");
        fs::create_directories(dir / "out");
        const auto m = texture_test::textureMap(dir / "maps", {{texture_test::image(format, 8, 8)}});
        load(m.mapPath);
        open("bitm");
        select(m.spec.tags[1].name);
        w->PushButton8->push();
        script.clear();
    }
    // Runs `press` in a child where `sig` arrives at the first hand-over to
    // the event loop for which `due` holds, or before the press without one;
    // 0 when it came and nothing was shown.
    int askedToEnd(int sig, const std::function<bool()>& due, const std::function<void()>& press) {
        return fixtures::inChild([&] {
            bool sent = false;
            const auto send = [&] {
                sent = true;
                std::raise(sig);
            };
            platform::setPumpInterval(0);
            platform::setEventPump([&] {
                if (!sent && due && due())
                    send();
            });
            if (!due)
                send();
            press();
            if (!sent || !platform::stopRequested())
                return 1;
            return script.shown().empty() ? 0 : 2;
        });
    }
};

TEST_F(TextureStop, ADdsExtractionFinishesAndAFailedOneShowsNothing) {
    for (const auto& sig : fixtures::kStopSignals) {
        SCOPED_TRACE(sig.name);
        showImage(14);
        const fs::path dds = dir / "out" / (std::string(sig.name) + ".dds");
        script.chooseFile(dds);
        // At the first hand-over, which the header's writing makes.
        EXPECT_EQ(askedToEnd(sig.number, [] { return true; }, [&] { w->PushButton5->push(); }), 0);
        EXPECT_TRUE(fs::exists(dds));
        EXPECT_EQ(fixtures::namesIn(dir / "out").size(), 1u) << "no temporary file stays";
        fs::remove(dds);

        // Into a folder that is not there, the write fails before any hand-over:
        // asked to end before it, it says so to nobody.
        script.clear();
        script.chooseFile(dir / "absent" / "t.dds");
        EXPECT_EQ(askedToEnd(sig.number, nullptr, [&] { w->PushButton5->push(); }), 0);
    }
}

// The export of a picture and its mask makes the copy it saves first, handing
// control to the event loop as it draws: asked to end then, it asks for neither.
TEST_F(TextureStop, APictureExportAskedToEndBeforeItsDialogsAsksForNone) {
    for (const auto& sig : fixtures::kStopSignals) {
        SCOPED_TRACE(sig.name);
        showImage(11); // A8R8G8B8: the colour picture, then its mask
        script.chooseFile(dir / "out" / "colour.png").chooseFile(dir / "out" / "mask.png");
        EXPECT_EQ(askedToEnd(sig.number, [&] { return script.requests().empty(); }, [&] { w->PushButton9->push(); }),
                  0);
        EXPECT_TRUE(fixtures::namesIn(dir / "out").empty()) << "a dialog answered would have saved its picture";
    }
}

} // namespace
