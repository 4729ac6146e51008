/*
 * Previews, creates and repeats charge exports, and reloads the charges of an earlier one.
 * Creating and repeating both choose charges inside a transaction and pass them with an ExportStep
 * to ExportTx, which numbers the export and writes it with its items, an action record and an
 * outbox event. Files are built once that transaction has returned. Items can hold an encrypted
 * copy of values that may change later; LoadExportCharges lays these copies over the current rows,
 * so the writer and the reader of that JSON must agree on its keys.
 */
#include "domain/charge/export.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "ext/charge_export.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/fiscal_documents.h"
#include "store/vessels.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/charge/errors.h"
#include "store/charge_exports.h"
#include "store/customers.h"

namespace vorlo::charge {
namespace {

// The filter as the store selects by it, after the checks every export makes.
store::ExportSelection Selection(const ExportFilter& f) {
  // Both dates must be set before they can be compared. The order test is strict, so a period that
  // starts and ends on the same date passes.
  if (f.period_from.IsZero() || f.period_to.IsZero()) {
    throw auth::MakeValidationError("period_from", "required");
  }
  if (f.period_to.Before(f.period_from)) {
    throw auth::MakeValidationError("period_to", "before_from");
  }
  // OriginLabel decides which types are accepted: one without a label is refused. An empty list
  // passes and stays empty.
  for (const std::string& t : f.origin_types) {
    if (OriginLabel(t).empty()) throw auth::MakeValidationError("origin_types", "invalid");
  }
  store::ExportSelection s;
  s.period_from = f.period_from;
  s.period_to = f.period_to;
  s.customer_id = f.customer_id;
  s.origin_types = f.origin_types;
  s.revenue_class = std::string(TrimSpace(f.revenue_class));
  return s;
}

// Keeps the order and length of the input, duplicates included.
std::vector<std::string> IDsOf(const std::vector<store::Charge>& charges) {
  std::vector<std::string> ids;
  ids.reserve(charges.size());
  for (const auto& c : charges) ids.push_back(c.id);
  return ids;
}

// One warning per customer of the invoiced charges whose current fiscal identity is not
// enough to invoice, by customer id.
std::vector<Warning> FiscalWarnings(const Context& ctx, store::Runner& r,
                                    const store::MarinaScope& scope,
                                    const std::vector<store::Charge>& charges) {
  // The vector lists each customer once for a single read, while the map gathers that customer's
  // charge ids in the order of the charges.
  std::vector<std::string> customers;
  std::unordered_map<std::string, std::vector<std::string>> by_customer;
  for (const store::Charge& c : charges) {
    // Receipts need no customer identity here, and a charge without a customer has nobody to warn
    // about.
    if (c.customer_id.empty() || c.fiscal_mode == "receipt") continue;
    auto [it, added] = by_customer.try_emplace(c.customer_id);
    if (added) customers.push_back(c.customer_id);
    it->second.push_back(c.id);
  }
  std::vector<Warning> out;
  if (customers.empty()) return out;
  std::vector<store::Customer> found = store::CustomersByIDs(ctx, r, scope, customers);
  // Sorting makes the order of the warnings independent of the order in which the store returns
  // customers.
  std::sort(found.begin(), found.end(),
            [](const store::Customer& a, const store::Customer& b) { return a.id < b.id; });
  for (const store::Customer& c : found) {
    if (!SnapshotOf(c).Incomplete()) continue;
    auto it = by_customer.find(c.id);
    if (it == by_customer.end()) continue;
    Warning w;
    w.customer_id = c.id;
    w.charge_ids = it->second;
    out.push_back(std::move(w));
  }
  return out;
}

constexpr std::string_view kRowSnapshotLabel = "charge_export.row_snapshot:";

// Encryption in ExportTx and decryption in LoadExportCharges both pass this string, which ties a
// snapshot to one export and one charge. For export e1 and charge c1 it is
// "charge_export.row_snapshot:e1:c1". A change to the label or layout would leave stored snapshots
// with a context that no longer matches.
std::string RowSnapshotContext(std::string_view export_id, std::string_view charge_id) {
  return fmt::format("{}{}:{}", kRowSnapshotLabel, export_id, charge_id);
}

// A missing key and a value of another type both read as empty text. RowSnapshotJSON leaves empty
// optional texts out, so absence is a normal case and not an error.
std::string ExportText(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns 0 for a missing key, which matches RowSnapshotJSON leaving out an installment_seq of 0.
int64_t ExportInt(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// The values of an exported charge that may change later, and those read from other records.
std::string RowSnapshotJSON(const ExportCharge& ec) {
  json::Writer w;
  w.BeginObject().Key("due_on").String(ec.charge.due_on.String());
  w.Key("payment_status").String(ec.charge.payment_status);
  // Paid and credited amounts are stored as one sum: 3000 paid and 500 credited become 3500. The
  // split is not kept.
  w.Key("paid_cents").Int(ec.charge.paid_amount_cents + ec.charge.credited_cents);
  auto opt = [&](const char* k, const std::string& v) {
    if (!v.empty()) w.Key(k).String(v);
  };
  opt("vessel_name", ec.vessel_name);
  opt("vessel_reg", ec.vessel_reg);
  opt("contract_code", ec.contract_code);
  if (ec.installment_seq != 0) w.Key("installment_seq").Int(ec.installment_seq);
  opt("corrects_number", ec.corrects_number);
  opt("fiscal_document", ec.fiscal_document);
  w.EndObject();
  return w.Take();
}

// Replaces current values with those kept at export time. A key left out of the snapshot clears
// its field, so a vessel name added after the export does not show up in the reloaded row. Only
// due_on keeps its current value when the snapshot has none.
void LayOver(ExportCharge& ec, const nlohmann::ordered_json& j) {
  std::string due = ExportText(j, "due_on");
  if (!due.empty()) ec.charge.due_on = calendar::Parse(due);
  ec.charge.payment_status = ExportText(j, "payment_status");
  ec.charge.paid_amount_cents = ExportInt(j, "paid_cents");
  // The stored sum already contains the credit, so this must be zero or paid plus credited would
  // count it twice.
  ec.charge.credited_cents = 0;
  ec.vessel_name = ExportText(j, "vessel_name");
  ec.vessel_reg = ExportText(j, "vessel_reg");
  ec.contract_code = ExportText(j, "contract_code");
  ec.installment_seq = ExportInt(j, "installment_seq");
  ec.corrects_number = ExportText(j, "corrects_number");
  ec.fiscal_document = ExportText(j, "fiscal_document");
}

// The stored filter of a first export; empty values left out.
std::string StoredFilter(const store::ExportSelection& s) {
  // Reexport copies this text unchanged from the earlier export, so it must be complete in itself.
  json::Writer w;
  w.BeginObject();
  w.Key("period_from").String(s.period_from.String());
  w.Key("period_to").String(s.period_to.String());
  if (!s.customer_id.empty()) w.Key("customer_id").String(s.customer_id);
  if (!s.origin_types.empty()) {
    w.Key("origin_types").BeginArray();
    for (const auto& t : s.origin_types) w.String(t);
    w.EndArray();
  }
  if (!s.revenue_class.empty()) w.Key("revenue_class").String(s.revenue_class);
  w.EndObject();
  return w.Take();
}

// Appends id unless it is empty or was added before, keeping first-seen order: b, a, b and an
// empty id give b, a. The list and its seen map must be used as a pair.
void AddOnce(std::vector<std::string>& list, std::unordered_map<std::string, bool>& seen,
             const std::string& id) {
  if (!id.empty() && seen.emplace(id, true).second) list.push_back(id);
}

}  // namespace

// What the export step is given besides the charges.
struct Service::ExportStep {
  audit::Actor actor;
  std::string kind;  // "export" or "reexport"
  // Set when a whole earlier export is repeated; stays empty for a first export and for a list of
  // charge ids.
  std::string reexport_of;
  // Both dates keep their default value when charges are re-exported by id, since no period
  // selected them.
  calendar::Date period_from;
  calendar::Date period_to;
  std::string filters;
  // Empty selects file delivery. Reexport leaves it empty, so a repeat is delivered as a file even
  // if the earlier export went to an exporter.
  std::string exporter_code;
  // True makes ExportTx mark the charges as exported and refresh their fiscal snapshots; false
  // leaves both as they are.
  bool first = false;
};

// Trims the id and lowercases it if the store finds it valid, so spellings that differ in case
// count as one id when duplicates are removed. Other text keeps its case.
std::string NormalisedChargeID(std::string_view id) {
  std::string out(TrimSpace(id));
  if (store::ValidID(out)) {
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Carries the count twice, in the text and in the payload, so a caller can match the sentinel and
// read the number without parsing. A count of 12000 reads "charge: export too large: 12000".
Error ExportTooLarge(int64_t count) {
  return Error(fmt::format("{}: {}", kErrExportTooLarge.text(), count))
      .WithSentinel(kErrExportTooLarge)
      .WithPayload(std::make_shared<ExportTooLargeError>(count));
}

// Makes the same filter and limit checks as CreateExport but marks and stores nothing. Its reads
// share no transaction with a later export, which counts and selects again, so totals may differ
// by then.
Preview Service::PreviewExport(const Context& ctx, const Principal& p,
                               std::string_view marina_id, const ExportFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  store::ExportSelection sel = Selection(filter);
  int64_t count = store::CountExportable(ctx, *d_.db, scope, sel);
  // Counting first turns an oversized selection into an error; the limited read below could
  // otherwise return just a part of it. Exactly kExportLimit charges are still accepted.
  if (count > kExportLimit) throw ExportTooLarge(count);
  std::vector<store::Charge> charges =
      store::ExportableCharges(ctx, *d_.db, scope, kExportLimit, sel, false);
  std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx, *d_.db, scope, IDsOf(charges));
  Preview out;
  out.totals = TotalsOf(charges, lines);
  out.warnings = FiscalWarnings(ctx, *d_.db, scope, charges);
  return out;
}

}  // namespace vorlo::charge

namespace vorlo::charge {

// Collects the related ids from all charges, reads each kind of record in one call, then joins
// them in memory. The result follows what ChargesByIDs returns, and a related record that is not
// found leaves its field at the default.
std::vector<ExportCharge> Service::ExportChargesTx(const Context& ctx, store::Runner& r,
                                                   const store::MarinaScope& scope,
                                                   const std::vector<std::string>& ids) const {
  std::vector<store::Charge> charges = store::ChargesByIDs(ctx, r, scope, ids);
  std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx, r, scope, IDsOf(charges));
  std::unordered_map<std::string, std::vector<store::ChargeLine>> lines_of;
  for (auto& l : lines) lines_of[l.charge_id].push_back(std::move(l));

  std::vector<std::string> contracts, vessels, corrected, installments;
  std::unordered_map<std::string, bool> seen_c, seen_v, seen_k, seen_i;
  for (const store::Charge& c : charges) {
    AddOnce(contracts, seen_c, c.contract_id);
    AddOnce(vessels, seen_v, c.vessel_id);
    AddOnce(corrected, seen_k, c.corrects_charge_id);
    // Only for these two types is origin_id looked up as an installment; for others it is not
    // passed to InstallmentSeqs.
    if (c.origin_type == "installment" || c.origin_type == "holder_installment") {
      AddOnce(installments, seen_i, c.origin_id);
    }
  }
  std::unordered_map<std::string, std::string> codes, numbers;
  if (!contracts.empty()) {
    for (const store::Contract& k : store::ContractsByIDs(ctx, r, scope, contracts)) {
      codes[k.id] = contract::ContractCode(k.kind, k.year, k.number);
    }
  }
  // Vessels in one read rather than one by one; a vessel not found gives empty texts.
  std::unordered_map<std::string, store::Vessel> boats;
  if (!vessels.empty()) {
    for (auto& v : store::VesselsByIDs(ctx, r, scope, vessels)) boats[v.id] = std::move(v);
  }
  if (!corrected.empty()) {
    // A corrected charge need not be among the exported ones, so its number takes a separate read.
    for (const store::Charge& k : store::ChargesByIDs(ctx, r, scope, corrected)) {
      numbers[k.id] = k.number;
    }
  }
  std::map<std::string, int64_t> seqs;
  if (!installments.empty()) seqs = store::InstallmentSeqs(ctx, r, scope, installments);
  std::map<std::string, std::string> documents =
      store::FiscalDocumentNumbers(ctx, r, scope, IDsOf(charges));

  std::vector<ExportCharge> out;
  out.reserve(charges.size());
  for (store::Charge& c : charges) {
    ExportCharge ec;
    ec.fiscal = DecryptSnapshot(c);
    // The lines are moved, not copied, so this relies on a charge id occurring once in charges.
    if (auto it = lines_of.find(c.id); it != lines_of.end()) ec.lines = std::move(it->second);
    if (auto it = codes.find(c.contract_id); it != codes.end()) ec.contract_code = it->second;
    if (auto it = boats.find(c.vessel_id); it != boats.end()) {
      ec.vessel_name = it->second.name;
      ec.vessel_reg = it->second.registration;
    }
    if (auto it = numbers.find(c.corrects_charge_id); it != numbers.end()) {
      ec.corrects_number = it->second;
    }
    if (c.origin_type == "installment" || c.origin_type == "holder_installment") {
      if (auto it = seqs.find(c.origin_id); it != seqs.end()) ec.installment_seq = it->second;
    }
    if (auto it = documents.find(c.id); it != documents.end()) ec.fiscal_document = it->second;
    // Moving c must come last, because the lookups above still read its ids and origin type.
    ec.charge = std::move(c);
    out.push_back(std::move(ec));
  }
  return out;
}

// Starts from the current rows and restores the kept values charge by charge. An export without
// snapshots is returned with current values.
std::vector<ExportCharge> Service::LoadExportCharges(const Context& ctx, store::Runner& r,
                                                     const store::MarinaScope& scope,
                                                     std::string_view export_id) const {
  std::vector<ExportCharge> out =
      ExportChargesTx(ctx, r, scope, store::ExportChargeIDs(ctx, r, scope, export_id));
  std::map<std::string, std::string> sealed = store::ExportItemSnapshots(ctx, r, scope, export_id);
  if (sealed.empty()) return out;
  // Snapshots exist but cannot be read, so this fails instead of passing off current values as the
  // exported ones.
  if (d_.keys == nullptr) throw Error(kErrNoExportKeys);
  for (ExportCharge& ec : out) {
    auto it = sealed.find(ec.charge.id);
    // An item stored without a snapshot keeps its current values, even beside items that have one.
    if (it == sealed.end()) continue;
    std::string text = d_.keys->DecryptString(it->second, RowSnapshotContext(export_id, ec.charge.id));
    LayOver(ec, json::Parse(text));
  }
  return out;
}

// Replaces the fiscal snapshot of each charge with the customer's current identity, both in the
// store and in the given vector. Charges without a customer, or whose customer is not found, are
// left alone.
void Service::RefreshSnapshotsTx(const Context& ctx, store::Runner& r,
                                 const store::MarinaScope& scope,
                                 std::vector<store::Charge>& charges) const {
  std::vector<std::string> ids;
  std::unordered_map<std::string, bool> seen;
  for (const auto& c : charges) AddOnce(ids, seen, c.customer_id);
  if (ids.empty()) return;
  std::unordered_map<std::string, store::Customer> found;
  for (auto& cu : store::CustomersByIDs(ctx, r, scope, ids)) found[cu.id] = std::move(cu);
  for (store::Charge& c : charges) {
    auto it = found.find(c.customer_id);
    // An anonymized customer's record must not overwrite the identity already sealed in the
    // charge.
    if (it == found.end() || !IsZero(it->second.anonymized_at)) continue;
    std::string sealed = EncryptSnapshot(c.id, SnapshotOf(it->second));
    store::RefreshFiscalSnapshot(ctx, r, scope, c.id, sealed);
    c.fiscal_snapshot_enc = std::move(sealed);
  }
}

// Does the writing for both kinds of export. It relies on the caller's transaction: charges are
// marked before the export row exists, and a later throw must undo that mark together with the
// number taken.
store::ChargeExport Service::ExportTx(const Context& ctx, store::Runner& r,
                                      const store::MarinaScope& scope, const ExportStep& step,
                                      std::vector<store::Charge> charges) const {
  Time now = Now();
  std::string export_id = store::NewID();
  if (step.first) {
    // MarkExported returns the ids it really changed. If three charges are passed and two change,
    // the export goes on with those two; if none change, it is refused.
    std::vector<std::string> changed = Mapped(
        [&] { return store::MarkExported(ctx, r, scope, IDsOf(charges), export_id, now); });
    if (changed.empty()) throw Error(kErrNothingToExport);
    std::unordered_map<std::string, bool> marked;
    for (const auto& id : changed) marked.emplace(id, true);
    std::vector<store::Charge> kept;
    kept.reserve(changed.size());
    for (auto& c : charges) {
      if (!marked.contains(c.id)) continue;
      // Brings the copies in memory into line with the marking just made in the store.
      c.invoicing_status = "exported";
      c.first_export_id = export_id;
      kept.push_back(std::move(c));
    }
    charges = std::move(kept);
    RefreshSnapshotsTx(ctx, r, scope, charges);
  }
  // Taken after the filtering above, so that lines, totals, counts and items cover the same
  // charges.
  std::vector<std::string> ids = IDsOf(charges);
  std::vector<store::ChargeLine> lines = store::ChargeLinesOf(ctx, r, scope, ids);
  ExportTotals totals = TotalsOf(charges, lines);

  int year = TodayTx(ctx, r, scope).Year();
  int64_t n = store::NextBillingNumber(ctx, r, scope, year, "export");

  store::ChargeExport e;
  e.id = export_id;
  e.marina_id = scope.ID();
  // The widths are minimums: year 2025 with n 7 gives E2025-0007, and n 12345 gives E2025-12345.
  e.number = fmt::format("E{:04d}-{:04d}", year, n);
  e.kind = step.kind;
  e.reexport_of = step.reexport_of;
  e.period_from = step.period_from;
  e.period_to = step.period_to;
  e.filters = store::JSON(step.filters);
  e.totals = store::JSON(totals.JSON());
  e.charge_count = static_cast<int64_t>(charges.size());
  e.line_count = static_cast<int64_t>(lines.size());
  // An actor of another type leaves the user id unset.
  if (step.actor.type == "user") e.created_by_user_id = step.actor.id;
  e.version = 1;
  e.created_at = e.updated_at = now;
  if (!step.exporter_code.empty()) {
    e.delivery = "exporter";
    e.exporter_code = step.exporter_code;
    e.delivery_status = "pending";
  } else {
    e.delivery = "file";
    e.delivery_status = "none";
  }

  // Read after RefreshSnapshotsTx and through the same runner, so the rows reflect the marking and
  // the refreshed snapshots.
  std::vector<ExportCharge> assembled = ExportChargesTx(ctx, r, scope, ids);
  std::unordered_map<std::string, const ExportCharge*> by_id;
  // These pointers refer into assembled, which must not be resized or moved while by_id is in use.
  for (const auto& ec : assembled) by_id[ec.charge.id] = &ec;
  std::vector<store::ChargeExportItem> items;
  items.reserve(charges.size());
  for (const store::Charge& c : charges) {
    store::ChargeExportItem it;
    it.id = store::NewID();
    it.marina_id = scope.ID();
    it.export_id = export_id;
    it.charge_id = c.id;
    it.is_first = step.first;
    it.created_at = now;
    auto found = by_id.find(c.id);
    // Without a key ring the item is still written, only with no snapshot.
    if (d_.keys != nullptr && found != by_id.end()) {
      it.row_snapshot_enc =
          d_.keys->EncryptString(RowSnapshotJSON(*found->second), RowSnapshotContext(export_id, c.id));
    }
    items.push_back(std::move(it));
  }
  try {
    store::InsertChargeExport(ctx, r, e, items);
  } catch (const Error& err) {
    // A conflict on insert is reported like an empty selection; other errors are rethrown as they
    // are.
    if (errors::Is(err, store::kErrConflict)) throw Error(kErrNothingToExport);
    throw;
  }

  json::Writer w;
  w.BeginObject().Key("number").String(e.number).Key("kind").String(e.kind);
  w.Key("charge_count").Int(e.charge_count).Key("line_count").Int(e.line_count);
  w.Key("total_cents").Int(totals.gross).Key("delivery").String(e.delivery);
  w.Key("exporter_code").String(e.exporter_code).EndObject();
  Write(ctx, r, scope, step.actor,
        step.kind == "export" ? "charge_export.create" : "charge_export.reexport",
        "charge_export", e.id, w.Take());

  event::ChargeExportedData ev;
  ev.export_id = e.id;
  ev.kind = e.kind;
  ev.charge_count = e.charge_count;
  ev.period_from = e.period_from;
  ev.period_to = e.period_to;
  // Written through r, so the event belongs to the same transaction as the export it announces.
  d_.outbox->Write(ctx, r, scope, "charge.exported", ev);
  return e;
}

store::ChargeExport Service::CreateExport(const Context& ctx, const Principal& p,
                                          std::string_view marina_id,
                                          std::string_view exporter_code,
                                          const ExportFilter& filter) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  store::ExportSelection sel = Selection(filter);
  std::string code(TrimSpace(exporter_code));
  // An unknown exporter is refused before the transaction starts, so no charge is marked and no
  // number is used. An empty code skips the check and means file delivery.
  if (!code.empty()) {
    bool known = false;
    for (const auto& x : d_.exporters) {
      if (x != nullptr && x->Code() == code) {
        known = true;
        break;
      }
    }
    if (!known) throw Error(kErrExporterUnknown);
  }
  ExportStep step;
  step.actor = p.Actor();
  step.kind = "export";
  step.period_from = sel.period_from;
  step.period_to = sel.period_to;
  step.filters = StoredFilter(sel);
  step.exporter_code = code;
  step.first = true;
  store::ChargeExport e = d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
    // Counted inside the transaction, since a count from an earlier preview may be out of date.
    int64_t count = store::CountExportable(tc, tx, scope, sel);
    if (count > kExportLimit) throw ExportTooLarge(count);
    std::vector<store::Charge> charges =
        store::ExportableCharges(tc, tx, scope, kExportLimit, sel, true);
    if (charges.empty()) throw Error(kErrNothingToExport);
    return ExportTx(tc, tx, scope, step, std::move(charges));
  });
  // Reached only if RunInTx returned normally, so a refused or failed export builds no files.
  BuildFilesAfterCommit(ctx, scope, e);
  return e;
}

store::ChargeExport Service::Reexport(const Context& ctx, const Principal& p,
                                      std::string_view marina_id, std::string_view export_id,
                                      const std::vector<std::string>& charge_ids) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  // Exactly one source must be given: the two tests are equal both when neither is present and
  // when both are.
  if (export_id.empty() == charge_ids.empty()) {
    throw auth::MakeValidationError("export_id", "export_id_or_charge_ids");
  }
  // Checks the list as received, so duplicates count towards the limit.
  if (static_cast<int64_t>(charge_ids.size()) > kExportLimit) {
    throw ExportTooLarge(static_cast<int64_t>(charge_ids.size()));
  }
  store::ChargeExport e = d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
    ExportStep step;
    step.actor = p.Actor();
    step.kind = "reexport";
    // Keeps the number of ids received, not the ids themselves: three give {"charge_ids":3}.
    // Doubled braces are how fmt prints a literal one. Repeating an earlier export replaces this
    // with that export's filter.
    step.filters = fmt::format("{{\"charge_ids\":{}}}", charge_ids.size());
    std::vector<std::string> ids;
    if (!export_id.empty()) {
      store::ChargeExport earlier = Mapped([&] { return store::GetChargeExport(tc, tx, scope, export_id); });
      ids = store::ExportChargeIDs(tc, tx, scope, earlier.id);
      step.reexport_of = earlier.id;
      step.period_from = earlier.period_from;
      step.period_to = earlier.period_to;
      step.filters = earlier.filters.bytes();
    } else {
      std::unordered_map<std::string, bool> seen;
      for (const auto& id : charge_ids) AddOnce(ids, seen, NormalisedChargeID(id));
    }
    std::vector<store::Charge> charges = store::ChargesByIDs(tc, tx, scope, ids);
    // Comparing sizes detects missing charges only because AddOnce removed duplicates: the list a,
    // a would otherwise ask for two, find one and be refused.
    if (charges.size() != ids.size()) throw Error(auth::kErrNotFound);
    for (const store::Charge& c : charges) {
      // A single charge that was never exported or is cancelled refuses the whole request, before
      // anything is written.
      if (c.invoicing_status == "to_invoice" || c.first_export_id.empty() ||
          c.payment_status == "cancelled") {
        throw auth::MakeValidationError("charge_ids", "not_exported");
      }
    }
    // Reached with a list of blank ids, for example: trimming empties them, AddOnce skips them,
    // and zero found equals zero asked.
    if (charges.empty()) throw Error(kErrNothingToExport);
    return ExportTx(tc, tx, scope, step, std::move(charges));
  });
  BuildFilesAfterCommit(ctx, scope, e);
  return e;
}

}  // namespace vorlo::charge
