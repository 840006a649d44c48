/*
 * Turns class codes into extension letters, makes folders one level at a time with POSIX mkdir,
 * and reads whole files through a descriptor from the platform's openRegular. The atomic write is
 * handed whole to the platform's replace call.
 */
#include "zindar/ExchangeFiles.h"

#include "platform/core/FileReplace.h"
#include "platform/core/ReadOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zindar {

// The high byte comes first, so 0x62000000 gives "b": the zero second byte stops the loop.
std::string classChars(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char(uint8_t(code >> shift));
        if (c == 0)
            break;
        s += c;
    }
    return s;
}

bool makeFolders(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    std::filesystem::path at = folder;
    std::filesystem::path parent = relative.parent_path();
    for (const auto& part : parent) {
        at /= part;
        if (::mkdir(at.c_str(), 0755) == 0) {
            // The creation mask must not narrow what the folder is given.
            ::chmod(at.c_str(), 0755);
            continue;
        }
        struct stat st {};
        // errno is tested before stat can overwrite it. A name that exists but is not a folder,
        // such as a plain file, fails the whole call.
        if (errno != EEXIST || ::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, unsigned asked) {
    return platform::replaceWithBytes(path, bytes.data(), bytes.size(), asked);
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& path) {
    int64_t length = 0;
    const int fd = platform::openRegular(path, O_RDONLY, nullptr, &length);
    if (fd < 0)
        return std::nullopt;
    // Lengths above 0xFFFFFFFF bytes are refused before any memory is reserved.
    if (uint64_t(length) > 0xFFFFFFFFu) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return std::nullopt;
    }
    size_t got = 0;
    // Short reads loop on and EINTR retries. End of file or an error leaves `got` short, and a
    // short `got` refuses the whole read.
    while (got < bytes.size()) {
        ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    ::close(fd);
    if (got < bytes.size())
        return std::nullopt;
    return bytes;
}

} // namespace zindar
