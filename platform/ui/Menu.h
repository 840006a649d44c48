// Menus: a menu bar of menus of items, each item with a name, a caption, a
// command key (pressed with the platform's command modifier) and a handler.
// One bar can serve several windows; each window gets Qt menus over the same
// actions. The command keys are the application's: they act from any window
// of the program, one that shows no bar included, unless a modal dialog is up.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
class QMenuBar;
class QWidget;


namespace platform::ui {

class MenuItem {
public:
    // A caption of "-" makes a separator.
    MenuItem(std::string name, const std::string& caption, char commandKey = 0);
    virtual ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    const std::string& name() const { return name_; }
    std::string caption() const;
    char commandKey() const { return key_; }
    bool isSeparator() const { return separator_; }
    bool enabled() const;
    void setEnabled(bool on);

    // The item's handler; its result tells whether it handled the command.
    std::function<bool()> Action;
    // Chooses the item as the user would; false when nothing handled it.
    virtual bool trigger();

    QAction* action() const { return action_; }

private:
    std::string name_;
    char key_;
    bool separator_;
    QPointer<QAction> action_;
};

// The item that ends the application.
class QuitMenuItem : public MenuItem {
public:
    using MenuItem::MenuItem;
    bool trigger() override;
};

// Undo, Cut, Copy, Paste and Clear on the text field that has the focus.
class EditMenuItem : public MenuItem {
public:
    enum Role { Undo, Cut, Copy, Paste, Clear };
    EditMenuItem(std::string name, const std::string& caption, char commandKey, Role role);
    bool trigger() override;

private:
    Role role_;
};

class Menu {
public:
    Menu(std::string name, const std::string& caption);
    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }
    MenuItem& append(std::unique_ptr<MenuItem> item);
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return items_; }

private:
    std::string name_;
    std::string caption_;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

class MenuBar {
public:
    MenuBar() = default;
    virtual ~MenuBar() = default;
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    Menu& append(std::unique_ptr<Menu> menu);
    const std::vector<std::unique_ptr<Menu>>& menus() const { return menus_; }
    Menu* menu(const std::string& name) const;
    // An item of any menu, by name.
    MenuItem* item(const std::string& name) const;
    // Chooses the enabled item with this command key; false when there is none.
    bool commandKey(char key);

    // Qt menus for one window over this bar's actions.
    QMenuBar* buildFor(QWidget* window) const;
    std::vector<QAction*> actions() const;

private:
    std::vector<std::unique_ptr<Menu>> menus_;
};

} // namespace platform::ui
