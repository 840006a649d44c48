#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLatin1String>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform::ui {

namespace {
// Asked of the window system: the widget's own record of its frame is kept
// up only as the window moves, and a window manager may frame it in place.
QMargins ownFrame(const QWidget* w) {
    const QWindow* handle = w->windowHandle();
    return handle && w->isVisible() ? handle->frameMargins() : QMargins();
}
} // namespace

QRect availableArea(const QWidget* w) {
    // A hidden window opens where it was put, which its screen follows only
    // once it is shown.
    const QScreen* screen = w && !w->isVisible() ? QGuiApplication::screenAt(w->frameGeometry().center()) : nullptr;
    if (!screen && w)
        screen = w->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameAround(const QWidget* w) {
    if (w) {
        const QMargins own = ownFrame(w);
        if (!own.isNull())
            return own;
    }
    // One window manager frames all the program's windows alike.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != w && other->isVisible() && other->isWindow()) {
            const QMargins m = ownFrame(other);
            if (!m.isNull())
                return m;
        }
    return untoldFrame(QGuiApplication::platformName(), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
                       QFontMetrics(QApplication::font()).height());
}

QMargins untoldFrame(const QString& platform, bool underWayland, int lineHeight) {
    if (platform != QLatin1String("xcb") || !underWayland)
        return {};
    return {lineHeight, 4 * lineHeight, lineHeight, lineHeight};
}

LayoutScale largestFitting(const LayoutScale& wanted, QSize room,
                           const std::function<QSize(const LayoutScale&)>& drawnSize) {
    for (int pixels = wanted.textPixels(); pixels > LayoutScale::kTextPixels; --pixels) {
        const LayoutScale scale = LayoutScale::forTextPixels(pixels);
        const QSize size = drawnSize(scale);
        if (size.width() <= room.width() && size.height() <= room.height())
            return scale;
    }
    return LayoutScale::forTextPixels(LayoutScale::kTextPixels);
}

} // namespace platform::ui
