// The rights step: the state concession with its obligations, berth rights on the berths free
// for the coming years, four management mandates with a transit sold on a mandated berth, the
// yearly management fees, one transfer, two thousandths tables and an approved common-charge
// budget with its advance run. A marina with any berth right is left alone.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "app/app.h"
#include "app/components.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "demo/seed.h"
#include "demo/seed_lists.h"
#include "demo/seed_money.h"
#include "domain/contract/service.h"
#include "domain/contract/transit.h"
#include "domain/rights/common.h"
#include "domain/rights/concession.h"
#include "domain/rights/errors.h"
#include "domain/rights/fees.h"
#include "domain/rights/mandates.h"
#include "domain/rights/service.h"
#include "money/cents.h"
#include "store/allocations.h"
#include "store/berth_rights.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/deadlines.h"
#include "store/holder_installments.h"
#include "store/millesimal.h"
#include "store/vessels.h"

namespace vorlo::demo {
namespace {

// seedRights picks from this array with the literal bound 3, so a kind added here is not drawn
// until that bound is raised too.
constexpr std::string_view kRightKinds[] = {"ownership_share", "long_term_use", "membership"};

// Two payments of the management fee, half on 30 June and half on 15 December.
constexpr std::string_view kFeePlan =
    R"({"schedule":{"mode":"fixed_dates","dates":[{"due_on":"06-30","bp":5000},{"due_on":"12-15","bp":5000}]}})";

// A line with pier set is charged through the table of a single pier, the others through the
// general table.
struct BudgetLine {
  std::string_view name;
  bool pier;
  int64_t cents;
};
// In cents, the two pier lines add up to 1455533 and the four general ones to 5312220, together
// 6767753. The uneven amounts leave remainders when they are split by thousandths.
constexpr BudgetLine kBudget[] = {
    {"Pulizia pontili", false, 1234567},  {"Illuminazione", false, 987643},
    {"Vigilanza", false, 2450001},        {"Manutenzione pontile", true, 1100000},
    {"Acqua", true, 355533},              {"Assicurazione parti comuni", false, 640009},
};

calendar::Date Later(calendar::Date a, calendar::Date b) { return a.After(b) ? a : b; }

// "A-12" gives "A"; a code without a dash comes back whole, because substr accepts npos as a
// length.
std::string PierOf(std::string_view code) {
  return std::string(code.substr(0, code.find('-')));
}

}  // namespace

// Orders piers downwards and the berths of a pier upwards: "B-2", "B-10", "A-1". Comparing the
// length of the suffix before its text puts 2 before 10 without parsing numbers, but also puts
// "B-02" after "B-3". Equal codes give false, as std::sort requires of its comparison.
bool seedBerthCodeBefore(std::string_view x, std::string_view y) {
  const size_t dx = x.find('-');
  const size_t dy = y.find('-');
  std::string_view px = x.substr(0, dx), py = y.substr(0, dy);
  if (px != py) return px > py;
  // Without the npos test, dx + 1 would wrap to 0 and the whole code would be taken as its own
  // suffix.
  std::string_view sx = dx == std::string_view::npos ? "" : x.substr(dx + 1);
  std::string_view sy = dy == std::string_view::npos ? "" : y.substr(dy + 1);
  if (sx.size() != sy.size()) return sx.size() < sy.size();
  return sx < sy;
}

// Gives at most n active berths with no active allocation listed between from and to, in the order
// of seedBerthCodeBefore. The list is shorter, or empty, when fewer qualify.
std::vector<store::Berth> seedFreeBerths(const Context& ctx, store::DB& db,
                                         const store::MarinaScope& scope, size_t n,
                                         calendar::Date from, calendar::Date to) {
  std::map<std::string, store::Berth> by_code = store::RightsBerthCodes(ctx, db, scope);
  std::set<std::string> busy;
  for (const store::Allocation& al : store::ListAllocations(
           ctx, db, scope,
           store::AllocationFilter{.resource_type = "berth", .status = "active", .from = from,
                                   .to = to})) {
    busy.insert(al.resource_id);
  }
  std::vector<store::Berth> out;
  for (const auto& [code, b] : by_code) {
    // The dash is required because seedRights later takes a pier name from the code and matches
    // berths on that name plus a dash.
    if (b.active && busy.count(b.id) == 0 && code.find('-') != std::string::npos) {
      out.push_back(b);
    }
  }
  std::sort(out.begin(), out.end(), [](const store::Berth& x, const store::Berth& y) {
    return seedBerthCodeBefore(x.code, y.code);
  });
  // The cut comes after the sort, so the berths kept are the first n in pier order and not the
  // first n in the map's plain text order.
  if (out.size() > n) out.resize(n);
  return out;
}

// Creates a table, shares 1000 thousandths over the berths in ids by their area, and activates it;
// the return value is the table's id. The berths argument only supplies the sizes and may hold
// more berths than ids names.
std::string seedMillesimal(const Context& ctx, app::App& a, const auth::Principal& p,
                           std::string_view m, std::string_view name, std::string_view code,
                           const std::vector<store::Berth>& berths,
                           const std::vector<std::string>& ids) {
  rights::Service& svc = *a.components().rights;
  std::map<std::string, int64_t> area;
  // Square centimetres over 100: a berth of 1000 by 350 cm weighs 3500.
  for (const store::Berth& b : berths) area[b.id] = b.length_cm * b.width_cm / 100;
  std::vector<int64_t> weights;
  for (const std::string& id : ids) {
    auto it = area.find(id);
    // A berth missing from the sizes, or one whose area rounds down to 0, still weighs 1, so no
    // weight is ever zero. The weights keep the order of ids, which is what lets millis[i] be
    // paired with ids[i] below.
    weights.push_back(std::max<int64_t>(it == area.end() ? 0 : it->second, 1));
  }
  // Cents serve here as plain whole units to be split: weights of 3500 and 1500 stand for 700 and
  // 300 thousandths.
  std::vector<money::Cents> millis = money::Allocate(money::Cents(1000), weights);
  rights::MillesimalTable t = seedWrapped(
      "millesimal table", [&] { return svc.CreateMillesimalTable(ctx, p, m, name, code); });
  rights::MillesimalEntriesInput in;
  for (size_t i = 0; i < ids.size(); ++i) {
    in.Entries.push_back(rights::MillesimalEntryInput{.BerthID = ids[i], .Millis = millis[i].value()});
  }
  seedWrapped("millesimal entries", [&] {
    return svc.ReplaceMillesimalEntries(ctx, p, m, t.Row.id, t.Row.version, in);
  });
  // The version held in t dates from the creation. Reading the table again gives the activation
  // the version that holds after the entries were replaced.
  t = svc.GetMillesimalTable(ctx, p, m, t.Row.id);
  seedWrapped("millesimal activate",
              [&] { return svc.ActivateMillesimalTable(ctx, p, m, t.Row.id, t.Row.version); });
  return t.Row.id;
}

// Each stage builds on the one before: mandates and the transfer need rights, the transit needs a
// mandated berth, and the budget needs both thousandths tables. With too few customers, berths or
// rights it returns early without an error, and the counters in r for the later stages are not
// touched.
void seedRights(const Context& ctx, app::App& a, const auth::Principal& p, SeedResult& r) {
  app::Components& c = a.components();
  if (!c.rights) return;
  rights::Service& svc = *c.rights;
  store::DB& db = a.db();
  store::MarinaScope scope = store::ResolveMarinaScope(ctx, db, r.marina_id);
  const std::string& m = scope.ID();
  // Rights are created before the mandates, fees and budget, so a run that stopped after its first
  // right is not continued by the next run: this line ends it.
  if (store::CountBerthRights(ctx, db, scope) > 0) return;
  std::shared_ptr<const calendar::Location> loc = seedMarinaZone(ctx, a, scope);
  const calendar::Date today = calendar::In(a.clock().Now(), loc.get());
  const int y = today.Year();
  const calendar::Date end = calendar::Date::FromCivil(y + 4, 12, 31);
  Rand rnd(41, 5);

  // A run that stopped before its first right left the concession: it stays as it is.
  if (svc.GetConcession(ctx, p, m).ID.empty()) {
    rights::ConcessionPatch cp;
    cp.Authority = "Autorità di sistema portuale";
    cp.DeedKind = "Concessione demaniale marittima";
    cp.DeedNumber = "12/2015";
    cp.GrantedOn = calendar::Date::FromCivil(2015, 3, 1);
    cp.ExpiresOn = calendar::Date::FromCivil(y + 30, 12, 31);
    cp.AnnualFeeCents = 4850000;
    cp.Surfaces = std::vector<rights::Surface>{{"water", 1250000000, ""}, {"land", 180000000, ""}};
    seedWrapped("concession", [&] { return svc.UpdateConcession(ctx, p, m, 0, cp); });
    // The due dates are fixed days of this year or the next, so the ones in March and June are
    // already past when the seeding runs in autumn.
    const rights::ObligationInput obligations[] = {
        {"fee_instalment", "Canone demaniale, prima rata", calendar::Date::FromCivil(y, 6, 30),
         "yearly", 4850000},
        {"deposit", "Rinnovo cauzione", calendar::Date::FromCivil(y + 1, 1, 31), "none",
         std::nullopt},
        {"insurance", "Polizza RC della concessione", calendar::Date::FromCivil(y, 12, 31),
         "yearly", std::nullopt},
        {"periodic_report", "Relazione annuale all'autorità", calendar::Date::FromCivil(y, 3, 31),
         "yearly", std::nullopt},
    };
    for (const rights::ObligationInput& o : obligations) {
      seedWrapped("obligation", [&] { return svc.CreateObligation(ctx, p, m, o); });
    }
  }

  // The berths must be free up to the end of the fourth year from now because every right below
  // runs to that same date.
  const std::vector<store::Berth> free = seedFreeBerths(ctx, db, scope, 60, today, end);
  const std::vector<store::Customer> customers =
      store::ListCustomers(ctx, db, scope, store::CustomerFilter{}, 200, "").items;
  const size_t n = customers.size();
  // Two customers are the minimum for the transfer below, which may index customers[n - 2]; with
  // one customer that index would wrap around. The pier table needs free[0].
  if (n < 2 || free.empty()) return;

  std::vector<rights::Right> made;
  for (size_t j = 0; j < free.size(); ++j) {
    // Steps of 7 spread the rights over the customers: with 10 of them the first holders are 0, 7,
    // 4, 1, 8 and so on, without a repeat before the eleventh berth.
    const store::Customer& holder_a = customers[(7 * j) % n];
    std::vector<rights::Share> holders{{holder_a.id, 1000}};
    // Every fifth berth is shared between two customers: 333 and 667 for j = 0, 10, 20, and 500
    // each for j = 5, 15, 25. Both pairs add up to 1000. With exactly 3 customers the second pick
    // is the first one again, and the single holder keeps the full 1000.
    if (j % 5 == 0) {
      const store::Customer& holder_b = customers[(7 * j + 3) % n];
      if (holder_b.id != holder_a.id) {
        const bool third = j % 10 == 0;
        holders = {{holder_a.id, third ? 333 : 500}, {holder_b.id, third ? 667 : 500}};
      }
    }
    // Both draws are made before the right is attempted, so a berth that is skipped uses up its
    // two draws as well and the kinds and start years of the later berths do not shift.
    const std::string_view kind = kRightKinds[rnd.Below(3)];
    const int back = static_cast<int>(rnd.Below(5));
    rights::RightInput in;
    in.BerthID = free[j].id;
    in.Kind = std::string(kind);
    in.FromOn = calendar::Date::FromCivil(y - back, 1, 1);
    in.ToOn = end;
    in.Title = rights::Title{.Deed = "Atto di cessione",
                             .Number = fmt::format("{}/{}", j + 100, y - 3),
                             .Notary = "Notaio demo",
                             .Date = calendar::Date()};
    in.Holders = std::move(holders);
    try {
      made.push_back(svc.CreateRight(ctx, p, m, std::move(in)));
    } catch (const Error& e) {
      // A skipped berth leaves no gap in made, so made[i] need not be the right on free[i]. Code
      // further down therefore takes the berth from the right's own BerthID.
      if (seedSkippable(e) || errors::Is(e, rights::kErrSharesInvalid)) continue;
      throw errors::Wrap(fmt::format("right {}", free[j].code), e);
    }
  }
  r.rights = static_cast<int64_t>(made.size());
  // The mandates take made[0] to made[3] and the transfer takes the last right. With at least six,
  // the transferred right is never one under a mandate.
  if (made.size() < 6) return;

  // July and August while they are far enough ahead, otherwise a window that moves with today.
  // Seeded on 1 March it is 1 July to 31 August; seeded on 10 August it is 19 September to 18
  // November.
  const calendar::Date summer_from = Later(calendar::Date::FromCivil(y, 7, 1), today.AddDays(40));
  const calendar::Date summer_to = Later(calendar::Date::FromCivil(y, 8, 31), today.AddDays(100));
  // Entry i belongs to made[i], so the two entries with the same dates are on different rights.
  // The first must cover today plus 3 to today plus 7, the nights of the transit sold below.
  const struct {
    calendar::Date from, to;
    int64_t share_bp;
  } mandates[] = {
      {today, today.AddDays(30), 6000},
      {summer_from, summer_to, 6500},
      {summer_from, summer_to, 7000},
      {calendar::Date::FromCivil(y + 1, 6, 1), calendar::Date::FromCivil(y + 1, 9, 30), 7500},
  };
  for (size_t i = 0; i < std::size(mandates); ++i) {
    seedWrapped("mandate", [&] {
      return svc.CreateMandate(ctx, p, m,
                               rights::MandateInput{.RightID = made[i].ID,
                                                    .FromOn = mandates[i].from,
                                                    .ToOn = mandates[i].to,
                                                    .OwnerShareBP = mandates[i].share_bp,
                                                    .MinGuaranteedCents = 150000,
                                                    .Channels = {"transit", "period"},
                                                    .Settlement = "credit"});
    });
    ++r.mandates;
  }

  // A transit sold on the first mandated berth, with the first boat that the desk can take.
  std::vector<store::Vessel> vessels;
  // A failed listing leaves vessels empty: the transit is left out and the step goes on.
  try {
    vessels = store::ListVessels(ctx, db, scope, store::VesselFilter{}, 50, "").items;
  } catch (const Error&) {
  }
  // Tries one boat after another until a transit is accepted. Skippable refusals move on to the
  // next boat, other errors stop the step, and running out of boats is no error.
  for (const store::Vessel& v : vessels) {
    if (!c.contracts) break;
    contract::TransitInput in;
    in.vessel_id = v.id;
    in.customer_id = customers[0].id;
    in.arrival = today.AddDays(3);
    in.departure = today.AddDays(8);
    // The last day of the placement is the last night, one day before the departure: nights 3 to 7
    // make five nights, with departure on day 8.
    in.placements.push_back(contract::Segment{.resource_type = "berth",
                                              .resource_id = made[0].BerthID,
                                              .first = today.AddDays(3),
                                              .last = today.AddDays(7)});
    in.confirm = contract::ManualConfirmation{.reference = "demo", .pay_at_departure = false};
    try {
      c.contracts->CreateTransit(ctx, &p, m, std::move(in));
      break;
    } catch (const Error& e) {
      if (seedSkippable(e)) continue;
      throw errors::Wrap("mandate transit", e);
    }
  }
  // Comes after the transit, so that the sale already exists when the mandates are accrued.
  seedWrapped("accrue", [&] { return svc.AccrueMandates(ctx, p, m); });

  rights::FeeTableInput table_in{.Year = y,
                                 .Name = fmt::format("Oneri di gestione {}", y),
                                 .Basis = "per_m2_berth",
                                 .IstatBP = 170,
                                 .Rows = {rights::FeeRow{.RateCentsPerM2 = 1250}}};
  rights::FeeTable table =
      seedWrapped("fee table", [&] { return svc.CreateFeeTable(ctx, p, m, table_in); });
  table = svc.ActivateFeeTable(ctx, p, m, table.ID, table.Version);
  rights::FeeRun run =
      seedWrapped("fee run", [&] { return svc.CreateFeeRun(ctx, p, m, y, table.ID, kFeePlan); });
  seedWrapped("fee simulate",
              [&] { return svc.SimulateFeeRun(ctx, p, m, run.Row.id, run.Row.version); });
  // Issuing needs the run's version as it stands after the simulation, hence the new read.
  run = svc.GetFeeRun(ctx, p, m, run.Row.id);
  seedWrapped("fee issue", [&] { return svc.IssueFeeRun(ctx, p, m, run.Row.id, run.Row.version); });
  r.fee_runs = 1;

  const rights::Right& last = made.back();
  // Picks the last customer as the new holder, or the one before when the last customer is already
  // the first holder of this right.
  const size_t to_pos =
      !last.Holders.empty() && customers[n - 1].id == last.Holders[0].CustomerID ? n - 2 : n - 1;
  rights::TransferInput tin;
  tin.RightID = last.ID;
  tin.EffectiveOn = Later(calendar::Date::FromCivil(y, 9, 1), today.AddDays(30));
  tin.ToHolders = {{customers[to_pos].id, 1000}};
  tin.FeesPolicy = "reassign";
  rights::Transfer transfer =
      seedWrapped("transfer", [&] { return svc.CreateTransfer(ctx, p, m, tin); });
  seedWrapped("transfer complete", [&] {
    return svc.CompleteTransfer(ctx, p, m, transfer.Row.id, transfer.Row.version);
  });
  r.transfers = 1;

  std::vector<std::string> right_berths;
  for (const rights::Right& rt : made) right_berths.push_back(rt.BerthID);
  // The general table covers the berths that received a right. They all come from free, so their
  // sizes are found there.
  const std::string general = seedMillesimal(ctx, a, p, m, "Generale", "GEN", free, right_berths);
  const std::string pier = PierOf(free[0].code);
  std::vector<std::string> pier_berths;
  for (const store::Berth& b : free) {
    // Matching the pier with its dash keeps pier "A" from taking in "AB-1". The list has at least
    // free[0], and it includes berths of the pier whose right was skipped above.
    if (b.code.rfind(pier + "-", 0) == 0) pier_berths.push_back(b.id);
  }
  const std::string pier_table = seedMillesimal(ctx, a, p, m, "Pontile " + pier, "PONT-" + pier,
                                                free, pier_berths);
  r.millesimal_tables = 2;

  rights::Budget budget = seedWrapped(
      "budget", [&] { return svc.CreateBudget(ctx, p, m, y, fmt::format("Spese comuni {}", y)); });
  for (size_t i = 0; i < std::size(kBudget); ++i) {
    seedWrapped("budget item", [&] {
      return svc.CreateBudgetItem(
          ctx, p, m, budget.Row.id,
          rights::BudgetItemInput{.Name = std::string(kBudget[i].name),
                                  .TableID = kBudget[i].pier ? pier_table : general,
                                  .BudgetCents = kBudget[i].cents,
                                  .Sort = static_cast<int64_t>(i)});
    });
  }
  seedWrapped("budget approve",
              [&] { return svc.ApproveBudget(ctx, p, m, budget.Row.id, budget.Row.version); });
  rights::CommonRun advance = seedWrapped("advance run", [&] {
    return svc.CreateCommonRun(ctx, p, m, budget.Row.id, "advance", 5000, "");
  });
  seedWrapped("advance issue", [&] {
    return svc.IssueCommonRun(ctx, p, m, advance.Row.id, advance.Row.version);
  });
  r.common_charge_runs = 1;
  // Counted from the store with an empty filter, so the number is not limited to the advance run
  // just issued.
  r.holder_installments = static_cast<int64_t>(
      store::AllHolderInstallments(ctx, db, scope, store::HolderInstallmentFilter{}).size());
}

}  // namespace vorlo::demo
