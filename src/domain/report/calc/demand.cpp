/*
 * Computes three reports about demand: production earned per night, customers with their renewals,
 * and inquiries that were lost. Each builder filters its input, clips every stay to the period,
 * writes daily facts while it walks the nights, then sorts the records and folds them into totals
 * and groups. Money is spread one night at a time, with the remainder on the last night, so
 * figures cut by day, month or period add up to the same whole. Stays are handled by their last
 * night, while contracts and inquiries store the departure day, so the conversion must come first.
 * Facts and records are returned together as a pair.
 */
#include "domain/report/calc/demand.h"

#include <algorithm>
#include <unordered_map>

#include "domain/report/calc/efficiency.h"
#include "domain/report/calc/occupancy.h"

namespace vorlo::report::calc {
namespace {

// The later and the earlier of two days.
Date DemandLater(Date a, Date b) { return a.After(b) ? a : b; }
// Used together, these two clip a stay to the period: the night loops run from the later start to
// the earlier end, both included.
Date DemandEarlier(Date a, Date b) { return a.Before(b) ? a : b; }

// The contract's money as one night quota after another.
ContractValue DemandValueOf(const Contract& c) { return ContractValue{c.total, c.starts_on, c.ends_on}; }

// The nights of a contract that may count: 1 to 3660 of them.
bool DemandCountable(const ContractLine& l) {
  // The upper bound also limits how long the loops over nights can run. A contract outside the
  // bounds yields no production record and no competence.
  int64_t n = l.Days();
  return n >= 1 && n <= kMaxContractNights;
}

}  // namespace

int64_t ContractLine::Days() const {
  // Both ends are nights, hence the added one: 1 to 3 January is 3. A missing end or a reversed
  // line gives 0, which callers treat as not countable.
  if (from.IsZero() || to.IsZero() || to.Before(from)) return 0;
  return from.DaysUntil(to) + 1;
}

ContractLine Line(const Contract& c) {
  // The departure day is exclusive, so the last night is the day before it. A missing end stays
  // the zero date and is not shifted, so Days still recognises it. Equal start and end put the
  // last night before the first, which also gives 0 nights.
  return ContractLine{c.id, c.total, c.starts_on, c.ends_on.IsZero() ? Date() : c.ends_on.AddDays(-1)};
}

// Adds up the nightly values that fall inside from..to. A total of 100000 for 1 to 4 January has
// nights of 33333, 33333 and 33334, so a period starting on 3 January gets 33334. Periods that
// follow on from each other share the total without loss.
Cents Competence(Cents total, Date starts, Date ends, Date from, Date to) {
  Contract c;
  c.total = total;
  c.starts_on = starts;
  c.ends_on = ends;
  ContractLine l = Line(c);
  if (!DemandCountable(l) || OverlapDays(l.from, l.to, from, to) == 0) return Cents(0);
  ContractValue v = DemandValueOf(c);
  int64_t sum = 0;
  for (Date d = DemandLater(l.from, from); !d.After(DemandEarlier(l.to, to)); d = d.AddDays(1)) {
    sum += v.On(d).value();
  }
  return Cents(sum);
}

// ---- Production -----------------------------------------------------------------------------

ProductionTotals FoldProduction(const std::vector<const ProductionRecord*>& rs) {
  // Works for the whole report and for a single group alike, because each record already holds its
  // nights and money clipped to the period.
  ProductionTotals t;
  int64_t competence = 0, transit_competence = 0;
  for (const ProductionRecord* r : rs) {
    t.contracts += 1;
    t.nights += r->nights_in_period;
    competence += r->competence.value();
    if (r->kind == "transit") {
      t.transits += 1;
      t.transit_nights += r->nights_in_period;
      transit_competence += r->competence.value();
    }
  }
  t.competence = Cents(competence);
  t.transit_competence = Cents(transit_competence);
  // The average is the summed money over the summed nights, not a mean of averages: 1000 over 3
  // nights gives 333. Without transit nights the denominator is 0 and the figure is not OK.
  Opt avg = Scaled(transit_competence, t.transit_nights, 1);
  t.transit_avg_night = OptCents{Cents(avg.value), avg.ok};
  return t;
}

void SortProduction(std::vector<ProductionRecord>& rs) {
  // The contract id settles equal start days and numbers, so the order does not hang on the input.
  std::stable_sort(rs.begin(), rs.end(), [](const ProductionRecord& a, const ProductionRecord& b) {
    if (int c = CmpDate(a.starts_on, b.starts_on); c != 0) return c < 0;
    return CompareKeys({a.number, a.contract_id}, {b.number, b.contract_id}) < 0;
  });
}

// Month is missing here because one contract can spread over several; BuildProduction gathers
// those groups itself, night by night.
std::vector<std::string> ProductionKeys(const ProductionRecord& r, std::string_view group_by) {
  if (group_by == "kind") return {r.kind};
  if (group_by == "term") return {OrNone(r.term)};
  if (group_by == "category") return {OrNone(r.category)};
  if (group_by == "channel") return {r.channel};
  if (group_by == "customer") return {OrNone(r.customer_id)};
  return {};
}

std::pair<ProductionResult, Facts> BuildProduction(const ProductionInput& in) {
  ProductionResult res;
  Facts facts;
  // Indexing creates both entries at once, so the indicators are present even when no night
  // counts. References into a std::map survive the second insertion.
  Daily& production = facts["production"];
  Daily& transit_avg = facts["transit_avg_night"];
  // Month totals by key; the sum of competence per month is kept in plain cents.
  std::map<std::string, ProductionTotals> months;
  for (const Contract& c : in.contracts) {
    if (!Qualifies(c.kind, c.status)) continue;
    // An empty filter lets everything through. The filters come before the facts are written, so
    // daily figures and records cover the same contracts.
    if (!in.kind.empty() && in.kind != c.kind) continue;
    if (!in.customer_id.empty() && in.customer_id != c.customer_id) continue;
    ContractLine l = Line(c);
    int64_t overlap = OverlapDays(l.from, l.to, in.from, in.to);
    if (overlap == 0 || !DemandCountable(l)) continue;
    ProductionRecord r;
    r.contract_id = c.id;
    r.number = c.number;
    r.kind = c.kind;
    r.term = c.term;
    r.status = c.status;
    r.channel = c.channel;
    r.customer_id = c.customer_id;
    if (auto it = in.customer_names.find(c.customer_id); it != in.customer_names.end()) {
      r.customer_name = it->second;
    }
    r.category = c.category;
    r.starts_on = c.starts_on;
    r.ends_on = c.ends_on;
    r.total = c.total;
    r.nights_in_period = overlap;
    r.ref = Ref{c.kind == "transit" ? "transit" : "contract", c.id, c.number};
    bool transit = c.kind == "transit";
    ContractValue v = DemandValueOf(c);
    int64_t competence = 0;
    // Each night's quota goes into the record, the daily facts and the month bucket in the same
    // pass, which keeps the three in agreement.
    for (Date d = DemandLater(l.from, in.from); !d.After(DemandEarlier(l.to, in.to)); d = d.AddDays(1)) {
      int64_t q = v.On(d).value();
      competence += q;
      production[d].num += q;
      if (transit) {
        transit_avg[d].num += q;
        // One is added per transit night, so dividing the sums over any stretch of days gives the
        // average per night and not per contract.
        transit_avg[d].den += 1;
      }
      if (in.group_by == "month") {
        ProductionTotals& m = months[MonthKey(d)];
        m.nights += 1;
        m.competence = Cents(m.competence.value() + q);
        if (transit) {
          m.transit_nights += 1;
          m.transit_competence = Cents(m.transit_competence.value() + q);
        }
      }
    }
    r.competence = Cents(competence);
    res.records.push_back(std::move(r));
  }
  SortProduction(res.records);
  // The pointers are taken after the sort, when the records no longer move.
  std::vector<const ProductionRecord*> all;
  all.reserve(res.records.size());
  for (const ProductionRecord& r : res.records) all.push_back(&r);
  res.totals = FoldProduction(all);
  if (in.group_by == "month") {
    for (auto& [key, t] : months) {
      // The average waits until every night is in, since it has to be formed from the finished
      // sums. Walking the map yields the months in key order.
      Opt avg = Scaled(t.transit_competence.value(), t.transit_nights, 1);
      t.transit_avg_night = OptCents{Cents(avg.value), avg.ok};
      res.groups.push_back(Group<ProductionTotals>{key, key, t});
    }
  } else {
    res.groups = GroupRecords(
        res.records, [&](const ProductionRecord& r) { return ProductionKeys(r, in.group_by); },
        FoldProduction);
    // Only the label changes to the name; the key stays the customer id, and so does the order of
    // the groups. A customer without a known name keeps the label it had.
    if (in.group_by == "customer") {
      for (auto& g : res.groups) {
        auto it = in.customer_names.find(g.key);
        if (it != in.customer_names.end() && !it->second.empty()) g.label = it->second;
      }
    }
  }
  return {std::move(res), std::move(facts)};
}

// ---- Customers ------------------------------------------------------------------------------

int64_t WholeYears(Date a, Date b) {
  // A start after the reference day counts as 0 years and never goes negative.
  if (b.Before(a)) return 0;
  int64_t y = b.Year() - a.Year();
  // The year in progress is taken off until the anniversary: from 15 June 2020 to 14 June 2025 is
  // 4, a day later 5. A start on 29 February completes its year on 1 March when the year has no
  // such day.
  if (b.Month() < a.Month() || (b.Month() == a.Month() && b.Day() < a.Day())) y -= 1;
  return y;
}

std::string SeniorityBand(int64_t years) {
  if (years <= 0) return "0";
  if (years <= 2) return "1_2";
  if (years <= 4) return "3_4";
  if (years <= 9) return "5_9";
  return "ge10";
}

// The limits are in cents and belong to the upper band: 99999 is "lt1k" and 100000 is "1k_5k".
// Negative values fall in the lowest band.
std::string ValueBand(Cents value) {
  int64_t v = value.value();
  if (v < 100000) return "lt1k";
  if (v < 500000) return "1k_5k";
  if (v < 1000000) return "5k_10k";
  if (v < 2500000) return "10k_25k";
  return "ge25k";
}

CustomersTotals FoldCustomers(const std::vector<const CustomersRecord*>& rs) {
  CustomersTotals t;
  int64_t value = 0, arrears = 0;
  for (const CustomersRecord* r : rs) {
    // Both sections can be passed in one list. A renewal record adds only to the renewal counts
    // and is kept out of the customer figures.
    if (r->section == "renewals") {
      t.renewal_eligible += 1;
      t.renewal_renewed += r->renewed;
      continue;
    }
    t.customers += 1;
    t.new_customers += r->is_new;
    t.contracts += r->contracts;
    value += r->value.value();
    arrears += r->arrears.value();
  }
  t.value = Cents(value);
  t.arrears = Cents(arrears);
  // Three renewed out of four gives 7500 basis points; with no eligible contract the rate is not
  // OK rather than 0.
  t.renewal_rate_bp = Scaled(t.renewal_renewed, t.renewal_eligible, 10000);
  return t;
}

void SortCustomerRecords(std::vector<CustomersRecord>& rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const CustomersRecord& a, const CustomersRecord& b) {
    // Highest value first; name and then id order the customers of equal value.
    if (a.value != b.value) return a.value.value() > b.value.value();
    return CompareKeys({a.customer_name, a.customer_id}, {b.customer_name, b.customer_id}) < 0;
  });
}

void SortRenewalRecords(std::vector<CustomersRecord>& rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const CustomersRecord& a, const CustomersRecord& b) {
    if (int c = CmpDate(a.last_night, b.last_night); c != 0) return c < 0;
    return CompareKeys({a.contract_number, a.contract_id}, {b.contract_number, b.contract_id}) <
           0;
  });
}

std::vector<std::string> CustomersKeys(const CustomersRecord& r, std::string_view group_by) {
  if (group_by == "category") return {OrNone(r.category)};
  if (group_by == "nationality") return {OrNone(r.nationality)};
  if (group_by == "seniority") return {r.seniority_band};
  if (group_by == "channel") return {OrNone(r.acquisition_channel)};
  // The value band is worked out from the clipped value, so a customer's band depends on the
  // period, while the seniority band was stored on the record earlier.
  if (group_by == "value_band") return {ValueBand(r.value)};
  return {};
}

std::pair<CustomersResult, Facts> BuildCustomers(const CustomersInput& in) {
  CustomersResult res;
  Facts facts;
  Daily& new_customers = facts["new_customers"];
  Daily& renewal_rate = facts["renewal_rate"];

  // 1. The first qualifying contract of each customer.
  std::map<std::string, const Contract*, std::less<>> first;
  // All contracts given are searched, not just those in the period, because an earlier one decides
  // that a customer is not new. On the same start day the smaller id wins, so the input order has
  // no effect.
  for (const Contract& c : in.contracts) {
    if (c.customer_id.empty() || !Qualifies(c.kind, c.status)) continue;
    auto [it, fresh] = first.try_emplace(c.customer_id, &c);
    const Contract* f = it->second;
    if (!fresh && (c.starts_on.Before(f->starts_on) ||
                   (c.starts_on == f->starts_on && c.id < f->id))) {
      it->second = &c;
    }
  }
  // 2–3. One record per customer with a night in the period, or whose first contract starts in
  // it; in the order first met.
  std::vector<CustomersRecord> customers;
  // Positions are stored instead of pointers because the vector can move its elements as it grows.
  // For the same reason a reference from record_of holds only until the next call.
  std::unordered_map<std::string, size_t> at;
  auto record_of = [&](const std::string& id) -> CustomersRecord& {
    auto [it, fresh] = at.try_emplace(id, customers.size());
    if (fresh) {
      CustomersRecord r;
      r.section = "customers";
      r.customer_id = id;
      customers.push_back(std::move(r));
    }
    return customers[it->second];
  };
  for (const Contract& c : in.contracts) {
    if (c.customer_id.empty() || !Qualifies(c.kind, c.status)) continue;
    ContractLine l = Line(c);
    if (!DemandCountable(l) || OverlapDays(l.from, l.to, in.from, in.to) == 0) continue;
    CustomersRecord& r = record_of(c.customer_id);
    r.value = Cents(r.value.value() +
                    Competence(c.total, c.starts_on, c.ends_on, in.from, in.to).value());
    r.contracts += 1;
  }
  // Called only to make sure the record exists. A customer whose first contract starts in the
  // period but has no countable night there is listed with no contracts and no value.
  for (const auto& [id, f] : first) {
    if (InPeriod(f->starts_on, in.from, in.to)) record_of(id);
  }
  // 4–5. Complete them.
  std::vector<CustomersRecord> kept;
  kept.reserve(customers.size());
  for (CustomersRecord& r : customers) {
    if (auto it = in.customers.find(r.customer_id); it != in.customers.end()) {
      r.customer_name = it->second.name;
      r.category = it->second.category;
      r.nationality = it->second.nationality;
    }
    // The lookup cannot fail: every record was created from a qualifying contract with a customer,
    // and each of those has an entry in the map.
    const Contract* f = first.at(r.customer_id);
    r.first_contract_on = f->starts_on;
    r.acquisition_channel = f->channel;
    // Seniority is measured at the end of the period, not today, so the same input gives the same
    // band whenever the report is run.
    r.seniority_years = WholeYears(f->starts_on, in.to);
    r.seniority_band = SeniorityBand(r.seniority_years);
    r.is_new = InPeriod(f->starts_on, in.from, in.to) ? 1 : 0;
    if (auto it = in.arrears.find(r.customer_id); it != in.arrears.end()) r.arrears = it->second;
    r.ref = Ref{"customer", r.customer_id, r.customer_name};
    // Dropping customers who are not new leaves the daily facts unchanged, as those count new
    // customers only.
    if (in.new_only && r.is_new == 0) continue;
    if (r.is_new == 1) new_customers[f->starts_on].num += 1;
    kept.push_back(std::move(r));
  }
  SortCustomerRecords(kept);

  // 7. Renewed contracts: the new contract must be loaded and qualify.
  std::unordered_map<std::string, const Contract*> by_id;
  for (const Contract& c : in.contracts) by_id.emplace(c.id, &c);
  std::map<std::string, std::string, std::less<>> renewed_by;
  for (const Renewal& rn : in.renewals) {
    auto it = by_id.find(rn.new_contract_id);
    if (it == by_id.end() || !Qualifies(it->second->kind, it->second->status)) continue;
    // If a source contract is listed with several valid renewals, the last one read is kept.
    renewed_by[rn.source_contract_id] = rn.new_contract_id;
  }
  // 8. The annual and seasonal moorings whose last night falls in the period.
  std::vector<CustomersRecord> renewals;
  for (const Contract& c : in.contracts) {
    if (c.kind != "mooring" || (c.term != "annual" && c.term != "seasonal") ||
        !Qualifies(c.kind, c.status) || c.ends_on.IsZero()) {
      continue;
    }
    // The last night decides the period, not the departure: a contract that ends on 1 February
    // belongs to January.
    Date last = c.ends_on.AddDays(-1);
    if (!InPeriod(last, in.from, in.to)) continue;
    CustomersRecord r;
    r.section = "renewals";
    r.customer_id = c.customer_id;
    if (auto it = in.customers.find(c.customer_id); it != in.customers.end()) {
      r.customer_name = it->second.name;
      r.category = it->second.category;
      r.nationality = it->second.nationality;
    }
    r.contract_id = c.id;
    r.contract_number = c.number;
    r.term = c.term;
    r.last_night = last;
    // A link to a loaded, qualifying contract comes first because it also names the new contract.
    // Failing that, the status alone marks the contract as renewed, with no new contract id.
    if (auto it = renewed_by.find(c.id); it != renewed_by.end()) {
      r.renewed = 1;
      r.new_contract_id = it->second;
    } else if (c.status == "renewed") {
      r.renewed = 1;
    }
    r.ref = Ref{"contract", c.id, c.number};
    renewal_rate[last].num += r.renewed;
    // Every eligible contract adds one to the denominator on its last night, renewed or not, so
    // the daily facts sum to the same ratio as the totals.
    renewal_rate[last].den += 1;
    renewals.push_back(std::move(r));
  }
  SortRenewalRecords(renewals);

  std::vector<const CustomersRecord*> all;
  all.reserve(kept.size() + renewals.size());
  for (const CustomersRecord& r : kept) all.push_back(&r);
  for (const CustomersRecord& r : renewals) all.push_back(&r);
  res.totals = FoldCustomers(all);
  // Groups are formed from the customers alone, whereas the totals above also fold the renewals. A
  // renewal rate has no meaning in such a group, so the next step clears it.
  res.groups = GroupRecords(
      kept, [&](const CustomersRecord& r) { return CustomersKeys(r, in.group_by); },
      FoldCustomers);
  for (auto& g : res.groups) g.totals.renewal_rate_bp = BP{};
  res.records = in.section == "renewals" ? std::move(renewals) : std::move(kept);
  return {std::move(res), std::move(facts)};
}

// ---- Lost demand ----------------------------------------------------------------------------

LostDemandTotals FoldLostDemand(const std::vector<const LostDemandRecord*>& rs, bool full) {
  LostDemandTotals t;
  int64_t value = 0;
  for (const LostDemandRecord* r : rs) {
    t.count += 1;
    t.nights += r->nights_in_period;
    // Without full, money is hidden: the value stays not OK and unpriced inquiries are not
    // counted, so their number does not show either.
    if (!full) continue;
    if (r->value.ok) {
      value += r->value.value.value();
    } else {
      t.unpriced += 1;
    }
  }
  // The sum is OK even when some inquiries have no price; the unpriced count tells how many are
  // left out of it.
  if (full) t.value = OptCents::Of(Cents(value));
  return t;
}

void SortLostDemand(std::vector<LostDemandRecord>& rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const LostDemandRecord& a, const LostDemandRecord& b) {
    if (int c = CmpDate(a.arrival, b.arrival); c != 0) return c < 0;
    return a.inquiry_id < b.inquiry_id;
  });
}

std::vector<std::string> LostDemandKeys(const LostDemandRecord& r, std::string_view group_by) {
  // The reason is read from the outcome field. Week and month give no keys here, since
  // BuildLostDemand fills those groups by night.
  if (group_by == "reason") return {r.outcome};
  if (group_by == "channel") return {r.channel};
  if (group_by == "source") return {r.source};
  if (group_by == "purpose") return {r.purpose};
  if (group_by == "length_band") return {r.length_band};
  return {};
}

std::pair<LostDemandResult, Facts> BuildLostDemand(const LostDemandInput& in) {
  LostDemandResult res;
  Facts facts;
  Daily& counts = facts["lost_demand_count"];
  Daily& values = facts["lost_demand_value"];
  bool timed = in.group_by == "week" || in.group_by == "month";
  std::vector<Group<LostDemandTotals>> time_groups;
  std::unordered_map<std::string, size_t> time_at;
  // Finds or adds the time group of a day. The reference points into a vector that can grow, so it
  // must be used before the next call.
  auto bucket = [&](Date d) -> LostDemandTotals& {
    std::string key = TimeKey(d, in.group_by);
    auto [it, fresh] = time_at.try_emplace(key, time_groups.size());
    if (fresh) {
      LostDemandTotals t;
      t.value = OptCents{Cents(0), in.full};
      time_groups.push_back(Group<LostDemandTotals>{key, key, t});
    }
    return time_groups[it->second].totals;
  };
  for (const Inquiry& q : in.inquiries) {
    if (!in.channel.empty() && in.channel != q.channel) continue;
    if (!in.purpose.empty() && in.purpose != q.purpose) continue;
    Date last = q.departure.AddDays(-1);
    // An inquiry without a night in the period is skipped. This also rejects a departure not after
    // the arrival, so the division by the number of nights further down never meets 0.
    int64_t n = OverlapDays(q.arrival, last, in.from, in.to);
    if (n == 0) continue;
    LostDemandRecord r;
    r.inquiry_id = q.id;
    r.arrival = q.arrival;
    r.departure = q.departure;
    r.nights_in_period = n;
    r.outcome = q.outcome;
    r.purpose = q.purpose;
    r.term = q.term;
    r.channel = q.channel;
    r.source = q.source;
    r.loa = q.loa;
    r.beam = q.beam;
    r.length_band = LengthBand(q.loa);
    r.priced_category = q.priced_category;
    r.ref = Ref{"inquiry", q.id, q.arrival.String()};
    // The inquiry is counted once, on its first night inside the period, though its nights and
    // value may spread over several weeks or months.
    Date count_day = DemandLater(q.arrival, in.from);
    counts[count_day].num += 1;
    if (timed) bucket(count_day).count += 1;
    // The stay's value night by night: V / s each, the last night the remainder.
    int64_t s = q.arrival.DaysUntil(last) + 1;
    // The quota comes from the whole stay, not the clipped part: 1000 over 3 nights gives 333, 333
    // and 334. A period covering only the first two nights therefore records 666.
    int64_t v = q.value.value.value(), quota = v / s, sum = 0;
    for (Date d = count_day; !d.After(DemandEarlier(last, in.to)); d = d.AddDays(1)) {
      int64_t amount = 0;
      // Days since arrival start at 0, so s - 1 is the last night, which takes whatever the
      // truncated quotas left over. An unpriced inquiry adds 0 for each night.
      if (q.value.ok) amount = q.arrival.DaysUntil(d) == s - 1 ? v - (s - 1) * quota : quota;
      values[d].num += amount;
      if (timed) {
        LostDemandTotals& t = bucket(d);
        t.nights += 1;
        t.value.value = Cents(t.value.value.value() + amount);
      }
      sum += amount;
    }
    if (in.full && q.value.ok) r.value = OptCents::Of(Cents(sum));
    // Counted in the bucket that holds the inquiry itself, so a stay across two months is unpriced
    // in one of them only.
    if (!q.value.ok && timed) bucket(count_day).unpriced += 1;
    res.records.push_back(std::move(r));
  }
  SortLostDemand(res.records);
  std::vector<const LostDemandRecord*> all;
  all.reserve(res.records.size());
  for (const LostDemandRecord& r : res.records) all.push_back(&r);
  res.totals = FoldLostDemand(all, in.full);
  // The entry stays in the facts but holds no days, so hidden amounts do not leave through the
  // daily figures.
  if (!in.full) values.clear();
  if (res.totals.unpriced > 0) res.envelope.notes.push_back(Note{"unpriced", res.totals.unpriced});
  if (timed) {
    // The buckets gathered amounts whatever the caller may see. They are stripped here, which
    // matches what FoldLostDemand returns for the other groupings.
    for (auto& g : time_groups) {
      if (!in.full) {
        g.totals.value = OptCents{};
        g.totals.unpriced = 0;
      }
    }
    res.groups = std::move(time_groups);
  } else {
    res.groups = GroupRecords(
        res.records, [&](const LostDemandRecord& r) { return LostDemandKeys(r, in.group_by); },
        [&](const std::vector<const LostDemandRecord*>& rs) { return FoldLostDemand(rs, in.full); });
  }
  return {std::move(res), std::move(facts)};
}

}  // namespace vorlo::report::calc
