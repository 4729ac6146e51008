/*
 * Keeps the rows of sepa_mandates and finds the charges that can be collected under them. Reads
 * share one column list, one marina-bound select and one scanner, and differ only in the
 * conditions they add. Status changes carry the expected status in their WHERE clause and judge
 * success by the number of rows changed, so no read has to come first. Activation needs two
 * statements in a fixed order, revoking before activating. The candidate search joins charges to
 * contracts and active mandates and can resume after a given due day and charge id.
 */
#include "store/sepa_mandates.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// The order is a contract: InsertSEPAMandate lists its values in it and ScanSEPAMandate reads by
// position, so "status", the ninth name, is index 8. A new column has to be added in all three
// places.
constexpr std::string_view kSEPAMandateColumns[] = {
    "id",          "marina_id",      "customer_id",     "provider_code",
    "provider_customer_ref_enc", "payment_method_ref_enc", "mandate_ref", "iban_last4",
    "status",      "setup_intent_id", "activated_at",   "revoked_at",
    "created_by_user_id", "version", "created_at",      "updated_at"};

SEPAMandate ScanSEPAMandate(const Row& r) {
  SEPAMandate m;
  m.id = r.Text(0);
  m.marina_id = r.Text(1);
  m.customer_id = r.Text(2);
  m.provider_code = r.Text(3);
  m.provider_customer_ref_enc = r.Text(4);
  m.payment_method_ref_enc = r.Text(5);
  m.mandate_ref = r.Text(6);
  m.iban_last4 = r.Text(7);
  m.status = r.Text(8);
  m.setup_intent_id = r.Text(9);
  m.activated_at = r.TimeAt(10);
  m.revoked_at = r.TimeAt(11);
  m.created_by_user_id = r.Text(12);
  m.version = r.Int(13);
  m.created_at = r.TimeAt(14);
  m.updated_at = r.TimeAt(15);
  return m;
}

// Holds the marina condition for the reads below, so a mandate of another marina looks like one
// that does not exist.
Statement SelectSEPAMandates(const MarinaScope& scope) {
  Statement s = Select(kSEPAMandateColumns, "sepa_mandates");
  s.Where("marina_id = ?", {scope.ID()});
  return s;
}

}  // namespace

void InsertSEPAMandate(const Context& ctx, Runner& runner, const SEPAMandate& m) {
  // The marina comes from the record here, not from a scope. iban_last4 is bound as it is, so an
  // empty one is stored as an empty string, while an empty reference becomes NULL.
  runner.Exec(ctx, Insert("sepa_mandates", kSEPAMandateColumns,
                          {m.id, m.marina_id, m.customer_id, m.provider_code,
                           Value::OrNull(m.provider_customer_ref_enc),
                           Value::OrNull(m.payment_method_ref_enc), Value::OrNull(m.mandate_ref),
                           m.iban_last4, m.status, Value::OrNull(m.setup_intent_id),
                           Value::OrNull(m.activated_at), Value::OrNull(m.revoked_at),
                           Value::OrNull(m.created_by_user_id), m.version, m.created_at,
                           m.updated_at}));
}

SEPAMandate GetSEPAMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = SelectSEPAMandates(scope);
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanSEPAMandate);
}

std::vector<SEPAMandate> ListSEPAMandates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope,
                                          std::string_view customer_id) {
  Statement s = SelectSEPAMandates(scope);
  s.Where("customer_id = ?", {customer_id});
  // Newest first rests on ids that sort by creation; created_at is not consulted.
  s.Add(" ORDER BY id DESC");
  return internal::QueryAll(ctx, runner, s, ScanSEPAMandate);
}

SEPAMandate SEPAMandateBySetupIntent(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view intent_id) {
  Statement s = SelectSEPAMandates(scope);
  s.Where("setup_intent_id = ?", {intent_id});
  return internal::QueryOne(ctx, runner, s, ScanSEPAMandate);
}

SEPAMandate SEPAMandateByRef(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view provider_code, std::string_view mandate_ref) {
  Statement s = SelectSEPAMandates(scope);
  s.Where("provider_code = ?", {provider_code});
  s.Where("mandate_ref = ?", {mandate_ref});
  // Several rows may carry the same reference, and the one with the highest id wins.
  s.Add(" ORDER BY id DESC LIMIT 1");
  return internal::QueryOne(ctx, runner, s, ScanSEPAMandate);
}

bool ActivateSEPAMandate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         const SEPAMandate& m, Time now) {
  // Both statements use this one time, so the old mandate's revoked_at equals the new one's
  // activated_at. The customer and provider that steer the revocation are taken from `m`, not from
  // the stored row, so they must match it.
  Time t = UTC(now);
  // The old mandate goes first, so the one-active-mandate index holds at every statement.
  runner.Exec(ctx,
              "UPDATE sepa_mandates SET status = 'revoked', revoked_at = ?, "
              "version = version + 1, updated_at = ? WHERE marina_id = ? AND customer_id = ? "
              "AND provider_code = ? AND status = 'active' AND id <> ?",
              {t, t, scope.ID(), m.customer_id, m.provider_code, m.id});
  // The stored status decides, not m.status: a row at version 1 and pending becomes active at
  // version 2, and a second call finds nothing pending and returns false.
  return runner
             .Exec(ctx,
                   "UPDATE sepa_mandates SET status = 'active', activated_at = ?, "
                   "provider_customer_ref_enc = ?, payment_method_ref_enc = ?, mandate_ref = ?, "
                   "iban_last4 = ?, version = version + 1, updated_at = ? "
                   "WHERE marina_id = ? AND id = ? AND status = 'pending'",
                   {t, Value::OrNull(m.provider_customer_ref_enc),
                    Value::OrNull(m.payment_method_ref_enc), Value::OrNull(m.mandate_ref),
                    m.iban_last4, t, scope.ID(), m.id})
             .rows_affected == 1;
}

bool SetSEPAMandateStatus(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id, const std::vector<std::string>& allowed,
                          std::string_view status, Time now) {
  Time t = UTC(now);
  Statement s("UPDATE sepa_mandates SET status = ?, version = version + 1, updated_at = ?",
              {status, t});
  // Belongs to the SET list, so it has to be added before the first Where. Only "revoked" gets a
  // time of its own here; activated_at is written by ActivateSEPAMandate.
  if (status == "revoked") s.Add(", revoked_at = ?", {t});
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  s.Where("status IN (?)", {internal::IDList(allowed)});
  // An unknown id, another marina's id and a status outside `allowed` all change no row and give
  // the same false.
  return runner.Exec(ctx, s).rows_affected == 1;
}

std::vector<SEPACandidate> SEPACandidates(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, int64_t limit,
                                          std::string_view provider_code, calendar::Date due_by) {
  // The empty charge id switches the position condition off, so the default date is never
  // compared.
  return SEPACandidatesAfter(ctx, runner, scope, limit, provider_code, due_by, calendar::Date(),
                             "");
}

std::vector<SEPACandidate> SEPACandidatesAfter(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope, int64_t limit,
                                               std::string_view provider_code,
                                               calendar::Date due_by, calendar::Date after_due,
                                               std::string_view after_charge_id) {
  // The provider's placeholder stands in the JOIN, ahead of the WHERE, so its value is bound
  // first. As a customer has at most one active mandate per provider, the join yields a charge
  // once. A charge without a contract in its marina drops out.
  Statement s(
      "SELECT ch.id AS charge_id, ch.customer_id, ch.contract_id, sm.id AS mandate_id, c.policy, "
      "ch.due_on "
      "FROM charges AS ch "
      "JOIN contracts AS c ON c.id = ch.contract_id AND c.marina_id = ch.marina_id "
      "JOIN sepa_mandates AS sm ON sm.customer_id = ch.customer_id "
      "AND sm.marina_id = ch.marina_id AND sm.status = 'active' AND sm.provider_code = ?",
      {provider_code});
  s.Where("ch.marina_id = ?", {scope.ID()});
  s.Where("ch.origin_type = 'installment'");
  s.Where("ch.payment_status IN ('open','partially_paid')");
  s.Where("ch.total_cents > 0");
  s.Where("ch.due_on <= ?", {due_by});
  // Resumes strictly after the given pair: after (2 March, id "b"), a charge due 2 March with id
  // "c" passes, "b" itself does not, and anything due 3 March passes whatever its id.
  if (!after_charge_id.empty()) {
    s.Where("(ch.due_on > ? OR (ch.due_on = ? AND ch.id > ?))",
            {after_due, after_due, after_charge_id});
  }
  // A charge returns to the list once its intent's open_flag is no longer true.
  s.Where("NOT EXISTS (SELECT 1 FROM payment_intent_charges pic "
          "WHERE pic.charge_id = ch.id AND pic.open_flag = ?)",
          {true});
  // Must stay the order that the position condition compares by, or a resumed walk would skip or
  // repeat charges. The id settles ties between equal due days.
  s.Add(" ORDER BY ch.due_on, ch.id LIMIT ?", {limit});
  return internal::QueryAll(ctx, runner, s, [](const Row& r) {
    // Fills the struct by member order from the select list. The first four are all strings, so a
    // swapped pair would still compile.
    return SEPACandidate{r.Text(0), r.Text(1), r.Text(2), r.Text(3), r.JsonAt(4), r.DateAt(5)};
  });
}

}  // namespace vorlo::store
