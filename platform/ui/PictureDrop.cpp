/*
 * Lets a canvas widget take drops of pictures or image files, and opens image files as pictures.
 * acceptPictureDrops installs a DropFilter on the widget, whose drag-enter and drag-move handling
 * accepts a drag only when it carries an image or names an accepted file. On drop, the filter
 * builds a DroppedItem and asks onDrop whether it took it. Images go through pictureOf, which
 * keeps colour as RGB32 and turns any alpha into the grey mask. dropOnCanvas sends the same
 * enter-then-drop events a real drag would.
 */
#include "platform/ui/PictureDrop.h"

#include "platform/core/FileTypes.h"
#include "platform/core/ReadOpen.h"
#include "platform/ui/QtPaths.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace platform::ui {

namespace {

// The image as a picture, its alpha channel (if any) as the mask.
Picture pictureOf(const QImage& image) {
    if (image.isNull())
        return {};
    // RGB32 drops alpha, so transparency survives only through the mask built below.
    Picture pic(image.convertToFormat(QImage::Format_RGB32));
    if (image.hasAlphaChannel()) {
        const QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
        // Mask level is 255 minus alpha: an opaque pixel (alpha 255) gives 0, and alpha 0 gives
        // 255.
        Picture& mask = pic.mask();
        for (int y = 0; y < alpha.height(); ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(alpha.constScanLine(y));
            uint8_t* to = mask.greyLine(y);
            for (int x = 0; x < alpha.width(); ++x)
                to[x] = uint8_t(255 - qAlpha(from[x]));
        }
    }
    return pic;
}

bool typeAccepts(const std::vector<std::string>& types, const std::string& fileName) {
    for (const auto& t : types)
        if (t.rfind("special/any", 0) == 0 || FileTypes::matches(t, fileName))
            return true;
    return false;
}

// The first file the drag names, when its type is accepted.
std::optional<FolderItem> firstFile(const QMimeData* mime, const std::vector<std::string>& types) {
    // Only the first URL counts; any others in the drag are ignored.
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return std::nullopt;
    // Non-local URLs and names holding a NUL yield nothing here.
    const auto path = localPath(mime->urls().first());
    if (!path)
        return std::nullopt;
    FolderItem f(*path);
    if (!typeAccepts(types, f.name()))
        return std::nullopt;
    return f;
}

class DropFilter : public QObject {
public:
    DropFilter(QWidget* target, std::vector<std::string> types, std::function<bool(const DroppedItem&)> onDrop)
        : QObject(target), types_(std::move(types)), onDrop_(std::move(onDrop)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDragMoveEvent*>(e);
            if (offers(d->mimeData()))
                d->acceptProposedAction();
            else
                d->ignore();
            // Returning true keeps the widget's own drag handling from seeing the event.
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            const QMimeData* mime = d->mimeData();
            DroppedItem item;
            // A drop may carry both an image and a file; both are filled in.
            if (mime && mime->hasImage())
                item.picture = pictureOf(qvariant_cast<QImage>(mime->imageData()));
            item.file = firstFile(mime, types_);
            // Refused when it carries neither, when no callback is set, or when the callback
            // declines.
            if ((!item.picture.isNull() || item.file) && onDrop_ && onDrop_(item))
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        // Every other event continues to the widget as usual.
        default: return QObject::eventFilter(watched, e);
        }
    }

private:
    bool offers(const QMimeData* mime) const { return mime && (mime->hasImage() || firstFile(mime, types_)); }
    std::vector<std::string> types_;
    std::function<bool(const DroppedItem&)> onDrop_;
};

} // namespace

void acceptPictureDrops(Canvas& canvas, std::vector<std::string> fileTypes,
                        std::function<bool(const DroppedItem&)> onDrop) {
    QWidget* w = canvas.widget();
    if (!w)
        return;
    w->setAcceptDrops(true);
    // The filter is parented to the widget, so it is deleted along with it.
    w->installEventFilter(new DropFilter(w, std::move(fileTypes), std::move(onDrop)));
}

Picture openPicture(const FolderItem& file) {
    if (!file.valid() || !file.exists() || file.isDirectory())
        return {};
    // Opened by its bytes: a name taken through a QString may name another file.
    const int fd = openRegular(file.path(), O_RDONLY);
    if (fd < 0)
        return {};
    QFile in;
    // Once opened, the QFile owns and closes the descriptor; only a failed open leaves it to close
    // here.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // The extension leads, as it would for a reader given the name.
    const std::string extension = file.path().extension().string();
    // ".PNG" becomes "png", passed to the reader as its format; a name with no extension passes an
    // empty format.
    QImageReader reader(&in, QByteArray::fromStdString(extension.empty() ? extension : extension.substr(1)).toLower());
    return pictureOf(reader.read());
}

bool dropOnCanvas(Canvas& canvas, const QImage* picture, const std::vector<std::filesystem::path>& files) {
    QWidget* w = canvas.widget();
    if (!w)
        return false;
    QMimeData mime;
    if (picture)
        mime.setImageData(*picture);
    QList<QUrl> urls;
    for (const auto& f : files)
        urls.push_back(fileUrl(f));
    if (!urls.isEmpty())
        mime.setUrls(urls);
    const QPoint at(w->width() / 2, w->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    // As in a real drag, the drop is sent only after the enter was accepted.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

} // namespace platform::ui
