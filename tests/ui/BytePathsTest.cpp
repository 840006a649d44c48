// File names are bytes: what the window layer takes from the command line,
// a drop, a field or a picture file keeps them, and never names the twin
// that a UTF-8 decoding of them would.
#include "platform/core/FileTypes.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PictureDrop.h"
#include "platform/ui/Window.h"
#include "tests/support/ByteNames.h"
#include "tests/support/SyntheticMap.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform::ui;
namespace fs = std::filesystem;
using fixtures::kLatin1Folder;
using fixtures::kTwinFolder;

namespace {

// This variable marks the re-run child, so the same test body checks the arguments there instead
// of forking again.
const char* const kChildEnv = "SUITE_BYTE_ARGUMENTS_CHILD";
const std::string kByteArgument = kLatin1Folder + "/x.map";

// Records the path of each item handed to DropObject, in the order they come.
struct PathDropper : Window {
    std::vector<fs::path> dropped;
    PathDropper() {
        setSize(100, 100);
        acceptFileDrops({"special/any"});
    }
    void DropObject(const std::vector<platform::FolderItem>& files) override {
        for (const auto& f : files)
            dropped.push_back(f.path());
    }
};

// The two folders, each with its own x.map.
struct Twins {
    fixtures::TempDir dir{"byte-paths"};
    // The twin folder gets different contents, so reading or naming it in place of this file would
    // show.
    fs::path given = dir / kLatin1Folder / "x.map";
    explicit Twins(bool withTwin) {
        fs::create_directories(given.parent_path());
        fixtures::writeFile(given, "given");
        if (withTwin) {
            fs::create_directories(dir / kTwinFolder);
            fixtures::writeFile(dir / kTwinFolder / "x.map", "twin");
        }
    }
};

} // namespace

TEST(BytePaths, TheArgumentsAreTheBytesOfArgvWithoutQtsOwnOptions) {
    // The expected list leaves out the test filter and -platform offscreen, so those options must
    // not reach the program's arguments.
    if (std::getenv(kChildEnv)) {
        // The child run below: its arguments are checked here.
        EXPECT_EQ(Application::current()->arguments(), (std::vector<std::string>{kByteArgument, "plain"}));
        return;
    }
    // A child process is forked so the application can read a fresh argv; the parent only checks
    // how the child exits.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(kChildEnv, "1", 1);
        // The filter runs only this test in the child; _exit(127) is reached only if execl fails.
        const std::string filter = "--gtest_filter=BytePaths.TheArgumentsAreTheBytesOfArgvWithoutQtsOwnOptions";
        ::execl("/proc/self/exe", "platform_ui_tests", filter.c_str(), "-platform", "offscreen", kByteArgument.c_str(),
                "plain", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // A failed EXPECT in the child makes its exit status nonzero, and that is reported here.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw other arguments (its output above says which)";
}

TEST(BytePaths, ADropKeepsTheBytesOfItsFileNames) {
    // Each case runs both with the twin folder and without it, and must give the same result both
    // times.
    for (bool withTwin : {true, false}) {
        SCOPED_TRACE(withTwin ? "with a twin" : "without a twin");
        Twins t(withTwin);
        PathDropper w;
        // As this layer drops, and as another program's drag names it.
        ASSERT_TRUE(w.dropFiles({t.given}));
        QMimeData mime;
        // Every byte except '/' is percent-encoded, and the line ends in CRLF, as a text/uri-list
        // line does.
        mime.setData("text/uri-list", "file://" + QByteArray::fromStdString(t.given.string()).toPercentEncoding("/") + "\r\n");
        const QPoint at(50, 50);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.widget(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.widget(), &drop);
        // There are two entries, one from dropFiles and one from the drop event, and both must be
        // the given path.
        EXPECT_EQ(w.dropped, (std::vector<fs::path>{t.given, t.given}));
    }
}

TEST(BytePaths, APictureIsDroppedAndReadByTheBytesOfItsName) {
    for (bool withTwin : {true, false}) {
        SCOPED_TRACE(withTwin ? "with a twin" : "without a twin");
        Twins t(withTwin);
        const fs::path png = t.given.parent_path() / "p.png";
        QImage given(3, 2, QImage::Format_RGB32), twin(5, 5, QImage::Format_RGB32);
        given.fill(Qt::red);
        twin.fill(Qt::blue);
        // The picture is saved under a plain name and then renamed into the byte-named folder, so
        // the bytes of that folder's name never pass through QString.
        ASSERT_TRUE(given.save(QString::fromStdString((t.dir / "given.png").string())));
        fs::rename(t.dir / "given.png", png);
        if (withTwin) {
            ASSERT_TRUE(twin.save(QString::fromStdString((t.dir / kTwinFolder / "p.png").string())));
        }
        Window w;
        auto* canvas = w.add<Canvas>("cv", Rect{0, 0, 50, 50}, AnchorNone);
        std::optional<platform::FolderItem> got;
        acceptPictureDrops(*canvas, {"special/any"}, [&](const DroppedItem& item) {
            got = item.file;
            return true;
        });
        ASSERT_TRUE(dropOnCanvas(*canvas, nullptr, {png}));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->path(), png);
        const Picture read = openPicture(*got);
        // The given picture is 3 by 2 and the twin is 5 by 5, so these sizes show which file was
        // read.
        EXPECT_EQ(read.width(), 3);
        EXPECT_EQ(read.height(), 2);
    }
}

TEST(BytePaths, AFieldGivesBackTheBytesPutInItUntilItIsChanged) {
    Window w;
    auto* field = w.add<EditField>("f", Rect{0, 0, 200, 20}, AnchorNone);
    const std::string folder = "/tmp/" + kLatin1Folder + "/";
    field->setText(folder);
    EXPECT_EQ(field->text(), folder);
    field->setText("");
    // After the field is cleared, typed text comes back as the same UTF-8 bytes that were typed.
    field->type("/tmp/caf\xC3\xA9/");
    EXPECT_EQ(field->text(), "/tmp/caf\xC3\xA9/");
}
