// The payments ledger on SQLite (a file, as in production). Matching one payment to 500
// charges through the service (locks of parents, payment and charges, the guarded updates,
// one match row per charge, the VAT buckets in one read, the split, audit and events) beside
// a raw SQL transaction that writes the same rows; the statement count of the service must
// grow by a constant per charge ("statements" against "charges"). A page of 200 payments in
// list form beside a plain SELECT of the same rows. Every write is rolled back.
//
// The money position over 100,000 open charges and 20,000 scheduled instalments: a page of the
// due list (whose totals cover the whole selection) at the start and 100,000 rows deep, beside
// BM_ReceivableRowsPlainSelect, the store's read of the same rows and nothing else (at most
// 1.5×); the ageing report against the one over half the data (at most 2.2×); and the
// unpaged download at its cap of 50,000 lines with the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/payment/service.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/charges.h"
#include "store/collections.h"
#include "store/payments.h"

namespace vorlo {
namespace {

constexpr int kCharges = 500;
constexpr int kListed = 600;
constexpr int64_t kChargeCents = 12200;

struct Ledger {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<audit::Writer> audit;
  std::unique_ptr<event::Outbox> outbox;
  std::unique_ptr<payment::Service> pay;
  auth::Principal owner;
  std::string payment_id;
  std::vector<std::string> charge_ids;

  // The marina, the payments service over it and its owner, the clock at `now`.
  void Open(Time now) {
    clock.Set(now);
    marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    audit = std::make_unique<audit::Writer>(clock);
    outbox = std::make_unique<event::Outbox>(clock);
    pay = std::make_unique<payment::Service>(payment::Deps{
        .db = &marina->db(), .clock = &clock, .audit = audit.get(), .outbox = outbox.get()});
    owner = auth::Principal{
        .kind = "user",
        .user_id = store::NewID(),
        .grants = {{marina->scope.OrgID(), marina->scope.ID(), auth::Role::kOwner}}};
  }
};

// 500 open charges of 122.00 (one 22 % line each), a bank transfer paying them all, and 600
// small payments to list.
Ledger& Book() {
  static Ledger* book = [] {
    auto* b = new Ledger;
    Time now = store::UTC(std::chrono::system_clock::now());
    b->Open(now);
    Context& ctx = b->marina->ctx;
    store::DB& db = b->marina->db();
    std::string marina = b->marina->scope.ID(), customer = store::NewID();
    db.Exec(ctx, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'bench@porto.it', 'Bench', ?, ?)",
            {b->owner.user_id, now, now});
    db.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina, now, now});
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < kCharges; ++i) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = marina;
        ch.number = fmt::format("A2026-{:06d}", i + 1);
        ch.customer_id = customer;
        ch.origin_type = "manual";
        ch.origin_id = ch.id;
        ch.issued_on = calendar::Date::FromCivil(2026, 3, 1);
        ch.due_on = ch.issued_on.AddDays(30);
        ch.total_cents = kChargeCents;
        ch.net_cents = 10000;
        ch.vat_cents = 2200;
        ch.created_at = ch.updated_at = now;
        store::ChargeLine l;
        l.id = store::NewID();
        l.marina_id = marina;
        l.charge_id = ch.id;
        l.seq = 1;
        l.net_cents = 10000;
        l.vat_cents = 2200;
        l.gross_cents = kChargeCents;
        l.vat_rate_bp = 2200;
        l.created_at = l.updated_at = now;
        store::InsertCharge(c, tx, ch, {l});
        b->charge_ids.push_back(ch.id);
      }
      for (int i = 0; i <= kListed; ++i) {
        store::Payment p;
        p.id = store::NewID();
        p.marina_id = marina;
        p.number = fmt::format("P2026-{:06d}", i + 1);
        p.customer_id = customer;
        p.kind = "payment";
        p.method = "bank_transfer";
        p.source = "manual";
        p.amount_cents = i == 0 ? kChargeCents * kCharges : 1000 + i;
        p.received_on = calendar::Date::FromCivil(2026, 3, 10);
        p.created_at = p.updated_at = now;
        store::InsertPayment(c, tx, p);
        if (i == 0) b->payment_id = p.id;
      }
    });
    return b;
  }();
  return *book;
}

void RolledBack(benchmark::State& state, const std::function<void(const Context&, store::Tx&)>& fn) {
  Ledger& b = Book();
  try {
    b.marina->db().RunInTx(Context(), [&](const Context& c, store::Tx& tx) {
      fn(c, tx);
      throw Error("roll back");
    });
  } catch (const Error& e) {
    if (std::string_view(e.what()) != "roll back") state.SkipWithError(e.what());
  }
}

void BM_ServiceMatchesFiveHundredCharges(benchmark::State& state) {
  Ledger& b = Book();
  std::vector<payment::MatchInput> list;
  for (const std::string& id : b.charge_ids) list.push_back({id, kChargeCents});
  int64_t statements = 0;
  for (auto _ : state) {
    RolledBack(state, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      b.pay->MatchTx(c, counter, b.marina->scope, b.owner.Actor(), b.payment_id, list);
      statements += counter.statements;
    });
  }
  state.counters["charges"] = kCharges;
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServiceMatchesFiveHundredCharges)->Unit(benchmark::kMillisecond);

// The same rows written by hand: one charge update per charge; the matches, and each charge's
// "charge.paid" event with the payment's "payment.changed", in one multi-row statement each;
// the payment and its audit row once.
void BM_RawSQLWritesTheSameRows(benchmark::State& state) {
  Ledger& b = Book();
  const std::string marina = b.marina->scope.ID(), org = b.marina->scope.OrgID();
  for (auto _ : state) {
    RolledBack(state, [&](const Context& c, store::Tx& tx) {
      Time now = store::UTC(std::chrono::system_clock::now());
      store::Statement matches{
          "INSERT INTO payment_matches (id, marina_id, payment_id, charge_id, amount_cents, "
          "created_by_actor, created_at) VALUES "};
      store::Statement events{
          "INSERT INTO outbox_events (id, organization_id, marina_id, type, version, payload, "
          "occurred_at, attempts, next_attempt_at, locked_until, last_error, dispatched_at, "
          "created_at, updated_at) VALUES "};
      std::string charge_ids;
      std::string matched;
      const char* sep = "";
      for (const std::string& id : b.charge_ids) {
        const std::string match_id = store::NewID();
        matches.Add(std::string(sep) + "(?, ?, ?, ?, ?, 'user', ?)",
                    {match_id, marina, b.payment_id, id, kChargeCents, now});
        tx.Exec(c,
                "UPDATE charges SET paid_amount_cents = paid_amount_cents + ?, "
                "payment_status = 'paid', version = version + 1, updated_at = ? "
                "WHERE marina_id = ? AND id = ?",
                {kChargeCents, now, marina, id});
        events.Add(std::string(sep) + "(?, ?, ?, 'charge.paid', 1, ?, ?, 0, NULL, NULL, NULL, "
                                      "NULL, ?, ?)",
                   {store::NewID(), org, marina,
                    fmt::format(R"({{"charge_id":"{}","total_cents":{},"paid_amount_cents":{}}})",
                                id, kChargeCents, kChargeCents),
                    now, now, now});
        charge_ids += fmt::format(R"({}"{}")", *sep != 0 ? "," : "", id);
        matched += fmt::format(R"({}{{"match_id":"{}","charge_id":"{}","amount_cents":{}}})",
                               *sep != 0 ? "," : "", match_id, id, kChargeCents);
        sep = ", ";
      }
      events.Add(", (?, ?, ?, 'payment.changed', 1, ?, ?, 0, NULL, NULL, NULL, NULL, ?, ?)",
                 {store::NewID(), org, marina,
                  fmt::format(R"({{"payment_id":"{}","change":"matched","charge_ids":[{}]}})",
                              b.payment_id, charge_ids),
                  now, now, now});
      tx.Exec(c, matches);
      tx.Exec(c,
              "UPDATE payments SET allocated_cents = allocated_cents + ?, version = version + 1, "
              "vat_split = ?, updated_at = ? WHERE marina_id = ? AND id = ?",
              {kChargeCents * kCharges,
               std::string(R"([{"vat_rate_bp":2200,"net_cents":5000000,"vat_cents":1100000,)"
                           R"("gross_cents":6100000}])"),
               now, marina, b.payment_id});
      tx.Exec(c,
              "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, "
              "action, entity_type, entity_id, diff, request_id, ip, created_at) VALUES "
              "(?, ?, ?, 'user', ?, 'payment.match', 'payment', ?, ?, '', '', ?)",
              {store::NewID(), org, marina, b.owner.user_id, b.payment_id,
               fmt::format(R"({{"matches":[{}],"allocated_cents":{},"status_changed":[{}]}})",
                           matched, kChargeCents * kCharges, charge_ids),
               now});
      tx.Exec(c, events);
    });
  }
}
BENCHMARK(BM_RawSQLWritesTheSameRows)->Unit(benchmark::kMillisecond);

void BM_ListPaymentsPage(benchmark::State& state) {
  Ledger& b = Book();
  Context ctx;
  for (auto _ : state) {
    payment::PaymentPage page =
        b.pay->List(ctx, b.owner, b.marina->scope.ID(), "", 200, store::PaymentFilter{});
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListPaymentsPage)->Unit(benchmark::kMicrosecond);

void BM_PlainSelectOfAPage(benchmark::State& state) {
  Ledger& b = Book();
  Context ctx;
  for (auto _ : state) {
    std::vector<store::Payment> rows;
    std::string marina = b.marina->scope.ID();
    store::Value args[] = {marina};
    b.marina->db().QueryEach(
        ctx,
        fmt::format("SELECT {} FROM payments WHERE marina_id = ? ORDER BY id DESC LIMIT 201",
                    store::ColumnList(store::kPaymentColumns)),
        args, [&](const store::Row& r) { rows.push_back(store::ScanPayment(r)); });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_PlainSelectOfAPage)->Unit(benchmark::kMicrosecond);

// The money position: 100,000 open charges (or half of them) of 2,000 customers due from
// 2025-06-01 over 200 days, and 20,000 scheduled instalments of 5,000 contracts (or half);
// the clock reads 2025-12-31. Written in multi-row statements.
struct Position : Ledger {
  int64_t rows = 0;
};

constexpr int kPositionCustomers = 2000;
constexpr int kInsertBatch = 400;

Position& PositionBook(int charges, int installments) {
  static std::map<std::pair<int, int>, Position*> books;
  Position*& b = books[{charges, installments}];
  if (b != nullptr) return *b;
  b = new Position;
  Time now = Time(std::chrono::sys_days(std::chrono::year(2025) / 12 / 31)) + std::chrono::hours(10);
  b->Open(now);
  const std::string marina = b->marina->scope.ID();
  const calendar::Date first_due = calendar::Date::FromCivil(2025, 6, 1);
  b->marina->db().RunInTx(b->marina->ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<std::string> customers;
    for (int i = 0; i < kPositionCustomers; ++i) {
      customers.push_back(store::NewID());
      tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at,"
                 " updated_at) VALUES (?, ?, 'person', 'Ada', ?, ?, ?)",
              {customers.back(), marina, fmt::format("Rossi {}", i), now, now});
    }
    // Rows of one table in statements of kInsertBatch rows: `add` appends row i.
    auto batched = [&](int n, std::string_view head,
                       const std::function<void(store::Statement&, int, const char*)>& add) {
      for (int at = 0; at < n; at += kInsertBatch) {
        store::Statement s{std::string(head)};
        for (int i = at; i < n && i < at + kInsertBatch; ++i) add(s, i, i == at ? "" : ", ");
        tx.Exec(c, s);
      }
    };
    batched(charges,
            "INSERT INTO charges (id, marina_id, number, customer_id, origin_type, origin_id,"
            " issued_on, due_on, total_cents, net_cents, vat_cents, created_at, updated_at)"
            " VALUES ",
            [&](store::Statement& s, int i, const char* sep) {
              const std::string id = store::NewID();
              const calendar::Date due = first_due.AddDays(i % 200);
              s.Add(std::string(sep) + "(?, ?, ?, ?, 'manual', ?, ?, ?, 12200, 10000, 2200, ?, ?)",
                    {id, marina, fmt::format("A2025-{:06d}", i + 1),
                     customers[static_cast<size_t>(i % kPositionCustomers)], id, due.AddDays(-30),
                     due, now, now});
            });
    std::vector<std::string> contracts;
    batched(installments / 4,
            "INSERT INTO contracts (id, marina_id, kind, term, number, year, status, customer_id,"
            " vessel_id, starts_on, ends_on, total_cents, created_at, updated_at) VALUES ",
            [&](store::Statement& s, int i, const char* sep) {
              contracts.push_back(store::NewID());
              s.Add(std::string(sep) + "(?, ?, 'mooring', 'annual', ?, 2025, 'active', ?, ?, ?, ?,"
                                       " 400000, ?, ?)",
                    {contracts.back(), marina, i + 1,
                     customers[static_cast<size_t>(i % kPositionCustomers)],
                     b->marina->vessel_id, calendar::Date::FromCivil(2025, 1, 1),
                     calendar::Date::FromCivil(2026, 1, 1), now, now});
            });
    batched(installments,
            "INSERT INTO installments (id, marina_id, contract_id, seq, kind, issue_on, due_on,"
            " amount_cents, status, created_at, updated_at) VALUES ",
            [&](store::Statement& s, int i, const char* sep) {
              const calendar::Date due = calendar::Date::FromCivil(2026, 1, 15).AddDays(i % 60);
              s.Add(std::string(sep) + "(?, ?, ?, ?, 'installment', ?, ?, 100000, 'scheduled', ?, ?)",
                    {store::NewID(), marina, contracts[static_cast<size_t>(i / 4)], i % 4 + 1,
                     due.AddDays(-15), due, now, now});
            });
  });
  b->rows = charges + installments;
  return *b;
}

double PeakRSSMiB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A page of 50 of the due list (its totals span the whole selection), first and 100,000 deep,
// with the statements it sends.
void BM_ListReceivablesPage(benchmark::State& state) {
  Position& b = PositionBook(100000, 20000);
  Context ctx;
  std::string cursor;
  if (state.range(0) > 0) {
    auto [all, totals] = b.pay->Receivables(ctx, b.marina->db(), b.marina->scope, &b.owner, {});
    cursor = store::EncodeCursor(all[static_cast<size_t>(state.range(0)) - 1].Row.id);
  }
  size_t items = 0;
  for (auto _ : state) {
    payment::ReceivablePage page =
        b.pay->ListReceivables(ctx, b.owner, b.marina->scope.ID(), cursor, 50, {});
    items = page.Items.size();
    benchmark::DoNotOptimize(page);
  }
  int64_t statements = 0;
  b.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    bench::StatementCounter counter(tx);
    b.pay->Receivables(c, counter, b.marina->scope, &b.owner, {}, {.limit = 50});
    statements = counter.statements;
    return 0;
  });
  if (items != 50) state.SkipWithError("short page");
  state.counters["rows"] = static_cast<double>(b.rows);
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_ListReceivablesPage)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// The yardstick: the open charges and scheduled instalments of the due list, read and decoded
// by the store, nothing else.
void BM_ReceivableRowsPlainSelect(benchmark::State& state) {
  Position& b = PositionBook(100000, 20000);
  Context ctx;
  store::ReceivableQuery q;
  q.include_charges = q.include_scheduled = true;
  size_t rows = 0;
  for (auto _ : state) {
    auto all = store::ReceivableRows(ctx, b.marina->db(), b.marina->scope, q);
    rows = all.size();
    benchmark::DoNotOptimize(all);
  }
  if (static_cast<int64_t>(rows) != b.rows) state.SkipWithError("rows missing");
}
BENCHMARK(BM_ReceivableRowsPlainSelect)->Unit(benchmark::kMillisecond);

// The ageing report over 100,000 charges (argument 1) and over half of them (argument 2).
void BM_ReceivablesAgeing(benchmark::State& state) {
  const int half = static_cast<int>(state.range(0));
  Position& b = PositionBook(100000 / half, 20000 / half);
  Context ctx;
  for (auto _ : state) {
    payment::AgeingReport r = b.pay->ReceivablesAgeing(ctx, b.owner, b.marina->scope.ID());
    if (r.Rows.size() != kPositionCustomers) state.SkipWithError("customers missing");
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(b.rows);
}
BENCHMARK(BM_ReceivablesAgeing)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The unpaged download at its cap: 40,000 open charges and 10,000 instalments in memory, with
// the process's peak resident memory after it ("peak_rss_mb") and the bytes the rows hold.
void BM_AllReceivables(benchmark::State& state) {
  Position& b = PositionBook(40000, 10000);
  Context ctx;
  size_t bytes = 0;
  for (auto _ : state) {
    auto [all, totals] = b.pay->AllReceivables(ctx, b.owner, b.marina->scope.ID(), {});
    if (all.size() != payment::kMaxReceivablesDownload) state.SkipWithError("rows missing");
    bytes = all.capacity() * sizeof(payment::Receivable);
    for (const payment::Receivable& r : all) {
      bytes += r.Row.id.capacity() + r.Row.number.capacity() + r.Row.customer_id.capacity() +
               r.Row.contract_id.capacity() + r.Row.description.capacity() +
               r.CustomerName.capacity() + r.ContractCode.capacity() + r.Bucket.capacity();
    }
    benchmark::DoNotOptimize(all);
  }
  state.counters["rows_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_mb"] = PeakRSSMiB();
}
BENCHMARK(BM_AllReceivables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
