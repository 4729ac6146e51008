// Invoice reconciliation: the accountant's invoice numbers brought back onto exported charges.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <unordered_map>
#include <unordered_set>

#include "base/json.h"
#include "base/utf8.h"
#include "crypto/secret.h"
#include "csvimport/csv.h"
#include "csvimport/errors.h"
#include "domain/audit/audit.h"
#include "domain/charge/export.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"

namespace vorlo::charge {
namespace {

// Limits both parsed CSV rows and rows passed in directly. One row more refuses the whole input
// rather than cutting it short.
constexpr size_t kReconcileRowsMax = 20000;

// "ID_Addebito " and "id   addebito" are both "id addebito".
std::string HeaderKey(std::string_view raw) {
  std::string in(TrimSpace(raw));
  for (char& c : in) {
    if (c == '_') c = ' ';
  }
  in = LowerASCII(std::move(in));
  // A run of blanks is only remembered, and becomes one space when another character follows.
  // Blanks at either end therefore vanish, including those made from underscores after the trim:
  // "_ID__Addebito_" gives "id addebito".
  std::string out;
  bool space = false;
  for (char c : in) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Looks at the header line alone, with semicolon ahead of tab and tab ahead of comma. A
// tab-separated header thus keeps commas as plain text in the values. A header with none of them
// falls back to semicolon.
char Separator(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.find(';') != std::string_view::npos) return ';';
  if (first.find('\t') != std::string_view::npos) return '\t';
  if (first.find(',') != std::string_view::npos) return ',';
  return ';';
}

std::string ReconcileUpper(std::string s) {
  for (char& c : s) {
    // Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string ReportJSON(const std::vector<ReportRow>& report) {
  json::Writer w;
  w.BeginArray();
  for (const ReportRow& r : report) {
    w.BeginObject().Key("row").Int(r.row);
    // An empty charge number is left out of the JSON; ReportOf then leaves that field empty when
    // reading it back.
    if (!r.charge_number.empty()) w.Key("charge_number").String(r.charge_number);
    w.Key("outcome").String(r.outcome).EndObject();
  }
  w.EndArray();
  return w.Take();
}

}  // namespace

// Finds columns by normalised header, so their order is free, and numbers the data rows from 1.
// Failures while reading come out under the invalid-CSV sentinel, so callers need to test for just
// that one.
std::vector<ReconcileRow> ParseReconcileCSV(std::string_view text) {
  // The byte order mark must go before the headers are read, or it would stick to the first name
  // and that column would not be found.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!ValidUTF8(text)) throw Error(csvimport::kErrInvalidCSV);
  csvimport::CSVReader reader(text, Separator(text));
  std::vector<std::string> fields;
  std::vector<ReconcileRow> out;
  try {
    if (!reader.Next(fields)) throw Error(csvimport::kErrInvalidCSV);
    std::unordered_map<std::string, size_t> col;
    // If two headers normalise to the same key, the later column wins.
    for (size_t i = 0; i < fields.size(); ++i) col[HeaderKey(fields[i])] = i;
    auto find = [&](const char* name) -> std::optional<size_t> {
      auto it = col.find(name);
      if (it == col.end()) return std::nullopt;
      return it->second;
    };
    // Either charge column is enough, but the invoice number and a date column are both required.
    auto id = find("id addebito"), number = find("numero addebito");
    auto invoice = find("numero fattura");
    auto date = find("data");
    if (!date) date = find("data fattura");
    if ((!id && !number) || !invoice || !date) throw Error(csvimport::kErrInvalidCSV);
    // Reads from the current record, since fields is captured by reference. An absent column or a
    // row that ends early gives an empty string, leaving the verdict to the reconciliation.
    auto field = [&](const std::optional<size_t>& i) {
      if (!i || *i >= fields.size()) return std::string();
      return std::string(TrimSpace(fields[*i]));
    };
    while (reader.Next(fields)) {
      // Skipped before numbering, so a blank line does not shift the numbers of the rows after it.
      if (fields.size() == 1 && TrimSpace(fields[0]).empty()) continue;
      // Tested before the row is added, so exactly kReconcileRowsMax rows are accepted.
      if (out.size() == kReconcileRowsMax) throw Error(csvimport::kErrInvalidCSV);
      ReconcileRow r;
      r.row = static_cast<int64_t>(out.size()) + 1;
      r.charge_id = field(id);
      r.charge_number = ReconcileUpper(field(number));
      r.invoice_number = field(invoice);
      r.invoice_date = field(date);
      out.push_back(std::move(r));
    }
  } catch (const Error& e) {
    // An error that already carries the sentinel passes as it is; another one is wrapped, keeping
    // its text and cause.
    if (errors::Is(e, csvimport::kErrInvalidCSV)) throw;
    throw Error(fmt::format("{}: {}", csvimport::kErrInvalidCSV.text(), e.what()), {e})
        .WithSentinel(csvimport::kErrInvalidCSV);
  }
  return out;
}

// Reads a stored report leniently: unparsable JSON or a non-array gives an empty list, elements
// that are not objects are skipped, and a field of the wrong type keeps its default.
std::vector<ReportRow> ReportOf(const store::InvoiceReconciliation& r) {
  std::vector<ReportRow> out;
  nlohmann::ordered_json j;
  try {
    j = json::Parse(r.report.bytes());
  } catch (const std::exception&) {
    return out;
  }
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_object()) continue;
    ReportRow row;
    if (auto it = e.find("row"); it != e.end() && it->is_number_integer()) row.row = *it;
    if (auto it = e.find("charge_number"); it != e.end() && it->is_string()) {
      row.charge_number = *it;
    }
    if (auto it = e.find("outcome"); it != e.end() && it->is_string()) row.outcome = *it;
    out.push_back(std::move(row));
  }
  return out;
}

Reconciled Service::Reconcile(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view csv, std::vector<ReconcileRow> rows,
                              bool dry_run) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  std::string source = "manual", digest;
  // A CSV with any content replaces the rows passed in. The digest is taken over the text as
  // received, byte order mark included.
  if (!TrimSpace(csv).empty()) {
    rows = ParseReconcileCSV(csv);
    digest = crypto::SHA256Hex(csv);
    source = "csv";
  }
  // Also refuses a CSV that holds a header and no data rows.
  if (rows.empty() || rows.size() > kReconcileRowsMax) throw Error(csvimport::kErrInvalidCSV);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows without a number take their position from 1; parsed rows are already numbered.
    if (rows[i].row == 0) rows[i].row = static_cast<int64_t>(i) + 1;
  }
  audit::Actor actor = p.Actor();
  // One transaction covers the charge updates, events, stored report and audit entry, so a failure
  // leaves none of them behind.
  return d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
    return ReconcileTx(tc, tx, scope, actor, source, digest, "", rows, dry_run);
  });
}

// Loads the named charges in at most two bulk queries, then settles each row in input order and
// stores the report. It opens no transaction itself, so the caller must supply a runner that holds
// one if the writes are to stand or fall together.
Reconciled Service::ReconcileTx(const Context& ctx, store::Runner& r,
                                const store::MarinaScope& scope, const audit::Actor& actor,
                                std::string_view source, std::string_view file_sha256,
                                std::string_view export_id,
                                const std::vector<ReconcileRow>& rows, bool dry_run) const {
  std::vector<std::string> ids, numbers;
  for (const ReconcileRow& row : rows) {
    // The id takes precedence and the number counts only when the id is empty. The second loop
    // must follow the same rule, or it would look for charges that were not loaded.
    if (!row.charge_id.empty()) {
      ids.push_back(NormalisedChargeID(row.charge_id));
    } else if (!row.charge_number.empty()) {
      numbers.push_back(row.charge_number);
    }
  }
  std::unordered_map<std::string, store::Charge> by_id, by_number;
  if (!ids.empty()) {
    for (auto& c : store::ChargesByIDs(ctx, r, scope, ids)) by_id[c.id] = std::move(c);
  }
  if (!numbers.empty()) {
    for (auto& c : store::ChargesByNumbers(ctx, r, scope, numbers)) {
      by_number[c.number] = std::move(c);
    }
  }
  Time now = Now();
  std::unordered_set<std::string> seen;
  std::vector<ReportRow> report;
  report.reserve(rows.size());
  int64_t matched = 0;
  for (const ReconcileRow& row : rows) {
    ReportRow out{row.row, "", ""};
    // Points into by_id or by_number, which are not changed after loading, so the pointer stays
    // valid for the row.
    const store::Charge* c = nullptr;
    if (!row.charge_id.empty()) {
      auto it = by_id.find(NormalisedChargeID(row.charge_id));
      if (it != by_id.end()) c = &it->second;
    } else if (!row.charge_number.empty()) {
      auto it = by_number.find(row.charge_number);
      if (it != by_number.end()) c = &it->second;
    }
    std::string number(TrimSpace(row.invoice_number));
    std::optional<calendar::Date> date = ParseInvoiceDate(row.invoice_date);
    if (c == nullptr) {
      out.outcome = "unknown_charge";
    } else {
      out.charge_number = c->number;
      // The first row to reach a charge claims it, whatever its own outcome. A bad date in row 1
      // therefore still makes row 2 for that charge a duplicate, even if one uses the id and the
      // other the number.
      if (!seen.insert(c->id).second) {
        out.outcome = "duplicate_row";
      } else if (c->payment_status == "cancelled") {
        out.outcome = "cancelled";
      } else if (c->invoicing_status == "to_invoice") {
        out.outcome = "not_exported";
      } else if (date && !number.empty() && number.size() <= 64) {
        out.outcome = "ok";
      } else {
        // Also the outcome for an empty invoice number or one longer than 64 bytes.
        out.outcome = "invalid_date";
      }
    }
    if (out.outcome == "ok") {
      // A dry run counts the match and stops there. So does a charge already invoiced with the
      // same number and date, which lets a file be sent twice without a second update or event.
      if (dry_run || (c->invoicing_status == "invoiced" && c->external_invoice_number == number &&
                      c->external_invoice_date == *date)) {
        ++matched;
      } else if (Mapped([&] {
                   return store::SetChargeInvoice(ctx, r, scope, c->id, number, *date, now);
                 })) {
        // Reached only when the store reports that it changed the charge, so no event is written
        // for a refused update.
        event::ChargeInvoicedData ev;
        ev.charge_id = c->id;
        ev.invoice_date = *date;
        ev.source = std::string(source);
        d_.outbox->Write(ctx, r, scope, "charge.invoiced", ev);
        ++matched;
      } else {
        // The store declined the update although the loaded charge had passed the checks, so the
        // row loses its ok and is not counted.
        out.outcome = "not_exported";
      }
    }
    report.push_back(std::move(out));
  }

  store::InvoiceReconciliation rec;
  rec.id = store::NewID();
  rec.marina_id = scope.ID();
  rec.source = std::string(source);
  rec.export_id = std::string(export_id);
  rec.file_sha256 = std::string(file_sha256);
  rec.dry_run = dry_run;
  rec.row_count = static_cast<int64_t>(rows.size());
  rec.matched_count = matched;
  rec.report = store::JSON(ReportJSON(report));
  // The user column is filled only for actors of type user; for others it keeps its default.
  if (actor.type == "user") rec.created_by_user_id = actor.id;
  rec.created_at = rec.updated_at = now;
  // Dry runs are stored too, marked by dry_run; only the audit entry below is kept for real runs.
  store::InsertInvoiceReconciliation(ctx, r, rec);
  if (!dry_run) {
    json::Writer w;
    w.BeginObject().Key("source").String(source).Key("rows").Int(rec.row_count);
    w.Key("matched").Int(matched).EndObject();
    Write(ctx, r, scope, actor, "invoice_reconciliation.apply", "invoice_reconciliation", rec.id,
          w.Take());
  }
  return Reconciled{std::move(rec), std::move(report)};
}

store::Page<store::InvoiceReconciliation> Service::ListReconciliations(
    const Context& ctx, const Principal& p, std::string_view marina_id, std::string_view cursor,
    int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  // Zero or a negative limit means 50, and larger requests are capped at 200.
  if (limit <= 0) limit = 50;
  return store::ListInvoiceReconciliations(ctx, *d_.db, scope, std::min<int64_t>(limit, 200),
                                           cursor);
}

}  // namespace vorlo::charge
