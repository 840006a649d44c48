// File names as they pass through Qt. A name on this system is bytes; a
// QString holds one only when those bytes are UTF-8, while a file URL holds
// any bytes, percent-encoded. Nothing here turns one name into another.
#pragma once

#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>

namespace platform::ui {

// The bytes of a local file URL's path as they stand; nothing when the URL
// names no local file, or a name no file can have (one holding a NUL).
std::optional<std::filesystem::path> localPath(const QUrl& url);
// A file URL that keeps every byte of `path`.
QUrl fileUrl(const std::filesystem::path& path);

// The name as Qt takes it, when Qt's file-name encoding gives back the same
// bytes; nothing when it cannot hold them.
std::optional<QString> qtName(const std::filesystem::path& path);
// The bytes of a name Qt gives.
std::filesystem::path pathOf(const QString& name);

} // namespace platform::ui
