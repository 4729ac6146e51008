#include "domain/report/calc/money.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace vorlo::report::calc {
namespace {

ChargesRecord RecordOf(const ChargeLine& l, const std::map<std::string, std::string>& names) {
  ChargesRecord r;
  r.charge_id = l.charge_id;
  r.number = l.number;
  r.seq = l.seq;
  r.issued_on = l.issued_on;
  r.due_on = l.due_on;
  r.origin_type = l.origin_type;
  r.customer_id = l.customer_id;
  if (auto it = names.find(l.customer_id); it != names.end()) r.customer_name = it->second;
  r.item_id = l.item_id;
  r.item_code = l.item_code;
  r.description = l.description;
  r.revenue_class = l.revenue_class;
  r.vat_rate_bp = l.vat_rate_bp;
  r.vat_nature = l.vat_nature;
  r.service_from = l.service_from;
  r.service_to = l.service_to;
  r.payment_status = l.payment_status;
  r.invoicing_status = l.invoicing_status;
  r.fiscal_mode = l.fiscal_mode;
  r.ref = Ref{"charge", l.charge_id, l.number};
  return r;
}

// The customers' names by id, found by hash: the charges report looks one up per line.
class NameIndex {
 public:
  explicit NameIndex(const std::map<std::string, std::string>& names) {
    index_.reserve(names.size());
    for (const auto& [id, name] : names) index_.emplace(id, &name);
  }
  const std::string* Find(std::string_view id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const std::string*> index_;
};

// The record of a line that is the charges report's own: its texts are moved out of the line,
// except the charge id, which the line keeps for the month counts.
ChargesRecord RecordFrom(ChargeLine& l, const NameIndex& names) {
  ChargesRecord r;
  r.charge_id = l.charge_id;
  r.ref = Ref{"charge", l.charge_id, l.number};
  r.number = std::move(l.number);
  r.seq = l.seq;
  r.issued_on = l.issued_on;
  r.due_on = l.due_on;
  r.origin_type = std::move(l.origin_type);
  if (const std::string* name = names.Find(l.customer_id)) r.customer_name = *name;
  r.customer_id = std::move(l.customer_id);
  r.item_id = std::move(l.item_id);
  r.item_code = std::move(l.item_code);
  r.description = std::move(l.description);
  r.revenue_class = std::move(l.revenue_class);
  r.vat_rate_bp = l.vat_rate_bp;
  r.vat_nature = std::move(l.vat_nature);
  r.service_from = l.service_from;
  r.service_to = l.service_to;
  r.payment_status = std::move(l.payment_status);
  r.invoicing_status = std::move(l.invoicing_status);
  r.fiscal_mode = std::move(l.fiscal_mode);
  return r;
}

// The month key of a run of days, made again only when the month changes: a long span asks
// for it once per month instead of once per day.
class MonthKeys {
 public:
  const std::string& Of(Date d) {
    int y = d.Year(), m = d.Month();
    if (y != year_ || m != month_ || key_.empty()) {
      year_ = y;
      month_ = m;
      key_ = MonthKey(d);
    }
    return key_;
  }

 private:
  int year_ = 0;
  int month_ = 0;
  std::string key_;
};

// The month subtotals of the charges report: a charge and a line count once per month they
// contribute to. The charge ids are views of the input's lines, which outlive the totals.
struct MonthTotals {
  std::map<std::string, ChargesTotals> totals;

  void Add(const std::string& month, std::string_view charge_id, bool first_of_line, Cents net,
           Cents vat) {
    if (last_ == nullptr || last_->first != month) {
      auto [it, added] = totals.try_emplace(month);
      last_ = &*it;
      last_charges_ = &charges_[month];
    }
    ChargesTotals& t = last_->second;
    if (last_charges_->insert(charge_id).second) t.charges += 1;
    if (first_of_line) t.lines += 1;
    t.net = t.net + net;
    t.vat = t.vat + vat;
    t.gross = t.gross + net + vat;
    t.charged = t.gross;
  }

 private:
  std::map<std::string, std::unordered_set<std::string_view>> charges_;
  std::pair<const std::string, ChargesTotals>* last_ = nullptr;
  std::unordered_set<std::string_view>* last_charges_ = nullptr;
};

// The "charged" fact of a day: the lines come by issue day, so the last day's entry is the
// next line's most often.
class DailyCharged {
 public:
  explicit DailyCharged(Daily& daily) : daily_(daily) {}
  void Add(Date d, Cents c) {
    if (last_ == daily_.end() || last_->first != d) last_ = daily_.try_emplace(d).first;
    last_->second.AddCents(c);
  }

 private:
  Daily& daily_;
  Daily::iterator last_ = daily_.end();
};

// The report over the input's lines. kOwned: the lines are the report's own and their texts
// move into the records; otherwise they are copied.
template <bool kOwned>
std::pair<ChargesResult, Facts> Build(
    const ChargesInput& in,
    std::conditional_t<kOwned, std::vector<ChargeLine>, const std::vector<ChargeLine>>& lines) {
  bool competence = in.basis == "competence";
  bool by_month = in.group_by == "month";
  std::vector<ChargesRecord> records;
  records.reserve(lines.size());
  Daily charged_days;
  DailyCharged charged(charged_days);
  MonthTotals months;
  MonthKeys keys;
  const NameIndex names(in.customers);
  auto record_of = [&](auto& l) {
    if constexpr (kOwned) {
      return RecordFrom(l, names);
    } else {
      return RecordOf(l, in.customers);
    }
  };
  int64_t dropped = 0;
  for (auto& l : lines) {
    if (!Match(in.filter, l)) continue;
    if (competence) {
      DaySpan s = Span(l);
      if (OverlapDays(s.from, s.to, in.from, in.to) == 0) continue;
      int64_t net = 0, vat = 0;
      std::string last_month;
      bool ok = DayQuotas(l, in.from, in.to, [&](Date d, Cents n, Cents v) {
        net = (Cents(net) + n).value();
        vat = (Cents(vat) + v).value();
        charged.Add(d, n + v);
        if (by_month) {
          const std::string& m = keys.Of(d);
          bool first = m != last_month;
          if (first) last_month = m;
          months.Add(m, l.charge_id, first, n, v);
        }
      });
      if (!ok) {
        dropped += 1;
        continue;
      }
      ChargesRecord r = record_of(l);
      r.net = Cents(net);
      r.vat = Cents(vat);
      r.gross = Cents(net) + Cents(vat);
      records.push_back(std::move(r));
      continue;
    }
    if (!InPeriod(l.issued_on, in.from, in.to)) continue;
    ChargesRecord r = record_of(l);
    r.net = l.net;
    r.vat = l.vat;
    r.gross = l.gross;
    r.month = keys.Of(l.issued_on);
    charged.Add(l.issued_on, l.gross);
    if (by_month) months.Add(r.month, l.charge_id, true, l.net, l.vat);
    records.push_back(std::move(r));
  }
  SortCharges(records);

  ChargesResult res;
  res.basis = in.basis.empty() ? "issued" : in.basis;
  std::vector<const ChargesRecord*> all;
  all.reserve(records.size());
  for (const ChargesRecord& r : records) all.push_back(&r);
  res.totals = FoldCharges(all);
  if (dropped > 0) res.envelope.notes.push_back(Note{std::string(kInvalidServicePeriod), dropped});
  if (by_month) {
    for (const auto& [key, totals] : months.totals) {
      res.groups.push_back(Group<ChargesTotals>{key, key, totals});
    }
  } else if (!in.group_by.empty()) {
    res.groups = GroupRecords(
        records, [&](const ChargesRecord& r) { return ChargeGroupKey(in.group_by, r); },
        FoldCharges);
  }
  res.records = std::move(records);
  Facts facts;
  facts[std::string(kChargedFact)] = std::move(charged_days);
  return {std::move(res), std::move(facts)};
}

}  // namespace

DaySpan Span(const ChargeLine& l) {
  if (!l.service_from.IsZero() && !l.service_to.IsZero() &&
      !l.service_to.Before(l.service_from)) {
    return DaySpan{l.service_from, l.service_to};
  }
  return DaySpan{l.issued_on, l.issued_on};
}

bool Match(const ChargeFilter& f, const ChargeLine& l) {
  if (f.origin_types.empty()) {
    if (l.origin_type == "opening_balance") return false;
  } else if (std::find(f.origin_types.begin(), f.origin_types.end(), l.origin_type) ==
             f.origin_types.end()) {
    return false;
  }
  auto eq = [](const std::string& want, const std::string& got) {
    return want.empty() || want == got;
  };
  return eq(f.customer_id, l.customer_id) && eq(f.item_id, l.item_id) &&
         eq(f.payment_status, l.payment_status) && eq(f.invoicing_status, l.invoicing_status) &&
         eq(f.fiscal_mode, l.fiscal_mode);
}

std::pair<ChargesResult, Facts> BuildCharges(const ChargesInput& in) {
  return Build<false>(in, in.lines);
}

std::pair<ChargesResult, Facts> BuildCharges(ChargesInput&& in) {
  return Build<true>(in, in.lines);
}

ChargesTotals FoldCharges(const std::vector<const ChargesRecord*>& records) {
  ChargesTotals t;
  std::unordered_set<std::string_view> charges;
  charges.reserve(records.size());
  int64_t net = 0, vat = 0, gross = 0;
  for (const ChargesRecord* r : records) {
    charges.insert(r->charge_id);
    net += r->net.value();
    vat += r->vat.value();
    gross += r->gross.value();
  }
  t.charges = static_cast<int64_t>(charges.size());
  t.lines = static_cast<int64_t>(records.size());
  t.net = Cents(net);
  t.vat = Cents(vat);
  t.gross = Cents(gross);
  t.charged = t.gross;
  return t;
}

std::vector<std::string> ChargeGroupKey(std::string_view group_by, const ChargesRecord& r) {
  auto or_else = [](const std::string& v, const char* none) {
    return v.empty() ? std::string(none) : v;
  };
  if (group_by == "origin") return {r.origin_type};
  if (group_by == "customer") return {or_else(r.customer_id, "none")};
  if (group_by == "item") return {or_else(r.item_code, "none")};
  if (group_by == "revenue_class") return {or_else(r.revenue_class, "unclassified")};
  if (group_by == "payment_status") return {r.payment_status};
  if (group_by == "invoicing_status") return {r.invoicing_status};
  if (group_by == "vat_rate") return {VatKey(r.vat_rate_bp, r.vat_nature)};
  return {};
}

void SortCharges(std::vector<ChargesRecord>& records) {
  auto before = [](const ChargesRecord& a, const ChargesRecord& b) {
    if (a.issued_on != b.issued_on) return a.issued_on < b.issued_on;
    if (a.number != b.number) return a.number < b.number;
    if (a.seq != b.seq) return a.seq < b.seq;
    return a.month < b.month;
  };
  // The store hands the lines over in this order, so as a rule nothing moves. When something
  // does, an index is sorted and each record (two dozen fields) moved once, not at every merge.
  if (std::is_sorted(records.begin(), records.end(), before)) return;
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return before(records[a], records[b]); });
  std::vector<ChargesRecord> sorted;
  sorted.reserve(records.size());
  for (size_t i : order) sorted.push_back(std::move(records[i]));
  records = std::move(sorted);
}

RevenueClassesResult BuildRevenueClasses(const RevenueClassesInput& in) {
  RevenueClassesResult res;
  res.basis = in.basis.empty() ? "competence" : in.basis;
  bool issued = res.basis == "issued";
  MonthKeys keys;
  for (const ChargeLine& l : in.lines) {
    if (!Match(in.filter, l)) continue;
    if (issued) {
      if (!InPeriod(l.issued_on, in.from, in.to)) continue;
      ChargesRecord r = RecordOf(l, in.customers);
      r.net = l.net;
      r.vat = l.vat;
      r.gross = l.gross;
      r.month = MonthKey(l.issued_on);
      res.records.push_back(std::move(r));
      continue;
    }
    DaySpan s = Span(l);
    if (OverlapDays(s.from, s.to, in.from, in.to) == 0) continue;
    std::vector<ChargesRecord> per_month;
    bool ok = DayQuotas(l, in.from, in.to, [&](Date d, Cents n, Cents v) {
      const std::string& m = keys.Of(d);
      if (per_month.empty() || per_month.back().month != m) {
        per_month.push_back(RecordOf(l, in.customers));
        per_month.back().month = m;
      }
      ChargesRecord& r = per_month.back();
      r.net = r.net + n;
      r.vat = r.vat + v;
      r.gross = r.gross + n + v;
    });
    if (!ok) continue;
    for (ChargesRecord& r : per_month) res.records.push_back(std::move(r));
  }
  SortCharges(res.records);
  int64_t net = 0, unclassified = 0;
  for (const ChargesRecord& r : res.records) {
    net += r.net.value();
    if (r.revenue_class.empty()) unclassified += r.net.value();
  }
  res.totals = RevenueClassesTotals{static_cast<int64_t>(res.records.size()), Cents(net),
                                    Cents(unclassified)};
  res.classes = RevenueClasses(res.records, in.classes);
  return res;
}

std::vector<RevenueClassGroup> RevenueClasses(const std::vector<ChargesRecord>& records,
                                              const std::vector<RevenueClass>& classes) {
  std::unordered_map<std::string, const RevenueClass*> index;
  for (const RevenueClass& c : classes) index.try_emplace(c.code, &c);
  std::map<std::string, int64_t> totals;
  std::map<std::string, std::map<std::string, int64_t>> by_month;
  int64_t grand = 0;
  for (const ChargesRecord& r : records) {
    const std::string key = r.revenue_class.empty() ? "unclassified" : r.revenue_class;
    totals[key] += r.net.value();
    by_month[key][r.month] += r.net.value();
    if (!r.revenue_class.empty()) {
      auto it = index.find(r.revenue_class);
      if (it != index.end() && !it->second->parent_code.empty() &&
          it->second->parent_code != r.revenue_class) {
        totals[it->second->parent_code] += r.net.value();
        by_month[it->second->parent_code][r.month] += r.net.value();
      }
    }
    grand += r.net.value();
  }
  std::vector<RevenueClassGroup> out;
  out.reserve(totals.size());
  for (const auto& [key, net] : totals) {
    RevenueClassGroup g;
    g.key = key;
    g.label = key;
    if (auto it = index.find(key); it != index.end()) {
      if (!it->second->label.empty()) g.label = it->second->label;
      g.parent_key = it->second->parent_code;
    }
    g.net = Cents(net);
    g.share_bp = Scaled(net, grand, 10000);
    for (const auto& [month, amount] : by_month[key]) {
      g.months.push_back(RevenueClassMonth{month, Cents(amount)});
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace vorlo::report::calc
