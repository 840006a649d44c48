/*
 * Clears the script, makes and watches the FIFO, then runs the read and checks that the watcher
 * freed no waiting reader and that the one expected message alone was shown.
 */
#include "tests/support/RefusedFifo.h"

#include "tests/support/UnwrittenFifos.h"

#include <gtest/gtest.h>

#include <vector>

namespace fixtures {

void expectFifoRefused(platform::ui::ModalScript& script, const std::filesystem::path& fifo,
                       const std::function<void()>& read, const std::string& shown) {
    script.clear();
    UnwrittenFifos fifos;
    ASSERT_TRUE(fifos.add(fifo));
    fifos.watch();
    read();
    EXPECT_EQ(fifos.readersLetGo(), 0) << "a read waited for a writer";
    EXPECT_EQ(script.shown(), std::vector<std::string>{shown});
}

} // namespace fixtures
