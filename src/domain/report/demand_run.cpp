/*
 * Gathers the rows behind the contract, presence, accrual and lost demand reports and turns them
 * into plain calc inputs. Each run function reads through the store with the run's transaction and
 * access scope, fills one input struct and ends in the matching calc Build function. Filters such
 * as grouping, section or customer mostly travel along in that struct and leave the reads
 * unchanged. Reads that several reports of one run can share sit in the run's memo, so their keys
 * must name everything the result depends on.
 */
#include "domain/report/demand_run.h"

#include <algorithm>
#include <memory>

#include "domain/pricelist/service.h"
#include "domain/report/calc/ledger.h"
#include "domain/report/money_run.h"
#include "domain/report/occupancy_input.h"
#include "domain/report/occupancy_run.h"
#include "geo/fit.h"
#include "store/report_billing.h"

namespace vorlo::report {

std::vector<calc::Contract> Contracts(const std::vector<store::ReportContractRow>& rows) {
  std::vector<calc::Contract> out;
  out.reserve(rows.size());
  for (const store::ReportContractRow& r : rows) {
    calc::Contract c;
    c.id = r.id;
    c.number = ContractCode(r.kind, r.year, r.number);
    c.kind = r.kind;
    c.term = r.term;
    c.status = r.status;
    c.channel = r.channel;
    c.customer_id = r.customer_id;
    c.vessel_id = r.vessel_id;
    c.category = r.category;
    c.starts_on = r.starts_on;
    c.ends_on = r.ends_on;
    c.total = money::Cents(r.total_cents);
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// The contracts of the qualifying statuses that start by `to` (and, given a `from`, have not
// ended before it), read once per run for each pair: the production and customer tiles of a
// dashboard ask for the same ones.
const std::vector<calc::Contract>& QualifyingContracts(Run& run, calendar::Date to,
                                                       calendar::Date from) {
  // A zero `from` leaves the key ending in the bar, so the open-ended set never shares an entry
  // with one bounded by a date.
  std::string key = "qualifying-contracts|" + to.String() + "|";
  if (!from.IsZero()) key += from.String();
  return run.Memo<std::vector<calc::Contract>>(key, [&] {
    return Contracts(store::ReportContracts(run.ctx(), run.tx(), run.access().scope,
                                            QualifyingStatuses(), to, from));
  });
}

}  // namespace

// The kind and customer filters go to the calculation and not into the read, which is why dates
// alone are enough for the memo key. The assignment to `in.contracts` copies, so the memoised
// vector stays intact for the next report of the run.
std::pair<calc::ProductionResult, calc::Facts> RunProduction(Run& run, const Params& p) {
  calc::ProductionInput in;
  in.contracts = QualifyingContracts(run, p.to, p.from);
  CustomerIDs ids;
  for (const calc::Contract& c : in.contracts) ids.Add(c.customer_id);
  in.customer_names = run.CustomerNames(ids.ids());
  in.from = p.from;
  in.to = p.to;
  in.group_by = p.group_by;
  in.kind = p.kind;
  in.customer_id = p.customer_id;
  return calc::BuildProduction(in);
}

std::pair<calc::CustomersResult, calc::Facts> RunCustomers(Run& run, const Params& p) {
  const store::MarinaScope& scope = run.access().scope;
  calc::CustomersInput in;
  // No `from` is given, so contracts that ended before the period are part of the input too.
  in.contracts = QualifyingContracts(run, p.to, {});
  CustomerIDs ids;
  for (const calc::Contract& c : in.contracts) ids.Add(c.customer_id);
  for (auto& [id, info] : run.CustomerInfos(ids.ids())) {
    in.customers[id] = calc::CustomerInfo{info.id, info.name, info.category, info.nationality};
  }
  calendar::Date today = run.today();
  // Today's arrears and the renewals do not depend on the period: once per run.
  in.arrears = run.Memo<std::map<std::string, money::Cents>>("arrears|" + today.String(), [&] {
    return calc::ArrearsOf(OpenCharges(OpenChargeRows(run, today), today), today);
  });
  in.renewals = run.Memo<std::vector<calc::Renewal>>("renewals", [&] {
    std::vector<calc::Renewal> out;
    for (const store::ReportRenewalRow& r : store::ReportRenewals(run.ctx(), run.tx(), scope)) {
      out.push_back(calc::Renewal{r.source_contract_id, r.new_contract_id});
    }
    return out;
  });
  in.from = p.from;
  in.to = p.to;
  in.group_by = p.group_by;
  in.section = p.section;
  in.new_only = p.new_only;
  return calc::BuildCustomers(in);
}

namespace {

// Both presence reads go through here, so carried-in and period events have the same shape. The
// values are positional and must follow the field order of calc::PresenceEvent.
calc::PresenceEvent EventOf(const store::ReportPresenceRow& r) {
  return calc::PresenceEvent{r.id,          r.vessel_id,   r.vessel_name,
                             r.event,       r.night,       r.contract_id,
                             ContractCode(r.contract_kind, r.contract_year, r.contract_number),
                             r.contract_kind, r.berth_code};
}

}  // namespace

std::pair<calc::PresencesResult, calc::Facts> RunPresences(Run& run, const Params& p) {
  const store::MarinaScope& scope = run.access().scope;
  const Context& ctx = run.ctx();
  std::map<std::string, std::vector<std::string>, std::less<>> moorings;
  // Only the mooring entry of the qualifying statuses is passed on, which keeps other kinds of
  // contract out of the read.
  moorings["mooring"] = QualifyingStatuses()["mooring"];
  std::vector<store::ReportContractRow> annual;
  std::vector<std::string> vessels;
  for (store::ReportContractRow& r :
       store::ReportContracts(ctx, run.tx(), scope, moorings, p.to, p.from)) {
    if (r.term != "annual") continue;
    // The vessel id is copied before the row is moved on the next line; after the move it could no
    // longer be relied on.
    vessels.push_back(r.vessel_id);
    annual.push_back(std::move(r));
  }
  calc::PresencesInput in;
  // The period's own events cannot tell whether a vessel was already away when the period began.
  // These earlier ones are read for the annual vessels only and are put in ahead of the period's
  // events, which are read for the whole scope.
  for (const store::ReportPresenceRow& r :
       store::ReportLastPresencesBefore(ctx, run.tx(), scope, vessels, p.from)) {
    in.events.push_back(EventOf(r));
  }
  for (const store::ReportPresenceRow& r :
       store::ReportPresences(ctx, run.tx(), scope, p.from, p.to)) {
    in.events.push_back(EventOf(r));
  }
  std::vector<store::ReportReleaseRow> releases =
      store::ReportReleases(ctx, run.tx(), scope, p.from, p.to);
  // Starts from the annual vessels and adds those of the releases, so one read of names serves
  // both loops below.
  std::vector<std::string> named = vessels;
  std::vector<std::string> resold;
  for (const store::ReportReleaseRow& r : releases) {
    if (!r.vessel_id.empty()) named.push_back(r.vessel_id);
    if (!r.resold_allocation_id.empty()) resold.push_back(r.resold_allocation_id);
  }
  std::map<std::string, std::string, std::less<>> names;
  for (const store::ReportVesselRow& v : store::ReportVessels(ctx, run.tx(), scope, named)) {
    names[v.id] = v.name;
  }
  // An unknown or empty id gives an empty name; `find` is used so that a miss adds nothing to the
  // map.
  auto name_of = [&names](const std::string& id) {
    auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  };
  for (const store::ReportContractRow& r : annual) {
    in.contracts.push_back(calc::AbsenceContract{r.id, ContractCode(r.kind, r.year, r.number),
                                                 r.vessel_id, name_of(r.vessel_id), r.starts_on,
                                                 r.ends_on});
  }
  std::map<std::string, std::vector<calendar::Date>, std::less<>> nights;
  std::map<std::string, store::ReportAllocationRow, std::less<>> buyers;
  // With nothing resold both maps stay empty, and each release below simply finds no nights and no
  // buyer.
  if (!resold.empty()) {
    for (const store::ReportAllocationNight& n :
         store::ReportAllocationNights(ctx, run.tx(), scope, resold)) {
      nights[n.allocation_id].push_back(n.night);
    }
    for (store::ReportAllocationRow& a :
         store::ReportAllocations(ctx, run.tx(), scope, p.from, p.to, resold)) {
      // The key is copied before the row is moved, since a pair builds its first member before its
      // second.
      buyers.emplace(a.id, std::move(a));
    }
  }
  OccupancyLoader loader(run);
  std::map<std::string, std::string, std::less<>> codes;
  for (const calc::Resource& r : loader.Resources()) codes[r.id] = r.code;
  for (const store::ReportReleaseRow& r : releases) {
    calc::ReleaseInfo info;
    info.id = r.id;
    info.contract_id = r.contract_id;
    info.contract_number = ContractCode(r.contract_kind, r.contract_year, r.contract_number);
    info.vessel_name = name_of(r.vessel_id);
    if (auto it = codes.find(r.resource_id); it != codes.end()) info.berth_code = it->second;
    info.from = r.from_night;
    info.to = r.to_night;
    info.credit = money::Cents(r.credit_cents);
    if (auto it = nights.find(r.resold_allocation_id); it != nights.end()) {
      info.resold_nights = it->second;
    }
    if (auto it = buyers.find(r.resold_allocation_id); it != buyers.end()) {
      const store::ReportAllocationRow& a = it->second;
      // The resold nights above are kept whatever the buyer's contract is, but a resale value is
      // set only for a qualifying one. It is the contract's whole total with its own dates, not a
      // share cut to the release.
      if (calc::Qualifies(a.contract_kind, a.contract_status)) {
        info.resale = calc::ContractValue{money::Cents(a.contract_total_cents),
                                          a.contract_starts_on, a.contract_ends_on};
      }
    }
    in.releases.push_back(std::move(info));
  }
  in.from = p.from;
  in.to = p.to;
  in.today = run.today();
  // Credits and resale values are filled in regardless of the access level; the calculation
  // receives the level beside them.
  in.full = run.access().full;
  in.group_by = p.group_by;
  in.section = p.section;
  return calc::BuildPresences(in);
}

calc::AccrualsResult RunAccruals(Run& run, const Params& p) {
  const store::MarinaScope& scope = run.access().scope;
  PeriodLines lines = Lines(run, p);
  calc::AccrualsInput in;
  in.lines = std::move(lines.lines);
  in.customers = std::move(lines.names);
  // Neither this read nor the charges below is given `p.from`, so contracts and charges from
  // before the period count up to the closing date.
  in.contracts = Contracts(
      store::ReportContracts(run.ctx(), run.tx(), scope, QualifyingStatuses(), p.to, {}));
  for (const store::ReportContractChargeRow& r :
       store::ReportContractCharges(run.ctx(), run.tx(), scope, p.to)) {
    in.contract_charges.push_back(
        calc::ContractCharge{r.contract_id, r.issued_on, money::Cents(r.total_cents)});
  }
  CustomerIDs ids;
  for (const calc::Contract& c : in.contracts) ids.Add(c.customer_id);
  // `emplace` keeps a name that already came with the period's lines and adds only customers known
  // from contracts alone.
  for (auto& [id, name] : run.CustomerNames(ids.ids())) in.customers.emplace(id, name);
  in.from = p.from;
  in.to = p.to;
  in.group_by = p.group_by;
  in.section = p.section;
  in.customer_id = p.customer_id;
  return calc::BuildAccruals(in);
}

// Prices inquiries only with full access. Otherwise the berth list, rules and quoter stay empty,
// and the inquiries go on without category or value.
std::pair<calc::LostDemandResult, calc::Facts> RunLostDemand(Run& run, const Params& p) {
  std::vector<store::Inquiry> rows =
      store::ReportInquiries(run.ctx(), run.tx(), run.access().scope, p.from, p.to);
  calc::LostDemandInput in;
  in.from = p.from;
  in.to = p.to;
  in.full = run.access().full;
  in.group_by = p.group_by;
  in.channel = p.channel;
  in.purpose = p.purpose;

  // `berths` and `rules` keep addresses obtained from the loader until the last inquiry is priced,
  // so it must live as long as they do.
  OccupancyLoader loader(run);
  std::vector<const calc::Resource*> berths;
  std::unique_ptr<pricelist::ReportQuoter> quoter;
  const geo::fit::Rules* rules = nullptr;
  if (in.full) {
    for (const calc::Resource& r : loader.Resources()) {
      if (r.type == "berth") berths.push_back(&r);
    }
    rules = &loader.FitRules();
    // Smallest means area, not length: 1200 by 400 cm (480000) comes before 1000 by 500 cm
    // (500000). Equal areas go by code, so the berth chosen does not depend on the order of the
    // read.
    std::stable_sort(berths.begin(), berths.end(),
                     [](const calc::Resource* a, const calc::Resource* b) {
                       int64_t sa = a->length * a->width, sb = b->length * b->width;
                       if (sa != sb) return sa < sb;
                       return a->code < b->code;
                     });
    quoter = QuoterOf(run);
  }
  in.inquiries.reserve(rows.size());
  for (const store::Inquiry& row : rows) {
    calc::Inquiry q;
    q.id = row.id;
    q.arrival = row.arrival;
    q.departure = row.departure;
    q.outcome = row.outcome;
    q.purpose = row.purpose;
    q.term = row.term;
    q.channel = row.channel;
    q.source = row.source;
    q.loa = row.loa_cm;
    q.beam = row.beam_cm;
    if (quoter) {
      geo::fit::Vessel v;
      v.loa = row.loa_cm;
      v.beam = row.beam_cm;
      if (row.draft_cm > 0) v.draft = row.draft_cm;
      // The departure day is not a night of the stay: arriving on the 10th and leaving on the
      // 14th, the last night is the 13th.
      calendar::Date last = row.departure.AddDays(-1);
      for (const calc::Resource* b : berths) {
        std::optional<geo::fit::Target> t = loader.BerthTarget(b->id);
        if (!t || !geo::fit::Check(v, *t, last, *rules).ok) continue;
        // Set before any quote is tried, so the category remains even when no price can be found.
        q.priced_category = b->category;
        pricelist::ReportQuote quote;
        quote.contract_type = QuotedContractType(row.purpose, row.term);
        quote.arrival = row.arrival;
        quote.departure = row.departure;
        quote.category = b->category;
        quote.berth_length_cm = b->length;
        quote.berth_width_cm = b->width;
        quote.group_ids = b->group_ids;
        quote.loa_cm = row.loa_cm;
        quote.beam_cm = row.beam_cm;
        // The quote is dated at the arrival; the run's today plays no part in the price.
        quote.quoted_on = row.arrival;
        if (!quote.contract_type.empty()) {
          try {
            q.value = calc::OptCents::Of(quoter->Total(run.ctx(), quote));
          } catch (const Error&) {
            // A stay the price list cannot quote stays unpriced; the report goes on.
          }
        }
        // The first fitting berth settles the inquiry, priced or not. A failed quote does not move
        // on to a larger berth, which would value the stay above what it needed.
        break;
      }
    }
    // An inquiry that fits no berth is still passed on, as are those outside the channel and
    // purpose filters, which only the calculation sees.
    in.inquiries.push_back(std::move(q));
  }
  return calc::BuildLostDemand(in);
}

}  // namespace vorlo::report
