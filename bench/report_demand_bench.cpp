// The contract and demand reports on SQLite (a file, as in production), on a harbour of 300
// berths in three price classes, 1,000 customers and confirmed transits spread over 2025
// (each contract with its berth line and allocation; a customer every eleven contracts of a
// berth), with 1.25 charges of two lines per contract, a quarter of them on a contract:
//
// - BM_Production: the production run over 2025, beside BM_ProductionYardstick, the same
//   contract rows read and decoded by the store with their customers' names and nothing else
//   (at most 1.5×). Argument: the contracts; 20,000 against 10,000 at most 2.2×.
// - BM_ProductionStatements, BM_CustomersStatements, BM_AccrualsStatements: each run over 30
//   and over 365 nights of the book of 10,000 contracts; "statements" must be the same for both
//   (production 2, customers 4, accruals 5, each plus one per 500 customer names).
// - BM_CustomersHistory: the customers run over 2025 with 1 and with 10 years of contracts
//   behind it (10,000 a year): it reads every contract that ever started.
// - BM_Accruals: the accruals run over 2025 on 20,000 contracts and 50,000 charge lines
//   against 40,000 and 100,000 (at most 2.2×), beside BM_AccrualsYardstick, its reads alone
//   (at most 1.5×).
// - BM_LostDemand: 1,000 and 2,000 lost inquiries of 2025 on the 300 berths, priced on a
//   transit list; beside BM_LostDemandYardstick, the inquiries read and one quote of each
//   priced inquiry on the berth it is priced on (at most 1.5×).
// - BM_Presences: 2,000 annual moorings with 50,000 movements and 5,000 releases (one in ten
//   resold) against double of each (at most 2.2×), beside BM_PresencesYardstick, the same
//   reads alone (at most 1.5×); BM_PresencesStatements over 30 and 365 nights.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "contract_seed.h"
#include "domain/pricelist/service.h"
#include "domain/report/demand_run.h"
#include "domain/report/money_run.h"
#include "domain/report/occupancy_input.h"
#include "domain/report/occupancy_run.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "geo/fit.h"
#include "occupancy_harbour.h"
#include "report_step.h"
#include "statement_counter.h"
#include "store/charges.h"
#include "store/report_billing.h"
#include "store/report_contracts.h"
#include "store/report_occupancy.h"
#include "transit_list.h"

namespace vorlo {
namespace {

using calendar::Date;

constexpr int kBerths = 300;
constexpr int kCustomers = 1000;
constexpr int kPerCustomer = 11;
const char* const kClasses[] = {"A", "B", "C"};

const Date kYearStart = Date::FromCivil(2025, 1, 1);

struct Harbour : bench::OccBenchHarbour {
  std::unique_ptr<pricelist::Service> prices;
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
  std::vector<std::string> customers;
  int64_t contracts = 0;
  int64_t lines = 0;
  int64_t number = 0;

  Harbour() : OccBenchHarbour(store::Kind::kSQLite, kBerths) {
    const Time now = clock.Now();
    prices = std::make_unique<pricelist::Service>(pricelist::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    reports = std::make_unique<report::Service>(
        report::Deps{.db = &db(), .clock = &clock, .prices = prices.get()});
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES"
                 " (?, 'o@porto.it', 'Owner', ?, ?)",
              {owner.user_id, now, now});
      for (int i = 0; i < kCustomers; ++i) {
        customers.push_back(store::NewID());
        tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, first_name, last_name,"
                   " created_at, updated_at) VALUES (?, ?, 'person', 'Ada', ?, ?, ?)",
                {customers.back(), scope.ID(), fmt::format("Rossi {}", i), now, now});
      }
      // From 10.00×3.50 to 15.00×4.75 m, so small boats fit the first berths and the largest
      // inquiries fit none.
      for (int i = 0; i < kBerths; ++i) {
        const int step = i % 6;
        tx.Exec(c, "UPDATE berths SET price_class = ?, length_cm = ?, max_loa_cm = ?,"
                   " width_cm = ?, max_beam_cm = ? WHERE id = ?",
                {std::string(kClasses[i % 3]), 1000 + step * 100, 1000 + step * 100,
                 350 + step * 25, 350 + step * 25, berths[static_cast<size_t>(i)]});
      }
    });
  }

  // `per_year` confirmed transits a year on the berths from 1 January of each of `years`
  // years ending with 2025, and for those of 2025 1.25 charges of two lines a contract (one
  // in four on a contract) issued through the year.
  void AddContracts(int per_year, int years) {
    const Time now = clock.Now();
    const int stays = per_year / kBerths;
    const int stride = 365 / stays;
    const int nights = std::max(1, stride - 1);
    std::vector<std::string> contract_ids;
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      int chunk = 0;
      for (int y = years - 1; y >= 0; --y) {
        const Date first = Date::FromCivil(2025 - y, 1, 1);
        for (size_t b = 0; b < berths.size(); ++b) {
          for (int k = 0; k < stays; k += kPerCustomer) {
            const int count = std::min(kPerCustomer, stays - k);
            const std::string& customer = customers[static_cast<size_t>(chunk++) % kCustomers];
            AddSoldStays(c, tx, now, berths[b], customer, {vessel_id},
                         first.AddDays(static_cast<int64_t>(k) * stride), nights, stride, count,
                         number);
            contracts += count;
          }
        }
      }
      store::Statement ids("SELECT id FROM contracts");
      ids.Where("starts_on >= ?", {kYearStart});
      ids.Add(" ORDER BY number");
      tx.QueryEach(c, ids, [&](const store::Row& r) { contract_ids.push_back(r.Text(0)); });
      const int charges = per_year + per_year / 4;
      for (int i = 0; i < charges; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = scope.ID();
        ch.number = fmt::format("A2025-{:06d}", i + 1);
        ch.customer_id = customers[static_cast<size_t>(i % kCustomers)];
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        if (i % 4 == 0) ch.contract_id = contract_ids[static_cast<size_t>(i) % contract_ids.size()];
        ch.issued_on = kYearStart.AddDays(i % 365);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.created_at = ch.updated_at = now;
        std::vector<store::ChargeLine> ls;
        auto line = [&](int64_t net, std::string cls, Date from, Date to) {
          store::ChargeLine l;
          l.id = store::NewID();
          l.marina_id = scope.ID();
          l.charge_id = ch.id;
          l.seq = static_cast<int64_t>(ls.size()) + 1;
          l.description = "Ormeggio";
          l.net_cents = net;
          l.vat_cents = net * 22 / 100;
          l.gross_cents = l.net_cents + l.vat_cents;
          l.vat_rate_bp = 2200;
          l.revenue_class_code = std::move(cls);
          l.service_from = from;
          l.service_to = to;
          l.created_at = l.updated_at = now;
          ch.net_cents += l.net_cents;
          ch.vat_cents += l.vat_cents;
          ch.total_cents += l.gross_cents;
          ls.push_back(std::move(l));
        };
        line(30000, "BERTH", ch.issued_on, ch.issued_on.AddDays(i % 90));
        line(5000, "", Date{}, Date{});
        store::InsertCharge(c, tx, ch, ls);
        lines += 2;
      }
    });
  }

  // `count` lost transit inquiries of three nights spread over 2025, from 8.00×2.80 to
  // 15.99×4.99 m (those over the largest berth fit none), and a transit list pricing each
  // night at 1.00 a square metre of berth.
  void AddInquiries(int count) {
    const Time now = clock.Now();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int k = 0; k < count; ++k) {
        const Date arrival = kYearStart.AddDays(k % 360);
        tx.Exec(c, "INSERT INTO inquiries (id, marina_id, channel, source, purpose, loa_cm,"
                   " beam_cm, arrival, departure, outcome, created_at, updated_at) VALUES"
                   " (?, ?, 'desk', 'phone', 'transit', ?, ?, ?, ?, ?, ?, ?)",
                {store::NewID(), scope.ID(), 800 + (k * 37) % 800, 280 + (k * 13) % 220,
                 arrival, arrival.AddDays(3), store::LostOutcomes()[static_cast<size_t>(k) % 4],
                 now, now});
      }
    });
    bench::ActivateTransitList(ctx, db(), *prices, owner, scope, Date::FromCivil(2024, 1, 1),
                               "per_m2_berth", 100, now);
  }

  // `annual` active annual moorings of 2025, each with its own vessel, berth line and
  // allocation, 25 arrivals and departures of its vessel through the year and two or three
  // releases of a week; one release in ten resold to a transit of its own.
  void AddMoorings(int annual) {
    const Time now = clock.Now();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      int releases = 0;
      for (int k = 0; k < annual; ++k) {
        const std::string vessel = store::NewID();
        const std::string& berth = berths[static_cast<size_t>(k % kBerths)];
        tx.Exec(c, "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at,"
                   " updated_at) VALUES (?, ?, ?, 1000, 350, ?, ?)",
                {vessel, scope.ID(), fmt::format("Vela {}", k), now, now});
        store::Contract ct = bench::MooringContract(
            scope.ID(), ++number, customers[static_cast<size_t>(k % kCustomers)], vessel,
            kYearStart, kYearStart.AddDays(365), now);
        tx.Exec(c, "INSERT INTO contracts (id, marina_id, kind, term, number, year, status,"
                   " customer_id, vessel_id, starts_on, ends_on, total_cents, channel,"
                   " created_at, updated_at) VALUES (?, ?, 'mooring', 'annual', ?, 2025,"
                   " 'active', ?, ?, ?, ?, 500000, 'desk', ?, ?)",
                {ct.id, scope.ID(), ct.number, ct.customer_id, vessel, ct.starts_on, ct.ends_on,
                 now, now});
        const std::string line = store::NewID(), alloc = store::NewID();
        tx.Exec(c, "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind,"
                   " resource_type, resource_id, amount_cents, created_at, updated_at) VALUES"
                   " (?, ?, ?, 1, 'resource', 'berth', ?, 500000, ?, ?)",
                {line, scope.ID(), ct.id, berth, now, now});
        tx.Exec(c, "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id,"
                   " resource_type, resource_id, map_id, first_night, last_night, kind, status,"
                   " version, created_at, updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, ?, ?,"
                   " 'contract', 'active', 1, ?, ?)",
                {alloc, scope.ID(), line, vessel, berth, map_id, kYearStart,
                 kYearStart.AddDays(364), now, now});
        store::Statement moves(
            "INSERT INTO presences (id, marina_id, vessel_id, contract_id, event, at, night,"
            " created_at, updated_at) VALUES ");
        for (int j = 0; j < 25; ++j) {
          const Date night = kYearStart.AddDays(j * 14 + k % 7);
          moves.Add(j == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {store::NewID(), scope.ID(), vessel, ct.id,
                     std::string(j % 2 == 0 ? "departed" : "arrived"),
                     now + std::chrono::seconds(j), night, now, now});
        }
        tx.Exec(c, moves);
        for (int r = 0; r < (k % 2 == 0 ? 3 : 2); ++r, ++releases) {
          const Date from = kYearStart.AddDays(20 + r * 100 + k % 10);
          std::optional<std::string> resold;
          if (releases % 10 == 0) {
            resold = AddSoldStays(c, tx, now, berth, ct.customer_id, {vessel_id}, from, 7, 7, 1,
                                  number)[0];
          }
          tx.Exec(c, "INSERT INTO releases (id, marina_id, allocation_id, contract_id,"
                     " resource_type, resource_id, from_night, to_night, source,"
                     " resold_allocation_id, credit_cents, created_at, updated_at) VALUES"
                     " (?, ?, ?, ?, 'berth', ?, ?, ?, 'office', ?, 3000, ?, ?)",
                  {store::NewID(), scope.ID(), alloc, ct.id, berth, from, from.AddDays(6),
                   resold ? store::Value(*resold) : store::Value(), now, now});
        }
      }
    });
  }
};

// The harbours by what they hold, each made once.
enum class Shape { kContracts, kHistory, kInquiries, kMoorings };

Harbour& Book(Shape shape, int n) {
  static std::map<std::pair<Shape, int>, Harbour*> books;
  Harbour*& h = books[{shape, n}];
  if (h != nullptr) return *h;
  h = new Harbour;
  switch (shape) {
    case Shape::kContracts: h->AddContracts(n, 1); break;
    case Shape::kHistory: h->AddContracts(10000, n); break;
    case Shape::kInquiries: h->AddInquiries(n); break;
    case Shape::kMoorings: h->AddMoorings(n); break;
  }
  return *h;
}

report::Params Period(int nights) { return bench::ReportPeriod(nights); }

template <class Step>
void RunStep(benchmark::State& state, Harbour& h, const report::Params& p, Step step) {
  bench::RunReportStep(state, h.db(), *h.reports, h.owner, h.scope, p, step);
  state.counters["contracts"] = static_cast<double>(h.contracts);
}

// Runs `reads` in one read transaction per iteration, with a run context for the names.
template <class Reads>
void RunReads(benchmark::State& state, Harbour& h, Reads reads) {
  Context ctx;
  for (auto _ : state) {
    h.db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      report::Run run(*h.reports, c, tx, &h.owner, report::Access{h.scope, true});
      reads(run);
      return 0;
    });
  }
  state.counters["contracts"] = static_cast<double>(h.contracts);
}

std::vector<std::string> CustomersOf(const std::vector<store::ReportContractRow>& rows) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const auto& r : rows) {
    if (!r.customer_id.empty() && seen.insert(r.customer_id).second) ids.push_back(r.customer_id);
  }
  return ids;
}

// Argument: the contracts of 2025.
void BM_Production(benchmark::State& state) {
  RunStep(state, Book(Shape::kContracts, static_cast<int>(state.range(0))), Period(365),
          report::RunProduction);
}
BENCHMARK(BM_Production)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ProductionYardstick(benchmark::State& state) {
  const report::Params p = Period(365);
  RunReads(state, Book(Shape::kContracts, static_cast<int>(state.range(0))),
           [&](report::Run& run) {
             auto rows = store::ReportContracts(run.ctx(), run.tx(), run.access().scope,
                                                report::QualifyingStatuses(), p.to, p.from);
             auto contracts = report::Contracts(rows);
             auto names = run.CustomerNames(CustomersOf(rows));
             benchmark::DoNotOptimize(contracts);
             benchmark::DoNotOptimize(names);
           });
}
BENCHMARK(BM_ProductionYardstick)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Argument: the nights of the period, on 10,000 contracts.
template <class Step>
void Statements(benchmark::State& state, Step step) {
  RunStep(state, Book(Shape::kContracts, 10000), Period(static_cast<int>(state.range(0))),
          step);
}
void BM_ProductionStatements(benchmark::State& state) {
  Statements(state, report::RunProduction);
}
BENCHMARK(BM_ProductionStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_CustomersStatements(benchmark::State& state) { Statements(state, report::RunCustomers); }
BENCHMARK(BM_CustomersStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_AccrualsStatements(benchmark::State& state) { Statements(state, report::RunAccruals); }
BENCHMARK(BM_AccrualsStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

// What the run context alone reads, to take away from the counts above.
void BM_StatementsOfTheRunContext(benchmark::State& state) {
  RunStep(state, Book(Shape::kContracts, 10000), Period(30),
          [](report::Run&, const report::Params&) { return 0; });
}
BENCHMARK(BM_StatementsOfTheRunContext)->Unit(benchmark::kMillisecond);

// Argument: the years of contracts, 10,000 a year, behind the customers run over 2025.
void BM_CustomersHistory(benchmark::State& state) {
  RunStep(state, Book(Shape::kHistory, static_cast<int>(state.range(0))), Period(365),
          report::RunCustomers);
}
BENCHMARK(BM_CustomersHistory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Argument: the contracts; the charge lines are 2.5 a contract.
void BM_Accruals(benchmark::State& state) {
  Harbour& h = Book(Shape::kContracts, static_cast<int>(state.range(0)));
  RunStep(state, h, Period(365), report::RunAccruals);
  state.counters["lines"] = static_cast<double>(h.lines);
}
BENCHMARK(BM_Accruals)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_AccrualsYardstick(benchmark::State& state) {
  const report::Params p = Period(365);
  RunReads(state, Book(Shape::kContracts, static_cast<int>(state.range(0))),
           [&](report::Run& run) {
             const store::MarinaScope& scope = run.access().scope;
             report::PeriodLines lines = report::Lines(run, p);
             auto rows = store::ReportContracts(run.ctx(), run.tx(), scope,
                                                report::QualifyingStatuses(), p.to, {});
             auto contracts = report::Contracts(rows);
             auto charges = store::ReportContractCharges(run.ctx(), run.tx(), scope, p.to);
             auto names = run.CustomerNames(CustomersOf(rows));
             benchmark::DoNotOptimize(lines);
             benchmark::DoNotOptimize(contracts);
             benchmark::DoNotOptimize(charges);
             benchmark::DoNotOptimize(names);
           });
}
BENCHMARK(BM_AccrualsYardstick)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Argument: the lost inquiries of 2025.
void BM_LostDemand(benchmark::State& state) {
  Harbour& h = Book(Shape::kInquiries, static_cast<int>(state.range(0)));
  int64_t priced = 0;
  RunStep(state, h, Period(365), [&](report::Run& run, const report::Params& p) {
    auto r = report::RunLostDemand(run, p);
    priced = r.first.totals.count - r.first.totals.unpriced;
    return r;
  });
  state.counters["priced"] = static_cast<double>(priced);
}
BENCHMARK(BM_LostDemand)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The yardstick: the inquiries read, and each that fits a berth quoted once on the first
// berth it fits, smallest first, with the fit checks that finding it takes.
void BM_LostDemandYardstick(benchmark::State& state) {
  Harbour& h = Book(Shape::kInquiries, static_cast<int>(state.range(0)));
  const report::Params p = Period(365);
  int64_t quotes = 0, checks = 0;
  RunReads(state, h, [&](report::Run& run) {
    auto rows = store::ReportInquiries(run.ctx(), run.tx(), run.access().scope, p.from, p.to);
    report::OccupancyLoader loader(run);
    std::vector<const report::calc::Resource*> berths;
    for (const report::calc::Resource& r : loader.Resources()) {
      if (r.type == "berth") berths.push_back(&r);
    }
    std::stable_sort(berths.begin(), berths.end(), [](const report::calc::Resource* a,
                                                      const report::calc::Resource* b) {
      return a->length * a->width < b->length * b->width;
    });
    const geo::fit::Rules& rules = loader.FitRules();
    std::unique_ptr<pricelist::ReportQuoter> quoter = report::QuoterOf(run);
    quotes = checks = 0;
    for (const store::Inquiry& row : rows) {
      geo::fit::Vessel v;
      v.loa = row.loa_cm;
      v.beam = row.beam_cm;
      for (const report::calc::Resource* b : berths) {
        ++checks;
        std::optional<geo::fit::Target> t = loader.BerthTarget(b->id);
        if (!t || !geo::fit::Check(v, *t, row.departure.AddDays(-1), rules).ok) continue;
        pricelist::ReportQuote q;
        q.contract_type = "transit";
        q.arrival = row.arrival;
        q.departure = row.departure;
        q.category = b->category;
        q.berth_length_cm = b->length;
        q.berth_width_cm = b->width;
        q.group_ids = b->group_ids;
        q.loa_cm = row.loa_cm;
        q.beam_cm = row.beam_cm;
        q.quoted_on = row.arrival;
        benchmark::DoNotOptimize(quoter->Total(run.ctx(), q));
        ++quotes;
        break;
      }
    }
  });
  state.counters["quotes"] = static_cast<double>(quotes);
  state.counters["fit_checks"] = static_cast<double>(checks);
}
BENCHMARK(BM_LostDemandYardstick)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// Argument: the annual moorings (25 movements and 2.5 releases each).
void BM_Presences(benchmark::State& state) {
  RunStep(state, Book(Shape::kMoorings, static_cast<int>(state.range(0))), Period(365),
          report::RunPresences);
}
BENCHMARK(BM_Presences)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_PresencesStatements(benchmark::State& state) {
  RunStep(state, Book(Shape::kMoorings, 2000), Period(static_cast<int>(state.range(0))),
          report::RunPresences);
}
BENCHMARK(BM_PresencesStatements)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

// The yardstick: the presence run's reads, decoded by the store, and nothing else.
void BM_PresencesYardstick(benchmark::State& state) {
  const report::Params p = Period(365);
  RunReads(state, Book(Shape::kMoorings, static_cast<int>(state.range(0))),
           [&](report::Run& run) {
             const Context& c = run.ctx();
             const store::MarinaScope& scope = run.access().scope;
             std::map<std::string, std::vector<std::string>, std::less<>> moorings;
             moorings["mooring"] = report::QualifyingStatuses()["mooring"];
             auto annual = store::ReportContracts(c, run.tx(), scope, moorings, p.to, p.from);
             std::vector<std::string> vessels;
             for (const auto& r : annual) vessels.push_back(r.vessel_id);
             auto before = store::ReportLastPresencesBefore(c, run.tx(), scope, vessels, p.from);
             auto moves = store::ReportPresences(c, run.tx(), scope, p.from, p.to);
             auto releases = store::ReportReleases(c, run.tx(), scope, p.from, p.to);
             std::vector<std::string> resold;
             for (const auto& r : releases) {
               if (!r.vessel_id.empty()) vessels.push_back(r.vessel_id);
               if (!r.resold_allocation_id.empty()) resold.push_back(r.resold_allocation_id);
             }
             auto names = store::ReportVessels(c, run.tx(), scope, vessels);
             auto nights = store::ReportAllocationNights(c, run.tx(), scope, resold);
             auto buyers = store::ReportAllocations(c, run.tx(), scope, p.from, p.to, resold);
             auto resources = store::ReportResources(c, run.tx(), scope);
             benchmark::DoNotOptimize(before);
             benchmark::DoNotOptimize(moves);
             benchmark::DoNotOptimize(names);
             benchmark::DoNotOptimize(nights);
             benchmark::DoNotOptimize(buyers);
             benchmark::DoNotOptimize(resources);
           });
}
BENCHMARK(BM_PresencesYardstick)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
