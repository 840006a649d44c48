#include "zindar/App.h"

#include "platform/ui/Application.h"
#include "platform/ui/DialogFolder.h"
#include "platform/ui/Modal.h"

namespace zindar {

namespace pd = platform::docapp;
namespace pu = platform::ui;

InfoPanel::InfoPanel(MyDocumentController& controller) {
    setTitle("Info");
    setSize(300, 170);
    setVisibleAtStart(false);
    setHidesOnClose(true);
    infoField_ = add<pd::TableView>("infoField", pu::Rect{0, 0, 300, 170},
                                    pu::AnchorLeft | pu::AnchorTop | pu::AnchorRight | pu::AnchorBottom,
                                    std::vector<pd::Column>{{"name", "", 100}, {"value", "", 190}});
    infoField_->setDataSource({[&controller] { return controller.numberOfRowsInTableView(); },
                               [&controller](const std::string& col, int row) {
                                   return controller.tableViewObjectValue(col, row);
                               }});
}

LoadingPanelWindow::LoadingPanelWindow() {
    setSize(360, 90);
    setVisibleAtStart(false);
    setHidesOnClose(true);
    msg_ = add<pu::StaticText>("msg", pu::Rect{12, 10, 336, 20}, pu::AnchorLeft | pu::AnchorTop | pu::AnchorRight, "");
    progressBar_ = add<pu::ProgressBar>("progressBar", pu::Rect{12, 40, 300, 20},
                                        pu::AnchorLeft | pu::AnchorTop | pu::AnchorRight);
    progressBar_->setMaximum(static_cast<int>(LoadingPanel::kBarMaximum));
    // The bars carry no text: the message line says what is being done.
    progressBar_->setTextShown(false);
    spinningProgress_ = add<pu::ProgressBar>("spinningProgress", pu::Rect{320, 40, 28, 20}, pu::AnchorRight | pu::AnchorTop);
    spinningProgress_->setMaximum(0);
    spinningProgress_->setTextShown(false);
    spinningProgress_->setVisible(false);
}

void LoadingPanelWindow::titleChanged(const std::string& title) { setTitle(title); }

void LoadingPanelWindow::messageShown(const std::string& message) {
    msg_->setText(message);
    pu::drawNow(*msg_);
}

void LoadingPanelWindow::barRedrawn(bool indeterminate, double value) {
    progressBar_->setMaximum(indeterminate ? 0 : static_cast<int>(LoadingPanel::kBarMaximum));
    if (!indeterminate)
        progressBar_->setValue(static_cast<int>(value));
    pu::drawNow(*progressBar_);
    ++redraws_;
}

void LoadingPanelWindow::barMadeDeterminate(double value) {
    progressBar_->setMaximum(static_cast<int>(LoadingPanel::kBarMaximum));
    progressBar_->setValue(static_cast<int>(value));
}

void LoadingPanelWindow::shown() {
    spinningProgress_->setVisible(true);
    pd::centreOnScreen(*this);
    show();
    activate();
    // The task that showed it runs on inside this event: put it on screen now.
    pu::drawNow(*this);
}

void LoadingPanelWindow::hidden() {
    spinningProgress_->setVisible(false);
    const bool wasShown = isVisible();
    hide();
    // A save writes its file after this: the windows below are drawn first.
    if (wasShown)
        pu::drawNow(*this);
}

namespace {

// The alerts of the documents come with their own captions: the first
// button is the default one, the answer its index. An alert about a
// document's file is a sheet on its window; the others are application-modal.
int showAlert(const Alert& a, pu::Window* window) {
    return pu::showAlert(a.messageText, a.informativeText, a.buttons,
                         a.style == Alert::Style::Warning ? pu::AlertStyle::Warning : pu::AlertStyle::Critical,
                         window, a.escapeButton);
}

PanelAnswer showPanel(const Panel& p) {
    PanelAnswer out;
    const bool folders = p.kind == Panel::Kind::Open && p.canChooseDirectories && !p.canChooseFiles;
    pu::ModalRequest r;
    r.text = p.title;
    r.fileTypes = {"special/any"};
    // Before any panel was confirmed, where the program's other dialogs start: beside the map.
    const std::filesystem::path start = p.directory.empty() ? pu::DialogFolder::program().folder() : p.directory;
    if (p.kind == Panel::Kind::Save) {
        r.kind = pu::ModalKind::SaveFile;
        r.nameLabel = p.nameFieldLabel;
        // The filter shows the files of the type the name gets, and the
        // panel gives the name that type before it asks about replacing a file.
        r.requiredType = p.requiredFileType;
        // Starts in the folder the last panel showed, with the name preset.
        r.defaultName = start.empty() ? p.nameFieldValue : (start / p.nameFieldValue).string();
    } else {
        r.kind = folders ? pu::ModalKind::SelectFolder : pu::ModalKind::OpenFile;
        // As one panel that keeps its folder: the import's folder panel
        // starts where its meta file was chosen.
        r.directory = start;
    }
    const pu::ModalAnswer a = pu::runModal(r);
    if (!a.accepted || a.path.empty())
        return out;
    out.ok = true;
    out.path = a.path;
    if (folders)
        pu::DialogFolder::program().folderChosen(out.path);
    else
        pu::DialogFolder::program().fileChosen(out.path);
    // A folder is confirmed from inside it: that is the folder the panel shows.
    out.directory = folders ? out.path : out.path.parent_path();
    return out;
}

} // namespace

ZindarApp::ZindarApp(MyDocumentController& controller)
    : DocumentController([this] {
          auto d = std::make_unique<MapDocument>(*this, controller_);
          d->SelectionChanged = [this] { revalidate(); };
          d->setMenuBar(menuBar_.get());
          return d;
      }),
      controller_(controller), menuBar_(std::make_unique<pu::MenuBar>()),
      infoPanel_(std::make_unique<InfoPanel>(controller)), loadingWindow_(std::make_unique<LoadingPanelWindow>()) {
    // Boxes carry the program's name as its windows do, not the executable's.
    pu::setDialogTitle("Zindar");
    pu::DialogFolder::program().forget();
    controller_.getLoadingPanel().setView(loadingWindow_.get());
    controller_.setAlertHandler([this](const Alert& a) { return showAlert(a, windowOf(a.about)); });
    controller_.setPanelHandler(showPanel);
    controller_.setCurrentDocumentSource([this]() -> MyDocument* {
        MapDocument* d = currentMapDocument();
        return d ? &d->document() : nullptr;
    });
    controller_.setDrawerToggler([this](MyDocument*) {
        if (MapDocument* d = currentMapDocument(); d && d->getDrawer())
            d->getDrawer()->toggle();
    });
    controller_.setFrontWindowListener([this](MyDocument*) {
        infoPanel_->getInfoField()->reloadData();
        revalidate();
    });
    buildMenus();
    // The menus live in the info panel too: with no map open it is the one
    // window there is, and the only way to open a map or quit.
    infoPanel_->setMenuBar(menuBar_.get());
    showMenusIn(*infoPanel_);
    DocumentsChanged = [this] {
        if (documents().empty())
            infoPanel_->show();
    };
    revalidate();
}

ZindarApp::~ZindarApp() {
    DocumentsChanged = nullptr;
    closeAll();
    flushClosed();
    controller_.getLoadingPanel().setView(nullptr);
    controller_.setFrontWindowListener(nullptr);
    controller_.setCurrentDocumentSource(nullptr);
    controller_.setDrawerToggler(nullptr);
    controller_.setAlertHandler(nullptr);
    controller_.setPanelHandler(nullptr);
}

pu::Window* ZindarApp::windowOf(const MyDocument* document) const {
    if (!document)
        return nullptr;
    for (const auto& d : documents())
        if (auto* map = dynamic_cast<MapDocument*>(d.get()); map && &map->document() == document)
            return map->window() && map->window()->isVisible() ? map->window() : nullptr;
    return nullptr;
}

void ZindarApp::onDocument(void (MyDocument::*action)()) {
    MapDocument* d = currentMapDocument();
    if (!d)
        return;
    // A close that arrives while the action's panels and alerts are up waits for it.
    pd::Document::Busy busy(*d);
    (d->document().*action)();
}

void ZindarApp::buildMenus() {
    auto item = [](pu::Menu& m, const std::string& name, const std::string& caption, char key, int tag,
                   std::function<void()> f) {
        auto& it = m.append(std::make_unique<pd::TaggedMenuItem>(name, caption, key, tag));
        it.Action = [f] {
            f();
            return true;
        };
    };
    // The & marks each menu's Alt+letter key; the titles read File, Meta, Window.
    auto& file = menuBar_->append(std::make_unique<pu::Menu>("FileMenu", "&File"));
    item(file, "FileOpen", "Open…", 'O', 0, [this] { openDocumentCommand(); });
    item(file, "FileClose", "Close", 'W', 1, [this] {
        if (MapDocument* d = currentMapDocument())
            d->window()->close();
    });
    item(file, "FileSave", "Save", 'S', 1, [this] {
        if (MapDocument* d = currentMapDocument()) {
            pd::Document::Busy busy(*d);
            d->save();
        }
    });
    item(file, "FileSaveAs", "Save As…", 0, 1, [this] {
        if (MapDocument* d = currentMapDocument()) {
            pd::Document::Busy busy(*d);
            d->saveAs();
        }
    });
    file.append(std::make_unique<pu::MenuItem>("FileSep", "-"));
    file.append(std::make_unique<pu::QuitMenuItem>("FileQuit", "Quit", 'Q'));

    auto& meta = menuBar_->append(std::make_unique<pu::Menu>("MetaMenu", "&Meta"));
    item(meta, "RawExport", "Raw Export…", 'E', 3, [this] { onDocument(&MyDocument::rawExport); });
    item(meta, "Export", "Export…", 0, 3, [this] { onDocument(&MyDocument::export_); });
    item(meta, "RecurseExport", "Recursive Export…", 0, 3, [this] { onDocument(&MyDocument::recurseExport); });
    item(meta, "BatchExport", "Batch Export…", 0, 1, [this] { onDocument(&MyDocument::batchExport); });
    meta.append(std::make_unique<pu::MenuItem>("MetaSep1", "-"));
    item(meta, "UnsafeInject", "Unsafe Inject…", 0, 3, [this] { onDocument(&MyDocument::unsafeInject); });
    item(meta, "SafeInject", "Safe Inject…", 'I', 3, [this] { onDocument(&MyDocument::safeInject); });
    meta.append(std::make_unique<pu::MenuItem>("MetaSep2", "-"));
    item(meta, "ImportMeta", "Import Meta…", 0, 1, [this] { onDocument(&MyDocument::importMeta); });
    item(meta, "ImportRecursive", "Import Recursive…", 0, 1, [this] { onDocument(&MyDocument::importRecursive); });
    meta.append(std::make_unique<pu::MenuItem>("MetaSep3", "-"));
    item(meta, "SwapOffsets", "Swap", 0, 7, [this] { onDocument(&MyDocument::swapOffsets); });
    item(meta, "CopyMeta", "Copy Meta", 0, 7, [this] { onDocument(&MyDocument::copyMeta); });

    auto& window = menuBar_->append(std::make_unique<pu::Menu>("WindowMenu", "&Window"));
    item(window, "ToggleSwapDrawer", "Swap Drawer", 'D', 1, [this] { controller_.currentDocumentToggleSwapDrawer(); });
    item(window, "ShowInfo", "Info", 0, 0, [this] { infoPanel_->show(); });
}

} // namespace zindar
