// SEPA mandates: a customer's authorisation to have instalments collected by direct debit
// through a payment provider. A mandate is inserted pending with its setup intent, becomes
// active once the provider confirms it (revoking the customer's previous active mandate of the
// same provider first, so the partial unique index never sees two), and ends revoked or failed.
// The provider references are stored only as key-ring ciphertext sealed by the direct-debit
// service.
//
// Every function except InsertSEPAMandate filters by the scope's marina first; all run inside
// the caller's transaction and keep no state. Status moves are compare-and-set on the status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "sepa_mandates". Empty references, setup intent and user, and zero times, are NULL.
struct SEPAMandate {
  std::string id;
  std::string marina_id;
  std::string customer_id;
  std::string provider_code;
  std::string provider_customer_ref_enc;  // sealed under "sepa-customer:" + id
  std::string payment_method_ref_enc;     // sealed under "sepa-pm:" + id
  std::string mandate_ref;
  std::string iban_last4;
  std::string status = "pending";  // "pending", "active", "revoked", "failed"
  std::string setup_intent_id;
  Time activated_at{};
  Time revoked_at{};
  std::string created_by_user_id;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const SEPAMandate&) const = default;
};

// An instalment charge due for collection under an active mandate, with its contract's payment
// policy.
struct SEPACandidate {
  std::string charge_id;
  std::string customer_id;
  std::string contract_id;
  std::string mandate_id;
  JSON policy;
  calendar::Date due_on;

  bool operator==(const SEPACandidate&) const = default;
};

// Inserts the row as filled; database errors pass unchanged.
void InsertSEPAMandate(const Context& ctx, Runner& runner, const SEPAMandate& m);
// kErrNotFound for a malformed id (no statement) or none in the marina.
SEPAMandate GetSEPAMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// Every mandate of the customer, newest first.
std::vector<SEPAMandate> ListSEPAMandates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view customer_id);
// The mandate set up by the intent; kErrNotFound when none.
SEPAMandate SEPAMandateBySetupIntent(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view intent_id);
// The newest mandate of the provider with the reference; kErrNotFound when none.
SEPAMandate SEPAMandateByRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view provider_code, std::string_view mandate_ref);
// Revokes the customer's other active mandate of the provider, then activates `m` (pending
// only) with its references (an empty one clears the stored one) and IBAN tail. True when `m`
// was activated; the revocation stands either way.
bool ActivateSEPAMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const SEPAMandate& m, Time now);
// Moves the mandate from one of `allowed` to `status` (revoked_at set for "revoked"); false
// when it was in another status.
bool SetSEPAMandateStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id, const std::vector<std::string>& allowed,
                          std::string_view status, Time now);
// Unpaid positive instalment charges due by the day whose customer has an active mandate of
// the provider and that no live intent holds, oldest due first, then by charge id.
std::vector<SEPACandidate> SEPACandidates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view provider_code, calendar::Date due_by);
// The same, only those after (after_due, after_charge_id) in that order; an empty charge id
// starts at the beginning. Lets a caller walk on past rows that keep failing.
std::vector<SEPACandidate> SEPACandidatesAfter(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               std::string_view provider_code,
                                               calendar::Date due_by, calendar::Date after_due,
                                               std::string_view after_charge_id);

}  // namespace vorlo::store
