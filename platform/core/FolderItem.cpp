#include "FolderItem.h"

#include "BinaryStream.h"
#include "FileReplace.h"
#include "TextStream.h"

#include <algorithm>
#include <system_error>
#include <sys/stat.h>

#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// An absolute path with no empty, "." or ".." element and no trailing
// separator: normalising it would give it back unchanged.
bool alreadyNormal(const std::string& p) {
    if (p.size() < 2 || p[0] != '/' || p.back() == '/')
        return false;
    for (size_t at = 1; at <= p.size(); ++at) {
        // at is the start of an element, just past a separator.
        const size_t end = std::min(p.find('/', at), p.size());
        const size_t n = end - at;
        if (n == 0 || (n == 1 && p[at] == '.') || (n == 2 && p[at] == '.' && p[at + 1] == '.'))
            return false;
        at = end;
    }
    return true;
}

} // namespace

FolderItem::FolderItem(const fs::path& path) {
    if (path.empty())
        return;
    // Most paths come from a folder listing already in this form, and the
    // general way costs more than a stat of the file.
    if (alreadyNormal(path.native())) {
        path_ = path;
        return;
    }
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    path_ = ec ? path : abs.lexically_normal();
    // "a/b/" and "a/b" name the same folder.
    if (path_.has_filename() == false && path_.has_parent_path() && path_ != path_.root_path())
        path_ = path_.parent_path();
}

std::string FolderItem::name() const { return path_.filename().string(); }

FolderItem FolderItem::parent() const {
    if (path_.empty() || path_ == path_.root_path())
        return FolderItem();
    return FolderItem(path_.parent_path());
}

std::optional<FolderItem> FolderItem::child(const std::string& name) const {
    if (path_.empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return std::nullopt;
    FolderItem c;
    c.path_ = path_ / name;
    return c;
}

bool FolderItem::exists() const {
    std::error_code ec;
    return !path_.empty() && fs::exists(path_, ec);
}

bool FolderItem::isDirectory() const {
    std::error_code ec;
    return !path_.empty() && fs::is_directory(path_, ec);
}

int64_t FolderItem::length() const {
    // One stat gives both the kind and the size.
    struct stat st {};
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<int64_t>(st.st_size);
}

bool FolderItem::remove() const {
    std::error_code ec;
    return !path_.empty() && fs::remove(path_, ec) && !ec;
}

bool FolderItem::createAsFolder() const {
    std::error_code ec;
    if (path_.empty())
        return false;
    fs::create_directory(path_, ec);
    return !ec && isDirectory();
}

std::shared_ptr<BinaryStream> FolderItem::openAsBinaryFile(bool writeable) const {
    return path_.empty() ? nullptr : BinaryStream::open(path_, writeable);
}

std::shared_ptr<TextInputStream> FolderItem::openAsTextFile() const {
    auto s = openAsBinaryFile(false);
    return s ? std::make_shared<TextInputStream>(s) : nullptr;
}

std::shared_ptr<TextOutputStream> FolderItem::createTextFile() const {
    if (path_.empty())
        return nullptr;
    // Made beside it under a name of its own and put in its place at once: a
    // fresh file, so no link at the name is followed and no other name of the
    // earlier file is emptied.
    auto temp = createBeside(path_);
    if (!temp)
        return nullptr;
    if (!renameFile(temp->path, path_)) {
        ::unlink(temp->path.c_str());
        return nullptr;
    }
    return std::make_shared<TextOutputStream>(temp->stream);
}

} // namespace platform
