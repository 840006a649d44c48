#include "platform/ui/QtPaths.h"

#include <QByteArray>
#include <QFile>

#include <string>

namespace platform::ui {

namespace {
QByteArray bytesOf(const std::filesystem::path& p) { return QByteArray::fromStdString(p.native()); }
} // namespace

std::optional<std::filesystem::path> localPath(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    // The path's own bytes: toLocalFile decodes it as UTF-8 and would put
    // U+FFFD for the rest. A file on another host keeps Qt's form ("//host/path").
    const std::string bytes = url.host().isEmpty()
                                  ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString()
                                  : pathOf(url.toLocalFile()).string();
    // No name holds a NUL: the system would take the name as ending there,
    // another file than the one whose type was checked ("notmap%00.map").
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(bytes);
}

QUrl fileUrl(const std::filesystem::path& path) {
    QByteArray bytes = bytesOf(path);
    // "//" would begin a host name; the system takes it as one "/".
    while (bytes.startsWith("//"))
        bytes.remove(0, 1);
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(bytes.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

std::optional<QString> qtName(const std::filesystem::path& path) {
    const QByteArray bytes = bytesOf(path);
    QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes)
        return std::nullopt;
    return name;
}

std::filesystem::path pathOf(const QString& name) { return std::filesystem::path(QFile::encodeName(name).toStdString()); }

} // namespace platform::ui
