// The system's error texts in a message: the C locale's words under any locale.
#include "platform/core/SystemErrors.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(SystemErrors, AreTheCLocalesWordsUnderAGermanLocale) {
    EXPECT_EQ(platform::systemErrorText(ENOENT), "No such file or directory");
    fixtures::GermanLocale german;
    SKIP_WITHOUT(german);
    EXPECT_EQ(platform::systemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(platform::systemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(platform::systemErrorText(ENOMEM), "Cannot allocate memory");
}
