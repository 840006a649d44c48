/*
 * Drives the Qt interface as a keyboard user would. Windows are activated through QTest. A
 * comma-separated list of key sequences is split and each chord is clicked into the focus window,
 * or into the open popup when there is one. A test action runs inside the application's event loop
 * under a five-second failsafe. pressKeys gathers what went wrong as text rather than stopping,
 * and menuOpenedBy builds on it.
 */
#include "tests/support/KeyPresses.h"

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace uitest {

bool bringToFront(QWidget* window) {
    if (!window)
        return false;
    // Activation works on the top-level window, so a child widget is first widened to the window
    // that holds it.
    window = window->window();
    window->activateWindow();
    // activateWindow only asks for activation, so this waits up to 2000 ms for the window system
    // to report the window active.
    return QTest::qWaitForWindowActive(window, 2000);
}

bool bringToFront(platform::ui::Window& window) { return bringToFront(window.widget()); }

std::string pressKeys(const std::string& keys) {
    std::string problems;
    // One sequence at a time: a key sequence holds four keys at most.
    for (const QString& one : QString::fromStdString(keys).split(", ", Qt::SkipEmptyParts)) {
        const QKeySequence sequence = QKeySequence::fromString(one, QKeySequence::PortableText);
        // Pieces that parse to zero chords or to more than one are reported and skipped, so the
        // keys after them are still pressed.
        if (sequence.count() != 1) {
            problems += "not one key: " + one.toStdString() + "\n";
            continue;
        }
        Qt::Key key = sequence[0].key();
        const Qt::KeyboardModifiers mods = sequence[0].keyboardModifiers();
        if (key == Qt::Key_Tab && (mods & Qt::ShiftModifier))
            key = Qt::Key_Backtab;
        QWindow* target = QGuiApplication::focusWindow();
        // An open popup menu is given the key ahead of the focus window, so keys reach the menu
        // rather than the window under it.
        if (QWidget* menu = QApplication::activePopupWidget())
            target = menu->windowHandle();
        if (!target) {
            problems += "no window has the keyboard for " + one.toStdString() + "\n";
            continue;
        }
        QTest::keyClick(target, key, mods);
    }
    return problems;
}

std::string menuOpenedBy(const std::string& keys) {
    const std::string problems = pressKeys(keys);
    if (!problems.empty())
        return problems;
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu)
        return "no menu opened";
    const std::string name = menu->objectName().toStdString();
    // The menu is closed before its name is returned, so the next test starts with no popup taking
    // keys.
    menu->close();
    return name;
}

QWidget* focused() { return QApplication::focusWidget(); }

bool endsTheEventLoop(const std::function<void()>& act) {
    bool timedOut = false;
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        platform::ui::Application::quit();
    });
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, act);
    failsafe.start(5000);
    // The zero-delay timer can fire only once run() has entered the loop, so act runs inside it.
    // The 5000 ms failsafe quits the loop if act never ends it, and timedOut tells the two endings
    // apart.
    start.start(0);
    platform::ui::Application::current()->run();
    return !timedOut;
}

} // namespace uitest
