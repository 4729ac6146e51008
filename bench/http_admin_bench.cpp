// The CSV file of a communication's recipients (listCommunicationRecipients with format=csv),
// written through the admin handler into a writer that only counts the bytes, on SQLite (a
// file, as in production):
//
// - 50,000 recipients against plain SELECTs of the same rows, page by page (the recipients with
//   their mail status, then the names of their customers): the export within about 1.5 × the
//   SELECTs.
// - The peak of the heap during the export of 50,000 and of 5,000 recipients ("peak_kib"
//   counter, measured by this program's own operator new): the larger within about 1.2 × the
//   smaller, as the file is streamed a page at a time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/comms/service.h"
#include "domain/event/outbox.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "http/admin/handler.h"
#include "http/api/params.h"
#include "migrations/runner.h"
#include "store/communications.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace {

// The bytes on the heap now and at most since the last reset.
std::atomic<int64_t> g_heap{0};
// Can be set back to the current level of g_heap, which makes the peak of a single stretch of work
// measurable.
std::atomic<int64_t> g_peak{0};
// Room for the block's size in front of it. Taking the strictest fundamental alignment keeps the
// address after the header aligned for ordinary types.
constexpr size_t kHeader = alignof(std::max_align_t);

// Stores the requested size ahead of the block and counts it. With a header of 16, a request for
// 100 bytes takes 116 from malloc, adds 100 to g_heap and returns the address 16 bytes in.
void* Allocate(size_t n) {
  void* p = std::malloc(n + kHeader);
  // operator new must throw rather than return null. Nothing has been counted yet at this point.
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  // fetch_add returns the value before the addition, so n is added once more to get the level
  // after it.
  int64_t now = g_heap.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  int64_t peak = g_peak.load();
  // A failed exchange reloads `peak` with the value now stored. The loop therefore ends either
  // with our level written or with a peak that is at least as high, also when several threads
  // allocate at once.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + kHeader;
}

// Takes only addresses that Allocate returned, because it finds the size just before them. Null is
// ignored, as delete requires.
void Release(void* p) {
  if (p == nullptr) return;
  void* base = static_cast<char*>(p) - kHeader;
  // The size sits inside the block, so it has to be read before free.
  g_heap.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(base)));
  std::free(base);
}

}  // namespace

// These replacements hold for the whole program and must stand outside any namespace. They have to
// change together: a block from Allocate given to another delete would be freed at the wrong
// address. Memory taken straight from malloc, as C libraries do, isn't counted.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The sized forms ignore the size passed in and use the one in the header.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace vorlo {
namespace {

// Counts what the handler writes and keeps nothing.
class CountingWriter final : public http::server::ResponseWriter {
 public:
  http::server::Headers& headers() override { return headers_; }
  void WriteHeader(int status) override { status_ = status; }
  bool Write(std::string_view data) override {
    // A body written without a status means 200, as in HTTP servers generally. The benchmark
    // checks for 200 afterwards.
    if (status_ == 0) status_ = 200;
    bytes_ += static_cast<int64_t>(data.size());
    // Reports success each time, so the handler has no reason to stop early.
    return true;
  }
  bool Flush() override { return true; }
  int status() const override { return status_; }
  int64_t bytes_written() const override { return bytes_; }
  void SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point>) override {}

 private:
  http::server::Headers headers_;
  int status_ = 0;
  int64_t bytes_ = 0;
};

// Keeps together what the handler reaches through raw pointers: the database, the clock, the audit
// writer, the outbox and the services. The clock comes before audit and outbox, which are
// initialised from it.
struct ExportBook {
  std::unique_ptr<store::TestDB> db;
  store::MarinaScope scope;
  std::string large, small;  // campaigns of 50,000 and 5,000 recipients
  clock::System clock;
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<notify::Service> mail;
  std::unique_ptr<magiclink::Service> links;
  std::unique_ptr<comms::Service> svc;
  http::admin::Handler handler;
  // Plain while the data is set up; the principal is added as the last step in Book.
  Context ctx;
};

// Writes a campaign that is already sent, with a message and a recipient for each of the first n
// customers, and returns its id. `customers` must hold at least n ids. It runs inside the caller's
// transaction.
std::string AddSentCampaign(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                            const std::vector<std::string>& customers, size_t n, Time now) {
  store::CommCampaign c;
  c.id = store::NewID();
  c.marina_id = scope.ID();
  c.name = "Bench";
  c.category = "promotional";
  c.audience = store::JSON("{}");
  c.channels = store::Strings{"email"};
  c.subject = "News";
  c.body_md = "The yard is open.";
  c.attachments = store::JSON("[]");
  c.counts = store::JSON("{}");
  c.status = "sent";
  c.created_at = c.updated_at = now;
  store::InsertCommCampaign(ctx, tx, c);
  for (size_t i = 0; i < n; ++i) {
    std::string message = store::NewID();
    // The message goes in first because the recipient row refers to it. Its dedupe key joins
    // campaign and customer, so a customer who is in both campaigns gets two different keys.
    tx.Exec(ctx,
            "INSERT INTO message_log (id, marina_id, template, locale, recipient_hash, "
            "recipient_enc, payload_enc, dedupe_key, status, sent_at, created_at, updated_at) "
            "VALUES (?, ?, 'communication', 'it', 'h', 'r', 'p', ?, 'sent', ?, ?, ?)",
            {message, scope.ID(), c.id + ":" + customers[i], now, now, now});
    // The recipient stays 'queued' while its message is 'sent'; the mail status has to be fetched
    // through message_id.
    tx.Exec(ctx,
            "INSERT INTO comm_recipients (id, marina_id, campaign_id, customer_id, status, "
            "message_id, created_at, updated_at) VALUES (?, ?, ?, ?, 'queued', ?, ?, ?)",
            {store::NewID(), scope.ID(), c.id, customers[i], message, now, now});
  }
  return c.id;
}

// Built on first use and shared by the benchmarks and their arguments, since 55,000 recipients are
// slow to insert. It is kept until the program ends, so its memory is part of the level from which
// the export's peak is measured.
ExportBook& Book() {
  static ExportBook* book = [] {
    auto* b = new ExportBook;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(b->ctx, db);
    Time now = store::UTC(std::chrono::system_clock::now());
    std::string org = store::NewID(), marina = store::NewID();
    b->scope = store::MarinaScope::Unchecked(marina, org);
    db.RunInTx(b->ctx, [&](const Context& c, store::Tx& tx) {
      tx.Exec(c, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'B', ?, ?)",
              {org, now, now});
      tx.Exec(c,
              "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
              "VALUES (?, ?, 'bench', 'Bench', ?, ?)",
              {marina, org, now, now});
      std::vector<std::string> customers;
      for (int i = 0; i < 50000; ++i) {
        // The ids are collected because both campaigns need them.
        customers.push_back(store::NewID());
        tx.Exec(c,
                "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, "
                "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', ?, "
                "'[{\"label\":\"home\",\"value\":\"r@example.org\"}]', ?, ?)",
                {customers.back(), marina, "Rossi " + std::to_string(i), now, now});
      }
      b->large = AddSentCampaign(c, tx, b->scope, customers, 50000, now);
      // Reuses the first 5,000 customers of the large campaign, so the two differ in length and
      // not in kind.
      b->small = AddSentCampaign(c, tx, b->scope, customers, 5000, now);
    });
    b->mail = std::make_unique<notify::Service>(
        db, b->clock, crypto::ParseKeyRing(crypto::GenerateKey()),
        std::make_shared<notify::LogTransport>(log::Logger()), "https://bench", log::Logger());
    b->links = std::make_unique<magiclink::Service>(
        magiclink::Deps{&db, &b->clock, "https://bench", log::Logger()});
    comms::Deps deps;
    deps.db = &db;
    deps.clock = &b->clock;
    deps.audit = &b->audit;
    deps.outbox = &b->outbox;
    deps.links = b->links.get();
    deps.notify = b->mail.get();
    // Comes after mail and links, whose addresses are in deps.
    b->svc = std::make_unique<comms::Service>(std::move(deps));
    b->handler.communications = b->svc.get();
    // The handler reads the caller from the context, so the owner's principal is wrapped around it
    // once the data is in place.
    b->ctx = auth::WithPrincipal(
        b->ctx, auth::Principal{.kind = "user",
                                .user_id = store::NewID(),
                                .grants = {{org, "", auth::Role::kOwner}}});
    return b;
  }();
  return *book;
}

// Arg 0: 50,000 recipients; 1: 5,000.
void BM_RecipientsCSV(benchmark::State& state) {
  // Called ahead of the loop so that building the book isn't timed.
  ExportBook& b = Book();
  const std::string& campaign = state.range(0) == 0 ? b.large : b.small;
  http::api::ListCommunicationRecipientsParams params;
  params.format = http::api::ListCommunicationRecipientsParamsFormat("csv");
  int64_t bytes = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    auto req = http::server::Request::ForTest("GET", "/");
    CountingWriter w;
    // Drops peaks left by the setup and by earlier iterations. With 300 MiB in use before the call
    // and 301 MiB at the highest point, the difference below is 1 MiB, shown as 1024 KiB.
    g_peak.store(g_heap.load());
    int64_t start = g_heap.load();
    b.handler.ListCommunicationRecipients(b.ctx, w, *req, b.scope.ID(), campaign, params);
    // Keeps the highest rise over the iterations.
    peak = std::max(peak, g_peak.load() - start);
    bytes = w.bytes_written();
    if (w.status() != 200) state.SkipWithError("the export failed");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak_kib"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_RecipientsCSV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same rows by plain statements, 200 at a time: the recipients with their mail status,
// then the names of those customers.
void BM_RecipientsPlainSelects(benchmark::State& state) {
  ExportBook& b = Book();
  store::DB& db = b.db->db();
  const std::string& campaign = state.range(0) == 0 ? b.large : b.small;
  for (auto _ : state) {
    int64_t rows = 0;
    std::string after;
    // Pages by id rather than by offset, so a late page costs no more than the first. A campaign
    // of 5,000 takes 25 full pages and one empty query that ends the loop; the 50,000 take 250 and
    // one.
    for (;;) {
      std::vector<store::Value> ids;
      std::string marks;
      std::string last;
      db.QueryEach(b.ctx,
                   "SELECT r.*, ml.status, ml.sent_at FROM comm_recipients AS r LEFT JOIN "
                   "message_log AS ml ON ml.id = r.message_id WHERE r.marina_id = ? AND "
                   "r.campaign_id = ? AND r.id > ? ORDER BY r.id LIMIT 201",
                   std::vector<store::Value>{b.scope.ID(), campaign, after},
                   [&](const store::Row& row) {
                     // The query asks for 201 rows and the page keeps 200; the extra one is left
                     // for the next page.
                     if (ids.size() == 200) return;
                     // Columns are read by position in r.*: 0 is the recipient's id, 3 the
                     // customer's. A change to the table's column order would have to be followed
                     // here.
                     last = row.Text(0);
                     ids.push_back(row.Text(3));
                     marks += marks.empty() ? "?" : ",?";
                     ++rows;
                   });
      if (ids.empty()) break;
      // The marina id fills the first placeholder of the next query. The marks were made before it
      // was added, so they match the customers alone.
      ids.insert(ids.begin(), b.scope.ID());
      db.QueryEach(b.ctx,
                   "SELECT * FROM customers WHERE marina_id = ? AND id IN (" + marks + ")", ids,
                   [&](const store::Row&) { ++rows; });
      // A full page is 200 customers and the marina id, 201 values; fewer means that this was the
      // last page.
      if (ids.size() < 201) break;
      // The id of the last row kept, not of the 201st, which would otherwise be skipped.
      after = last;
    }
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RecipientsPlainSelects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlo
