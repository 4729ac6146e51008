// The Z report: the closing report of one cash session, printed on demand as HTML for an 80 mm
// receipt printer or as an A4 note. Nothing is stored.
#include <cstdlib>
#include <map>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "domain/cash/print.h"
#include "domain/cash/service.h"
#include "codes/labels.h"
#include "domain/docs/render.h"
#include "domain/docs/service.h"
#include "store/deadlines.h"
#include "domain/payment/vatsplit.h"
#include "store/cash.h"
#include "store/fiscal_documents.h"
#include "store/organizations.h"
#include "templating/template.h"

namespace vorlo::cash {
namespace {

using templating::EscapeHTML;

// A set of fixed texts for one language, filled by position in ZLabelsFor. The fields share one
// type, so a value put in the wrong place still compiles and prints under the wrong heading; a new
// field needs its text at the same position in both tables. The views point at string literals, so
// they stay valid for the whole run. The trailing underscore in float_ avoids the C++ keyword.
struct ZLabels {
  std::string_view lang, title, reg, day, opened, closed, open, float_, method, expected, counted,
      difference, vat, rate, net, tax, gross, fiscal, movements, in, out, payments, refunds, total;
};

// Both tables are built once and returned by reference. Italian is the fallback: a locale that
// print::English declines, an empty one included, gets the Italian texts.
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

// A row with a nature shows that code in place of the percentage, so a row with nature "N4" prints
// "N4" and not its rate.
std::string ZRate(const summary::VATRow& r) {
  if (!r.nature.empty()) return r.nature;
  return print::Rate(r.rate_bp) + "%";
}

// Rearranges the date's text by position, so it relies on the year-month-day form with two-digit
// parts: "2024-07-05" gives "05", "07" and "2024", joined as "05/07/2024". A zero date gives an
// empty string before the text is cut.
std::string ZDay(const calendar::Date& d) {
  if (d.IsZero()) return "";
  const std::string t = d.String();
  return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
}

// A time of the session as the desk saw it on its wall clock: in the marina's zone, with the
// zone's abbreviation.
std::string ZTime(Time t, const calendar::Location* zone) {
  // A zero time means the event has not happened and prints as nothing; callers that want a word
  // for it, such as the label for a session still open, choose that themselves.
  if (t == Time{}) return "";
  // Without a zone the time is shown in UTC, and the abbreviation printed after it says so. The
  // abbreviation is looked up for this very instant, so summer and winter times of one zone can
  // differ.
  const calendar::Location& loc = zone != nullptr ? *zone : calendar::Location::UTC();
  calendar::CivilTime c = loc.ToCivil(t);
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02} {}", c.day, c.month, c.year, c.hour, c.minute,
                     loc.Lookup(t).abbreviation);
}

// The register as the desk names it; its code only when it has no name.
std::string ZRegister(const ZReport& z) {
  return z.register_name.empty() ? z.register_code : z.register_name;
}

// The marina's identity under its name: legal name, address and VAT number, those it has.
std::vector<std::string> ZIdentity(const ZReport& z) {
  std::vector<std::string> out;
  // The legal name is left out when it equals the marina's name, because both outputs print that
  // name just above these lines and it would appear twice.
  if (!z.marina_legal_name.empty() && z.marina_legal_name != z.marina_name) {
    out.push_back(z.marina_legal_name);
  }
  if (!z.marina_address.empty()) out.push_back(z.marina_address);
  if (!z.marina_vat_number.empty()) out.push_back("P. IVA " + z.marina_vat_number);
  return out;
}

}  // namespace

// Gathers everything HTML and PDF need into one ZReport, so that those two only format. The
// session, its view, the zone, the payments and the documents are required: an Error from them
// reaches the caller. The marina's header and the register's name are optional, and the report is
// still made without them.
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
  // The order matters when a lookup fails halfway: name and locale are set before MarinaHeader
  // runs, so an Error there costs just the legal name, address and VAT number. An empty
  // default_locale keeps the locale the report started with.
  try {
    store::Marina m = store::GetMarina(ctx, *d_.db, scope);
    z.marina_name = m.name;
    if (!m.default_locale.empty()) z.locale = m.default_locale;
    docs::Marina head = docs::MarinaHeader(ctx, *d_.db, scope, nullptr);
    z.marina_legal_name = head.legal_name;
    z.marina_address = head.address;
    z.marina_vat_number = head.vat_number;
  } catch (const Error&) {
  }
  z.zone = store::MarinaLocation(ctx, *d_.db, scope);
  // If this fails, register_name stays empty and ZRegister prints the code taken from the session
  // view instead.
  try {
    z.register_name = store::GetCashRegister(ctx, *d_.db, scope, s.register_id).name;
  } catch (const Error&) {
  }
  // One lookup serves both users. An id that is not in the result leaves its name empty, and HTML
  // then prints the time without the parentheses.
  std::map<std::string, std::string> names =
      store::UserNames(ctx, *d_.db, {s.opened_by_user_id, s.closed_by_user_id});
  if (auto it = names.find(s.opened_by_user_id); it != names.end()) z.opened_by = it->second;
  if (auto it = names.find(s.closed_by_user_id); it != names.end()) z.closed_by = it->second;

  // Flattens the VAT split stored with each payment into one list of rows, one per bucket, and
  // leaves the adding up to VATTotals. The VAT part therefore reflects what was collected in the
  // session, not what was invoiced.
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
  // The empty cursor asks for the first page, so the body has to run once before the test; an
  // empty next_cursor ends the loop.
  std::string cursor;
  do {
    store::Page<store::FiscalDocument> page =
        store::ListFiscalDocuments(ctx, *d_.db, scope, filter, cursor, 200);
    for (const store::FiscalDocument& d : page.items) {
      // Void documents count neither in the number nor in the range: three documents of which one
      // is void give a count of 2, and the void one cannot become the first or last number.
      if (d.status == "void") continue;
      ++z.fiscal_count;
      if (z.fiscal_first.empty() || d.number < z.fiscal_first) z.fiscal_first = d.number;
      if (z.fiscal_last.empty() || d.number > z.fiscal_last) z.fiscal_last = d.number;
    }
    cursor = page.next_cursor;
  } while (!cursor.empty());
  return z;
}

// Builds the page by appending to one string. Text that comes from records or labels passes
// through EscapeHTML before it is appended, while amounts from print::Money and the count go in as
// they are. Keep to this when adding a line, since names and reasons may hold markup characters.
std::string ZReport::HTML() const {
  const ZLabels& l = ZLabelsFor(locale);
  auto row = [](std::string_view label, int64_t cents) {
    return "<tr><td>" + EscapeHTML(label) + "</td><td class=\"r\">" + print::Money(cents) + "</td></tr>";
  };
  // The doubled braces are fmt's escape for a literal brace in the CSS; a single one would be read
  // as a placeholder. The two real placeholders take the language and the title.
  std::string h = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"{}\"><head><meta charset=\"utf-8\"><title>{}</title><style>"
      "@page{{size:80mm auto;margin:2mm}}body{{width:72mm;margin:0 auto;font-family:monospace;"
      "font-size:9pt;color:#000}}h1{{font-size:9.9pt;text-align:center;margin:0}}"
      "table{{width:100%;border-collapse:collapse}}td{{padding:0}}hr{{border:0;border-top:1px "
      "dashed #000;margin:2mm 0}}.r{{text-align:right}}.b{{font-weight:bold}}</style></head><body>",
      EscapeHTML(l.lang), EscapeHTML(l.title));
  h += "<h1>" + EscapeHTML(marina_name) + "</h1>";
  for (const std::string& line : ZIdentity(*this)) {
    h += "<div style=\"text-align:center\">" + EscapeHTML(line) + "</div>";
  }
  h += "<hr><div class=\"b\">" + EscapeHTML(l.title) + "</div>";
  h += "<div>" + EscapeHTML(l.reg) + ": " + EscapeHTML(ZRegister(*this)) + "</div>";
  h += "<div>" + EscapeHTML(l.day) + ": " + EscapeHTML(ZDay(session.business_date)) + "</div>";
  std::string opened = ZTime(session.opened_at, zone.get());
  if (!opened_by.empty()) opened += " (" + opened_by + ")";
  h += "<div>" + EscapeHTML(l.opened) + ": " + EscapeHTML(opened) + "</div>";
  // Starts as the word for a session still open and is replaced only when there is a closing time,
  // so the report can also be printed before the close.
  std::string closed = std::string(l.open);
  if (session.closed_at != Time{}) {
    closed = ZTime(session.closed_at, zone.get());
    if (!closed_by.empty()) closed += " (" + closed_by + ")";
  }
  h += "<div>" + EscapeHTML(l.closed) + ": " + EscapeHTML(closed) + "</div><hr><table>";
  h += row(l.float_, session.float_cents) + row(l.payments, summary.payments.value()) +
       row(l.refunds, summary.refunds.value()) + row(l.in, summary.movements_in.value()) +
       row(l.out, summary.movements_out.value());
  h += "</table><hr><table><tr class=\"b\"><td>" + EscapeHTML(l.method) + "</td><td class=\"r\">" +
       EscapeHTML(l.expected) + "</td><td class=\"r\">" + EscapeHTML(l.counted) + "</td></tr>";
  // Expected and counted amounts are paired by index, so both lists must hold the methods in the
  // same order. Where counted is shorter, the missing amounts print as zero: with two expected
  // methods and no count, both rows show 0.
  for (size_t i = 0; i < summary.expected.size(); ++i) {
    const int64_t counted = i < summary.counted.size() ? summary.counted[i].amount.value() : 0;
    h += "<tr><td>" + EscapeHTML(codes::Label(codes::kLabelPaymentMethod, summary.expected[i].method, locale)) + "</td><td class=\"r\">" +
         print::Money(summary.expected[i].amount.value()) + "</td><td class=\"r\">" + print::Money(counted) +
         "</td></tr>";
  }
  h += "<tr class=\"b\"><td>" + EscapeHTML(l.total) + "</td><td class=\"r\">" +
       print::Money(summary.expected_total.value()) + "</td><td class=\"r\">" +
       print::Money(summary.counted_total.value()) + "</td></tr>";
  // The empty middle cell keeps the difference under the counted column of this three-column
  // table.
  h += "<tr class=\"b\"><td>" + EscapeHTML(l.difference) + "</td><td></td><td class=\"r\">" +
       print::Money(summary.difference.value()) + "</td></tr></table>";
  if (!vat.empty()) {
    h += "<hr><div class=\"b\">" + EscapeHTML(l.vat) + "</div><table>";
    // The columns are rate or nature, net, VAT and gross, without a heading row on the narrow
    // receipt; PDF names them in its text.
    for (const summary::VATRow& r : vat) {
      h += "<tr><td>" + EscapeHTML(ZRate(r)) + "</td><td class=\"r\">" + print::Money(r.net.value()) +
           "</td><td class=\"r\">" + print::Money(r.vat.value()) + "</td><td class=\"r\">" +
           print::Money(r.gross.value()) + "</td></tr>";
    }
    h += "</table>";
  }
  // With a count of zero the first and last numbers are empty too, so the line is dropped rather
  // than printed with a blank range.
  if (fiscal_count > 0) {
    h += "<hr><div>" + EscapeHTML(l.fiscal) + ": " + std::to_string(fiscal_count) + " (" +
         EscapeHTML(fiscal_first) + " – " + EscapeHTML(fiscal_last) + ")</div>";
  }
  if (!movements.empty()) {
    h += "<hr><div class=\"b\">" + EscapeHTML(l.movements) + "</div><table>";
    for (const store::CashMovement& m : movements) {
      // Any kind other than "in" is labelled as cash out. The direction shows in the label alone,
      // as the amount is printed as stored.
      const std::string_view kind = m.kind == "in" ? l.in : l.out;
      h += "<tr><td>" + EscapeHTML(std::string(kind) + " " + m.reason) + "</td><td class=\"r\">" +
           print::Money(m.amount_cents) + "</td></tr>";
    }
    h += "</table>";
  }
  h += "</body></html>\n";
  return h;
}

// Writes the same figures as plain text lines, which are not HTML-escaped, and hands them to
// RenderNote with the title apart. Unlike HTML it leaves out the names of the users who opened and
// closed the session.
std::string ZReport::PDF() const {
  const ZLabels& l = ZLabelsFor(locale);
  std::vector<std::string> lines;
  lines.push_back(marina_name);
  // ZIdentity returns a temporary that lives as long as the loop, so its strings can be moved out.
  for (std::string& line : ZIdentity(*this)) lines.push_back(std::move(line));
  lines.push_back(fmt::format("{}: {} · {}: {}", l.reg, ZRegister(*this), l.day,
                              ZDay(session.business_date)));
  lines.push_back(fmt::format("{}: {} · {}: {}", l.opened, ZTime(session.opened_at, zone.get()), l.closed,
                              session.closed_at == Time{} ? std::string(l.open)
                                                          : ZTime(session.closed_at, zone.get())));
  lines.push_back(fmt::format("{} {} · {} {} · {} {} · {} {} · {} {}", l.float_,
                              print::Money(session.float_cents), l.payments, print::Money(summary.payments.value()),
                              l.refunds, print::Money(summary.refunds.value()), l.in,
                              print::Money(summary.movements_in.value()), l.out,
                              print::Money(summary.movements_out.value())));
  // Same pairing by index as in HTML, with zero for a method that has no count.
  for (size_t i = 0; i < summary.expected.size(); ++i) {
    const int64_t counted = i < summary.counted.size() ? summary.counted[i].amount.value() : 0;
    lines.push_back(fmt::format("{} · {} {} · {} {}",
                                codes::Label(codes::kLabelPaymentMethod, summary.expected[i].method, locale),
                                l.expected,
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
  // The note is dated by the closing time, or by the opening time while the session is still open.
  return docs::RenderNote(l.title, lines, locale,
                          session.closed_at == Time{} ? session.opened_at : session.closed_at);
}

}  // namespace vorlo::cash
