// Windows of the programs: a title, a content area where controls sit at
// fixed positions, in a font sized in pixels for that layout, and keep their
// anchored edge distances on resize, an optional menu bar, file drops
// filtered by registered file type, and one implicit instance per window
// class.
#pragma once

#include "platform/core/FolderItem.h"
#include "platform/ui/LayoutScale.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <QWidget>

namespace platform::ui {

class MenuBar;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// What a window asks of the controls it holds; the controls themselves are
// in Controls.h, which builds on this file and not the other way round.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual const std::string& name() const = 0;
    virtual QWidget* widget() const = 0;
    // Current position in window coordinates, in layout pixels.
    virtual Rect rect() const = 0;
    virtual void relayout(QSize container) = 0;
    // The window's scale changed: texts of their own size are drawn anew
    // (the window lays the control out again after).
    virtual void rescale() {}
    // Cuts the control off from its handlers before the window goes away.
    virtual void detach() = 0;
    // Return or Escape reached the window with this as its default or cancel button.
    virtual void pushFromKey() {}
};

// The window edges whose distance a control keeps when the window is resized.
enum Anchor : unsigned { AnchorNone = 0, AnchorLeft = 1, AnchorTop = 2, AnchorRight = 4, AnchorBottom = 8 };

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::string title() const;
    void setTitle(const std::string& title);
    // Sizes are those of the content area, below any menu bar.
    void setSize(int width, int height);
    int width() const;
    int height() const;
    void setPosition(int left, int top);
    void setMinimumSize(int width, int height);
    void setMaximumSize(int width, int height);

    // `drawer` opens beside this window, at its scale: the window opens at a
    // scale at which both fit the screen side by side. Either may go first.
    void keepRoomBeside(Window& drawer);

    void setMenuBar(MenuBar* bar);
    MenuBar* menuBar() const { return menuBar_; }

    // Whether the implicit accessor shows the window when it makes it.
    bool visibleAtStart() const { return visibleAtStart_; }
    void setVisibleAtStart(bool v) { visibleAtStart_ = v; }
    // A window that lives as long as the program: its close box only hides it.
    void setHidesOnClose(bool v) { hidesOnClose_ = v; }

    void show();
    void hide();
    // Ends the window: raises Close, hides it and, for an implicit instance,
    // lets the next use of the accessor make a new one.
    void close();
    bool isVisible() const;
    bool isClosed() const { return closed_; }
    // Draws the window now.
    void refresh();

    // Accepts dropped files of these registered types ("special/any": every file).
    void acceptFileDrops(std::vector<std::string> typeNames);
    const std::vector<std::string>& acceptedFileTypes() const { return dropTypes_; }
    // Drops these files on the window as a drag would; false when the window
    // refuses all of them. Files of other types are left out of the drop.
    bool dropFiles(const std::vector<std::filesystem::path>& files);
    std::vector<FolderItem> acceptableFiles(const std::vector<std::filesystem::path>& files) const;

    template <class C, class... Args>
    C* add(Args&&... args) {
        auto c = std::make_unique<C>(*this, std::forward<Args>(args)...);
        C* raw = c.get();
        controls_.push_back(std::move(c));
        return raw;
    }
    const std::vector<std::unique_ptr<WindowControl>>& controls() const { return controls_; }
    WindowControl* control(const std::string& name) const;

    void setDefaultButton(WindowControl* b) { defaultButton_ = b; }
    void setCancelButton(WindowControl* b) { cancelButton_ = b; }
    WindowControl* defaultButton() const { return defaultButton_; }
    WindowControl* cancelButton() const { return cancelButton_; }

    // Raises Activate as the window system does when the window comes to the front.
    void activate();
    bool activatedSinceShown() const { return activatedSinceShown_; }

    QWidget* widget() const { return host_; }
    QWidget* content() const { return content_; }

    // How much larger than its layout the window is drawn: sizes and
    // positions the program gives and reads are the layout's, in pixels.
    const LayoutScale& layoutScale() const { return scale_; }

    // The sheet runner's hook: called whenever the window is hidden.
    void setHiddenCallback(std::function<void()> cb) { hiddenCallback_ = std::move(cb); }

    // Called by the Qt side; not for program code.
    void hostShown();
    void hostHidden();
    void hostActivated();
    // False when the window refused the close.
    bool hostCloseRequested();
    void hostKey(int qtKey);
    void hostDropped(const std::vector<FolderItem>& files);
    void hostFontChanged();
    // The window manager framed the window: it is fitted again, frame and all.
    void hostFramed();
    void layoutControls();

protected:
    // Events of the window, for subclasses to handle.
    virtual void Open() {}
    virtual void Close() {}
    // A close the window system asks for (its close box, a key) or a close
    // of the Qt window: true keeps the window as it is. close() never asks.
    virtual bool CancelClose() { return false; }
    virtual void Activate() {}
    virtual void DropObject(const std::vector<FolderItem>& files) { (void)files; }

private:
    // The desktop's scale, or the largest below it at which the window (and
    // its drawer beside it) fits its screen.
    LayoutScale fittingScale() const;
    void applyScale(const LayoutScale& scale);
    // A window larger than its screen even as laid out is cut to the room.
    void keepWithinScreen();
    void fitToScreen();
    void handKeyboardBack();

    QPointer<QWidget> host_;
    QPointer<QWidget> content_;
    MenuBar* menuBar_ = nullptr;
    std::vector<std::unique_ptr<WindowControl>> controls_;
    std::vector<std::string> dropTypes_;
    std::function<void()> hiddenCallback_;
    WindowControl* defaultButton_ = nullptr;
    WindowControl* cancelButton_ = nullptr;
    bool visibleAtStart_ = true;
    bool hidesOnClose_ = false;
    bool opened_ = false;
    bool closed_ = false;
    bool activatedSinceShown_ = false;
    int menuHeight_ = 0;
    LayoutScale scale_;
    Window* drawer_ = nullptr;
    Window* drawerOf_ = nullptr;
    // In layout pixels, to be drawn anew when the scale changes.
    QSize minimum_{0, 0};
    QSize maximum_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
};

namespace detail {
// While event handling runs nested inside a handler (a yield, a modal
// dialog), closed windows are kept: the handler may belong to one of them.
struct NestedEvents {
    NestedEvents();
    ~NestedEvents();
    NestedEvents(const NestedEvents&) = delete;
    NestedEvents& operator=(const NestedEvents&) = delete;
};
Window* findImplicit(std::type_index type);
void adoptImplicit(std::type_index type, Window* window);
// Forgets the window as its class's implicit instance and deletes it later.
void releaseImplicit(Window* window);
void destroyAllWindows();
} // namespace detail

// The implicit instance of a window class if one is open, or null: for
// code that acts on a window the user has, never making one.
template <class W>
W* existingInstance() {
    return static_cast<W*>(detail::findImplicit(std::type_index(typeid(W))));
}

// The implicit instance of a window class: made on first use, made anew after a close.
template <class W>
W& implicitInstance() {
    const std::type_index type(typeid(W));
    if (Window* existing = detail::findImplicit(type))
        return static_cast<W&>(*existing);
    W* made = new W();
    detail::adoptImplicit(type, made);
    if (made->visibleAtStart())
        made->show();
    return *made;
}

} // namespace platform::ui
