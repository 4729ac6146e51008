// The export records: list, detail, the files and their downloads.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>
#include <typeinfo>
#include <sstream>

#include "base/json.h"
#include "base/timetext.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/charge/export.h"
#include "domain/customer/codes.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/files.h"

namespace vorlo::charge {
namespace {

constexpr int64_t kItemPageDefault = 50;
constexpr int64_t kItemPageMax = 200;

// Brings a requested page size into range: 0 or a negative number gives 50, 120 stays 120 and 500
// is cut to 200. Both the list of exports and the items of one export use it.
int64_t PageLimit(int64_t limit) {
  if (limit <= 0) return kItemPageDefault;
  return std::min(limit, kItemPageMax);
}

// Reads a date leniently: a missing key, a value that is not a string and text that does not parse
// all give an unset date, so one bad field does not make the whole stored filter unreadable.
calendar::Date DateOr(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return {};
  try {
    return calendar::Parse(it->get<std::string>());
  } catch (const Error&) {
    return {};
  }
}

// The type is checked before the read because the JSON library throws when a number or null is
// fetched as a string. Callers cannot tell a missing key from an empty text.
std::string TextOf(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only whole numbers are accepted. A value such as 12.5 or "12" counts as 0, as a missing key
// does.
int64_t IntOf(const nlohmann::ordered_json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Reads a list of key, count and total in stored order. Entries that are not objects are skipped,
// while an object with missing fields is kept with empty text and zeros.
std::vector<OriginTotal> TotalList(const nlohmann::ordered_json& j, const char* key) {
  std::vector<OriginTotal> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& t : *it) {
    if (!t.is_object()) continue;
    out.push_back(OriginTotal{TextOf(t, "key"), IntOf(t, "count"), IntOf(t, "total_cents")});
  }
  return out;
}

// The selection of the summary in words: origin labels, revenue class, "1 cliente".
std::string FiltersText(const store::ChargeExport& e) {
  // For the origins manual and adjustment, revenue class ORM and a chosen customer the result is
  // "Manuale, Rettifica · ORM · 1 cliente". Parts that were not filtered on are left out, so an
  // export without these filters gives empty text. The period is not included because the summary
  // has its own fields for it.
  ExportFilter f = ExportFiltersOf(e);
  std::vector<std::string> parts;
  if (!f.origin_types.empty()) {
    std::string labels;
    for (const auto& t : f.origin_types) {
      if (!labels.empty()) labels += ", ";
      labels += OriginLabel(t);
    }
    parts.push_back(std::move(labels));
  }
  if (!f.revenue_class.empty()) parts.push_back(f.revenue_class);
  // The summary says only that one customer was selected; the id would mean nothing to a reader.
  if (!f.customer_id.empty()) parts.push_back("1 cliente");
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

// Builds the data of the PDF summary from the loaded charges, with totals computed afresh by
// TotalsOf instead of being read from the export's stored totals. EnsureExportFiles decodes the
// text into the view it renders, so the key names here must match that view.
std::string SummaryJSON(const store::ChargeExport& e, const std::vector<ExportCharge>& charges,
                        std::string marina_json) {
  std::vector<store::Charge> heads;
  std::vector<store::ChargeLine> lines;
  for (const auto& ec : charges) {
    heads.push_back(ec.charge);
    lines.insert(lines.end(), ec.lines.begin(), ec.lines.end());
  }
  ExportTotals t = TotalsOf(heads, lines);
  json::Writer w;
  // The marina header is inserted as it stands, without escaping, so it must already be a complete
  // JSON value.
  w.BeginObject().Key("marina").Raw(marina_json);
  w.Key("number").String(e.number).Key("kind").String(e.kind);
  w.Key("period_from").String(e.period_from.String());
  w.Key("period_to").String(e.period_to.String());
  w.Key("filters").String(FiltersText(e));
  w.Key("created_at").String(CivilSeconds(e.created_at) + "Z");
  w.Key("charge_count").Int(static_cast<int64_t>(charges.size()));
  w.Key("line_count").Int(static_cast<int64_t>(lines.size()));
  w.Key("vat").BeginArray();
  for (const auto& b : t.by_vat) {
    // The nature is written even when it is empty, as for the 22 percent bucket, unlike the JSON
    // of the totals, which leaves the key out.
    w.BeginObject().Key("vat_rate_bp").Int(b.rate_bp).Key("vat_nature").String(b.nature);
    w.Key("net_cents").Int(b.net.value()).Key("vat_cents").Int(b.vat.value());
    w.Key("gross_cents").Int(b.gross.value()).EndObject();
  }
  w.EndArray();
  w.Key("by_origin").BeginArray();
  for (const auto& o : t.by_origin) {
    // The key field holds the Italian label here, not the stored origin: "manual" becomes
    // "Manuale". Code that needs the raw origin must take it from the totals.
    w.BeginObject().Key("key").String(OriginLabel(o.key)).Key("count").Int(o.count);
    w.Key("gross_cents").Int(o.total).EndObject();
  }
  w.EndArray();
  w.Key("by_revenue_class").BeginArray();
  for (const auto& o : t.by_revenue) {
    w.BeginObject().Key("key").String(o.key).Key("count").Int(o.count);
    w.Key("gross_cents").Int(o.total).EndObject();
  }
  w.EndArray();
  // Sorting pointers leaves the caller's list in its order and avoids copying charges with all
  // their lines. The pointers are valid only as long as that list is, which covers this function.
  std::vector<const ExportCharge*> sorted;
  for (const auto& ec : charges) sorted.push_back(&ec);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ExportCharge* a, const ExportCharge* b) {
    // Numbers are compared as text, which matches their numeric order only through the leading
    // zeros: A2025-000002 comes before A2025-000010, but without padding 10 would come before 2.
    return a->charge.number < b->charge.number;
  });
  w.Key("charges").BeginArray();
  for (const ExportCharge* ec : sorted) {
    w.BeginObject().Key("number").String(ec->charge.number);
    w.Key("issued_on").String(ec->charge.issued_on.String());
    w.Key("customer").String(ec->fiscal.name);
    w.Key("origin_type").String(OriginLabel(ec->charge.origin_type));
    w.Key("net_cents").Int(ec->charge.net_cents).Key("vat_cents").Int(ec->charge.vat_cents);
    w.Key("total_cents").Int(ec->charge.total_cents);
    w.Key("corrects").String(ec->corrects_number).EndObject();
  }
  w.EndArray();
  w.Key("net_cents").Int(t.net).Key("vat_cents").Int(t.vat).Key("total_cents").Int(t.gross);
  w.EndObject();
  return w.Take();
}

// Holds the finished files in memory until their hashes are taken and the PDF is stored.
struct ExportFiles {
  std::string csv;
  std::string xlsx;
  std::string pdf;  // empty without a document service
};

}  // namespace

// Turns the stored filter JSON back into a filter. Text that cannot be parsed, or that is not an
// object, gives an empty filter instead of an error, so a caller cannot tell damaged filters from
// an export without any. Origins that are not strings are dropped one by one.
ExportFilter ExportFiltersOf(const store::ChargeExport& e) {
  ExportFilter f;
  nlohmann::ordered_json j;
  try {
    j = json::Parse(e.filters.bytes());
  } catch (const std::exception&) {
    return f;
  }
  if (!j.is_object()) return f;
  f.period_from = DateOr(j, "period_from");
  f.period_to = DateOr(j, "period_to");
  f.customer_id = TextOf(j, "customer_id");
  if (auto it = j.find("origin_types"); it != j.end() && it->is_array()) {
    for (const auto& t : *it) {
      if (t.is_string()) f.origin_types.push_back(t.get<std::string>());
    }
  }
  f.revenue_class = TextOf(j, "revenue_class");
  return f;
}

// Reads back the totals saved with the export, so they stay as recorded even if the charges change
// later. Unreadable JSON gives zero totals and empty lists. The keys are those of the JSON form of
// ExportTotals and must change together with it.
ExportTotals TotalsOfExport(const store::ChargeExport& e) {
  ExportTotals t;
  nlohmann::ordered_json j;
  try {
    j = json::Parse(e.totals.bytes());
  } catch (const std::exception&) {
    return t;
  }
  if (!j.is_object()) return t;
  t.net = IntOf(j, "net_cents");
  t.vat = IntOf(j, "vat_cents");
  t.gross = IntOf(j, "gross_cents");
  if (auto it = j.find("by_vat"); it != j.end() && it->is_array()) {
    for (const auto& b : *it) {
      if (!b.is_object()) continue;
      // A bucket without a nature key is normal, as the totals omit it for rate 2200; it comes
      // back as empty text.
      t.by_vat.push_back(pricing::VATBucket{IntOf(b, "vat_rate_bp"), TextOf(b, "vat_nature"),
                                            money::Cents(IntOf(b, "net_cents")),
                                            money::Cents(IntOf(b, "vat_cents")),
                                            money::Cents(IntOf(b, "gross_cents"))});
    }
  }
  t.by_origin = TotalList(j, "by_origin");
  t.by_revenue = TotalList(j, "by_revenue_class");
  t.charge_count = IntOf(j, "charge_count");
  t.line_count = IntOf(j, "line_count");
  t.charge_totals = IntOf(j, "charge_totals_cents");
  return t;
}

// Completes an export with whatever it still lacks: the hashes of the CSV and workbook, and a
// stored PDF. It can be called again at any time, since recorded values are kept. The caller's
// export is changed only after the database update succeeds, so an exception leaves it as it was.
void Service::EnsureExportFiles(const Context& ctx, const store::MarinaScope& scope,
                                store::ChargeExport& e) const {
  // Without a document service the PDF id stays empty, so this shortcut is not taken and the files
  // are built on each call.
  if (!e.pdf_file_id.empty() && !e.csv_sha256.empty() && !e.xlsx_sha256.empty()) return;
  if (d_.files == nullptr) throw Error(kErrNoFileStore);
  std::vector<ExportCharge> charges = LoadExportCharges(ctx, *d_.db, scope, e.id);
  auto rows = ExportRows(charges);
  // Both files come from the same rows, so they cannot differ in content or order.
  ExportFiles files{ExportCSV(rows), ExportXLSX(rows), {}};
  if (d_.docs != nullptr) {
    std::string marina = docs::MarinaJSON(docs::MarinaHeader(ctx, *d_.db, scope, d_.keys));
    docs::View view =
        docs::DecodeSnapshot("ChargeExportSummaryView", SummaryJSON(e, charges, marina));
    files.pdf = d_.docs->RenderEphemeral(ctx, scope, "charge_export_summary", "", view);
  }
  Time now = Now();
  // Changes are gathered in a copy, which replaces the caller's export in the last step.
  store::ChargeExport next = e;
  // Hashes are recorded once. A later run that only adds a missing PDF leaves them alone, so they
  // keep describing the files as first built.
  if (next.csv_sha256.empty()) {
    next.csv_sha256 = crypto::SHA256Hex(files.csv);
    next.xlsx_sha256 = crypto::SHA256Hex(files.xlsx);
  }
  if (next.pdf_file_id.empty() && !files.pdf.empty()) {
    // The id is chosen before the upload because the blob is stored under it and the file record
    // must carry the same one.
    std::string file_id = store::NewID();
    std::istringstream in(files.pdf);
    filestore::Blob blob = d_.files->Put(ctx, scope.ID(), file_id, in,
                                         static_cast<int64_t>(files.pdf.size()) + 1);
    store::StoredFile f;
    f.id = file_id;
    f.marina_id = scope.ID();
    f.purpose = "document";
    f.content_type = "application/pdf";
    f.size_bytes = static_cast<int64_t>(files.pdf.size());
    f.sha256 = blob.sha256;
    f.storage_key = blob.storage_key;
    f.created_by_user_id = e.created_by_user_id;
    f.created_at = f.updated_at = now;
    // The file record is written before the export refers to it, so the export never names a file
    // that has no record.
    store::InsertStoredFile(ctx, *d_.db, f);
    next.pdf_file_id = file_id;
    next.pdf_sha256 = blob.sha256;
  }
  // The transaction covers only the update of the export. Rendering and uploading are done by then
  // and do not hold it open.
  d_.db->RunInTx(ctx, [&](const Context& tc, store::Tx& tx) {
    store::SetChargeExportFiles(tc, tx, scope, next, now);
  });
  next.updated_at = now;
  e = std::move(next);
}

// Builds the files without letting a failure reach the caller. A standard exception is logged as a
// warning and the export stays without its files; DownloadExport calls EnsureExportFiles again and
// so makes up for it on first use.
void Service::BuildFilesAfterCommit(const Context& ctx, const store::MarinaScope& scope,
                                    store::ChargeExport& e) const {
  try {
    EnsureExportFiles(ctx, scope, e);
  } catch (const std::exception& err) {
    // Only the kind of error is logged, not its message. For other exceptions typeid gives the
    // actual thrown type, because it is applied to a reference to a polymorphic class.
    const auto* known = dynamic_cast<const Error*>(&err);
    d_.log.Warn("charge: export files not built",
                {{"marina_id", scope.ID()},
                 {"export_id", e.id},
                 {"error_kind", known != nullptr ? "Error" : typeid(err).name()}});
  }
}

store::Page<store::ChargeExport> Service::ListExports(const Context& ctx, const Principal& p,
                                                      std::string_view marina_id,
                                                      std::string_view cursor,
                                                      int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  return store::ListChargeExports(ctx, *d_.db, scope, PageLimit(limit), cursor);
}

// Returns the export with one page of its items, and the customers' names for that page if the
// caller may see them. The right to export does not include the right to read customers, so the
// names are checked separately.
ExportDetail Service::GetExport(const Context& ctx, const Principal& p, std::string_view marina_id,
                                std::string_view export_id, int64_t limit,
                                std::string_view cursor) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  ExportDetail d;
  d.export_ = Mapped([&] { return store::GetChargeExport(ctx, *d_.db, scope, export_id); });
  auto page = store::ExportItems(ctx, *d_.db, scope, PageLimit(limit), d.export_.id, cursor);
  d.items = std::move(page.items);
  d.next_cursor = std::move(page.next_cursor);
  // Without this permission the names stay empty, but the items still carry their customer ids.
  if (auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead)) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& it : d.items) {
      // The insert succeeds only the first time an id is seen, so three items of one customer ask
      // for one record. Items without a customer are passed over.
      if (!it.customer_id.empty() && seen.insert(it.customer_id).second) {
        ids.push_back(it.customer_id);
      }
    }
    if (!ids.empty()) {
      for (const store::Customer& cu : store::CustomersByIDs(ctx, *d_.db, scope, ids)) {
        d.names[cu.id] = customer::DisplayName(cu);
      }
    }
  }
  return d;
}

ExportDownload Service::DownloadExport(const Context& ctx, const Principal& p,
                                       std::string_view marina_id, std::string_view export_id,
                                       std::string_view format) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  // The format is checked before anything is loaded or built, so a mistyped one costs no work. It
  // comes after the authorization, so callers without the right learn nothing about formats.
  if (format != "csv" && format != "xlsx" && format != "pdf") {
    throw auth::MakeValidationError("format", "invalid");
  }
  store::ChargeExport e =
      Mapped([&] { return store::GetChargeExport(ctx, *d_.db, scope, export_id); });
  // Needed for the PDF, which is read from storage below, and it also records the hashes if an
  // earlier build failed.
  EnsureExportFiles(ctx, scope, e);
  ExportDownload out;
  out.number = e.number;
  if (format == "pdf") {
    // The id is still empty when no document service is configured, and the download is then
    // reported as not found.
    if (e.pdf_file_id.empty()) throw Error(auth::kErrNotFound);
    store::StoredFile f =
        Mapped([&] { return store::GetStoredFile(ctx, *d_.db, scope, e.pdf_file_id); });
    out.bytes = d_.files->Open(ctx, scope.ID(), f.id, f.storage_key);
    return out;
  }
  // The CSV and workbook are not stored, only their hashes, so they are built again from the
  // export's charges. This relies on the writers giving the same bytes for the same charges.
  auto rows_of = LoadExportCharges(ctx, *d_.db, scope, e.id);
  auto rows = ExportRows(rows_of);
  out.bytes = format == "csv" ? ExportCSV(rows) : ExportXLSX(rows);
  return out;
}

}  // namespace vorlo::charge
