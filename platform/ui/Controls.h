// The controls a window places: push button, static text, edit field, check
// box, popup menu, group box, page panel, canvas, and the progress bar of
// ProgressBar.h (the list box has a file of its own). Each control sits at a
// window position, keeps its anchored edges on resize and raises its events
// through std::function members that the window connects to its handlers. The driver methods
// (push, type, select) act as the user would, through the Qt widget.
#pragma once

#include "platform/ui/Picture.h"
#include "platform/ui/Window.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include <QWidget>
class QPainter;

namespace platform::ui {

class PagePanel;

class Control : public WindowControl {
public:
    Control(Window& window, std::string name, Rect rect, unsigned anchors, QWidget* widget);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const override { return name_; }
    Window& window() const { return window_; }
    QWidget* widget() const override { return widget_; }

    // Current position in window coordinates.
    Rect rect() const override;
    unsigned anchors() const { return anchors_; }

    bool enabled() const;
    void setEnabled(bool on);
    // Whether the control itself is shown; a control on a page also needs its page turned up.
    bool visible() const;
    void setVisible(bool on);

    // The control then shows only while `panel` shows `page`; its anchors
    // then name the panel's edges, so it keeps its place on the page.
    void placeOnPage(PagePanel& panel, int page);

    // Gives the control a new size; its anchored edges keep working from it.
    void setSize(int width, int height);

    void relayout(QSize container) override;
    void rescale() override;
    void detach() override;
    void updateVisibility();

protected:
    // The control's own font, its size given in layout pixels; drawn at the
    // window's scale, now and whenever that changes.
    void setLayoutFont(const QFont& font);
    // The size of the control's font in layout pixels.
    int layoutTextSize() const;

private:
    friend class PagePanel;
    // Where the control goes in a content area of this size.
    Rect placed(QSize container) const;
    void applyLayoutFont();
    Window& window_;
    std::string name_;
    Rect design_;
    QSize designContainer_;
    unsigned anchors_;
    bool visible_ = true;
    QFont layoutFont_;
    bool ownFont_ = false;
    PagePanel* panel_ = nullptr;
    int page_ = 0;

protected:
    QPointer<QWidget> widget_;
};

class PushButton : public Control {
public:
    PushButton(Window& w, std::string name, Rect r, unsigned anchors, const std::string& caption);
    std::string caption() const;
    void setCaption(const std::string& caption);
    // Clicks the button as the user would (nothing happens while it is disabled).
    void push();
    std::function<void()> Action;
    void detach() override;
    void pushFromKey() override;
};

class StaticText : public Control {
public:
    StaticText(Window& w, std::string name, Rect r, unsigned anchors, const std::string& text);
    std::string text() const;
    void setText(const std::string& text);
    // The size of its font in layout pixels.
    int textSize() const;
    void setTextSize(int pixels);
    // The width its text takes on one line in its font, in layout pixels.
    int textWidth() const;
};

class EditField : public Control {
public:
    EditField(Window& w, std::string name, Rect r, unsigned anchors, const std::string& text = {});
    // The bytes last set, while the field shows them unchanged: a path put
    // here need not be UTF-8, which the field cannot hold. Once changed, what
    // it shows.
    std::string text() const;
    void setText(const std::string& text);
    int maximumLength() const;
    void setMaximumLength(int n); // 0: no limit
    void setTextColor(QColor color);
    QColor textColor() const;
    // The text colour of the desktop's palette, whatever setTextColor gave.
    QColor normalTextColor() const;
    // Whether the field is dark under the desktop's palette: dark text on it does not read.
    bool hasDarkField() const;

    // The key as a one-character string (Return "\r", keypad Enter "\x03");
    // true consumes it, false lets the field handle it.
    std::function<bool(const std::string& key)> KeyDown;
    std::function<void()> TextChange;

    // Driver: types each character as a key press, then Return or keypad Enter.
    void type(const std::string& text);
    void pressReturn();
    void pressEnter();
    void pressKey(int qtKey, const std::string& text);
    void detach() override;
    // Called by the Qt side.
    bool keyDown(const std::string& key);

private:
    std::string set_;
};

class CheckBox : public Control {
public:
    CheckBox(Window& w, std::string name, Rect r, unsigned anchors, const std::string& caption);
    bool value() const;
    void setValue(bool on);
    void click();
    std::function<void()> Action;
    void detach() override;
};

class PopupMenu : public Control {
public:
    PopupMenu(Window& w, std::string name, Rect r, unsigned anchors);
    void AddRow(const std::string& text);
    void DeleteAllRows();
    int ListCount() const;
    std::string List(int row) const;
    int ListIndex() const; // -1 for none
    void setListIndex(int row);
    std::function<void()> Change;
    void detach() override;
};

class GroupBox : public Control {
public:
    GroupBox(Window& w, std::string name, Rect r, unsigned anchors, const std::string& caption);
    std::string caption() const;
};

// Pages of controls in one place; only the page turned up shows its controls.
class PagePanel : public Control {
public:
    PagePanel(Window& w, std::string name, Rect r, unsigned anchors, int pageCount);
    int pageCount() const { return pageCount_; }
    int value() const { return value_; }
    void setValue(int page);
    void addToPage(Control& c, int page);
    // The page of the control placed on it whose widget is `w` or holds it; -1 for none.
    int pageHolding(const QWidget* w) const;

private:
    int pageCount_;
    int value_ = 0;
    std::vector<Control*> members_;
};

class Canvas : public Control {
public:
    Canvas(Window& w, std::string name, Rect r, unsigned anchors);
    void setBackdrop(const Picture& picture);
    void clearBackdrop();
    const Picture& backdrop() const { return backdrop_; }
    bool hasBackdrop() const { return !backdrop_.isNull(); }
    // (x, y) in the canvas; true when handled.
    std::function<bool(int x, int y)> MouseDown;
    std::function<void(QPainter&)> Paint;
    // Driver: a click at (x, y).
    void click(int x, int y);
    // The canvas takes the focus, and Space or Return on it is a click.
    void setClickedByKeys(bool on);
    // A key that stands for a click (Space or Return on the canvas, or
    // Escape or Return on its window, with the canvas as its cancel or
    // default control): a click at the canvas's centre.
    void pushFromKey() override;
    void detach() override;

private:
    Picture backdrop_;
};

// Driver: a left click at (x, y) of the window's content, delivered where the
// window system delivers it: to the topmost control there that takes clicks.
void clickWindowAt(Window& window, int x, int y);

namespace detail {
// A left press and release at (x, y) of the widget, as the user makes them.
void sendClick(QWidget* w, int x, int y);
} // namespace detail

} // namespace platform::ui

#include "platform/ui/ProgressBar.h"
