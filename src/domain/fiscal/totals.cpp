#include <algorithm>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "domain/fiscal/service.h"
#include "money/cents.h"
#include "store/fiscal_documents.h"
#include "xlsx/writer.h"

namespace vorlo::fiscal {
namespace {

std::string TotalsPeriod(calendar::Date day, std::string_view group) {
  std::string text = day.String();
  return group == "month" ? text.substr(0, 7) : text;
}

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

std::vector<Bucket> Service::Spread(const std::vector<Bucket>& buckets, int64_t amount) {
  if (amount == 0) return {};
  std::vector<int64_t> weights;
  bool any = false;
  for (const Bucket& b : buckets) {
    weights.push_back(b.gross_cents > 0 ? b.gross_cents : 0);
    any = any || b.gross_cents > 0;
  }
  if (any) {
    try {
      std::vector<money::Cents> shares = money::Allocate(money::Cents(amount), weights);
      std::vector<Bucket> out;
      for (size_t i = 0; i < buckets.size(); ++i) {
        const int64_t share = shares[i].value();
        if (share == 0) continue;
        const Bucket& b = buckets[i];
        int64_t net = b.net_cents;
        if (share != b.gross_cents) net = money::Cents(b.net_cents).MulRat(share, b.gross_cents).value();
        out.push_back({b.vat_rate_bp, b.vat_nature, net, share - net, share});
      }
      return out;
    } catch (const Error&) {
    }
  }
  return {{0, "", amount, 0, amount}};
}

std::pair<std::vector<TotalRow>, int64_t> Service::Aggregate(
    const std::vector<TotalsDoc>& docs, const std::vector<TotalsRefund>& refunds,
    std::string_view group) {
  // A payment's buckets are those of its first document.
  std::unordered_map<std::string_view, const std::vector<Bucket>*> of_payment;
  for (const TotalsDoc& d : docs) of_payment.try_emplace(d.payment_id, &d.buckets);
  std::vector<TotalRow> rows;
  // The rows by period, rate, nature and method: a year by day has thousands of them.
  std::unordered_map<std::string, size_t> index;
  std::string key;
  auto row = [&](const std::string& period, const Bucket& b,
                 const std::string& method) -> TotalRow& {
    key.clear();
    key += period;
    key += '\x1f';
    key += std::to_string(b.vat_rate_bp);
    key += '\x1f';
    key += b.vat_nature;
    key += '\x1f';
    key += method;
    auto [it, added] = index.try_emplace(key, rows.size());
    if (added) {
      rows.push_back({.period = period, .rate_bp = b.vat_rate_bp, .nature = b.vat_nature,
                      .method = method});
    }
    return rows[it->second];
  };
  int64_t total = 0;
  std::string period;
  for (const TotalsDoc& d : docs) {
    if (d.split_only) continue;
    period = TotalsPeriod(d.date, group);
    for (const Bucket& b : d.buckets) {
      TotalRow& r = row(period, b, d.method);
      r.gross += b.gross_cents;
      r.net += b.net_cents;
      r.vat += b.vat_cents;
      r.documents++;
      total += b.gross_cents;
    }
  }
  const std::vector<Bucket> none;
  for (const TotalsRefund& f : refunds) {
    auto it = of_payment.find(f.payment_id);
    period = TotalsPeriod(f.date, group);
    for (const Bucket& b : Spread(it == of_payment.end() ? none : *it->second, f.amount)) {
      TotalRow& r = row(period, b, f.method);
      r.gross -= b.gross_cents;
      r.net -= b.net_cents;
      r.vat -= b.vat_cents;
    }
    total -= f.amount;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TotalRow& a, const TotalRow& b) {
    if (a.period != b.period) return a.period < b.period;
    if (a.rate_bp != b.rate_bp) return a.rate_bp > b.rate_bp;
    if (a.nature != b.nature) return a.nature < b.nature;
    return a.method < b.method;
  });
  return {std::move(rows), total};
}

Totals Service::DailyTotals(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, calendar::Date from, calendar::Date to,
                            std::string group) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kChargesExport);
  if (group.empty()) group = "day";
  if (from.IsZero() || to.IsZero() || to.Before(from) || from.DaysUntil(to) > 400 ||
      (group != "day" && group != "month")) {
    throw MakeInvalidRange();
  }
  std::vector<TotalsDoc> docs;
  std::unordered_set<std::string> in_range;
  for (store::FiscalTotalsDoc& d : store::FiscalDocumentsForTotals(ctx, *d_.db, scope, from, to)) {
    in_range.insert(d.payment_id);
    docs.push_back({std::move(d.payment_id), d.business_date, std::move(d.method),
                    DecodeBuckets(d.vat.bytes())});
  }
  std::vector<store::FiscalRefund> found =
      store::FiscalRefundsForTotals(ctx, *d_.db, scope, from, to);
  std::vector<std::string> outside;
  for (const store::FiscalRefund& r : found) {
    if (!in_range.contains(r.payment_id) &&
        std::find(outside.begin(), outside.end(), r.payment_id) == outside.end()) {
      outside.push_back(r.payment_id);
    }
  }
  std::map<std::string, store::JSON> vat_of = store::FiscalVATOfPayments(ctx, *d_.db, scope, outside);
  std::set<std::string> split_added;
  std::vector<TotalsRefund> refunds;
  for (const store::FiscalRefund& r : found) {
    auto it = vat_of.find(r.payment_id);
    if (it != vat_of.end() && split_added.insert(r.payment_id).second) {
      docs.push_back({r.payment_id, r.business_date, r.method, DecodeBuckets(it->second.bytes()),
                      true});
    }
    refunds.push_back({r.payment_id, r.business_date, r.method, r.amount_cents});
  }
  Totals t{.from = from, .to = to, .group = group};
  std::tie(t.rows, t.total) = Aggregate(docs, refunds, group);
  return t;
}

std::string Service::TotalsCSV(const Totals& t) {
  std::string out = "\xEF\xBB\xBF";
  out += "Periodo;Aliquota IVA;Natura;Metodo;Documenti;Imponibile;IVA;Totale\r\n";
  for (const TotalRow& r : t.rows) {
    out += fmt::format("{};{};{};{};{};{};{};{}\r\n", r.period, TotalsRate(r.rate_bp), r.nature,
                       r.method, r.documents, TotalsItalian(r.net), TotalsItalian(r.vat),
                       TotalsItalian(r.gross));
  }
  out += "Totale;;;;;;;" + TotalsItalian(t.total) + "\r\n";
  return out;
}

std::string Service::TotalsXLSX(const Totals& t) {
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
  last.resize(7);
  last.push_back(xlsx::Cell::Number(money::Cents(t.total).String()));
  sheet.rows.push_back(std::move(last));
  std::ostringstream out;
  xlsx::Write(out, {sheet});
  return out.str();
}

}  // namespace vorlo::fiscal
