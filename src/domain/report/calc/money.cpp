/*
 * Turns charge lines into two reports, one of charges and one of net revenue by class. For the
 * first, ChargesBuilder::Add filters each line, takes it whole on its issue day or spreads it over
 * its service days, and feeds a record, the daily fact and the month subtotals in the same pass;
 * Finish then names, sorts, totals and groups the records. Finish moves the collected state out,
 * so it comes once, after the last Add. The second report uses the same filter and day spreading
 * but makes one record per line and month, which RevenueClasses sums by class.
 */
#include "domain/report/calc/money.h"

#include <algorithm>
#include <deque>
#include <numeric>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace vorlo::report::calc {
namespace {

// The amounts and the month are left for the caller to set, since they depend on the basis. A
// customer missing from `names` leaves the name empty.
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
  // The index holds views of the map's keys and pointers to its values, so `names` must outlive it
  // and stay unchanged.
  explicit NameIndex(const std::map<std::string, std::string>& names) {
    index_.reserve(names.size());
    for (const auto& [id, name] : names) index_.emplace(id, &name);
  }
  // Null when the id is unknown, which is different from a known customer with an empty name.
  const std::string* Find(std::string_view id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const std::string*> index_;
};

// The record of a counted line, without its customer's name: its texts copied out of the view.
ChargesRecord RecordOfView(const ChargeLineView& l) {
  ChargesRecord r;
  r.charge_id = l.charge_id;
  r.number = l.number;
  r.seq = l.seq;
  r.issued_on = l.issued_on;
  r.due_on = l.due_on;
  r.origin_type = l.origin_type;
  r.customer_id = l.customer_id;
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
  r.ref = Ref{"charge", r.charge_id, r.number};
  return r;
}

// The order of the charges report's records: issue day, number (bytes), line, month.
bool ChargesBefore(const ChargesRecord& a, const ChargesRecord& b) {
  if (a.issued_on != b.issued_on) return a.issued_on < b.issued_on;
  // Bytes, not numeric value: "P10" comes before "P2".
  if (a.number != b.number) return a.number < b.number;
  if (a.seq != b.seq) return a.seq < b.seq;
  return a.month < b.month;
}

// The records moved into the report's order, each once: an index is sorted, not the records
// (two dozen fields each), which a sort would move at every merge.
template <typename Records>
std::vector<ChargesRecord> InChargesOrder(Records& records) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so records equal in all four keys keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return ChargesBefore(records[a], records[b]); });
  std::vector<ChargesRecord> sorted;
  sorted.reserve(order.size());
  // The source records are moved from here; the caller has to clear or replace them.
  for (size_t i : order) sorted.push_back(std::move(records[i]));
  return sorted;
}

// Texts kept for the whole of a build in blocks that never move, so views of them stay valid;
// a text equal to the last one kept is not kept again (a charge's lines come together).
class KeptTexts {
 public:
  std::string_view Keep(std::string_view text) {
    // `last_` starts as an empty view, so an empty first text returns at once and needs no block.
    if (text == last_) return last_;
    // A text is never split: with 65530 bytes used of 65536, a text of 10 bytes opens a new block
    // and the last 6 bytes stay unused.
    if (blocks_.empty() || used_ + text.size() > size_) {
      // A text longer than a block gets a block of its own length.
      size_ = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique<char[]>(size_));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::copy(text.begin(), text.end(), at);
    used_ += text.size();
    last_ = std::string_view(at, text.size());
    return last_;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  // When this vector grows it moves the pointers, not the arrays behind them, so views handed out
  // earlier keep pointing at their text.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t size_ = 0;
  size_t used_ = 0;
  std::string_view last_;
};

// The month key of a run of days, made again only when the month changes: a long span asks
// for it once per month instead of once per day.
class MonthKeys {
 public:
  // The reference is to `key_`, which the next change of month overwrites; a caller that needs the
  // key for longer copies it.
  const std::string& Of(Date d) {
    int y = d.Year(), m = d.Month();
    // The empty key forces the first call to build one, whatever the starting year and month are.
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
    // Days of one month come in a row, so the two map lookups happen only on a change of month.
    // The kept pointers stay good because a std::map does not move its entries when others are
    // added.
    if (last_ == nullptr || last_->first != month) {
      auto [it, added] = totals.try_emplace(month);
      last_ = &*it;
      last_charges_ = &charges_[month];
    }
    ChargesTotals& t = last_->second;
    // A charge's lines come together as a rule: the set is asked only when the charge changes.
    Seen& seen = *last_charges_;
    // The test for an empty set is needed because `last` starts empty: without it a first charge
    // with an empty id would look already seen and not be counted.
    if (seen.ids.empty() || charge_id != seen.last) {
      seen.last = charge_id;
      // The set decides, not `last`: a charge that returns after another one is asked for again
      // but not counted twice.
      if (seen.ids.insert(charge_id).second) t.charges += 1;
    }
    // Add is called once per day on the competence basis, so the caller marks the line's first day
    // in the month. A line from 30 March to 2 April gives four calls but adds one line to each of
    // the two months.
    if (first_of_line) t.lines += 1;
    t.net = t.net + net;
    t.vat = t.vat + vat;
    t.gross = t.gross + net + vat;
    t.charged = t.gross;
  }

 private:
  struct Seen {
    std::unordered_set<std::string_view> ids;
    std::string_view last;  // the charge added last
  };
  std::map<std::string, Seen> charges_;
  std::pair<const std::string, ChargesTotals>* last_ = nullptr;
  Seen* last_charges_ = nullptr;
};

// The "charged" fact of a day: the lines come by issue day, so the last day's entry is the
// next line's most often.
class DailyCharged {
 public:
  explicit DailyCharged(Daily& daily) : daily_(daily) {}
  void Add(Date d, Cents c) {
    // The end iterator stands for "no day yet" and must be tested before `last_->first` is read.
    if (last_ == daily_.end() || last_->first != d) last_ = daily_.try_emplace(d).first;
    last_->second.AddCents(c);
  }

 private:
  Daily& daily_;
  Daily::iterator last_ = daily_.end();
};

template <class L>
DaySpan SpanOf(const L& l) {
  // A service of one day, with equal dates, passes; only an end before the start is refused.
  if (!l.service_from.IsZero() && !l.service_to.IsZero() &&
      !l.service_to.Before(l.service_from)) {
    return DaySpan{l.service_from, l.service_to};
  }
  return DaySpan{l.issued_on, l.issued_on};
}

template <class L>
bool MatchOf(const ChargeFilter& f, const L& l) {
  if (f.origin_types.empty()) {
    // Opening balances come in only when the filter names their origin.
    if (l.origin_type == "opening_balance") return false;
  } else if (std::find(f.origin_types.begin(), f.origin_types.end(), l.origin_type) ==
             f.origin_types.end()) {
    return false;
  }
  // An empty wish matches everything, so a line with an empty field is refused only when the
  // filter asks for some value there.
  auto eq = [](const std::string& want, std::string_view got) {
    return want.empty() || want == got;
  };
  return eq(f.customer_id, l.customer_id) && eq(f.item_id, l.item_id) &&
         eq(f.payment_status, l.payment_status) && eq(f.invoicing_status, l.invoicing_status) &&
         eq(f.fiscal_mode, l.fiscal_mode);
}

std::pair<ChargesResult, Facts> BuildOver(const ChargesInput& in) {
  ChargesBuilder b(in);
  // The view lives only for this call, which is enough because Add copies what it keeps.
  for (const ChargeLine& l : in.lines) b.Add(ViewOf(l));
  return b.Finish(in.customers);
}

}  // namespace

ChargeLineView ViewOf(const ChargeLine& l) {
  ChargeLineView v;
  v.charge_id = l.charge_id;
  v.number = l.number;
  v.seq = l.seq;
  v.issued_on = l.issued_on;
  v.due_on = l.due_on;
  v.origin_type = l.origin_type;
  v.customer_id = l.customer_id;
  v.item_id = l.item_id;
  v.item_code = l.item_code;
  v.description = l.description;
  v.revenue_class = l.revenue_class;
  v.vat_rate_bp = l.vat_rate_bp;
  v.vat_nature = l.vat_nature;
  v.service_from = l.service_from;
  v.service_to = l.service_to;
  v.net = l.net;
  v.vat = l.vat;
  v.gross = l.gross;
  v.payment_status = l.payment_status;
  v.invoicing_status = l.invoicing_status;
  v.fiscal_mode = l.fiscal_mode;
  return v;
}

DaySpan Span(const ChargeLine& l) { return SpanOf(l); }
DaySpan Span(const ChargeLineView& l) { return SpanOf(l); }
bool Match(const ChargeFilter& f, const ChargeLine& l) { return MatchOf(f, l); }
bool Match(const ChargeFilter& f, const ChargeLineView& l) { return MatchOf(f, l); }

std::pair<ChargesResult, Facts> BuildCharges(const ChargesInput& in) { return BuildOver(in); }

// A named parameter is an lvalue, so this runs the same path as the overload above and leaves the
// input's contents as they were.
std::pair<ChargesResult, Facts> BuildCharges(ChargesInput&& in) { return BuildOver(in); }

// The state stays at one address behind the builder's pointer, which matters because some members
// refer to others.
struct ChargesBuilder::State {
  Date from;
  Date to;
  std::string basis;
  std::string group_by;
  ChargeFilter filter;
  bool competence = false;
  bool by_month = false;
  std::deque<ChargesRecord> records;  // as the lines came: added without moving the others
  Daily charged_days;
  // Has to stand after `charged_days`: members are initialised in the order of declaration, and
  // this one takes a reference and an end iterator from it.
  DailyCharged charged{charged_days};
  MonthTotals months;
  MonthKeys keys;
  KeptTexts charge_ids;  // what the month subtotals' views point at
  int64_t dropped = 0;
  // The month of the last day visited in the current line, used to tell the line's first day in
  // each month.
  std::string last_month;
};

ChargesBuilder::ChargesBuilder(const ChargesInput& in) : s_(std::make_unique<State>()) {
  s_->from = in.from;
  s_->to = in.to;
  s_->basis = in.basis;
  s_->group_by = in.group_by;
  s_->filter = in.filter;
  // Any other text, the empty one included, takes the issued path.
  s_->competence = in.basis == "competence";
  s_->by_month = in.group_by == "month";
}

// Defined here because the header only declares State, and unique_ptr needs the full type to
// delete it.
ChargesBuilder::~ChargesBuilder() = default;

void ChargesBuilder::Add(const ChargeLineView& l) {
  State& s = *s_;
  if (!Match(s.filter, l)) return;
  if (s.competence) {
    DaySpan span = Span(l);
    // A line without a day in the period leaves before its span length is tested, so it does not
    // count among the dropped ones.
    if (OverlapDays(span.from, span.to, s.from, s.to) == 0) return;
    int64_t net = 0, vat = 0;
    std::string_view charge_id;
    // The month subtotals hold the id beyond this call, while the caller may reuse the text behind
    // `l`, so the id is copied first.
    if (s.by_month) charge_id = s.charge_ids.Keep(l.charge_id);
    // Without the reset, a line that starts in the month where the previous one ended would not be
    // counted as a line of that month.
    s.last_month.clear();
    // Only the days inside the period arrive here, so the sums are the period's part of the line.
    // Net 100 over three days gives 33, 33 and 34; a period that covers the first two days yields
    // 66.
    bool ok = DayQuotas(l, s.from, s.to, [&](Date d, Cents n, Cents v) {
      net = (Cents(net) + n).value();
      vat = (Cents(vat) + v).value();
      s.charged.Add(d, n + v);
      if (s.by_month) {
        const std::string& m = s.keys.Of(d);
        bool first = m != s.last_month;
        if (first) s.last_month = m;
        s.months.Add(m, charge_id, first, n, v);
      }
    });
    // DayQuotas refuses a span before its first call to the receiver, so a dropped line has left
    // nothing in the facts or the month subtotals.
    if (!ok) {
      s.dropped += 1;
      return;
    }
    ChargesRecord& r = s.records.emplace_back(RecordOfView(l));
    r.net = Cents(net);
    r.vat = Cents(vat);
    // Added up from the two sums, since `l.gross` is the amount of the whole span.
    r.gross = Cents(net) + Cents(vat);
    return;
  }
  if (!InPeriod(l.issued_on, s.from, s.to)) return;
  ChargesRecord& r = s.records.emplace_back(RecordOfView(l));
  r.net = l.net;
  r.vat = l.vat;
  r.gross = l.gross;
  r.month = s.keys.Of(l.issued_on);
  s.charged.Add(l.issued_on, l.gross);
  // An issued line falls in one month, so each call is the line's first there.
  if (s.by_month) s.months.Add(r.month, s.charge_ids.Keep(l.charge_id), true, l.net, l.vat);
}

std::pair<ChargesResult, Facts> ChargesBuilder::Finish(
    const std::map<std::string, std::string>& names) {
  State& s = *s_;
  {
    const NameIndex index(names);
    for (ChargesRecord& r : s.records) {
      // Names are joined only now, so lines can be added before the names are known.
      if (const std::string* name = index.Find(r.customer_id)) r.customer_name = *name;
    }
  }
  std::vector<ChargesRecord> records = InChargesOrder(s.records);
  // What is left are moved-from records of no further use.
  s.records.clear();

  ChargesResult res;
  res.basis = s.basis.empty() ? "issued" : s.basis;
  // The pointers lead into `records`, which must not be reordered or moved until the folding is
  // done.
  std::vector<const ChargesRecord*> all;
  all.reserve(records.size());
  for (const ChargesRecord& r : records) all.push_back(&r);
  res.totals = FoldCharges(all);
  if (s.dropped > 0) {
    res.envelope.notes.push_back(Note{std::string(kInvalidServicePeriod), s.dropped});
  }
  // Taken from the day quotas because a competence record has no month and may cover several. A
  // line over two months therefore counts in both subtotals but once in the report's totals.
  if (s.by_month) {
    for (const auto& [key, totals] : s.months.totals) {
      res.groups.push_back(Group<ChargesTotals>{key, key, totals});
    }
  } else if (!s.group_by.empty()) {
    res.groups = GroupRecords(
        records, [&](const ChargesRecord& r) { return ChargeGroupKey(s.group_by, r); },
        FoldCharges);
  }
  // Moved last, after the totals and groups have read the records.
  res.records = std::move(records);
  Facts facts;
  facts[std::string(kChargedFact)] = std::move(s.charged_days);
  return {std::move(res), std::move(facts)};
}

ChargesTotals FoldCharges(const std::vector<const ChargesRecord*>& records) {
  ChargesTotals t;
  std::unordered_set<std::string_view> charges;
  charges.reserve(records.size());
  int64_t net = 0, vat = 0, gross = 0;
  const std::string* last = nullptr;  // a charge's records lie together as a rule
  for (const ChargesRecord* r : records) {
    // The comparison only saves a lookup when neighbours share a charge; the set still catches a
    // charge whose records lie apart. Its views point into the records, so nothing is copied.
    if (last == nullptr || *last != r->charge_id) charges.insert(r->charge_id);
    last = &r->charge_id;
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
  // Used for the fields where an empty value gets a group name of its own; origin and the two
  // statuses are used as they are.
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
  // Lines read in this order leave nothing to move.
  if (std::is_sorted(records.begin(), records.end(), ChargesBefore)) return;
  records = InChargesOrder(records);
}

RevenueClassesResult BuildRevenueClasses(const RevenueClassesInput& in) {
  RevenueClassesResult res;
  // An empty basis means competence here, while the charges report takes it as issued.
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
      // The days come in ascending order, so a month's days are adjacent and comparing with the
      // last record is enough. Net 101 from 30 January to 2 February gives 25, 25, 25 and 26: one
      // record of 50 for January and one of 51 for February.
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
  // The month is the last sort key, which puts the records of one line in calendar order.
  SortCharges(res.records);
  int64_t net = 0, unclassified = 0;
  for (const ChargesRecord& r : res.records) {
    net += r.net.value();
    if (r.revenue_class.empty()) unclassified += r.net.value();
  }
  // `lines` counts records, so a line spread over two months counts twice. The unclassified amount
  // is also part of the net.
  res.totals = RevenueClassesTotals{static_cast<int64_t>(res.records.size()), Cents(net),
                                    Cents(unclassified)};
  res.classes = RevenueClasses(res.records, in.classes);
  return res;
}

std::vector<RevenueClassGroup> RevenueClasses(const std::vector<ChargesRecord>& records,
                                              const std::vector<RevenueClass>& classes) {
  std::unordered_map<std::string, const RevenueClass*> index;
  // When a code appears twice, the first entry is the one used.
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
      // The amount rises one level only, and a parent's own parent gets nothing from it. A class
      // named as its own parent is skipped, or its amount would count twice.
      if (it != index.end() && !it->second->parent_code.empty() &&
          it->second->parent_code != r.revenue_class) {
        totals[it->second->parent_code] += r.net.value();
        by_month[it->second->parent_code][r.month] += r.net.value();
      }
    }
    // Each record enters the grand net once, without the roll-up. With 40 on class A and 60 on its
    // child B, A shows 100 and B 60 of a grand 100, so the shares are 10000 and 6000 and add up to
    // more than the whole.
    grand += r.net.value();
  }
  std::vector<RevenueClassGroup> out;
  out.reserve(totals.size());
  for (const auto& [key, net] : totals) {
    RevenueClassGroup g;
    g.key = key;
    g.label = key;
    // A key without an entry in `classes`, such as "unclassified", keeps its key as label and has
    // no parent.
    if (auto it = index.find(key); it != index.end()) {
      if (!it->second->label.empty()) g.label = it->second->label;
      g.parent_key = it->second->parent_code;
    }
    g.net = Cents(net);
    g.share_bp = Scaled(net, grand, 10000);
    // Both maps were filled with the same keys above, so this lookup finds its entry and adds
    // none.
    for (const auto& [month, amount] : by_month[key]) {
      g.months.push_back(RevenueClassMonth{month, Cents(amount)});
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace vorlo::report::calc
