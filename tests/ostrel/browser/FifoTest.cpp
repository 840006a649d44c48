// A FIFO where Ostrel reads a file: an open of one for reading waits for a
// writer that never comes. Each read is refused at once, naming the file; a
// watcher lets a waiting reader go, so a read that waits fails the test
// rather than hangs it.
#include "WindowFixture.h"

#include "ostrel/textures/BitmGlobals.h"
#include "platform/core/FileReplace.h"
#include "tests/ostrel/textures/TextureMap.h"
#include "tests/support/FileSteps.h"
#include "tests/support/RefusedFifo.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace browser_test;
namespace fs = std::filesystem;

namespace {

const std::string kNotAFile = "\u201D is not a file: it is a pipe or a device.";

} // namespace

TEST_F(OstrelWindow, AFifoWhereAFileIsReadIsRefusedAtOnceByName) {
    struct Case {
        const char* what;
        const char* fifo; // its name in the folder
        // Readies the window and the folder, before the FIFO is made.
        std::function<void()> ready;
        // Reads through the FIFO.
        std::function<void(const fs::path& fifo)> read;
        std::string shown;
    };
    texture_test::TextureMap textures;
    fs::path map;
    const Case cases[] = {
        {"a map chosen in the open dialog", "pipe.map", [] {},
         [&](const fs::path& fifo) {
             script.chooseFile(fifo);
             w->PushButton1->push();
         },
         "\u201Cpipe.map" + kNotAFile},
        {"a map dropped on the window", "pipe.map", [] {}, [&](const fs::path& fifo) { w->dropFiles({fifo}); },
         "\u201Cpipe.map" + kNotAFile},
        {"bitmaps.map beside the map", "bitmaps.map",
         [&] {
             ostrel::BitmGlobals::createArrays();
             textures = texture_test::textureMap(dir.path(), {{texture_test::image(14, 8, 8)}});
             fs::remove(textures.bitmapsPath);
         },
         [&](const fs::path&) {
             load(textures.mapPath);
             open("bitm");
             select(textures.spec.tags[1].name);
         },
         "The bitmaps.map file could not be opened."},
        {"the meta Inject Meta is given", "pipe.meta",
         [&] {
             load(writeMap(smallMap(), "m.map"));
             open("weap");
             select("weapons\\rifle\\rifle");
         },
         [&](const fs::path& fifo) {
             script.chooseFile(fifo);
             w->PushButton6->push();
         },
         "\u201Cpipe.meta" + kNotAFile},
        // Save Offsets checks the map, then reads it while it writes the copy.
        {"the map become a link to a FIFO after its check", "pipe",
         [&] {
             map = writeMap(smallMap(), "m.map");
             load(map);
             w->myRealMap->tags[6]->offset = 0x1234;
         },
         [&](const fs::path& fifo) {
             fixtures::StepFaults faults([&](platform::FileStep s, const fs::path& p) {
                 if (s == platform::FileStep::Examine && p == map && fs::is_regular_file(fs::symlink_status(map))) {
                     fs::remove(map);
                     fs::create_symlink(fifo, map);
                 }
                 return false;
             });
             w->PushButton2->push();
         },
         "The offsets could not be saved: \u201Cm.map" + kNotAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path()))
            fs::remove_all(e.path());
        c.ready();
        ASSERT_NO_FATAL_FAILURE(
            fixtures::expectFifoRefused(script, dir / c.fifo, [&] { c.read(dir / c.fifo); }, c.shown));
    }
}
