// The file a document was read from, or last saved to, as it was then: a save
// over a file another program has changed since asks first, so that an Append
// or an injection made meanwhile is not silently undone.
#include "platform/core/ProcessSignals.h"
#include "zindar/MyDocument.h"

#include <system_error>

#include <sys/stat.h>

namespace zindar {

void MyDocument::noteFile(const std::filesystem::path& path, platform::FileNote note) {
    onDisk_ = std::move(note);
    notedPath_ = path;
}

namespace {

// Whether two names lead to one thing on disk, of whatever kind: a FIFO put
// in the document's place is its place still, which std::filesystem::equivalent
// refuses to say of anything but regular files.
bool sameOnDisk(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

} // namespace

std::optional<platform::FileNote> MyDocument::mayReplaceFile(const std::filesystem::path& path) {
    // The document's own file is whatever its name (or a link to it) names
    // now; a file gone from there has nothing to lose.
    if (!onDisk_.ofAFile() || !sameOnDisk(path, notedPath_))
        return platform::FileNote();
    if (!onDisk_.changed(path))
        return onDisk_;
    // The file as the user is asked about it: what the save may replace.
    platform::FileNote asked = platform::FileNote::take(path, kNotedWords);
    if (!userReplacesChanged(path))
        return std::nullopt;
    return asked;
}

bool MyDocument::mayStillReplaceFile(const std::filesystem::path& path, const platform::FileNote& seen) {
    std::error_code ec;
    if (!seen.ofAFile() || !std::filesystem::exists(path, ec) || !seen.changed(path))
        return true;
    // Down first: the question waits for the user, and the panel's work is over.
    controller_.getLoadingPanel().hide();
    return userReplacesChanged(path);
}

bool MyDocument::userReplacesChanged(const std::filesystem::path& path) {
    // Nobody is there to answer: the file stays as the other program left it.
    if (platform::stopRequested())
        return false;
    Alert alert;
    alert.style = Alert::Style::Warning;
    alert.messageText =
        "\u201C" + path.filename().string() + "\u201D has changed on disk since it was opened or last saved.";
    alert.informativeText = "Saving replaces it with this document, and what changed it is lost.";
    alert.buttons = {"Don't Save", "Save Anyway"};
    alert.escapeButton = 0;
    alert.about = this;
    return controller_.runAlert(alert) == 1;
}

} // namespace zindar
