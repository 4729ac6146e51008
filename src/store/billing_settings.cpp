/*
 * Loads and stores a marina's billing row and its origin items, selects the contracts a
 * charge-target check has to examine, and holds that check in one process-wide slot. A marina
 * without a row reads as built-in defaults at version 0; handing that 0 back as the expected
 * version turns the save into an insert, while later saves are updates guarded by the version last
 * read. Origin items are replaced by a delete and then an insert, which are atomic only through
 * the caller's transaction. The slot sits behind a shared mutex, and nothing here calls the check.
 */
#include "store/billing_settings.h"

#include <mutex>
#include <shared_mutex>

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {

namespace {

// ScanBillingSettings reads cells by position and the insert in SaveBillingSettings lists its
// values in this order, so a new column has to take the same place in all three. `version`, the
// twelfth name, is read as index 11.
constexpr std::string_view kBillingSettingsColumns[] = {
    "marina_id",      "default_due_days",     "auto_payment_request",  "reminder_policy",
    "reminder_hour",  "arrears_policy",       "export_reminder_days",  "fiscal_driver",
    "receipt_footer", "sepa_lead_days",       "fiscal_bridge_device_id", "version",
    "created_at",     "updated_at"};
// What a save writes; the bridge device has its own statement.
constexpr std::string_view kBillingSettingsSaved[] = {
    "default_due_days", "auto_payment_request", "reminder_policy", "reminder_hour",
    "arrears_policy",   "export_reminder_days", "fiscal_driver",   "receipt_footer",
    "sepa_lead_days",   "updated_at"};
// The row lambda in OriginItems and the rows built in ReplaceOriginItems both follow this order.
constexpr std::string_view kOriginItemColumns[] = {"id",      "marina_id",  "origin_key",
                                                   "item_id", "created_at", "updated_at"};

// `days` is relative to the due date: for a charge due on the 10th, -7 means the 3rd and 7 means
// the 17th.
constexpr std::string_view kDefaultReminderPolicy =
    R"({"levels":[{"level":"pre_due","days":-7,"enabled":true},)"
    R"({"level":"due","days":0,"enabled":true},)"
    R"({"level":"courteous","days":7,"enabled":true},)"
    R"({"level":"formal","days":21,"enabled":true},)"
    R"({"level":"final_notice","days":45,"enabled":true}]})";
constexpr std::string_view kDefaultArrearsPolicy =
    R"({"enabled":false,"days_overdue":60,"min_amount_cents":0})";

BillingSettings ScanBillingSettings(const Row& r) {
  BillingSettings b;
  b.marina_id = r.Text(0);
  b.default_due_days = r.Int(1);
  b.auto_payment_request = r.Bool(2);
  b.reminder_policy = r.JsonAt(3);
  b.reminder_hour = r.Int(4);
  b.arrears_policy = r.JsonAt(5);
  b.export_reminder_days = r.Int(6);
  b.fiscal_driver = r.Text(7);
  b.receipt_footer = r.Text(8);
  b.sepa_lead_days = r.Int(9);
  b.fiscal_bridge_device_id = r.Text(10);
  b.version = r.Int(11);
  b.created_at = r.TimeAt(12);
  b.updated_at = r.TimeAt(13);
  return b;
}

std::shared_mutex charge_target_check_mu;
// Returns a bare reference without locking, so a caller must already hold charge_target_check_mu.
ChargeTargetCheck& ChargeTargetCheckSlot() {
  static ChargeTargetCheck check;
  return check;
}

}  // namespace

// Sets only what depends on the arguments or is a JSON document; the remaining fields keep the
// initialisers of the struct, such as 30 due days.
BillingSettings DefaultBillingSettings(std::string_view marina_id, Time now) {
  BillingSettings b;
  b.marina_id = std::string(marina_id);
  b.reminder_policy = JSON(std::string(kDefaultReminderPolicy));
  b.arrears_policy = JSON(std::string(kDefaultArrearsPolicy));
  b.version = 0;
  b.created_at = b.updated_at = UTC(now);
  return b;
}

BillingSettings GetBillingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   Time now) {
  Statement s = Select(kBillingSettingsColumns, "billing_settings");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  // The defaults are returned but not written, so repeated reads leave the table empty.
  if (!row) return DefaultBillingSettings(scope.ID(), now);
  return ScanBillingSettings(*row);
}

// Overwrites the marina and update time in the caller's record before any statement runs, so the
// scope decides which row is written, whatever the record held.
void SaveBillingSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         BillingSettings& b, int64_t expected, Time now) {
  b.marina_id = scope.ID();
  b.updated_at = UTC(now);
  if (expected != 0) {
    Statement s = Update("billing_settings", kBillingSettingsSaved,
                         {b.default_due_days, b.auto_payment_request, b.reminder_policy,
                          b.reminder_hour, b.arrears_policy, b.export_reminder_days,
                          b.fiscal_driver, b.receipt_footer, b.sepa_lead_days, b.updated_at});
    // Continues the SET list, so it has to stay ahead of the first Where.
    s.Add(", version = version + 1");
    s.Where("marina_id = ?", {scope.ID()});
    // The optimistic lock: with the row at version 3, a save expecting 3 moves it to 4, and a
    // second save still expecting 3 matches no row and is refused.
    s.Where("version = ?", {expected});
    if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
    b.version = expected + 1;
    return;
  }
  // Replaces the creation time that came with the defaults, which was the moment of the read.
  b.created_at = b.updated_at;
  b.version = 1;
  Statement s = Insert("billing_settings", kBillingSettingsColumns,
                       {b.marina_id, b.default_due_days, b.auto_payment_request,
                        b.reminder_policy, b.reminder_hour, b.arrears_policy,
                        b.export_reminder_days, b.fiscal_driver, b.receipt_footer,
                        b.sepa_lead_days, Value::OrNull(b.fiscal_bridge_device_id), b.version,
                        b.created_at, b.updated_at});
  // An existing row gives a count of 0 instead of a unique violation, which on PostgreSQL would
  // abort the caller's transaction.
  s.Add(" ON CONFLICT DO NOTHING");
  if (runner.Exec(ctx, s).rows_affected == 0) throw Error(kErrVersionMismatch);
}

std::vector<ChargeOriginItem> OriginItems(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope) {
  Statement s = Select(kOriginItemColumns, "charge_origin_items");
  s.Where("marina_id = ?", {scope.ID()});
  // Sorted by key text, not in kOriginKeys order: "opening_balance" comes before "transfer_fee"
  // here, but after it there.
  s.Add(" ORDER BY origin_key");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    return ChargeOriginItem{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.TimeAt(4), r.TimeAt(5)};
  });
}

std::string OriginItem(const Context& ctx, Runner& runner, const MarinaScope& scope,
                       std::string_view origin_key) {
  auto row = runner.QueryRow(
      ctx, "SELECT item_id FROM charge_origin_items WHERE marina_id = ? AND origin_key = ?",
      {scope.ID(), origin_key});
  return row ? row->Text(0) : std::string();
}

void ReplaceOriginItems(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        const std::map<std::string, std::string>& items, Time now) {
  // Deleting first is what removes keys that the new map no longer holds.
  runner.Exec(ctx, "DELETE FROM charge_origin_items WHERE marina_id = ?", {scope.ID()});
  if (items.empty()) return;
  Time at = UTC(now);
  std::vector<std::vector<Value>> rows;
  // Walks the known keys rather than the map, so an unknown key is dropped silently and one insert
  // carries at most one row per known key.
  for (std::string_view key : kOriginKeys) {
    auto it = items.find(std::string(key));
    if (it == items.end() || it->second.empty()) continue;
    rows.push_back({NewID(), scope.ID(), key, it->second, at, at});
  }
  // Reached when the map has entries but none with both a known key and an item; there is then no
  // row to insert.
  if (rows.empty()) return;
  runner.Exec(ctx, internal::InsertRows("charge_origin_items", kOriginItemColumns, rows));
}

void RegisterChargeTargetCheck(ChargeTargetCheck check) {
  std::unique_lock lock(charge_target_check_mu);
  ChargeTargetCheckSlot() = std::move(check);
}

// Returns a copy, so the lock is released before the caller runs the check, and a later
// registration does not affect a copy already taken.
ChargeTargetCheck RegisteredChargeTargetCheck() {
  std::shared_lock lock(charge_target_check_mu);
  return ChargeTargetCheckSlot();
}

std::vector<Contract> ContractsForTargetCheck(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  Statement s("SELECT " + ColumnList(kContractColumns, "contract") + " FROM contracts AS contract");
  s.Where("contract.marina_id = ?", {scope.ID()});
  // Complete means, for a non-transit contract, a plan version above 0, one of the listed statuses
  // and no instalment still scheduled; for a transit contract the status alone decides, even with
  // plan version 0.
  s.Where(
      "((contract.kind <> 'transit' AND contract.installment_plan_version > 0 AND "
      "contract.status IN ('active', 'suspended', 'renewed', 'expired') AND NOT EXISTS "
      "(SELECT 1 FROM installments AS i WHERE i.contract_id = contract.id AND "
      "i.status = 'scheduled')) OR (contract.kind = 'transit' AND contract.status IN "
      "('confirmed', 'arrived', 'departed')))");
  // EXISTS rather than a join, so a contract with several matching charges still comes back once.
  s.Where(
      "EXISTS (SELECT 1 FROM charges AS ch WHERE ch.contract_id = contract.id AND "
      "ch.payment_status <> 'cancelled' AND ch.origin_type IN ('installment', 'transit'))");
  s.Add(" ORDER BY contract.id");
  return internal::QueryAll(ctx, runner, s, [](const Row& r) { return ScanContract(r); });
}

}  // namespace vorlo::store
