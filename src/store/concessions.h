// The state concession under which the marina occupies its area (one per marina) and the
// obligations it imposes, and the marina record's own copy of the concession's expiry. Every
// function filters by the scope's marina first and runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

struct Concession {
  std::string id;
  std::string marina_id;
  std::string authority;
  std::string deed_kind;
  std::string deed_number;
  calendar::Date granted_on;  // zero is NULL
  calendar::Date expires_on;  // zero is NULL
  int64_t annual_fee_cents = 0;
  JSON surfaces;  // an array; "[]" at least
  std::string prescriptions;
  std::string status;  // "active", "expired", "revoked"
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const Concession&) const = default;
};

struct ConcessionObligation {
  std::string id;
  std::string marina_id;
  std::string concession_id;
  std::string kind;  // "fee_instalment", "deposit", "insurance", "periodic_report", "other"
  std::string description;
  calendar::Date due_on;
  std::string recurrence;  // "none", "yearly"
  std::optional<int64_t> amount_cents;
  calendar::Date done_on;  // zero is NULL: still open
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ConcessionObligation&) const = default;
};

// The marina's concession; kErrNotFound when it has none.
Concession GetConcession(const Context& ctx, Runner& runner, const MarinaScope& scope);
// kErrConflict when the marina has one already.
void InsertConcession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Concession& c);
// Writes every column but id, marina, version and created_at at version `expected`.
void UpdateConcession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      Concession& c, int64_t expected);
// Stores the expiry (the zero date: none) on the marina record and raises its version, so
// that an edit of the marina read before fails its own version check.
void SetMarinaConcessionExpiry(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               calendar::Date expires_on, Time at);

void InsertObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      ConcessionObligation& o);
ConcessionObligation GetObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   std::string_view id);
// Writes kind, description, due_on, recurrence, amount_cents, done_on and updated_at at
// version `expected`.
void UpdateObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      ConcessionObligation& o, int64_t expected);
void DeleteObligation(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      int64_t expected, std::string_view id);
// Every obligation, done ones too, by due_on, id.
std::vector<ConcessionObligation> ListObligations(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope);

}  // namespace vorlo::store
