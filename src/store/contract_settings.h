// Contract settings: one row per marina with the default contract policy, how contracts are
// signed, the days signatures, reminders and renewal answers take, the arrears threshold, the
// insurance policy, what the public acceptance page asks for, and the bank details and office
// e-mail address as key-ring ciphertext (the store never sees them in the clear). A marina has
// no row until its settings are first saved; readers get the defaults, which equal the column
// defaults. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "contract_settings", plus whether it came from the table.
struct ContractSettings {
  std::string marina_id;
  JSON default_policy;           // a JSON object
  std::string signature_driver;  // "paper", "otp", "provider"
  std::string provider_code;     // empty is NULL; required by the provider driver
  bool marina_countersign = false;
  bool require_paper_scan = true;
  int64_t signature_days = 14;           // 1..90
  int64_t signature_reminder_days = 3;   // 1..30
  int64_t renewal_deadline_days = 30;    // 1..365
  int64_t arrears_days = 30;             // 0..365
  std::string insurance_policy;          // "warn" or "block"
  JSON required_fields;                  // a JSON array of field names
  std::string bank_details_enc;          // ciphertext; empty is NULL
  std::string office_email_enc;          // ciphertext; empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
  bool stored = false;  // read from the table or just inserted; false for the defaults

  bool operator==(const ContractSettings&) const = default;
};

// The defaults for the marina (version 1, both times UTC(now), not stored); nothing is written.
ContractSettings DefaultContractSettings(std::string marina_id, Time now);

// The marina's row (stored true), or its defaults at `now` when it has none.
ContractSettings GetContractSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     Time now);

// Stores the settings of the scope's marina (s.marina_id is set from the scope, s.updated_at to
// UTC(now)). With a row: every column but marina_id, created_at and version is written, under
// the version `expected` when it is above 0 (0 or less: no version test); s.version becomes the
// stored version. Without a row, and `expected` at most 1: inserted with version 2 (one above
// the defaults' version), created_at UTC(now) when zero. kErrVersionMismatch for a stale version,
// for `expected` above 1 without a row, and for losing the race of the first insert. Check
// violations pass unchanged.
void SaveContractSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          int64_t expected, ContractSettings& s, Time now);

}  // namespace vorlo::store
