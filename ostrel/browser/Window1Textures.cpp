// The texture page of the main window: the images of the selected bitmap
// tag, DDS export and import, the preview with its full-size window, the
// picture export and the hand-over to the injection window. The work
// itself is the window-less TexturePage; here it meets the controls.
#include "ostrel/browser/Window1.h"

#include "platform/ui/DialogFolder.h"
#include "ostrel/browser/injectWindow.h"
#include "ostrel/browser/previewWindow.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/core/PathConfine.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

namespace ostrel {

using namespace platform::ui;

namespace {

// Record and pixel bytes of popup row `row`, either null when there is none.
std::shared_ptr<bitmsecondstruct> recordAt(int row) {
    const size_t i = static_cast<size_t>(row) + 1;
    return row >= 0 && i < BitmGlobals::second.size() ? BitmGlobals::second[i] : nullptr;
}

std::shared_ptr<bitmbufferstruct> bufferAt(int row) {
    const size_t i = static_cast<size_t>(row) + 1;
    return row >= 0 && i < BitmGlobals::binBuffer.size() ? BitmGlobals::binBuffer[i] : nullptr;
}

uint32_t channel(uint8_t v) { return v; }

// The name an export proposes: the tag name's last field, or none when that
// could not be a file name.
std::string exportName(const std::shared_ptr<Tag>& t) {
    if (!t)
        return {};
    const std::string name = HexToDecimal::lastField(t->name, "\\");
    return platform::confineTagPath(name, "").ok ? name : std::string();
}

} // namespace

void Window1::connectTextureControls() {
    textureimages->Change = [this] { textureimages_Change(); };
    PushButton5->Action = [this] { PushButton5_Action(); };
    PushButton7->Action = [this] { PushButton7_Action(); };
    PushButton8->Action = [this] { PushButton8_Action(); };
    previewcanvas->MouseDown = [this](int x, int y) { return previewcanvas_MouseDown(x, y); };
    PushButton9->Action = [this] { PushButton9_Action(); };
    PushButton10->Action = [this] { PushButton10_Action(); };
}

void Window1::decodebitmdata(const std::shared_ptr<Tag>& t) {
    if (!t || t->classA != "bitm" || !myMap || mapChanged())
        return;
    const platform::FolderItem map = *myMap;
    // This window's own magic: a rebuild may have read another map since.
    const double magic = myRealMap ? myRealMap->intMagic : HexToDecimal::globalmagic;
    const auto read = TexturePage::readBitmapTag(map, *t, magic);
    // A read overtaken by a later selection leaves the page to that one.
    if (read.superseded || !read.replaced)
        return;
    textureimages->DeleteAllRows();
    for (const auto& row : read.rows)
        textureimages->AddRow(row);
    if (!read.message.empty())
        WarningBox(read.message);
    if (!read.rows.empty())
        textureimages->setListIndex(0);
}

bool Window1::mapChanged() { return myRealMap && refusedAsChanged(*myRealMap); }

std::string Window1::formatIntToString(int32_t format) { return TexturePage::formatIntToString(format); }

int32_t Window1::firstImageFormat() {
    const auto rec = recordAt(0);
    return rec ? rec->format : 0;
}

void Window1::textureimages_Change() {
    const auto rec = recordAt(textureimages->ListIndex());
    if (rec)
        textureformatfield->setText("Format: " + formatIntToString(rec->format));
}

void Window1::PushButton5_Action() {
    const auto t = currentTag();
    const int row = textureimages->ListIndex();
    if (!myMap || !t || row < 0)
        return;
    const auto f = DialogFolder::program().chooseSaveFile({"dds"}, TexturePage::proposedName(*t, row));
    if (!f)
        return;
    const auto rec = recordAt(row);
    const auto buffer = bufferAt(row);
    if (!rec || !buffer || mapChanged())
        return;
    const std::string failed = TexturePage::extractTexture(*rec, *buffer, *f);
    if (!failed.empty())
        WarningBox(failed);
}

void Window1::PushButton7_Action() {
    const int row = textureimages->ListIndex();
    if (!myMap || !currentTag() || row < 0)
        return;
    const auto f = DialogFolder::program().chooseOpenFile({"dds"});
    if (!f || !f->exists())
        return;
    const auto rec = recordAt(row);
    if (!rec || !myMap || mapChanged())
        return;
    const auto imported = TexturePage::injectTexture(*myMap, *rec, *f, myRealMap.get());
    if (imported.changedOnDisk && myRealMap)
        tellChangedOnDisk(*myRealMap);
    else if (!imported.message.empty())
        WarningBox(imported.message);
}

void Window1::PushButton8_Action() {
    const int row = textureimages->ListIndex();
    // Held here: a selection made while the decoder yields replaces the arrays.
    const auto rec = recordAt(row);
    const auto buffer = bufferAt(row);
    if (!rec || mapChanged())
        return;
    const auto decoded = TexturePage::decodeForPreview(*rec, buffer ? std::string_view(buffer->bin) : std::string_view());
    if (!decoded)
        return;
    preview(decoded->pixels, decoded->width, decoded->height, decoded->alpha);
}

void Window1::preview(const PixelArray& pixels, int32_t width, int32_t height, bool alpha) {
    // Every pixel of both is set below.
    Picture colour = Picture::make(width, height, false);
    Picture display = Picture::make(width, height, false);
    if (colour.isNull() || display.isNull())
        return;
    if (pixels.size() < size_t(width) * size_t(height) * 4)
        return;
    const uint8_t* in = pixels.data();
    for (int32_t y = 0; y < height; ++y, in += size_t(width) * 4) {
        uint32_t* row = colour.scanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = in + 4 * size_t(x);
            row[x] = 0xFF000000u | channel(p[2]) << 16 | channel(p[1]) << 8 | channel(p[0]);
        }
        if (alpha) {
            // The display is the colour drawn through its mask onto black,
            // done here in the same pass: colour times alpha, rounded.
            uint8_t* maskRow = colour.mask().greyLine(y);
            uint32_t* shown = display.scanLine(y);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = in + 4 * size_t(x);
                const uint32_t a = p[3];
                maskRow[x] = static_cast<uint8_t>(255 - a);
                auto over = [a](uint32_t c) { const uint32_t v = c * a + 127; return (v + 1 + (v >> 8)) >> 8; };
                shown[x] = 0xFF000000u | over(p[2]) << 16 | over(p[1]) << 8 | over(p[0]);
            }
        }
        // Once a row: a row of even the largest texture takes microseconds.
        platform::yieldToEventLoop();
    }
    saveImage = colour;
    if (!alpha)
        display.drawPicture(colour, 0, 0);
    Picture small = Picture::make(128, 128);
    if (small.isNull())
        return;
    small.fill(255, 255, 255);
    small.drawPicture(display, 0, 0, 128, 128);
    previewcanvas->setBackdrop(small);
    previewImage = display;
    previewcanvas->widget()->update();
    PushButton9->setEnabled(true);
}

bool Window1::previewcanvas_MouseDown(int32_t, int32_t) {
    if (previewImage.isNull())
        return false;
    const auto t = currentTag();
    if (!t)
        return false;
    class previewWindow& w = previewWindow();
    w.myName = HexToDecimal::lastField(t->name, "\\");
    w.myPicture = previewImage;
    w.fitToPicture();
    w.show();
    return false;
}

void Window1::PushButton9_Action() {
    if (saveImage.isNull())
        return;
    const auto rec = recordAt(textureimages->ListIndex());
    if (!rec || mapChanged())
        return;
    const auto save = [](const Picture& picture, const std::string& name) {
        if (DialogFolder::program().choosePictureExport(picture, name) == PictureExport::Failed)
            WarningBox("The picture could not be saved.");
    };
    const std::string name = exportName(currentTag());
    if (TexturePage::exportsOnePicture(rec->format)) {
        save(saveImage, name);
        return;
    }
    Picture copy = Picture::make(saveImage.width(), saveImage.height());
    if (copy.isNull())
        return;
    copy.drawPicture(saveImage, 0, 0);
    save(copy, name);
    // The mask gets a name of its own, so that accepting both proposals keeps both pictures.
    save(saveImage.mask(), name.empty() ? name : name + " mask");
}

void Window1::PushButton10_Action() {
    const auto t = currentTag();
    if (!t)
        return;
    class injectWindow& w = injectWindow();
    w.myTag = t;
    const int row = textureimages->ListIndex();
    if (row < 0)
        return;
    w.mysecond = recordAt(row);
    w.refreshitall();
    w.show();
}

} // namespace ostrel
