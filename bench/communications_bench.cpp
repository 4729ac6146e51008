// Communications and signature store work on SQLite (a file, as in production):
//
// - InsertCommRecipients of a 10,000-recipient campaign in slices of 500: 20 statements
//   ("statements" counter).
// - The send loop (PendingRecipients 200 + SetRecipientStatus per recipient) at the start of the
//   campaign and with 9,800 recipients already queued: the per-recipient cost at the end within
//   about 1.5 × the start.
// - AllocationCustomerIDs with a berth-group filter over a year of fortnightly stays on 1,000
//   and on 2,000 berths: one statement, the larger within about 2.2 × the smaller.
// - OpenSignatureRequests paging 10,000 open requests 200 at a time: the last page within
//   about 3 × the first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract_seed.h"
#include "statement_counter.h"
#include "migrations/runner.h"
#include "store/communications.h"
#include "store/contracts.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/signatures.h"

namespace vorlo {
namespace {

// Times store calls for mass mailings and signature requests against one SQLite database that
// Comm() fills on first use. That database holds a marina with two campaigns over the same 10,000
// customers, two harbours that differ in berth count, and the signature requests. The benchmarks
// share it, so their order and side effects matter: the send loop rolls its changes back, the
// insert benchmark commits a new campaign per iteration, and the other two just read. Several
// batch and page sizes depend on exact row counts from the setup, and a mismatch aborts the
// process.
constexpr int kCommRecipients = 10000;
constexpr int kCommSlice = 500;
// Also the number of recipients the late campaign leaves pending, so a batch there takes exactly
// what remains.
constexpr int kCommSendBatch = 200;
constexpr int kCommStays = 26;  // fortnightly stays per berth over a year
constexpr int kSignatureRequests = 10000;

// A marina of its own for the customer search, built at two sizes so that their times can be
// compared.
struct CommHarbour {
  store::MarinaScope scope;
  std::string group;  // holds every other berth
};

// The shared fixture. It owns the database; the rest are ids and scopes of rows in it, valid as
// long as `db` lives.
struct CommBook {
  std::unique_ptr<store::TestDB> db;
  std::string org;
  Time now{};
  store::MarinaScope campaigns_scope;
  std::string campaign;       // every recipient pending
  std::string late_campaign;  // all but the last 200 recipients queued
  std::vector<std::string> customers;
  CommHarbour small, large;  // 1,000 and 2,000 berths
  std::vector<std::string> open_ids;  // the open signature requests by id
};

// The scope is made straight from the two ids, so the caller must pass an organization that is
// already inserted.
store::MarinaScope AddCommMarina(const Context& ctx, store::Tx& tx, const std::string& org,
                                 const std::string& slug, Time now) {
  std::string marina = store::NewID();
  tx.Exec(ctx,
          "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
          "VALUES (?, ?, ?, 'Bench', ?, ?)",
          {marina, org, slug, now, now});
  return store::MarinaScope::Unchecked(marina, org);
}

// Returns the ids in insertion order, which lets callers assign customers by index.
std::vector<std::string> AddCommCustomers(const Context& ctx, store::Tx& tx,
                                          const store::MarinaScope& scope, int n, Time now) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    ids.push_back(store::NewID());
    tx.Exec(ctx,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {ids.back(), scope.ID(), now, now});
  }
  return ids;
}

// Builds the rows in memory without touching the database, one per customer and with fresh ids on
// each call. The same customers can therefore serve many campaigns. The status is left at the
// type's default.
std::vector<store::CommRecipient> CommRecipientsOf(const store::MarinaScope& scope,
                                                   const std::string& campaign,
                                                   const std::vector<std::string>& customers,
                                                   Time now) {
  std::vector<store::CommRecipient> out;
  for (const std::string& customer : customers) {
    store::CommRecipient r;
    r.id = store::NewID();
    r.marina_id = scope.ID();
    r.campaign_id = campaign;
    r.customer_id = customer;
    r.created_at = r.updated_at = now;
    out.push_back(std::move(r));
  }
  return out;
}

// Takes a Runner so that the setup can pass its transaction and the insert benchmark the database
// itself.
std::string AddCommCampaign(const Context& ctx, store::Runner& runner,
                            const store::MarinaScope& scope, Time now) {
  store::CommCampaign c;
  c.id = store::NewID();
  c.marina_id = scope.ID();
  c.name = "Bench";
  c.category = "service";
  c.audience = store::JSON("{}");
  c.channels = store::Strings{"email"};
  c.attachments = store::JSON("[]");
  c.counts = store::JSON("{}");
  c.status = "sending";
  c.scheduled_at = now;
  c.created_at = c.updated_at = now;
  store::InsertCommCampaign(ctx, runner, c);
  return c.id;
}

// Makes one store call per slice: 10,000 recipients give 20 calls, a shorter remainder gets a call
// of its own, and an empty list makes none. The copy into `slice` is part of the time measured by
// BM_InsertCommRecipients.
void InsertInSlices(const Context& ctx, store::Runner& runner,
                    const std::vector<store::CommRecipient>& all) {
  for (size_t i = 0; i < all.size(); i += kCommSlice) {
    std::vector<store::CommRecipient> slice(
        all.begin() + static_cast<std::ptrdiff_t>(i),
        all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), i + kCommSlice)));
    store::InsertCommRecipients(ctx, runner, slice);
  }
}

// Gives each berth one contract, with a line and an allocation for each stay. The large harbour
// thus holds 2,000 contracts and 52,000 allocations, twice the small one.
CommHarbour AddCommHarbour(const Context& ctx, store::Tx& tx, const std::string& org,
                           const std::string& slug, int berths, Time now) {
  CommHarbour h;
  h.scope = AddCommMarina(ctx, tx, org, slug, now);
  const std::string& marina = h.scope.ID();
  // The same 200 customers whatever the size. Berth i goes to customer i % 200 and the group takes
  // the even berths, so the group's stays belong to the same number of distinct customers, 100, in
  // both harbours. What grows between the sizes is the number of stays to go through, not the
  // number of customers behind them.
  std::vector<std::string> customers = AddCommCustomers(ctx, tx, h.scope, 200, now);
  std::string vessel = store::NewID(), map = store::NewID();
  tx.Exec(ctx,
          "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, search_text, created_at, "
          "updated_at) VALUES (?, ?, 'V', 1000, 350, 'v', ?, ?)",
          {vessel, marina, now, now});
  tx.Exec(ctx,
          "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
          "updated_at) VALUES (?, ?, 'water', '\"M\"', 10000, 10000, ?, ?)",
          {map, marina, now, now});
  h.group = store::NewID();
  tx.Exec(ctx,
          "INSERT INTO berth_groups (id, marina_id, code, name, created_at, updated_at) "
          "VALUES (?, ?, 'G', '\"G\"', ?, ?)",
          {h.group, marina, now, now});
  const calendar::Date start = calendar::Date::FromCivil(2025, 1, 1);
  for (int i = 0; i < berths; ++i) {
    std::string berth = store::NewID();
    tx.Exec(ctx,
            "INSERT INTO berths (id, marina_id, map_id, code, anchor_x_cm, anchor_y_cm, "
            "rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, mooring_type, active, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0, 0, 400, 1300, 1200, 390, "
            "'finger', ?, ?, ?)",
            {berth, marina, map, "B" + std::to_string(i), true, now, now});
    // Half the berths stay outside the group, so the filter has rows to reject.
    if (i % 2 == 0) {
      tx.Exec(ctx,
              "INSERT INTO berth_group_members (id, marina_id, group_id, map_id, resource_type, "
              "resource_id, created_at) VALUES (?, ?, ?, ?, 'berth', ?, ?)",
              {store::NewID(), marina, h.group, map, berth, now});
    }
    // Runs to 1 January 2026, past the last stay, so every allocation falls within its contract.
    store::Contract k = bench::MooringContract(
        marina, i + 1, customers[static_cast<size_t>(i) % customers.size()], vessel, start,
        start.AddDays(365), now);
    store::InsertContract(ctx, tx, k);
    std::vector<store::ContractLine> lines;
    // All the lines are built and inserted before the allocations, which refer to them by id.
    for (int s = 0; s < kCommStays; ++s) lines.push_back(bench::BerthLine(k, s + 1, berth, now));
    store::InsertContractLines(ctx, tx, lines);
    for (int s = 0; s < kCommStays; ++s) {
      // Stays follow one another with no gap or overlap, both nights included: stay 0 covers 1 to
      // 14 January and stay 25 covers 17 to 30 December.
      tx.Exec(ctx,
              "INSERT INTO allocations (id, marina_id, contract_line_id, resource_type, "
              "resource_id, map_id, first_night, last_night, kind, created_at, updated_at) "
              "VALUES (?, ?, ?, 'berth', ?, ?, ?, ?, 'contract', ?, ?)",
              {store::NewID(), marina, lines[static_cast<size_t>(s)].id, berth, map,
               start.AddDays(14 * s), start.AddDays(14 * s + 13), now, now});
    }
  }
  return h;
}

// Built once, inside the static's initialiser, and never freed. Each benchmark calls it before its
// loop, so the setup stays out of the measured time.
CommBook& Comm() {
  static CommBook* book = [] {
    auto* b = new CommBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    b->now = store::UTC(std::chrono::system_clock::now());
    Time now = b->now;
    b->org = store::NewID();
    db.Exec(ctx,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'O', ?, ?)",
            {b->org, now, now});
    // One transaction for the whole setup spares a commit for each of its many thousands of
    // inserts.
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      b->campaigns_scope = AddCommMarina(c, tx, b->org, "campaigns", now);
      b->customers = AddCommCustomers(c, tx, b->campaigns_scope, kCommRecipients, now);
      b->campaign = AddCommCampaign(c, tx, b->campaigns_scope, now);
      InsertInSlices(c, tx, CommRecipientsOf(b->campaigns_scope, b->campaign, b->customers, now));
      b->late_campaign = AddCommCampaign(c, tx, b->campaigns_scope, now);
      InsertInSlices(c, tx,
                     CommRecipientsOf(b->campaigns_scope, b->late_campaign, b->customers, now));
      // Queues the first 9,800 recipients in id order and leaves the last 200 pending. The
      // campaign id is bound twice, once for the update and once for the subquery that picks the
      // rows.
      tx.Exec(c,
              "UPDATE comm_recipients SET status = 'queued' WHERE campaign_id = ? AND id IN "
              "(SELECT id FROM comm_recipients WHERE campaign_id = ? ORDER BY id LIMIT ?)",
              {b->late_campaign, b->late_campaign, kCommRecipients - kCommSendBatch});
      b->small = AddCommHarbour(c, tx, b->org, "small", 1000, now);
      b->large = AddCommHarbour(c, tx, b->org, "large", 2000, now);

      // Open signature requests over one document of the campaigns marina.
      std::string doc = store::NewID();
      // All the requests share this document, so it must exist before them.
      tx.Exec(c,
              "INSERT INTO generated_documents (id, marina_id, kind, builtin_ref, subject_type, "
              "subject_id, created_at, updated_at) VALUES (?, ?, 'contract', 'b', 'contract', "
              "?, ?, ?)",
              {doc, b->campaigns_scope.ID(), store::NewID(), now, now});
      for (int i = 0; i < kSignatureRequests; ++i) {
        store::SignatureRequest r;
        r.id = store::NewID();
        r.marina_id = b->campaigns_scope.ID();
        r.subject_type = "contract";
        r.subject_id = store::NewID();
        r.document_id = doc;
        r.driver = "otp";
        // Alternates two statuses that both have to count as open: the paging benchmark expects
        // all 10,000 requests to come back.
        r.status = i % 2 == 0 ? "sent" : "pending_document";
        r.expires_at = r.created_at = r.updated_at = now;
        store::InsertSignatureRequest(c, tx, r);
        // Kept in creation order. Using these ids as page cursors relies on that being id order
        // too.
        b->open_ids.push_back(r.id);
      }
    });
    return b;
  }();
  return *book;
}

// 10,000 recipients in slices of 500, into a fresh campaign each time.
void BM_InsertCommRecipients(benchmark::State& state) {
  CommBook& b = Comm();
  Context ctx;
  int64_t statements = 0;
  for (auto _ : state) {
    // The campaign and its rows are made off the clock, which leaves the transaction with the
    // slices as the timed part.
    state.PauseTiming();
    // These campaigns are committed to the marina the send loop uses, so five iterations leave
    // 50,000 more pending recipients there. The send loop passes its own campaign id and so does
    // not pick them up.
    std::string campaign = AddCommCampaign(ctx, b.db->db(), b.campaigns_scope, b.now);
    std::vector<store::CommRecipient> all =
        CommRecipientsOf(b.campaigns_scope, campaign, b.customers, b.now);
    state.ResumeTiming();
    b.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Wraps the transaction, so only statements sent through the counter are counted.
      bench::StatementCounter counter(tx);
      InsertInSlices(c, counter, all);
      // Assigned rather than added up: every iteration inserts the same number of rows, so the
      // last count stands for all.
      statements = counter.statements;
    });
  }
  state.counters["statements"] = static_cast<double>(statements);
  // kIsRate divides the count by the time and kInvert turns the result over, giving the time per
  // recipient.
  state.counters["per_recipient_us"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kCommRecipients,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InsertCommRecipients)->Unit(benchmark::kMillisecond)->Iterations(5);

// Thrown to leave the transaction without a commit. A type of its own keeps the catch below from
// swallowing a real store error.
struct CommRollback {};

// One send batch: the next 200 pending recipients and a status change for each, rolled back so
// that every iteration sees the same state. Arg 0: the campaign's start; 1: its end.
void BM_CommSendLoop(benchmark::State& state) {
  CommBook& b = Comm();
  Context ctx;
  // Both campaigns have the same 10,000 recipients, so the difference measured is the cost of
  // getting past the 9,800 already queued.
  const std::string& campaign = state.range(0) == 0 ? b.campaign : b.late_campaign;
  for (auto _ : state) {
    try {
      b.db->db().RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
        std::vector<store::CommRecipient> batch =
            store::PendingRecipients(c, tx, b.campaigns_scope, kCommSendBatch, campaign);
        // A short batch would make the time per recipient wrong. In the late campaign it would
        // also show that an earlier iteration's changes had not been undone.
        if (batch.size() != static_cast<size_t>(kCommSendBatch)) std::abort();
        for (const store::CommRecipient& r : batch) {
          store::SetRecipientStatus(c, tx, b.campaigns_scope, r.id, "skipped_no_email", "",
                                    b.now);
        }
        // Thrown after the last status change, so the rollback is part of the time measured.
        throw CommRollback{};
      });
    } catch (const CommRollback&) {
    }
  }
  state.counters["per_recipient"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kCommSendBatch,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommSendLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: 1,000 berths (13,000 stays); 1: 2,000 berths (26,000 stays); the group holds half.
void BM_AllocationCustomerIDs(benchmark::State& state) {
  CommBook& b = Comm();
  Context ctx;
  const CommHarbour& h = state.range(0) == 0 ? b.small : b.large;
  const calendar::Date first = calendar::Date::FromCivil(2025, 1, 1);
  // 31 December, one day after the last stay's final night, so the range takes in every stay of
  // the harbour.
  const calendar::Date last = first.AddDays(364);
  int64_t statements = 0;
  size_t found = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    // The berth group is the only optional filter given a value.
    std::vector<std::string> ids = store::AllocationCustomerIDs(
        ctx, counter, h.scope, first, last, std::nullopt, std::vector<std::string>{h.group},
        std::nullopt);
    found = ids.size();
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["customers"] = static_cast<double>(found);
}
BENCHMARK(BM_AllocationCustomerIDs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One page of 200 open requests; Arg is the page number (0 first, 49 last).
void BM_OpenSignatureRequests(benchmark::State& state) {
  CommBook& b = Comm();
  Context ctx;
  const int64_t page = state.range(0);
  // The cursor is the last id of the page before: page 25 starts after index 4,999 and page 49
  // after index 9,799. Page 0 has no such id.
  const std::string after = page == 0 ? "" : b.open_ids[static_cast<size_t>(page * 200 - 1)];
  for (auto _ : state) {
    // The call takes no marina scope, so the page count holds as long as the setup is the sole
    // source of requests in this database.
    std::vector<store::SignatureRequest> rows =
        store::OpenSignatureRequests(ctx, b.db->db(), after, 200);
    // Even page 49 must be full, since 9,800 requests before it leave exactly 200. A short page
    // would make the pages' times incomparable.
    if (rows.size() != 200) std::abort();
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_OpenSignatureRequests)->Arg(0)->Arg(25)->Arg(49)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlo
