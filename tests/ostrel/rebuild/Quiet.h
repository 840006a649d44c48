// Boxes and beeps of a rebuild taken down instead of shown, for the tests
// that look at what it says.
#pragma once

#include "platform/core/Runtime.h"

#include <string>
#include <vector>

namespace rebuildtest {

struct Quiet {
    std::vector<std::string> messages;
    int beeps = 0;
    Quiet() {
        platform::setMessageBoxHook([this](const std::string& m) { messages.push_back(m); });
        platform::setBeepHook([this] { ++beeps; });
    }
    ~Quiet() {
        platform::setMessageBoxHook(nullptr);
        platform::setBeepHook(nullptr);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

} // namespace rebuildtest
