// A long loop's one call: the hand-over, then the stop it may have brought.
#include "platform/core/ProcessSignals.h"
#include "platform/core/Runtime.h"
#include "tests/support/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(ProcessSignals, AHandOverReportsTheStopThatArrivedDuringIt) {
    for (const auto& sig : fixtures::kStopSignals) {
        const int ended = fixtures::inChild([&] {
            int pumps = 0;
            platform::setPumpInterval(0);
            platform::setEventPump([&] {
                if (++pumps == 3)
                    std::raise(sig.number);
            });
            // The first two hand-overs bring nothing; the third the stop.
            for (int k = 1; k <= 2; ++k)
                if (platform::yieldThenStopRequested())
                    return k;
            if (!platform::yieldThenStopRequested())
                return 3;
            return pumps == 3 ? 0 : 4;
        });
        EXPECT_EQ(ended, 0) << sig.name;
    }
}
