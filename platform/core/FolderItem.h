// A file or folder on disk, by absolute path; it may not exist yet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class BinaryStream;
class TextInputStream;
class TextOutputStream;

class FolderItem {
public:
    FolderItem() = default;
    explicit FolderItem(const std::filesystem::path& path);

    bool valid() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    std::string name() const;
    std::string absolutePath() const { return path_.string(); }
    FolderItem parent() const;
    // The item of that name inside this folder; none for a name that is
    // empty, "." or "..", or holds "/" or NUL.
    std::optional<FolderItem> child(const std::string& name) const;

    bool exists() const;
    bool isDirectory() const;
    int64_t length() const; // 0 for a folder or a missing file
    bool remove() const;
    bool createAsFolder() const;

    std::shared_ptr<BinaryStream> openAsBinaryFile(bool writeable) const;
    std::shared_ptr<TextInputStream> openAsTextFile() const;
    // A new, empty text file in this one's place; a link standing at the name
    // is replaced, never followed.
    std::shared_ptr<TextOutputStream> createTextFile() const;

    bool operator==(const FolderItem& other) const { return path_ == other.path_; }

private:
    std::filesystem::path path_;
};

// The platform's folder separator.
constexpr char folderSeparator() { return '/'; }

} // namespace platform
