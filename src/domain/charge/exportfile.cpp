/*
 * Turns charges and their lines into a semicolon-separated CSV, a three-sheet workbook and a set
 * of totals with a JSON form. ExportRows comes first: it orders charges and lines into flat rows,
 * which ExportCSV and ExportSheets then render independently, one as Italian text and the other as
 * typed cells. TotalsOf doesn't use the rows; it sums plain charges and lines, sharing the VAT
 * grouping in Buckets with the workbook. Rows hold pointers to the charges passed to ExportRows,
 * so that vector must stay alive and unchanged until rendering ends. Money stays in integer cents
 * until it is formatted, and sums made here through Add throw on overflow.
 */
#include "domain/charge/exportfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "base/json.h"
#include "base/utf8.h"
#include "codes/labels.h"
#include "csvimport/writer.h"
#include "money/cents.h"
#include "pricing/chargeplan.h"
#include "xlsx/writer.h"

namespace vorlo::charge {
namespace {

// Position is the only link between a header and its value. The widths below, the list in Texts,
// the cells of the "Righe" sheet and the indexes in GuardedColumn all follow this order, so a
// column added or moved here must be changed in all of them.
const std::vector<std::string> kRowHeaders = {
    "Numero addebito", "Data addebito", "Scadenza", "Origine", "Rif. contratto", "Rif. rata",
    "Imbarcazione", "Matricola", "Cliente", "Codice fiscale", "Partita IVA",
    "Codice destinatario", "PEC", "Indirizzo", "CAP", "Comune", "Provincia", "Nazione", "Riga",
    "Codice articolo", "Codice esterno", "Descrizione", "Quantità", "Prezzo unitario", "Sconto",
    "Imponibile", "Aliquota IVA", "Natura", "IVA", "Totale riga", "Classe di ricavo",
    "Competenza dal", "Competenza al", "Rettifica di", "Documento commerciale",
    "Stato pagamento", "Pagato", "Id addebito"};

const std::vector<int> kRowWidths = {14, 12, 12, 18, 16, 8,  18, 12, 28, 18, 14, 10, 24,
                                     30, 8,  18, 8,  8,  6,  14, 12, 36, 10, 12, 10, 12,
                                     8,  8,  10, 12, 14, 12, 12, 14, 14, 14, 12, 38};

// Which of the 38 columns are free texts that the CSV guards against formulas.
bool GuardedColumn(size_t i) {
  // Counting from 0, 6 to 17 run from "Imbarcazione" to "Nazione", 19 to 21 are the two article
  // codes and "Descrizione", and 30 is "Classe di ricavo". Index 18 is left out because it is the
  // line number. Amounts are outside the ranges too, since a negative one such as "-0,05" rightly
  // starts with a minus.
  return (i >= 6 && i <= 17) || (i >= 19 && i <= 21) || i == 30;
}

// Units, the separator and two digits: the number cells of the workbook use ".".
std::string Amount(int64_t cents, char sep) {
  // Negating in unsigned arithmetic keeps the smallest int64_t valid, where a signed negation
  // would overflow. The sign is printed apart because the units alone can lose it: -5 gives 0
  // units and 05 cents, hence "-0.05".
  uint64_t mag = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  return fmt::format("{}{}{}{:02}", cents < 0 ? "-" : "", mag / 100, sep, mag % 100);
}

std::string Address(const SnapshotAddress& a) {
  // Trimming after the join removes the stray space left when either address line is empty.
  return std::string(TrimSpace(a.line1 + " " + a.line2));
}

int64_t Add(int64_t a, int64_t b) {
  int64_t out = 0;
  // Signed overflow is undefined in C++, so the builtin detects it and the sum is never used once
  // it has wrapped.
  if (__builtin_add_overflow(a, b, &out)) throw Error(money::kErrOverflow);
  return out;
}

// A zero date gets the same blank cell as a missing instalment number, so the column keeps its
// place without showing a false day.
xlsx::Cell DayCell(calendar::Date d) { return d.IsZero() ? xlsx::Cell{-1, {}, {}, {}} : xlsx::Cell::Day(d); }

xlsx::Cell AmountCell(int64_t cents) { return xlsx::Cell::Number(Amount(cents, '.')); }

// Copies only the rate, nature and amounts of each line into the pricing type and lets Totals do
// the grouping. The VAT is the amount stored on the line, not one worked out again from the rate.
// ExportSheets and TotalsOf both come through here, so their VAT summaries follow the same
// grouping.
std::vector<pricing::VATBucket> Buckets(const std::vector<const store::ChargeLine*>& lines) {
  std::vector<pricing::chargeplan::Line> plan;
  plan.reserve(lines.size());
  for (const store::ChargeLine* l : lines) {
    pricing::chargeplan::Line p;
    p.vat_rate_bp = l->vat_rate_bp;
    p.vat_nature = l->vat_nature;
    p.net = money::Cents(l->net_cents);
    p.vat = money::Cents(l->vat_cents);
    p.gross = money::Cents(l->gross_cents);
    plan.push_back(std::move(p));
  }
  auto buckets = pricing::chargeplan::Totals(plan);
  return buckets;
}

// Writes only the array, so the caller must have written its key just before.
void WriteTotals(json::Writer& w, const std::vector<OriginTotal>& list) {
  w.BeginArray();
  for (const OriginTotal& t : list) {
    w.BeginObject().Key("key").String(t.key).Key("count").Int(t.count);
    w.Key("total_cents").Int(t.total).EndObject();
  }
  w.EndArray();
}

// The CSV writer keeps CR and LF inside a quoted field as given; the export writes every line
// break as CR LF and drops a CR on its own.
std::string LineBreaks(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Dropping every CR first and adding one before each LF gives the same result for both styles:
    // "a\nb" and "a\r\nb" both become "a\r\nb", with no doubled CR.
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::string OriginLabel(std::string_view origin_type) {
  // Checking first means an unknown code gives an empty text and never reaches Label.
  if (!codes::HasLabel(codes::kLabelChargeOrigin, origin_type)) return {};
  return codes::Label(codes::kLabelChargeOrigin, origin_type, "it");
}

std::string PaymentStatusLabel(std::string_view status) {
  if (!codes::HasLabel(codes::kLabelChargePaymentStatus, status)) return {};
  return codes::Label(codes::kLabelChargePaymentStatus, status, "it");
}

std::string ItCents(int64_t cents) { return Amount(cents, ','); }

std::string ItDate(calendar::Date d) {
  if (d.IsZero()) return {};
  return fmt::format("{:02}/{:02}/{:04}", d.Day(), d.Month(), d.Year());
}

std::string DecimalMilli(int64_t milli, std::string_view sep) {
  uint64_t mag = milli < 0 ? 0 - static_cast<uint64_t>(milli) : static_cast<uint64_t>(milli);
  std::string out = fmt::format("{}{}", milli < 0 ? "-" : "", mag / 1000);
  if (uint64_t frac = mag % 1000; frac != 0) {
    // The padding to three digits keeps the place value: 50 thousandths give "050", then "05", so
    // the result is "0,05" and not "0,5". The trimming loop always stops because a non-zero
    // fraction has at least one non-zero digit.
    std::string digits = fmt::format("{:03}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += sep;
    out += digits;
  }
  return out;
}

// Hundredths of a percent are padded to two digits, then lose one trailing zero: 550 gives "5,5",
// 2205 gives "22,05" and 2200 gives "22" with no separator. One removal is enough, as a non-zero
// fraction can't end in two zeros.
std::string RatePercent(int64_t bp, std::string_view sep) {
  std::string out = std::to_string(bp / 100);
  if (int64_t frac = bp % 100; frac != 0) {
    std::string digits = fmt::format("{:02}", frac);
    if (digits.back() == '0') digits.pop_back();
    out += sep;
    out += digits;
  }
  return out;
}

std::string CSVText(std::string_view text) { return csvimport::GuardTextCell(text); }

// The separator reaches only the quantity and the VAT rate; money goes through ItCents and has a
// comma whatever is passed. The charge pointer must be set, and the call can throw because the
// "Pagato" column adds paid and credited amounts with Add.
std::vector<std::string> ExportRow::Texts(std::string_view sep) const {
  const ExportCharge& ec = *charge;
  const store::Charge& c = ec.charge;
  const FiscalSnapshot& f = ec.fiscal;
  const store::ChargeLine& l = line;
  return {
      c.number,
      ItDate(c.issued_on),
      ItDate(c.due_on),
      std::string(OriginLabel(c.origin_type)),
      ec.contract_code,
      ec.installment_seq > 0 ? std::to_string(ec.installment_seq) : std::string(),
      ec.vessel_name,
      ec.vessel_reg,
      f.name,
      f.fiscal_code,
      f.vat_number,
      f.sdi_code,
      f.pec,
      Address(f.address),
      f.address.postal_code,
      f.address.city,
      f.address.province,
      f.address.country,
      std::to_string(l.seq),
      l.item_code,
      l.external_code,
      l.description,
      DecimalMilli(l.qty_milli, sep),
      ItCents(l.unit_cents),
      ItCents(l.discount_cents),
      ItCents(l.net_cents),
      RatePercent(l.vat_rate_bp, sep),
      l.vat_nature,
      ItCents(l.vat_cents),
      ItCents(l.gross_cents),
      l.revenue_class_code,
      ItDate(l.service_from),
      ItDate(l.service_to),
      ec.corrects_number,
      ec.fiscal_document,
      std::string(PaymentStatusLabel(c.payment_status)),
      ItCents(Add(c.paid_amount_cents, c.credited_cents)),
      c.id,
  };
}

std::vector<ExportRow> ExportRows(const std::vector<ExportCharge>& charges) {
  std::vector<const ExportCharge*> order;
  order.reserve(charges.size());
  size_t total = 0;
  for (const ExportCharge& c : charges) {
    order.push_back(&c);
    total += c.lines.size();
  }
  // Sorting pointers avoids copying whole charges and leaves the input alone. Numbers compare as
  // text, so "10" comes before "9", and the stable sort keeps charges with equal numbers in input
  // order.
  std::stable_sort(order.begin(), order.end(), [](const ExportCharge* a, const ExportCharge* b) {
    return a->charge.number < b->charge.number;
  });
  std::vector<ExportRow> rows;
  rows.reserve(total);
  for (const ExportCharge* c : order) {
    std::vector<const store::ChargeLine*> lines;
    lines.reserve(c->lines.size());
    for (const auto& l : c->lines) lines.push_back(&l);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const store::ChargeLine* a, const store::ChargeLine* b) {
                       return a->seq < b->seq;
                     });
    // The line is copied into the row, but the charge is only pointed to.
    for (const store::ChargeLine* l : lines) rows.push_back(ExportRow{c, *l});
  }
  return rows;
}

std::string ExportCSV(const std::vector<ExportRow>& rows) {
  std::string out;
  // The writer hands its output to this callback, which appends to the local string. That string
  // is complete only after Flush, so the check below must stay ahead of the return.
  csvimport::CSVWriter w(csvimport::CSVFormat{';', "\r\n", true}, [&out](std::string_view b) {
    out += b;
    return true;
  });
  for (const std::string& h : kRowHeaders) w.Field(h);
  w.EndRow();
  for (const ExportRow& r : rows) {
    std::vector<std::string> texts = r.Texts(",");
    for (size_t i = 0; i < texts.size(); ++i) {
      // Line breaks are made uniform before the field is guarded or quoted, so both branches
      // receive the same text.
      std::string field = LineBreaks(texts[i]);
      if (GuardedColumn(i)) {
        w.Text(field);
      } else {
        w.Field(field);
      }
    }
    w.EndRow();
  }
  if (!w.Flush()) throw Error("charge: export csv not written");
  return out;
}

std::vector<xlsx::Sheet> ExportSheets(const std::vector<ExportRow>& rows) {
  using xlsx::Cell;
  xlsx::Sheet lines{"Righe", kRowHeaders, kRowWidths, {}};
  lines.rows.reserve(rows.size());
  std::vector<const store::ChargeLine*> all;
  all.reserve(rows.size());
  std::vector<const ExportCharge*> charges;
  std::map<std::string_view, bool> seen;
  for (const ExportRow& r : rows) {
    const ExportCharge& ec = *r.charge;
    const store::Charge& c = ec.charge;
    const FiscalSnapshot& f = ec.fiscal;
    const store::ChargeLine& l = r.line;
    all.push_back(&l);
    // A charge with several lines appears in several rows; emplace succeeds only for the first, so
    // "Addebiti" lists each id once, in row order. The string_view keys borrow the ids of the
    // charges behind the rows, which outlive this map. A charge without lines has no row and so is
    // missing from that sheet too.
    if (seen.emplace(c.id, true).second) charges.push_back(&ec);
    // Codes such as the postal code and VAT number are text cells, which keeps leading zeros.
    // Number cells take "." where the CSV has a comma.
    lines.rows.push_back({
        Cell::Text(c.number),
        DayCell(c.issued_on),
        DayCell(c.due_on),
        Cell::Text(std::string(OriginLabel(c.origin_type))),
        Cell::Text(ec.contract_code),
        ec.installment_seq > 0 ? Cell::Number(std::to_string(ec.installment_seq))
                               : Cell{-1, {}, {}, {}},
        Cell::Text(ec.vessel_name),
        Cell::Text(ec.vessel_reg),
        Cell::Text(f.name),
        Cell::Text(f.fiscal_code),
        Cell::Text(f.vat_number),
        Cell::Text(f.sdi_code),
        Cell::Text(f.pec),
        Cell::Text(Address(f.address)),
        Cell::Text(f.address.postal_code),
        Cell::Text(f.address.city),
        Cell::Text(f.address.province),
        Cell::Text(f.address.country),
        Cell::Number(std::to_string(l.seq)),
        Cell::Text(l.item_code),
        Cell::Text(l.external_code),
        Cell::Text(l.description),
        Cell::Number(DecimalMilli(l.qty_milli, ".")),
        AmountCell(l.unit_cents),
        AmountCell(l.discount_cents),
        AmountCell(l.net_cents),
        Cell::Number(RatePercent(l.vat_rate_bp, ".")),
        Cell::Text(l.vat_nature),
        AmountCell(l.vat_cents),
        AmountCell(l.gross_cents),
        Cell::Text(l.revenue_class_code),
        DayCell(l.service_from),
        DayCell(l.service_to),
        Cell::Text(ec.corrects_number),
        Cell::Text(ec.fiscal_document),
        Cell::Text(std::string(PaymentStatusLabel(c.payment_status))),
        AmountCell(Add(c.paid_amount_cents, c.credited_cents)),
        Cell::Text(c.id),
    });
  }

  xlsx::Sheet vat{"Riepilogo IVA",
                  {"Aliquota IVA", "Natura", "Imponibile", "IVA", "Totale"},
                  {12, 8, 14, 12, 14},
                  {}};
  for (const pricing::VATBucket& b : Buckets(all)) {
    vat.rows.push_back({Cell::Number(RatePercent(b.rate_bp, ".")), Cell::Text(b.nature),
                        AmountCell(b.net.value()), AmountCell(b.vat.value()),
                        AmountCell(b.gross.value())});
  }

  xlsx::Sheet heads{"Addebiti",
                    {"Numero addebito", "Data addebito", "Scadenza", "Origine", "Rif. contratto",
                     "Cliente", "Codice fiscale", "Partita IVA", "Imponibile", "IVA", "Totale",
                     "Rettifica di", "Documento commerciale", "Stato pagamento", "Id addebito"},
                    {14, 12, 12, 18, 16, 28, 18, 14, 12, 12, 12, 14, 14, 14, 38},
                    {}};
  heads.rows.reserve(charges.size());
  // Amounts here come from the charge's own fields, not from adding up its lines.
  for (const ExportCharge* ec : charges) {
    const store::Charge& c = ec->charge;
    heads.rows.push_back({
        Cell::Text(c.number),
        DayCell(c.issued_on),
        DayCell(c.due_on),
        Cell::Text(std::string(OriginLabel(c.origin_type))),
        Cell::Text(ec->contract_code),
        Cell::Text(ec->fiscal.name),
        Cell::Text(ec->fiscal.fiscal_code),
        Cell::Text(ec->fiscal.vat_number),
        AmountCell(c.net_cents),
        AmountCell(c.vat_cents),
        AmountCell(c.total_cents),
        Cell::Text(ec->corrects_number),
        Cell::Text(ec->fiscal_document),
        Cell::Text(std::string(PaymentStatusLabel(c.payment_status))),
        Cell::Text(c.id),
    });
  }

  std::vector<xlsx::Sheet> sheets;
  sheets.push_back(std::move(lines));
  sheets.push_back(std::move(vat));
  sheets.push_back(std::move(heads));
  return sheets;
}

std::string ExportXLSX(const std::vector<ExportRow>& rows) {
  std::ostringstream out;
  xlsx::Write(out, ExportSheets(rows));
  // Calling str on an rvalue stream lets the workbook's bytes be moved out instead of copied.
  return std::move(out).str();
}

std::vector<OriginTotal> SortedTotals(const std::map<std::string, OriginTotal>& totals) {
  std::vector<OriginTotal> out;
  out.reserve(totals.size());
  // A std::map iterates in ascending key order, so no separate sort is needed.
  for (const auto& [key, t] : totals) out.push_back(t);
  return out;
}

// Lines and charges are summed separately: net, VAT, gross and the revenue classes come from the
// lines, while origins and charge_totals come from the charges. Nothing here compares the two
// sides. An overflow in any sum throws, so no partial result is returned.
ExportTotals TotalsOf(const std::vector<store::Charge>& charges,
                      const std::vector<store::ChargeLine>& lines) {
  ExportTotals t;
  t.charge_count = static_cast<int64_t>(charges.size());
  t.line_count = static_cast<int64_t>(lines.size());
  std::map<std::string, OriginTotal> revenue;
  std::vector<const store::ChargeLine*> all;
  all.reserve(lines.size());
  for (const store::ChargeLine& l : lines) {
    t.net = Add(t.net, l.net_cents);
    t.vat = Add(t.vat, l.vat_cents);
    t.gross = Add(t.gross, l.gross_cents);
    // The first use of a class creates an entry at zero. Two lines of one class with gross 12200
    // and 6100 end as count 2 and total 18300; lines with an empty class code share an entry with
    // an empty key.
    OriginTotal& r = revenue[l.revenue_class_code];
    r.key = l.revenue_class_code;
    r.count++;
    r.total = Add(r.total, l.gross_cents);
    all.push_back(&l);
  }
  t.by_vat = Buckets(all);
  std::map<std::string, OriginTotal> origin;
  for (const store::Charge& c : charges) {
    OriginTotal& o = origin[c.origin_type];
    o.key = c.origin_type;
    o.count++;
    o.total = Add(o.total, c.total_cents);
    t.charge_totals = Add(t.charge_totals, c.total_cents);
  }
  t.by_origin = SortedTotals(origin);
  t.by_revenue = SortedTotals(revenue);
  return t;
}

// Amounts are written as integer cents, so no decimal rounding enters the stored form. The calls
// follow the order of the output, and moving one changes the stored text.
std::string ExportTotals::JSON() const {
  json::Writer w;
  w.BeginObject();
  w.Key("net_cents").Int(net).Key("vat_cents").Int(vat).Key("gross_cents").Int(gross);
  w.Key("by_vat").BeginArray();
  for (const auto& b : by_vat) pricing::WriteJSON(w, b);
  w.EndArray();
  w.Key("by_origin");
  WriteTotals(w, by_origin);
  w.Key("by_revenue_class");
  WriteTotals(w, by_revenue);
  w.Key("charge_count").Int(charge_count).Key("line_count").Int(line_count);
  w.Key("charge_totals_cents").Int(charge_totals);
  w.EndObject();
  return w.Take();
}

}  // namespace vorlo::charge
