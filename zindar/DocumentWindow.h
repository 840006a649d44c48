// A map document as the application holds it: the document core, its window
// with the tag outline `tagSelect`, and the swap drawer with its own outline
// `swapDrawerTagSelect`. Both outlines ask the same data source.
#pragma once

#include <memory>

#include "platform/docapp/Document.h"
#include "platform/docapp/Outline.h"
#include "zindar/MyDocument.h"
#include "zindar/TagOutlineSource.h"

namespace zindar {

class MapDocument : public platform::docapp::Document {
public:
    MapDocument(platform::docapp::DocumentController& app, MyDocumentController& controller);
    ~MapDocument() override;

    bool readFromFile(const std::filesystem::path& path) override;
    bool writeToFile(const std::filesystem::path& path) override;
    void makeWindow() override;
    platform::ui::Window* window() override { return window_.get(); }
    void windowDidBecomeMain() override;
    void windowWillClose() override;

    MyDocument& document() { return *doc_; }
    // Either outline's selection changed.
    std::function<void()> SelectionChanged;
    // The application's menu bar, shown in the window.
    void setMenuBar(platform::ui::MenuBar* bar) { menuBar_ = bar; }
    platform::docapp::Drawer* getDrawer() { return swapDrawer_.get(); }
    platform::docapp::OutlineView* tagSelect() const { return tagSelect_; }
    platform::docapp::OutlineView* swapDrawerTagSelect() const { return swapDrawerTagSelect_; }

private:
    void follow(platform::docapp::OutlineView* view, TagOutline& outline);

    MyDocumentController& controller_;
    platform::ui::MenuBar* menuBar_ = nullptr;
    std::unique_ptr<MyDocument> doc_;
    std::unique_ptr<TagOutlineSource> source_;
    std::unique_ptr<platform::docapp::DocumentWindow> window_;
    std::unique_ptr<platform::docapp::Drawer> swapDrawer_;
    platform::docapp::OutlineView* tagSelect_ = nullptr;
    platform::docapp::OutlineView* swapDrawerTagSelect_ = nullptr;
};

} // namespace zindar
