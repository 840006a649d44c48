#include "platform/ui/Application.h"

#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Modal.h"
#include "platform/ui/PlatformChoice.h"
#include "platform/ui/Window.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

namespace platform::ui {

namespace {
Application* gCurrent = nullptr;

// The window system is chosen before Qt starts on one.
QApplication* startQt(int& argc, char** argv) {
    choosePlatform();
    return new QApplication(argc, argv);
}
} // namespace

Application::Application(int& argc, char** argv) : app_(startQt(argc, argv)) {
    // Qt has taken its own options out of argv by now.
    for (int i = 1; i < argc; ++i)
        arguments_.emplace_back(argv[i]);
    gCurrent = this;
    platform::setEventPump(pumpEvents);
    platform::setMessageBoxHook([](const std::string& text) { MsgBox(text); });
    platform::setWarningBoxHook([](const std::string& text) { WarningBox(text); });
    platform::setInformativeMessageBoxHook([](const std::string& text, const std::string& informative) {
        showAlert(text, informative, {"OK"}, AlertStyle::Informational);
    });
    platform::setInformativeWarningBoxHook(
        [](const std::string& text, const std::string& informative) { WarningBox(text, informative); });
    platform::setBeepHook([] { beep(); });
}

Application::~Application() {
    detail::destroyAllWindows();
    platform::setEventPump(nullptr);
    platform::setMessageBoxHook(nullptr);
    platform::setWarningBoxHook(nullptr);
    platform::setInformativeMessageBoxHook(nullptr);
    platform::setInformativeWarningBoxHook(nullptr);
    platform::setBeepHook(nullptr);
    delete app_;
    gCurrent = nullptr;
}

Application* Application::current() { return gCurrent; }

bool Application::setWindowIcon(const std::string& name) {
    QIcon icon;
    const QDir sizes(QStringLiteral(":/suite/icons/") + QString::fromStdString(name));
    for (const QString& file : sizes.entryList(QDir::Files))
        icon.addFile(sizes.filePath(file));
    if (icon.isNull())
        return false;
    QApplication::setWindowIcon(icon);
    return true;
}

int Application::run() {
    // A stop handled before the loop ran ended no loop: exec would start afresh.
    if (platform::stopRequested())
        return 0;
    return QApplication::exec();
}

void Application::endOnStopSignals(std::function<void()> end) {
    const int fd = platform::setUpStopSignals();
    if (fd < 0)
        return;
    if (!end)
        end = [] { QCoreApplication::exit(0); };
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app_);
    QObject::connect(notifier, &QSocketNotifier::activated, app_, [fd, end = std::move(end)] {
        char bytes[64];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        end();
    });
}

void Application::quit() { QCoreApplication::quit(); }

std::vector<std::string> Application::arguments() const { return arguments_; }

void pumpEvents() {
    // Worker threads yield too; only the main thread owns the windows' events.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        detail::NestedEvents nested;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

namespace {
// `part` is what has changed: the whole window, or one of its controls.
void drawNowIn(QWidget* w, QWidget* part) {
    if (!w || !part || !QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    detail::NestedEvents nested;
    constexpr auto kWindowSystemOnly = QEventLoop::ExcludeUserInputEvents;
    // Until the window system has mapped and exposed a window just shown,
    // what is painted into it never reaches the screen; until it has taken
    // a window just hidden away, the windows below it are not redrawn.
    const bool shown = w->isVisible();
    QWindow* handle = w->windowHandle();
    // Waited for once each time it is shown: a window left unexposed
    // (minimised, on another desktop) holds up no step after the first.
    static const char* const kWaited = "platform.ui.drawNow.waited";
    const bool wait = !shown || !w->property(kWaited).toBool();
    w->setProperty(kWaited, shown);
    if (!shown && !(handle && handle->isExposed()))
        return; // neither on the screen nor going off it
    QElapsedTimer clock;
    clock.start();
    while (wait && handle && handle->isExposed() != shown && clock.elapsed() < 500) {
        QCoreApplication::processEvents(kWindowSystemOnly);
        if (handle->isExposed() != shown)
            QThread::usleep(500);
    }
    if (shown) {
        part->repaint();
        // Sends what was drawn on to the window system, and draws what
        // other windows have pending.
        QCoreApplication::processEvents(kWindowSystemOnly);
        return;
    }
    // A window manager takes the frame away a moment after the window: the
    // windows below are told to redraw only then. Drawn once all is quiet.
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance();
    QElapsedTimer quiet;
    quiet.start();
    while (events && quiet.elapsed() < 15 && clock.elapsed() < 250) {
        if (events->processEvents(kWindowSystemOnly))
            quiet.restart();
        else
            QThread::usleep(1000);
    }
}
} // namespace

void drawNow(Window& window) { drawNowIn(window.widget(), window.widget()); }

void drawNow(Control& control) { drawNowIn(control.window().widget(), control.widget()); }

} // namespace platform::ui
