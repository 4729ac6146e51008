// Contract addenda: changes to a running contract from a given day (a service added or removed,
// parking, another billed customer, a new price, another vessel), numbered 1, 2, 3 per contract
// in the order of their creation. The contract service numbers an addendum under the contract's
// lock (NextAddendumSeq, then InsertAddendum); the unique index on (contract, seq) refuses a
// number taken twice all the same. Every function but InsertAddendum filters by the scope's
// marina first. Safe from any thread.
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

// A row of "contract_addenda". Fields marked "empty is NULL" write their empty text or zero time
// as NULL and read NULL back as empty; an empty payload is written as NULL and refused.
struct ContractAddendum {
  std::string id;
  std::string marina_id;
  std::string contract_id;
  int64_t seq = 0;
  // "service_add", "service_remove", "parking", "billing_customer", "price_change",
  // "vessel_change"
  std::string kind;
  calendar::Date effective_on;
  JSON payload;  // the kind's data, a JSON object
  int64_t amount_delta_cents = 0;
  std::string status;                // "draft", "awaiting_signature", "active", "cancelled"
  std::string document_id;           // empty is NULL
  std::string signature_request_id;  // empty is NULL
  Time activated_at{};               // zero is NULL
  Time cancelled_at{};               // zero is NULL
  std::string created_by_user_id;    // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ContractAddendum&) const = default;
};

// Inserts the addendum as filled (the record carries its marina). kErrConflict when the contract
// already has the seq or the id exists; check and reference violations pass unchanged.
void InsertAddendum(const Context& ctx, Runner& runner, const ContractAddendum& a);
// One above the contract's highest seq: 1 without addenda (and for a malformed id, without a
// statement). Gaps below the highest are never filled.
int64_t NextAddendumSeq(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        std::string_view contract_id);
// The addendum of the contract, row-locked on PostgreSQL to the end of the transaction.
// kErrNotFound for a malformed id (no statement), another contract's addendum or none.
ContractAddendum LockAddendum(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view contract_id, std::string_view id);
// kErrNotFound for a malformed id (no statement) or none in the marina, whatever the contract.
ContractAddendum GetAddendumByID(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                 std::string_view id);
// Writes kind, effective_on, payload, amount, status, document, signature request, activation,
// cancellation, creating user and updated_at (= UTC(now)) when the version is `expected`;
// a.version becomes expected + 1. kErrVersionMismatch for another version and for a missing
// row (no second read); a.version is then unchanged. Id, contract, seq and created_at stay.
void UpdateAddendum(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected, ContractAddendum& a, Time now);
// The contract's addenda of every status, by seq (a malformed id has none).
std::vector<ContractAddendum> AddendaOfContract(const Context& ctx, Runner& runner,
                                                const MarinaScope& scope,
                                                std::string_view contract_id);
// Deletes a service line of the contract; true when one went. False, without error, for a
// resource line, a line of another contract, and a malformed id (no statement).
bool DeleteServiceLine(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view contract_id, std::string_view line_id);

}  // namespace vorlo::store
