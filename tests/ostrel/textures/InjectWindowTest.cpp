// The texture injection window as the user drives it, offscreen: opened
// from the main window's "Inject", pictures dropped on its wells, the check
// boxes, "Inject" and every message, with the dialogs answered by the script.
#include "ostrel/browser/injectWindow.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/core/Runtime.h"
#include "tests/ostrel/browser/WindowFixture.h"
#include "tests/ostrel/textures/TextureMap.h"
#include "tests/support/TextFit.h"

#include <QFontInfo>
#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

using namespace ostrel;
using browser_test::settle;
using fixtures::BitmapSpec;
using platform::ui::dropOnCanvas;
using texture_test::image;
using texture_test::textureMap;

namespace {

// Four 4 x 4 squares of one colour each: DXT1 keeps them to within the
// RGB565 steps.
QImage quarters(int side = 8) {
    QImage img(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.setPixel(x, y, qRgb(x < side / 2 ? 200 : 40, y < side / 2 ? 180 : 60, (x < side / 2) == (y < side / 2) ? 90 : 230));
    return img;
}

QImage greyImage(int w, int h, int grey) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(grey, grey, grey));
    return img;
}

// An image whose range holds its whole chain of levels, num_mipmaps + 1 of
// them, as a game's bitmaps.map has it.
BitmapSpec chained(int format, int w, int h, int mipmaps) {
    BitmapSpec b = image(format, w, h, mipmaps);
    int64_t bytes = 0;
    for (int n = 0; n <= mipmaps; ++n)
        bytes += fixtures::levelBytes(format, std::max(w >> n, 1), std::max(h >> n, 1));
    b.pixels = fixtures::randomBytes(size_t(bytes), uint32_t(format * 77 + w));
    return b;
}

class InjectWindow : public browser_test::OstrelWindow {
protected:
    void SetUp() override {
        OstrelWindow::SetUp();
        BitmGlobals::createArrays();
    }
    void TearDown() override {
        if (auto* iw = platform::ui::detail::findImplicit(std::type_index(typeid(class injectWindow))))
            iw->close();
        settle();
    }
    // Loads a map with one bitm tag of these images and opens the injection
    // window for image `which`.
    class injectWindow& openFor(const std::vector<BitmapSpec>& images, int which = 0) {
        m = textureMap(dir.path(), {images});
        load(m.mapPath);
        OstrelWindow::open("bitm");
        select(m.spec.tags[1].name);
        w->textureimages->setListIndex(which);
        w->PushButton10->push();
        settle();
        class injectWindow& iw = injectWindow();
        before = m.bitmapsBytes();
        return iw;
    }
    std::filesystem::path savePng(const QImage& img, const std::string& name) {
        const auto p = dir / name;
        EXPECT_TRUE(img.save(QString::fromStdString(p.string()), "PNG"));
        return p;
    }
    const bitmsecondstruct& record(int which) const { return *BitmGlobals::second[size_t(which) + 1]; }
    texture_test::TextureMap m;
    std::string before;
};

TEST_F(InjectWindow, LayoutFollowsTheFormat) {
    struct Case {
        int format;
        std::string caption;
        int width;
        bool maskBox;
    };
    const std::vector<Case> cases = {{14, "Format: DXT1", 267, true},         {10, "Format: X8R8G8B8", 267, false},
                                     {6, "Format: R5G6B5", 267, false},       {11, "Format: A8R8G8B8", 516, false},
                                     {15, "Format: DXT2/DXT3", 516, false},   {16, "Format: DXT4/DXT5", 516, false},
                                     {8, "Format: A1R5G5B5", 516, false},     {17, "Format: P8", 516, false},
                                     {99, "Format: Unknown", 516, false}};
    std::vector<BitmapSpec> images;
    for (const Case& c : cases)
        images.push_back(image(c.format == 99 ? 14 : c.format, 8, 8, 1));
    images.back().format = 99;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].caption);
        class injectWindow& iw = i == 0 ? openFor(images, 0) : injectWindow();
        if (i > 0) {
            w->textureimages->setListIndex(int(i));
            w->PushButton10->push();
            settle();
        }
        EXPECT_TRUE(iw.isVisible());
        EXPECT_EQ(iw.formattext->text(), cases[i].caption);
        EXPECT_EQ(iw.width(), cases[i].width);
        EXPECT_EQ(iw.maskbox->visible(), cases[i].maskBox);
        EXPECT_EQ(iw.title(), "bitmap0");
    }
    // The "Mask" box widens a DXT1 window to show the mask well.
    w->textureimages->setListIndex(0);
    w->PushButton10->push();
    class injectWindow& iw = injectWindow();
    iw.maskbox->click();
    EXPECT_EQ(iw.width(), 515);
    iw.maskbox->click();
    EXPECT_EQ(iw.width(), 266);
    EXPECT_TRUE(script.shown().empty());
}

TEST_F(InjectWindow, DropsFillTheWells) {
    class injectWindow& iw = openFor({image(16, 8, 8, 2)});
    const QImage wide = quarters(8).scaled(256, 64);
    EXPECT_TRUE(dropOnCanvas(*iw.newTextureCanvas, &wide, {}));
    EXPECT_EQ(iw.newTextureImage.width(), 256); // kept at full size
    EXPECT_EQ(iw.newTextureImage.height(), 64);
    ASSERT_TRUE(iw.newTextureCanvas->hasBackdrop());
    EXPECT_EQ(iw.newTextureCanvas->backdrop().width(), 128); // shown squeezed into the well
    EXPECT_EQ(iw.newTextureCanvas->backdrop().height(), 128);
    EXPECT_TRUE(iw.newMaskImage.isNull());

    // A picture and an image file together: the file's picture wins.
    const auto png = savePng(greyImage(16, 16, 77), "mask.png");
    const QImage carried = greyImage(4, 4, 200);
    EXPECT_TRUE(dropOnCanvas(*iw.Canvas1, &carried, {png}));
    EXPECT_EQ(iw.newMaskImage.width(), 16);
    EXPECT_EQ(iw.newMaskImage.pixel(3, 3) & 0xFF, 77u);

    // Neither a picture nor an image: the well keeps what it has.
    const auto text = dir / "notes.txt";
    fixtures::writeFile(text, "not a picture");
    EXPECT_FALSE(dropOnCanvas(*iw.Canvas1, nullptr, {text}));
    EXPECT_FALSE(dropOnCanvas(*iw.Canvas1, nullptr, {dir / "missing.png"}));
    EXPECT_EQ(iw.newMaskImage.width(), 16);

    // Opening the window again empties the wells; the check boxes keep their state.
    iw.dxt45box->setValue(true);
    w->PushButton10->push();
    settle();
    EXPECT_TRUE(iw.newTextureImage.isNull());
    EXPECT_TRUE(iw.newMaskImage.isNull());
    EXPECT_FALSE(iw.newTextureCanvas->hasBackdrop());
    EXPECT_FALSE(iw.Canvas1->hasBackdrop());
    EXPECT_TRUE(iw.dxt45box->value());
}

// "Inject" writes the encoded picture into the image's range alone, hides
// the window, and the image previews back as the picture.
TEST_F(InjectWindow, InjectWritesTheImageAndItPreviewsBack) {
    for (int format : {14, 10, 6}) {
        SCOPED_TRACE(format);
        class injectWindow& iw = openFor({image(14, 8, 8, 1), chained(format, 8, 8, 2), image(16, 8, 8, 1)}, 1);
        const QImage pic = quarters();
        ASSERT_TRUE(dropOnCanvas(*iw.newTextureCanvas, &pic, {}));
        iw.PushButton1->push();
        settle();
        EXPECT_FALSE(iw.isVisible());
        EXPECT_TRUE(script.shown().empty());
        const std::string after = m.bitmapsBytes();
        const bitmsecondstruct rec = record(1);
        const auto outside = [&rec](const std::string& s) {
            return s.substr(0, size_t(rec.offset)) + s.substr(size_t(rec.offset + rec.size));
        };
        EXPECT_TRUE(outside(after) == outside(before));
        EXPECT_NE(after.substr(size_t(rec.offset), 32), before.substr(size_t(rec.offset), 32));

        // Selected again, the image reads the new bytes and previews as the picture.
        const auto read = TexturePage::readBitmapTag(m.map(), m.tag(1), m.built.magic);
        ASSERT_TRUE(read.replaced);
        const auto px = TexturePage::decodeForPreview(*BitmGlobals::second[2], BitmGlobals::binBuffer[2]->bin);
        ASSERT_TRUE(px);
        int worst = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const QRgb want = pic.pixel(x, y);
                const uint8_t* got = &px->pixels[size_t(4 * (y * 8 + x))];
                worst = std::max({worst, std::abs(got[2] - qRed(want)), std::abs(got[1] - qGreen(want)),
                                  std::abs(got[0] - qBlue(want))});
            }
        EXPECT_LE(worst, 8); // RGB565 steps
    }
}

TEST_F(InjectWindow, EightBitAlphaChangesDXT5Blocks) {
    std::vector<std::string> written;
    for (bool eight : {false, true}) {
        class injectWindow& iw = openFor({image(16, 4, 4, 2)});
        iw.dxt45box->setValue(eight);
        QImage mask(4, 4, QImage::Format_RGB32);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                mask.setPixel(x, y, y < 2 ? qRgb(255, 255, 255) : x == 3 && y == 3 ? qRgb(128, 128, 128) : qRgb(0, 0, 0));
        const QImage pic = greyImage(4, 4, 100);
        ASSERT_TRUE(dropOnCanvas(*iw.newTextureCanvas, &pic, {}));
        ASSERT_TRUE(dropOnCanvas(*iw.Canvas1, &mask, {}));
        iw.PushButton1->push();
        settle();
        EXPECT_FALSE(iw.isVisible());
        const std::string block = m.bitmapsBytes().substr(size_t(record(0).offset), 16);
        written.push_back(block);
        // Either way the grey pixel decodes to the alpha its palette chose.
        const PixelArray px = BitmGlobals::DecodeDXT45(4, 4, block);
        EXPECT_EQ(px[4 * 15 + 3], eight ? 255 - 146 : 255 - 153);
        EXPECT_EQ(px[3], 0);
        EXPECT_EQ(px[4 * 8 + 3], 255);
    }
    EXPECT_NE(written[0].substr(0, 8), written[1].substr(0, 8));
    EXPECT_EQ(written[0].substr(8), written[1].substr(8));
}

// Every case that writes nothing says why, and the window stays up.
TEST_F(InjectWindow, EachRefusalHasItsMessage) {
    struct Case {
        std::string what;
        BitmapSpec image;
        bool mask;
        int side;
        bool removeBitmaps;
        std::string message;
    };
    auto big = [] {
        BitmapSpec b = image(14, 8, 8, 3);
        b.size = 40; // the 8 x 8 and 4 x 4 levels fit; 16 x 16 ones do not
        return b;
    };
    const std::vector<Case> cases = {
        {"A8R8G8B8 without a mask", image(11, 8, 8, 2), false, 8, false,
         "This format takes its alpha from a mask: drop a mask on the New Mask well, then press Inject."},
        {"DXT2/DXT3 without a mask", image(15, 8, 8, 2), false, 8, false,
         "This format takes its alpha from a mask: drop a mask on the New Mask well, then press Inject."},
        {"DXT4/DXT5 without a mask", image(16, 8, 8, 2), false, 8, false,
         "This format takes its alpha from a mask: drop a mask on the New Mask well, then press Inject."},
        {"a format without an encoder", image(8, 8, 8, 2), true, 8, false,
         "Pictures can't be injected into an image of format A1R5G5B5."},
        {"levels below 2", image(14, 8, 8, 1), false, 8, false,
         "This bitmap records 1 mipmap levels, too few for any level to be written. Nothing was written."},
        {"no bitmaps.map", image(14, 8, 8, 2), false, 8, true, "The bitmaps.map file wasn't in the same folder as the map."},
        {"a picture too big for the image", big(), false, 16, false,
         "The picture needs 160 bytes with its mipmap levels, but this image has room for 40 bytes in bitmaps.map. "
         "Nothing was written; use a smaller picture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        class injectWindow& iw = openFor({c.image});
        const QImage pic = quarters(c.side);
        ASSERT_TRUE(dropOnCanvas(*iw.newTextureCanvas, &pic, {}));
        if (c.mask) {
            ASSERT_TRUE(dropOnCanvas(*iw.Canvas1, &pic, {}));
        }
        if (c.removeBitmaps)
            std::filesystem::remove(m.bitmapsPath);
        const size_t earlier = script.shown().size();
        iw.PushButton1->push();
        settle();
        EXPECT_EQ(std::vector<std::string>(script.shown().begin() + long(earlier), script.shown().end()),
                  std::vector<std::string>{c.message});
        EXPECT_TRUE(iw.isVisible());
        if (c.removeBitmaps) {
            EXPECT_FALSE(std::filesystem::exists(m.bitmapsPath));
        } else {
            EXPECT_TRUE(m.bitmapsBytes() == before);
        }
        EXPECT_EQ(iw.newTextureImage.width(), c.side);
    }
}

// A dropped image file's alpha becomes the picture's own mask, which the
// X8R8G8B8 injector writes as the first level's fourth byte.
TEST_F(InjectWindow, AnImageFilesAlphaReachesX8R8G8B8) {
    class injectWindow& iw = openFor({chained(10, 4, 4, 1)});
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(qRgba(10, 20, 30, 100));
    const auto png = savePng(img, "alpha.png");
    ASSERT_TRUE(dropOnCanvas(*iw.newTextureCanvas, nullptr, {png}));
    iw.PushButton1->push();
    settle();
    ASSERT_FALSE(iw.isVisible());
    const std::string px = m.bitmapsBytes().substr(size_t(record(0).offset), 4);
    EXPECT_EQ(px, std::string("\x1E\x14\x0A\x9B", 4)); // blue, green, red, 255 - 100
}

// Nothing to inject yet: "Inject" does nothing and says nothing.
TEST_F(InjectWindow, InjectWithoutATextureDoesNothing) {
    class injectWindow& iw = openFor({image(14, 8, 8, 2)});
    iw.PushButton1->push();
    settle();
    EXPECT_TRUE(iw.isVisible());
    EXPECT_TRUE(script.shown().empty());
    EXPECT_TRUE(m.bitmapsBytes() == before);
}

// While an injection hands control to the event loop, a second "Inject"
// and a drop are refused; the first one finishes as if alone.
TEST_F(InjectWindow, ASecondInjectOrADropWhileWritingIsRefused) {
    class injectWindow& iw = openFor({image(14, 64, 64, 2)});
    const QImage pic = quarters(64), other = greyImage(8, 8, 3);
    ASSERT_TRUE(dropOnCanvas(*iw.newTextureCanvas, &pic, {}));
    bool dropTaken = true, pressed = false;
    platform::setPumpInterval(0);
    platform::setEventPump([&] {
        if (pressed || !iw.injecting())
            return;
        pressed = true;
        iw.PushButton1->push();
        dropTaken = dropOnCanvas(*iw.newTextureCanvas, &other, {});
    });
    iw.PushButton1->push();
    platform::setEventPump(nullptr);
    platform::setPumpInterval(10000);
    settle();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(dropTaken);
    EXPECT_EQ(script.shown(), std::vector<std::string>{"A picture is already being injected. Wait until it is done."});
    EXPECT_FALSE(iw.isVisible());
    EXPECT_FALSE(m.bitmapsBytes() == before);
}

} // namespace

// "New Texture:", "Format:" and "New Mask:" are a size larger than the other
// controls, 12 to their 10, at every desktop text size, and show whole.
TEST_F(InjectWindow, TheLabelsAreLargerThanTheOtherControlsTwelveToTen) {
    class injectWindow& iw = openFor({image(15, 8, 8, 1)});
    for (int points : {9, 12}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        fixtures::DesktopFontSize desktop(points);
        const int controls = QFontInfo(iw.PushButton1->widget()->font()).pixelSize();
        for (platform::ui::Control* other : {(platform::ui::Control*)iw.maskbox, (platform::ui::Control*)iw.dxt45box})
            EXPECT_EQ(QFontInfo(other->widget()->font()).pixelSize(), controls) << other->name();
        for (platform::ui::StaticText* label : {iw.StaticText1, iw.formattext, iw.StaticText3}) {
            const double ratio = double(QFontInfo(label->widget()->font()).pixelSize()) / controls;
            EXPECT_NEAR(ratio, 12.0 / 10, 0.06) << label->text();
        }
        iw.setSize(516, iw.height());
        EXPECT_EQ(fixtures::listed(fixtures::cutTexts(iw)), "");
    }
}
