// The audience routines of the communication service on SQLite (a file, as in production), over
// two marinas of 20,000 and 40,000 reachable customers, each with an e-mail address and a
// marketing consent (every third one withdrawn since):
//
// - Resolve with every filter set (explicit customers naming all of them, contract kinds and
//   terms, presence on a berth group, right holders, deadlines): one statement per filter
//   besides the reachable customers and the marina's zone ("statements" counter); the larger
//   marina within about 2.2 × the smaller.
// - Classify of every customer for a promotional message: the customers and their latest
//   consents, two statements; the larger within about 2.2 × the smaller. The two statements
//   are also timed apart.
// - One send batch of 200 recipients (RunSend of a due promotional communication: the start
//   transaction fixing 300 recipients, one transaction queueing the 200 pending ones with their
//   views, rendering, unsubscribe links, mails and register rows, and the closing transaction)
//   against raw SQL writing the same rows in the same three transactions: the recipients, the
//   communication's two updates with their audit rows and events, and per recipient the
//   revoked and the new unsubscribe link, the mail, the register row and the recipient's
//   update. The raw mails and links are rows of the job's own sizes: a communication sent in
//   the set-up gives the lengths of a sealed recipient and payload, and the hashes are 64
//   characters as the job's are.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/comms/service.h"
#include "domain/event/outbox.h"
#include "domain/magiclink/magiclink.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "migrations/runner.h"
#include "statement_counter.h"
#include "store/customers.h"
#include "store/db/db.h"
#include "store/db/testdb.h"

namespace vorlo {
namespace {

struct AudienceMarina {
  store::MarinaScope scope;
  std::vector<std::string> customers;
};

struct AudienceBook {
  std::unique_ptr<store::TestDB> db;
  Time now{};
  AudienceMarina small, large;
};

AudienceMarina AddAudienceMarina(const Context& ctx, store::DB& db, const std::string& org,
                                 const std::string& slug, int customers, Time now) {
  AudienceMarina m;
  db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    std::string id = store::NewID();
    tx.Exec(c,
            "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
            "VALUES (?, ?, ?, 'Bench', ?, ?)",
            {id, org, slug, now, now});
    m.scope = store::MarinaScope::Unchecked(id, org);
    for (int i = 0; i < customers; ++i) {
      std::string cid = store::NewID();
      tx.Exec(c,
              "INSERT INTO customers (id, marina_id, kind, last_name, emails, created_at, "
              "updated_at) VALUES (?, ?, 'person', 'Rossi', "
              "'[{\"label\":\"home\",\"value\":\"r@example.org\"}]', ?, ?)",
              {cid, id, now, now});
      for (int k = 0; k < (i % 3 == 0 ? 2 : 1); ++k) {
        store::Consent consent;
        consent.id = store::NewID();
        consent.marina_id = id;
        consent.customer_id = cid;
        consent.kind = "marketing";
        consent.policy_version = "v1";
        consent.granted = k == 0;
        consent.source = "desk";
        consent.recorded_at = consent.created_at = now + std::chrono::seconds(k);
        store::InsertConsent(c, tx, consent);
      }
      m.customers.push_back(cid);
    }
  });
  return m;
}

AudienceBook& Book() {
  static AudienceBook* book = [] {
    auto* b = new AudienceBook;
    Context ctx;
    b->db = std::make_unique<store::TestDB>(store::Kind::kSQLite, true);
    store::DB& db = b->db->db();
    migrations::Migrate(ctx, db);
    b->now = store::UTC(std::chrono::system_clock::now());
    std::string org = store::NewID();
    db.Exec(ctx,
            "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, 'B', ?, ?)",
            {org, b->now, b->now});
    b->small = AddAudienceMarina(ctx, db, org, "bench-20k", 20000, b->now);
    b->large = AddAudienceMarina(ctx, db, org, "bench-40k", 40000, b->now);
    return b;
  }();
  return *book;
}

const AudienceMarina& MarinaOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Book().small : Book().large;
}

// Arg 0: 20,000 customers; 1: 40,000.
void BM_ResolveEveryFilter(benchmark::State& state) {
  const AudienceMarina& m = MarinaOf(state);
  AudienceBook& b = Book();
  Context ctx;
  comms::Audience a;
  a.customer_ids = m.customers;
  a.contract_kinds = {"mooring"};
  a.terms = {"annual"};
  a.groups = {store::NewID()};
  a.holders = true;
  a.with_deadlines_within_days = 30;
  int64_t statements = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    benchmark::DoNotOptimize(comms::Resolve(ctx, counter, m.scope, a, b.now));
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(BM_ResolveEveryFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: 20,000 customers; 1: 40,000.
void BM_ClassifyPromotional(benchmark::State& state) {
  const AudienceMarina& m = MarinaOf(state);
  AudienceBook& b = Book();
  Context ctx;
  int64_t statements = 0;
  size_t pending = 0;
  for (auto _ : state) {
    bench::StatementCounter counter(b.db->db());
    std::vector<comms::Classified> list =
        comms::Classify(ctx, counter, m.scope, "promotional", m.customers);
    pending = 0;
    for (const comms::Classified& k : list) pending += k.status == "pending" ? 1 : 0;
    statements = counter.statements;
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["pending"] = static_cast<double>(pending);
}
BENCHMARK(BM_ClassifyPromotional)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two statements of Classify apart. Arg 0/1 as above; Arg 2: 0 customers, 1 consents.
void BM_ClassifyParts(benchmark::State& state) {
  const AudienceMarina& m = MarinaOf(state);
  AudienceBook& b = Book();
  Context ctx;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      benchmark::DoNotOptimize(store::CustomersByIDs(ctx, b.db->db(), m.scope, m.customers));
    } else {
      benchmark::DoNotOptimize(
          store::LatestConsents(ctx, b.db->db(), m.scope, "marketing", m.customers));
    }
  }
}
BENCHMARK(BM_ClassifyParts)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

constexpr int kSendBatch = 200;

struct SendBook {
  store::MarinaScope scope;
  std::vector<std::string> customers;  // the 200 with a granted consent
  std::vector<std::string> withdrawn;  // the 100 without
  clock::System clock;
  audit::Writer audit{clock};
  event::Outbox outbox{clock};
  std::unique_ptr<notify::Service> mail;
  std::unique_ptr<magiclink::Service> links;
  std::unique_ptr<comms::Service> svc;
  // The lengths of the sealed recipient and payload of the job's mails.
  size_t recipient_bytes = 0;
  size_t payload_bytes = 0;
};

std::string AddDueCampaign(const Context& ctx, store::Runner& r, const SendBook& s);

SendBook& Sender() {
  static SendBook* book = [] {
    auto* s = new SendBook;
    AudienceBook& b = Book();
    store::DB& db = b.db->db();
    Context ctx;
    std::string org = b.small.scope.OrgID();
    AudienceMarina m = AddAudienceMarina(ctx, db, org, "bench-send", kSendBatch * 3 / 2, b.now);
    s->scope = m.scope;
    // Only the customers with a granted consent: exactly 200 pending recipients.
    for (size_t i = 0; i < m.customers.size(); ++i) {
      (i % 3 != 0 ? s->customers : s->withdrawn).push_back(m.customers[i]);
    }
    s->mail = std::make_unique<notify::Service>(
        db, s->clock, crypto::ParseKeyRing(crypto::GenerateKey()),
        std::make_shared<notify::LogTransport>(log::Logger()), "https://bench", log::Logger());
    s->links = std::make_unique<magiclink::Service>(
        magiclink::Deps{&db, &s->clock, "https://bench", log::Logger()});
    comms::Deps deps;
    deps.db = &db;
    deps.clock = &s->clock;
    deps.audit = &s->audit;
    deps.outbox = &s->outbox;
    deps.links = s->links.get();
    deps.notify = s->mail.get();
    s->svc = std::make_unique<comms::Service>(std::move(deps));
    std::string first = AddDueCampaign(ctx, db, *s);
    s->svc->RunSend(ctx);
    auto sizes = db.QueryRow(ctx,
                             "SELECT MAX(LENGTH(recipient_enc)), MAX(LENGTH(payload_enc)) FROM "
                             "message_log WHERE dedupe_key LIKE ?",
                             {"comm:" + first + ":%"});
    s->recipient_bytes = static_cast<size_t>(sizes->Int(0));
    s->payload_bytes = static_cast<size_t>(sizes->Int(1));
    return s;
  }();
  return *book;
}

std::string AddDueCampaign(const Context& ctx, store::Runner& r, const SendBook& s) {
  store::CommCampaign c;
  c.id = store::NewID();
  c.marina_id = s.scope.ID();
  c.name = "Bench";
  c.category = "promotional";
  c.audience = store::JSON("{}");
  c.channels = store::Strings{"email"};
  c.subject = "News for {{customer.display_name}}";
  c.body_md = "Dear **{{customer.last_name}}**, the yard is open.";
  c.attachments = store::JSON("[]");
  c.counts = store::JSON("{}");
  c.status = "scheduled";
  c.scheduled_at = store::UTC(std::chrono::system_clock::now() - std::chrono::seconds(1));
  c.created_at = c.updated_at = c.scheduled_at;
  store::InsertCommCampaign(ctx, r, c);
  return c.id;
}

// The audit row and the event of one change of a communication.
void RawAnnounce(const Context& c, store::Tx& tx, const SendBook& s, const std::string& campaign,
                 Time now) {
  tx.Exec(c,
          "INSERT INTO audit_log (id, organization_id, marina_id, actor_type, actor_id, action, "
          "entity_type, entity_id, diff, created_at) VALUES (?, ?, ?, 'system', 'system', "
          "'communication.send', 'communication', ?, '{\"recipients\":300}', ?)",
          {store::NewID(), s.scope.OrgID(), s.scope.ID(), campaign, now});
  tx.Exec(c,
          "INSERT INTO outbox_events (id, organization_id, marina_id, type, payload, "
          "occurred_at, created_at, updated_at) VALUES (?, ?, ?, 'communication.changed', ?, ?, "
          "?, ?)",
          {store::NewID(), s.scope.OrgID(), s.scope.ID(),
           "{\"campaign_id\":\"" + campaign + "\",\"change\":\"sending\"}", now, now, now});
}

// Arg 0: RunSend of a fresh due communication (its start, one batch of 200 and its close); 1:
// the raw transactions writing the same rows.
void BM_SendBatch(benchmark::State& state) {
  SendBook& s = Sender();
  store::DB& db = Book().db->db();
  Context ctx;
  for (auto _ : state) {
    state.PauseTiming();
    std::string campaign = AddDueCampaign(ctx, db, s);
    state.ResumeTiming();
    if (state.range(0) == 0) {
      s.svc->RunSend(ctx);
      continue;
    }
    std::vector<std::string> recipients;
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = store::UTC(std::chrono::system_clock::now());
      recipients.clear();
      for (const auto* list : {&s.customers, &s.withdrawn}) {
        for (const std::string& customer : *list) {
          std::string id = store::NewID();
          tx.Exec(c,
                  "INSERT INTO comm_recipients (id, marina_id, campaign_id, customer_id, status, "
                  "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {id, s.scope.ID(), campaign, customer,
                   list == &s.customers ? "pending" : "skipped_no_consent", now, now});
          if (list == &s.customers) recipients.push_back(id);
        }
      }
      tx.Exec(c,
              "UPDATE comm_campaigns SET status = 'sending', updated_at = ?, version = version + 1 "
              "WHERE marina_id = ? AND id = ?",
              {now, s.scope.ID(), campaign});
      RawAnnounce(c, tx, s, campaign, now);
    });
    const std::string sealed_recipient(s.recipient_bytes, 'r');
    const std::string sealed_payload(s.payload_bytes, 'p');
    auto hash = [] { return (store::NewID() + store::NewID()).substr(0, 64); };
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = store::UTC(std::chrono::system_clock::now());
      for (size_t i = 0; i < s.customers.size(); ++i) {
        const std::string& customer = s.customers[i];
        std::string message = store::NewID();
        tx.Exec(c,
                "UPDATE access_links SET revoked_at = ?, updated_at = ? WHERE marina_id = ? AND "
                "purpose = 'unsubscribe' AND subject_type = 'customer' AND subject_id = ? AND "
                "revoked_at IS NULL AND customer_id = ?",
                {now, now, s.scope.ID(), customer, customer});
        tx.Exec(c,
                "INSERT INTO access_links (id, marina_id, purpose, subject_type, subject_id, "
                "customer_id, token_hash, expires_at, use_count, created_at, updated_at) VALUES "
                "(?, ?, 'unsubscribe', 'customer', ?, ?, ?, ?, 0, ?, ?)",
                {store::NewID(), s.scope.ID(), customer, customer, hash(),
                 now + std::chrono::hours(24 * 365), now, now});
        tx.Exec(c,
                "INSERT INTO message_log (id, marina_id, template, locale, recipient_hash, "
                "recipient_enc, payload_enc, dedupe_key, created_at, updated_at) VALUES "
                "(?, ?, 'communication', 'it', ?, ?, ?, ?, ?, ?)",
                {message, s.scope.ID(), hash(), sealed_recipient, sealed_payload,
                 "raw:" + campaign + ":" + customer, now, now});
        tx.Exec(c,
                "INSERT INTO customer_messages (id, marina_id, customer_id, message_id, "
                "category, source_type, source_id, template, created_at) VALUES "
                "(?, ?, ?, ?, 'promotional', 'communication', ?, 'communication', ?)",
                {store::NewID(), s.scope.ID(), customer, message, campaign, now});
        tx.Exec(c,
                "UPDATE comm_recipients SET status = 'queued', message_id = ?, updated_at = ? "
                "WHERE marina_id = ? AND id = ? AND status = 'pending'",
                {message, now, s.scope.ID(), recipients[i]});
      }
    });
    db.RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Time now = store::UTC(std::chrono::system_clock::now());
      tx.Exec(c,
              "UPDATE comm_campaigns SET status = 'sent', sent_at = ?, counts = ?, updated_at = ?, "
              "version = version + 1 WHERE marina_id = ? AND id = ?",
              {now, "{\"queued\":200,\"skipped_no_consent\":100}", now, s.scope.ID(), campaign});
      RawAnnounce(c, tx, s, campaign, now);
    });
  }
  state.counters["per_recipient"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSendBatch,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SendBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vorlo
