// The synthetic identity codes and name suffixes of the demo registry: Italian-style personal
// fiscal codes, VAT numbers with a valid check digit, and the suffix of the n-th copy of a name.
// Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace vorlo::demo {

// Three capital letters for a fiscal code: the consonants then the vowels of the upper-cased
// letters A–Z of `text` (anything else dropped), padded with X. With `name_rule` and more than
// three consonants only the first, third and fourth consonant count.
std::string fiscalLetters(std::string_view text, bool name_rule);

// A 16-character personal fiscal code: surname letters, given-name letters, two-digit year,
// month letter, day (plus 40 for a female), place code and the check letter.
std::string syntheticFiscalCode(std::string_view first_name, std::string_view surname, int year,
                                int month, int day, bool female, std::string_view place_code);

// The ten digits of `prefix` followed by the first check digit that makes a valid VAT number
// (Luhn-style sum, first seven digits not all zero); empty when none does.
std::string syntheticVAT(std::string_view prefix);

// The suffix of the index-th copy of a name: "" for 0, Roman numerals II…XIV for 1…13, then
// the decimal index + 1.
std::string romanSuffix(int index);

}  // namespace vorlo::demo
