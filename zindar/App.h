// The application: the shared document controller over map documents, its
// menu bar, the info panel and the window of the shared loading panel.
#pragma once

#include <memory>

#include "platform/docapp/Document.h"
#include "platform/docapp/Outline.h"
#include "platform/ui/Controls.h"
#include "zindar/DocumentWindow.h"

namespace zindar {

class InfoPanel : public platform::ui::Window {
public:
    explicit InfoPanel(MyDocumentController& controller);
    platform::docapp::TableView* getInfoField() const { return infoField_; }

private:
    platform::docapp::TableView* infoField_;
};

// Shows the shared loading panel and puts each step on screen at once, as
// the long tasks run inside one event.
class LoadingPanelWindow : public platform::ui::Window, public LoadingPanel::View {
public:
    LoadingPanelWindow();
    void titleChanged(const std::string& title) override;
    void messageShown(const std::string& message) override;
    void barRedrawn(bool indeterminate, double value) override;
    void barMadeDeterminate(double value) override;
    void shown() override;
    void hidden() override;
    int redraws() const { return redraws_; }
    platform::ui::ProgressBar* progressBar() const { return progressBar_; }

private:
    platform::ui::ProgressBar* progressBar_;
    platform::ui::ProgressBar* spinningProgress_;
    platform::ui::StaticText* msg_;
    int redraws_ = 0;
};

class ZindarApp : public platform::docapp::DocumentController {
public:
    explicit ZindarApp(MyDocumentController& controller = MyDocumentController::shared());
    ~ZindarApp() override;

    MyDocumentController& controller() { return controller_; }
    MapDocument* currentMapDocument() const { return static_cast<MapDocument*>(currentDocument()); }
    platform::ui::MenuBar& menuBar() { return *menuBar_; }
    InfoPanel& infoPanel() { return *infoPanel_; }
    LoadingPanelWindow& loadingPanelWindow() { return *loadingWindow_; }

    bool validateMenuItem(int tag) override { return controller_.validateMenuItem(tag); }
    // Enables the menu items for the front document and its selections.
    void revalidate() { validateMenus(*menuBar_); }

private:
    void buildMenus();
    void onDocument(void (MyDocument::*action)());
    // The shown window of the document, if it has one.
    platform::ui::Window* windowOf(const MyDocument* document) const;

    MyDocumentController& controller_;
    std::unique_ptr<platform::ui::MenuBar> menuBar_;
    std::unique_ptr<InfoPanel> infoPanel_;
    std::unique_ptr<LoadingPanelWindow> loadingWindow_;
};

} // namespace zindar
