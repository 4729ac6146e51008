/*
 * Keeps at most one settings row per marina and answers with computed defaults while there is
 * none. Reads select the columns in the order of the first list and the scanner picks them up by
 * position. A save first probes for the row, then takes an update path, with a version test when
 * the caller gives a version, or an insert path that leans on the table's unique key. A version
 * conflict or a lost first insert surfaces as kErrVersionMismatch; on success the caller's struct
 * carries the version reached by the save.
 */
#include "store/contract_settings.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// ScanContractSettings reads these by fixed index, 0 to 16, and the insert lists its values in the
// same order, so a column added in the middle shifts both.
constexpr std::string_view kContractSettingsColumns[] = {
    "marina_id",        "default_policy",        "signature_driver",     "provider_code",
    "marina_countersign", "require_paper_scan",  "signature_days",       "signature_reminder_days",
    "renewal_deadline_days", "arrears_days",     "insurance_policy",     "required_fields",
    "bank_details_enc", "office_email_enc",      "version",              "created_at",
    "updated_at"};

// The columns a save of an existing row writes, in this order.
constexpr std::string_view kContractSettingsWritten[] = {
    "default_policy",      "signature_driver",        "provider_code",
    "marina_countersign",  "require_paper_scan",      "signature_days",
    "signature_reminder_days", "renewal_deadline_days", "arrears_days",
    "insurance_policy",    "required_fields",         "bank_details_enc",
    "office_email_enc",    "updated_at"};

ContractSettings ScanContractSettings(const Row& r) {
  ContractSettings s;
  s.marina_id = r.Text(0);
  s.default_policy = r.JsonAt(1);
  s.signature_driver = r.Text(2);
  s.provider_code = r.Text(3);
  s.marina_countersign = r.Bool(4);
  s.require_paper_scan = r.Bool(5);
  s.signature_days = r.Int(6);
  s.signature_reminder_days = r.Int(7);
  s.renewal_deadline_days = r.Int(8);
  s.arrears_days = r.Int(9);
  s.insurance_policy = r.Text(10);
  s.required_fields = r.JsonAt(11);
  s.bank_details_enc = r.Text(12);
  s.office_email_enc = r.Text(13);
  s.version = r.Int(14);
  s.created_at = r.TimeAt(15);
  s.updated_at = r.TimeAt(16);
  s.stored = true;
  return s;
}

}  // namespace

// Fields not set here keep the struct's initialisers, such as 14 signature days and version 1. A
// change to a default belongs in the table's column default as well.
ContractSettings DefaultContractSettings(std::string marina_id, Time now) {
  ContractSettings s;
  s.marina_id = std::move(marina_id);
  s.default_policy = JSON("{}");
  s.signature_driver = "paper";
  s.insurance_policy = "warn";
  s.required_fields = JSON("[]");
  s.created_at = s.updated_at = UTC(now);
  return s;
}

ContractSettings GetContractSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     Time now) {
  Statement s = Select(kContractSettingsColumns, "contract_settings");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  if (!row) return DefaultContractSettings(scope.ID(), now);
  return ScanContractSettings(*row);
}

void SaveContractSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          int64_t expected, ContractSettings& s, Time now) {
  s.marina_id = scope.ID();
  s.updated_at = UTC(now);
  // The probe only chooses the path. A row that vanishes or appears after it is caught by the
  // affected-row count or by the unique violation below.
  auto exists = runner.QueryRow(
      ctx, "SELECT 1 FROM contract_settings WHERE marina_id = ?", {scope.ID()});
  if (exists) {
    Statement st = Update(
        "contract_settings", kContractSettingsWritten,
        {s.default_policy, s.signature_driver, Value::OrNull(s.provider_code),
         s.marina_countersign, s.require_paper_scan, s.signature_days, s.signature_reminder_days,
         s.renewal_deadline_days, s.arrears_days, s.insurance_policy, s.required_fields,
         Value::OrNull(s.bank_details_enc), Value::OrNull(s.office_email_enc), s.updated_at});
    // Counted in SQL, so a save without a version test still moves on from whatever number is
    // stored.
    st.Add(", version = version + 1");
    st.Where("marina_id = ?", {scope.ID()});
    if (expected > 0) st.Where("version = ?", {expected});
    if (runner.Exec(ctx, st).rows_affected == 0) throw Error(kErrVersionMismatch);
    // A tested version gives the new one by arithmetic, 2 becoming 3. Without the test the old
    // number is unknown, so it is read back.
    if (expected > 0) {
      s.version = expected + 1;
    } else {
      auto row = runner.QueryRow(
          ctx, "SELECT version FROM contract_settings WHERE marina_id = ?", {scope.ID()});
      if (!row) throw Error(kErrVersionMismatch);
      s.version = row->Int(0);
    }
    s.stored = true;
    return;
  }
  // With no row a reader can only have seen the defaults' version 1, so a higher number refers to
  // a row that is not there.
  if (expected > 1) throw Error(kErrVersionMismatch);
  // Filling a copy leaves the caller's version, created_at and stored flag untouched if the insert
  // throws.
  ContractSettings ins = s;
  // Were this 1, a second caller still holding the defaults would pass the version test and
  // overwrite the first save.
  ins.version = 2;
  if (ins.created_at == Time{}) ins.created_at = UTC(now);
  try {
    runner.Exec(ctx, Insert("contract_settings", kContractSettingsColumns,
                            {ins.marina_id, ins.default_policy, ins.signature_driver,
                             Value::OrNull(ins.provider_code), ins.marina_countersign,
                             ins.require_paper_scan, ins.signature_days,
                             ins.signature_reminder_days, ins.renewal_deadline_days,
                             ins.arrears_days, ins.insurance_policy, ins.required_fields,
                             Value::OrNull(ins.bank_details_enc),
                             Value::OrNull(ins.office_email_enc), ins.version, ins.created_at,
                             ins.updated_at}));
  } catch (const Error& e) {
    if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
    throw;
  }
  ins.stored = true;
  s = std::move(ins);
}

}  // namespace vorlo::store
