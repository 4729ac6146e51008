// Desk transits. BM_TransitCreate creates held transits of three placements (three berths, two
// nights each) through CreateTransitTx on marinas of 64 and 512 berths and counts the
// statements of one creation: the count must not grow with the marina. BM_TransitCreateRaw
// writes the same contract, lines, holds, nightly rows, audit row and events with plain SQL.
// BM_TransitList reads a page of 200 transits through ListTransits; BM_TransitPlainSelect reads
// the same rows with one SELECT. BM_TransitStay adds one night to a transit of 2 and of 4
// allocations through ResizeStayTx (rolled back each time). SQLite on a file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "domain/contract/service.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/contracts.h"
#include "store/occupancy_settings.h"

namespace {

using namespace vorlo;

// Adds a contract service, a customer and an owner to the shared harbour, then times creating,
// listing and lengthening transits, with hand-written statements as the yardstick for the first
// two. Create is the way into the service: Input lays out the placements and CreateTransitTx runs
// inside RunInTx, sending its statements through a StatementCounter. Free berths come from Next,
// whose berth cursor belongs to the caller while slot, the block of nights, belongs to the struct.
// Next must therefore run before First or Input is read for the same transit, as it may move slot.
struct TrnBench : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> contracts;
  std::string customer;
  auth::Principal owner;
  int64_t slot = 0;

  explicit TrnBench(int berths) : OccBenchHarbour(store::Kind::kSQLite, berths) {
    // The service keeps pointers into the base harbour. Members of the derived struct are
    // destroyed before the base, so the service goes first.
    contracts = std::make_unique<contract::Service>(contract::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .occupancy = svc.get()});
    customer = store::NewID();
    Time now = clock.Now();
    db().Exec(ctx,
              "INSERT INTO customers (id, marina_id, kind, last_name, billing_address, locale, "
              "emails, phones, created_at, updated_at) VALUES (?, ?, 'person', 'Rossi', '{}', "
              "'it', '[]', '[]', ?, ?)",
              {customer, scope.ID(), now, now});
    // Only ListTransits is called as this principal; creating and resizing pass a default Who.
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
  }

  store::DB& db() { return tdb->db(); }

  // A slot is six nights, the length of three placements of two nights, so transits of up to three
  // placements in different slots cannot overlap. Slot 2 starts on 13 January.
  calendar::Date First() const { return calendar::Date::FromCivil(2026, 1, 1).AddDays(slot * 6); }

  // `n` placements of two nights each on berths first, first + 1, ….
  contract::TransitInput Input(size_t first, int n) {
    contract::TransitInput in;
    in.vessel_id = vessel_id;
    in.customer_id = customer;
    in.channel = "desk";
    in.arrival = First();
    // Departure is the day after the last night, while a segment's last is a night still spent.
    // With slot 0 and n = 3: arrival 1 January, departure 7 January, segments 1–2, 3–4 and 5–6.
    in.departure = in.arrival.AddDays(2 * n);
    for (int i = 0; i < n; ++i) {
      contract::Segment s;
      s.resource_type = "berth";
      // Wraps round the berth list, so a first near its end still gives valid berths.
      s.resource_id = berths[(first + static_cast<size_t>(i)) % berths.size()];
      s.first = in.arrival.AddDays(2 * i);
      s.last = s.first.AddDays(1);
      in.placements.push_back(s);
    }
    return in;
  }

  // Creates the transit; returns its id and, when given, the statements it sent.
  std::string Create(size_t first, int n, int64_t* statements = nullptr) {
    store::OccupancySettings occ = store::DefaultOccupancySettings(scope.ID(), clock.Now());
    std::string id;
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Stands in for tx, so it sees what the service sends; the commit made by RunInTx after the
      // callback is not counted.
      bench::StatementCounter counter(tx);
      id = contracts->CreateTransitTx(c, counter, scope, contract::Who{}, Input(first, n), nullptr,
                                      occ, false, nullptr)
               .id;
      // Overwrites instead of adding up, so a caller that loops ends with the count of the last
      // creation.
      if (statements != nullptr) *statements = counter.statements;
    });
    return id;
  }

  // The next three free berths, moving on to later nights once every berth was used.
  size_t Next(size_t& berth) {
    // With 64 berths the groups start at 0, 3, … 60, and berth 63 stays unused. Handing out group
    // 60 already raises slot, so that group is booked in the next block of nights; a pair of group
    // and slot still never repeats.
    size_t first = berth;
    berth += 3;
    if (berth + 3 > berths.size()) {
      berth = 0;
      ++slot;
    }
    return first;
  }
};

void BM_TransitCreate(benchmark::State& state) {
  TrnBench b(static_cast<int>(state.range(0)));
  size_t berth = 0;
  int64_t statements = 0;
  for (auto _ : state) b.Create(b.Next(berth), 3, &statements);
  state.counters["statements"] = static_cast<double>(statements);
}
// A fixed count makes the service and the raw variant write the same number of transits. With 64
// berths 120 creations reach slot 5; with 512 there are 170 groups, so they stay in slot 0.
BENCHMARK(BM_TransitCreate)->Arg(64)->Arg(512)->Iterations(120);

void BM_TransitCreateRaw(benchmark::State& state) {
  TrnBench b(static_cast<int>(state.range(0)));
  size_t berth = 0;
  int64_t number = 0;
  for (auto _ : state) {
    // Comes before First below, because this call may move slot.
    size_t first = b.Next(berth);
    Time now = b.clock.Now();
    calendar::Date arrival = b.First();
    b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      std::string id = store::NewID();
      // ends_on is the departure day, arrival + 6; the last night booked below is arrival + 5.
      tx.Exec(c,
              "INSERT INTO contracts (id, marina_id, kind, number, year, status, customer_id, "
              "vessel_id, starts_on, ends_on, channel, total_cents, policy, version, created_at, "
              "updated_at) VALUES (?, ?, 'transit', ?, 2026, 'held', ?, ?, ?, ?, 'desk', 0, "
              "'{}', 1, ?, ?)",
              {id, b.scope.ID(), ++number, b.customer, b.vessel_id, arrival.String(),
               arrival.AddDays(6).String(), now, now});
      for (int i = 0; i < 3; ++i) {
        // No wrap is needed: Next returns only a first with three berths from there on.
        const std::string& berth_id = b.berths[first + static_cast<size_t>(i)];
        std::string line = store::NewID(), alloc = store::NewID();
        calendar::Date from = arrival.AddDays(2 * i);
        tx.Exec(c,
                "INSERT INTO contract_lines (id, marina_id, contract_id, seq, line_kind, "
                "resource_type, resource_id, qty_milli, amount_cents, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, 'resource', 'berth', ?, 1000, 0, ?, ?)",
                {line, b.scope.ID(), id, i + 1, berth_id, now, now});
        tx.Exec(c,
                "INSERT INTO allocations (id, marina_id, contract_line_id, vessel_id, "
                "resource_type, resource_id, map_id, first_night, last_night, kind, status, "
                "expires_at, version, created_at, updated_at) VALUES (?, ?, ?, ?, 'berth', ?, "
                "?, ?, ?, 'hold', 'active', ?, 1, ?, ?)",
                {alloc, b.scope.ID(), line, b.vessel_id, berth_id, b.map_id, from.String(),
                 from.AddDays(1).String(), now, now, now});
        // One row for each night of the placement, both in a single statement.
        tx.Exec(c,
                "INSERT INTO berth_occupancies (marina_id, berth_id, night, allocation_id, kind, "
                "expires_at) VALUES (?, ?, ?, ?, 'hold', ?), (?, ?, ?, ?, 'hold', ?)",
                {b.scope.ID(), berth_id, from.String(), alloc, now, b.scope.ID(), berth_id,
                 from.AddDays(1).String(), alloc, now});
        event::OccupancyAllocatedData d;
        d.allocation_ids = {alloc};
        d.resource_type = "berth";
        d.resource_ids = {berth_id};
        d.map_id = b.map_id;
        d.kind = "hold";
        d.from = from;
        d.to = from.AddDays(1);
        d.contract_id = id;
        // Events and the audit entry go through the same writer objects the contract service was
        // given, inside this transaction, so only the other rows are hand-written.
        b.outbox.Write(c, tx, b.scope, "occupancy.allocated", d);
      }
      b.audit.Write(c, tx,
                    audit::Entry{b.scope.OrgID(), b.scope.ID(), audit::Actor{"system", ""},
                                 "transit.create", "transit", id, R"({"status":"held"})"});
      event::TransitData t;
      t.contract_id = id;
      t.status = "held";
      t.from = arrival;
      // The event carries the last night, one day before the contract's ends_on.
      t.to = arrival.AddDays(5);
      b.outbox.Write(c, tx, b.scope, "transit.held", t);
    });
  }
}
BENCHMARK(BM_TransitCreateRaw)->Arg(64)->Arg(512)->Iterations(120);

struct TrnListBench : TrnBench {
  TrnListBench() : TrnBench(210) {
    size_t berth = 0;
    // Each transit takes one berth of its group of three. 210 berths make 70 groups, so 200
    // transits spread over slots 0 to 2.
    for (int i = 0; i < 200; ++i) Create(Next(berth), 1);
  }
};

void BM_TransitList(benchmark::State& state) {
  TrnListBench b;
  for (auto _ : state) {
    // The page size equals the number of transits created, so one page can hold them all.
    contract::SummaryPage p =
        b.contracts->ListTransits(b.ctx, &b.owner, b.scope.ID(), "", 200, {});
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_TransitList);

void BM_TransitPlainSelect(benchmark::State& state) {
  TrnListBench b;
  std::string cols;
  // Taking the columns from the store's own list keeps their order in step with ScanContract,
  // which reads the rows below.
  for (std::string_view c : store::kContractColumns) {
    cols += (cols.empty() ? "" : ", ") + std::string(c);
  }
  for (auto _ : state) {
    std::vector<store::Contract> rows;
    for (const store::Row& r :
         b.db().Query(b.ctx,
                      "SELECT " + cols +
                          " FROM contracts WHERE marina_id = ? AND kind = 'transit' ORDER BY id "
                          "DESC LIMIT 200",
                      {b.scope.ID()})) {
      // Decoding into the store's struct is part of the baseline, not just fetching.
      rows.push_back(store::ScanContract(r));
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_TransitPlainSelect);

// A type of its own lets the catch take only the deliberate rollback; a real error from the
// service still gets out.
struct TrnRollback {};

// One night added to a transit of `allocations` placements; the change is rolled back so every
// iteration starts from the same rows.
void BM_TransitStay(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TrnBench b(16);
  // Four placements cover eight nights, more than a slot, which is fine because this harbour holds
  // no other transit.
  std::string id = b.Create(0, n);
  int64_t statements = 0;
  for (auto _ : state) {
    try {
      b.db().RunInTx(b.ctx, [&](const Context& c, store::Tx& tx) {
        bench::StatementCounter counter(tx);
        // The locking read and the allocation read go through the counter too, so the reported
        // number includes them.
        store::Contract row = contract::LockContract(c, counter, b.scope, 0, id, "transit");
        std::vector<store::Allocation> active =
            contract::ContractAllocs(c, counter, b.scope, row.id);
        b.contracts->ResizeStayTx(c, counter, b.scope, contract::Who{}, b.clock.Now(), row,
                                  std::move(active), row.starts_on, row.ends_on.AddDays(1),
                                  std::nullopt, nullptr);
        // Saved before the throw, because the counter is destroyed when the callback unwinds.
        statements = counter.statements;
        throw TrnRollback{};
      });
    } catch (const TrnRollback&) {
    }
  }
  state.counters["statements"] = static_cast<double>(statements);
}
// Two sizes show whether the statement count grows with the number of allocations.
BENCHMARK(BM_TransitStay)->Arg(2)->Arg(4);

}  // namespace
