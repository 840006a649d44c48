#include "platform/ui/MainThreadWake.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace platform::ui {

MainThreadWake::MainThreadWake(std::function<void()> handler) : handler_(std::move(handler)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("the main thread's wake-up pipe could not be made");
    read_ = fds[0];
    write_ = fds[1];
    notifier_ = new QSocketNotifier(read_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { answer(); });
}

MainThreadWake::~MainThreadWake() {
    delete notifier_;
    ::close(read_);
    ::close(write_);
}

void MainThreadWake::wake() {
    const char byte = 1;
    // A full pipe already holds a wake that is not yet answered.
    while (::write(write_, &byte, 1) < 0 && errno == EINTR) {
    }
}

void MainThreadWake::answer() {
    // Every byte is read before the handler runs: a wake written after the
    // last read is answered by the next run.
    char bytes[64];
    for (;;) {
        const ssize_t n = ::read(read_, bytes, sizeof bytes);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    if (handler_)
        handler_();
}

} // namespace platform::ui
