// Every text Pellaq shows goes through this table; the English text is the
// key and stands wherever no translation exists.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pellaq {

std::string localizedString(std::string_view english);

using Translations = std::map<std::string, std::string, std::less<>>;
// The table of the language in use; an empty one leaves every text English.
// Set on the main thread while no worker runs.
void setTranslations(Translations table);

// Puts `word` in place of the first "%@" of `format`. The format is a text of
// ours; nothing in `word` is read as a directive.
std::string formatWithWord(std::string_view format, std::string_view word);
// Puts `number` in place of the first "%d" of `format`, as above.
std::string formatWithNumber(std::string_view format, int number);
// Puts `value`, with one decimal and a point whatever the C locale, in
// place of the first "%.1f" of `format`, as above.
std::string formatWithDecimal(std::string_view format, double value);

} // namespace pellaq
