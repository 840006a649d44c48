// The texture injection window: a picture (and, for formats with alpha, a
// mask) dropped on its wells replaces the pixel data of one bitmap image in
// bitmaps.map, encoded in the image's own format with its mipmap levels.
// The main window's "Inject" gives it the tag and the image record.
#pragma once

#include "ostrel/mapfile/Tag.h"
#include "ostrel/textures/BitmRecords.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Picture.h"
#include "platform/ui/PictureDrop.h"
#include "platform/ui/Window.h"

#include <memory>

namespace ostrel {

class injectWindow : public platform::ui::Window {
public:
    injectWindow();

    std::shared_ptr<Tag> myTag;
    platform::ui::Picture newTextureImage; // full size; null until dropped
    platform::ui::Picture newMaskImage;
    std::shared_ptr<bitmsecondstruct> mysecond;

    platform::ui::StaticText* StaticText1 = nullptr;
    platform::ui::GroupBox* ImageWell1 = nullptr;
    platform::ui::Canvas* newTextureCanvas = nullptr;
    platform::ui::StaticText* formattext = nullptr;
    platform::ui::StaticText* StaticText3 = nullptr;
    platform::ui::GroupBox* ImageWell2 = nullptr;
    platform::ui::Canvas* Canvas1 = nullptr;
    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::CheckBox* maskbox = nullptr;
    platform::ui::CheckBox* dxt45box = nullptr;

    // Resets the window for mysecond and myTag; nothing while mysecond is empty.
    void refreshitall();

    void newTextureCanvas_Open();
    bool newTextureCanvas_DropObject(const platform::ui::DroppedItem& item);
    bool Canvas1_DropObject(const platform::ui::DroppedItem& item);
    void Canvas1_Open();
    void PushButton1_Action();
    void maskbox_Action();

    // True while "Inject" is writing.
    bool injecting() const { return injecting_; }

protected:
    void Open() override { refreshitall(); }

private:
    bool dropInto(platform::ui::Picture& property, platform::ui::Canvas& well, const platform::ui::DroppedItem& item);
    bool injecting_ = false;
    // Counts resets, so that an injection overtaken by one leaves the new state alone.
    unsigned resets_ = 0;
};

class injectWindow& injectWindow();

} // namespace ostrel
