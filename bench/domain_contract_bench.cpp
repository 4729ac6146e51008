// The contract service. BM_ContractDraftStatements creates mooring drafts of 30 and 365 nights
// on a berth each (contract, lines, hold, plan, audit, events) through CreateMooringTx and counts
// the statements of one creation: the count must not grow with the nights.
// BM_ContractDraftRaw writes the same contract, line, hold, nightly rows and instalments with
// plain SQL, to set beside it. BM_ContractList reads a page of 200 contracts with their
// summaries through ListContracts; BM_ContractPlainSelect reads the rows that page shows (the
// contracts, their vessels, customers' names, allocations, berths and presence states) with one
// joined SELECT. SQLite on a file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "domain/contract/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/allocations.h"
#include "store/contracts.h"

namespace {

using namespace vorlo;

// Adds the contract service and one customer to the occupancy harbour. The service keeps pointers
// to the clock, audit writer, outbox and occupancy service of the base; as a member of the derived
// struct it is built after them and destroyed before them.
struct CtrBench : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> svc_contracts;
  std::string customer;
  // How many whole passes over the berths are done. The caller raises it once every berth has been
  // used, and it moves the next stays forward so that they don't overlap the earlier ones on the
  // same berth.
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

  // Builds a stay that starts slot × nights days after 1 January 2026. With 30 nights, slot 0
  // covers 1 to 30 January and slot 1 starts on 31 January, the day the first stay ends.
  contract::NewContract Draft(size_t berth, int nights) {
    contract::NewContract n;
    n.kind = "mooring";
    n.term = "period";
    n.customer_id = customer;
    n.vessel_id = vessel_id;
    n.starts_on = calendar::Date::FromCivil(2026, 1, 1).AddDays(slot * nights);
    // The contract's end is the departure day, while the segment below names its last night, one
    // day earlier: a stay from 1 January for 30 nights ends on 31 January and its last night is
    // the 30th.
    n.ends_on = n.starts_on.AddDays(nights);
    n.policy.version = contract::kPolicyVersion;
    n.skip_list_check = true;
    // The same total that the raw benchmark writes into its contract and its single instalment.
    n.total_override = 120000;
    contract::Segment s;
    s.resource_type = "berth";
    s.resource_id = berths[berth];
    s.first = n.starts_on;
    s.last = n.ends_on.AddDays(-1);
    n.segments = {s};
    return n;
  }

  // Creates one draft in a transaction of its own and returns the number of statements sent
  // through the counter. The default occupancy settings are built beforehand, and the
  // transaction's own begin and commit don't pass through the counter.
  int64_t Create(size_t berth, int nights) {
    int64_t statements = 0;
    store::OccupancySettings occ = store::DefaultOccupancySettings(scope.ID(), clock.Now());
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Wraps the transaction, so the service must be given the counter and not tx, or its
      // statements would go uncounted. Being local to the callback, it starts afresh with each
      // creation.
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
    // Each berth takes one stay per slot; only after the last berth does the slot advance, which
    // keeps every berth and night pair unique.
    if (++berth == b.berths.size()) {
      berth = 0;
      ++b.slot;
    }
  }
  // Reports the last creation's count, not a sum or an average over the iterations.
  state.counters["statements"] = static_cast<double>(statements);
}
// 128 iterations over 64 berths make two full passes, slots 0 and 1. The fixed number gives both
// lengths of stay the same count of contracts.
BENCHMARK(BM_ContractDraftStatements)->Arg(30)->Arg(365)->Iterations(128);

void BM_ContractDraftRaw(benchmark::State& state) {
  const int nights = static_cast<int>(state.range(0));
  CtrBench b(64);
  size_t berth = 0;
  // Grows across berths and slots, so no two contracts of a run share a number within the year
  // 2026 written below.
  int64_t number = 0;
  for (auto _ : state) {
    Time now = b.clock.Now();
    // Must stay the same formula as in Draft, so that both benchmarks fill the same nights.
    calendar::Date first = calendar::Date::FromCivil(2026, 1, 1).AddDays(b.slot * nights);
    b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      // The ids are made up front because the rows refer to one another: the line names the
      // contract, the allocation names the line, and the nightly rows name the allocation. The
      // inserts follow that order, parents first.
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
      // One insert carries all the nights, so the raw side's statement count doesn't depend on the
      // stay either. Each night binds five values, 1,825 for 365 nights, which has to fit SQLite's
      // limit on bound parameters. At least one night is needed, or the text would end at VALUES.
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

// Fills 200 berths with one 30-night draft each, all in slot 0, which makes exactly one page of
// 200 contracts. The owner's grant names this organization and marina, the scope the list is asked
// for.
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
  // The page's rows in one joined statement: the contracts walked down their key as the page
  // walks them, each with its vessel, its customer's name columns, its lines' allocations, the
  // berth's code and map and the vessel's presence state. The joins keep the order of the
  // contracts, so a contract's rows come together.
  auto prefixed = [](std::string_view table, const store::Columns& columns) {
    std::string out;
    for (std::string_view c : columns) {
      out += (out.empty() ? "" : ", ") + std::string(table) + "." + std::string(c);
    }
    return out;
  };
  // Offsets of the column groups in the select list below: the contract, four customer columns,
  // the allocation, then berth code, map and presence state, then the vessel. Adding or moving a
  // selected column means changing these too, or the scans read the wrong cells.
  const size_t customer_at = store::kContractColumns.size();
  const size_t allocation_at = customer_at + 4;
  const size_t berth_at = allocation_at + store::kAllocationColumns.size();
  const size_t vessel_at = berth_at + 3;
  // The unary plus keeps SQLite from using an index for the marina condition, which leaves the
  // walk to the key's order. The limit sits in the subquery so that it counts contracts and not
  // joined rows; it is one above the page of 200. The left joins keep a contract that has no
  // allocation, vessel or presence row.
  const std::string sql =
      "SELECT " + prefixed("contract", store::kContractColumns) +
      ", cu.kind, cu.first_name, cu.last_name, cu.company_name, " +
      prefixed("a", store::kAllocationColumns) +
      ", bt.code, bt.map_id, vp.state, v.* FROM (SELECT * FROM contracts WHERE +marina_id = ? "
      "AND kind = 'mooring' ORDER BY id DESC LIMIT 201) AS contract "
      "LEFT JOIN customers cu ON cu.id = contract.customer_id AND cu.marina_id = "
      "contract.marina_id "
      "LEFT JOIN contract_lines cl ON cl.contract_id = contract.id AND cl.marina_id = "
      "contract.marina_id "
      "LEFT JOIN allocations a ON a.contract_line_id = cl.id AND a.marina_id = cl.marina_id "
      "LEFT JOIN berths bt ON bt.id = a.resource_id AND bt.marina_id = a.marina_id "
      "LEFT JOIN vessel_presence vp ON vp.vessel_id = contract.vessel_id AND vp.marina_id = "
      "contract.marina_id "
      "LEFT JOIN vessels v ON v.id = contract.vessel_id AND v.marina_id = contract.marina_id";
  struct PlainRow {
    store::Contract contract;
    std::string customer_name;
    std::vector<store::Allocation> allocations;
    // Code and map of each allocation's berth, at the same index as in allocations.
    std::vector<std::pair<std::string, std::string>> berths;
    std::string presence;
    std::vector<store::Cell> vessel;
  };
  const store::Value args[] = {store::Value(b.scope.ID())};
  for (auto _ : state) {
    std::vector<PlainRow> rows;
    b.db().QueryEach(b.ctx, sql, args, [&](const store::Row& r) {
      // A new contract id opens a new entry, and further rows with that id only add allocations.
      // This relies on a contract's rows arriving together; interleaved rows would give the same
      // contract several entries.
      if (rows.empty() || rows.back().contract.id != r.Text(0)) {
        PlainRow& p = rows.emplace_back();
        p.contract = store::ScanContract(r);
        p.customer_name = r.Text(customer_at + 2) + " " + r.Text(customer_at + 1);
        p.presence = r.Text(berth_at + 2);
        // The vessel's columns come last, so the loop runs to the end of the row and needs no
        // column count.
        for (size_t i = vessel_at; i < r.size(); ++i) p.vessel.push_back(r.cell(i));
      }
      // A contract without an allocation still yields one row, with nulls here; its entry is kept
      // with both lists empty.
      if (r.IsNull(allocation_at)) return;
      rows.back().allocations.push_back(store::ScanAllocation(r, allocation_at));
      rows.back().berths.emplace_back(r.Text(berth_at), r.Text(berth_at + 1));
    });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ContractPlainSelect);

}  // namespace
