/*
 * Tests for the Picture type and the export path around it. New pictures start black, and a mask
 * is made on first use. A mask's grey level sets how much of a source pixel is blended onto the
 * target. Exporting takes its answers from a ModalScript and writes through a temporary file. The
 * file type follows the typed extension, or else the type picked in the dialog. Replacing a file
 * asks first, keeps the old file's mode, and never follows a link that another user plants; a last
 * test checks that a canvas keeps a size given to it.
 */
#include "platform/ui/Controls.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/Picture.h"
#include "tests/support/FileModeChecks.h"
#include "tests/support/FileSteps.h"
#include "tests/support/KeptAccess.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SyntheticMap.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform::ui;

namespace {

TEST(PictureTest, NewPicturesAreBlackAndMasksAreMadeOpaqueOnFirstUse) {
    Picture p = Picture::make(3, 2);
    ASSERT_FALSE(p.isNull());
    // Every pixel of a new picture starts as opaque black (alpha 0xFF, colour zero).
    EXPECT_EQ(p.pixel(2, 1), 0xFF000000u);
    // A read outside the picture gives 0, not an error.
    EXPECT_EQ(p.pixel(3, 0), 0u); // outside
    EXPECT_FALSE(p.hasMask());
    // Asking for the mask makes one, and its pixels start black, which counts as fully opaque.
    EXPECT_EQ(p.mask().pixel(0, 0), 0xFF000000u);
    EXPECT_TRUE(p.hasMask());
    EXPECT_EQ(p.mask().width(), 3);
    // A zero or negative width or height gives a null picture.
    EXPECT_TRUE(Picture::make(0, 5).isNull());
    EXPECT_TRUE(Picture::make(5, -1).isNull());
}

TEST(PictureTest, DrawingThroughAMaskBlendsByItsGreyLevel) {
    Picture src = Picture::make(3, 1);
    for (int x = 0; x < 3; ++x)
        src.setPixel(x, 0, 200, 100, 50);
    // In the mask, black keeps the source pixel, white drops it, and grey blends the two.
    src.mask().setPixel(0, 0, 0, 0, 0);       // opaque
    src.mask().setPixel(1, 0, 255, 255, 255); // transparent
    src.mask().setPixel(2, 0, 128, 128, 128); // half
    Picture dst = Picture::make(3, 1);
    dst.fill(0, 0, 0);
    dst.drawPicture(src, 0, 0);
    // A pixel under black mask is copied whole: 0xC8, 0x64, 0x32 are 200, 100, 50.
    EXPECT_EQ(dst.pixel(0, 0), 0xFFC86432u);
    EXPECT_EQ(dst.pixel(1, 0), 0xFF000000u);
    // Grey 128 takes about half of each channel onto the black target: 200, 100, 50 become 100,
    // 50, 25.
    EXPECT_EQ(dst.pixel(2, 0), 0xFF000000u | uint32_t(100) << 16 | uint32_t(50) << 8 | 25u);

    // Without a mask it is a copy; scaled, it covers the target rectangle.
    Picture plain = Picture::make(2, 2);
    plain.setPixel(0, 0, 255, 0, 0);
    plain.setPixel(1, 1, 0, 0, 255);
    Picture big = Picture::make(8, 8);
    big.fill(9, 9, 9);
    // Scaling 2x2 onto 8x8 gives each source pixel a 4x4 block. So (1,1) shows source (0,0), red,
    // and (7,7) shows source (1,1), blue.
    big.drawPicture(plain, 0, 0, 8, 8);
    EXPECT_EQ(big.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(big.pixel(7, 7), 0xFF0000FFu);
    // (6,1) falls in the block of source (1,0), which was never set, so it stays black.
    EXPECT_EQ(big.pixel(6, 1), 0xFF000000u);
}

TEST(PictureTest, ExportGoesThroughTheSeamAndATemporaryFile) {
    fixtures::TempDir dir("picture-export");
    Picture p = Picture::make(5, 4);
    p.setPixel(4, 3, 10, 20, 30);
    ModalScript script;
    // Each exportPicture call takes the next queued answer: two file choices, then a cancel.
    script.chooseFile(dir / "a.tiff").chooseFile(dir / "b.png").cancel();
    EXPECT_EQ(exportPicture(p), PictureExport::Saved);
    EXPECT_EQ(exportPicture(p), PictureExport::Saved);
    EXPECT_EQ(exportPicture(p), PictureExport::Cancelled);
    ASSERT_EQ(script.requests().size(), 3u);
    EXPECT_EQ(script.requests()[0].kind, ModalKind::ExportPicture);
    for (const char* name : {"a.tiff", "b.png"}) {
        QImage back(QString::fromStdString((dir / name).string()));
        ASSERT_FALSE(back.isNull()) << name;
        EXPECT_EQ(back.size(), QSize(5, 4));
        // Only the colour channels are compared; 10, 20, 30 are 0x0A, 0x14, 0x1E.
        EXPECT_EQ(back.pixel(4, 3) & 0xFFFFFF, 0x0A141Eu);
    }
    // Exactly two entries shows that no temporary file was left beside the saved pictures.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "nothing left beside them";

    // A failed write leaves the earlier file.
    fixtures::writeFile(dir / "c.png", "earlier");
    script.chooseFile(dir / "c.png");
    {
        // While noFile is in scope, the Create step fails for every path, so the export fails
        // before the existing file is touched.
        fixtures::StepFaults noFile([](platform::FileStep s, const std::filesystem::path&) {
            return s == platform::FileStep::Create;
        });
        EXPECT_EQ(exportPicture(p), PictureExport::Failed);
    }
    EXPECT_EQ(fixtures::readFile(dir / "c.png"), "earlier");
    // An extension that names no known format makes savePicture return false.
    EXPECT_FALSE(savePicture(p, (dir / "x.nosuchformat").string(), ""));
}

// The first bytes of each format the export is checked for.
std::string magicOf(const std::filesystem::path& file) {
    // Only the first four bytes are compared against the formats' well-known signatures.
    const std::string head = fixtures::readFile(file).substr(0, 4);
    if (head == "\x89PNG")
        return "png";
    if (head.substr(0, 2) == "BM")
        return "bmp";
    // TIFF files open with either a little-endian or a big-endian header.
    if (head == std::string("II*\0", 4) || head == std::string("MM\0*", 4))
        return "tiff";
    if (head.substr(0, 3) == "\xFF\xD8\xFF")
        return "jpeg";
    return "other";
}

TEST(PictureTest, TheTypedExtensionChoosesTheFormatAndANameWithoutOneGetsTheType) {
    fixtures::TempDir dir("picture-export-names");
    Picture p = Picture::make(5, 4);
    struct Case {
        std::string typed, picked; // picked empty: the type the dialog starts on
        std::string written, format;
    };
    // A recognised typed extension wins over the picked type, in any case, so a.png picked as bmp
    // is still png. A name without one gets the picked type's extension, or png when none is
    // picked. The name "1.0" gets .png added because ".0" is not a picture extension.
    const std::vector<Case> cases = {
        {"a.png", "bmp", "a.png", "png"},   {"b.bmp", "png", "b.bmp", "bmp"},  {"c.TIFF", "png", "c.TIFF", "tiff"},
        {"d.jpg", "", "d.jpg", "jpeg"},     {"e", "png", "e.png", "png"},      {"f", "tiff", "f.tiff", "tiff"},
        {"g", "bmp", "g.bmp", "bmp"},       {"h", "", "h.png", "png"},         {"1.0", "png", "1.0.png", "png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " with " + c.picked);
        ModalScript script;
        script.choosePicture(dir / c.typed, c.picked);
        // The dialog is offered "tex" as its default name and png as its starting type.
        EXPECT_EQ(exportPicture(p, "tex"), PictureExport::Saved);
        ASSERT_EQ(script.requests().size(), 1u);
        EXPECT_EQ(script.requests()[0].defaultName, "tex");
        EXPECT_EQ(script.requests()[0].format, "png");
        ASSERT_TRUE(std::filesystem::exists(dir / c.written));
        EXPECT_EQ(magicOf(dir / c.written), c.format);
        if (c.written != c.typed) {
            // When an extension was added, no file appears under the bare typed name.
            EXPECT_FALSE(std::filesystem::exists(dir / c.typed));
        }
        // pictureTarget must name the same path the export actually wrote.
        EXPECT_EQ(pictureTarget(dir / c.typed, c.picked).path, dir / c.written);
    }

    // A name the dialog did not see (the type's extension added) is asked about before it is replaced.
    fixtures::writeFile(dir / "k.png", "earlier");
    ModalScript script;
    // The first round answers No to the replace question and so cancels; the second answers Yes
    // and replaces the file.
    script.choosePicture(dir / "k", "png").answerNo().choosePicture(dir / "k", "png").answerYes();
    EXPECT_EQ(exportPicture(p), PictureExport::Cancelled);
    EXPECT_EQ(fixtures::readFile(dir / "k.png"), "earlier");
    EXPECT_EQ(exportPicture(p), PictureExport::Saved);
    EXPECT_EQ(magicOf(dir / "k.png"), "png");
    // The question names k.png, the file with the added extension, and is shown once per round.
    EXPECT_EQ(script.shown(), std::vector<std::string>(2, "k.png already exists. Do you want to replace it?"));
}

// Whatever another user plants beside the picture's name is never written through.
TEST(PictureTest, AnExportNeverWritesThroughWhatAnotherUserPlantsBesideIt) {
    // Switching to two other user ids needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    using fixtures::SharedPlace;
    Picture p = Picture::make(5, 4);
    for (const auto& shared : fixtures::kSharedModes) {
        SCOPED_TRACE(shared.what);
        fixtures::TempDir dir("picture-planted");
        SharedPlace place(dir.path());
        // make returns an empty string when the shared directory was set up.
        ASSERT_EQ(place.make(shared.mode), "");
        const std::filesystem::path out = place.shared / "out.png";
        // The other user plants a link, named like the temporary file, that points at the owner's
        // notes.
        ASSERT_EQ(fixtures::asAnotherUser(SharedPlace::kOther,
                                          [&] { return fixtures::linkTo("mine/notes.txt")(out.string() + ".tmp~", place.root); }),
                  0);
        EXPECT_EQ(fixtures::asAnotherUser(SharedPlace::kMe, [&] { return savePicture(p, out.string(), "") ? 0 : 1; }), 0);
        EXPECT_EQ(fixtures::readFile(place.myNotes), "my notes");
        // The notes stay as they were, and out.png is a real PNG whose description starts with the
        // saving user's id.
        EXPECT_EQ(magicOf(out), "png");
        EXPECT_EQ(fixtures::standing(out).rfind("file of " + std::to_string(SharedPlace::kMe), 0), 0u)
            << fixtures::standing(out);
    }
}

TEST(PictureTest, AReplacedPictureKeepsItsModeGroupOwnerAndAcl) {
    Picture p = Picture::make(5, 4);
    for (const unsigned mode : fixtures::kReplacedModes) {
        SCOPED_TRACE(mode);
        fixtures::TempDir dir("picture-modes");
        fixtures::writeFile(dir / "out.png", "earlier");
        ::chmod((dir / "out.png").c_str(), mode);
        ASSERT_TRUE(savePicture(p, (dir / "out.png").string(), ""));
        EXPECT_EQ(fixtures::modeOf(dir / "out.png"), mode);
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    fixtures::TempDir dir("picture-kept");
    // The test expects an empty list, meaning notKept reports nothing, after each replacement by
    // savePicture yields a PNG.
    EXPECT_EQ(fixtures::notKept(
                  dir.path(), "out.png", [](const std::filesystem::path& f) { fixtures::writeFile(f, "earlier"); },
                  [&](const std::filesystem::path& f) { return savePicture(p, f.string(), "") && magicOf(f) == "png"; }),
              std::vector<std::string>{});
}

TEST(PictureTest, ControlsTakeANewSize) {
    struct Form : Window {
        Form() { setSize(300, 200); }
    } w;
    // With AnchorNone the canvas does not follow the window's size.
    auto* canvas = w.add<Canvas>("cv", Rect{0, 0, 50, 50}, AnchorNone);
    canvas->setSize(120, 90);
    EXPECT_EQ(canvas->rect(), (Rect{0, 0, 120, 90}));
    w.setSize(400, 300);
    w.layoutControls();
    // After the window grows and lays out again, the size set on the canvas still stands.
    EXPECT_EQ(canvas->rect(), (Rect{0, 0, 120, 90}));
}

} // namespace
