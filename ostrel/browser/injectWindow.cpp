/*
 * Builds the texture injection window and carries out its one write. Pictures dropped on the two
 * canvases are kept at full size in newTextureImage and newMaskImage. "Inject" passes copies of
 * them, with the open map, to the BitmGlobals encoder that matches the record's format.
 * refreshitall runs on Open and clears both wells for each new record; it also bumps resets_, so
 * an injection under way can tell it has been overtaken. injecting_ refuses drops and a second
 * press while an encoder runs.
 */
#include "ostrel/browser/injectWindow.h"

#include "ostrel/browser/Window1.h"
#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/textures/Encoders.h"
#include "ostrel/textures/TexturePage.h"
#include "platform/ui/Modal.h"

namespace ostrel {

using namespace platform::ui;

namespace {

// Every control is anchored left and top, so resizing the window between its narrow and wide
// widths moves none of them.
constexpr unsigned kPlace = AnchorLeft | AnchorTop;

// Shown when "Inject" is pressed while this window, or any other injection that BitmGlobals
// reports, is still writing.
const char* const kBusy = "A picture is already being injected. Wait until it is done.";
const char* const kNeedsMask =
    "This format takes its alpha from a mask: drop a mask on the New Mask well, then press Inject.";

// The main window's open map, without making a main window when there is none.
std::optional<platform::FolderItem> openMap() {
    auto* main = existingInstance<class Window1>();
    return main ? main->myMap : std::nullopt;
}

} // namespace

injectWindow::injectWindow() {
    setTitle("Untitled");
    setSize(515, 232);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // The main window's "Inject" shows it once it has a record.
    setVisibleAtStart(false);
    // Each canvas sits 6 pixels inside its 140-pixel group box, and its 128-by-128 size matches
    // the picture that dropInto squeezes into it.
    StaticText1 = add<StaticText>("StaticText1", Rect{20, 46, 83, 20}, kPlace, "New Texture:");
    ImageWell1 = add<GroupBox>("ImageWell1", Rect{115, 46, 140, 140}, kPlace, "");
    newTextureCanvas = add<Canvas>("newTextureCanvas", Rect{121, 52, 128, 128}, kPlace);
    formattext = add<StaticText>("formattext", Rect{20, 14, 201, 20}, kPlace, "Format:");
    StaticText3 = add<StaticText>("StaticText3", Rect{267, 46, 83, 20}, kPlace, "New Mask:");
    ImageWell2 = add<GroupBox>("ImageWell2", Rect{362, 46, 140, 140}, kPlace, "");
    Canvas1 = add<Canvas>("Canvas1", Rect{368, 52, 128, 128}, kPlace);
    PushButton1 = add<PushButton>("PushButton1", Rect{180, 198, 69, 20}, kPlace, "Inject");
    maskbox = add<CheckBox>("maskbox", Rect{20, 166, 51, 20}, kPlace, "Mask");
    dxt45box = add<CheckBox>("dxt45box", Rect{20, 192, 113, 20}, kPlace, "Eight Bit Alpha");
    // The labels are a size larger than the other controls, 12 to their 10.
    for (StaticText* label : {StaticText1, formattext, StaticText3})
        label->setTextSize((label->textSize() * 12 + 5) / 10);
    // dxt45box gets no handler: its value is read only when a format-16 image is encoded.
    PushButton1->Action = [this] { PushButton1_Action(); };
    maskbox->Action = [this] { maskbox_Action(); };
    // Drop targets are registered once, at construction; refreshitall later clears only the
    // backdrops, not the registration.
    newTextureCanvas_Open();
    Canvas1_Open();
}

// Unlike the existingInstance lookup in openMap, this accessor makes the window if there is none
// yet.
class injectWindow& injectWindow() { return implicitInstance<class injectWindow>(); }

void injectWindow::refreshitall() {
    if (!mysecond)
        return;
    // Any PushButton1_Action that started before this reset now sees a different count and leaves
    // the fresh state alone.
    ++resets_;
    const int32_t format = mysecond->format;
    formattext->setText("Format: " + TexturePage::formatIntToString(format));
    // Formats 14, 10 and 6 start at width 267, which shows only the texture well; the mask well
    // begins at 362. Format 14 also shows maskbox, whose handler widens the window to 515 when it
    // is checked.
    const bool narrow = format == 14 || format == 10 || format == 6;
    setSize(narrow ? 267 : 516, height());
    maskbox->setVisible(format == 14);
    // Pictures dropped for the previous record are dropped here, so they cannot be injected into
    // this one.
    newTextureImage = Picture();
    newMaskImage = Picture();
    Canvas1->clearBackdrop();
    newTextureCanvas->clearBackdrop();
    if (myTag)
        setTitle(HexToDecimal::lastField(myTag->name, "\\"));
}

void injectWindow::newTextureCanvas_Open() {
    acceptPictureDrops(*newTextureCanvas, {"special/any"},
                       [this](const DroppedItem& item) { return newTextureCanvas_DropObject(item); });
}

void injectWindow::Canvas1_Open() {
    acceptPictureDrops(*Canvas1, {"special/any"}, [this](const DroppedItem& item) { return Canvas1_DropObject(item); });
}

bool injectWindow::newTextureCanvas_DropObject(const DroppedItem& item) {
    return dropInto(newTextureImage, *newTextureCanvas, item);
}

bool injectWindow::Canvas1_DropObject(const DroppedItem& item) { return dropInto(newMaskImage, *Canvas1, item); }

// Returns true if either the dropped picture or the dropped file supplied an image. When an item
// carries both, the file's picture is taken second and is the one kept.
bool injectWindow::dropInto(Picture& property, Canvas& well, const DroppedItem& item) {
    // The encoder running holds the pictures it was given; a drop now is refused.
    if (injecting_)
        return false;
    bool took = false;
    auto take = [&](const Picture& p) {
        property = p;
        // Shown squeezed into the well; the property keeps the full size.
        Picture shown = Picture::make(128, 128);
        shown.drawPicture(p, 0, 0, 128, 128);
        well.setBackdrop(shown);
        took = true;
    };
    // A null picture or one of zero width or height is ignored; the file, if any, may still supply
    // one.
    if (!item.picture.isNull() && item.picture.width() > 0 && item.picture.height() > 0)
        take(item.picture);
    if (item.file && item.file->exists()) {
        const Picture opened = openPicture(*item.file);
        if (!opened.isNull())
            take(opened);
    }
    return took;
}

// Writes only when there is a texture, an open map and a record, the map is unchanged, and the
// format is one of 6, 10, 11, 14, 15 or 16. Anything else returns at once, with a warning or
// silently.
void injectWindow::PushButton1_Action() {
    if (injecting_ || BitmGlobals::injectionRunning()) {
        WarningBox(kBusy);
        return;
    }
    // Held here: the main window may hand over another record meanwhile.
    const std::shared_ptr<bitmsecondstruct> rec = mysecond;
    const std::optional<platform::FolderItem> map = openMap();
    if (newTextureImage.isNull() || !map || !rec)
        return;
    // The record was read from the main window's map.
    if (auto* main = existingInstance<class Window1>(); main && main->mapChanged())
        return;
    const int32_t format = rec->format;
    const bool hasMask = !newMaskImage.isNull();
    // Formats 11, 15 and 16 require a mask. Format 14 works without one, because the blank mask is
    // made below.
    if ((format == 11 || format == 15 || format == 16) && !hasMask) {
        WarningBox(kNeedsMask);
        return;
    }
    // After this test the switch's default case can only be format 16.
    if (format != 10 && format != 11 && format != 6 && format != 14 && format != 15 && format != 16) {
        WarningBox("Pictures can't be injected into an image of format " + TexturePage::formatIntToString(format) + ".");
        return;
    }
    injecting_ = true;
    // Snapshot of the reset count, compared once the encoder returns.
    const unsigned resets = resets_;
    Picture texture = newTextureImage;
    Picture mask = hasMask ? newMaskImage : Picture();
    const double offset = double(rec->offset);
    PixelWrite done;
    switch (format) {
    case 10: done = BitmGlobals::injectX8R8G8B8(*rec, texture, &*map); break;
    case 11: done = BitmGlobals::injectA8R8G8B8(*rec, texture, mask, &*map); break;
    case 6: done = BitmGlobals::injectR5G6B5(*rec, texture, &*map); break;
    case 14:
        // Without a mask every block is opaque: only pure white is transparent.
        if (!hasMask)
            mask = Picture::make(texture.width(), texture.height());
        done = BitmGlobals::rgbPicToDXT1Pic(texture, offset, rec->num_mipmaps, mask, &*map, rec->size);
        break;
    case 15: done = BitmGlobals::rgbPicToDXT23Pic(texture, offset, rec->num_mipmaps, mask, &*map, rec->size); break;
    default:
        // The eight-bit-alpha box matters only here, for format 16.
        done = BitmGlobals::rgbPicToDXT45Pic(texture, offset, rec->num_mipmaps, mask, dxt45box->value(), &*map,
                                             rec->size);
        break;
    }
    injecting_ = false;
    // The result is not copied back into the pictures of the new record, but any message from the
    // encoder is still shown.
    if (resets != resets_) {
        // Reset for another image meanwhile: that one starts afresh.
        if (!done.message.empty())
            WarningBox(done.message);
        return;
    }
    if (format >= 14) {
        // The encoders leave their last level in the pictures they were given.
        newTextureImage = texture;
        // Only a mask the user dropped is replaced. The blank mask made for format 14 is never
        // kept, so newMaskImage stays null.
        if (hasMask)
            newMaskImage = mask;
    }
    // On failure the window stays open with its pictures, ready for another try; success hides it.
    if (!done.message.empty()) {
        WarningBox(done.message);
        return;
    }
    hide();
}

// Unchecked gives 266, showing only the texture well; checked gives 266 + 249 = 515, showing the
// mask well as well.
void injectWindow::maskbox_Action() { setSize(266 + 249 * HexToDecimal::boolToInt(maskbox->value()), height()); }

} // namespace ostrel
