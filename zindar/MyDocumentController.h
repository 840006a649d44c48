// The application's shared document controller, as far as documents need it
// without a window: the one loading panel, the alert seam every modal alert
// goes through, and the system log.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zindar/LoadingPanel.h"

namespace zindar {

class MyDocument;

struct Alert {
    enum class Style { Warning, Critical };
    Style style = Style::Critical;
    std::string messageText;
    std::string informativeText; // shown verbatim, never read as a format
    std::vector<std::string> buttons;
    // The button Escape and the close box answer: the one that changes nothing.
    std::optional<int> escapeButton;
    // An alert about this document's file: a sheet on its window.
    const MyDocument* about = nullptr;
};

// A save or open panel as an action asks for it. The window layer shows it;
// tests answer it.
struct Panel {
    enum class Kind { Save, Open };
    Kind kind = Kind::Open;
    std::string title;
    std::string nameFieldLabel;
    std::string requiredFileType;  // save panels: the extension the name gets
    std::string nameFieldValue;    // save panels: the name preset
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    std::filesystem::path directory; // where the panel starts
};

struct PanelAnswer {
    bool ok = false;                 // false: cancelled
    std::filesystem::path path;      // the file or folder chosen
    std::filesystem::path directory; // the folder the panel showed when confirmed
};

class MyDocument;

class MyDocumentController {
public:
    // Answers an alert with the index of the button pressed.
    using AlertHandler = std::function<int(const Alert&)>;
    using LogSink = std::function<void(const std::string&)>;
    using PanelHandler = std::function<PanelAnswer(const Panel&)>;

    // The application's own; tests make their own controllers.
    static MyDocumentController& shared();

    MyDocumentController();

    LoadingPanel& getLoadingPanel() { return loadingPanel_; }

    // Without a handler an alert is answered with its default (first) button.
    void setAlertHandler(AlertHandler handler) { alertHandler_ = std::move(handler); }
    int runAlert(const Alert& alert);
    // The error alert of documents and metas: "An error ocurred." with
    // `message` shown verbatim and one "OK". The loading panel goes down
    // first, so the alert never shows with it behind. Always false.
    bool errorAlert(const std::string& message);

    // Without a handler a panel is cancelled. Save panels start in the
    // folder the last confirmed panel showed.
    void setPanelHandler(PanelHandler handler) { panelHandler_ = std::move(handler); }
    PanelAnswer runPanel(Panel panel);

    // The info panel follows the front document; the window layer listens.
    void setFrontWindowListener(std::function<void(MyDocument*)> listener) { frontListener_ = std::move(listener); }
    void newFrontWindow(MyDocument* document);

    // --- the window side: the document of the main window and its drawer.
    void setCurrentDocumentSource(std::function<MyDocument*()> source) { current_ = std::move(source); }
    MyDocument* currentDocument() const { return current_ ? current_() : nullptr; }
    void setDrawerToggler(std::function<void(MyDocument*)> toggler) { toggleDrawer_ = std::move(toggler); }

    bool applicationShouldOpenUntitledFile() const { return false; }

    // The info table: a name column and the "value" column.
    int numberOfRowsInTableView() const { return 6; }
    std::string tableViewObjectValue(const std::string& columnId, int row) const;

    void currentDocumentToggleSwapDrawer();
    // Passed on to the current document; nothing without one.
    void rawExport();
    void export_();
    void batchExport();
    void recurseExport();
    void unsafeInject();
    void safeInject();
    void importMeta();
    void importRecursive();

    // Bit 1: a current document; 2: a row of its tag outline selected;
    // 4: a row of its drawer's outline selected. Without bit 1 the item is
    // left to `standard`.
    enum MenuBits { kNeedsDocument = 1, kNeedsTagRow = 2, kNeedsDrawerRow = 4 };
    bool validateMenuItem(int tag, bool standard = true) const;

    // The default sink writes to syslog.
    void setLogSink(LogSink sink) { logSink_ = std::move(sink); }
    void log(const std::string& line);

private:
    LoadingPanel loadingPanel_;
    AlertHandler alertHandler_;
    PanelHandler panelHandler_;
    std::filesystem::path lastDirectory_;
    std::function<void(MyDocument*)> frontListener_;
    LogSink logSink_;
    std::function<MyDocument*()> current_;
    std::function<void(MyDocument*)> toggleDrawer_;
};

} // namespace zindar
