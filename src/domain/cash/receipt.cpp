// Courtesy receipts: the customer's printed proof of one payment, not valid for tax purposes,
// as HTML for an 80 or 58 mm receipt printer or as the JSON data the desktop's printers use.
// A read-only view: nothing is stored, audited or emitted. Every value printed into the HTML is
// escaped.
#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "domain/auth/errors.h"
#include "domain/cash/print.h"
#include "domain/cash/service.h"
#include "domain/docs/fields.h"
#include "codes/labels.h"
#include "domain/docs/service.h"
#include "domain/payment/vatsplit.h"
#include "store/billing_settings.h"
#include "store/collections.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/fiscal_documents.h"
#include "store/organizations.h"
#include "store/payment_matches.h"
#include "templating/template.h"

namespace vorlo::cash {
namespace {

using templating::EscapeHTML;

// One printed row. The quantity is in thousandths, the gross in cents and the rate in basis
// points; the HTML leaves the rate out and the JSON carries it.
struct ReceiptLine {
  std::string description;
  int64_t qty = 1000;
  int64_t gross = 0;
  int64_t vat_rate = 0;
};

// Holds what Service::Receipt has gathered, so that the HTML and JSON builders work without the
// store.
struct ReceiptView {
  docs::Marina marina;
  // Unset when the payment has no customer or the customer could not be read; the HTML then omits
  // the row.
  std::optional<docs::Party> customer;
  std::string number;
  calendar::Date date;
  // The stored method code. The HTML and A4 forms turn it into a label, while the JSON keeps the
  // code.
  std::string method;
  int64_t amount = 0;
  std::vector<ReceiptLine> lines;
  std::vector<pricing::VATBucket> vat;
  std::string fiscal_number;
  std::string footer;
};

struct ReceiptLabels {
  // The initialisers below are positional and every field has the same type, so a new or moved
  // field must change in both languages at once; a mix-up would still compile.
  std::string_view lang, title, number, date, method, total, vat, fiscal, not_fiscal, customer;
};

// Returns a reference to a static table, valid for the life of the program. The tax notice keeps
// its Italian wording in the English table too.
const ReceiptLabels& ReceiptLabelsFor(std::string_view locale) {
  static const ReceiptLabels it{
      "it", "Ricevuta di cortesia", "Pagamento", "Data", "Metodo", "Totale", "Riepilogo IVA",
      "Documento commerciale n.", "Non valido ai fini fiscali", "Cliente"};
  static const ReceiptLabels en{
      "en", "Courtesy receipt", "Payment", "Date", "Method", "Total", "VAT summary",
      "Commercial document no.", "Non valido ai fini fiscali (not valid for tax purposes)",
      "Customer"};
  return print::English(locale) ? en : it;
}

// The fraction is padded to three digits before its trailing zeros go: 1050 gives "1" and "050",
// printed as "1,05", while 2000 gives plain "2".
std::string ReceiptQty(int64_t milli) {
  std::string text = std::to_string(milli / 1000);
  std::string frac = fmt::format("{:03d}", std::abs(milli % 1000));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) text += "," + frac;
  return text;
}

std::string ReceiptHTML(std::string_view format, std::string_view locale, const ReceiptView& v) {
  // Anything but "58" gets the 80 mm layout. Receipt handles "a4" and "json" before it calls this
  // function.
  const bool narrow = format == "58";
  const int width = narrow ? 58 : 80, body = narrow ? 50 : 72, font = narrow ? 8 : 9;
  const ReceiptLabels& l = ReceiptLabelsFor(locale);
  const std::string printed_method = codes::Label(codes::kLabelPaymentMethod, v.method, locale);
  const std::string d = v.date.IsZero() ? std::string() : v.date.String();
  // Turns a ten-character date around, so "2024-03-05" prints as "05/03/2024". Text of another
  // length, such as the empty one for a zero date, is printed as it is.
  const std::string day = d.size() == 10 ? d.substr(8, 2) + "/" + d.substr(5, 2) + "/" + d.substr(0, 4) : d;
  std::string h;
  h += fmt::format("<!DOCTYPE html>\n<html lang=\"{}\"><head><meta charset=\"utf-8\"><title>{} {}</title>",
                   EscapeHTML(l.lang), EscapeHTML(l.title), EscapeHTML(v.number));
  // Doubled braces are how fmt writes a literal brace in the CSS. The heading is 1.15 times the
  // body font: 10.35 pt on wide paper, 9.20 pt on narrow.
  h += fmt::format(
      "<style>@page{{size:{}mm auto;margin:2mm}}body{{width:{}mm;margin:0 auto;font-family:monospace;"
      "font-size:{}pt;color:#000}}h1{{font-size:{:.2f}pt;text-align:center;margin:0}}"
      "table{{width:100%;border-collapse:collapse}}td{{padding:0}}hr{{border:0;border-top:1px dashed #000;"
      "margin:2mm 0}}.c{{text-align:center}}.r{{text-align:right}}.b{{font-weight:bold}}</style></head><body>",
      width, body, font, font * 1.15);
  h += "<h1>" + EscapeHTML(v.marina.name) + "</h1>";
  if (!v.marina.legal_name.empty()) h += "<div class=\"c\">" + EscapeHTML(v.marina.legal_name) + "</div>";
  if (!v.marina.address.empty()) h += "<div class=\"c\">" + EscapeHTML(v.marina.address) + "</div>";
  if (!v.marina.vat_number.empty()) h += "<div class=\"c\">P. IVA " + EscapeHTML(v.marina.vat_number) + "</div>";
  h += "<hr><div class=\"c b\">" + EscapeHTML(l.title) + "</div>";
  h += "<div>" + EscapeHTML(l.number) + ": " + EscapeHTML(v.number) + "</div>";
  h += "<div>" + EscapeHTML(l.date) + ": " + EscapeHTML(day) + "</div>";
  if (v.customer) {
    h += "<div>" + EscapeHTML(l.customer) + ": " + EscapeHTML(v.customer->display_name) + "</div>";
  }
  h += "<hr><table>";
  for (const ReceiptLine& line : v.lines) {
    std::string text = line.description;
    // A quantity of exactly one unit is not printed; 2500 adds " x2,5" to the description.
    if (line.qty != 1000) text += " x" + ReceiptQty(line.qty);
    h += "<tr><td>" + EscapeHTML(text) + "</td><td class=\"r\">" + print::Money(line.gross) + "</td></tr>";
  }
  h += "</table><hr><table><tr class=\"b\"><td>" + EscapeHTML(l.total) + "</td><td class=\"r\">" +
       print::Money(v.amount) + "</td></tr><tr><td>" + EscapeHTML(l.method) +
       "</td><td class=\"r\">" + EscapeHTML(printed_method) + "</td></tr></table>";
  if (!v.vat.empty()) {
    h += "<hr><div>" + EscapeHTML(l.vat) + "</div><table>";
    for (const pricing::VATBucket& b : v.vat) {
      // A bucket with a nature code shows that code in place of a percentage.
      const std::string rate = b.nature.empty() ? print::Rate(b.rate_bp) + "%" : b.nature;
      h += "<tr><td>" + EscapeHTML(rate) + "</td><td class=\"r\">" + print::Money(b.net.value()) +
           "</td><td class=\"r\">" + print::Money(b.vat.value()) + "</td></tr>";
    }
    h += "</table>";
  }
  if (!v.fiscal_number.empty()) {
    h += "<hr><div>" + EscapeHTML(l.fiscal) + " " + EscapeHTML(v.fiscal_number) + "</div>";
  }
  if (!v.footer.empty()) {
    h += "<hr>";
    size_t start = 0;
    // Prints one centred row per footer line. The <= lets a footer that ends in a newline produce
    // a last empty row; start = end + 1 passes the size after the final piece and ends the loop.
    while (start <= v.footer.size()) {
      size_t end = v.footer.find('\n', start);
      if (end == std::string::npos) end = v.footer.size();
      h += "<div class=\"c\">" + EscapeHTML(std::string_view(v.footer).substr(start, end - start)) + "</div>";
      start = end + 1;
    }
  }
  h += "<hr><div class=\"c b\">" + EscapeHTML(l.not_fiscal) + "</div></body></html>\n";
  return h;
}

// Amounts stay in integer cents and rates in basis points, leaving the formatting to the reader.
// The customer is not included here; the A4 branch of Receipt adds it.
std::string ReceiptJSON(const ReceiptView& v) {
  nlohmann::ordered_json j;
  j["marina"] = {{"name", v.marina.name},
                 {"legal_name", v.marina.legal_name},
                 {"address", v.marina.address},
                 {"vat_number", v.marina.vat_number}};
  j["number"] = v.number;
  j["date"] = v.date.IsZero() ? std::string() : v.date.String();
  j["method"] = v.method;
  j["amount_cents"] = v.amount;
  // Set to an array first, so that a receipt without lines gives [] and not null. The VAT list
  // below does the same.
  j["lines"] = nlohmann::ordered_json::array();
  for (const ReceiptLine& l : v.lines) {
    j["lines"].push_back({{"description", l.description},
                          {"qty_milli", l.qty},
                          {"gross_cents", l.gross},
                          {"vat_rate_bp", l.vat_rate}});
  }
  j["vat"] = nlohmann::ordered_json::array();
  for (const pricing::VATBucket& b : v.vat) {
    j["vat"].push_back({{"vat_rate_bp", b.rate_bp},
                        {"vat_nature", b.nature},
                        {"net_cents", b.net.value()},
                        {"vat_cents", b.vat.value()},
                        {"gross_cents", b.gross.value()}});
  }
  j["fiscal_number"] = v.fiscal_number;
  j["footer"] = v.footer;
  j["not_fiscal"] = true;
  return j.dump();
}

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// bytes of accented UTF-8 letters can be.
std::string ReceiptTrim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// Returns the body and its content type. It checks access, fills a ReceiptView from the payment
// and its related records, and hands that to the renderer for the format. Reads of the marina
// locale, customer, fiscal documents and footer may fail without stopping the receipt.
std::pair<std::string, std::string> Service::Receipt(const Context& ctx, const auth::Principal& p,
                                                     std::string_view marina_id,
                                                     std::string_view payment_id,
                                                     std::string format) const {
  store::MarinaScope scope;
  bool cash_only = false;
  // Someone who may not collect can still print with the permission to manage charges. In that
  // case cash_only stays false, so payments of every method are open to them. Errors other than
  // forbidden are not swallowed.
  try {
    std::tie(scope, cash_only) = AuthorizeCollect(ctx, p, marina_id);
  } catch (const Error& e) {
    if (!errors::Is(e, auth::kErrForbidden)) throw;
    scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesManage);
  }
  if (format.empty()) format = "80";
  if (format != "80" && format != "58" && format != "a4" && format != "json") {
    throw auth::MakeValidationError("format", "invalid");
  }
  store::Payment pay = store::GetPayment(ctx, *d_.db, scope, payment_id);
  // A cash-only user gets the same answer for a card payment as for a missing one, so the reply
  // does not reveal that it exists.
  if (cash_only && pay.method != "cash") throw Error(store::kErrNotFound);
  // Only the A4 form needs the document service; the other formats work without it.
  if (format == "a4" && d_.docs == nullptr) throw Error(store::kErrNotFound);

  ReceiptView v;
  v.marina = docs::MarinaHeader(ctx, *d_.db, scope, nullptr);
  // Italian is the starting value, the marina's default replaces it, and the customer's own locale
  // replaces both. Empty locales change nothing.
  std::string locale = "it";
  try {
    std::string l = store::GetMarina(ctx, *d_.db, scope).default_locale;
    if (!l.empty()) locale = l;
  } catch (const Error&) {
  }
  v.number = pay.number;
  v.date = pay.received_on;
  v.method = pay.method;
  v.amount = pay.amount_cents;
  if (!pay.customer_id.empty()) {
    try {
      std::vector<store::Customer> cs = store::CustomersByIDs(ctx, *d_.db, scope, {pay.customer_id});
      if (cs.size() == 1) {
        v.customer = docs::PartyOf(cs[0]);
        if (!cs[0].locale.empty()) locale = cs[0].locale;
      }
    } catch (const Error&) {
    }
  }
  // Adds up the matches for each charge, so that opposite ones cancel: 3000 and -3000 leave zero,
  // and the charge is dropped below. The map also fixes the row order by charge id.
  std::map<std::string, int64_t> settled;
  for (const store::PaymentMatch& m : store::MatchesOfPayments(ctx, *d_.db, scope, {pay.id})) {
    settled[m.charge_id] += m.amount_cents;
  }
  std::vector<std::string> ids;
  for (const auto& [id, sum] : settled) {
    if (sum != 0) ids.push_back(id);
  }
  std::map<std::string, store::Charge> charges;
  // Loads the charges in one call. The loop below walks ids, not this result, and skips an id
  // whose charge did not come back.
  for (store::Charge& c : store::CollectChargesByIDs(ctx, *d_.db, scope, ids)) {
    charges.emplace(c.id, std::move(c));
  }
  for (const std::string& id : ids) {
    auto it = charges.find(id);
    if (it == charges.end()) continue;
    const store::Charge& c = it->second;
    // Only a counter sale settled in full lists its items. If 3000 of a 5000 charge was paid, item
    // rows would show more than this payment covered, so a single row with 3000 is printed
    // instead.
    if (c.origin_type == "counter_sale" && settled[id] == c.total_cents) {
      for (const store::ChargeLine& l : store::CollectChargeLines(ctx, *d_.db, scope, c.id)) {
        v.lines.push_back({l.description, l.qty_milli, l.gross_cents, l.vat_rate_bp});
      }
    } else {
      // Trimming removes the space left over when the number or the description is empty. The
      // quantity of 1000 keeps the HTML from printing one.
      v.lines.push_back({ReceiptTrim(c.number + " " + c.description), 1000, settled[id], 0});
    }
  }
  for (pricing::VATBucket& b : payment::DecodeSplit(pay.vat_split.bytes())) {
    // Buckets whose gross is zero are left out of the VAT summary.
    if (b.gross.value() != 0) v.vat.push_back(std::move(b));
  }
  try {
    for (const store::FiscalDocument& d : store::FiscalDocumentsOfPayment(ctx, *d_.db, scope, pay.id)) {
      // Void documents and those belonging to a refund do not count. There is no break, so the
      // last remaining document in the store's order gives the number.
      if (d.status != "void" && d.refund_id.empty()) v.fiscal_number = d.number;
    }
  } catch (const Error&) {
  }
  try {
    // If the settings cannot be read the footer stays empty, and the HTML omits that block.
    v.footer = store::GetBillingSettings(ctx, *d_.db, scope, Now()).receipt_footer;
  } catch (const Error&) {
  }
  if (format == "json") return {ReceiptJSON(v), "application/json"};
  if (format == "a4") {
    // The A4 template starts from the same data as the JSON form. The method then becomes a label
    // in the chosen locale, the marina block is replaced by the one from MarinaJSON, and the
    // customer is added when known.
    nlohmann::ordered_json snapshot = nlohmann::ordered_json::parse(ReceiptJSON(v));
    snapshot.erase("not_fiscal");
    snapshot["method"] = codes::Label(codes::kLabelPaymentMethod, v.method, locale);
    snapshot["marina"] = nlohmann::ordered_json::parse(docs::MarinaJSON(v.marina));
    if (v.customer) snapshot["customer"] = nlohmann::ordered_json::parse(docs::PartyJSON(*v.customer));
    docs::View view = docs::DecodeSnapshot("ReceiptView", snapshot.dump());
    return {d_.docs->RenderEphemeral(ctx, scope, "receipt", locale, view), "application/pdf"};
  }
  // Only "80" and "58" get this far.
  return {ReceiptHTML(format, locale, v), "text/html; charset=utf-8"};
}

}  // namespace vorlo::cash
