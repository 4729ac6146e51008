// The history step: the previous year of the demo marina. Its price list on 1 December two
// years back; contracts of the previous year on most berths that carry an annual or seasonal
// contract this year, signed in January and March; a year of transits with their arrivals,
// departures and a few no-shows; and the previous year's instalments issued day by day and
// mostly paid week by week. Every record is made through a clock application moved to the
// instant an office would have done the work, so the services stamp it with that instant.
#include "demo/seed_history.h"
#include "demo/seed_money.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed_lists.h"
#include "demo/seed_occupancy.h"
#include "demo/seed_pricing.h"
#include "domain/catalog/service.h"
#include "domain/contract/service.h"
#include "domain/payment/service.h"
#include "domain/presence/service.h"
#include "domain/pricelist/service.h"
#include "store/collections.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/installments.h"
#include "store/organizations.h"

namespace vorlo::demo {

using std::chrono::hours;

namespace {

// The two kinds of contracts of the previous year, in this order.
struct HistoryKind {
  // The two month columns differ on purpose: placements_month selects this year's contracts to
  // copy from, while start_month and end_month date the copies one year earlier.
  std::string_view term;
  int placements_month;  // of the current year: the current contracts starting on its 1st
  int start_month;
  int end_month;        // the contract ends on the 1st of it (the last night the day before)
  int end_year_offset;  // 1: the end lies in the current year
  int64_t share;        // a draw below 100 keeps the placement when below this
};
// With a current year of 2025, the annual row gives 1 January 2024 to 1 January 2025 and the
// seasonal row 1 May to 1 October 2024. Annual stands first, so its berths are already taken when
// the seasonal row is worked through.
constexpr HistoryKind kHistoryKinds[] = {
    {"annual", 1, 1, 1, 1, 88},
    {"seasonal", 5, 5, 10, 0, 75},
};

// The transfer is listed twice so that an even draw of four picks it half the time; the bound of
// that draw must match the number of entries.
constexpr std::string_view kHistoryMethods[] = {"bank_transfer", "bank_transfer", "card_pos",
                                                "cheque"};

// Refused or unsuitable attempts count here too, so the loop ends even when the berths cannot hold
// kHistoryTransitMax stays.
constexpr int kHistoryTransitAttempts = 720;
constexpr int kHistoryTransitMax = 240;
constexpr int kHistoryNoShowsMax = 3;

// `n` must be positive: a negative value would turn into a huge unsigned bound in the cast.
int64_t Draw(Rand& rnd, int64_t n) {
  return static_cast<int64_t>(rnd.Below(static_cast<uint64_t>(n)));
}

}  // namespace

std::optional<contract::PolicyInput> seedPolicyOf(std::string_view stored_policy) {
  contract::Policy pol;
  try {
    pol = contract::DecodePolicy(stored_policy);
  } catch (const Error&) {
    return std::nullopt;
  }
  // A renewal clause without a payment policy is not carried over on its own; the contract then
  // gets no policy at all.
  if (!pol.payment) return std::nullopt;
  contract::PolicyInput in;
  in.payment = pol.payment;
  in.renewal = pol.renewal;
  return in;
}

contract::MooringInput seedMooringInput(std::string_view term, std::string_view customer_id,
                                        std::string_view vessel_id, std::string_view berth_id,
                                        calendar::Date starts_on, calendar::Date ends_on) {
  contract::MooringInput in;
  in.term = std::string(term);
  in.customer_id = std::string(customer_id);
  in.vessel_id = std::string(vessel_id);
  in.starts_on = starts_on;
  in.ends_on = ends_on;
  // `ends_on` is the day of leaving while a segment's `last` is an occupied night, hence the day
  // less: 1 May to 1 October is one segment whose last night is 30 September.
  in.placements.push_back(contract::Segment{.resource_type = "berth",
                                            .resource_id = std::string(berth_id),
                                            .first = starts_on,
                                            .last = ends_on.AddDays(-1)});
  in.activate = true;
  return in;
}

void seedPreviousPriceList(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view marina_id, int year) {
  std::map<std::string, std::string> items;
  for (const catalog::Item& it :
       a.components().catalog->ListItems(ctx, p, marina_id, "", 200, {}).items) {
    items[it.code] = it.id;
  }
  pricelist::SaveRequest doc = seedListDoc(year, items);
  // The document's own contract types are also used for the creation, so a new draft starts with
  // the types that the save then writes. A list already past its draft is left as it is.
  seedActiveList(ctx, a, p, marina_id, doc, doc.contract_types, "price list");
}

void seedHistoryPayments(const Context& ctx, app::App& a, const auth::Principal& p,
                         const store::MarinaScope& scope, std::set<std::string>& paid,
                         calendar::Date day, calendar::Date year_start, Rand& rnd, SeedResult& r) {
  for (const store::Charge& ch : store::OpenPositiveCharges(ctx, a.db(), scope, "", std::nullopt)) {
    // A charge that is not yet due is passed over without entering `paid`, so a later weekly run
    // still looks at it.
    if (paid.count(ch.id) > 0 || ch.customer_id.empty() || !ch.issued_on.Before(year_start) ||
        ch.due_on.After(day)) {
      continue;
    }
    // Marked before the draw, so a charge that the draw leaves unpaid is not drawn again the next
    // week; otherwise the unpaid 8 in 100 would shrink with each run.
    paid.insert(ch.id);
    if (Draw(rnd, 100) >= 92) continue;
    const int64_t amount = ch.ResidualCents();
    if (amount <= 0) continue;
    payment::RecordInput in;
    in.customer_id = ch.customer_id;
    in.kind = "payment";
    in.method = std::string(kHistoryMethods[Draw(rnd, 4)]);
    in.amount = amount;
    // The later of the two days, so money is not received before the charge exists: issued on 20
    // March and due on 15 March gives 20 March.
    in.received_on = ch.issued_on.After(ch.due_on) ? ch.issued_on : ch.due_on;
    // The one match takes the whole payment, so nothing of it is left unassigned.
    in.matches = std::vector<payment::MatchInput>{{.charge_id = ch.id, .amount = amount}};
    seedWrapped("history payment",
                [&] { return a.components().payments->Record(ctx, p, scope.ID(), in); });
    ++r.history_payments;
  }
}

void seedOcc::historyTransits(clock::Fake& clock,
                              const std::function<Time(calendar::Date, int)>& at,
                              const std::vector<const store::Berth*>& berths, calendar::Date from,
                              Time now) {
  if (berths.empty()) return;
  const int c = from.Year();
  struct Window {
    calendar::Date first, last;
  };
  const Window peak{calendar::Date::FromCivil(c, 6, 1), calendar::Date::FromCivil(c, 9, 30)};
  // This window lies around the day a year ago, from 20 days before it to 30 days after, and is
  // cut at the year's end so that arrivals stay in the previous year.
  Window near{from.AddDays(-20), from.AddDays(30)};
  if (near.last.After(yearEnd)) near.last = yearEnd;
  // Leaving on 1 January still means that the last night is 31 December.
  const calendar::Date last_departure = yearEnd.AddDays(1);

  contract::Service& contracts = *a->components().contracts;
  presence::Service& presence = *a->components().presence;
  int k = 0, no_shows = 0;
  for (int i = 0; i < kHistoryTransitAttempts && k < kHistoryTransitMax; ++i) {
    // Of every twelve attempts, seven use the window around `from` and five the summer.
    const Window& w = i % 12 < 7 ? near : peak;
    const int64_t f = w.first.DaysUntil(w.last);
    // Below two days the bound `f - 1` of the arrival draw would be zero or negative. The summer
    // has f = 121, so the offset is 0 to 119 and the latest arrival 28 September.
    if (f < 2) continue;
    const int64_t s = Draw(rnd, 6);
    const calendar::Date arrival = w.first.AddDays(Draw(rnd, f - 1));
    // The draw of 0 to 5 becomes a stay of one to six nights, shortened when it would run past the
    // year's end.
    calendar::Date departure = arrival.AddDays(s + 1);
    if (departure.After(last_departure)) departure = last_departure;
    // Only stays whose departure at 10 has already passed are made, so both presence events lie
    // before the real present.
    if (!departure.After(arrival) || !(at(departure, 10) < now)) continue;
    const store::Berth& b =
        *berths[static_cast<size_t>(Draw(rnd, static_cast<int64_t>(berths.size())))];
    const int64_t v = Draw(rnd, 1400);
    const int64_t hull = Draw(rnd, 3);
    // Arrivals are drawn in no date order, so the clock may jump back here from the previous
    // stay's departure.
    clock.Set(at(seedTransitBookedOn(arrival, today, rnd), 11));

    // The attempt number in the name keeps boats apart when the twenty names come round again:
    // attempts 0 and 20 share a name but end in 200 and 220.
    contract::TransitInput in = transitInput(
        b, fmt::format("{} {}", kTransitBoatNames[static_cast<size_t>(i + 7) % 20], i + 200), v,
        hull == 0 ? "monohull_motor" : "monohull_sail", arrival, departure);
    in.confirm = contract::ManualConfirmation{.reference = "demo", .pay_at_departure = false};
    std::optional<contract::Detail> d;
    // A skippable refusal costs only this attempt; `d` is filled just on success and must not be
    // read before this check.
    if (!seedTry("history transit",
                 [&] { d = contracts.CreateTransit(ctx, p, m, std::move(in)); })) {
      continue;
    }
    ++res->history_transits;
    ++k;
    // Attempts 40, 81, 122 and so on are candidates, if their transit was created. The mark is set
    // the morning after the missed arrival, and the stay gets no presence events.
    if (no_shows < kHistoryNoShowsMax && i % 41 == 40) {
      clock.Set(at(arrival.AddDays(1), 9));
      seedTry("history no-show",
              [&] { contracts.MarkNoShow(ctx, p, m, d->row.id, d->row.version); });
      ++no_shows;
      continue;
    }
    presence::Input ev;
    ev.vessel_id = d->row.vessel_id;
    ev.event = "arrived";
    clock.Set(at(arrival, 15));
    // Without a recorded arrival the departure is not attempted.
    if (!seedTry("history presence", [&] { presence.Record(ctx, *p, m, ev); })) continue;
    ++res->presences;
    ev.event = "departed";
    clock.Set(at(departure, 10));
    if (!seedTry("history presence", [&] { presence.Record(ctx, *p, m, ev); })) continue;
    ++res->presences;
  }
}

void seedHistory(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& comps = a.components();
  if (!comps.contracts || !comps.presence || !comps.price_lists) return;
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, a.db(), r.marina_id);
  std::shared_ptr<const calendar::Location> loc =
      calendar::LoadLocation(store::MarinaTimezone(ctx, a.db(), scope));
  const Time now = a.clock().Now();
  const calendar::Date today = calendar::In(now, loc.get());
  const int year = today.Year();
  const int prev = year - 1;
  const calendar::Date year_start = calendar::Date::FromCivil(year, 1, 1);
  const calendar::Date prev_start = calendar::Date::FromCivil(prev, 1, 1);
  // A contract that starts before this year shows that the history is there, so a repeated run
  // adds nothing.
  if (store::CountContractsBefore(ctx, a.db(), scope, year_start) > 0) return;
  if (store::CountContracts(ctx, a.db(), scope) == 0) return;

  auto at = [&](calendar::Date day, int h) { return day.Time(loc.get()) + hours(h); };
  // 31 days before 1 January is 1 December. From here on the work that must carry a past date goes
  // through `pa`, while `a` keeps the real clock.
  ClockApp past = seedClockApp(ctx, a, at(prev_start.AddDays(-31), 10));
  app::App& pa = *past.app;
  seedPreviousPriceList(ctx, pa, p, r.marina_id, prev);

  // The transit step works through this object, which only points to `pa`, `p` and `r`; its fixed
  // seed repeats the same draws over the same data.
  seedOcc o;
  o.a = &pa;
  o.ctx = ctx;
  o.p = &p;
  o.m = r.marina_id;
  o.rnd = Rand(2025, 9);
  o.today = today;
  o.yearEnd = calendar::Date::FromCivil(prev, 12, 31);
  o.res = &r;

  // Berths that received a contract below: neither a second contract nor a transit is placed on
  // them.
  std::set<std::string> taken;
  contract::Service& contracts = *pa.components().contracts;
  for (const HistoryKind& kind : kHistoryKinds) {
    const calendar::Date starts_on = calendar::Date::FromCivil(prev, kind.start_month, 1);
    const calendar::Date ends_on =
        calendar::Date::FromCivil(prev + kind.end_year_offset, kind.end_month, 1);
    const bool annual = kind.term == "annual";
    // Seasonal contracts are all signed on 2 March; for annual ones this is a starting point that
    // the loop moves on.
    past.clock->Set(at(annual ? prev_start : calendar::Date::FromCivil(prev, 3, 2), 10));
    std::vector<store::SeedPlacement> placements = store::SeedMooringPlacements(
        ctx, a.db(), scope, calendar::Date::FromCivil(year, kind.placements_month, 1));
    const int64_t n = static_cast<int64_t>(placements.size());
    for (int64_t j = 0; j < n; ++j) {
      const store::SeedPlacement& pl = placements[static_cast<size_t>(j)];
      if (pl.term != kind.term || taken.count(pl.resource_id) > 0) continue;
      if (Draw(o.rnd, 100) >= kind.share) continue;
      // Spreads the signatures over 2 to 16 January in placement order: with n = 30, j = 0 gives
      // one day after the 1st and j = 29 gives 14 + 1 = 15. Multiplying before dividing keeps the
      // integer steps even.
      if (annual) past.clock->Set(at(prev_start.AddDays(j * 15 / n + 1), 10));
      contract::MooringInput in = seedMooringInput(kind.term, pl.customer_id, pl.vessel_id,
                                                   pl.resource_id, starts_on, ends_on);
      in.policy = seedPolicyOf(pl.policy.bytes());
      // The berth counts as taken only when the contract was made; a refused one stays open to
      // transits.
      if (seedTry(fmt::format("{} contract", kind.term),
                  [&] { contracts.CreateContract(ctx, &p, r.marina_id, std::move(in)); })) {
        taken.insert(pl.resource_id);
        ++r.history_contracts;
      }
    }
  }

  // These pointers lead into `resources.berths`, so that list must stay alive and unchanged until
  // the transits are done.
  std::vector<const store::Berth*> berths;
  store::SeedResourceLists resources = store::SeedResources(ctx, a.db(), scope);
  for (const store::Berth& b : resources.berths) {
    if (b.active && taken.count(b.id) == 0 && b.mooring_type != "buoy") berths.push_back(&b);
  }
  o.historyTransits(*past.clock, at, berths, today.AddDays(-365), now);

  // A generator of its own keeps the payment draws independent of how many draws the contracts and
  // transits used.
  Rand pay_rnd(2025, 51);
  std::set<std::string> paid;
  // Read after the contracts are made, because their instalments supply the days.
  const std::vector<calendar::Date> inst =
      seedInstallmentDays(ctx, pa, scope, calendar::Date::FromCivil(prev, 12, 31));
  const std::set<calendar::Date> inst_days(inst.begin(), inst.end());
  // 28 days before 1 January is 4 December; being four whole weeks, it makes 1 January a weekly
  // day too.
  const calendar::Date walk_start = prev_start.AddDays(-28);
  for (calendar::Date u = walk_start; u.Before(year_start) && at(u, 9) < now; u = u.AddDays(1)) {
    const bool weekly = walk_start.DaysUntil(u) % 7 == 0;
    if (!weekly && inst_days.count(u) == 0) continue;
    past.clock->Set(at(u, 9));
    // Issuing comes before the payments of the same morning, so a charge issued now and already
    // due can be paid in this run.
    seedWrapped("issue", [&] { return contracts.IssueMarina(ctx, r.marina_id); });
    // A charge falling due between two weekly days waits for the next run, which still dates the
    // payment by the charge and not by the run.
    if (weekly) seedHistoryPayments(ctx, pa, p, scope, paid, u, year_start, pay_rnd, r);
  }
}

}  // namespace vorlo::demo
