// The Z report: the closing report of one cash session, printed on demand as HTML for an 80 mm
// receipt printer or as an A4 note. Nothing is stored.
#include <cstdlib>
#include <map>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "domain/cash/print.h"
#include "domain/cash/service.h"
#include "domain/docs/render.h"
#include "domain/payment/vatsplit.h"
#include "store/cash.h"
#include "store/fiscal_documents.h"
#include "store/organizations.h"
#include "templating/template.h"

namespace vorlo::cash {
namespace {

using templating::EscapeHTML;

struct ZLabels {
  std::string_view lang, title, reg, day, opened, closed, open, float_, method, expected, counted,
      difference, vat, rate, net, tax, gross, fiscal, movements, in, out, payments, refunds, total;
};

const ZLabels& ZLabelsFor(std::string_view locale) {
  static const ZLabels it{"it",       "Chiusura di cassa (Z)", "Cassa",      "Giornata",
                          "Aperta",   "Chiusa",                "aperta",     "Fondo cassa",
                          "Metodo",   "Atteso",                "Contato",    "Differenza",
                          "Riepilogo IVA incassato", "Aliquota", "Imponibile", "IVA",
                          "Totale",   "Documenti commerciali", "Movimenti",  "Versamento",
                          "Prelievo", "Incassi",               "Rimborsi",   "Totale"};
  static const ZLabels en{"en",       "Cash register close (Z)", "Register",  "Business day",
                          "Opened",   "Closed",                  "open",      "Float",
                          "Method",   "Expected",                "Counted",   "Difference",
                          "VAT collected", "Rate",               "Net",       "VAT",
                          "Gross",    "Commercial documents",    "Movements", "Cash in",
                          "Cash out", "Payments",                "Refunds",   "Total"};
  return print::English(locale) ? en : it;
}

std::string ZRate(const summary::VATRow& r) {
  if (!r.nature.empty()) return r.nature;
  return print::Rate(r.rate_bp) + "%";
}

std::string ZDay(const calendar::Date& d) {
  if (d.IsZero()) return "";
  const std::string t = d.String();
  return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
}

std::string ZTime(Time t) {
  if (t == Time{}) return "";
  return fmt::format("{:%d/%m/%Y %H:%M} UTC",
                     std::chrono::time_point_cast<std::chrono::seconds>(
                         std::chrono::floor<std::chrono::minutes>(t)));
}

}  // namespace

ZReport Service::ZReportOf(const Context& ctx, const auth::Principal& p,
                           std::string_view marina_id, std::string_view session_id) const {
  store::MarinaScope scope = AuthorizeCollect(ctx, p, marina_id).first;
  store::CashSession s = store::GetCashSession(ctx, *d_.db, scope, session_id);
  Session view = SessionView(ctx, *d_.db, scope, s, "");
  ZReport z;
  z.session = s;
  z.summary = view.summary;
  z.movements = view.movements;
  z.register_code = view.register_code;
  try {
    store::Marina m = store::GetMarina(ctx, *d_.db, scope);
    z.marina_name = m.name;
    if (!m.default_locale.empty()) z.locale = m.default_locale;
  } catch (const Error&) {
  }
  try {
    z.register_name = store::GetCashRegister(ctx, *d_.db, scope, s.register_id).name;
  } catch (const Error&) {
  }
  std::map<std::string, std::string> names =
      store::UserNames(ctx, *d_.db, {s.opened_by_user_id, s.closed_by_user_id});
  if (auto it = names.find(s.opened_by_user_id); it != names.end()) z.opened_by = it->second;
  if (auto it = names.find(s.closed_by_user_id); it != names.end()) z.closed_by = it->second;

  std::vector<summary::VATRow> rows;
  for (const store::Payment& pay : store::SessionPayments(ctx, *d_.db, scope, s.id)) {
    for (const pricing::VATBucket& b : payment::DecodeSplit(pay.vat_split.bytes())) {
      rows.push_back({b.rate_bp, b.nature, b.gross, b.net, b.vat});
    }
  }
  z.vat = summary::VATTotals(rows);

  // Every page of the session's documents, so that the count and the range hold however many
  // the session issued.
  store::FiscalDocumentFilter filter{.session_id = s.id};
  std::string cursor;
  do {
    store::Page<store::FiscalDocument> page =
        store::ListFiscalDocuments(ctx, *d_.db, scope, filter, cursor, 200);
    for (const store::FiscalDocument& d : page.items) {
      if (d.status == "void") continue;
      ++z.fiscal_count;
      if (z.fiscal_first.empty() || d.number < z.fiscal_first) z.fiscal_first = d.number;
      if (z.fiscal_last.empty() || d.number > z.fiscal_last) z.fiscal_last = d.number;
    }
    cursor = page.next_cursor;
  } while (!cursor.empty());
  return z;
}

std::string ZReport::HTML() const {
  const ZLabels& l = ZLabelsFor(locale);
  auto row = [](std::string_view label, int64_t cents) {
    return "<tr><td>" + EscapeHTML(label) + "</td><td class=\"r\">" + print::Money(cents) + "</td></tr>";
  };
  std::string h = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"{}\"><head><meta charset=\"utf-8\"><title>{}</title><style>"
      "@page{{size:80mm auto;margin:2mm}}body{{width:72mm;margin:0 auto;font-family:monospace;"
      "font-size:9pt;color:#000}}h1{{font-size:9.9pt;text-align:center;margin:0}}"
      "table{{width:100%;border-collapse:collapse}}td{{padding:0}}hr{{border:0;border-top:1px "
      "dashed #000;margin:2mm 0}}.r{{text-align:right}}.b{{font-weight:bold}}</style></head><body>",
      EscapeHTML(l.lang), EscapeHTML(l.title));
  h += "<h1>" + EscapeHTML(marina_name) + "</h1><div class=\"b\">" + EscapeHTML(l.title) + "</div>";
  std::string reg = register_code;
  if (!register_name.empty()) reg += " – " + register_name;
  h += "<div>" + EscapeHTML(l.reg) + ": " + EscapeHTML(reg) + "</div>";
  h += "<div>" + EscapeHTML(l.day) + ": " + EscapeHTML(ZDay(session.business_date)) + "</div>";
  std::string opened = ZTime(session.opened_at);
  if (!opened_by.empty()) opened += " (" + opened_by + ")";
  h += "<div>" + EscapeHTML(l.opened) + ": " + EscapeHTML(opened) + "</div>";
  std::string closed = std::string(l.open);
  if (session.closed_at != Time{}) {
    closed = ZTime(session.closed_at);
    if (!closed_by.empty()) closed += " (" + closed_by + ")";
  }
  h += "<div>" + EscapeHTML(l.closed) + ": " + EscapeHTML(closed) + "</div><hr><table>";
  h += row(l.float_, session.float_cents) + row(l.payments, summary.payments.value()) +
       row(l.refunds, summary.refunds.value()) + row(l.in, summary.movements_in.value()) +
       row(l.out, summary.movements_out.value());
  h += "</table><hr><table><tr class=\"b\"><td>" + EscapeHTML(l.method) + "</td><td class=\"r\">" +
       EscapeHTML(l.expected) + "</td><td class=\"r\">" + EscapeHTML(l.counted) + "</td></tr>";
  for (size_t i = 0; i < summary.expected.size(); ++i) {
    const int64_t counted = i < summary.counted.size() ? summary.counted[i].amount.value() : 0;
    h += "<tr><td>" + EscapeHTML(summary.expected[i].method) + "</td><td class=\"r\">" +
         print::Money(summary.expected[i].amount.value()) + "</td><td class=\"r\">" + print::Money(counted) +
         "</td></tr>";
  }
  h += "<tr class=\"b\"><td>" + EscapeHTML(l.total) + "</td><td class=\"r\">" +
       print::Money(summary.expected_total.value()) + "</td><td class=\"r\">" +
       print::Money(summary.counted_total.value()) + "</td></tr>";
  h += "<tr class=\"b\"><td>" + EscapeHTML(l.difference) + "</td><td></td><td class=\"r\">" +
       print::Money(summary.difference.value()) + "</td></tr></table>";
  if (!vat.empty()) {
    h += "<hr><div class=\"b\">" + EscapeHTML(l.vat) + "</div><table>";
    for (const summary::VATRow& r : vat) {
      h += "<tr><td>" + EscapeHTML(ZRate(r)) + "</td><td class=\"r\">" + print::Money(r.net.value()) +
           "</td><td class=\"r\">" + print::Money(r.vat.value()) + "</td><td class=\"r\">" +
           print::Money(r.gross.value()) + "</td></tr>";
    }
    h += "</table>";
  }
  if (fiscal_count > 0) {
    h += "<hr><div>" + EscapeHTML(l.fiscal) + ": " + std::to_string(fiscal_count) + " (" +
         EscapeHTML(fiscal_first) + " – " + EscapeHTML(fiscal_last) + ")</div>";
  }
  if (!movements.empty()) {
    h += "<hr><div class=\"b\">" + EscapeHTML(l.movements) + "</div><table>";
    for (const store::CashMovement& m : movements) {
      const std::string_view kind = m.kind == "in" ? l.in : l.out;
      h += "<tr><td>" + EscapeHTML(std::string(kind) + " " + m.reason) + "</td><td class=\"r\">" +
           print::Money(m.amount_cents) + "</td></tr>";
    }
    h += "</table>";
  }
  h += "</body></html>\n";
  return h;
}

std::string ZReport::PDF() const {
  const ZLabels& l = ZLabelsFor(locale);
  std::vector<std::string> lines;
  lines.push_back(marina_name);
  lines.push_back(fmt::format("{}: {} {} · {}: {}", l.reg, register_code, register_name, l.day,
                              ZDay(session.business_date)));
  lines.push_back(fmt::format("{}: {} · {}: {}", l.opened, ZTime(session.opened_at), l.closed,
                              session.closed_at == Time{} ? std::string(l.open)
                                                          : ZTime(session.closed_at)));
  lines.push_back(fmt::format("{} {} · {} {} · {} {} · {} {} · {} {}", l.float_,
                              print::Money(session.float_cents), l.payments, print::Money(summary.payments.value()),
                              l.refunds, print::Money(summary.refunds.value()), l.in,
                              print::Money(summary.movements_in.value()), l.out,
                              print::Money(summary.movements_out.value())));
  for (size_t i = 0; i < summary.expected.size(); ++i) {
    const int64_t counted = i < summary.counted.size() ? summary.counted[i].amount.value() : 0;
    lines.push_back(fmt::format("{} · {} {} · {} {}", summary.expected[i].method, l.expected,
                                print::Money(summary.expected[i].amount.value()), l.counted,
                                print::Money(counted)));
  }
  lines.push_back(fmt::format("{} {} · {} {} · {} {}", l.expected,
                              print::Money(summary.expected_total.value()), l.counted,
                              print::Money(summary.counted_total.value()), l.difference,
                              print::Money(summary.difference.value())));
  for (const summary::VATRow& r : vat) {
    lines.push_back(fmt::format("{} {} · {} {} · {} {} · {} {}", l.rate, ZRate(r), l.net,
                                print::Money(r.net.value()), l.tax, print::Money(r.vat.value()), l.gross,
                                print::Money(r.gross.value())));
  }
  if (fiscal_count > 0) {
    lines.push_back(fmt::format("{}: {} ({} – {})", l.fiscal, fiscal_count, fiscal_first,
                                fiscal_last));
  }
  for (const store::CashMovement& m : movements) {
    lines.push_back(fmt::format("{} {} {}", m.kind == "in" ? l.in : l.out, print::Money(m.amount_cents),
                                m.reason));
  }
  return docs::RenderNote(l.title, lines, locale,
                          session.closed_at == Time{} ? session.opened_at : session.closed_at);
}

}  // namespace vorlo::cash
