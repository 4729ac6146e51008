// The money reports on SQLite (a file, as in production), over 2025 of a marina with 1,000
// customers, 25,000 open charges of two lines (50,000 lines: the first with a service of 1 to
// 90 days from its issue day and a revenue class, the second without dates), 20,000 payments
// and five revenue classes:
//
// - BM_Charges: the charges run over the year, as issued and by competence, grouped by month,
//   beside BM_PlainSelectAndDecode, the same charge lines read and decoded by the store with
//   their customers' names and nothing else (the yardstick: at most 1.5×). Argument: the
//   charge lines; 50,000 against 25,000 must cost at most 2.2×.
// - BM_LongLines: 1,000 lines of 3,660 days against 1,000 lines of 30 days, by competence over
//   a period of 30 days: the long lines must cost what the short ones do.
// - BM_Statements: each money run over 30 and over 365 nights of the same data; "statements"
//   must be the same for both (charges 1, revenue classes 2, payments 2, receivables 4,
//   rights 6, each plus one per 500 customer names, plus what the run context reads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/report/money_run.h"
#include "domain/report/run.h"
#include "domain/report/service.h"
#include "marina_fixture.h"
#include "report_step.h"
#include "statement_counter.h"
#include "store/charges.h"
#include "store/payments.h"
#include "store/report_billing.h"

namespace vorlo {
namespace {

using calendar::Date;

constexpr int kCustomers = 1000;
constexpr int kPayments = 20000;
const char* const kClasses[] = {"BERTH", "ORM", "TRN", "SRV", "YARD"};

const Date kYearStart = Date::FromCivil(2025, 1, 1);

struct Ledger {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<report::Service> reports;
  auth::Principal owner;
};

// The shape of a book's charges.
enum class Lines { kYear, kLong, kShort };

// kYear: `charges` charges of two lines spread over 2025 with the customers, payments and
// classes above. kLong and kShort: `charges` charges of one line whose service of 3,660 days
// (from 2016-01-01) or of 30 days (June 2025) covers June 2025, and nothing else.
Ledger& Book(Lines shape, int charges) {
  static std::map<std::pair<Lines, int>, Ledger*> books;
  Ledger*& b = books[{shape, charges}];
  if (b != nullptr) return *b;
  b = new Ledger;
  Time now = Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 2));
  b->clock.Set(now);
  b->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
  store::DB& db = b->marina->db();
  b->reports = std::make_unique<report::Service>(report::Deps{.db = &db, .clock = &b->clock});
  const store::MarinaScope& scope = b->marina->scope;
  const std::string marina = scope.ID();
  b->owner = auth::Principal{.kind = "user", .user_id = store::NewID(),
                             .grants = {{scope.OrgID(), marina, auth::Role::kOwner}}};
  db.RunInTx(b->marina->ctx, [&](const Context& c, store::Tx& tx) {
    std::vector<std::string> customers;
    for (int i = 0; i < kCustomers; ++i) {
      customers.push_back(store::NewID());
      tx.Exec(c, "INSERT INTO customers (id, marina_id, kind, first_name, last_name,"
                 " created_at, updated_at) VALUES (?, ?, 'person', 'Ada', ?, ?, ?)",
              {customers.back(), marina, fmt::format("Rossi {}", i), now, now});
    }
    for (const char* code : kClasses) {
      tx.Exec(c, "INSERT INTO revenue_classes (id, marina_id, code, name, created_at,"
                 " updated_at) VALUES (?, ?, ?, ?, ?, ?)",
              {store::NewID(), marina, std::string(code),
               fmt::format(R"({{"it":"Classe {0}","en":"Class {0}"}})", code), now, now});
    }
    for (int i = 0; i < charges; ++i) {
      store::Charge ch;
      ch.id = store::NewID();
      ch.marina_id = marina;
      ch.number = fmt::format("A2025-{:06d}", i + 1);
      ch.customer_id = customers[static_cast<size_t>(i % kCustomers)];
      ch.origin_type = "manual";
      ch.origin_id = ch.id;
      ch.created_at = ch.updated_at = now;
      std::vector<store::ChargeLine> lines;
      auto line = [&](int64_t net, int64_t rate, std::string cls, Date from, Date to) {
        store::ChargeLine l;
        l.id = store::NewID();
        l.marina_id = marina;
        l.charge_id = ch.id;
        l.seq = static_cast<int64_t>(lines.size()) + 1;
        l.description = "Ormeggio";
        l.net_cents = net;
        l.vat_cents = net * rate / 10000;
        l.gross_cents = l.net_cents + l.vat_cents;
        l.vat_rate_bp = rate;
        l.revenue_class_code = std::move(cls);
        l.service_from = from;
        l.service_to = to;
        l.created_at = l.updated_at = now;
        ch.net_cents += l.net_cents;
        ch.vat_cents += l.vat_cents;
        ch.total_cents += l.gross_cents;
        lines.push_back(std::move(l));
      };
      if (shape == Lines::kYear) {
        ch.issued_on = kYearStart.AddDays(i % 365);
        line(30000, 2200, kClasses[i % 5], ch.issued_on, ch.issued_on.AddDays(i % 90));
        line(5000, 1000, "", Date{}, Date{});
      } else {
        Date from = shape == Lines::kLong ? Date::FromCivil(2016, 1, 1)
                                          : Date::FromCivil(2025, 6, 1);
        ch.issued_on = from;
        line(30000, 2200, "BERTH", from, from.AddDays(shape == Lines::kLong ? 3659 : 29));
      }
      ch.due_on = ch.issued_on.AddDays(30);
      store::InsertCharge(c, tx, ch, lines);
    }
    if (shape != Lines::kYear) return;
    for (int i = 0; i < kPayments; ++i) {
      store::Payment p;
      p.id = store::NewID();
      p.marina_id = marina;
      p.number = fmt::format("P2025-{:06d}", i + 1);
      p.customer_id = customers[static_cast<size_t>(i % kCustomers)];
      p.kind = "payment";
      p.method = i % 3 == 0 ? "card_pos" : "bank_transfer";
      p.source = "manual";
      p.amount_cents = 1000 + i;
      p.received_on = kYearStart.AddDays(i % 365);
      p.created_at = p.updated_at = now;
      store::InsertPayment(c, tx, p);
    }
  });
  return *b;
}

report::Params Period(int nights) { return bench::ReportPeriod(nights); }

// Runs `step` over `p` in one read transaction per iteration, as the frame does; the
// statements of the last run in "statements".
template <class Step>
void RunStep(benchmark::State& state, Ledger& b, const report::Params& p, Step step) {
  Context ctx;
  int64_t statements = 0;
  for (auto _ : state) {
    b.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      bench::StatementCounter counter(tx);
      report::Run run(*b.reports, c, counter, &b.owner, report::Access{b.marina->scope, true});
      auto r = step(run, p);
      benchmark::DoNotOptimize(r);
      statements = counter.statements;
      return 0;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
}

// Argument: the charge lines of the year.
void ChargesOver(benchmark::State& state, std::string_view basis) {
  const int lines = static_cast<int>(state.range(0));
  report::Params p = Period(365);
  p.basis = std::string(basis);
  p.group_by = "month";
  RunStep(state, Book(Lines::kYear, lines / 2), p, report::RunCharges);
  state.SetItemsProcessed(state.iterations() * lines);
}

void BM_ChargesIssued(benchmark::State& state) { ChargesOver(state, "issued"); }
BENCHMARK(BM_ChargesIssued)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);
void BM_ChargesCompetence(benchmark::State& state) { ChargesOver(state, "competence"); }
BENCHMARK(BM_ChargesCompetence)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The yardstick: the charge lines of the year and their customers' names, decoded by the
// store, in one read transaction.
void BM_PlainSelectAndDecode(benchmark::State& state) {
  Ledger& b = Book(Lines::kYear, static_cast<int>(state.range(0)) / 2);
  Context ctx;
  const report::Params p = Period(365);
  for (auto _ : state) {
    b.marina->db().ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
      report::Run run(*b.reports, c, tx, &b.owner, report::Access{b.marina->scope, true});
      auto lines = store::ReportChargeLines(c, tx, b.marina->scope, p.from, p.to);
      std::vector<std::string> ids;
      std::set<std::string> seen;
      for (const auto& l : lines) {
        if (seen.insert(l.customer_id).second) ids.push_back(l.customer_id);
      }
      auto names = run.CustomerNames(ids);
      benchmark::DoNotOptimize(lines);
      benchmark::DoNotOptimize(names);
      return 0;
    });
  }
}
BENCHMARK(BM_PlainSelectAndDecode)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Argument: the days of each line's service (3,660 or 30); the period is June 2025.
void BM_LongLines(benchmark::State& state) {
  Ledger& b = Book(state.range(0) >= 3660 ? Lines::kLong : Lines::kShort, 1000);
  report::Params p = Period(30);
  p.basis = "competence";
  p.group_by = "month";
  RunStep(state, b, p, report::RunCharges);
}
BENCHMARK(BM_LongLines)->Arg(30)->Arg(3660)->Unit(benchmark::kMillisecond);

// Argument: the nights of the period, on the book of 50,000 lines.
template <class Step>
void Statements(benchmark::State& state, Step step) {
  RunStep(state, Book(Lines::kYear, 25000), Period(static_cast<int>(state.range(0))), step);
}

void BM_StatementsCharges(benchmark::State& state) { Statements(state, report::RunCharges); }
BENCHMARK(BM_StatementsCharges)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_StatementsRevenueClasses(benchmark::State& state) {
  Statements(state, report::RunRevenueClasses);
}
BENCHMARK(BM_StatementsRevenueClasses)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_StatementsPayments(benchmark::State& state) { Statements(state, report::RunPayments); }
BENCHMARK(BM_StatementsPayments)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_StatementsReceivables(benchmark::State& state) {
  Statements(state, report::RunReceivables);
}
BENCHMARK(BM_StatementsReceivables)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);
void BM_StatementsRights(benchmark::State& state) { Statements(state, report::RunRights); }
BENCHMARK(BM_StatementsRights)->Arg(30)->Arg(365)->Unit(benchmark::kMillisecond);

// What the run context alone reads, to take away from the counts above.
void BM_StatementsOfTheRunContext(benchmark::State& state) {
  Ledger& b = Book(Lines::kYear, 25000);
  RunStep(state, b, Period(30), [](report::Run&, const report::Params&) { return 0; });
}
BENCHMARK(BM_StatementsOfTheRunContext)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
