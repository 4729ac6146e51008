// The cash desk on SQLite (a file, as in production). A page of 200 closed sessions through
// ListSessions (each with its summary from its payments, refunds and movements) beside the very
// statements it sends, recorded once and replayed as raw SQL with every cell copied out; the
// statements of the page are counted so that their number per session shows as a constant
// ("statements_per_session").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/cash/service.h"
#include "domain/event/outbox.h"
#include "marina_fixture.h"
#include "store/cash.h"

namespace vorlo {
namespace {

constexpr int kSessions = 200;
constexpr int kPaymentsPerSession = 5;
constexpr int kMovementsPerSession = 2;

// Passes every statement on and keeps its text and arguments.
class Recorder final : public store::Runner {
 public:
  explicit Recorder(store::Runner& inner) : inner_(inner) {}
  store::Kind kind() const override { return inner_.kind(); }
  std::vector<std::pair<std::string, std::vector<store::Value>>> statements;

 protected:
  store::ExecResult DoExec(const Context& ctx, std::string_view sql,
                           std::span<const store::Value> args) override {
    statements.emplace_back(std::string(sql), std::vector<store::Value>(args.begin(), args.end()));
    return inner_.Exec(ctx, sql, args);
  }
  void DoQuery(const Context& ctx, std::string_view sql, std::span<const store::Value> args,
               const store::RowFunc& fn) override {
    statements.emplace_back(std::string(sql), std::vector<store::Value>(args.begin(), args.end()));
    inner_.QueryEach(ctx, sql, args, fn);
  }

 private:
  store::Runner& inner_;
};

struct Desk {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<audit::Writer> audit;
  std::unique_ptr<event::Outbox> outbox;
  std::unique_ptr<cash::Service> cash;
  auth::Principal owner;
  // The statements of one page: the page, the registers, then each session's view.
  std::vector<std::pair<std::string, std::vector<store::Value>>> page_statements;
  double per_session = 0;
};

// 200 closed sessions of the default register, each with five payments (cash and card) and
// a cash movement in and one out.
Desk& Book() {
  static Desk* desk = [] {
    auto* d = new Desk;
    Time now = store::UTC(std::chrono::system_clock::now());
    d->clock.Set(now);
    d->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
    d->audit = std::make_unique<audit::Writer>(d->clock);
    d->outbox = std::make_unique<event::Outbox>(d->clock);
    store::DB& db = d->marina->db();
    d->cash = std::make_unique<cash::Service>(cash::Deps{
        .db = &db, .clock = &d->clock, .audit = d->audit.get(), .outbox = d->outbox.get()});
    d->owner = auth::Principal{
        .kind = "user",
        .user_id = store::NewID(),
        .grants = {{d->marina->scope.OrgID(), d->marina->scope.ID(), auth::Role::kOwner}}};
    Context& ctx = d->marina->ctx;
    const store::MarinaScope& scope = d->marina->scope;
    const std::string marina = scope.ID();
    db.Exec(ctx, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
                 "(?, 'bench@porto.it', 'Bench', ?, ?)",
            {d->owner.user_id, now, now});
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      store::CashRegister reg = store::EnsureDefaultCashRegister(c, tx, scope, "Cassa", now);
      int paid = 0;
      for (int i = 0; i < kSessions; ++i) {
        store::CashSession s;
        s.id = store::NewID();
        s.marina_id = marina;
        s.register_id = reg.id;
        s.opened_by_user_id = d->owner.user_id;
        s.opened_at = s.created_at = s.updated_at = now;
        s.business_date = calendar::Date::FromCivil(2026, 1, 1).AddDays(i);
        s.float_cents = 10000;
        store::InsertCashSession(c, tx, s);
        for (int k = 0; k < kMovementsPerSession; ++k) {
          store::CashMovement m;
          m.id = store::NewID();
          m.marina_id = marina;
          m.session_id = s.id;
          m.kind = k % 2 == 0 ? "in" : "out";
          m.amount_cents = 500 + k;
          m.reason = "Banca";
          m.created_by_user_id = d->owner.user_id;
          m.created_at = now;
          store::InsertCashMovement(c, tx, m);
        }
        for (int k = 0; k < kPaymentsPerSession; ++k) {
          tx.Exec(c,
                  "INSERT INTO payments (id, marina_id, number, kind, method, source, "
                  "amount_cents, received_on, cash_session_id, created_at, updated_at) "
                  "VALUES (?, ?, ?, 'payment', ?, 'manual', ?, ?, ?, ?, ?)",
                  {store::NewID(), marina, fmt::format("P2026-{:06d}", ++paid),
                   k % 2 == 0 ? "cash" : "card_pos", 1000 + k, s.business_date, s.id, now, now});
        }
        s.closed_by_user_id = d->owner.user_id;
        s.expected = store::JSON(std::string(R"({"cash":13000})"));
        s.counted = store::JSON(std::string(R"({"cash":13000})"));
        store::CloseCashSession(c, tx, scope, s, 1, now);
      }
    });
    // The statements of one page, as ListSessions sends them.
    Recorder rec(db);
    store::Page<store::CashSession> page =
        store::ListCashSessions(ctx, rec, scope, store::CashSessionFilter{}, "", kSessions);
    std::vector<store::CashRegister> regs = store::ListCashRegisters(ctx, rec, scope);
    const size_t before = rec.statements.size();
    for (const store::CashSession& s : page.items) {
      d->cash->SessionView(ctx, rec, scope, s, regs.front().code);
    }
    d->per_session = static_cast<double>(rec.statements.size() - before) /
                     static_cast<double>(page.items.size());
    d->page_statements = std::move(rec.statements);
    return d;
  }();
  return *desk;
}

void BM_ListSessionsPage(benchmark::State& state) {
  Desk& d = Book();
  Context ctx;
  size_t rows = 0;
  for (auto _ : state) {
    store::Page<cash::Session> page =
        d.cash->ListSessions(ctx, d.owner, d.marina->scope.ID(), "", kSessions, {});
    rows = page.items.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["sessions"] = static_cast<double>(rows);
  state.counters["statements"] = static_cast<double>(d.page_statements.size());
  state.counters["statements_per_session"] = d.per_session;
}
BENCHMARK(BM_ListSessionsPage)->Unit(benchmark::kMillisecond);

// The same statements with the same arguments, every cell of their rows copied out.
void BM_RawSQLOfTheSameStatements(benchmark::State& state) {
  Desk& d = Book();
  Context ctx;
  for (auto _ : state) {
    std::vector<std::vector<store::Cell>> rows;
    for (const auto& [sql, args] : d.page_statements) {
      d.marina->db().QueryEach(ctx, sql, args, [&](const store::Row& r) {
        std::vector<store::Cell> cells;
        cells.reserve(r.size());
        for (size_t i = 0; i < r.size(); ++i) cells.push_back(r.cell(i));
        rows.push_back(std::move(cells));
      });
    }
    benchmark::DoNotOptimize(rows);
  }
  state.counters["statements"] = static_cast<double>(d.page_statements.size());
}
BENCHMARK(BM_RawSQLOfTheSameStatements)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
