// The texture page as the user drives it, offscreen, every dialog answered
// by the script.
#include "ostrel/browser/injectWindow.h"
#include "ostrel/browser/previewWindow.h"
#include "tests/support/KeyPresses.h"
#include "platform/core/FileReplace.h"
#include "tests/ostrel/browser/WindowFixture.h"
#include "tests/support/FileSteps.h"
#include "tests/ostrel/textures/TextureMap.h"

#include <QImage>

#include <filesystem>

using namespace ostrel;
using browser_test::settle;
using fixtures::BitmapSpec;
using texture_test::image;
using texture_test::textureMap;

namespace {

BitmapSpec gradient(int format, int w, int h) {
    BitmapSpec b;
    b.format = int16_t(format);
    b.width = int16_t(w);
    b.height = int16_t(h);
    b.pixels = fixtures::gradientPixels(format, w, h);
    return b;
}

class TexturePageWindow : public browser_test::OstrelWindow {
protected:
    void SetUp() override {
        OstrelWindow::SetUp();
        BitmGlobals::createArrays();
    }
    void TearDown() override {
        for (auto type : {std::type_index(typeid(class previewWindow)), std::type_index(typeid(class injectWindow))})
            if (auto* w = platform::ui::detail::findImplicit(type))
                w->close();
        settle();
    }
    // Loads a map of these bitm tags and selects tag `which`.
    void open(const std::vector<std::vector<BitmapSpec>>& tags, size_t which = 0) {
        m = textureMap(dir.path(), tags);
        load(m.mapPath);
        OstrelWindow::open("bitm");
        select(m.spec.tags[which + 1].name);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int r = 0; r < w->textureimages->ListCount(); ++r)
            out.push_back(w->textureimages->List(r));
        return out;
    }
    texture_test::TextureMap m;
};

TEST_F(TexturePageWindow, SelectingABitmapTagListsItsImages) {
    BitmapSpec odd = image(7, 4, 4);
    open({{image(14, 256, 256), image(16, 128, 128), odd}});
    EXPECT_EQ(w->PagePanel1->value(), 1);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1: 256x256", "2: 128x128", "3: 4x4"}));
    EXPECT_EQ(w->textureimages->ListIndex(), 0);
    EXPECT_EQ(w->textureformatfield->text(), "Format: DXT1");
    EXPECT_FALSE(w->PushButton9->enabled());
    w->textureimages->setListIndex(1);
    EXPECT_EQ(w->textureformatfield->text(), "Format: DXT4/DXT5");
    w->textureimages->setListIndex(2);
    EXPECT_EQ(w->textureformatfield->text(), "Format: Unknown");
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(TexturePageWindow, MissingOrDamagedFilesAreReportedOnThePage) {
    m = textureMap(dir.path(), {{image(14, 8, 8)}});
    std::filesystem::remove(m.bitmapsPath);
    load(m.mapPath);
    OstrelWindow::open("bitm");
    select(m.spec.tags[1].name);
    EXPECT_EQ(script.shown(), std::vector<std::string>{
                                  "Please make sure your bitmaps.map file is in the same folder as the map."});
    EXPECT_EQ(w->textureimages->ListCount(), 0);

    // A record whose pixel data runs past bitmaps.map.
    script.clear();
    fixtures::writeFile(m.bitmapsPath, m.bitmaps.substr(0, 70));
    select("bitm");
    select(m.spec.tags[1].name);
    ASSERT_EQ(script.shown().size(), 1u);
    EXPECT_EQ(script.shown()[0], "This bitmap tag is damaged: the pixel data of image 1 lies outside bitmaps.map.");
    EXPECT_EQ(w->textureimages->ListCount(), 0);
}

TEST_F(TexturePageWindow, ExtractTextureSavesTheSelectedImage) {
    open({{image(14, 16, 16), image(11, 8, 4)}});
    w->textureimages->setListIndex(1);
    const auto out = dir / "picked.dds";
    script.chooseFile(out);
    w->PushButton5->push();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].kind, platform::ui::ModalKind::SaveFile);
    EXPECT_EQ(script.requests()[0].defaultName, "bitmap0.2.dds");
    EXPECT_EQ(script.requests()[0].fileTypes, std::vector<std::string>{"dds"});
    const std::string f = fixtures::readFile(out);
    EXPECT_EQ(f.size(), 128u + 8 * 4 * 4);
    EXPECT_EQ(f.substr(128), image(11, 8, 4).pixels);

    // A write that fails says so and keeps the earlier file.
    platform::setFileStepFaultHook([](platform::FileStep s, const std::filesystem::path&) {
        return s == platform::FileStep::Create;
    });
    script.chooseFile(out);
    w->textureimages->setListIndex(0);
    w->PushButton5->push();
    platform::setFileStepFaultHook(nullptr);
    EXPECT_EQ(script.shown(), std::vector<std::string>{"The DDS file could not be written."});
    EXPECT_EQ(fixtures::readFile(out), f);

    script.cancel();
    w->PushButton5->push();
    EXPECT_TRUE(script.unexpected().empty());
}

TEST_F(TexturePageWindow, InjectTextureChecksFirstAndWritesOnlyWhenAllIsWell) {
    open({{image(14, 8, 8)}});
    const int32_t size = BitmGlobals::second[1]->size;
    const std::string mapBefore = m.mapBytes(), bitmapsBefore = m.bitmapsBytes();
    fixtures::writeFile(dir / "wrong.dds", fixtures::ddsFile("DXT3", 8, 8, std::string(size_t(size), 'q')));
    script.chooseFile(dir / "wrong.dds");
    w->PushButton7->push();
    EXPECT_EQ(script.shown(), std::vector<std::string>{"Image being Injected must be DXT2 or DXT3."});
    EXPECT_EQ(m.mapBytes(), mapBefore);
    EXPECT_EQ(m.bitmapsBytes(), bitmapsBefore);

    // bitmaps.map gone: refused before the record is written.
    script.clear();
    fixtures::writeFile(dir / "right.dds", fixtures::ddsFile("DXT1", 4, 16, std::string(size_t(size), 'r')));
    std::filesystem::rename(m.bitmapsPath, dir / "elsewhere");
    script.chooseFile(dir / "right.dds");
    w->PushButton7->push();
    EXPECT_EQ(script.shown(), std::vector<std::string>{"The bitmaps.map file could not be found"});
    EXPECT_EQ(m.mapBytes(), mapBefore);

    script.clear();
    std::filesystem::rename(dir / "elsewhere", m.bitmapsPath);
    script.chooseFile(dir / "right.dds");
    w->PushButton7->push();
    EXPECT_TRUE(script.shown().empty());
    EXPECT_EQ(m.bitmapsBytes().substr(64, size_t(size)), std::string(size_t(size), 'r'));
    EXPECT_NE(m.mapBytes(), mapBefore);
    // The row keeps its text until the tag is selected again.
    EXPECT_EQ(rows(), std::vector<std::string>{"1: 8x8"});
}

// Export proposes the tag's last field on PNG; the typed extension, or the
// picked type for a name without one, decides what is written.
TEST_F(TexturePageWindow, ExportProposesTheTagNameAsPngAndWritesWhatTheNameSays) {
    open({{gradient(14, 16, 16)}, {gradient(16, 8, 8)}});
    w->PushButton8->push();
    const auto head = [](const std::filesystem::path& f) { return fixtures::readFile(f).substr(0, 4); };
    script.choosePicture(dir / "x.png", "bmp");
    w->PushButton9->push();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].defaultName, "bitmap0");
    EXPECT_EQ(script.requests()[0].format, "png");
    EXPECT_EQ(head(dir / "x.png"), "\x89PNG");
    script.clear();
    script.choosePicture(dir / "y", "tiff");
    w->PushButton9->push();
    EXPECT_FALSE(std::filesystem::exists(dir / "y"));
    EXPECT_EQ(head(dir / "y.tiff"), std::string("II*\0", 4));
    script.clear();
    script.chooseFile(dir / "z");
    w->PushButton9->push();
    EXPECT_EQ(head(dir / "z.png"), "\x89PNG");

    // The copy and the mask: two names, so that both proposals can be kept.
    select(m.spec.tags[2].name);
    w->PushButton8->push();
    script.clear();
    script.chooseFile(dir / "bitmap1").chooseFile(dir / "bitmap1 mask");
    w->PushButton9->push();
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.requests()[0].defaultName, "bitmap1");
    EXPECT_EQ(script.requests()[1].defaultName, "bitmap1 mask");
    EXPECT_EQ(head(dir / "bitmap1.png"), "\x89PNG");
    EXPECT_EQ(head(dir / "bitmap1 mask.png"), "\x89PNG");
    EXPECT_TRUE(script.shown().empty());
}

// The DXT5 gradient: colour across, alpha rising down the image.
TEST_F(TexturePageWindow, PreviewShowsColourThroughAlphaAndExportsCopyThenMask) {
    open({{gradient(16, 64, 32), gradient(14, 256, 256), image(17, 8, 8)}});
    w->PushButton8->push();
    ASSERT_FALSE(w->saveImage.isNull());
    EXPECT_EQ(w->saveImage.width(), 64);
    EXPECT_EQ(w->saveImage.height(), 32);
    ASSERT_TRUE(w->saveImage.hasMask());
    EXPECT_FALSE(w->previewImage.hasMask());
    EXPECT_TRUE(w->PushButton9->enabled());
    ASSERT_TRUE(w->previewcanvas->hasBackdrop());
    EXPECT_EQ(w->previewcanvas->backdrop().width(), 128);
    EXPECT_EQ(w->previewcanvas->backdrop().height(), 128);

    const auto decoded = BitmGlobals::DecodeDXT45(32, 64, BitmGlobals::binBuffer[1]->bin);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {63, 0}, {10, 20}, {63, 31}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const size_t k = 4 * (size_t(y) * 64 + x);
        const int r = decoded[k + 2], g = decoded[k + 1], b = decoded[k], a = decoded[k + 3];
        EXPECT_EQ(w->saveImage.pixel(x, y), 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        EXPECT_EQ(w->saveImage.image().pixel(x, y), w->saveImage.pixel(x, y));
        const uint32_t grey = uint32_t(255 - a);
        auto mask = w->saveImage;
        EXPECT_EQ(mask.mask().pixel(x, y), 0xFF000000u | grey * 0x010101u);
        const uint32_t shown = w->previewImage.pixel(x, y);
        EXPECT_NEAR(int((shown >> 16) & 0xFF), r * a / 255, 1);
        EXPECT_NEAR(int(shown & 0xFF), b * a / 255, 1);
    }

    // The display is the colour drawn through its mask onto black, pixel for pixel.
    auto black = platform::ui::Picture::make(64, 32);
    black.drawPicture(w->saveImage, 0, 0);
    EXPECT_EQ(black.image(), w->previewImage.image());

    // Export: the 32-bit copy first, then the mask, in formats the writer offers.
    script.chooseFile(dir / "copy.tif").chooseFile(dir / "mask.png");
    w->PushButton9->push();
    ASSERT_EQ(script.requests().size(), 2u);
    EXPECT_EQ(script.requests()[0].kind, platform::ui::ModalKind::ExportPicture);
    QImage copy(QString::fromStdString((dir / "copy.tif").string())), mask(QString::fromStdString((dir / "mask.png").string()));
    ASSERT_FALSE(copy.isNull());
    ASSERT_FALSE(mask.isNull());
    EXPECT_EQ(copy.size(), QSize(64, 32));
    EXPECT_EQ(qGray(mask.pixel(5, 31)), 255 - decoded[4 * (31 * 64 + 5) + 3]);
    EXPECT_EQ(qGray(mask.pixel(5, 0)), 255 - decoded[4 * 5 + 3]);
    // The copy is the colour drawn through the mask onto the new picture.
    EXPECT_EQ(copy.pixel(63, 31) & 0xFFFFFF, w->saveImage.pixel(63, 31) & 0xFFFFFF);

    // A cancelled first dialog still opens the second; a failed one says so.
    script.clear();
    fixtures::writeFile(dir / "keep.png", "earlier");
    script.cancel().chooseFile(dir / "keep.png");
    {
        // The file beside it cannot be made.
        fixtures::StepFaults noFile([](platform::FileStep s, const std::filesystem::path&) {
            return s == platform::FileStep::Create;
        });
        w->PushButton9->push();
    }
    EXPECT_EQ(script.requests().size(), 3u); // two dialogs and the message
    EXPECT_EQ(script.shown(), std::vector<std::string>{"The picture could not be saved."});
    EXPECT_EQ(fixtures::readFile(dir / "keep.png"), "earlier");

    // DXT1: no mask, one picture.
    script.clear();
    w->textureimages->setListIndex(1);
    w->PushButton8->push();
    EXPECT_FALSE(w->saveImage.hasMask());
    EXPECT_EQ(w->saveImage.width(), 256);
    script.chooseFile(dir / "one.png");
    w->PushButton9->push();
    EXPECT_EQ(script.requests().size(), 1u);
    EXPECT_TRUE(QImage(QString::fromStdString((dir / "one.png").string())).size() == QSize(256, 256));

    // A format without a decoder changes nothing; Export still works on the
    // last preview and, for that selection, exports the copy and a mask.
    script.clear();
    w->textureimages->setListIndex(2);
    const QImage before = w->previewcanvas->backdrop().image();
    w->PushButton8->push();
    EXPECT_EQ(w->saveImage.width(), 256);
    EXPECT_EQ(w->previewcanvas->backdrop().image(), before);
    script.cancel().cancel();
    w->PushButton9->push();
    EXPECT_EQ(script.requests().size(), 2u);
}

TEST_F(TexturePageWindow, AClickOnThePreviewOpensItFullSizeAndAClickThereClosesIt) {
    open({{gradient(11, 96, 80)}});
    w->previewcanvas->click(5, 5); // before any preview: nothing
    settle();
    EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class previewWindow))), nullptr);

    w->PushButton8->push();
    w->previewcanvas->click(5, 5);
    auto* found = platform::ui::detail::findImplicit(std::type_index(typeid(class previewWindow)));
    ASSERT_NE(found, nullptr);
    auto& pw = static_cast<class previewWindow&>(*found);
    EXPECT_TRUE(pw.isVisible());
    // As it is shown, before anything activates it (without a window
    // manager nothing may), it shows the full-size picture.
    EXPECT_FALSE(pw.activatedSinceShown());
    EXPECT_EQ(pw.title(), "bitmap0");
    EXPECT_EQ(QSize(pw.width(), pw.height()), QSize(96, 80));
    EXPECT_EQ(pw.Canvas1->rect(), (platform::ui::Rect{0, 0, 96, 80}));
    EXPECT_TRUE(pw.Canvas1->hasBackdrop());
    settle();
    if (!pw.activatedSinceShown())
        pw.activate(); // as the window system does when it comes to the front
    EXPECT_EQ(pw.title(), "bitmap0");
    EXPECT_EQ(pw.width(), 96);
    EXPECT_EQ(pw.height(), 80);
    EXPECT_EQ(pw.Canvas1->rect().width, 96);
    EXPECT_EQ(pw.myPicture.image(), w->previewImage.image());
    pw.Canvas1->click(3, 3);
    settle();
    EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class previewWindow))), nullptr);

    // With a class folder selected instead of a tag: nothing.
    select("bitm");
    w->previewcanvas->click(5, 5);
    settle();
    EXPECT_EQ(platform::ui::detail::findImplicit(std::type_index(typeid(class previewWindow))), nullptr);
}

// By keyboard alone: Space on "Preview", Tab to the small preview, Space
// or Return opens the preview window, and Escape closes it.
TEST_F(TexturePageWindow, ThePreviewOpensAndClosesByKeyboard) {
    open({{gradient(11, 96, 80)}});
    ASSERT_TRUE(uitest::bringToFront(*w));
    w->PushButton8->widget()->setFocus();
    EXPECT_EQ(uitest::pressKeys("Space, Tab"), "");
    EXPECT_EQ(uitest::focused(), w->previewcanvas->widget());
    for (const char* key : {"Space", "Return"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(uitest::bringToFront(*w));
        EXPECT_EQ(uitest::pressKeys(key), "");
        settle();
        auto* pw = platform::ui::existingInstance<class previewWindow>();
        ASSERT_NE(pw, nullptr);
        ASSERT_TRUE(pw->isVisible());
        ASSERT_TRUE(uitest::bringToFront(*pw));
        EXPECT_EQ(pw->title(), "bitmap0");
        EXPECT_EQ(uitest::pressKeys("Esc"), "");
        settle();
        EXPECT_EQ(platform::ui::existingInstance<class previewWindow>(), nullptr);
    }
}

TEST_F(TexturePageWindow, InjectHandsTheTagAndRecordToTheInjectionWindow) {
    open({{image(14, 8, 8), image(16, 8, 8)}});
    w->textureimages->setListIndex(1);
    w->PushButton10->push();
    settle();
    class injectWindow& iw = injectWindow();
    EXPECT_TRUE(iw.isVisible());
    EXPECT_EQ(iw.mysecond, BitmGlobals::second[2]);
    ASSERT_TRUE(iw.myTag);
    EXPECT_EQ(iw.myTag->name, m.spec.tags[1].name);
    EXPECT_EQ(iw.title(), "bitmap0");

    // No image selected: the tag alone, the window neither refreshed nor shown.
    iw.close();
    settle();
    w->textureimages->setListIndex(-1);
    w->PushButton10->push();
    settle();
    class injectWindow& again = injectWindow();
    EXPECT_FALSE(again.isVisible());
    EXPECT_TRUE(again.myTag);
    EXPECT_FALSE(again.mysecond);
}

} // namespace
