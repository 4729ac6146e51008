// Holder instalments of the rights register on SQLite (a file, as in production):
//
// - IssueDueTx of 250 and 500 due instalments over 50 rights (audit entry and event per row),
//   set beside a raw transaction writing the same rows (the update, the audit entry and the
//   outbox event of each) with plain statements (BM_RightsRawIssue). Each iteration schedules fresh rows outside the timing.
// - AllHolderInstallments of 10,000 and 20,000 rows with names and berths: the unpaged read
//   behind the CSV download. "peak_rows_bytes" estimates the memory the views hold.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/event/outbox.h"
#include "domain/rights/service.h"
#include "marina_fixture.h"
#include "store/berth_rights.h"
#include "store/holder_installments.h"

namespace vorlo {
namespace {

constexpr int kRightsOfBench = 50;

struct HolderBook {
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
      h.source_id = store::NewID();
      h.right_id = rights[i % rights.size()];
      h.customer_id = holders[i % holders.size()];
      h.seq = 1;
      h.kind = "installment";
      h.issue_on = calendar::Date::FromCivil(2025, 5, 1);
      h.due_on = calendar::Date::FromCivil(2025, 7, 1);
      h.amount_cents = 1000 + i;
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

  void Clear() {
    m.db().Exec(m.ctx, "DELETE FROM holder_installments", {});
    m.db().Exec(m.ctx, "DELETE FROM outbox_events", {});
  }
};

HolderBook& Book() {
  static HolderBook b;
  return b;
}

void BM_RightsIssueDue(benchmark::State& state) {
  HolderBook& b = Book();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    b.Clear();
    b.Schedule(n);
    state.ResumeTiming();
    int64_t issued = b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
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
      std::vector<std::string> ids;
      for (const store::Row& row :
           tx.Query(c,
                    "SELECT id FROM holder_installments WHERE marina_id = ? AND "
                    "status = 'scheduled' AND issue_on <= ? ORDER BY issue_on, id LIMIT ?",
                    {b.m.scope.ID(), calendar::Date::FromCivil(2025, 6, 1), int64_t{n}})) {
        ids.push_back(row.Text(0));
      }
      for (const std::string& id : ids) {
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
  b.Clear();
  b.Schedule(n, true);
  size_t bytes = 0;
  for (auto _ : state) {
    auto all = b.svc->AllHolderInstallments(b.m.ctx, b.owner, b.m.scope.ID(), {});
    if (static_cast<int>(all.size()) != n) state.SkipWithError("rows missing");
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

}  // namespace
}  // namespace vorlo
