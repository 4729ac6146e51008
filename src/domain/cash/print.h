// Text helpers shared by the desk's printouts (courtesy receipt, Z report): Italian number
// forms and the choice between the Italian and the English labels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlo::cash::print {

// True for a locale whose language is English ("en", "en-GB", …); every other prints Italian.
bool English(std::string_view locale);

// Cents as "1234,50".
std::string Money(int64_t cents);

// A VAT rate in basis points as "22", "5,5" or "0".
std::string Rate(int64_t bp);

}  // namespace vorlo::cash::print
