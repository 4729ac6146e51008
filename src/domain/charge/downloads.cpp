// The plain downloads of the office: the charge list and the payments of a period, each one
// table written as CSV or XLSX.
#include <sstream>
#include <unordered_map>

#include "csvimport/writer.h"
#include "domain/auth/errors.h"
#include "domain/charge/export.h"
#include "store/db/errors.h"
#include "store/payment_matches.h"
#include "store/payments.h"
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

std::string_view MethodLabel(std::string_view method) {
  static const std::unordered_map<std::string_view, std::string_view> labels = {
      {"cash", "Contanti"},          {"card_pos", "Carta (POS)"},
      {"bank_transfer", "Bonifico"}, {"cheque", "Assegno"},
      {"other", "Altro"},            {"card_online", "Carta online"},
      {"wallet", "Wallet"},          {"sepa_debit", "Addebito SEPA"},
      {"credit_note", "Credito"},
  };
  auto it = labels.find(method);
  return it == labels.end() ? std::string_view() : it->second;
}

std::string_view MovementKind(const store::PaymentExportRow& r) {
  if (r.kind == "refund") return r.payment_kind == "payout" ? "Liquidazione" : "Rimborso";
  return r.payment_kind == "deposit" ? "Cauzione" : "Incasso";
}

std::string CustomerName(const store::Customer& c) {
  if (c.kind == "company" && !c.company_name.empty()) return c.company_name;
  return std::string(TrimSpace(c.first_name + " " + c.last_name));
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
  std::vector<Row> rows = Rows(ctx, *d_.db, scope, p, std::move(charges));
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

std::string Service::PaymentsFile(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, calendar::Date from,
                                  calendar::Date to, std::string_view method,
                                  std::string_view format) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  if (from.IsZero() || to.IsZero() || to < from) {
    throw auth::MakeValidationError("from", "invalid_range");
  }
  if (format != "csv" && format != "xlsx") throw auth::MakeValidationError("format", "invalid");
  std::vector<store::PaymentExportRow> read =
      store::PaymentsForExport(ctx, *d_.db, scope, kExportLimit + 1, from, to, method);
  if (static_cast<int64_t>(read.size()) > kExportLimit) {
    throw ExportTooLarge(static_cast<int64_t>(read.size()));
  }
  std::vector<std::string> payment_ids, customer_ids;
  std::unordered_map<std::string, bool> seen;
  for (const auto& r : read) {
    if (r.kind == "payment") payment_ids.push_back(r.id);
    if (!r.customer_id.empty() && seen.emplace(r.customer_id, true).second) {
      customer_ids.push_back(r.customer_id);
    }
  }
  std::map<std::string, std::vector<std::string>> matched;
  if (!payment_ids.empty()) {
    matched = store::MatchedChargeNumbers(ctx, *d_.db, scope, payment_ids);
  }
  std::unordered_map<std::string, store::Customer> customers;
  if (!customer_ids.empty()) {
    for (auto& c : store::CustomersByIDs(ctx, *d_.db, scope, customer_ids)) {
      customers.emplace(c.id, std::move(c));
    }
  }
  Table t{"Incassi",
          {"Tipo", "Numero", "Data", "Metodo", "Provider", "Riferimento provider", "Importo",
           "Commissione", "Netto", "Cliente", "Codice fiscale", "Addebiti abbinati", "Stato"},
          {10, 14, 12, 16, 12, 28, 12, 12, 12, 28, 18, 30, 12},
          {}};
  t.rows.reserve(read.size());
  for (const auto& r : read) {
    bool refund = r.kind == "refund";
    int64_t amount = refund ? -r.amount_cents : r.amount_cents;
    int64_t fee = refund ? 0 : r.fee_cents;
    std::string name, fiscal_code, charges;
    if (auto it = customers.find(r.customer_id); it != customers.end()) {
      name = CustomerName(it->second);
      fiscal_code = it->second.fiscal_code;
    }
    if (!refund) {
      if (auto it = matched.find(r.id); it != matched.end()) {
        for (const std::string& n : it->second) charges += (charges.empty() ? "" : ", ") + n;
      }
    }
    t.rows.push_back({
        xlsx::Cell::Text(std::string(MovementKind(r))),
        xlsx::Cell::Text(r.number),
        ListDay(r.day),
        xlsx::Cell::Text(std::string(MethodLabel(r.method))),
        xlsx::Cell::Text(r.provider_code),
        xlsx::Cell::Text(r.provider_ref),
        ListAmount(amount),
        ListAmount(fee),
        ListAmount(amount - fee),
        xlsx::Cell::Text(name),
        xlsx::Cell::Text(fiscal_code),
        xlsx::Cell::Text(charges),
        xlsx::Cell::Text(refund ? r.status : std::string()),
    });
  }
  return t.Render(format);
}

}  // namespace vorlo::charge
