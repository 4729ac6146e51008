// The contract policy: a small versioned JSON document with a contract's commercial clauses
// (payment, renewal, cancellation), three occupancy flags and, for online bookings, the terms
// shown to the guest. Contracts, quotes and the marina's contract settings carry one. A contract
// stores only the clauses decided for it; the rest come, when used, from the marina's default
// policy and then from the built-in defaults. Everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/schedule/schedule.h"

namespace vorlo::store {
struct ContractSettings;
}

namespace vorlo::contract {

inline constexpr int64_t kPolicyVersion = 2;

// Presence matters: a key that is present counts even when it is 0.
struct DepositPolicy {
  std::optional<int64_t> bp;
  std::optional<int64_t> cents;
  bool operator==(const DepositPolicy&) const = default;
};

// `due_on`: "MM-DD", placed on its first occurrence on or after the contract start, or a full
// date "YYYY-MM-DD".
struct FixedDueOn {
  std::string due_on;
  int64_t bp = 0;
  bool operator==(const FixedDueOn&) const = default;
};

struct SchedulePolicy {
  std::string mode;  // "single", "interval" or "fixed_dates"
  std::vector<FixedDueOn> dates;
  int64_t every_months = 0;
  int64_t count = 0;
  int64_t first_due_offset_months = 0;
  int64_t due_offset_days = 0;
  bool operator==(const SchedulePolicy&) const = default;
};

struct EarlyPaymentPolicy {
  int64_t discount_bp = 0;
  int64_t pay_by_offset_days = 0;
  bool operator==(const EarlyPaymentPolicy&) const = default;
};

struct PaymentPolicy {
  std::optional<DepositPolicy> deposit;
  int64_t deposit_due_days = 0;
  SchedulePolicy schedule;
  int64_t issue_days_before_due = 0;
  int64_t rounding_unit_cents = 0;  // 0 (counted as 1), 1, 100 or 1000
  std::optional<EarlyPaymentPolicy> early_payment;
  bool sepa = false;
  bool operator==(const PaymentPolicy&) const = default;
};

struct RenewalPolicy {
  bool tacit = false;
  int64_t notice_days = 0;
  bool operator==(const RenewalPolicy&) const = default;
};

struct CancellationPolicy {
  int64_t notice_days = 0;
  std::string refund;  // "pro_rata" or "none"
  int64_t penalty_bp = 0;
  bool operator==(const CancellationPolicy&) const = default;
};

struct OnlineTier {
  int64_t min_days_before = 0;
  int64_t refund_bp = 0;
  bool operator==(const OnlineTier&) const = default;
};

// Written by the online booking flow; the contract core only carries it.
struct OnlinePolicy {
  std::vector<OnlineTier> cancellation_tiers;
  std::string payment_mode;  // "deposit" or "full"
  int64_t deposit_bp = 0;
  std::string refund_as;     // "refund" or "credit"
  std::string reveal_berth;  // "never" or "after_confirmation"
  bool operator==(const OnlinePolicy&) const = default;
};

struct Policy {
  int64_t version = 0;  // 0 when the document leaves it out
  bool reprice_on_move = false;
  std::string release_policy;  // "never", "with_consent" or empty
  bool allow_segments = false;
  std::optional<PaymentPolicy> payment;
  std::optional<RenewalPolicy> renewal;
  std::optional<CancellationPolicy> cancellation;
  std::optional<OnlinePolicy> online;
  bool operator==(const Policy&) const = default;
};

// Overrides given with a new contract, an update or the marina's settings. A clause given here
// replaces the base's clause whole.
struct PolicyInput {
  std::optional<int64_t> version;
  std::optional<bool> reprice_on_move;
  std::optional<std::string> release_policy;
  std::optional<bool> allow_segments;
  std::optional<PaymentPolicy> payment;
  std::optional<RenewalPolicy> renewal;
  std::optional<CancellationPolicy> cancellation;
};

// The clauses that apply to a contract.
struct EffectiveClauses {
  PaymentPolicy payment;
  RenewalPolicy renewal;
  CancellationPolicy cancellation;
};

// Decodes a stored document strictly: a key the document does not define, at any depth, is
// refused. The empty text and "{}" give the empty policy. Throws "contract policy: <reason>".
Policy DecodePolicy(std::string_view raw);

// The online member alone, as the online booking flow builds it; as strict as DecodePolicy.
OnlinePolicy DecodeOnlinePolicy(std::string_view raw);

// The stored form: version, reprice_on_move, release_policy and allow_segments always, then the
// clauses that are present.
std::string EncodePolicy(const Policy& policy);

// The base with the overrides applied; every problem goes into `errors`. The result carries
// version 2. The caller must not store it while `errors` is not empty.
Policy MergePolicy(auth::ValidationError& errors, const PolicyInput* input, const Policy& base);

// The checks MergePolicy runs, for callers that need them alone.
void ValidatePayment(auth::ValidationError& errors, const PaymentPolicy* payment);
void ValidateClauses(auth::ValidationError& errors, const RenewalPolicy* renewal,
                     const CancellationPolicy* cancellation);

// Each clause whole from the contract's policy, else from the marina's default policy (a
// default that fails to decode counts as empty), else the built-in clause.
EffectiveClauses Effective(const Policy& policy, const store::ContractSettings* settings);

// The built-in clauses.
PaymentPolicy BuiltinPayment();
RenewalPolicy BuiltinRenewal();
CancellationPolicy BuiltinCancellation();

// The payment clause as the instalment schedule's input.
schedule::PaymentPolicy Planner(const PaymentPolicy& payment);

}  // namespace vorlo::contract
