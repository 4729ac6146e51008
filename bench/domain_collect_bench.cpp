// A provider event delivered again: ApplyProviderEvent (the marina read and the insert that
// finds the event stored) against a raw transaction of the same two statements. The ratio of
// the pair is what counts (at most 1.5).
//
// Payment requests: a ListRequests page of 200 requests with 5 charges each against a plain
// SELECT of the same rows decoded as the page shows them (the requests, then their links
// joined to their charges; the customers' names are a call of their own), and GetPayPage of a
// request with 1 and with 50 charges against the plain SELECTs of its rows. "statements" is
// the count each sends: fixed whatever the page or the charges (at most 1.5 the time).
//
// A daily reminder run (RunDayTx) over N overdue charges of N/5 customers, one formal mail per
// customer, against a raw transaction writing the same rows: the run and its close, per
// customer the mail and its register row, the items naming the mail, the audit row and the
// event; and at 2N (at most 2.2 times the time at N).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/collect/service.h"
#include "domain/collect/seed_charge_test.h"
#include "domain/notify/service.h"
#include "domain/event/outbox.h"
#include "crypto/secret.h"
#include "marina_fixture.h"
#include "statement_counter.h"
#include "store/charges.h"
#include "store/payment_requests.h"

namespace vorlo::bench {
namespace {

using namespace std::chrono;

// Fixed instant, 4 May 2026 at 09:00 UTC, given to the fixtures, the fake clocks and the written
// rows, so a benchmark does not depend on the day it runs. The reminder data is tied to it: the
// seeded due date of 4 April lies 30 days before it, and the raw run writes its date as the
// literal '2026-05-04'. Move it and both must move too.
const Time kNow = Time(sys_days(2026y / 5 / 4) + 9h);

// State for the duplicate event pair. The constructor delivers the event once, outside any timing,
// so every delivery in a timed loop meets an event that is already stored. The service is given
// the addresses of the other members, so they are declared before it and outlive it on
// destruction.
struct CollectBench {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  paydriver::Registry registry = paydriver::NewRegistry({});
  std::unique_ptr<collect::Service> svc;
  ext::PaymentEvent event;

  CollectBench() {
    svc = std::make_unique<collect::Service>(collect::Deps{
        .db = &m.db(), .clock = &clock, .audit = &audit, .outbox = &outbox, .drivers = &registry});
    // The id and kind are repeated as literals in the raw INSERT. If the id here differed, the raw
    // benchmark's first pass would add a row instead of finding one.
    event.event_id = "evt_bench";
    event.kind = "something";
    // This first delivery stores the event; without it the first timed iteration would measure a
    // new event rather than a repeated one.
    svc->ApplyProviderEvent(m.ctx, "stripe", m.scope.ID(), &event);
  }
};

void BM_DuplicateEvent(benchmark::State& state) {
  CollectBench b;
  for (auto _ : state) b.svc->ApplyProviderEvent(b.m.ctx, "stripe", b.m.scope.ID(), &b.event);
}
BENCHMARK(BM_DuplicateEvent);

void BM_DuplicateEventRawSQL(benchmark::State& state) {
  CollectBench b;
  for (auto _ : state) {
    // The scope is built anew in each iteration because the marina read is one of the two
    // statements under comparison; lifting it out of the loop would make the baseline cheaper than
    // the work it stands for.
    store::MarinaScope scope = store::SystemMarinaScope(b.m.ctx, b.m.db(), b.m.scope.ID());
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      // The row gets a new id each time, so the conflict comes from the event already stored and
      // not from the primary key. DO NOTHING turns it into a statement that changes no row, and
      // the table keeps its size however many iterations run.
      tx.Exec(c,
              "INSERT INTO payment_provider_events (id, marina_id, provider_code, event_id, kind, "
              "intent_id, status, received_at, created_at) VALUES (?, ?, 'stripe', 'evt_bench', "
              "'something', NULL, 'applied', ?, ?) ON CONFLICT DO NOTHING",
              {store::NewID(), scope.ID(), kNow, kNow});
    });
  }
}
BENCHMARK(BM_DuplicateEventRawSQL);

// A marina with `requests` open requests of `per` charges each, all of one customer.
struct RequestBook {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  paydriver::Registry registry = paydriver::NewRegistry({});
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<collect::Service> svc;
  auth::Principal owner;
  std::vector<std::string> request_ids;
  // Plain token of the request inserted last. The pay page benchmarks build a book of one request,
  // so there it is that request's token.
  std::string last_token;

  // Writes the whole book in one transaction: the customer first, then for each request its
  // charges, and last the request with its links, once the charge ids exist. A book of 200 by 5
  // holds 200 requests, 1000 charges and 1000 links.
  RequestBook(int requests, int per) {
    svc = std::make_unique<collect::Service>(collect::Deps{.db = &m.db(),
                                                           .clock = &clock,
                                                           .audit = &audit,
                                                           .outbox = &outbox,
                                                           .keys = keys,
                                                           .drivers = &registry});
    // ListRequests takes a principal, unlike the calls that take a scope, so this one holds the
    // owner role in the organization the fixture's marina belongs to.
    owner = auth::Principal{.kind = "user",
                            .user_id = store::NewID(),
                            .grants = {{m.scope.OrgID(), "", auth::Role::kOwner}}};
    std::string customer = store::NewID();
    // Runs on across requests, so no two charges share a number: with 5 charges each, the first
    // request gets A2026-000001 to A2026-000005 and the second starts at A2026-000006.
    int number = 0;
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c,
              "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
              "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
              {customer, m.scope.ID(), kNow, kNow});
      for (int r = 0; r < requests; ++r) {
        std::vector<store::PaymentRequestCharge> links;
        for (int k = 0; k < per; ++k) {
          store::Charge ch;
          ch.id = store::NewID();
          ch.marina_id = m.scope.ID();
          ch.number = fmt::format("A2026-{:06d}", ++number);
          ch.customer_id = customer;
          ch.origin_type = "manual";
          // A manual charge has no other record behind it here, so it names itself as its origin;
          // the id must be set before this line.
          ch.origin_id = ch.id;
          ch.issued_on = calendar::Date::FromCivil(2026, 5, 1);
          ch.due_on = calendar::Date::FromCivil(2026, 5, 31);
          ch.description = "Ormeggio";
          // Net and VAT add up to the total, 10000 + 2200 = 12200, and the single line below
          // repeats the same amounts. Change them together, along with the link amount and the
          // request total.
          ch.total_cents = 12200;
          ch.net_cents = 10000;
          ch.vat_cents = 2200;
          ch.created_at = ch.updated_at = kNow;
          store::ChargeLine l;
          l.id = store::NewID();
          l.marina_id = ch.marina_id;
          l.charge_id = ch.id;
          l.seq = 1;
          l.description = "Ormeggio";
          l.unit_cents = l.gross_cents = 12200;
          l.net_cents = 10000;
          l.vat_cents = 2200;
          // 2200 basis points is 22%, which on 10000 net gives the 2200 of VAT above.
          l.vat_rate_bp = 2200;
          l.revenue_class_code = "BERTH";
          l.created_at = l.updated_at = kNow;
          store::InsertCharge(c, tx, ch, {l});
          store::PaymentRequestCharge link;
          link.charge_id = ch.id;
          link.amount_cents = 12200;
          links.push_back(link);
        }
        store::PaymentRequest req;
        req.id = store::NewID();
        req.marina_id = m.scope.ID();
        req.customer_id = customer;
        // The sum of the links, each of which asks for its charge in full: 61000 for 5 charges,
        // 610000 for 50.
        req.amount_cents = 12200 * per;
        req.created_by_actor = "system";
        req.created_at = req.updated_at = kNow;
        // The token is derived from the request's id, so the id must already be set. The row
        // receives the token's hash, while the plain token stays in last_token for GetPayPage to
        // present.
        last_token = svc->TokenFor(req.id, 0);
        req.token_hash = crypto::SHA256Hex(last_token);
        store::InsertPaymentRequest(c, tx, m.scope, req, links);
        request_ids.push_back(req.id);
      }
    });
  }

  // The list's rows read plainly and decoded as the page shows them: the page's requests
  // (the columns a request shows), then their links joined to their charges (the columns a
  // request's charge shows, and those its residual needs), in one statement.
  size_t PlainListPage(store::Runner& r) {
    struct Request {
      std::string id, customer_id, currency, status, source;
      int64_t amount_cents = 0, sent_count = 0, version = 0;
      Time expires_at, sent_at, created_at;
    };
    struct Charge {
      std::string request_id, id, number, description;
      calendar::Date due_on;
      int64_t total_cents = 0, paid_cents = 0, credited_cents = 0;
    };
    std::vector<Request> requests;
    std::vector<Charge> charges;
    // Asks for one row more than a page of 200, which is how a reader learns that another page
    // follows. The column positions read in the callback follow the order of this SELECT.
    r.QueryEach(m.ctx,
                "SELECT id, customer_id, amount_cents, currency, status, source, expires_at, "
                "sent_at, sent_count, version, created_at FROM payment_requests WHERE marina_id "
                "= ? ORDER BY id DESC LIMIT 201",
                std::vector<store::Value>{m.scope.ID()}, [&](const store::Row& row) {
                  Request& q = requests.emplace_back();
                  q.id = row.Text(0);
                  q.customer_id = row.Text(1);
                  q.amount_cents = row.Int(2);
                  q.currency = row.Text(3);
                  q.status = row.Text(4);
                  q.source = row.Text(5);
                  q.expires_at = row.TimeAt(6);
                  q.sent_at = row.TimeAt(7);
                  q.sent_count = row.Int(8);
                  q.version = row.Int(9);
                  q.created_at = row.TimeAt(10);
                });
    // Drops the extra row so that its charges are not read. The benchmark's book has exactly 200
    // requests, so nothing is dropped there.
    if (requests.size() > 200) requests.pop_back();
    std::string in;
    std::vector<store::Value> args{m.scope.ID()};
    // Placeholders and values grow in step after the marina id, so a full page binds 201 values.
    // With no requests the list stays empty, which SQLite accepts as a list that matches nothing.
    for (size_t i = 0; i < requests.size(); ++i) {
      in += i == 0 ? "?" : ", ?";
      args.emplace_back(requests[i].id);
    }
    // The unary plus on l.marina_id keeps SQLite from using that term with an index, which steers
    // it to look links up by request_id instead of walking all the marina's links. The comparison
    // itself still holds.
    r.QueryEach(m.ctx,
                "SELECT l.request_id, ch.id, ch.number, ch.due_on, ch.description, "
                "ch.total_cents, ch.paid_amount_cents, ch.credited_cents FROM "
                "payment_request_charges AS l JOIN charges AS ch ON ch.marina_id = l.marina_id "
                "AND ch.id = l.charge_id WHERE +l.marina_id = ? AND l.request_id IN (" + in +
                    ") ORDER BY l.id",
                args, [&](const store::Row& row) {
                  Charge& c = charges.emplace_back();
                  c.request_id = row.Text(0);
                  c.id = row.Text(1);
                  c.number = row.Text(2);
                  c.due_on = row.DateAt(3);
                  c.description = row.Text(4);
                  c.total_cents = row.Int(5);
                  c.paid_cents = row.Int(6);
                  c.credited_cents = row.Int(7);
                });
    // For the 200 by 5 book this is 200 + 1000 = 1200. Returning a value made from both vectors
    // gives the caller something to pass to DoNotOptimize.
    return requests.size() + charges.size();
  }

  // The rows the pay page shows, read plainly: the requests, their links, their charges.
  size_t PlainPage(store::Runner& r, std::string_view where, std::vector<store::Value> args) {
    size_t n = 0;
    std::vector<std::string> ids, charges;
    r.QueryEach(m.ctx,
                "SELECT id, customer_id, token_hash, amount_cents, currency, status, source, "
                "expires_at, sent_at, sent_count, version, created_at FROM payment_requests " +
                    std::string(where),
                args, [&](const store::Row& row) { ids.push_back(row.Text(0)); });
    std::string in;
    for (size_t i = 0; i < ids.size(); ++i) in += i == 0 ? "?" : ", ?";
    std::vector<store::Value> vals(ids.begin(), ids.end());
    r.QueryEach(m.ctx,
                "SELECT request_id, charge_id FROM payment_request_charges WHERE marina_id = ? "
                "AND request_id IN (" + in + ") ORDER BY id",
                [&] {
                  // The marina id goes first because its placeholder comes before the IN list; the
                  // request ids follow in the order they were read.
                  std::vector<store::Value> a{m.scope.ID()};
                  a.insert(a.end(), vals.begin(), vals.end());
                  return a;
                }(),
                [&](const store::Row& row) { charges.push_back(row.Text(1)); });
    std::string cin;
    for (size_t i = 0; i < charges.size(); ++i) cin += i == 0 ? "?" : ", ?";
    std::vector<store::Value> cargs{m.scope.ID()};
    cargs.insert(cargs.end(), charges.begin(), charges.end());
    // The rows are stepped through and counted but their columns are not decoded, so this baseline
    // is the cost of the SELECTs and little else.
    r.QueryEach(m.ctx,
                "SELECT id, number, customer_id, due_on, description, total_cents, "
                "paid_amount_cents, credited_cents, payment_status FROM charges WHERE marina_id "
                "= ? AND id IN (" + cin + ")",
                cargs, [&](const store::Row&) { ++n; });
    return n;
  }
};

void BM_ListRequestsPage(benchmark::State& state) {
  // 200 requests fill the page of 200 asked for below, so one call covers the whole book. Building
  // it stays outside the timed loop.
  RequestBook b(200, 5);
  for (auto _ : state) {
    collect::RequestPage page =
        b.svc->ListRequests(b.m.ctx, b.owner, b.m.scope.ID(), "", 200, {});
    benchmark::DoNotOptimize(page);
  }
  // Counted after the loop so that the counting wrapper adds nothing to the measured time. The
  // list is read first, as the argument, and RequestViews then loads what those requests show; the
  // figure covers these two calls, not ListRequests as a whole.
  StatementCounter counter(b.m.db());
  b.svc->RequestViews(b.m.ctx, counter, b.m.scope,
                      store::ListPaymentRequests(b.m.ctx, counter, b.m.scope, {}, "", 200).items);
  state.counters["statements"] = static_cast<double>(counter.statements);
}
BENCHMARK(BM_ListRequestsPage)->Unit(benchmark::kMillisecond);

void BM_PlainRequestsSelect(benchmark::State& state) {
  // Must have the same shape as the book in BM_ListRequestsPage, or the two times cannot be
  // compared.
  RequestBook b(200, 5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.PlainListPage(b.m.db()));
  }
}
BENCHMARK(BM_PlainRequestsSelect)->Unit(benchmark::kMillisecond);

void BM_GetPayPage(benchmark::State& state) {
  // One request whose number of charges is the benchmark's argument, so the runs at 1 and 50 show
  // how the page's time grows with its charges.
  RequestBook b(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    collect::PayPage page = b.svc->GetPayPage(b.m.ctx, "bench", b.last_token);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetPayPage)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_PlainPayPageSelect(benchmark::State& state) {
  RequestBook b(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The lookup goes by the stored hash, so the plain token is hashed here, inside the timed
    // loop, on each iteration.
    benchmark::DoNotOptimize(b.PlainPage(b.m.db(), "WHERE token_hash = ?",
                                         {crypto::SHA256Hex(b.last_token)}));
  }
}
BENCHMARK(BM_PlainPayPageSelect)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
// N charges due 30 days ago (formal under the default policy), five per customer.
struct RunDayBench {
  BenchMarina m{store::Kind::kSQLite, 0, kNow};
  clock::Fake clock{kNow};
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  // Declared before svc, which keeps a raw pointer to it: members are destroyed in reverse order,
  // so the mail service outlives its user.
  std::unique_ptr<notify::Service> mail;
  std::unique_ptr<collect::Service> svc;
  // Index-aligned with customers: the charge at i belongs to the customer at i / 5. The raw run
  // finds each customer's charges by this rule alone.
  std::vector<std::string> charges;
  std::vector<std::string> customers;

  explicit RunDayBench(int n) {
    mail = std::make_unique<notify::Service>(m.db(), clock, keys,
                                             std::make_shared<notify::LogTransport>(log::Logger()),
                                             "https://b.example", log::Logger());
    svc = std::make_unique<collect::Service>(collect::Deps{.db = &m.db(),
                                                           .clock = &clock,
                                                           .audit = &audit,
                                                           .outbox = &outbox,
                                                           .keys = keys,
                                                           .mail = mail.get()});
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      for (int i = 0; i < n; ++i) {
        // A new customer starts at every fifth charge, before the charges that name it: 0 to 4 go
        // to the first, 5 to 9 to the second. 10000 charges make 2000 customers; when n is not a
        // multiple of 5, the last customer has fewer.
        if (i % 5 == 0) {
          customers.push_back(store::NewID());
          tx.Exec(c,
                  "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
                  "locale, created_at, updated_at) VALUES (?, ?, 'person', 'A', 'B', "
                  "'[{\"label\":\"h\",\"value\":\"a@b.example\"}]', 'it', ?, ?)",
                  {customers.back(), m.scope.ID(), kNow, kNow});
        }
        // Starting at 100000 keeps the numbers distinct and six digits wide, up to A2026-119999
        // for 20000 charges. Due on 4 April, each charge is 30 days late at kNow.
        store::Charge ch = collect::testing::SeedCharge(
            c, tx, m.scope.ID(), customers.back(), "A2026-" + std::to_string(100000 + i),
            calendar::Date::FromCivil(2026, 4, 4), kNow);
        charges.push_back(ch.id);
      }
    });
  }
  // Takes out the runs, items, mails and events of the previous iteration while the customers and
  // charges stay. The clock does not move, so without this the next run would meet the records of
  // an earlier run on the same day.
  void Reset() {
    m.db().RunInTx(m.ctx, [&](const Context& c, store::Tx& tx) {
      // The items are deleted first because they name both a run and a message. The table name is
      // joined into the text since SQL cannot bind one as a parameter; the names come from this
      // fixed list.
      for (const char* t : {"reminder_items", "reminder_runs", "message_log", "outbox_events"}) {
        tx.Exec(c, std::string("DELETE FROM ") + t, {});
      }
    });
  }
};

void BM_RunDay(benchmark::State& state) {
  RunDayBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The clean-up is kept out of the measured time; the first iteration does it too, on tables
    // the fixture has not yet put reminders in.
    state.PauseTiming();
    b.Reset();
    state.ResumeTiming();
    b.svc->RunDayTx(b.m.ctx, b.m.scope, "system", "system:payments.reminders");
  }
}
// The second size is twice the first, which gives the N against 2N comparison.
BENCHMARK(BM_RunDay)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_RunDayRawSQL(benchmark::State& state) {
  RunDayBench b(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    b.Reset();
    state.ResumeTiming();
    // One transaction around all the rows, so the baseline pays for a single commit. For 10000
    // charges it sends 14004 statements: the run, two for each of 2000 customers, 10000 items,
    // then the closing update, the audit row and the event.
    b.m.db().RunInTx(b.m.ctx, [&](const Context& c, store::Tx& tx) {
      std::string run = store::NewID();
      tx.Exec(c,
              "INSERT INTO reminder_runs (id, marina_id, run_on, status, counts, started_at, "
              "created_by_actor, created_at, updated_at) VALUES (?, ?, '2026-05-04', 'running', "
              "'{}', ?, 'system', ?, ?)",
              {run, b.m.scope.ID(), kNow, kNow, kNow});
      for (size_t k = 0; k < b.customers.size(); ++k) {
        const std::string& cust = b.customers[k];
        // Made up front because three kinds of row carry it: the mail, its register entry and each
        // item the mail covers.
        std::string message = store::NewID();
        // Recipient and payload are short fixed strings, so rendering and encrypting a mail are
        // not part of the baseline. The dedupe key depends on the customer alone and so repeats in
        // each iteration, which is why the log is emptied in between.
        tx.Exec(c,
                "INSERT INTO message_log (id, marina_id, template, recipient_hash, "
                "recipient_enc, payload_enc, dedupe_key, created_at, updated_at) VALUES (?, ?, "
                "'reminder_formal', 'h', 'r', 'p', ?, ?, ?)",
                {message, b.m.scope.ID(), "reminder:" + cust, kNow, kNow});
        tx.Exec(c,
                "INSERT INTO customer_messages (id, marina_id, customer_id, message_id, "
                "category, source_type, template, created_at) VALUES (?, ?, ?, ?, "
                "'transactional', 'reminder', 'reminder_formal', ?)",
                {store::NewID(), b.m.scope.ID(), cust, message, kNow});
        // Picks the customer's slice of charges: k = 3 covers 15 to 19. The second bound stops at
        // the end when the last customer has fewer than five.
        for (size_t i = k * 5; i < k * 5 + 5 && i < b.charges.size(); ++i) {
          tx.Exec(c,
                  "INSERT INTO reminder_items (id, marina_id, run_id, charge_id, customer_id, "
                  "level, status, message_id, version, created_at, updated_at) VALUES (?, ?, ?, "
                  "?, ?, 'formal', 'sent', ?, 1, ?, ?)",
                  {store::NewID(), b.m.scope.ID(), run, b.charges[i], cust, message, kNow,
                   kNow});
        }
      }
      // Closes the run after its items are in. The count of 10000 is a literal that fits the one
      // size registered below; another size would need another text here.
      tx.Exec(c,
              "UPDATE reminder_runs SET status = 'done', counts = '{\"sent\":10000}', "
              "finished_at = ?, updated_at = ? WHERE marina_id = ? AND id = ?",
              {kNow, kNow, b.m.scope.ID(), run});
      tx.Exec(c,
              "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, "
              "action, entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'system', "
              "'system', 'reminder.run', 'reminder_run', ?, '{}', ?)",
              {store::NewID(), b.m.scope.OrgID(), b.m.scope.ID(), run, kNow});
      tx.Exec(c,
              "INSERT INTO outbox_events (id, organization_id, marina_id, type, payload, "
              "occurred_at, created_at, updated_at) VALUES (?, ?, ?, 'reminder.changed', '{}', "
              "?, ?, ?)",
              {store::NewID(), b.m.scope.OrgID(), b.m.scope.ID(), kNow, kNow, kNow});
    });
  }
}
// Only N is needed here, since the doubled size is compared with BM_RunDay's own time at N.
BENCHMARK(BM_RunDayRawSQL)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace vorlo::bench
