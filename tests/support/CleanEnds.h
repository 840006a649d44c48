// A test of a program's end: a table of cases, each running the program's
// life in a child process (fixtures::endOf) several times, for a fault that
// shows only once in a while.
#pragma once

#include "tests/support/ProgramEnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fixtures {

// Runs `life` in a child `runs` times and fails at the first end that is not
// clean. `beforeEach`, when given, readies the files in the test's own
// process before each run.
inline void expectCleanEnds(const std::function<int()>& life, int runs,
                            const std::function<void()>& beforeEach = {}) {
    for (int run = 0; run < runs; ++run) {
        if (beforeEach)
            beforeEach();
        const ProgramEnd end = endOf(life);
        ASSERT_TRUE(end.clean()) << "run " << run << ": " << end.text();
    }
}

// A case's `name` where a test names its parameter.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return std::string(info.param.name);
    }
};

} // namespace fixtures
