// A test run under a user's locale that writes "1,5" for 1.5 and speaks
// German, as Qt sets the C library's locale from such a user's environment.
// scripts/setup generates it; where it cannot be had the test says so.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace fixtures {

class GermanLocale {
public:
    GermanLocale() {
        const char* was = std::setlocale(LC_ALL, nullptr);
        before_ = was ? was : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
            if (std::setlocale(LC_ALL, name)) {
                held_ = true;
                break;
            }
    }
    ~GermanLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool held() const { return held_; }

private:
    std::string before_;
    bool held_ = false;
};

} // namespace fixtures

// Skips the test, saying why, where the locale is not installed.
#define SKIP_WITHOUT(germanLocale)                                                                                     \
    if (!(germanLocale).held())                                                                                        \
    GTEST_SKIP() << "de_DE.UTF-8 is not installed here (scripts/setup generates it); the test needs a comma-decimal locale"
