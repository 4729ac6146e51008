// The office work list on SQLite (a file, as in production). The list is built whole on every
// call: every source query, every state, the customers' names, the sort; paging only cuts it.
//
// - BM_WlList/N: the first page of a marina with N items, a fifth from each of the five
//   sources, and N/5 stored states; 5,000 beside 10,000 shows how the list grows.
// - BM_WlPlainSelects/N: the same source and state rows read by plain SELECTs, every column
//   copied out: the yardstick of what the work list adds to reading its rows.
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
#include "domain/payment/worklist.h"
#include "marina_fixture.h"
#include "store/charges.h"
#include "store/deadlines.h"
#include "store/payment_intents.h"
#include "store/reminders.h"
#include "store/sepa_mandates.h"
#include "store/work_items.h"

namespace vorlo {
namespace {

// Fills a marina with charges, reminders, payments, mandates and deadlines in the states the work
// list collects, then times the service's first page against plain reads of the same rows. The
// WlBook constructor writes all its records in one transaction, and Book keeps one filled book per
// size for the rest of the process. Both benchmarks at 10,000 items thus share a database, and a
// timed loop that wrote to it would change what later runs measure. This fixed time drives the
// clock and stamps the rows, so results do not depend on the day of the run.
const Time kWlNow = Time(std::chrono::seconds(1750000000));

// Members are initialised in the order declared, so clock must stay ahead of audit and outbox,
// which take it. The service holds pointers to these members, so a book must not move once built.
struct WlBook {
  bench::BenchMarina m{store::Kind::kSQLite, 0, kWlNow};
  clock::Fake clock{kWlNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<payment::WorklistService> svc;
  auth::Principal owner;

  explicit WlBook(int items) {
    // Integer division: 5,000 items give 1,000 rounds of the loop below, and a remainder would be
    // dropped, so sizes should be multiples of five.
    const int each = items / 5;
    calendar::Date issued = calendar::Date::FromCivil(2025, 1, 10);
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      std::vector<std::string> customers;
      for (int i = 0; i < 100; ++i) {
        customers.push_back(store::NewID());
        tx.Exec(c,
                "INSERT INTO customers (id, marina_id, kind, first_name, last_name, created_at, "
                "updated_at) VALUES (?, ?, 'person', 'Anna', ?, ?, ?)",
                {customers.back(), m.scope.ID(), fmt::format("Rossi {}", i), kWlNow, kWlNow});
      }
      // Shared by both charges of a round, so numbers do not repeat: the first round takes
      // A2025-000001 and A2025-000002.
      int64_t numbers = 0;
      auto charge = [&](const std::string& customer) {
        store::Charge ch;
        ch.id = store::NewID();
        ch.marina_id = m.scope.ID();
        ch.number = fmt::format("A2025-{:06d}", ++numbers);
        ch.customer_id = customer;
        ch.origin_type = "manual";
        // A manual charge has no other record behind it here, so it names itself as its origin.
        ch.origin_id = ch.id;
        ch.issued_on = issued;
        ch.due_on = issued.AddDays(30);
        // The total must equal net plus VAT: 10000 + 2200 = 12200.
        ch.total_cents = 12200;
        ch.net_cents = 10000;
        ch.vat_cents = 2200;
        ch.created_at = ch.updated_at = kWlNow;
        store::InsertCharge(c, tx, ch, {});
        return ch;
      };
      std::vector<std::pair<std::string, std::string>> keys;
      for (int i = 0; i < each; ++i) {
        // Rounds share the 100 customers in turn; at 5,000 items each customer gets ten rounds.
        const std::string& customer = customers[static_cast<size_t>(i) % customers.size()];
        // Keeps the status it was inserted with, which makes it the charge item of this round.
        store::Charge to_export = charge(customer);
        keys.emplace_back("charge", to_export.id);
        // A charge already exported, with a reminder waiting for approval.
        store::Charge reminded = charge(customer);
        // Takes the second charge out of the charges still to be invoiced. Otherwise a round would
        // yield six items and the split into fifths would no longer hold.
        tx.Exec(c, "UPDATE charges SET invoicing_status = 'exported' WHERE id = ?", {reminded.id});
        store::ReminderItem r;
        r.id = store::NewID();
        r.marina_id = m.scope.ID();
        r.charge_id = reminded.id;
        r.customer_id = customer;
        r.level = "due";
        r.status = "awaiting_approval";
        r.created_at = r.updated_at = kWlNow;
        store::InsertReminderItem(c, tx, r);
        keys.emplace_back("reminder_item", r.id);
        store::PaymentIntent pi;
        pi.id = store::NewID();
        pi.marina_id = m.scope.ID();
        pi.purpose = "transit";
        pi.provider_code = "stripe";
        pi.customer_id = customer;
        pi.amount_cents = 5000;
        pi.status = "failed";
        pi.failure_code = "card_declined";
        // Built from the intent's own id, so no two intents share a key.
        pi.idempotency_key = fmt::format("transit:{}:1", pi.id);
        pi.created_by_actor = "system";
        pi.created_at = pi.updated_at = kWlNow;
        store::InsertPaymentIntent(c, tx, m.scope, pi, {});
        keys.emplace_back("payment_intent", pi.id);
        store::SEPAMandate sm;
        sm.id = store::NewID();
        sm.marina_id = m.scope.ID();
        sm.customer_id = customer;
        sm.provider_code = "stripe";
        sm.status = "failed";
        sm.created_at = sm.updated_at = kWlNow;
        store::InsertSEPAMandate(c, tx, sm);
        keys.emplace_back("sepa_mandate", sm.id);
        store::Deadline d;
        d.id = store::NewID();
        d.marina_id = m.scope.ID();
        d.source_type = "contract";
        // A fresh id for which no contract is written; the deadline stands alone.
        d.source_id = store::NewID();
        d.kind = "contract_end";
        d.customer_id = customer;
        // Spreads due dates over a year, while the charges all share one. Round 364 falls on 9
        // January 2026 and round 365 is back on 10 January 2025.
        d.due_on = issued.AddDays(i % 365);
        d.status = "open";
        d.notified_at = store::JSON("[]");
        d.created_at = d.updated_at = kWlNow;
        store::InsertDeadline(c, tx, d);
        keys.emplace_back("deadline", d.id);
      }
      // One item in five has a stored state.
      for (size_t i = 0; i < keys.size(); i += 5) {
        store::WorkItemState s;
        s.source_type = keys[i].first;
        s.source_id = keys[i].second;
        s.status = "in_progress";
        store::SaveWorkItemState(c, tx, m.scope, s, kWlNow);
      }
    });
    svc = std::make_unique<payment::WorklistService>(
        payment::WorklistDeps{&m.db(), &clock, &audit, &outbox});
    owner = auth::Principal{.kind = "user",
                            .user_id = store::NewID(),
                            .grants = {{m.scope.OrgID(), m.scope.ID(), auth::Role::kOwner}}};
  }
};

WlBook& Book(int items) {
  static std::map<int, WlBook*> books;
  // A reference into the map, so the assignment below stores the new book; a size not seen before
  // starts as null. The library may call a benchmark more than once, and later calls find the book
  // already filled.
  WlBook*& b = books[items];
  if (b == nullptr) b = new WlBook(items);
  return *b;
}

void BM_WlList(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  WlBook& b = Book(items);
  size_t listed = 0;
  for (auto _ : state) {
    // Asks for 50 items from the start of the list; listed keeps the size of the last page for the
    // check after the loop.
    payment::WorkItemPage page = b.svc->Worklist(b.m.ctx, b.owner, b.m.scope.ID(), 50, {}, "");
    listed = page.items.size();
    benchmark::DoNotOptimize(page);
  }
  // Thousands of items are stored, so a page of fewer than 50 means the list missed its sources
  // and the timing is worthless.
  if (listed != 50) state.SkipWithError("the first page is not full");
}
BENCHMARK(BM_WlList)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WlPlainSelects(benchmark::State& state) {
  WlBook& b = Book(static_cast<int>(state.range(0)));
  // Five source queries and one for the states. The loop below binds the marina id and nothing
  // else, so a query added here must have exactly one placeholder.
  const char* queries[] = {
      "SELECT r.id, r.customer_id, ch.total_cents - ch.paid_amount_cents - ch.credited_cents, "
      "ch.due_on, r.created_at FROM reminder_items AS r JOIN charges AS ch ON ch.id = r.charge_id "
      "WHERE r.marina_id = ? AND r.status = 'awaiting_approval'",
      "SELECT id, customer_id, total_cents, due_on, created_at FROM charges WHERE marina_id = ? "
      "AND invoicing_status = 'to_invoice'",
      "SELECT id, customer_id, amount_cents, created_at FROM payment_intents WHERE marina_id = ? "
      "AND status = 'failed'",
      "SELECT id, customer_id, created_at FROM sepa_mandates WHERE marina_id = ? AND "
      "status = 'failed'",
      "SELECT id, customer_id, due_on, created_at FROM deadlines WHERE marina_id = ? AND "
      "status = 'open'",
      "SELECT id, source_type, source_id, assignee_user_id, status, note, occurrence, version, "
      "created_at, updated_at FROM work_item_states WHERE marina_id = ? ORDER BY id"};
  int64_t rows = 0;
  for (auto _ : state) {
    // Starts again on each pass, so the counter reports one pass: for 10,000 items, five sources
    // of 2,000 rows plus 2,000 states make 12,000.
    rows = 0;
    for (const char* q : queries) {
      b.m.db().QueryEach(b.m.ctx, store::Statement(q, {b.m.scope.ID()}), [&](const store::Row& r) {
        // Every column copied out, as a reader keeps the rows it reads.
        for (size_t i = 0; i < r.size(); ++i) benchmark::DoNotOptimize(r.cell(i));
        ++rows;
      });
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
// Runs at 10,000 only, to be read beside BM_WlList/10000, which uses the same book.
BENCHMARK(BM_WlPlainSelects)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
