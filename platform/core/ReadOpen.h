// Opening a file to read it without waiting. An open(2) of a FIFO for
// reading waits for a writer that may never come, and one of some devices
// waits for the device: the open that checks the type afterwards is itself
// the call that waits. So every read opens here: without waiting, then
// asks what it opened, and refuses anything but a regular file before the
// descriptor is made to wait as a plain read does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// A descriptor of the regular file at `path`, opened with `flags` (O_RDONLY
// or O_RDWR, perhaps with O_NOFOLLOW; O_CLOEXEC is added). -1 where it does
// not open, with the system's error number in `error` when one is given:
// EISDIR for a folder, EINVAL for anything else that is no regular file (a
// FIFO, a device, a socket). Its length goes to `length` when one is given.
int openRegular(const std::filesystem::path& path, int flags, int* error = nullptr, int64_t* length = nullptr);

// The words for a file openRegular refused with `error`, naming it:
// "“m.map” is a folder.", "“m.map” is not a file: it is a pipe or a device.",
// or "“m.map” could not be opened: Permission denied."
std::string openRefusal(const std::filesystem::path& path, int error);

} // namespace platform
