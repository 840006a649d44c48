// A read a program's window makes through a FIFO that no one writes: it is
// refused at once, by one message, and a watcher (UnwrittenFifos) lets a
// waiting reader go, so a read that waits fails the test rather than hangs it.
#pragma once

#include "platform/ui/ModalScript.h"

#include <filesystem>
#include <functional>
#include <string>

namespace fixtures {

// Makes the FIFO `fifo` and runs `read` with the script cleared: no read
// waited for a writer, and `shown` is all the script shows. The FIFO is
// watched only while `read` runs.
void expectFifoRefused(platform::ui::ModalScript& script, const std::filesystem::path& fifo,
                       const std::function<void()>& read, const std::string& shown);

} // namespace fixtures
