// The takings totals on SQLite (a file, as in production). DailyTotals over a year of issued
// fiscal documents (100,000 and 200,000), with one refund in fifty, beside a plain SELECT of the
// same documents and refunds whose rows are read into records; the per-document cost shows in
// the time of the larger year against the smaller one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/fiscal/service.h"
#include "marina_fixture.h"

namespace vorlo {
namespace {

// Seeds a database with a year of issued documents, then times two readers over it. YearOf builds
// each size once per process, on the first call that asks for it, and both benchmarks call it
// before their timing loop, so the seeding stays out of the figures. They share the cached Year
// and only read from it, so neither changes what the other measures. Both query between these two
// bounds, and the seeded business dates must stay inside them.
const calendar::Date kFirstDay = calendar::Date::FromCivil(2026, 1, 1);
const calendar::Date kLastDay = calendar::Date::FromCivil(2026, 12, 31);

// Deps takes the addresses of the clock, audit writer and outbox, so a Year has to stay where it
// was built and these members must outlive the service. They are declared before it, so
// destruction would release the service first.
struct Year {
  std::unique_ptr<bench::BenchMarina> marina;
  clock::Fake clock{Time{}};
  std::unique_ptr<audit::Writer> audit;
  std::unique_ptr<event::Outbox> outbox;
  std::shared_ptr<fiscal::Service> fiscal;
  auth::Principal owner;
};

// `docs` issued documents spread over the year, each for its own payment of one charge, with
// two VAT buckets; every fiftieth payment refunded in part.
Year& YearOf(int docs) {
  static std::map<int, Year*> years;
  // A reference into the map, filled only at the end: if seeding throws, the entry stays null and
  // the next call starts again with a new Year.
  Year*& slot = years[docs];
  if (slot != nullptr) return *slot;
  auto* y = new Year;
  Time now = store::UTC(std::chrono::system_clock::now());
  y->clock.Set(now);
  y->marina = std::make_unique<bench::BenchMarina>(store::Kind::kSQLite, 0, now);
  y->audit = std::make_unique<audit::Writer>(y->clock);
  y->outbox = std::make_unique<event::Outbox>(y->clock);
  store::DB& db = y->marina->db();
  y->fiscal = fiscal::NewService(fiscal::Deps{
      .db = &db, .clock = &y->clock, .audit = y->audit.get(), .outbox = y->outbox.get()});
  y->owner = auth::Principal{
      .kind = "user",
      .user_id = store::NewID(),
      .grants = {{y->marina->scope.OrgID(), y->marina->scope.ID(), auth::Role::kOwner}}};
  Context& ctx = y->marina->ctx;
  const std::string marina = y->marina->scope.ID();
  const std::string charge = store::NewID();
  // The buckets add up to the amounts used below: net 1000 + 500 = 1500, VAT 220 + 50 = 270, gross
  // 1220 + 550 = 1770. Change them together with the charge, payment and document totals.
  const std::string vat =
      R"([{"vat_rate_bp":2200,"vat_nature":"","net_cents":1000,"vat_cents":220,"gross_cents":1220},)"
      R"({"vat_rate_bp":1000,"vat_nature":"","net_cents":500,"vat_cents":50,"gross_cents":550}])";
  db.Exec(ctx, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
               "(?, 'bench@porto.it', 'Bench', ?, ?)",
          {y->owner.user_id, now, now});
  // One transaction for the whole year, so the hundreds of thousands of inserts share a single
  // commit.
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    tx.Exec(c,
            "INSERT INTO charges (id, marina_id, number, origin_type, origin_id, issued_on, "
            "due_on, total_cents, net_cents, vat_cents, fiscal_mode, created_at, updated_at) "
            "VALUES (?, ?, 'A2026-000001', 'manual', ?, ?, ?, 1770, 1500, 270, 'receipt', ?, ?)",
            {charge, marina, charge, kFirstDay, kFirstDay, now, now});
    for (int i = 0; i < docs; ++i) {
      // The year has 365 days, so i = 364 lands on the last day and i = 365 wraps to the first.
      // With 100,000 documents, the first 355 days get 274 each and the last ten 273.
      const calendar::Date day = kFirstDay.AddDays(i % 365);
      const std::string payment = store::NewID();
      tx.Exec(c,
              "INSERT INTO payments (id, marina_id, number, kind, method, source, amount_cents, "
              "received_on, vat_split, created_at, updated_at) "
              "VALUES (?, ?, ?, 'payment', ?, 'manual', 1770, ?, ?, ?, ?)",
              {payment, marina, fmt::format("P2026-{:07d}", i + 1),
               i % 3 == 0 ? "bank_transfer" : "card_pos", day, vat, now, now});
      // The suffix counts rounds through the year, which keeps numbers distinct within a day: i =
      // 0 gives 0001 and i = 365, the same day again, gives 0002.
      tx.Exec(c,
              "INSERT INTO fiscal_documents (id, marina_id, payment_id, charge_id, driver, "
              "number, business_date, status, vat, total_cents, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'none', ?, ?, 'issued', ?, 1770, ?, ?)",
              {store::NewID(), marina, payment, charge,
               fmt::format("{}-{:04d}", day.String(), i / 365 + 1), day, vat, now, now});
      // Steps of 50 against 365 days meet only every fifth day, so refunds fall on 73 days of the
      // year, each on its payment's own date.
      if (i % 50 == 0) {
        tx.Exec(c,
                "INSERT INTO refunds (id, marina_id, number, payment_id, kind, method, source, "
                "status, amount_cents, business_date, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, 'refund', 'card_pos', 'manual', 'succeeded', 300, ?, ?, ?)",
                {store::NewID(), marina, fmt::format("R2026-{:07d}", i + 1), payment, day, now,
                 now});
      }
    }
  });
  slot = y;
  return *y;
}

void BM_DailyTotalsOfAYear(benchmark::State& state) {
  Year& y = YearOf(static_cast<int>(state.range(0)));
  Context ctx;
  for (auto _ : state) {
    fiscal::Totals t =
        y.fiscal->DailyTotals(ctx, y.owner, y.marina->scope.ID(), kFirstDay, kLastDay, "day");
    benchmark::DoNotOptimize(t);
  }
  state.counters["documents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DailyTotalsOfAYear)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Filled by position from the SELECT below. Most fields are strings, so swapping two of them or
// two columns would still compile.
struct PlainDoc {
  std::string id, payment_id;
  calendar::Date date;
  std::string vat;
  int64_t total = 0;
  std::string method;
};

struct PlainRefund {
  std::string id, payment_id;
  calendar::Date date;
  int64_t amount = 0;
  std::string method;
};

// The same documents and refunds read with plain SELECTs.
void BM_PlainSelectOfTheYear(benchmark::State& state) {
  Year& y = YearOf(static_cast<int>(state.range(0)));
  Context ctx;
  const std::string marina = y.marina->scope.ID();
  for (auto _ : state) {
    // Declared inside the loop, so growing and freeing the records counts in each iteration.
    std::vector<PlainDoc> docs;
    std::vector<PlainRefund> refunds;
    store::Value doc_args[] = {marina, kFirstDay, kLastDay};
    y.marina->db().QueryEach(
        ctx,
        "SELECT fd.id, fd.payment_id, fd.business_date, fd.vat, fd.total_cents, p.method "
        "FROM fiscal_documents AS fd JOIN payments AS p ON p.id = fd.payment_id "
        "WHERE fd.marina_id = ? AND fd.status = 'issued' AND fd.refund_id IS NULL "
        "AND fd.business_date >= ? AND fd.business_date <= ?",
        doc_args, [&](const store::Row& r) {
          // The VAT split is kept as raw text, so this baseline includes no JSON parsing.
          docs.push_back({r.Text(0), r.Text(1), r.DateAt(2), r.Text(3), r.Int(4), r.Text(5)});
        });
    store::Value refund_args[] = {marina, kFirstDay, kLastDay};
    y.marina->db().QueryEach(
        ctx,
        "SELECT id, payment_id, business_date, amount_cents, method FROM refunds "
        "WHERE marina_id = ? AND status = 'succeeded' AND kind = 'refund' "
        "AND business_date >= ? AND business_date <= ?",
        refund_args, [&](const store::Row& r) {
          refunds.push_back({r.Text(0), r.Text(1), r.DateAt(2), r.Int(3), r.Text(4)});
        });
    benchmark::DoNotOptimize(docs);
    benchmark::DoNotOptimize(refunds);
  }
  state.counters["documents"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PlainSelectOfTheYear)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
