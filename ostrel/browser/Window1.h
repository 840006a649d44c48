// Ostrel's main window: the open map, its captions, the tag list by class,
// the meta offset field and the buttons of every tag action.
//
// There is one Window1, reached through the function of the same name; as
// with `struct stat`, write `class Window1` where the type is meant.
#pragma once

#include "ostrel/mapfile/HexToDecimal.h"
#include "ostrel/mapfile/Map.h"
#include "ostrel/mapfile/RawModel.h"
#include "ostrel/mapfile/Tag.h"
#include "ostrel/textures/BitmGlobals.h"
#include "platform/core/FolderItem.h"
#include "platform/core/MemoryBlock.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class Window1 : public platform::ui::Window, public MapInfoReceiver {
public:
    Window1();
    ~Window1() override;

    // The open map: its file and the map read from it; empty until a map is loaded.
    std::optional<platform::FolderItem> myMap;
    double magic = 0;
    platform::ui::Picture previewImage;
    platform::ui::Picture saveImage;
    std::shared_ptr<Map> myRealMap;
    // The tags of the map this window loaded, by class and name: the same Tag
    // objects as myRealMap's. It is the program-wide tagDict until another
    // map is read into the program-wide tables (the rebuild's source map adds
    // its tags there); from then on it is a dictionary of this map's own.
    std::shared_ptr<TagDict> myTagDict;

    static std::string nameToRealName(const std::string& name);
    void refreshListBox();
    void loadFile(const platform::FolderItem& f);
    std::shared_ptr<Tag> currentTag();
    void decodebitmdata(const std::shared_ptr<Tag>& t);
    std::string formatIntToString(int32_t format);
    static std::string realNameForTag(const std::string& cls);

    void showMapInfo(const std::string& displayName, double magic, int32_t tagCount) override;
    // A sheet on this window, the map's.
    bool tellRefusedAsChanged(const std::string& message, const std::string& informative) override;

    // Handlers.
    void PushButton1_Action();
    void ListBox1_ExpandRow(int32_t row);
    bool ListBox1_CompareRows(int32_t row1, int32_t row2, int32_t column, int32_t& result);
    void ListBox1_Change();
    bool metatext_KeyDown(const std::string& key);
    void PushButton2_Action();
    void PushButton3_Action();
    void PushButton4_Action();
    void PushButton6_Action();

    // Meta extraction: always returns no range.
    std::shared_ptr<OffsetRange> saveMeta(const std::shared_ptr<Tag>& tag, bool recursive,
                                          const std::string& folderPath, int32_t offsetOverride,
                                          int32_t sizeOverride);
    std::shared_ptr<platform::MemoryBlock> getInts(int32_t offset, int32_t count);
    bool isOffset(double v);
    bool isID(int32_t v);
    bool isTag(int32_t c);
    std::shared_ptr<Tag> tagForID(double id);
    // Rewrites the pointers of the meta already at t's place; nothing calls it.
    void injectMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t);
    void EditField1_TextChange();

    // The texture page (Window1Textures.cpp).
    void textureimages_Change();
    void PushButton5_Action();
    void PushButton7_Action();
    void PushButton8_Action();
    bool previewcanvas_MouseDown(int32_t x, int32_t y);
    void PushButton9_Action();
    void PushButton10_Action();
    void preview(const PixelArray& pixels, int32_t width, int32_t height, bool alpha);
    // True, after saying so, when the loaded map changed on disk since it was read.
    bool mapChanged();

    // The items of the window's menu bar, by name.
    platform::ui::Menu* FileMenu();
    platform::ui::Menu* EditMenu();
    platform::ui::MenuItem* EditUndo();
    platform::ui::MenuItem* EditCut();
    platform::ui::MenuItem* EditCopy();
    platform::ui::MenuItem* EditPaste();
    platform::ui::MenuItem* EditClear();
    platform::ui::MenuItem* FileBatchExtract();
    platform::ui::MenuItem* FileMapRebuild();
    platform::ui::MenuItem* FileQuit();

    // The outcome of the last "Save Offsets": empty when it succeeded or did
    // nothing, else what went wrong (also shown to the user).
    std::string lastSaveError;

    // Controls, in the order they are made.
    platform::ui::PushButton* PushButton1 = nullptr;
    platform::ui::StaticText* mapname = nullptr;
    platform::ui::ListBox* ListBox1 = nullptr;
    platform::ui::StaticText* magictext = nullptr;
    platform::ui::StaticText* tagCountField = nullptr;
    platform::ui::StaticText* statictext111 = nullptr;
    platform::ui::EditField* metatext = nullptr;
    platform::ui::PushButton* PushButton2 = nullptr;
    platform::ui::PushButton* PushButton3 = nullptr;
    platform::ui::StaticText* metasize = nullptr;
    platform::ui::PushButton* PushButton4 = nullptr;
    platform::ui::CheckBox* recursive = nullptr;
    platform::ui::PushButton* PushButton6 = nullptr;
    platform::ui::GroupBox* GroupBox1 = nullptr;
    platform::ui::PagePanel* PagePanel1 = nullptr;
    platform::ui::PushButton* PushButton5 = nullptr;
    platform::ui::StaticText* StaticText1 = nullptr;
    platform::ui::StaticText* textureformatfield = nullptr;
    platform::ui::PopupMenu* textureimages = nullptr;
    platform::ui::PushButton* PushButton7 = nullptr;
    platform::ui::PushButton* PushButton8 = nullptr;
    platform::ui::Canvas* previewcanvas = nullptr;
    platform::ui::PushButton* PushButton9 = nullptr;
    platform::ui::PushButton* PushButton10 = nullptr;
    platform::ui::EditField* EditField1 = nullptr;
    platform::ui::StaticText* StaticText2 = nullptr;

protected:
    void Open() override;
    void Close() override;
    void DropObject(const std::vector<platform::FolderItem>& files) override;

private:
    struct ExtractionSource extractionSource();
    void Layout();
    void CreateControls();
    std::shared_ptr<Tag> tagAt(int32_t row);
    // True for one of this window's own tags (not another map's).
    bool ownsTag(const std::shared_ptr<Tag>& t) const;
    // The rewrite behind "Save Offsets"; empty on success, else why it failed.
    std::string saveOffsets();
    int32_t firstImageFormat();
    void connectTextureControls();

    // Sets a flag for as long as the guarded work runs, however it ends.
    struct BusyScope {
        bool& flag;
        explicit BusyScope(bool& f) : flag(f) { flag = true; }
        ~BusyScope() { flag = false; }
    };
    // Loading and saving hand control to the event loop; neither may start
    // again, nor the other, until it has finished.
    bool busy_ = false;
    // Map reads reported while this window's own load ran.
    int readsDuringLoad_ = 0;
    bool loading_ = false;
};

class Window1& Window1();

} // namespace ostrel
