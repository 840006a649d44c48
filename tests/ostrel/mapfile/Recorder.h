// Records what the runtime would have shown or sounded, for one test.
#pragma once

#include "ostrel/mapfile/HexToDecimal.h"
#include "platform/core/Runtime.h"

#include <string>
#include <vector>

struct Recorder {
    std::vector<std::string> messages;
    int beeps = 0;
    Recorder() {
        platform::setMessageBoxHook([this](const std::string& m) { messages.push_back(m); });
        platform::setBeepHook([this] { ++beeps; });
    }
    ~Recorder() {
        platform::setMessageBoxHook(nullptr);
        platform::setBeepHook(nullptr);
    }
};

// Fresh program-wide tables, as the main window makes them before a load.
inline void freshTables() {
    ostrel::HexToDecimal::tagDict = std::make_shared<ostrel::TagDict>();
    ostrel::HexToDecimal::orderedTagArray.assign(1, nullptr);
    ostrel::HexToDecimal::globalmagic = 0;
}
