/*
 * Builds the SELECT statements for the records that cause deadlines and maps their rows to
 * DeadlineSource. Each public function gets a seven-column statement from SourceSelect, narrows it
 * with Where, and passes it to SourceRows, which reads the columns by position. The column order
 * is therefore shared between the two helpers, and the flag given to SourceRows must match the
 * sixth column: false for a day, true for an instant. No state is kept between calls.
 */
#include "store/deadline_sources.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/identity_sql.h"

namespace vorlo::store {
namespace {

// Runs a source query whose sixth column is a due day (`instant` false) or an instant.
std::vector<DeadlineSource> SourceRows(const Context& ctx, Runner& runner, const Statement& s,
                                       bool instant) {
  // The row only borrows the engine's result during this call. The getters return owned values, so
  // d stays valid after the query has ended.
  return internal::QueryAll(ctx, runner, s, [instant](const Row& r) {
    DeadlineSource d;
    d.source_type = r.Text(0);
    d.source_id = r.Text(1);
    d.kind = r.Text(2);
    d.customer_id = r.Text(3);
    d.vessel_id = r.Text(4);
    // Only one of at and due_on is set for a row. A NULL in the column does not throw but reads as
    // the zero time or zero date, so a query over an optional date has to filter NULL out itself.
    if (instant) {
      d.at = r.TimeAt(5);
    } else {
      d.due_on = r.DateAt(5);
    }
    d.status = r.Text(6);
    return d;
  });
}

// The head of a source query: the constant type and kind, the id cast to text, then customer
// and vessel (column references, NULL read as empty, or "" for none) and the date column.
Statement SourceSelect(std::string_view type, std::string_view kind, std::string_view alias,
                       std::string_view customer, std::string_view vessel,
                       std::string_view date_column, std::string_view status,
                       std::string_view from) {
  // Keeps the column in place even when the source has none, so that later positions do not shift.
  // For example "c.vessel_id" gives "coalesce(CAST(c.vessel_id AS TEXT), '') AS vessel_id", and ""
  // gives "'' AS vessel_id".
  auto person = [](std::string_view column, std::string_view name) {
    if (column.empty()) return fmt::format("'' AS {}", name);
    return fmt::format("coalesce(CAST({} AS TEXT), '') AS {}", column, name);
  };
  // The pieces go into the SQL text unquoted and unescaped, so they must be constants from the
  // code. Values known only at run time, such as the marina's id, belong in Where as arguments.
  return Statement(fmt::format(
      "SELECT '{}' AS source_type, CAST({}.id AS TEXT) AS source_id, '{}' AS kind, {}, {}, "
      "{}, {} FROM {}",
      type, alias, kind, person(customer, "customer_id"), person(vessel, "vessel_id"),
      date_column, status, from));
}

}  // namespace

std::vector<DeadlineSource> ContractEndSources(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope) {
  Statement s = SourceSelect("contract", "contract_end", "c", "c.customer_id", "c.vessel_id",
                             "c.ends_on AS due_on", "c.status", "contracts AS c");
  s.Where("c.marina_id = ?", {scope.ID()});
  s.Where("c.kind IN (?)", {internal::IDList({"mooring", "charter"})});
  // Contracts that are already over are included too, and the status travels with the row so that
  // the caller can tell them apart. The list fills the single placeholder with one per element,
  // here six.
  s.Where("c.status IN (?)", {internal::IDList({"active", "suspended", "expired", "renewed",
                                                 "terminated", "cancelled"})});
  return SourceRows(ctx, runner, s, false);
}

std::vector<DeadlineSource> InstallmentSources(const Context& ctx, Runner& runner,
                                               const MarinaScope& scope) {
  Statement s = SourceSelect("installment", "installment_due", "i", "c.customer_id",
                             "c.vessel_id", "i.due_on AS due_on", "i.status",
                             "installments AS i JOIN contracts AS c ON c.id = i.contract_id");
  s.Where("i.marina_id = ?", {scope.ID()});
  // Compares two columns, so it takes no argument. If a contract is on plan version 3, its
  // instalments of versions 1 and 2 drop out and only those of version 3 remain.
  s.Where("i.plan_version = c.installment_plan_version");
  return SourceRows(ctx, runner, s, false);
}

std::vector<DeadlineSource> HolderInstallmentSources(const Context& ctx, Runner& runner,
                                                     const MarinaScope& scope) {
  // The customer comes from the row itself, without a join, and the vessel is always the empty
  // text. Status is not filtered.
  Statement s = SourceSelect("holder_installment", "holder_installment_due", "h",
                             "h.customer_id", "", "h.due_on AS due_on", "h.status",
                             "holder_installments AS h");
  s.Where("h.marina_id = ?", {scope.ID()});
  return SourceRows(ctx, runner, s, false);
}

std::vector<DeadlineSource> RightEndSources(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope) {
  Statement s = SourceSelect("right", "right_end", "r", "", "", "r.to_on AS due_on",
                             "r.status", "berth_rights AS r");
  s.Where("r.marina_id = ?", {scope.ID()});
  // Without this, a right with no end day would come back with the zero date as its due day.
  s.Where("r.to_on IS NOT NULL");
  return SourceRows(ctx, runner, s, false);
}

std::vector<DeadlineSource> MandateEndSources(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  Statement s = SourceSelect("mandate", "mandate_end", "m", "", "", "m.to_on AS due_on",
                             "m.status", "management_mandates AS m");
  s.Where("m.marina_id = ?", {scope.ID()});
  return SourceRows(ctx, runner, s, false);
}

// Runs two queries in turn and returns expiries before obligations. If the second one throws, the
// rows of the first are lost with it.
std::vector<DeadlineSource> ConcessionSources(const Context& ctx, Runner& runner,
                                              const MarinaScope& scope) {
  Statement expiry = SourceSelect("concession", "concession_expiry", "c", "", "",
                                  "c.expires_on AS due_on", "c.status", "concessions AS c");
  expiry.Where("c.marina_id = ?", {scope.ID()});
  expiry.Where("c.expires_on IS NOT NULL");
  std::vector<DeadlineSource> out = SourceRows(ctx, runner, expiry, false);
  // Obligations are given a status derived from done_on: NULL gives 'open', and a filled day gives
  // 'done'. Finished obligations are thus still returned.
  Statement obligations = SourceSelect(
      "concession_obligation", "concession_obligation", "o", "", "", "o.due_on AS due_on",
      "CASE WHEN o.done_on IS NULL THEN 'open' ELSE 'done' END AS status",
      "concession_obligations AS o");
  obligations.Where("o.marina_id = ?", {scope.ID()});
  std::vector<DeadlineSource> more = SourceRows(ctx, runner, obligations, false);
  // Moves the strings out of more instead of copying them; more is not read afterwards.
  out.insert(out.end(), std::make_move_iterator(more.begin()),
             std::make_move_iterator(more.end()));
  return out;
}

std::vector<DeadlineSource> RenewalDeadlineSources(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope) {
  // The customer and vessel are taken from the contract named by source_contract_id. The inner
  // join drops a proposal whose contract does not exist.
  Statement s = SourceSelect(
      "renewal_proposal", "renewal_deadline", "p", "c.customer_id", "c.vessel_id",
      "p.deadline_on AS due_on", "p.status",
      "renewal_proposals AS p JOIN contracts AS c ON c.id = p.source_contract_id");
  s.Where("p.marina_id = ?", {scope.ID()});
  s.Where("p.status <> ?", {"previewed"});
  return SourceRows(ctx, runner, s, false);
}

std::vector<DeadlineSource> WaitlistOfferSources(const Context& ctx, Runner& runner,
                                                 const MarinaScope& scope) {
  // An entry with offered_at NULL takes updated_at as its instant, so for such an entry the
  // instant moves with updated_at.
  Statement s = SourceSelect("waitlist_entry", "waitlist_offer", "w", "w.customer_id",
                             "w.vessel_id", "coalesce(w.offered_at, w.updated_at) AS at",
                             "w.status", "waitlist_entries AS w");
  s.Where("w.marina_id = ?", {scope.ID()});
  s.Where("w.status <> ?", {"waiting"});
  return SourceRows(ctx, runner, s, true);
}

std::vector<DeadlineSource> FailedDocumentSources(const Context& ctx, Runner& runner,
                                                  const MarinaScope& scope) {
  Statement s = SourceSelect("generated_document", "document_failed", "d", "", "",
                             "d.updated_at AS at", "d.status", "generated_documents AS d");
  s.Where("d.marina_id = ?", {scope.ID()});
  // The parentheses keep the OR together as one condition beside the marina filter, because AND
  // binds tighter than OR in SQL. A document with an error code is returned even when its status
  // is not "failed".
  s.Where("(d.status = ? OR d.error_code IS NOT NULL)", {"failed"});
  return SourceRows(ctx, runner, s, true);
}

std::vector<DeadlineSource> SignatureExpirySources(const Context& ctx, Runner& runner,
                                                   const MarinaScope& scope) {
  Statement s = SourceSelect("signature_request", "signature_expiring", "r", "", "",
                             "r.expires_at AS at", "r.status", "signature_requests AS r");
  // The marina is the only filter, so requests already past their expiry are returned as well, in
  // whatever status they have.
  s.Where("r.marina_id = ?", {scope.ID()});
  return SourceRows(ctx, runner, s, true);
}

}  // namespace vorlo::store
