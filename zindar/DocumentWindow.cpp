#include "zindar/DocumentWindow.h"

#include "platform/ui/Controls.h"

namespace zindar {

namespace pd = platform::docapp;
namespace pu = platform::ui;

MapDocument::MapDocument(pd::DocumentController& app, MyDocumentController& controller)
    : Document(app), controller_(controller), doc_(std::make_unique<MyDocument>(controller)) {}

MapDocument::~MapDocument() {
    // The views go first: they hold the source that reads the document.
    swapDrawer_.reset();
    window_.reset();
    doc_.reset();
    // The document has left the controller's list by now, so the info
    // panel shows the map of the document that is in front.
    controller_.newFrontWindow(nullptr);
}

bool MapDocument::readFromFile(const std::filesystem::path& path) {
    Busy busy(*this);
    return doc_->readFromFile(path);
}

bool MapDocument::writeToFile(const std::filesystem::path& path) {
    Busy busy(*this);
    return doc_->writeToFile(path);
}

void MapDocument::windowDidBecomeMain() { controller_.newFrontWindow(doc_.get()); }

void MapDocument::windowWillClose() {
    if (swapDrawer_)
        swapDrawer_->close_();
}

void MapDocument::follow(pd::OutlineView* view, TagOutline& outline) {
    const TagOutlineSource* src = source_.get();
    view->setDataSource({
        [src](const void* item) { return src->numberOfChildren(item); },
        [src](const void* item) { return src->isExpandable(item); },
        [src](int i, const void* item) { return src->child(i, item); },
        [src](const std::string& col, const void* item) { return src->objectValue(col, item); },
    });
    // The actions read the selection when they run.
    view->SelectionChanged = [this, view, src, &outline] {
        const void* item = view->selectedItem();
        if (!item)
            outline.deselectAll();
        else if (const Tag* g = src->group(item))
            outline.selectGroup(const_cast<Tag*>(g));
        else
            outline.selectEntry(const_cast<Index*>(static_cast<const Index*>(item)));
        if (SelectionChanged)
            SelectionChanged();
    };
    outline.setReloadListener([view](const Tag* group) { view->reloadItem(group); });
}

void MapDocument::makeWindow() {
    source_ = std::make_unique<TagOutlineSource>(doc_->getTags());
    window_ = std::make_unique<pd::DocumentWindow>(*this);
    window_->setTitle(fileName().filename().string());
    window_->setSize(520, 480);
    if (menuBar_)
        window_->setMenuBar(menuBar_);
    const std::vector<pd::Column> columns = {{"name", "Name", 200}, {"path", "Path", 190}, {"id", "ID", 90}};
    tagSelect_ = window_->add<pd::OutlineView>("tagSelect", pu::Rect{8, 8, 504, 464},
                                               pu::AnchorLeft | pu::AnchorTop | pu::AnchorRight | pu::AnchorBottom,
                                               columns);
    follow(tagSelect_, doc_->tagSelect());

    swapDrawer_ = std::make_unique<pd::Drawer>(*window_);
    swapDrawer_->setTitle("Swap");
    // Wide enough for its three columns beside a vertical scroll bar: the
    // identifier is what tells two tags of one name apart.
    swapDrawer_->setSize(360, 480);
    swapDrawerTagSelect_ = swapDrawer_->add<pd::OutlineView>(
        "swapDrawerTagSelect", pu::Rect{8, 8, 344, 392},
        pu::AnchorLeft | pu::AnchorTop | pu::AnchorRight | pu::AnchorBottom,
        // The same columns, narrower: the drawer is for picking a partner tag.
        std::vector<pd::Column>{{"name", "Name", 130}, {"path", "Path", 110}, {"id", "ID", 80}});
    follow(swapDrawerTagSelect_, doc_->swapDrawerTagSelect());
    MyDocument* doc = doc_.get();
    auto* swap = swapDrawer_->add<pu::PushButton>("swapOffsets", pu::Rect{8, 408, 168, 28},
                                                  pu::AnchorLeft | pu::AnchorBottom, "Swap");
    swap->Action = [this, doc] {
        Busy busy(*this);
        doc->swapOffsets();
    };
    auto* copy = swapDrawer_->add<pu::PushButton>("copyMeta", pu::Rect{184, 408, 168, 28},
                                                  pu::AnchorLeft | pu::AnchorBottom, "Copy");
    copy->Action = [this, doc] {
        Busy busy(*this);
        doc->copyMeta();
    };
}

} // namespace zindar
