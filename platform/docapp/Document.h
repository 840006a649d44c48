// Documents with one window each and the shared controller that opens them:
// from a file dialog, the command line or a drop, never an untitled one, and
// never the same file twice. A document's teardown waits while it is busy
// (a loading panel or an alert is up) and happens after it has left the
// controller's list.
#pragma once

#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace platform::docapp {

class DocumentController;

class Document {
public:
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    virtual bool readFromFile(const std::filesystem::path& path) = 0;
    virtual bool writeToFile(const std::filesystem::path& path) = 0;
    // Builds the window once the file has been read.
    virtual void makeWindow() = 0;
    virtual platform::ui::Window* window() = 0;
    // The window came to the front.
    virtual void windowDidBecomeMain() {}
    // Taken down: the window is hidden; panels attached to it go with it.
    virtual void windowWillClose() {}

    const std::filesystem::path& fileName() const { return fileName_; }
    void setFileName(const std::filesystem::path& p) { fileName_ = p; }
    // Writes the document back to its file.
    bool save() { return writeToFile(fileName_); }
    // Writes the document to a file chosen in a save dialog, which then
    // becomes its file; false when cancelled or the write failed.
    bool saveAs();
    // Asks the controller to take the document down, now or once it is idle.
    void close();

    // Held while a long task or an alert runs inside the document's handlers.
    class Busy {
    public:
        explicit Busy(Document& d);
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Document& doc_;
    };
    bool busy() const { return busy_ > 0; }

protected:
    explicit Document(DocumentController& controller) : controller_(controller) {}
    DocumentController& controller_;

private:
    friend class DocumentController;
    friend class DocumentWindow;
    std::filesystem::path fileName_;
    int busy_ = 0;
    bool closeRequested_ = false;
};

// A document's window: its close ends the document, its activation makes it
// the front one.
class DocumentWindow : public platform::ui::Window {
public:
    // Files dropped on the window open as documents.
    explicit DocumentWindow(Document& doc) : doc_(doc) { acceptFileDrops({"special/any"}); }
    Document& document() const { return doc_; }

protected:
    void Close() override { doc_.close(); }
    void Activate() override;
    void DropObject(const std::vector<FolderItem>& files) override;

private:
    Document& doc_;
};

// A side panel attached to a window: opens beside it and closes with it.
class Drawer : public platform::ui::Window {
public:
    explicit Drawer(platform::ui::Window& parent);
    void open();
    void close_() { hide(); }
    void toggle() { isOpen() ? close_() : open(); }
    bool isOpen() const { return isVisible(); }

private:
    static int besideOnScreen(const QWidget* window, const QWidget* drawer);
    platform::ui::Window& parent_;
};

// Puts a utility panel in the middle of the screen it is on.
void centreOnScreen(platform::ui::Window& panel);

// A menu item whose tag bits decide when it is enabled.
class TaggedMenuItem : public platform::ui::MenuItem {
public:
    TaggedMenuItem(std::string name, const std::string& caption, char commandKey, int tag)
        : MenuItem(std::move(name), caption, commandKey), tag_(tag) {}
    int tag() const { return tag_; }

private:
    int tag_;
};

class DocumentController {
public:
    using Factory = std::function<std::unique_ptr<Document>()>;
    explicit DocumentController(Factory factory);
    virtual ~DocumentController();
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    virtual bool applicationShouldOpenUntitledFile() { return false; }

    // Opens a file as a document; a file already open brings its window to
    // the front. None when the file could not be read.
    Document* openDocument(const std::filesystem::path& path);
    // The open command: a file dialog through the modal seam.
    Document* openDocumentCommand();
    // Every argument is a file to open.
    void openFiles(const std::vector<std::string>& paths);
    // A file opened on the program itself (dropped on it, or handed to it
    // by the desktop while it runs); true when it was taken.
    virtual bool applicationOpenFile(const std::filesystem::path& path) { return openDocument(path) != nullptr; }

    // The document of the front window; none when no document is open.
    Document* currentDocument() const;
    void setCurrentDocument(Document* d);
    const std::vector<std::unique_ptr<Document>>& documents() const { return documents_; }
    Document* documentForFile(const std::filesystem::path& path) const;

    // Takes the document down once it is idle; the list loses it first.
    void closeDocument(Document& d);
    void closeAll();
    // Deletes the documents already taken down; the event loop does it too.
    void flushClosed();

    // Enables the tagged items of the bar; the validator says for each tag.
    // A document window's menus are validated each time one of them opens
    // and before a command key is matched against them.
    void validateMenus(platform::ui::MenuBar& bar);
    // A window of the application's own (a utility panel) that shows its
    // menu bar, so the menus stay within reach while no document is open;
    // they are validated there as in a document's window.
    void showMenusIn(platform::ui::Window& window);
    virtual bool validateMenuItem(int tag) { return tag >= 0; }

    // Told after a document has gone and the list no longer holds it.
    std::function<void()> DocumentsChanged;
    std::vector<std::string> fileTypes = {"special/any"};

private:
    friend class Document;
    class Events;
    void teardown(Document& d);
    void validateOnOpen(Document& d);
    void validateWhenOpened(platform::ui::Window& w);
    platform::ui::MenuBar* menusOf(QObject* target) const;
    Factory factory_;
    std::unique_ptr<QObject> events_;
    std::vector<std::unique_ptr<Document>> documents_;
    // Out of the list but not deleted yet: their window's handlers may still run.
    std::vector<std::unique_ptr<Document>> closed_;
    Document* current_ = nullptr;
    struct MenuWindow {
        QPointer<QWidget> widget;
        platform::ui::MenuBar* bar;
    };
    std::vector<MenuWindow> menuWindows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform::docapp
