// Every text Pellaq shows goes through this table; the English text is the
// key and stands wherever no translation exists.
#pragma once

#include <string>
#include <string_view>

namespace pellaq {

std::string localizedString(std::string_view english);

} // namespace pellaq
