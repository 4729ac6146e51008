/*
 * Sums issued documents into rows by period, VAT rate, nature and payment method, takes refunds
 * off them, and writes the result as CSV or a workbook. Refunds carry no VAT split of their own,
 * so Spread divides each one in the proportions of its payment's first document. DailyTotals does
 * this from the database while reading, and Aggregate does the same from vectors; both go through
 * TotalsTable, AddDocument and SubtractRefund, so their arithmetic is shared. Amounts are whole
 * cents until they are written out.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "domain/fiscal/service.h"
#include "money/cents.h"
#include "store/fiscal_documents.h"
#include "xlsx/writer.h"

namespace vorlo::fiscal {
namespace {

// Cuts 2025-06-15 to 2025-06 for "month"; another group gives the full day, as the group is
// checked by DailyTotals and not here.
std::string TotalsPeriod(calendar::Date day, std::string_view group) {
  std::string text = day.String();
  return group == "month" ? text.substr(0, 7) : text;
}

// Basis points as a percentage with a decimal comma and no trailing zeros: 2200 gives "22", 1050
// gives "10,5" and 405 gives "4,05". The two-digit padding keeps 405 from reading as 4,5.
std::string TotalsRate(int64_t bp) {
  std::string out = std::to_string(bp / 100);
  if (bp % 100 != 0) {
    std::string dec = fmt::format("{:02d}", bp % 100);
    while (!dec.empty() && dec.back() == '0') dec.pop_back();
    out += "," + dec;
  }
  return out;
}

std::string TotalsItalian(int64_t cents) {
  std::string text = money::Cents(cents).String();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

}  // namespace

// One bucket of 12200 gross and 10000 net with an amount of 6100 gives a net of 10000 * 6100 /
// 12200 = 5000 and a VAT of 1100. Zero gives no buckets.
std::vector<Bucket> Service::Spread(const std::vector<Bucket>& buckets, int64_t amount) {
  if (amount == 0) return {};
  std::vector<int64_t> weights;
  bool any = false;
  for (const Bucket& b : buckets) {
    // A bucket without positive gross gets weight zero but keeps its place, so that shares and
    // buckets line up by index.
    weights.push_back(b.gross_cents > 0 ? b.gross_cents : 0);
    any = any || b.gross_cents > 0;
  }
  if (any) {
    try {
      std::vector<money::Cents> shares = money::Allocate(money::Cents(amount), weights);
      std::vector<Bucket> out;
      for (size_t i = 0; i < buckets.size(); ++i) {
        const int64_t share = shares[i].value();
        // Left out, so that it adds no empty row to the totals.
        if (share == 0) continue;
        const Bucket& b = buckets[i];
        int64_t net = b.net_cents;
        // A share equal to the whole bucket keeps the stored net, so a full refund cancels its
        // document to the cent. VAT is always the remainder, which keeps net + VAT = gross
        // whatever the rounding.
        if (share != b.gross_cents) net = money::Cents(b.net_cents).MulRat(share, b.gross_cents).value();
        out.push_back({b.vat_rate_bp, b.vat_nature, net, share - net, share});
      }
      return out;
    } catch (const Error&) {
    }
  }
  // Reached with no positive bucket or when the arithmetic throws; buckets built before the throw
  // are dropped. The whole amount goes under rate 0 without VAT, so it still counts in the totals.
  return {{0, "", amount, 0, amount}};
}

namespace {

// The rows of the totals by period, rate, nature and method, summed as documents and refunds
// come. A year by day has thousands of rows and a hundred thousand documents land in them, so a
// row is found by integer keys (the period's, the nature's and the method's place among those
// seen, and the rate) and its texts are made once, when it is added.
class TotalsTable {
 public:
  explicit TotalsTable(std::string_view group) : group_(group) {}

  // The reference points into rows_ and holds only until the next call, which may add a row and
  // move the others.
  TotalRow& Row(calendar::Date day, const Bucket& b, std::string_view method) {
    const Key key{PeriodOf(day), PlaceOf(natures_, b.vat_nature), PlaceOf(methods_, method),
                  b.vat_rate_bp};
    // The size before the push is the place the new row will take; for a key already present it is
    // ignored.
    auto [it, added] = index_.try_emplace(key, rows_.size());
    if (added) {
      rows_.push_back({.period = periods_[key.period], .rate_bp = b.vat_rate_bp,
                       .nature = b.vat_nature, .method = std::string(method)});
    }
    return rows_[it->second];
  }

  // By period, rate (highest first), nature and method.
  std::vector<TotalRow> Sorted() && {
    // Periods compare as text, which is also date order because the year comes first and the parts
    // have fixed width.
    std::sort(rows_.begin(), rows_.end(), [](const TotalRow& a, const TotalRow& b) {
      if (a.period != b.period) return a.period < b.period;
      if (a.rate_bp != b.rate_bp) return a.rate_bp > b.rate_bp;
      if (a.nature != b.nature) return a.nature < b.nature;
      return a.method < b.method;
    });
    // The rows move out and the index keeps stale places, so the table is spent; hence the && on
    // the method.
    return std::move(rows_);
  }

 private:
  struct Key {
    uint32_t period, nature, method;
    int64_t rate;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      // The three places are kept apart by shifts, and the last step folds the high bits into the
      // low ones. Keys that still collide only cost time, since equality decides.
      uint64_t h = (uint64_t{k.period} << 40) ^ (uint64_t{k.nature} << 20) ^ k.method;
      h ^= static_cast<uint64_t>(k.rate) * 0x9E3779B97F4A7C15ULL;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };

  // Documents and refunds come by day: the last day's period is the next one's most often.
  uint32_t PeriodOf(calendar::Date day) {
    // The check for empty guards the first call: last_day_ starts at a default date, and a match
    // with it would return place 0 of an empty list.
    if (!periods_.empty() && day == last_day_) return last_period_;
    std::string text = TotalsPeriod(day, group_);
    // By month, many days give the same text and share one place. The text is copied in as the key
    // here, which is why it can be moved away on the next line.
    auto [it, added] = period_index_.try_emplace(text, static_cast<uint32_t>(periods_.size()));
    if (added) periods_.push_back(std::move(text));
    last_day_ = day;
    last_period_ = it->second;
    return last_period_;
  }

  // Natures and methods are a handful of codes: a scan finds them sooner than a hash.
  static uint32_t PlaceOf(std::vector<std::string>& seen, std::string_view text) {
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] == text) return static_cast<uint32_t>(i);
    }
    seen.emplace_back(text);
    return static_cast<uint32_t>(seen.size() - 1);
  }

  std::string group_;
  std::vector<TotalRow> rows_;
  std::unordered_map<Key, size_t, KeyHash> index_;
  std::vector<std::string> periods_, natures_, methods_;
  std::unordered_map<std::string, uint32_t> period_index_;
  calendar::Date last_day_;
  uint32_t last_period_ = 0;
};

void AddDocument(TotalsTable& table, calendar::Date day, std::string_view method,
                 const std::vector<Bucket>& buckets, int64_t& total) {
  for (const Bucket& b : buckets) {
    TotalRow& r = table.Row(day, b, method);
    r.gross += b.gross_cents;
    r.net += b.net_cents;
    r.vat += b.vat_cents;
    // Counted once per bucket: a document with two rates adds one to each of two rows, so the
    // column may sum to more than the number of documents.
    r.documents++;
    total += b.gross_cents;
  }
}

// A refund spread over the buckets of its payment's first document (none: not known).
void SubtractRefund(TotalsTable& table, const TotalsRefund& f, const std::vector<Bucket>& buckets,
                    int64_t& total) {
  for (const Bucket& b : Service::Spread(buckets, f.amount)) {
    // The row is that of the refund's own day and method, not of the document's; only the VAT
    // split is borrowed. It may be new and so end up negative, and the count of documents is left
    // alone.
    TotalRow& r = table.Row(f.date, b, f.method);
    r.gross -= b.gross_cents;
    r.net -= b.net_cents;
    r.vat -= b.vat_cents;
  }
  total -= f.amount;
}

}  // namespace

std::pair<std::vector<TotalRow>, int64_t> Service::Aggregate(
    const std::vector<TotalsDoc>& docs, const std::vector<TotalsRefund>& refunds,
    std::string_view group) {
  // A payment's buckets are those of its first document.
  std::unordered_map<std::string_view, const std::vector<Bucket>*> of_payment;
  for (const TotalsDoc& d : docs) of_payment.try_emplace(d.payment_id, &d.buckets);
  TotalsTable table(group);
  int64_t total = 0;
  for (const TotalsDoc& d : docs) {
    // Such a document has already lent its buckets above and must not add takings.
    if (!d.split_only) AddDocument(table, d.date, d.method, d.buckets, total);
  }
  const std::vector<Bucket> none;
  for (const TotalsRefund& f : refunds) {
    auto it = of_payment.find(f.payment_id);
    // One document of 12200 with 10000 net and a refund of 6100 on the same day and method leave a
    // row of gross 6100, net 5000, VAT 1100, documents 1.
    SubtractRefund(table, f, it == of_payment.end() ? none : *it->second, total);
  }
  return {std::move(table).Sorted(), total};
}

Totals Service::DailyTotals(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, calendar::Date from, calendar::Date to,
                            std::string group) const {
  // Before the range check, so a caller without the permission learns nothing about the input.
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  if (group.empty()) group = "day";
  if (from.IsZero() || to.IsZero() || to.Before(from) || from.DaysUntil(to) > 400 ||
      (group != "day" && group != "month")) {
    throw MakeInvalidRange();
  }
  // The refunds first, so that the documents are summed as they are read and only the first
  // document of each refunded payment is kept: its buckets split the refund.
  std::vector<store::FiscalRefund> found =
      store::FiscalRefundsForTotals(ctx, *d_.db, scope, from, to);
  // The keys are views into `found`, which must not change while the map is in use. An empty value
  // means refunded, but no document seen yet.
  std::unordered_map<std::string_view, std::optional<std::vector<Bucket>>> first_of;
  for (const store::FiscalRefund& r : found) first_of.try_emplace(r.payment_id);
  TotalsTable table(group);
  int64_t total = 0;
  std::vector<Bucket> buckets;
  store::EachFiscalDocumentForTotals(
      ctx, *d_.db, scope, from, to, [&](const store::FiscalTotalsDocRow& d) {
        DecodeBucketsInto(d.vat, buckets);
        AddDocument(table, d.business_date, d.method, buckets, total);
        if (first_of.empty()) return;
        auto it = first_of.find(d.payment_id);
        // A copy, because `buckets` is overwritten by the next document. Later documents of the
        // payment find a value and are skipped.
        if (it != first_of.end() && !it->second) it->second = buckets;
      });
  // Payments refunded in the range whose first document is of an earlier day.
  std::vector<std::string> outside;
  for (const store::FiscalRefund& r : found) {
    // Still empty after the read. The search keeps a payment with several refunds from being asked
    // for twice.
    if (!first_of[r.payment_id] &&
        std::find(outside.begin(), outside.end(), r.payment_id) == outside.end()) {
      outside.push_back(r.payment_id);
    }
  }
  std::map<std::string, store::JSON> vat_of = store::FiscalVATOfPayments(ctx, *d_.db, scope, outside);
  const std::vector<Bucket> none;
  for (const store::FiscalRefund& r : found) {
    std::optional<std::vector<Bucket>>& first = first_of[r.payment_id];
    // Decoded once and kept in the map, so further refunds of the payment reuse it. A payment
    // without any document found stays empty, and its refund lands under rate 0.
    if (!first) {
      auto it = vat_of.find(r.payment_id);
      if (it != vat_of.end()) first = DecodeBuckets(it->second.bytes());
    }
    SubtractRefund(table, {r.payment_id, r.business_date, r.method, r.amount_cents},
                   first ? *first : none, total);
  }
  return Totals{.from = from, .to = to, .group = group, .rows = std::move(table).Sorted(),
                .total = total};
}

std::string Service::TotalsCSV(const Totals& t) {
  // The UTF-8 byte order mark. Semicolons separate the fields because the amounts contain decimal
  // commas.
  std::string out = "\xEF\xBB\xBF";
  out += "Periodo;Aliquota IVA;Natura;Metodo;Documenti;Imponibile;IVA;Totale\r\n";
  for (const TotalRow& r : t.rows) {
    out += fmt::format("{};{};{};{};{};{};{};{}\r\n", r.period, TotalsRate(r.rate_bp), r.nature,
                       r.method, r.documents, TotalsItalian(r.net), TotalsItalian(r.vat),
                       TotalsItalian(r.gross));
  }
  // Seven separators put the total under the eighth column, "Totale".
  out += "Totale;;;;;;;" + TotalsItalian(t.total) + "\r\n";
  return out;
}

std::string Service::TotalsXLSX(const Totals& t) {
  // TotalsRate writes a decimal comma, while the number cell is given a point like the amounts
  // below: "10,5" becomes "10.5".
  auto number = [](std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    return xlsx::Cell::Number(std::move(text));
  };
  xlsx::Sheet sheet;
  sheet.name = "Corrispettivi";
  sheet.header = {"Periodo", "Aliquota IVA", "Natura", "Metodo",
                  "Documenti", "Imponibile", "IVA", "Totale"};
  sheet.widths = {12, 12, 8, 14, 10, 14, 12, 14};
  sheet.rows.reserve(t.rows.size() + 1);
  for (const TotalRow& r : t.rows) {
    sheet.rows.push_back({xlsx::Cell::Text(r.period), number(TotalsRate(r.rate_bp)),
                          xlsx::Cell::Text(r.nature), xlsx::Cell::Text(r.method),
                          xlsx::Cell::Number(std::to_string(r.documents)),
                          xlsx::Cell::Number(money::Cents(r.net).String()),
                          xlsx::Cell::Number(money::Cents(r.vat).String()),
                          xlsx::Cell::Number(money::Cents(r.gross).String())});
  }
  std::vector<xlsx::Cell> last{xlsx::Cell::Text("Totale")};
  // The label and six empty cells, so that the total falls in the eighth column as in the CSV.
  last.resize(7);
  last.push_back(xlsx::Cell::Number(money::Cents(t.total).String()));
  sheet.rows.push_back(std::move(last));
  std::ostringstream out;
  xlsx::Write(out, {sheet});
  return out.str();
}

}  // namespace vorlo::fiscal
