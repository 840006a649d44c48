/*
 * Opens a path without blocking, uses fstat to check that it is a regular file, then clears
 * O_NONBLOCK, closing the descriptor on any refusal. openRefusal turns the error number left
 * behind into a sentence that names the file.
 */
#include "ReadOpen.h"

#include "SystemErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int openRegular(const std::filesystem::path& path, int flags, int* error, int64_t* length) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    int e = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
        e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // A regular file never waits: the flag goes so that later reads and
    // writes behave as they always have.
    if (fd >= 0 && !e) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0)
            e = errno ? errno : EIO;
    }
    // Any error found after a successful open closes the descriptor here, so a refused file leaves
    // no descriptor open and the caller sees -1.
    if (e && fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (error)
        *error = e;
    // The length is written only when a descriptor is returned.
    if (length && fd >= 0)
        *length = st.st_size;
    return fd;
}

std::string openRefusal(const std::filesystem::path& path, int error) {
    const std::string named = "\u201C" + path.filename().string() + "\u201D";
    if (error == EISDIR)
        return named + " is a folder.";
    if (error == EINVAL)
        return named + " is not a file: it is a pipe or a device.";
    return named + " could not be opened: " + systemErrorText(error) + ".";
}

} // namespace platform
