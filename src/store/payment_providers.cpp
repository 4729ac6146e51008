/*
 * Stores each marina's payment provider settings and the events received from providers. Settings
 * are read, changed by the caller and handed back with the version they were read at; a save on an
 * outdated version is refused. An event is inserted first, and the result tells whether it was
 * new; its status and intent are set by a later call. Listing marinas with an enabled provider and
 * deleting old events take no scope and work across marinas.
 */
#include "store/payment_providers.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is binding: ScanProviderSettings reads these columns by position and the insert in
// SaveProviderSettings lists its values the same way. A new column has to be added at the same
// place in all three.
constexpr std::string_view kProviderSettingsColumns[] = {
    "id",       "marina_id",          "provider_code", "enabled",
    "mode",     "credentials_enc",    "webhook_secret_enc", "publishable_key_last4",
    "sepa_enabled", "methods",        "statement_descriptor", "version",
    "created_at", "updated_at"};

// InsertProviderEvent supplies its values in exactly this order.
constexpr std::string_view kProviderEventColumns[] = {
    "id", "marina_id", "provider_code", "event_id", "kind", "intent_id", "status",
    "received_at", "created_at"};

PaymentProviderSettings ScanProviderSettings(const Row& r) {
  PaymentProviderSettings s;
  s.id = r.Text(0);
  s.marina_id = r.Text(1);
  s.provider_code = r.Text(2);
  s.enabled = r.Bool(3);
  s.mode = r.Text(4);
  s.credentials_enc = r.Text(5);
  s.webhook_secret_enc = r.Text(6);
  s.publishable_key_last4 = r.Text(7);
  s.sepa_enabled = r.Bool(8);
  s.methods = r.JsonAt(9);
  s.statement_descriptor = r.Text(10);
  s.version = r.Int(11);
  s.created_at = r.TimeAt(12);
  s.updated_at = r.TimeAt(13);
  return s;
}

// The settings reads start from this statement, which already carries the marina filter, and add
// their own condition or ordering to it.
Statement SelectProviderSettings(const MarinaScope& scope) {
  Statement s = Select(kProviderSettingsColumns, "payment_provider_settings");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

PaymentProviderSettings GetProviderSettings(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope,
                                            std::string_view provider_code) {
  Statement s = SelectProviderSettings(scope);
  s.Where("provider_code = ?", {provider_code});
  return internal::QueryOne(ctx, runner, s, ScanProviderSettings);
}

std::vector<PaymentProviderSettings> ListProviderSettings(const Context& ctx, Runner& runner,
                                                          const MarinaScope& scope) {
  Statement s = SelectProviderSettings(scope);
  s.Add(" ORDER BY provider_code");
  return internal::QueryAll(ctx, runner, s, ScanProviderSettings);
}

// An expected version of 0 inserts a first row, any other updates the row still at that version.
// The caller's struct is written to as well: marina and update time are set up front, even if the
// save then fails.
void SaveProviderSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          PaymentProviderSettings& s, int64_t expected, Time now) {
  s.marina_id = scope.ID();
  s.updated_at = UTC(now);
  if (s.methods.empty()) s.methods = JSON("[]");
  // Stored versions start at 1, so 0 can stand for settings that do not exist yet.
  if (expected == 0) {
    // Works on a copy, so that the new id, version and creation time reach the caller only once
    // the insert has succeeded.
    PaymentProviderSettings row = s;
    row.id = NewID();
    row.version = 1;
    row.created_at = row.updated_at;
    try {
      runner.Exec(ctx, Insert("payment_provider_settings", kProviderSettingsColumns,
                              {row.id, row.marina_id, row.provider_code, row.enabled, row.mode,
                               Value::OrNull(row.credentials_enc),
                               Value::OrNull(row.webhook_secret_enc),
                               row.publishable_key_last4, row.sepa_enabled, row.methods,
                               row.statement_descriptor, row.version, row.created_at,
                               row.updated_at}));
    } catch (const Error& e) {
      // Two first saves of one provider: the loser saved over a row it never read.
      if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
      throw;
    }
    s = std::move(row);
    return;
  }
  // Version test and increment happen in one statement. Of two saves that both read version 4, the
  // first stores 5 and the second no longer finds a row at 4.
  ExecResult r = runner.Exec(
      ctx,
      "UPDATE payment_provider_settings SET enabled = ?, mode = ?, credentials_enc = ?, "
      "webhook_secret_enc = ?, publishable_key_last4 = ?, sepa_enabled = ?, methods = ?, "
      "statement_descriptor = ?, updated_at = ?, version = version + 1 "
      "WHERE marina_id = ? AND provider_code = ? AND version = ?",
      {s.enabled, s.mode, Value::OrNull(s.credentials_enc), Value::OrNull(s.webhook_secret_enc),
       s.publishable_key_last4, s.sepa_enabled, s.methods, s.statement_descriptor, s.updated_at,
       scope.ID(), s.provider_code, expected});
  // No row changed means the version has moved on or the row does not exist; both are reported as
  // a mismatch.
  if (r.rows_affected != 1) throw Error(kErrVersionMismatch);
  s.version = expected + 1;
}

// A marina with several enabled providers is listed once, and archived marinas are left out.
std::vector<std::string> MarinasWithEnabledProvider(const Context& ctx, Runner& runner) {
  std::vector<std::string> out;
  runner.QueryEach(ctx,
                   Statement("SELECT DISTINCT pps.marina_id FROM payment_provider_settings AS pps "
                             "JOIN marinas AS m ON m.id = pps.marina_id "
                             "WHERE pps.enabled = ? AND m.archived_at IS NULL "
                             "ORDER BY pps.marina_id",
                             {true}),
                   [&](const Row& r) { out.push_back(r.Text(0)); });
  return out;
}

// Returns true only when the row was written. On a conflict with a stored row nothing is inserted
// or raised, and false tells the caller the event is already there.
bool InsertProviderEvent(const Context& ctx, Runner& runner, const PaymentProviderEvent& e) {
  Statement s = Insert("payment_provider_events", kProviderEventColumns,
                       {e.id, e.marina_id, e.provider_code, e.event_id, e.kind,
                        Value::OrNull(e.intent_id), e.status, e.received_at, e.created_at});
  s.Add(" ON CONFLICT DO NOTHING");
  return runner.Exec(ctx, s).rows_affected == 1;
}

// Overwrites both columns: an empty intent id stores NULL even where the insert had recorded one,
// so a caller that wants to keep it must pass it again.
void SetProviderEventOutcome(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id, std::string_view status,
                             std::string_view intent_id) {
  runner.Exec(ctx,
              "UPDATE payment_provider_events SET status = ?, intent_id = ? "
              "WHERE marina_id = ? AND id = ?",
              {std::string(status), Value::OrNull(std::string(intent_id)), scope.ID(),
               std::string(id)});
}

// The bound is exclusive, so an event received exactly at the cutoff stays. Returns the number of
// rows deleted.
int64_t DeleteOldProviderEvents(const Context& ctx, Runner& runner, Time cutoff) {
  return runner
      .Exec(ctx, "DELETE FROM payment_provider_events WHERE received_at < ?", {UTC(cutoff)})
      .rows_affected;
}

}  // namespace vorlo::store
