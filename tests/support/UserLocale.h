// A test run under a user's locale, as Qt sets the C library's locale from
// the user's environment: a German one writes "1,5" for 1.5 and speaks
// German. scripts/setup generates them; where one cannot be had the test
// says so.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <initializer_list>
#include <string>

namespace fixtures {

// The C library's locale set to the first of `names` installed, for the
// test's time.
class HeldLocale {
public:
    explicit HeldLocale(std::initializer_list<const char*> names) {
        const char* was = std::setlocale(LC_ALL, nullptr);
        before_ = was ? was : "C";
        for (const char* name : names)
            if (std::setlocale(LC_ALL, name)) {
                held_ = true;
                break;
            }
    }
    ~HeldLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    HeldLocale(const HeldLocale&) = delete;
    HeldLocale& operator=(const HeldLocale&) = delete;

    bool held() const { return held_; }

private:
    std::string before_;
    bool held_ = false;
};

class GermanLocale : public HeldLocale {
public:
    GermanLocale() : HeldLocale({"de_DE.UTF-8", "de_DE.utf8"}) {}
};

// A Turkish user's locale, whose letter case is not ASCII's: the C library
// leaves "I" as it is, or makes it a dotless "ı".
class TurkishLocale : public HeldLocale {
public:
    TurkishLocale() : HeldLocale({"tr_TR.UTF-8", "tr_TR.utf8"}) {}
};

} // namespace fixtures

// Skips the test, saying why, where the locale is not installed.
#define SKIP_WITHOUT(germanLocale)                                                                                     \
    if (!(germanLocale).held())                                                                                        \
    GTEST_SKIP() << "de_DE.UTF-8 is not installed here (scripts/setup generates it); the test needs a comma-decimal locale"

// Skips the test, saying why, where the Turkish locale is not installed.
#define SKIP_WITHOUT_TURKISH(turkishLocale)                                                                            \
    if (!(turkishLocale).held())                                                                                       \
    GTEST_SKIP() << "tr_TR.UTF-8 is not installed here (scripts/setup generates it); the test needs its letter case"
