/*
 * Builds menus whose items each own one QAction, so one MenuBar can become the Qt menu bars of
 * several windows over the same actions. A click, a shortcut and MenuBar::commandKey all reach the
 * item's virtual trigger(). trigger() runs the Action handler; the quit and edit items fall back
 * to quitting or to editing the focused line edit.
 */
#include "platform/ui/Menu.h"

#include "platform/core/Ascii.h"
#include "platform/ui/Application.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace platform::ui {

MenuItem::MenuItem(std::string name, const std::string& caption, char commandKey)
    : name_(std::move(name)), key_(commandKey), separator_(caption == "-") {
    // Parented to the application so Qt frees it even when a bar outlives the app.
    // A separator gets no text: some styles draw a separator's text beside its line.
    action_ = new QAction(separator_ ? QString() : QString::fromStdString(caption), qApp);
    action_->setObjectName(QString::fromStdString(name_));
    if (separator_)
        action_->setSeparator(true);
    if (key_) {
        // Upper-cased and read as unsigned so a byte above 127 is not sign-extended. For a letter,
        // its upper-case ASCII code is the Qt key code: 's' gives 0x53, Qt::Key_S.
        const int qtKey = static_cast<unsigned char>(platform::asciiUpper(key_));
        action_->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(qtKey))));
        // The bar is the application's: its keys act from any of the
        // program's windows, whether it shows the bar or not. A modal
        // dialog still blocks them, so its own keys come first.
        action_->setShortcutContext(Qt::ApplicationShortcut);
    }
    // The lambda holds this and calls trigger() virtually, so subclasses handle clicks as they
    // handle commandKey().
    QObject::connect(action_.data(), &QAction::triggered, [this] { trigger(); });
}

MenuItem::~MenuItem() {
    // action_ is a QPointer: it is null once Qt has deleted the action, and then there is nothing
    // left to free.
    if (action_) {
        action_->disconnect();
        delete action_.data();
    }
}

std::string MenuItem::caption() const {
    if (separator_)
        return "-";
    return action_ ? action_->text().toStdString() : std::string();
}

bool MenuItem::enabled() const { return action_ && action_->isEnabled(); }

void MenuItem::setEnabled(bool on) {
    if (action_)
        action_->setEnabled(on);
}

bool MenuItem::trigger() { return Action ? Action() : false; }

bool QuitMenuItem::trigger() {
    // A handler that returns true takes the place of quitting; otherwise the application quits.
    // Either way the command counts as handled.
    if (Action && Action())
        return true;
    Application::quit();
    return true;
}

EditMenuItem::EditMenuItem(std::string name, const std::string& caption, char commandKey, Role role)
    : MenuItem(std::move(name), caption, commandKey), role_(role) {}

bool EditMenuItem::trigger() {
    if (Action && Action())
        return true;
    // With no handler taking the command, only a focused QLineEdit is edited; any other focus, or
    // none, leaves the command unhandled.
    auto* field = dynamic_cast<QLineEdit*>(QApplication::focusWidget());
    if (!field)
        return false;
    switch (role_) {
    case Undo: field->undo(); break;
    case Cut: field->cut(); break;
    case Copy: field->copy(); break;
    case Paste: field->paste(); break;
    case Clear: field->del(); break;
    }
    return true;
}

Menu::Menu(std::string name, const std::string& caption) : name_(std::move(name)), caption_(caption) {}

MenuItem& Menu::append(std::unique_ptr<MenuItem> item) {
    items_.push_back(std::move(item));
    return *items_.back();
}

Menu& MenuBar::append(std::unique_ptr<Menu> menu) {
    menus_.push_back(std::move(menu));
    return *menus_.back();
}

Menu* MenuBar::menu(const std::string& name) const {
    for (const auto& m : menus_)
        if (m->name() == name)
            return m.get();
    return nullptr;
}

MenuItem* MenuBar::item(const std::string& name) const {
    for (const auto& m : menus_)
        for (const auto& i : m->items())
            if (!name.empty() && i->name() == name)
                return i.get();
    return nullptr;
}

bool MenuBar::commandKey(char key) {
    const char want = platform::asciiUpper(key);
    for (const auto& m : menus_)
        for (const auto& i : m->items())
            if (i->commandKey() && platform::asciiUpper(i->commandKey()) == want && i->enabled())
                return i->trigger();
    return false;
}

QMenuBar* MenuBar::buildFor(QWidget* window) const {
    auto* bar = new QMenuBar(window);
    for (const auto& m : menus_) {
        QMenu* qm = bar->addMenu(QString::fromStdString(m->caption()));
        qm->setObjectName(QString::fromStdString(m->name()));
        for (const auto& i : m->items())
            if (i->action())
                qm->addAction(i->action());
    }
    return bar;
}

std::vector<QAction*> MenuBar::actions() const {
    std::vector<QAction*> out;
    for (const auto& m : menus_)
        for (const auto& i : m->items())
            if (i->action() && !i->isSeparator())
                out.push_back(i->action());
    return out;
}

} // namespace platform::ui
