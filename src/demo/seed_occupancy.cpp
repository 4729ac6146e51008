// The occupancy step: a season of mooring contracts on the demo harbour, each created at its
// signing instant through the clock application, then the transits, releases, blocks, the
// weekend closure, the vessels out, the quotes and the lost-demand inquiries around today.
// Every choice walks lists in a fixed order and every draw comes from one generator, so two
// runs on empty databases make the same season.
#include "demo/seed_occupancy.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed_lists.h"
#include "domain/contract/inputs.h"
#include "domain/contract/inquiry.h"
#include "domain/contract/quote.h"
#include "domain/contract/service.h"
#include "domain/contract/transit.h"
#include "domain/customer/service.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "domain/presence/service.h"
#include "store/db/db.h"
#include "store/demo_reads.h"

namespace vorlo::demo {

using std::chrono::hours;

namespace {

// The starting point of every demo policy: the annual variants copy it and overwrite some fields,
// so a change here reaches all terms. The schedule counts in months from 3 in steps of 3, three
// times, which puts the instalments at months 3, 6 and 9.
contract::PaymentPolicy BasePolicy() {
  contract::PaymentPolicy pol;
  pol.deposit = contract::DepositPolicy{.bp = 3000, .cents = std::nullopt};
  pol.deposit_due_days = 7;
  pol.schedule = contract::SchedulePolicy{.mode = "interval",
                                          .dates = {},
                                          .every_months = 3,
                                          .count = 3,
                                          .first_due_offset_months = 3,
                                          .due_offset_days = 0};
  pol.issue_days_before_due = 15;
  pol.rounding_unit_cents = 1;
  pol.early_payment = contract::EarlyPaymentPolicy{.discount_bp = 300, .pay_by_offset_days = 15};
  pol.sepa = false;
  return pol;
}

// Gives every day the same share `bp`, so the caller must choose a share that adds up over the
// list: four days at 2500 or two at 5000 both make 10000. Days are month-day strings without a
// year.
contract::SchedulePolicy FixedDates(std::initializer_list<std::string_view> days, int64_t bp) {
  contract::SchedulePolicy s;
  s.mode = "fixed_dates";
  for (std::string_view d : days) s.dates.push_back({std::string(d), bp});
  return s;
}

// Runs `f` once and lets a failure go on up with `what` added to it, so the seeding stops and says
// in which step. Only `Error` gets the label; other exceptions pass through as they are.
template <class F>
void SeedWrapped(std::string_view what, F&& f) {
  try {
    f();
  } catch (const Error& e) {
    throw errors::Wrap(what, e);
  }
}

// The signed result matters: callers negate the draw or add it to day offsets, which unsigned
// arithmetic would wrap. Each call also moves the shared generator on, so adding, dropping or
// reordering a call changes everything drawn after it.
int64_t OccDraw(Rand& rnd, uint64_t n) { return static_cast<int64_t>(rnd.Below(n)); }

// Last means last in the order of `d.allocations`, not latest by date. The pointer looks into `d`
// and lives only as long as that list stays unchanged; it is null when the contract holds no
// berth, as with a contract on an area.
const store::Allocation* LastBerthAllocation(const contract::Detail& d) {
  const store::Allocation* out = nullptr;
  for (const store::Allocation& al : d.allocations) {
    if (al.resource_type == "berth") out = &al;
  }
  return out;
}

}  // namespace

contract::PaymentPolicy seedAnnualPolicy(int64_t n) {
  contract::PaymentPolicy pol = BasePolicy();
  // The double modulo keeps the case between 0 and 3 for a negative `n` too, because `%` keeps the
  // sign in C++: -1 gives -1, then 3. Remainder 0 takes the base policy unchanged.
  switch (((n % 4) + 4) % 4) {
    case 1:
      // Eleven monthly instalments from month 1 end at month 11, so they stay inside a contract of
      // one year.
      pol.deposit = contract::DepositPolicy{.bp = 1000, .cents = std::nullopt};
      pol.issue_days_before_due = 0;
      pol.schedule = contract::SchedulePolicy{.mode = "interval",
                                              .dates = {},
                                              .every_months = 1,
                                              .count = 11,
                                              .first_due_offset_months = 1,
                                              .due_offset_days = 0};
      break;
    case 2:
      pol.issue_days_before_due = 20;
      // Only the schedule and the issue days differ here; the deposit and the early payment terms
      // remain those of the base policy.
      pol.schedule = FixedDates({"03-10", "06-10", "09-10", "11-10"}, 2500);
      break;
    case 3:
      pol.issue_days_before_due = 30;
      pol.schedule = FixedDates({"04-30", "09-30"}, 5000);
      break;
    default:
      break;
  }
  return pol;
}

contract::PolicyInput seedSignedPolicy(std::string_view term, int64_t index) {
  contract::PolicyInput in;
  in.payment = term == "annual" ? seedAnnualPolicy(index) : BasePolicy();
  in.renewal = contract::RenewalPolicy{.tacit = false, .notice_days = 60};
  return in;
}

// A seasonal contract from 1 May is signed on 2 March of that year; a monthly one that started ten
// days ago was signed twelve days ago.
calendar::Date seedSignedOn(std::string_view term, calendar::Date start) {
  if (term == "seasonal") return calendar::Date::FromCivil(start.Year(), 3, 2);
  return start.AddDays(-2);
}

// The first draw gives 3 to 30 days of notice. With today 1 June, an arrival on 30 June and a draw
// of 0, the booking would fall on 27 June, so a second draw of, say, 4 moves it to 28 May. The
// second draw is taken only in that case, so the number of draws depends on the dates.
calendar::Date seedTransitBookedOn(calendar::Date arrival, calendar::Date today, Rand& rnd) {
  calendar::Date booked = arrival.AddDays(-(OccDraw(rnd, 28) + 3));
  if (booked.After(today)) booked = today.AddDays(-OccDraw(rnd, 30));
  return booked;
}

// There is one clock behind `past`, so each call moves the time for everyone holding that
// application. Use the result before calling again with another instant.
app::App& seedOcc::on(Time at) {
  if (!fake || past == nullptr) return *a;
  Time now = a->clock().Now();
  fake->Set(at > now ? now : at);
  return *past;
}

Time seedOcc::signedOn(calendar::Date day) const { return day.Time(loc.get()) + hours(10); }

std::map<std::string, std::string> seedOcc::owners(
    const store::MarinaScope& scope, const std::vector<store::Vessel>& vessels) const {
  std::vector<std::string> ids;
  ids.reserve(vessels.size());
  for (const store::Vessel& v : vessels) ids.push_back(v.id);
  return ownersOf(scope, ids);
}

// A vessel's first row fills its entry and a later owner row replaces it: parties A (not owner), B
// (owner), C (not owner) give B. A vessel without parties gets no entry, so callers test for the
// key before they use `at`.
std::map<std::string, std::string> seedOcc::ownersOf(const store::MarinaScope& scope,
                                                     const std::vector<std::string>& ids) const {
  std::map<std::string, std::string> out;
  for (const store::VesselParty& party : store::PartiesOfVessels(ctx, a->db(), scope, ids)) {
    auto it = out.find(party.vessel_id);
    if (it == out.end()) {
      out.emplace(party.vessel_id, party.customer_id);
    } else if (party.role == "owner") {
      it->second = party.customer_id;
    }
  }
  return out;
}

// The counts are matched by position, so the order of the rows from the store is part of the
// contract; `at` throws if the list is shorter than four. The values are assigned, not added,
// which is why this runs after the other writes.
void seedOcc::count(const store::MarinaScope& scope) {
  std::vector<store::LabeledCount> counts = store::OccupancyRowCounts(ctx, a->db(), scope);
  res->allocations = counts.at(0).count;
  res->berth_rows = counts.at(1).count;
  res->cell_rows = counts.at(2).count;
  res->land_rows = counts.at(3).count;
}

// Asks for a page of one and takes its first item. A failed or empty listing is not remembered, so
// the next call asks again, and the caller gets an empty id instead of an exception.
std::string seedOcc::firstCustomer() {
  if (!firstCust.empty()) return firstCust;
  try {
    customer::SummaryPage page = a->components().customers->List(ctx, *p, m, "", 1, {});
    if (!page.items.empty()) firstCust = page.items[0].id;
  } catch (const Error&) {
  }
  return firstCust;
}

namespace {

// The working sets of one run.
struct OccRun {
  // `run` fills this struct by position, so the order of the fields matters. The two references
  // must outlive the run. The used sets grow only after a contract has been made, so a refused
  // vessel or berth stays available.
  seedOcc& o;
  const std::map<std::string, std::string>& owner_map;
  std::set<std::string> used_vessels;
  std::set<std::string> used_berths;
  // Fit refusals per vessel, added up over all berths it was tried on.
  std::map<std::string, int> fit_refusals;
  std::vector<contract::Detail> annual;

  bool HasOwner(const store::Vessel& v) const { return owner_map.count(v.id) > 0; }
  // After three fit refusals a vessel is passed over. The searches take the first match in a fixed
  // order, so without this limit the same vessel could use up the attempts on berth after berth.
  bool Refused(const store::Vessel& v) const {
    auto it = fit_refusals.find(v.id);
    return it != fit_refusals.end() && it->second >= 3;
  }
  // Compares length and width only, equal sizes included. The contract service has its own fit
  // check and can still refuse a vessel that passes here.
  static bool Fits(const store::Vessel& v, const store::Berth& b) {
    return v.loa_cm <= b.max_loa_cm && v.beam_cm <= b.max_beam_cm;
  }

  // The contract placement: nullopt when a skippable refusal made nothing.
  std::optional<contract::Detail> Place(const store::Berth& b, const store::Vessel& v,
                                        std::string_view term, calendar::Date start,
                                        calendar::Date end, std::vector<contract::ExtraLine> extra,
                                        bool override_fit) {
    // The number of annual contracts made so far. It selects the payment variant and the signing
    // day of the next one, so it counts successes, not attempts.
    const int64_t n = static_cast<int64_t>(annual.size());
    contract::MooringInput in;
    in.term = std::string(term);
    // Throws if the vessel has no customer, so callers filter with `HasOwner` first.
    in.customer_id = owner_map.at(v.id);
    in.vessel_id = v.id;
    in.starts_on = start;
    in.ends_on = end;
    // `ends_on` is the day after the last night: a contract from 1 January to the next 1 January
    // occupies the berth up to 31 December.
    in.placements.push_back(contract::Segment{
        .resource_type = "berth", .resource_id = b.id, .first = start, .last = end.AddDays(-1)});
    in.extras = std::move(extra);
    in.policy = seedSignedPolicy(term, n);
    in.activate = true;
    if (override_fit) in.fit_override = contract::FitOverrideInput{.reason = "misure in deroga"};
    // Spreads the signings of 200 annual contracts over the first half of January using integer
    // division: n = 0 gives 2 January, n = 100 gives 9 January and n = 199 gives 16 January.
    const calendar::Date signed_on =
        term == "annual" ? calendar::Date::FromCivil(start.Year(), 1, 1).AddDays(15 * n / 200 + 1)
                         : seedSignedOn(term, start);
    try {
      // The clock is set just before the call, so the contract is created at its signing instant,
      // or at the real now if that instant is still ahead.
      contract::Detail d =
          o.on(o.signedOn(signed_on)).components().contracts->CreateContract(o.ctx, o.p, o.m, in);
      used_vessels.insert(v.id);
      used_berths.insert(b.id);
      return d;
    } catch (const Error& e) {
      // The refusal is counted before the error is sorted, since the count is what retires the
      // vessel later. An error that is not skippable leaves through the rethrow and ends the run.
      if (errors::Is(e, occupancy::kErrFitBlocked)) ++fit_refusals[v.id];
      if (seedSkippable(e)) return std::nullopt;
      throw;
    }
  }
};

}  // namespace

void seedOcc::run(const store::MarinaScope& scope, const std::vector<store::Berth>& berths,
                  const std::map<std::string, std::string>& owner_map,
                  const std::vector<store::DynamicArea>& areas,
                  const std::vector<store::LandResource>& lands,
                  const std::vector<store::Vessel>& vessels) {
  const int year = today.Year();
  const calendar::Date jan1 = calendar::Date::FromCivil(year, 1, 1);
  const calendar::Date next_jan1 = calendar::Date::FromCivil(year + 1, 1, 1);

  std::vector<const store::Berth*> order;
  // One shuffle serves the annual loop, the shorter contracts and the list of free berths. It is
  // the first use of the generator in the run, and the pointers need `berths` to stay unchanged.
  for (int i : rnd.Perm(static_cast<int>(berths.size()))) order.push_back(&berths[i]);
  std::vector<const store::LandResource*> parkings;
  for (const store::LandResource& l : lands) {
    if (l.kind == "parking") parkings.push_back(&l);
  }
  OccRun st{*this, owner_map, {}, {}, {}, {}};

  // Annual contracts, with an occasional slightly long vessel placed by override.
  int overrides = 0;
  for (const store::Berth* b : order) {
    if (st.annual.size() >= 200) break;
    // Vessels already refused on this berth. The set is new for each berth, so a vessel refused
    // here can still be tried on the next one.
    std::set<std::string> tried;
    for (int attempt = 0; attempt < 6; ++attempt) {
      const size_t n = st.annual.size();
      // The override is due when 59, 119 or 179 contracts exist, that is for the 60th, 120th and
      // 180th. Only the first attempt on a berth may use it; if that is refused, the following
      // attempts look for a vessel that fits.
      bool override_fit = overrides < 3 && n % 60 == 59 && attempt == 0;
      auto eligible = [&](const store::Vessel& v) {
        return st.used_vessels.count(v.id) == 0 && tried.count(v.id) == 0 && !st.Refused(v) &&
               st.HasOwner(v);
      };
      const store::Vessel* pick = nullptr;
      if (override_fit) {
        for (const store::Vessel& v : vessels) {
          // Too long by 1 to 50 cm, but not too wide: a berth for 1200 cm takes a vessel of 1201
          // to 1250 cm here.
          if (eligible(v) && v.loa_cm > b->max_loa_cm && v.loa_cm <= b->max_loa_cm + 50 &&
              v.beam_cm <= b->max_beam_cm) {
            pick = &v;
            break;
          }
        }
        // Without such a vessel the berth falls back to the ordinary search, and the flag must be
        // cleared so that no override reason is sent or counted.
        if (pick == nullptr) override_fit = false;
      }
      if (pick == nullptr) {
        for (const store::Vessel& v : vessels) {
          if (eligible(v) && OccRun::Fits(v, *b)) {
            pick = &v;
            break;
          }
        }
      }
      // No vessel is left for this berth, so more attempts would find none either. The berth stays
      // unused and is offered again to the shorter contracts.
      if (pick == nullptr) break;
      tried.insert(pick->id);
      std::vector<contract::ExtraLine> extra;
      // The first thirty annual contracts each take a parking of their own. As `n` rises only on
      // success, a refused attempt leaves `parkings[n]` to the next one.
      if (n < 30 && n < parkings.size()) {
        extra.push_back(contract::ExtraLine{.land_resource_id = parkings[n]->id, .item_id = ""});
      }
      std::optional<contract::Detail> d;
      SeedWrapped("annual contract", [&] {
        d = st.Place(*b, *pick, "annual", jan1, next_jan1, std::move(extra), override_fit);
      });
      if (d) {
        // Growing this list is what advances `n`, and with it the signing day, the payment variant
        // and the parking of the next contract.
        st.annual.push_back(std::move(*d));
        ++res->contracts;
        if (override_fit) ++overrides;
        break;
      }
    }
  }

  // Twelve seasonal contracts, then six monthly ones from ten days ago.
  int seasonal = 0, monthly = 0;
  for (const store::Berth* b : order) {
    if (seasonal >= 12 && monthly >= 6) break;
    // Berths taken by the annual loop are passed over. Each remaining berth gets one attempt here,
    // not six; after a refusal the loop goes on to the next berth and may pick the same vessel
    // again.
    if (st.used_berths.count(b->id) > 0) continue;
    const store::Vessel* pick = nullptr;
    for (const store::Vessel& v : vessels) {
      if (st.used_vessels.count(v.id) == 0 && !st.Refused(v) && st.HasOwner(v) &&
          OccRun::Fits(v, *b)) {
        pick = &v;
        break;
      }
    }
    if (pick == nullptr) continue;
    // The monthly contracts begin only once all twelve seasonal ones exist, because a refusal does
    // not raise the counter.
    const bool is_seasonal = seasonal < 12;
    const calendar::Date start =
        is_seasonal ? calendar::Date::FromCivil(year, 5, 1) : today.AddDays(-10);
    // Both ends are the day after the last night, so the season's last night is 30 September. The
    // monthly default is dereferenced directly and must therefore have a value.
    const calendar::Date end = is_seasonal ? calendar::Date::FromCivil(year, 10, 1)
                                           : *contract::DefaultEndsOn("monthly", start);
    std::optional<contract::Detail> d;
    SeedWrapped("seasonal/monthly contract", [&] {
      d = st.Place(*b, *pick, is_seasonal ? "seasonal" : "monthly", start, end, {}, false);
    });
    if (!d) continue;
    ++(is_seasonal ? seasonal : monthly);
    ++res->contracts;
  }

  // Two annual placements on the first linear area.
  if (!areas.empty()) {
    const store::DynamicArea& area = areas.front();
    const int64_t from_cm = area.from_cm.value_or(0);
    const int64_t offsets[] = {100, 1500};
    for (int i = 0; i < 2; ++i) {
      const store::Vessel* pick = nullptr;
      for (const store::Vessel& v : vessels) {
        // The length limit belongs with the offsets above: from 0 the two positions come out at
        // 100 and 1510, which is 1410 apart and so more than the longest vessel allowed.
        if (st.used_vessels.count(v.id) == 0 && st.HasOwner(v) && v.loa_cm <= 1400) {
          pick = &v;
          break;
        }
      }
      if (pick == nullptr) continue;
      contract::MooringInput in;
      in.term = "annual";
      in.customer_id = owner_map.at(pick->id);
      in.vessel_id = pick->id;
      in.starts_on = jan1;
      in.ends_on = next_jan1;
      in.activate = true;
      // The division and multiplication by 10 bring the position down to a multiple of 10: with
      // `from_cm` 5 the first is 105, placed at 100, and the second 1515, placed at 1510.
      in.placements.push_back(
          contract::Segment{.resource_type = "dynamic_area",
                            .resource_id = area.id,
                            .x = (from_cm + offsets[i] + (i == 1 ? 10 : 0)) / 10 * 10,
                            .first = jan1,
                            .last = calendar::Date::FromCivil(year, 12, 31)});
      in.policy = seedSignedPolicy("annual", i);
      bool made = seedTry("area contract", [&] {
        // Signed on 17 January, one day after the last possible signing of the berth contracts.
        // These contracts are not added to `st.annual`, so the releases and the vessels out do not
        // draw on them.
        on(signedOn(jan1.AddDays(16))).components().contracts->CreateContract(ctx, p, m, in);
      });
      if (made) {
        st.used_vessels.insert(pick->id);
        ++res->contracts;
      }
    }
  }

  // What the contract loops left over, still in shuffled order. The transits, blocks, closure and
  // quotes all choose from this list.
  std::vector<const store::Berth*> free;
  for (const store::Berth* b : order) {
    if (st.used_berths.count(b->id) == 0) free.push_back(b);
  }
  // The order of these steps fixes the season: they share one generator, and each places its stays
  // around what the earlier ones have occupied. The count comes last to include all of them.
  transits(free);
  releases(st.annual);
  extras(free, st.annual, owner_map, st.used_vessels, vessels);
  count(scope);
}

contract::TransitInput seedOcc::transitInput(const store::Berth& b, std::string name,
                                             int64_t loa_draw, std::string_view hull_type,
                                             calendar::Date arrival, calendar::Date departure) {
  // A draw of 900 asks for 1500 cm; on a berth of 1200 cm the boat becomes 1200 long and 400 wide,
  // or narrower if the berth is. The 200 cm minimum width matters only on berths shorter than 6 m,
  // where a third of the length falls below it.
  const int64_t loa = std::min<int64_t>(loa_draw + 600, b.max_loa_cm);
  contract::TransitInput in;
  in.new_vessel = contract::NewVesselInput{
      .name = std::move(name),
      .loa_cm = loa,
      .beam_cm = std::min<int64_t>(std::max<int64_t>(loa / 3, 200), b.max_beam_cm),
      .hull_type = std::string(hull_type),
      .draft_cm = std::nullopt};
  in.customer_id = firstCustomer();
  in.arrival = arrival;
  in.departure = departure;
  in.placements.push_back(contract::Segment{
      .resource_type = "berth", .resource_id = b.id, .first = arrival, .last = departure.AddDays(-1)});
  return in;
}

void seedOcc::transits(const std::vector<const store::Berth*>& free) {
  if (free.empty()) return;
  // The window runs from 20 days ago to 30 days ahead, cut to the current year. On 10 January it
  // is 1 January to 9 February, 39 days, and the arrival draw below 38 reaches 7 February at the
  // latest.
  calendar::Date until = today.AddDays(30);
  if (yearEnd.Before(until)) until = yearEnd;
  calendar::Date from = today.AddDays(-20);
  if (from.Year() < today.Year()) from = calendar::Date::FromCivil(today.Year(), 1, 1);
  const int64_t days = from.DaysUntil(until);
  // The arrival is drawn below `days - 1`, which has to be at least 1.
  if (days <= 1) return;
  int unconfirmed = 0, cancelled = 0, no_shows = 0;
  contract::Service& contracts = *a->components().contracts;
  // Berths and dates are drawn without looking at what is taken, so some attempts are refused; 400
  // tries leave room to reach 140. The boat number follows the attempts, so refused ones leave
  // gaps in the numbering.
  for (int l = 0; l < 400 && res->transits < 140; ++l) {
    const int64_t nights = OccDraw(rnd, 5) + 1;
    const calendar::Date arrival = from.AddDays(OccDraw(rnd, static_cast<uint64_t>(days - 1)));
    calendar::Date departure = arrival.AddDays(nights);
    // The last night may be `until` itself. Arrivals are at least two days before it, so even a
    // shortened stay keeps three nights.
    if (until.AddDays(1).Before(departure)) departure = until.AddDays(1);
    const store::Berth& b = *free[static_cast<size_t>(OccDraw(rnd, free.size()))];
    contract::TransitInput in = transitInput(
        b, fmt::format("{} {}", kTransitBoatNames[static_cast<size_t>(l) % 20], l + 1),
        OccDraw(rnd, 1400), "monohull_sail", arrival, departure);
    contract::Service* by = &contracts;
    // The first six future arrivals stay without confirmation and are created through the live
    // application. All others are confirmed and booked on an earlier day through the clock
    // application.
    const bool open = arrival.After(today) && unconfirmed < 6;
    if (!open) {
      in.confirm = contract::ManualConfirmation{.reference = "demo", .pay_at_departure = false};
      const calendar::Date booked = seedTransitBookedOn(arrival, today, rnd);
      by = on(booked.Time(loc.get()) + hours(11)).components().contracts.get();
    }
    std::optional<contract::Detail> d;
    if (!seedTry("transit", [&] { d = by->CreateTransit(ctx, p, m, std::move(in)); })) continue;
    ++res->transits;
    if (open) {
      ++unconfirmed;
      continue;
    }
    // The state changes go through the live service, with the version the creation returned. Of
    // the confirmed future stays three are cancelled and the rest left as booked; of those
    // arriving up to today two become no-shows and the others get their presence events.
    if (arrival.After(today)) {
      if (cancelled >= 3) continue;
      if (seedTry("transit state", [&] {
            contracts.EndTransit(ctx, p, m, d->row.id, d->row.version, "cancel", "");
          })) {
        // Counted only on success, so after a refusal the next matching transit is tried instead.
        ++cancelled;
      }
    } else if (no_shows < 2) {
      if (seedTry("transit state", [&] {
            contracts.EndTransit(ctx, p, m, d->row.id, d->row.version, "no_show", "");
          })) {
        ++no_shows;
      }
    } else {
      seedTry("transit state", [&] { arriveDepart(*d, arrival, departure); });
    }
  }
}

void seedOcc::arriveDepart(const contract::Detail& d, calendar::Date arrival,
                           calendar::Date departure) {
  std::shared_ptr<const calendar::Location> rome;
  try {
    rome = calendar::LoadLocation("Europe/Rome");
  } catch (const Error&) {
  }
  presence::Service& presence = *a->components().presence;
  // An event is never later than the live clock: for an arrival today, seeded at 09:00, the 15:00
  // event is recorded at 09:00.
  auto at = [&](calendar::Date day, int hour) {
    Time t = day.Time(rome.get()) + hours(hour);
    Time now = a->clock().Now();
    return now < t ? now : t;
  };
  presence::Input in;
  in.vessel_id = d.row.vessel_id;
  in.event = "arrived";
  in.at = at(arrival, 15);
  // The arrival has to be recorded before the departure. An error leaves through the caller's
  // `seedTry`, and an arrival recorded by then stays counted.
  presence.Record(ctx, *p, m, in);
  ++res->presences;
  // A boat due to leave today gets no departure and so remains in the harbour.
  if (departure.Before(today)) {
    in.event = "departed";
    in.at = at(departure, 10);
    presence.Record(ctx, *p, m, in);
    ++res->presences;
  }
}

void seedOcc::releases(const std::vector<contract::Detail>& annual) {
  int resales = 0;
  // Takes every seventh annual contract, which spreads the releases over the list. A skipped or
  // refused one is not retried; the loop simply moves on until ten are made.
  for (size_t i = 0; i < annual.size() && res->releases < 10; i += 7) {
    const store::Allocation* al = LastBerthAllocation(annual[i]);
    if (al == nullptr) continue;
    // Starts 1 to 10 days from now. `to` is the last released night, 2 to 7 days after `from`, so
    // a release covers 3 to 8 nights. Both draws come before the range check, so a skipped
    // contract uses them too.
    const calendar::Date from = today.AddDays(OccDraw(rnd, 10) + 1);
    const calendar::Date to = from.AddDays(OccDraw(rnd, 6) + 2);
    if (to.After(al->last_night) || to.After(yearEnd)) continue;
    if (!seedTry("release", [&] {
          a->components().occupancy->CreateRelease(ctx, *p, m, al->id, from, to, "customer_phone",
                                                   "");
        })) {
      continue;
    }
    ++res->releases;
    // Only the first four successful resales are made; later releases leave their berth open.
    if (resales >= 4) continue;
    contract::TransitInput in;
    in.new_vessel = contract::NewVesselInput{.name = fmt::format("Ospite {}", resales + 1),
                                             .loa_cm = 900,
                                             .beam_cm = 300,
                                             .hull_type = "monohull_motor",
                                             .draft_cm = std::nullopt};
    in.customer_id = firstCustomer();
    in.arrival = from;
    // The guest stays exactly the released nights, on the owner's own berth: the departure is the
    // morning after `to`.
    in.departure = to.AddDays(1);
    in.placements.push_back(contract::Segment{
        .resource_type = "berth", .resource_id = al->resource_id, .first = from, .last = to});
    in.confirm = contract::ManualConfirmation{};
    if (seedTry("resale",
                [&] { a->components().contracts->CreateTransit(ctx, p, m, std::move(in)); })) {
      ++res->transits;
      ++resales;
    }
  }
}

void seedOcc::extras(const std::vector<const store::Berth*>& free,
                     const std::vector<contract::Detail>& annual,
                     const std::map<std::string, std::string>& owner_map,
                     const std::set<std::string>& used_vessels,
                     const std::vector<store::Vessel>& vessels) {
  app::Components& c = a->components();

  // Maintenance blocks on the last free berths.
  int blocks = 0;
  // Works back from the end of the list, while the quotes start at its front, which keeps the two
  // apart as long as the list is long enough. The start moves with `i`: the last berth from today
  // + 2, the one before it from today + 3.
  for (size_t i = 0; i < free.size() && blocks < 5; ++i) {
    const store::Berth& b = *free[free.size() - 1 - i];
    occupancy::BlockInput in;
    in.resource_type = "berth";
    in.resource_id = b.id;
    in.from = today.AddDays(static_cast<int64_t>(i) + 2);
    in.to = in.from.AddDays(3);
    in.reason = "Lavori alla colonnina";
    if (seedTry("block", [&] { c.occupancy->CreateBlock(ctx, *p, m, in); })) ++blocks;
  }

  // The coming weekend's closure of one "E-" berth.
  for (const store::Berth* b : free) {
    if (b->code.size() <= 2 || b->code.compare(0, 2, "E-") != 0) continue;
    // ISO weekdays run from Monday 1 to Sunday 7. Monday gives 12 % 7 = 5 days ahead, Saturday 0,
    // meaning today, and Sunday 6.
    const calendar::Date saturday = today.AddDays((13 - today.ISOWeekday()) % 7);
    occupancy::ClosureInput in{.scope_type = "resource",
                               .scope_id = b->id,
                               .resource_type = "berth",
                               .from = saturday,
                               .to = saturday.AddDays(1),
                               .reason = "Regata sociale"};
    seedTry("closure", [&] { c.occupancy->CreateClosure(ctx, *p, m, in); });
    // Only the first matching berth is tried, even when its closure is refused.
    break;
  }

  // Annual contract vessels that left and are expected back.
  int out = 0;
  for (const contract::Detail& d : annual) {
    if (out >= 25) break;
    presence::Input in;
    in.vessel_id = d.row.vessel_id;
    in.event = "departed";
    // Left 1 to 48 hours ago and expected back 3 to 22 days from today. Both draws are taken for
    // every vessel tried, also when the record is refused.
    in.at = a->clock().Now() - hours(OccDraw(rnd, 48) + 1);
    in.expected_return_on = today.AddDays(OccDraw(rnd, 20) + 3);
    if (seedTry("vessel out", [&] { c.presence->Record(ctx, *p, m, in); })) {
      ++out;
      ++res->presences;
    }
  }

  // Transit quotes for five days from now, on berths never offered twice.
  std::vector<const store::Vessel*> candidates;
  // Vessels without a contract come first and those with one follow only as a reserve. Both groups
  // need a customer, since the quote looks it up with `at`.
  for (const store::Vessel& v : vessels) {
    if (used_vessels.count(v.id) == 0 && owner_map.count(v.id) > 0) candidates.push_back(&v);
  }
  for (const store::Vessel& v : vessels) {
    if (used_vessels.count(v.id) > 0 && owner_map.count(v.id) > 0) candidates.push_back(&v);
  }
  calendar::Date stay_from = today.AddDays(5);
  // Keeps the stay inside the year: on 23 December it starts on the 28th, but on the 24th it would
  // start on the 29th, so it starts today instead.
  if (stay_from.After(yearEnd.AddDays(-3))) stay_from = today;
  const calendar::Date stay_to = stay_from.AddDays(2);
  std::set<std::string> offered;
  int quotes = 0;
  for (const store::Vessel* v : candidates) {
    if (res->quotes >= 8) break;
    std::vector<contract::QuoteOptionInput> options;
    // Multihulls get no options and are therefore passed over below.
    if (v->hull_type != "catamaran" && v->hull_type != "trimaran") {
      for (const store::Berth* b : free) {
        if (options.size() >= 2) break;
        if (offered.count(b->id) > 0 || b->max_loa_cm < v->loa_cm || b->max_beam_cm < v->beam_cm) {
          continue;
        }
        // Marked when put into an option, not when the quote succeeds, so the berths of a refused
        // quote are not offered again.
        offered.insert(b->id);
        contract::QuoteOptionInput opt;
        // The first three quotes hold their berths; the later ones only propose them.
        opt.hold = quotes < 3;
        opt.placements.push_back(contract::Segment{.resource_type = "berth",
                                                   .resource_id = b->id,
                                                   .first = stay_from,
                                                   .last = stay_to.AddDays(-1)});
        options.push_back(std::move(opt));
      }
    }
    if (options.empty()) continue;
    contract::QuoteInput in;
    in.kind = "transit";
    in.customer_id = owner_map.at(v->id);
    in.vessel_id = v->id;
    in.starts_on = stay_from;
    in.ends_on = stay_to;
    in.valid_until = today.AddDays(3);
    in.options = std::move(options);
    std::optional<contract::QuoteDetail> q;
    if (!seedTry("quote", [&] { q = c.contracts->CreateQuote(ctx, p, m, std::move(in)); })) {
      continue;
    }
    ++res->quotes;
    // The number decides the quote's fate: 0 and 1 are sent, 2 is accepted on its first option, 3
    // is declined, and 4 to 7 stay as created. A refused quote does not use up a number.
    const int nth = quotes++;
    seedTry("quote state", [&] {
      if (nth < 2) {
        c.contracts->QuoteAction(ctx, p, m, q->row.id, q->row.version, "send", "");
      } else if (nth == 2 && !q->options.empty()) {
        c.contracts->AcceptQuote(ctx, p, m, q->row.id, q->row.version,
                                 contract::AcceptInput{.option_id = q->options[0].row.id});
      } else if (nth == 3) {
        c.contracts->QuoteAction(ctx, p, m, q->row.id, q->row.version, "decline", "");
      }
    });
  }

  // Lost demand: twelve inquiries within the next twenty days.
  static constexpr std::string_view kSources[] = {"phone", "email", "desk"};
  static constexpr std::string_view kOutcomes[] = {"declined_no_space", "open", "declined_size",
                                                   "lost"};
  for (int g = 0; g < 12; ++g) {
    contract::InquiryInput in;
    in.purpose = "transit";
    in.source = std::string(kSources[g % 3]);
    in.arrival = today.AddDays(OccDraw(rnd, 20));
    in.departure = in.arrival.AddDays(OccDraw(rnd, 4) + 1);
    in.loa_cm = OccDraw(rnd, 1500) + 1000;
    in.beam_cm = OccDraw(rnd, 200) + 350;
    // The first six all lack space; after that the index modulo 4 chooses. The twelve come out as
    // seven without space, two of the wrong size, two lost and one open, at number 9.
    in.outcome = std::string(g < 6 ? kOutcomes[0] : kOutcomes[g % 4]);
    if (seedTry("inquiry", [&] { c.contracts->CreateInquiry(ctx, p, m, in); })) {
      ++res->inquiries;
    }
  }
}

void seedOccupancy(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  // Makes the step repeatable: a harbour that already has a contract is left untouched, including
  // its counters.
  if (store::CountContracts(ctx, a.db(), scope) > 0) return;
  app::Components& c = a.components();
  if (!c.contracts || !c.occupancy || !c.presence) return;
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const Time now = a.clock().Now();
  // `o.past` below is a plain pointer into this object, so it must live until `run` has returned.
  ClockApp clock_app = seedClockApp(ctx, a, now);

  seedOcc o;
  o.a = &a;
  o.ctx = ctx;
  o.p = &p;
  o.m = r.marina_id;
  // The day is taken in the marina's zone, from the same `now` as the clock application: 22:30 UTC
  // on 31 May is already 1 June in a zone two hours ahead.
  o.today = calendar::In(now, loc.get());
  o.yearEnd = calendar::Date::FromCivil(o.today.Year(), 12, 31);
  o.res = &r;
  o.past = clock_app.app.get();
  o.fake = clock_app.clock;
  o.loc = loc;

  store::SeedResourceLists resources = store::SeedResources(ctx, a.db(), scope);
  std::vector<store::Vessel> vessels = store::AllVessels(ctx, a.db(), scope);
  // Needs `o.a` and `o.ctx`, so the record is filled in before this look-up.
  std::map<std::string, std::string> owner_map = o.owners(scope, vessels);
  if (resources.berths.empty() || vessels.empty()) return;
  o.run(scope, resources.berths, owner_map, resources.areas, resources.lands, vessels);
}

}  // namespace vorlo::demo
