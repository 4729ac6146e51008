// The identity checks and normalisers of the customer registry: Italian personal and company
// fiscal codes, VAT numbers, IBANs, e-mail addresses and phone numbers, the accent folding of
// every search, the stored search text and a customer's display name. Pure functions without
// state: a check answers true or false, a normaliser a value and whether it succeeded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/customers.h"

namespace vorlo::customer {

// Upper-cased (full Unicode) without tabs, spaces, hyphens and full stops: the canonical form
// of fiscal codes, VAT numbers, SDI codes and IBANs.
std::string NormalizeCode(std::string_view s);

// The value of a fiscal-code digit place: a digit, or its omocodia letter ("LMNPQRSTUV").
std::optional<int> DigitOrOmocodia(char c);
// The check letter of the first 15 characters of a personal fiscal code; nullopt unless `s` is
// 15 bytes of digits and capital letters.
std::optional<char> PersonCheckChar(std::string_view s);
bool ValidPersonFiscalCode(std::string_view code);
// An 11-digit company code, or else a valid personal code.
bool ValidCompanyFiscalCode(std::string_view code);
// Both expect input already passed through NormalizeCode.
bool ValidVAT(std::string_view vat);
bool ValidIBAN(std::string_view iban);

// The store's search folding (store::FoldText): lower-cased, accents folded to plain letters,
// white space collapsed to single spaces and trimmed.
std::string Fold(std::string_view s);
// The ASCII digits of `s`, in order.
std::string Digits(std::string_view s);
// What a user typed turned into the term matched against stored search texts: the digits of
// something phone-like, else its Fold.
std::string SearchTerm(std::string_view s);

// The trimmed, lower-cased address; nullopt when it is not one plain address with a dotted
// domain of at most 254 bytes.
std::optional<std::string> NormalizeEmail(std::string_view s);
// E.164 ("+" and digits) when the number has a country code or is Italian, else the bare
// digits; nullopt for fewer than 5 or more than 15 digits.
std::optional<std::string> NormalizePhone(std::string_view s);

// Empty for an anonymised customer; the company name for a company; else "last first".
std::string DisplayName(const store::Customer& c);
// The folded names, codes and PEC, the stored e-mail values and the digits of the phones,
// joined by single spaces.
std::string SearchText(const store::Customer& c);

}  // namespace vorlo::customer
