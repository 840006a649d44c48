#include "platform/core/SystemErrors.h"

#include <clocale>
#include <cstring>
#include <locale.h>

namespace platform {

namespace {
// Made once and kept: strerror_l's text lives as long as its locale.
locale_t cLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}
} // namespace

std::string systemErrorText(int error) {
    const locale_t c = cLocale();
    if (c == locale_t(0))
        return "error " + std::to_string(error);
    return ::strerror_l(error, c);
}

} // namespace platform
