// The main window's meta extraction and injection, on the window's own map.
#include "Window1.h"

#include "platform/ui/DialogFolder.h"
#include "MetaExtraction.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Modal.h"

namespace ostrel {

ExtractionSource Window1::extractionSource() {
    std::weak_ptr<Map> held = myRealMap;
    // Between two tags of a recursive extraction: is this still the window, with that map?
    auto stillOpen = [this, held] {
        auto* current = platform::ui::existingInstance<class Window1>();
        return current == this && !held.expired() && myRealMap == held.lock();
    };
    return ExtractionSource{myMap.value_or(platform::FolderItem()), myRealMap, mapname->text(), stillOpen};
}

std::shared_ptr<OffsetRange> Window1::saveMeta(const std::shared_ptr<Tag>& tag, bool recursiveFlag,
                                               const std::string& folderPath, int32_t offsetOverride,
                                               int32_t sizeOverride) {
    MetaExtraction(extractionSource()).saveMeta(tag, recursiveFlag, folderPath, offsetOverride, sizeOverride);
    return nullptr;
}

std::shared_ptr<platform::MemoryBlock> Window1::getInts(int32_t offset, int32_t count) {
    return MetaExtraction(extractionSource()).getInts(offset, count);
}

bool Window1::isOffset(double v) { return MetaExtraction(extractionSource()).isOffset(v); }
bool Window1::isID(int32_t v) { return MetaExtraction(extractionSource()).isID(v); }
bool Window1::isTag(int32_t c) { return MetaExtraction(extractionSource()).isTag(c); }
std::shared_ptr<Tag> Window1::tagForID(double id) { return MetaExtraction(extractionSource()).tagForID(id); }

void Window1::injectMeta(const platform::FolderItem& f, const std::shared_ptr<Tag>& t) {
    fixUpPointers(extractionSource(), f, t);
}

// Extraction and injection hand control to the event loop; while one runs,
// neither starts again, nor a load or "Save Offsets" that would move the map.
void Window1::PushButton4_Action() {
    if (busy_) {
        platform::beep();
        return;
    }
    BusyScope busy(busy_);
    auto folder = platform::ui::DialogFolder::program().chooseFolder();
    auto tag = currentTag();
    if (!folder || !tag)
        return;
    saveMetaAction(extractionSource(), folder, tag, recursive->value());
}

void Window1::PushButton6_Action() {
    if (busy_) {
        platform::beep();
        return;
    }
    BusyScope busy(busy_);
    auto file = platform::ui::DialogFolder::program().chooseOpenFile({"meta"});
    injectMetaAction(myRealMap, file, currentTag());
}

} // namespace ostrel
