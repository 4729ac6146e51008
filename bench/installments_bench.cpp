// Instalment runs and lists of the contract service on SQLite (a file, as in production):
//
// - BM_IssueMarina: the issue job over a marina with 1,200 and 2,400 due instalments (4 per
//   active contract); put back to scheduled between iterations, untimed. Doubling them must cost
//   at most 2.2×.
// - BM_InstallmentsPage: a page of 50 of 20,000 rows at the start and 19,000 rows deep, with
//   its contracts and customers, counting its statements (the same at any depth), beside
//   BM_InstallmentsPagePlainSelect, one plain SELECT of the same rows, contracts and customers
//   (the yardstick: at most 1.5×).
// - BM_InstallmentsCSV: the calendar's CSV of 10,000 and 20,000 rows; at most 2.2× for double.
// - BM_SettleInstallments: one bulk settlement of 250 and 500 issued instalments, all or
//   nothing, each contract locked once; at most 2.2× for double.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/auth/principal.h"
#include "domain/contract/installment_list.h"
#include "domain/contract/service.h"
#include "domain/contract/settle.h"
#include "occupancy_harbour.h"
#include "statement_counter.h"
#include "store/contracts.h"
#include "store/db/types.h"
#include "store/installments.h"

namespace vorlo {
namespace {

constexpr int kPerContract = 4;

// A marina with `contracts` active annual contracts of as many customers, each with four
// instalments issuable on 2025-06-01 (the clock reads 2025-06-15).
struct InstallmentBook : bench::OccBenchHarbour {
  std::unique_ptr<contract::Service> contracts;
  auth::Principal owner;
  std::vector<std::string> installment_ids;

  explicit InstallmentBook(int contract_count, std::string_view status = "scheduled")
      : OccBenchHarbour(store::Kind::kSQLite, 8) {
    contracts = std::make_unique<contract::Service>(contract::Deps{
        .db = &db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .occupancy = svc.get()});
    owner = auth::Principal{.kind = "user",
                            .user_id = store::NewID(),
                            .grants = {{scope.OrgID(), scope.ID(), auth::Role::kOwner}}};
    const Time now = clock.Now();
    db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
              "(?, 'o@porto.it', 'Owner', ?, ?)",
              {owner.user_id, now, now});
      std::vector<store::Installment> rows;
      for (int i = 0; i < contract_count; ++i) {
        const std::string customer = store::NewID();
        tx.Exec(c,
                "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
                "updated_at) VALUES (?, ?, 'person', 'Ada', ?, ?, ?)",
                {customer, scope.ID(), "Rossi " + std::to_string(i), now, now});
        store::Contract k;
        k.id = store::NewID();
        k.marina_id = scope.ID();
        k.kind = "mooring";
        k.term = "annual";
        k.number = i + 1;
        k.year = 2025;
        k.status = "active";
        k.customer_id = customer;
        k.vessel_id = vessel_id;
        k.starts_on = calendar::Date::FromCivil(2025, 1, 1);
        k.ends_on = calendar::Date::FromCivil(2026, 1, 1);
        k.channel = "desk";
        k.policy = store::JSON("{}");
        k.total_cents = 400000;
        k.created_at = k.updated_at = now;
        store::InsertContract(c, tx, k);
        for (int s = 1; s <= kPerContract; ++s) {
          store::Installment r;
          r.id = store::NewID();
          r.marina_id = scope.ID();
          r.contract_id = k.id;
          r.seq = s;
          r.kind = "installment";
          r.issue_on = calendar::Date::FromCivil(2025, 6, 1);
          r.due_on = calendar::Date::FromCivil(2025, 6, 1).AddDays(i % 300);
          r.amount_cents = 100000;
          r.status = std::string(status);
          if (r.status != "scheduled") r.issued_at = now;
          r.created_at = r.updated_at = now;
          installment_ids.push_back(r.id);
          rows.push_back(std::move(r));
        }
        // In groups, within the engines' limit of bound values per statement.
        if (rows.size() >= 200) {
          store::InsertInstallments(c, tx, rows);
          rows.clear();
        }
      }
      if (!rows.empty()) store::InsertInstallments(c, tx, rows);
    });
  }

  // Every instalment back as `status` with no settlement, the outbox emptied (the audit log
  // only grows).
  void Reset(std::string_view status) {
    db().Exec(ctx,
              "UPDATE installments SET status = ?, issued_at = ?, settlement_source = NULL, "
              "settlement_method = NULL, settled_on = NULL, settled_at = NULL, "
              "settled_by_user_id = NULL, version = 1 WHERE marina_id = ?",
              {std::string(status),
               status == "scheduled" ? store::Value() : store::Value(clock.Now()), scope.ID()});
    db().Exec(ctx, "DELETE FROM outbox_events", {});
  }
};

// One book per size, built once.
InstallmentBook& Book(int contract_count, std::string_view status) {
  static std::map<std::pair<int, std::string>, std::unique_ptr<InstallmentBook>> books;
  auto& b = books[{contract_count, std::string(status)}];
  if (!b) b = std::make_unique<InstallmentBook>(contract_count, status);
  return *b;
}

void BM_IssueMarina(benchmark::State& state) {
  const int due = static_cast<int>(state.range(0));
  InstallmentBook& b = Book(due / kPerContract, "scheduled");
  for (auto _ : state) {
    state.PauseTiming();
    b.Reset("scheduled");
    state.ResumeTiming();
    contract::IssueMarinaResult r = b.contracts->IssueMarina(b.ctx, b.scope.ID());
    if (r.err || r.counts.issued != due) state.SkipWithError("not every instalment was issued");
  }
  state.SetItemsProcessed(state.iterations() * due);
}
BENCHMARK(BM_IssueMarina)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond);

// The cursor of the row `depth` rows into the calendar; empty for the first page.
std::string CursorAt(InstallmentBook& b, int depth) {
  if (depth == 0) return "";
  store::InstallmentRowFilter all;
  all.today = calendar::In(b.clock.Now(), nullptr);
  auto rows = store::AllInstallmentRows(b.ctx, b.db(), b.scope, depth, all);
  return store::EncodeCursor(rows.back().id);
}

void BM_InstallmentsPage(benchmark::State& state) {
  InstallmentBook& b = Book(5000, "issued");
  const std::string cursor = CursorAt(b, static_cast<int>(state.range(0)));
  const calendar::Date today = calendar::In(b.clock.Now(), nullptr);
  int64_t statements = 0;
  size_t rows = 0;
  for (auto _ : state) {
    contract::InstallmentRowPage page =
        b.contracts->ListInstallments(b.ctx, &b.owner, b.scope.ID(), cursor, 50, {});
    rows = page.items.size();
    benchmark::DoNotOptimize(page);
  }
  // The same reads through a counting runner: the store's page, then its rows' contracts and
  // customers.
  b.db().ReadTx(b.ctx, [&](const Context& c, store::Tx& tx) {
    bench::StatementCounter counter(tx);
    store::InstallmentRowFilter f;
    f.today = today;
    auto page = store::ListInstallmentRows(c, counter, b.scope, 50, f, cursor);
    b.contracts->InstallmentRows(c, counter, b.scope, &b.owner, page.items, today);
    statements = counter.statements;
    return 0;
  });
  if (rows != 50) state.SkipWithError("short page");
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_InstallmentsPage)->Arg(0)->Arg(19000)->Unit(benchmark::kMicrosecond);

void BM_InstallmentsPagePlainSelect(benchmark::State& state) {
  InstallmentBook& b = Book(5000, "issued");
  const std::string cursor = CursorAt(b, static_cast<int>(state.range(0)));
  std::string after_id;
  calendar::Date after_due;
  if (!cursor.empty()) {
    store::InstallmentRowFilter all;
    auto rows = store::AllInstallmentRows(b.ctx, b.db(), b.scope,
                                          static_cast<int>(state.range(0)), all);
    after_id = rows.back().id;
    after_due = rows.back().due_on;
  }
  for (auto _ : state) {
    size_t rows = 0, bytes = 0;
    b.db().ReadTx(b.ctx, [&](const Context& c, store::Tx& tx) {
      std::string sql =
          "SELECT i.id, i.contract_id, i.seq, i.kind, i.issue_on, i.due_on, i.amount_cents, "
          "i.status, i.version, k.number, k.year, k.kind, cu.first_name, cu.last_name "
          "FROM installments i JOIN contracts k ON k.id = i.contract_id "
          "JOIN customers cu ON cu.id = k.customer_id WHERE i.marina_id = ? AND "
          "i.status <> 'cancelled'";
      std::vector<store::Value> args = {b.scope.ID()};
      if (!after_id.empty()) {
        sql += " AND (i.due_on > ? OR (i.due_on = ? AND i.id > ?))";
        args.insert(args.end(), {after_due, after_due, after_id});
      }
      sql += " ORDER BY i.due_on, i.id LIMIT 51";
      for (const store::Row& row : tx.Query(c, sql, args)) {
        ++rows;
        bytes += row.Text(0).size() + row.Text(1).size() + row.Text(3).size() +
                 row.Text(7).size() + row.Text(12).size() + row.Text(13).size();
      }
      return 0;
    });
    if (rows != 51) state.SkipWithError("short page");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_InstallmentsPagePlainSelect)->Arg(0)->Arg(19000)->Unit(benchmark::kMicrosecond);

void BM_InstallmentsCSV(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  InstallmentBook& b = Book(n / kPerContract, "issued");
  size_t bytes = 0;
  for (auto _ : state) {
    std::string csv = b.contracts->InstallmentsCSV(b.ctx, &b.owner, b.scope.ID(), {});
    bytes = csv.size();
    benchmark::DoNotOptimize(csv);
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InstallmentsCSV)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SettleInstallments(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The first `n` of 500 instalments of 125 contracts, four of each contract in a row.
  InstallmentBook& b = Book(125, "issued");
  std::vector<contract::SettleItem> items;
  for (int i = 0; i < n; ++i) items.push_back({b.installment_ids[static_cast<size_t>(i)], 0});
  for (auto _ : state) {
    state.PauseTiming();
    b.Reset("issued");
    state.ResumeTiming();
    int64_t settled = b.contracts->SettleInstallments(b.ctx, &b.owner, b.scope.ID(), items,
                                                      contract::SettleInput{"cash", "", {}});
    if (settled != n) state.SkipWithError("not every instalment was settled");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SettleInstallments)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
