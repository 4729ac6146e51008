// The contract service. BM_ContractDraftStatements creates mooring drafts of 30 and 365 nights
// on a berth each (contract, lines, hold, plan, audit, events) through CreateMooringTx and counts
// the statements of one creation: the count must not grow with the nights.
// BM_ContractDraftRaw writes the same contract, line, hold, nightly rows and instalments with
// plain SQL, to set beside it. BM_ContractList reads a page of 200 contracts with their
// summaries through ListContracts; BM_ContractPlainSelect reads the same 200 rows with one
// SELECT. SQLite on a file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "domain/contract/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/contracts.h"

namespace {

using namespace vorlo;

struct CtrBench : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> svc_contracts;
  std::string customer;
  int64_t slot = 0;

  explicit CtrBench(int berths) : OccBenchHarbour(store::Kind::kSQLite, berths) {
    svc_contracts = std::make_unique<contract::Service>(contract::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .occupancy = svc.get()});
    customer = store::NewID();
    Time now = clock.Now();
    db().Exec(ctx,
              "INSERT INTO customers (id, marina_id, kind, last_name, billing_address, locale, "
              "emails, phones, created_at, updated_at) VALUES (?, ?, 'person', 'Rossi', '{}', "
              "'it', '[]', '[]', ?, ?)",
              {customer, scope.ID(), now, now});
  }

  store::DB& db() { return tdb->db(); }

  contract::NewContract Draft(size_t berth, int nights) {
    contract::NewContract n;
    n.kind = "mooring";
    n.term = "period";
    n.customer_id = customer;
    n.vessel_id = vessel_id;
    n.starts_on = calendar::Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    n.ends_on = n.starts_on.AddDays(nights);
    n.policy.version = contract::kPolicyVersion;
    n.skip_list_check = true;
    n.total_override = 120000;
    contract::Segment s;
    s.resource_type = "berth";
    s.resource_id = berths[berth];
    s.first = n.starts_on;
    s.last = n.ends_on.AddDays(-1);
    n.segments = {s};
    return n;
  }

  int64_t Create(size_t berth, int nights) {
    int64_t statements = 0;
    store::OccupancySettings occ = store::DefaultOccupancySettings(scope.ID(), clock.Now());
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      svc_contracts->CreateMooringTx(c, counter, scope, Draft(berth, nights), false, occ);
      statements = counter.statements;
    });
    return statements;
  }
};

void BM_ContractDraftStatements(benchmark::State& state) {
  const int nights = static_cast<int>(state.range(0));
  CtrBench b(64);
  size_t berth = 0;
  int64_t statements = 0;
  for (auto _ : state) {
    statements = b.Create(berth, nights);
    if (++berth == b.berths.size()) {
      berth = 0;
      ++b.slot;
    }
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_ContractDraftStatements)->Arg(30)->Arg(365)->Iterations(128);

void BM_ContractDraftRaw(benchmark::State& state) {
  const int nights = static_cast<int>(state.range(0));
  CtrBench b(64);
  size_t berth = 0;
  int64_t number = 0;
  for (auto _ : state) {
    Time now = b.clock.Now();
    calendar::Date first = calendar::Date::FromCivil(2026, 1, 1).AddDays(b.slot * nights);
    b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      std::string id = store::NewID(), line = store::NewID(), alloc = store::NewID();
      tx.Exec(c,
              "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, "
              "customer_id, vessel_id, starts_on, ends_on, channel, total_cents, policy, "
              "version, created_at, updated_at) VALUES (?, ?, 'mooring', 'period', ?, 2026, "
              "'draft', ?, ?, ?, ?, 'desk', 120000, '{}', 1, ?, ?)",
              {id, b.scope.ID(), ++number, b.customer, b.vessel_id, first.String(),
               first.AddDays(nights).String(), now, now});
      tx.Exec(c,
              "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
              "resource_type, resource_id, qty_milli, amount_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, 1, 'resource', 'berth', ?, 1000, 0, ?, ?)",
              {line, b.scope.ID(), id, b.berths[berth], now, now});
      tx.Exec(c,
              "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, "
              "resource_type, resource_id, map_id, first_night, last_night, kind, status, "
              "expires_at, version, created_at, updated_at) VALUES (?, ?, ?, ?, 'berth', ?, ?, "
              "?, ?, 'hold', 'active', ?, 1, ?, ?)",
              {alloc, b.scope.ID(), line, b.vessel_id, b.berths[berth], b.map_id, first.String(),
               first.AddDays(nights - 1).String(), now, now, now});
      std::string nightly =
          "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind, "
          "expires_at) VALUES ";
      std::vector<store::Value> args;
      for (int i = 0; i < nights; ++i) {
        nightly += i == 0 ? "(?, ?, ?, ?, 'hold', ?)" : ", (?, ?, ?, ?, 'hold', ?)";
        args.insert(args.end(),
                    {b.scope.ID(), b.berths[berth], first.AddDays(i).String(), alloc, now});
      }
      tx.Exec(c, nightly, args);
      tx.Exec(c,
              "INSERT INTO installments (id, marina_id, contract_id, plan_version, seq, kind, "
              "issue_on, due_on, amount_cents, status, version, created_at, updated_at) VALUES "
              "(?, ?, ?, 1, 1, 'single', ?, ?, 120000, 'scheduled', 1, ?, ?)",
              {store::NewID(), b.scope.ID(), id, first.String(), first.String(), now, now});
    });
    if (++berth == b.berths.size()) {
      berth = 0;
      ++b.slot;
    }
  }
}
BENCHMARK(BM_ContractDraftRaw)->Arg(30)->Arg(365)->Iterations(128);

struct CtrListBench : CtrBench {
  auth::Principal owner;
  CtrListBench() : CtrBench(200) {
    for (size_t i = 0; i < berths.size(); ++i) Create(i, 30);
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  }
};

void BM_ContractList(benchmark::State& state) {
  CtrListBench b;
  for (auto _ : state) {
    contract::SummaryPage p = b.svc_contracts->ListContracts(b.ctx, &b.owner, b.scope.ID(), "",
                                                              200, {});
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ContractList);

void BM_ContractPlainSelect(benchmark::State& state) {
  CtrListBench b;
  for (auto _ : state) {
    std::vector<store::Contract> rows;
    std::string cols;
    for (std::string_view c : store::kContractColumns) cols += (cols.empty() ? "" : ", ") + std::string(c);
    for (const store::Row& r :
         b.db().Query(b.ctx,
                      "SELECT " + cols +
                          " FROM contracts WHERE marina_id = ? AND kind = 'mooring' ORDER BY id "
                          "DESC LIMIT 200",
                      {b.scope.ID()})) {
      rows.push_back(store::ScanContract(r));
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ContractPlainSelect);

}  // namespace
