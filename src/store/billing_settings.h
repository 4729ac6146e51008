// Billing settings: one row per marina (payment term, payment requests, reminder and arrears
// policies, the reminder hour, the export reminder, the fiscal driver and its bridge device,
// the receipt footer, the direct-debit lead time), the built-in defaults that stand in for a
// missing row, the catalogue item that bills each kind of charge without an item of its own,
// and the store's side of the charge-target check. Every function filters by the scope's
// marina first and runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/contracts.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/occupancy_rows.h"

namespace vorlo::store {

// A row of "billing_settings". Version 0 marks the defaults of a marina that never saved.
struct BillingSettings {
  std::string marina_id;
  int64_t default_due_days = 30;
  bool auto_payment_request = true;
  JSON reminder_policy;  // {"levels":[{"level","days","enabled"}...]}
  int64_t reminder_hour = 9;
  JSON arrears_policy;  // {"enabled","days_overdue","min_amount_cents"}
  int64_t export_reminder_days = 30;
  std::string fiscal_driver = "none";
  std::string receipt_footer;
  int64_t sepa_lead_days = 0;
  std::string fiscal_bridge_device_id;  // empty is NULL
  int64_t version = 0;
  Time created_at{};
  Time updated_at{};

  bool operator==(const BillingSettings&) const = default;
};

// A row of "charge_origin_items".
struct ChargeOriginItem {
  std::string id;
  std::string marina_id;
  std::string origin_key;
  std::string item_id;
  Time created_at{};
  Time updated_at{};

  bool operator==(const ChargeOriginItem&) const = default;
};

// The origin keys in their fixed order.
inline constexpr std::string_view kOriginKeys[] = {
    "management_fee",      "common_advance",     "common_balance",
    "transfer_fee",        "termination_penalty", "termination_refund",
    "deposit_retention",   "opening_balance",    "contract_trueup_fallback"};

// The built-in settings (no database access): 30 due days, requests on, reminders at 9 from
// seven days before the due date to 45 after, arrears off at 60 days, version 0.
BillingSettings DefaultBillingSettings(std::string_view marina_id, Time now);
// The marina's row, or the defaults when it has none.
BillingSettings GetBillingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   Time now);
// Saves at `expected` (0: the first save, which inserts the row with the bridge device); a
// later save leaves the bridge device alone. The record's version becomes expected + 1.
// kErrVersionMismatch when the row moved on, or exists although `expected` is 0.
void SaveBillingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         BillingSettings& settings, int64_t expected, Time now);

// The marina's origin items by origin key.
std::vector<ChargeOriginItem> OriginItems(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope);
// The item id of the key, or empty.
std::string OriginItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view origin_key);
// Replaces the marina's origin items by the map's known keys with a non-empty item; an item
// of another marina fails on its foreign key.
void ReplaceOriginItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        const std::map<std::string, std::string>& items, Time now);

// A check that the issued charges of complete contracts add up to their billing target.
using ChargeTargetCheck =
    std::function<std::vector<Violation>(const Context&, Runner&, const MarinaScope&)>;
// Stores the check for an invariant-check runner (a later registration replaces it).
void RegisterChargeTargetCheck(ChargeTargetCheck check);
// The registered check (empty when none).
ChargeTargetCheck RegisteredChargeTargetCheck();
// The contracts whose billing is complete and that have a live instalment or transit charge,
// by id.
std::vector<Contract> ContractsForTargetCheck(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope);

}  // namespace vorlo::store
