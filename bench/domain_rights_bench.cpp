// Holder instalments of the rights register on SQLite (a file, as in production):
//
// - IssueDueTx of 250 and 500 due instalments over 50 rights (audit entry and event per row),
//   set beside a raw transaction writing the same rows (the update, the audit entry and the
//   outbox event of each) with plain statements (BM_RightsRawIssue). Each iteration schedules fresh rows outside the timing.
// - AllHolderInstallments of 10,000 and 20,000 rows with names and berths: the unpaged read
//   behind the CSV download. "peak_rows_bytes" estimates the memory the views hold.
// - A common-charge run over 2,000 berths (1,000 with a share) × 10 items × 3 holders: its
//   creation (30,000 allocation rows) and its issue (3,000 holder instalments), set beside a
//   raw transaction inserting the same allocation and instalment rows (BM_CommonRawInsert).
// - The simulation of a fee run over 5,000 and 10,000 rights with 2 holders each.
// - MapRights of a map of 1,000 and 2,000 berths, each with a right of 2 holders: its
//   statements (the same at both sizes) and its time beside a plain SELECT of the map's berths
//   with their active rights (BM_MapRightsPlainSelect).
// - The mandate accrual of 200 mandates × 50 sold stays: the first run (10,000 revenue rows)
//   beside a raw transaction per mandate writing the same rows, its audit entry and event
//   (BM_MandateRawAccrual); a second run over unchanged sales must write nothing ("writes").
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/rights/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/berth_rights.h"
#include "store/common_charges.h"
#include "store/db/value.h"
#include "store/holder_installments.h"
#include "store/management_fees.h"
#include "store/millesimal.h"

namespace vorlo {
namespace {

// Times the rights service on seeded SQLite marinas, with hand-written SQL beside several of the
// operations as a yardstick: issuing instalments, common-charge runs, fee simulations, map lookups
// and mandate accruals. Each fixture builds its marina, clock, audit writer, outbox and service
// once, on first use, and the benchmarks then share it. State therefore carries over from one
// benchmark to the next, and those that need a known start clear or create their rows first,
// mostly with the timer paused. Checks inside the loops report an error when an operation handled
// fewer or more rows than the fixture holds.
constexpr int kRightsOfBench = 50;

// A marina of 50 berths with one right and one customer for each berth. The order of the members
// matters: the marina is built from the time above it, and the audit writer and outbox take the
// clock declared before them.
struct HolderBook {
  // 15 June 2025, 15:06:40 UTC. The rights start before it, and so do the issue dates that
  // Schedule writes.
  Time now = Time(std::chrono::seconds(1750000000));
  bench::BenchMarina m{store::Kind::kSQLite, kRightsOfBench, now};
  clock::Fake clock;
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<rights::Service> svc;
  std::vector<std::string> rights, holders;
  auth::Principal owner;

  HolderBook() {
    clock.Set(now);
    svc = std::make_unique<rights::Service>(rights::Deps{
        .db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      // Right and customer are appended in the same pass, so equal positions in the two lists
      // belong to the same berth. Schedule relies on that.
      for (const std::string& berth : m.berths) {
        std::string customer = store::NewID();
        tx.Exec(c,
                "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
                {customer, m.scope.ID(), now, now});
        holders.push_back(customer);
        store::BerthRight r;
        r.id = store::NewID();
        r.berth_id = berth;
        r.kind = "ownership_share";
        r.from_on = calendar::Date::FromCivil(2025, 1, 1);
        r.to_on = calendar::Date::FromCivil(2040, 12, 31);
        r.title = store::JSON("{}");
        r.status = "active";
        r.created_at = r.updated_at = now;
        store::InsertBerthRight(c, tx, m.scope, r);
        rights.push_back(r.id);
      }
      return 0;
    });
  }

  // `n` scheduled rows issuable on 2025-06-01.
  void Schedule(int n, bool issued = false) {
    std::vector<store::HolderInstallment> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
      store::HolderInstallment h;
      h.id = store::NewID();
      h.source_type = "management_fee";
      // A new source for each row, so the fixed sequence number 1 does not repeat within one
      // source.
      h.source_id = store::NewID();
      // Both lists have 50 entries, so the two remainders stay in step: row 53 gets right 3 and
      // customer 3, which belong to one berth.
      h.right_id = rights[i % rights.size()];
      h.customer_id = holders[i % holders.size()];
      h.seq = 1;
      h.kind = "installment";
      // One month before the 1 June 2025 that the issuing benchmarks pass, so the whole batch is
      // due by then.
      h.issue_on = calendar::Date::FromCivil(2025, 5, 1);
      h.due_on = calendar::Date::FromCivil(2025, 7, 1);
      h.amount_cents = 1000 + i;
      // Rows stored as already issued also get their issue time, so status and timestamp agree.
      h.status = issued ? "issued" : "scheduled";
      if (issued) h.issued_at = now;
      h.created_at = h.updated_at = now;
      rows.push_back(std::move(h));
    }
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      store::InsertHolderInstallments(c, tx, m.scope, rows);
      return 0;
    });
  }

  // Empties both tables for the whole database, not for one marina, which works because this
  // fixture holds a single one. Audit entries stay. Without it, instalments left by an earlier
  // benchmark would be picked up by the next one.
  void Clear() {
    m.db().Exec(m.ctx, "DELETE FROM holder_installments", {});
    m.db().Exec(m.ctx, "DELETE FROM outbox_events", {});
  }
};

HolderBook& Book() {
  // Shared by the issuing benchmarks and the unpaged read, which is why each of them clears the
  // instalments before scheduling its own.
  static HolderBook b;
  return b;
}

void BM_RightsIssueDue(benchmark::State& state) {
  HolderBook& b = Book();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    b.Clear();
    // Issuing uses the rows up, so each iteration needs a new batch. Clearing and scheduling run
    // with the timer paused.
    b.Schedule(n);
    state.ResumeTiming();
    int64_t issued = b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      // The limit equals the number of rows scheduled, so one call has to issue the whole batch;
      // the check below turns a shortfall into a reported error.
      return b.svc->IssueDueTx(c, tx, b.m.scope, calendar::Date::FromCivil(2025, 6, 1), n);
    });
    if (issued != n) state.SkipWithError("not every row was issued");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RightsIssueDue)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_RightsRawIssue(benchmark::State& state) {
  HolderBook& b = Book();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    b.Clear();
    b.Schedule(n);
    state.ResumeTiming();
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      // The ids are copied out first, so the SELECT is finished before the updates change the
      // status it filters on.
      std::vector<std::string> ids;
      for (const store::Row& row :
           tx.Query(c,
                    "SELECT id FROM holder_installments WHERE marina_id = ? AND "
                    "status = 'scheduled' AND issue_on <= ? ORDER BY issue_on, id LIMIT ?",
                    {b.m.scope.ID(), calendar::Date::FromCivil(2025, 6, 1), int64_t{n}})) {
        ids.push_back(row.Text(0));
      }
      for (const std::string& id : ids) {
        // The status condition is repeated here so that a row which is no longer scheduled would
        // be left alone, and not have its version raised a second time.
        tx.Exec(c,
                "UPDATE holder_installments SET status = 'issued', issued_at = ?, "
                "updated_at = ?, version = version + 1 WHERE marina_id = ? AND id = ? AND "
                "status = 'scheduled'",
                {b.now, b.now, b.m.scope.ID(), id});
        tx.Exec(c,
                "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, action, "
                "entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'system', "
                "'holder_installment.issue', 'holder_installment', ?, ?, ?)",
                {store::NewID(), b.m.scope.OrgID(), b.m.scope.ID(), id,
                 std::string(R"({"source_type":"management_fee","due_on":"2025-07-01",)"
                             R"("amount_cents":1000})"),
                 b.now});
        // The payload is joined from text around the id, which gives valid JSON as long as the id
        // has no character that needs escaping. The four times are the occurrence, the next
        // attempt, the creation and the update, all equal.
        tx.Exec(c,
                "INSERT INTO outbox_events (id, organization_id, marina_id, type, version, "
                "payload, occurred_at, attempts, next_attempt_at, created_at, updated_at) "
                "VALUES (?, ?, ?, 'rights.changed', 1, ?, ?, 0, ?, ?, ?)",
                {store::NewID(), b.m.scope.OrgID(), b.m.scope.ID(),
                 store::JSON(R"({"entity":"holder_installment","entity_id":")" + id +
                             R"(","change":"issued"})"),
                 b.now, b.now, b.now, b.now});
      }
      return 0;
    });
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RightsRawIssue)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_RightsAllHolderInstallments(benchmark::State& state) {
  HolderBook& b = Book();
  const int n = static_cast<int>(state.range(0));
  // Filled once, before the loop, because reading does not use the rows up. They are scheduled as
  // already issued.
  b.Clear();
  b.Schedule(n, true);
  size_t bytes = 0;
  for (auto _ : state) {
    auto all = b.svc->AllHolderInstallments(b.m.ctx, b.owner, b.m.scope.ID(), {});
    if (static_cast<int>(all.size()) != n) state.SkipWithError("rows missing");
    // An estimate: the vector's reserved slots times the size of a view, plus the capacity of six
    // strings in each view. Short strings kept inside the object are counted twice, once in its
    // size and once in their capacity. The sum restarts in each iteration, so the counter shows
    // the last one, and the tally is part of the timed loop.
    bytes = all.capacity() * sizeof(rights::HolderInstallment);
    for (const auto& v : all) {
      bytes += v.Row.id.capacity() + v.Row.source_id.capacity() + v.Row.right_id.capacity() +
               v.Row.customer_id.capacity() + v.DisplayName.capacity() + v.BerthID.capacity();
    }
  }
  state.counters["peak_rows_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RightsAllHolderInstallments)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Rights on every berth of a marina of `n` berths, each with `holders` holders of equal
// shares (the first takes the rest), inserted directly.
struct RightsBook {
  // Declared before the marina because the marina's constructor uses it.
  Time now = Time(std::chrono::seconds(1750000000));
  bench::BenchMarina m;
  clock::Fake clock;
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<rights::Service> svc;
  auth::Principal owner;
  std::vector<std::string> customers;

  RightsBook(int n, int holders) : m(store::Kind::kSQLite, n, now) {
    clock.Set(now);
    svc = std::make_unique<rights::Service>(
        rights::Deps{.db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'o@porto.it', 'Owner', ?, ?)",
              {owner.user_id, now, now});
      // These few customers are shared by the whole marina: each right gets the same ones. A run
      // over 2,000 berths with three holders each therefore still bills three people.
      for (int i = 0; i < holders; ++i) {
        customers.push_back(store::NewID());
        tx.Exec(c,
                "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
                {customers.back(), m.scope.ID(), now, now});
      }
      for (const std::string& berth : m.berths) {
        store::BerthRight r;
        r.id = store::NewID();
        r.berth_id = berth;
        r.kind = "ownership_share";
        r.from_on = calendar::Date::FromCivil(2025, 1, 1);
        r.to_on = calendar::Date::FromCivil(2040, 12, 31);
        r.title = store::JSON("{}");
        r.status = "active";
        r.created_at = r.updated_at = now;
        store::InsertBerthRight(c, tx, m.scope, r);
        std::vector<store::BerthRightHolder> hs;
        for (int i = 0; i < holders; ++i) {
          // Integer division leaves a remainder, which goes to the first holder so that the shares
          // add up to 1,000. Three holders get 334, 333 and 333; two get 500 each.
          const int64_t share = 1000 / holders + (i == 0 ? 1000 % holders : 0);
          hs.push_back({store::NewID(), m.scope.ID(), r.id, customers[i], share, now, now});
        }
        // The list is moved into the call, so it is built again for each right.
        store::ReplaceRightHolders(c, tx, m.scope, r.id, std::move(hs));
      }
      return 0;
    });
  }
};

// An approved 2025 budget of 10 items on one active table giving 1 thousandth to half the
// berths.
struct CommonBook : RightsBook {
  std::string budget;
  // Runs after the base constructor has filled the marina with 2,000 berths and three holders for
  // each right, so the berths are there when the table entries are written.
  CommonBook() : RightsBook(2000, 3) {
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      store::MillesimalTable t;
      t.id = store::NewID();
      t.marina_id = m.scope.ID();
      t.name = t.code = "G";
      // The table is stored as a draft, given its entries, and only then updated to active, all in
      // one transaction, so no reader sees an active table without shares.
      t.status = "draft";
      t.created_at = t.updated_at = now;
      store::InsertMillesimalTable(c, tx, m.scope, t);
      std::vector<store::MillesimalEntry> entries;
      for (size_t i = 0; i < m.berths.size(); ++i) {
        // Berths at even positions get 1 and the others 0, so 1,000 of the 2,000 have a share and
        // the shares add up to 1,000. The zero entries are stored too.
        entries.push_back({store::NewID(), m.scope.ID(), t.id, m.berths[i], i % 2 == 0 ? 1 : 0,
                           now, now});
      }
      store::ReplaceMillesimalEntries(c, tx, m.scope, t.id, std::move(entries));
      t.status = "active";
      t.activated_at = now;
      store::UpdateMillesimalTable(c, tx, m.scope, t, 1);
      store::CommonChargeBudget b;
      // The id is also kept in the member, because the benchmarks pass it to each run they create.
      b.id = budget = store::NewID();
      b.marina_id = m.scope.ID();
      b.year = 2025;
      b.status = "approved";
      b.approved_at = now;
      b.created_at = b.updated_at = now;
      store::InsertBudget(c, tx, m.scope, b);
      for (int i = 0; i < 10; ++i) {
        store::CommonChargeItem item;
        item.id = store::NewID();
        item.marina_id = m.scope.ID();
        item.budget_id = b.id;
        item.name = "Voce " + std::to_string(i);
        item.table_id = t.id;
        // One cent more for each item, so the ten amounts differ and do not divide evenly among
        // 1,000 shares.
        item.budget_cents = 12'345'678 + i;
        item.sort = i;
        item.created_at = item.updated_at = now;
        store::InsertBudgetItem(c, tx, m.scope, item);
      }
      return 0;
    });
  }
};

// Built on the first call and then shared by the create, issue and raw insert benchmarks. Their
// runs are not deleted, so the run tables grow from one iteration to the next.
CommonBook& Commons() {
  static CommonBook b;
  return b;
}

void BM_CommonRunCreate(benchmark::State& state) {
  CommonBook& b = Commons();
  for (auto _ : state) {
    rights::CommonRun r =
        b.svc->CreateCommonRun(b.m.ctx, b.owner, b.m.scope.ID(), b.budget, "advance", 5000, "");
    // Three and not 3,000, because the same three customers hold each right in this marina.
    if (r.Totals.Holders != 3) state.SkipWithError("holders missing");
  }
}
BENCHMARK(BM_CommonRunCreate)->Unit(benchmark::kMillisecond);

void BM_CommonRunIssue(benchmark::State& state) {
  CommonBook& b = Commons();
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration issues a run of its own, created while the timer is paused, so the loop does
    // not try to issue one run twice.
    rights::CommonRun r =
        b.svc->CreateCommonRun(b.m.ctx, b.owner, b.m.scope.ID(), b.budget, "advance", 5000, "");
    state.ResumeTiming();
    b.svc->IssueCommonRun(b.m.ctx, b.owner, b.m.scope.ID(), r.Row.id, 1);
  }
}
BENCHMARK(BM_CommonRunIssue)->Unit(benchmark::kMillisecond);

// The rows a run over the book writes, inserted by plain multi-row statements of 500 rows.
void BM_CommonRawInsert(benchmark::State& state) {
  CommonBook& b = Commons();
  // Read once, before the timed loop, so the yardstick covers the writing and not the search for
  // rights.
  auto rights = store::RightsActiveOn(b.m.ctx, b.m.db(), b.m.scope,
                                      calendar::Date::FromCivil(2025, 1, 1), std::nullopt);
  int64_t seq = 100000;
  for (auto _ : state) {
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      const std::string run = store::NewID();
      // The run row goes in first because the allocations and instalments below carry its id.
      tx.Exec(c,
              "INSERT INTO common_charge_runs (id, marina_id, budget_id, kind, seq, share_bp, "
              "reference_on, status, totals, plan, version, created_at, updated_at) VALUES "
              "(?, ?, ?, 'advance', ?, 5000, ?, 'draft', '{}', '{}', 1, ?, ?)",
              {run, b.m.scope.ID(), b.budget, ++seq, calendar::Date::FromCivil(2025, 1, 1),
               b.now, b.now});
      std::string sql;
      int in_chunk = 0;
      // Sends the collected statement and starts a new chunk. An empty chunk is skipped, which
      // matters here: 30,000 allocations make exactly 60 chunks of 500 and 3,000 instalments
      // exactly 6, so the closing calls find nothing left to send.
      auto flush = [&] {
        if (in_chunk == 0) return;
        tx.Exec(c, sql, {});
        sql.clear();
        in_chunk = 0;
      };
      auto items = store::ItemsOfBudget(c, tx, b.m.scope, b.budget);
      for (const auto& item : items) {
        // Taking every second right gives 1,000, as many as there are berths with a share. Times
        // 10 items and 3 holders this makes 30,000 allocation rows.
        for (size_t i = 0; i < rights.size(); i += 2) {
          for (int h = 0; h < 3; ++h) {
            // The first row of a chunk opens the INSERT and the following ones add a comma, so a
            // chunk can hold rows of one table only.
            sql += in_chunk == 0 ? "INSERT INTO common_charge_allocations (id, marina_id, run_id, "
                                   "item_id, berth_id, right_id, customer_id, berth_share_cents, "
                                   "amount_cents, created_at) VALUES "
                                 : ",";
            // Fixed amounts of the size the service would reach: half of 12,345,678 cents over
            // 1,000 berths is about 6,172, and a third of that is about 2,057. The values are
            // written into the SQL text instead of being bound, so they must not contain quotes.
            sql += "('" + store::NewID() + "','" + b.m.scope.ID() + "','" + run + "','" +
                   item.id + "','" + rights[i].berth_id + "','" + rights[i].id +
                   "',NULL,6172,2057,'2025-06-15 10:00:00')";
            if (++in_chunk == 500) flush();
          }
        }
      }
      // Needed before the next loop, which writes to another table: rows still waiting here would
      // otherwise be followed by instalment values in the same statement.
      flush();
      // 1,000 berths times 3 holders. The sequence number runs on through the whole run, so it
      // does not repeat even though just three customers take turns.
      for (int k = 0; k < 3000; ++k) {
        sql += in_chunk == 0 ? "INSERT INTO holder_installments (id, marina_id, source_type, "
                               "source_id, run_id, customer_id, seq, kind, issue_on, due_on, "
                               "amount_cents, status, version, created_at, updated_at) VALUES "
                             : ",";
        sql += "('" + store::NewID() + "','" + b.m.scope.ID() + "','common_advance','" + run +
               "','" + run + "','" + b.customers[k % 3] + "'," + std::to_string(k + 1) +
               ",'installment','2025-06-15','2025-07-15',100,'scheduled',1,"
               "'2025-06-15 10:00:00','2025-06-15 10:00:00')";
        if (++in_chunk == 500) flush();
      }
      flush();
      return 0;
    });
  }
}
BENCHMARK(BM_CommonRawInsert)->Unit(benchmark::kMillisecond);

// A simulated-again fee run over `n` rights.
struct FeeBook : RightsBook {
  std::string run;
  // This copy has to follow the version of the stored run. It starts at 1 and the benchmark adds
  // one after each simulation, so the fourth call passes 4.
  int64_t version = 1;
  explicit FeeBook(int n) : RightsBook(n, 2) {
    // The order is fixed by what each step needs: activation takes the id and version of the new
    // table, and the run is created on that table afterwards.
    rights::FeeTable t = svc->CreateFeeTable(
        m.ctx, owner, m.scope.ID(),
        {2026, "Oneri", "per_m2_berth", 210, {{"", std::nullopt, std::nullopt, std::nullopt, 1500}}});
    svc->ActivateFeeTable(m.ctx, owner, m.scope.ID(), t.ID, t.Version);
    run = svc->CreateFeeRun(m.ctx, owner, m.scope.ID(), 2026, t.ID, "").Row.id;
  }
};

void BM_FeeRunSimulate(benchmark::State& state) {
  // Both books are built on the first call, whichever size is asked for. Being static, they keep
  // run and version together when the function is entered again; a fresh version counter beside an
  // already simulated run would no longer match it.
  static FeeBook five(5000), ten(10000);
  FeeBook& b = state.range(0) == 5000 ? five : ten;
  for (auto _ : state) {
    rights::FeeTotals t = b.svc->SimulateFeeRun(b.m.ctx, b.owner, b.m.scope.ID(), b.run, b.version);
    ++b.version;
    // A total of zero would mean that the simulation found nothing to charge, and its time would
    // say nothing about the work for n rights.
    if (t.TotalCents == 0) state.SkipWithError("nothing billed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FeeRunSimulate)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);


RightsBook& MapBook(int n) {
  // One marina for each size, built with two holders for each right on first request and then
  // shared by the service benchmark and its plain SELECT. The benchmarks fetch it before their
  // loops, so the build is not timed.
  static std::map<int, std::unique_ptr<RightsBook>> books;
  auto& b = books[n];
  if (!b) b = std::make_unique<RightsBook>(n, 2);
  return *b;
}

void BM_MapRights(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RightsBook& b = MapBook(n);
  // Within the 2025 to 2040 span of the rights, so the right of each berth is active on that day.
  const calendar::Date on = calendar::Date::FromCivil(2026, 3, 1);
  int64_t statements = 0;
  size_t holders = 0;
  for (auto _ : state) {
    rights::MapRightsResult got =
        b.m.db().ReadTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
          // The counter wraps the transaction and is handed to the service in its place, so the
          // statements sent through it are counted. It lives only inside this lambda, so the
          // number is copied out before the return.
          bench::StatementCounter counter(tx);
          rights::MapRightsResult r = b.svc->MapRightsTx(c, counter, b.m.scope, b.m.map_id, on);
          statements = counter.statements;
          return r;
        });
    holders = 0;
    // With a right on each berth, the number of items in holder status must equal n. This pass
    // over the items is part of the timed loop.
    for (const auto& item : got.Items) holders += item.Status == "holder" ? 1 : 0;
    if (static_cast<int>(holders) != n) state.SkipWithError("a berth without its right");
    benchmark::DoNotOptimize(got);
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapRights)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The yardstick: the map's berths with the right active on the day, one statement, every cell
// read.
void BM_MapRightsPlainSelect(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RightsBook& b = MapBook(n);
  const calendar::Date on = calendar::Date::FromCivil(2026, 3, 1);
  for (auto _ : state) {
    size_t rows = 0, bytes = 0;
    b.m.db().ReadTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      // The left join keeps berths without a right, so the row count alone would not reveal a
      // missing one. A second right active on the same berth would add a row and fail the check
      // below.
      for (const store::Row& row : tx.Query(
               c,
               "SELECT b.id, r.id, r.status, r.from_on FROM berths b LEFT JOIN berth_rights r "
               "ON r.marina_id = b.marina_id AND r.berth_id = b.id AND r.status = 'active' AND "
               "r.from_on <= ? AND r.to_on >= ? WHERE b.marina_id = ? AND b.map_id = ? "
               "ORDER BY b.id",
               {on, on, b.m.scope.ID(), b.m.map_id})) {
        ++rows;
        // Adds up the lengths of the ids and the status, so that the text cells are really read
        // and have a result in use.
        bytes += row.Text(0).size() + row.Text(1).size() + row.Text(2).size();
      }
      return 0;
    });
    if (static_cast<int>(rows) != n) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MapRightsPlainSelect)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

constexpr int kMandates = 200;
// 200 mandates times 50 stays are the 10,000 revenue rows of an accrual. The stays of one berth
// take 50 × 7 = 350 nights, which fits into the 365 days of the mandate's year; a larger count or
// longer stays would soon run past it.
constexpr int kSoldPerMandate = 50;
constexpr int kSoldNights = 7;

// 200 berths, each under a right with a mandate over 2025 and 50 confirmed transits of 7
// nights sold on it during the year; the clock reads 2026-01-02.
struct MandateBook {
  // After the end of 2025, so the stays sold during that year are over and the mandates have
  // reached their last day.
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2)) + std::chrono::hours(10);
  bench::BenchMarina m{store::Kind::kSQLite, kMandates, now};
  clock::Fake clock;
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<rights::Service> svc;
  auth::Principal owner;
  std::vector<std::string> mandates;

  MandateBook() {
    clock.Set(now);
    svc = std::make_unique<rights::Service>(rights::Deps{
        .db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox});
    owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
    const calendar::Date year = calendar::Date::FromCivil(2025, 1, 1);
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      // One guest and one vessel serve for the stays of all berths; the accrual is sized by
      // mandates and stays, not by customers.
      const std::string guest = store::NewID();
      tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at)"
                 " VALUES (?, ?, 'person', 'Ospite', ?, ?)",
              {guest, m.scope.ID(), now, now});
      int64_t number = 0;
      for (const std::string& berth : m.berths) {
        store::BerthRight r;
        r.id = store::NewID();
        r.berth_id = berth;
        r.kind = "ownership_share";
        r.from_on = year;
        r.to_on = calendar::Date::FromCivil(2040, 12, 31);
        r.title = store::JSON("{}");
        r.status = "active";
        r.created_at = r.updated_at = now;
        store::InsertBerthRight(c, tx, m.scope, r);
        mandates.push_back(store::NewID());
        // The owner's share is 6,000 basis points, or 60%, so revenue of 70,000 cents gives the
        // owner 42,000. The raw accrual below writes these figures as constants and has to change
        // together with this rate.
        tx.Exec(c, "INSERT INTO management_mandates (id, marina_id, right_id, from_on, to_on,"
                   " owner_share_bp, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 6000, ?, ?)",
                {mandates.back(), m.scope.ID(), r.id, year,
                 calendar::Date::FromCivil(2025, 12, 31), now, now});
        m.AddSoldStays(c, tx, now, berth, guest, {m.vessel_id}, year, kSoldNights, kSoldNights,
                       kSoldPerMandate, number);
      }
      return 0;
    });
  }

  // Removing the revenue rows makes the next accrual a first one again, with the sold stays left
  // as they are. The events go too, while audit entries stay.
  void Clear() {
    m.db().Exec(m.ctx, "DELETE FROM mandate_revenues", {});
    m.db().Exec(m.ctx, "DELETE FROM outbox_events", {});
  }

  // Every mandate accrued again inside one transaction through a counting runner, rolled
  // back: the rows changed, the statements and the writes among them.
  std::tuple<int64_t, int64_t, int64_t> CountAccrual() {
    int64_t changed = 0, statements = 0, writes = 0;
    try {
      m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
        bench::StatementCounter counter(tx);
        for (const std::string& id : mandates) {
          // The mandate is loaded through the counter as well, so the statement total includes one
          // lookup for each mandate on top of the accrual's own.
          changed += svc->AccrueTx(c, counter, m.scope, owner.Actor(),
                                   store::GetMandate(c, counter, m.scope, id));
        }
        // Copied out before the throw, since the counter is destroyed when the lambda is left.
        statements = counter.statements;
        writes = counter.writes;
        // The exception makes RunInTx roll back, and the handler below swallows it. The counts
        // survive because they are declared outside the lambda, and the database is left as it
        // was, so counting does not disturb a later benchmark.
        throw Error("roll back");
      });
    } catch (const Error&) {
    }
    return {changed, statements, writes};
  }
};

MandateBook& Mandates() {
  static MandateBook b;
  return b;
}

// The first accrual of every mandate (10,000 revenue rows), the rows cleared before each
// iteration, untimed.
void BM_MandateAccrualFirst(benchmark::State& state) {
  MandateBook& b = Mandates();
  for (auto _ : state) {
    state.PauseTiming();
    b.Clear();
    state.ResumeTiming();
    int64_t changed = b.svc->AccrueMandates(b.m.ctx, b.owner, b.m.scope.ID());
    // 200 × 50 = 10,000 rows have to change, which also confirms that the clearing before the
    // iteration took effect.
    if (changed != kMandates * kSoldPerMandate) state.SkipWithError("rows missing");
  }
  // The last iteration leaves its rows behind. Without this second clearing the count would
  // describe a repeated accrual instead of a first one.
  b.Clear();
  auto [changed, statements, writes] = b.CountAccrual();
  state.counters["rows"] = static_cast<double>(changed);
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["writes"] = static_cast<double>(writes);
  state.SetItemsProcessed(state.iterations() * kMandates * kSoldPerMandate);
}
BENCHMARK(BM_MandateAccrualFirst)->Unit(benchmark::kMillisecond);

// The accrual run again over unchanged sales: nothing to write.
void BM_MandateAccrualAgain(benchmark::State& state) {
  MandateBook& b = Mandates();
  // Starts from a known state whichever benchmark ran before, and then one untimed accrual writes
  // the rows that the loop expects to find unchanged.
  b.Clear();
  b.svc->AccrueMandates(b.m.ctx, b.owner, b.m.scope.ID());
  for (auto _ : state) {
    // No clearing inside this loop: the rows must stay, so that each pass compares the sales with
    // what is already stored and reports zero changes.
    int64_t changed = b.svc->AccrueMandates(b.m.ctx, b.owner, b.m.scope.ID());
    if (changed != 0) state.SkipWithError("a second run wrote rows");
  }
  // Counted with the revenue rows still in place, unlike in the first-accrual benchmark, so the
  // writes shown here belong to a run without changes.
  auto [changed, statements, writes] = b.CountAccrual();
  state.counters["rows"] = static_cast<double>(changed);
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["writes"] = static_cast<double>(writes);
}
BENCHMARK(BM_MandateAccrualAgain)->Unit(benchmark::kMillisecond);

// The yardstick: the same 10,000 revenue rows, one audit entry and one event per mandate,
// written by hand in one transaction per mandate.
void BM_MandateRawAccrual(benchmark::State& state) {
  MandateBook& b = Mandates();
  const std::string marina = b.m.scope.ID();
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sold;
  // The stays are looked up once, before the timed loop, and grouped by mandate, so the yardstick
  // measures the writing alone.
  b.m.db().ReadTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
    // The path from a mandate to its sales: its right gives the berth, the allocations of that
    // berth are the stays, and the contract line of each gives the contract.
    for (const store::Row& row : tx.Query(
             c,
             "SELECT mm.id, a.id, l.contract_id FROM management_mandates mm JOIN berth_rights r"
             " ON r.id = mm.right_id JOIN allocations a ON a.resource_id = r.berth_id"
             " JOIN contract_lines l ON l.id = a.contract_line_id WHERE mm.marina_id = ?",
             {marina})) {
      sold[row.Text(0)].emplace_back(row.Text(1), row.Text(2));
    }
    return 0;
  });
  for (auto _ : state) {
    state.PauseTiming();
    b.Clear();
    state.ResumeTiming();
    const Time now = store::UTC(b.clock.Now());
    for (const auto& [mandate, rows] : sold) {
      // One transaction for each mandate, so an iteration makes 200 commits of 50 revenue rows,
      // one audit entry and one event each.
      b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
        for (const auto& [alloc, contract] : rows) {
          // Seven nights for 70,000 cents, of which 60% or 42,000 go to the owner. After the
          // clearing no pair of mandate and allocation exists yet, so the conflict clause adds its
          // check without skipping a row.
          tx.Exec(c,
                  "INSERT INTO mandate_revenues (id, marina_id, mandate_id, allocation_id,"
                  " contract_id, nights, revenue_cents, owner_share_cents, through_on,"
                  " created_at, updated_at) VALUES (?, ?, ?, ?, ?, 7, 70000, 42000, ?, ?, ?)"
                  " ON CONFLICT (mandate_id, allocation_id) DO NOTHING",
                  {store::NewID(), marina, mandate, alloc, contract,
                   calendar::Date::FromCivil(2025, 12, 31), now, now});
        }
        // The totals in the entry are those of the 50 rows above: 50 × 70,000 = 3,500,000 and 50 ×
        // 42,000 = 2,100,000.
        tx.Exec(c,
                "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id,"
                " action, entity_type, entity_id, diff, request_id, ip, created_at) VALUES"
                " (?, ?, ?, 'user', ?, 'mandate.accrue', 'mandate', ?, ?, '', '', ?)",
                {store::NewID(), b.m.scope.OrgID(), marina, b.owner.user_id, mandate,
                 store::JSON(R"({"rows":50,"revenue_cents":3500000,"owner_share_cents":2100000})"),
                 now});
        tx.Exec(c,
                "INSERT INTO outbox_events (id, organization_id, marina_id, type, version,"
                " payload, occurred_at, attempts, created_at, updated_at) VALUES"
                " (?, ?, ?, 'mandate.revenue_accrued', 1, ?, ?, 0, ?, ?)",
                {store::NewID(), b.m.scope.OrgID(), marina,
                 store::JSON(R"({"mandate_id":")" + mandate + R"(","rows":50})"), now, now,
                 now});
        return 0;
      });
    }
  }
  state.SetItemsProcessed(state.iterations() * kMandates * kSoldPerMandate);
}
BENCHMARK(BM_MandateRawAccrual)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
