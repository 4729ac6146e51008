// The marina's contract settings as callers see and change them: the stored row (or the
// defaults), its decoded default policy, and the two secrets the row keeps sealed, the bank
// details for transfers and the office e-mail address. Each secret is sealed under a context of
// a fixed label and the marina id, so a ciphertext copied into another marina's row does not
// open. Secrets never enter an audit diff, an error text or a log line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/contract/policy.h"
#include "store/contract_settings.h"

namespace vorlo::crypto {
class KeyRing;
}

namespace vorlo::contract {

inline constexpr Sentinel kErrKeyRingNotWired{"contract: key ring not wired"};

struct BankDetails {
  std::string iban;
  std::string holder;
  std::string bank;
  std::string bic;
  bool operator==(const BankDetails&) const = default;
};

// A change of the settings: only the fields present change anything.
struct SettingsPatch {
  std::optional<PolicyInput> default_policy;
  std::optional<std::string> signature_driver;
  std::optional<std::string> provider_code;
  std::optional<bool> marina_countersign;
  std::optional<bool> require_paper_scan;
  std::optional<int64_t> signature_days;
  std::optional<int64_t> signature_reminder_days;
  std::optional<int64_t> renewal_deadline_days;
  std::optional<int64_t> arrears_days;
  std::optional<std::string> insurance_policy;
  std::optional<std::vector<std::string>> required_fields;
  std::optional<BankDetails> bank_details;
  std::optional<std::string> office_email;
};

// The settings as one caller may see them.
struct Settings {
  store::ContractSettings row;
  Policy policy;                    // empty when the stored default does not decode
  std::optional<BankDetails> bank;  // the IBAN masked when bank_masked
  bool bank_masked = false;
  std::string office_email;  // empty unless stored and the caller may read customers
};

// The bank details of the row in the clear; none when none are stored, `keys` is null, the
// text does not open under the row's marina or its JSON does not decode.
std::optional<BankDetails> BankDetailsOf(const crypto::KeyRing* keys,
                                         const store::ContractSettings& row);

// The office e-mail address of the row in the clear; empty on the same conditions.
std::string OfficeEmailOf(const crypto::KeyRing* keys, const store::ContractSettings& row);

// "••••" + the last four characters of an IBAN longer than four bytes; a shorter one unchanged.
std::string MaskIBAN(std::string_view iban);

}  // namespace vorlo::contract
