// The plain downloads of the office: the charge list as one table, CSV or XLSX.
#include <sstream>

#include "csvimport/writer.h"
#include "domain/auth/errors.h"
#include "domain/charge/export.h"
#include "store/db/errors.h"
#include "xlsx/writer.h"

namespace vorlo::charge {
namespace {

struct Table {
  std::string name;
  std::vector<std::string> header;
  std::vector<int> widths;
  std::vector<std::vector<xlsx::Cell>> rows;

  // "xlsx" gives a one-sheet workbook, anything else the Italian CSV.
  std::string Render(std::string_view format) const {
    if (format == "xlsx") {
      std::ostringstream out;
      xlsx::Write(out, {xlsx::Sheet{name, header, widths, rows}});
      return std::move(out).str();
    }
    std::string out;
    csvimport::CSVWriter w(csvimport::CSVFormat{';', "\r\n", true}, [&out](std::string_view b) {
      out += b;
      return true;
    });
    for (const auto& h : header) w.Field(h);
    w.EndRow();
    for (const auto& row : rows) {
      for (const xlsx::Cell& c : row) {
        if (c.kind == xlsx::kKindString) {
          w.Text(c.s);
        } else if (c.kind == xlsx::kKindNumber) {
          std::string n = c.n;
          for (char& ch : n) {
            if (ch == '.') ch = ',';
          }
          w.Field(n);
        } else if (c.kind == xlsx::kKindDate) {
          w.Field(ItDate(c.d));
        } else {
          w.Field("");
        }
      }
      w.EndRow();
    }
    if (!w.Flush()) throw Error("charge: download not written");
    return out;
  }
};

std::string_view InvoicingLabel(std::string_view status) {
  if (status == "to_invoice") return "Da fatturare";
  if (status == "exported") return "Esportato";
  if (status == "invoiced") return "Fatturato";
  return {};
}

xlsx::Cell ListDay(calendar::Date d) {
  return d.IsZero() ? xlsx::Cell{-1, {}, {}, {}} : xlsx::Cell::Day(d);
}

xlsx::Cell ListAmount(int64_t cents) {
  std::string s = ItCents(cents);
  for (char& ch : s) {
    if (ch == ',') ch = '.';
  }
  return xlsx::Cell::Number(std::move(s));
}

}  // namespace

std::string Service::ListFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                              bool overdue, std::string_view format,
                              store::ChargeFilter filter) const {
  store::MarinaScope scope = CanRead(ctx, p, marina_id);
  if (format != "csv" && format != "xlsx") throw auth::MakeValidationError("format", "invalid");
  if (overdue) filter.overdue_on = TodayTx(ctx, *d_.db, scope);
  std::vector<store::Charge> charges;
  try {
    charges = store::AllCharges(ctx, *d_.db, scope, kExportLimit, filter);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrConflict)) throw ExportTooLarge(kExportLimit + 1);
    throw;
  }
  std::vector<Row> rows = Rows(ctx, *d_.db, scope, p, charges);
  Table t{"Addebiti",
          {"Numero addebito", "Data addebito", "Scadenza", "Origine", "Cliente",
           "Rif. contratto", "Imponibile", "IVA", "Totale", "Pagato", "Da incassare",
           "Stato pagamento", "Stato fatturazione", "Fattura", "Data fattura", "Id addebito"},
          {14, 12, 12, 18, 28, 16, 12, 12, 12, 12, 12, 14, 14, 14, 12, 38},
          {}};
  t.rows.reserve(rows.size());
  for (const Row& r : rows) {
    const store::Charge& c = r.charge;
    int64_t due = c.total_cents <= 0 || c.payment_status == "cancelled"
                      ? 0
                      : c.total_cents - c.paid_amount_cents - c.credited_cents;
    t.rows.push_back({
        xlsx::Cell::Text(c.number),
        ListDay(c.issued_on),
        ListDay(c.due_on),
        xlsx::Cell::Text(std::string(OriginLabel(c.origin_type))),
        xlsx::Cell::Text(r.customer ? r.customer->display_name : std::string()),
        xlsx::Cell::Text(r.contract_code),
        ListAmount(c.net_cents),
        ListAmount(c.vat_cents),
        ListAmount(c.total_cents),
        ListAmount(c.paid_amount_cents + c.credited_cents),
        ListAmount(due),
        xlsx::Cell::Text(std::string(PaymentStatusLabel(c.payment_status))),
        xlsx::Cell::Text(std::string(InvoicingLabel(c.invoicing_status))),
        xlsx::Cell::Text(c.external_invoice_number),
        ListDay(c.external_invoice_date),
        xlsx::Cell::Text(c.id),
    });
  }
  return t.Render(format);
}

}  // namespace vorlo::charge
