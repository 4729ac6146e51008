/*
 * Runs the mail queue from end to end, once per database engine: a mail is queued and sealed, a
 * delivery run claims it, and the outcome is read back from its row. The fixture creates a
 * migrated test database with two marinas, a customer in each and one user, plus a service with a
 * hand-set clock and a recording transport. Tests queue mails in a transaction or directly on the
 * database, call DeliverDue, then compare rows, recorded messages and captured log lines. Time
 * moves just where a test advances the clock, so due times are compared to the microsecond. The
 * retry schedule and the JSON payload are also checked without a database.
 */
#include "domain/notify/service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/log_capture.h"
#include "migrations/testdb.h"
#include "store/db/db.h"
#include "store/db/testdb.h"
#include "store/db/types.h"
#include "store/mail.h"

namespace vorlo::notify {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Shared by the services of a test: a row sealed by one must open in another, as when `files`
// delivers a mail that svc_ queued.
constexpr std::string_view kKey = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";

// Records what it is given; fails while `fail` is set.
class Recorder final : public Transport {
 public:
  // The throw comes before the push, so a failed attempt leaves `sent` as it was. The returned
  // text is what the row later shows as provider_message_id.
  std::string Send(const Context&, const Message& m) override {
    if (fail) throw Error("notify: smtp rcpt: 550 no such user");
    sent.push_back(m);
    return "rec:" + m.id;
  }
  bool fail = false;
  std::vector<Message> sent;
};

class Loader final : public AttachmentLoader {
 public:
  // The length of each attachment, not of all together: a mail with two of them weighs twice this.
  size_t size = 0;
  Attachment LoadAttachment(const Context&, std::string_view, const AttachmentRef& ref) override {
    if (ref.file_id == "bad") throw Error("filestore: not found");
    return {ref.file_id + ".pdf", "application/pdf", std::string(size, 'x')};
  }
};

class MailServiceTest : public ::testing::TestWithParam<store::Kind> {
 protected:
  void SetUp() override {
    tdb_ = migrations::MigratedTestDB(GetParam());
    // The odd second and microseconds are deliberate test data: rows must keep the fraction in
    // next_attempt_at, while file names stop at the second (140502).
    now_ = Time(sys_days(2026y / 3 / 7) + 14h + 5min + 2s + 123456us);
    clock_.Set(now_);
    std::string org = store::NewID();
    db().Exec(ctx_, "INSERT INTO organizations (id, name, created_at, updated_at) VALUES (?, ?, ?, ?)",
              {org, "Org", now_, now_});
    // The id doubles as the slug, which keeps the two marinas apart although both are called
    // Porto.
    for (std::string* m : {&marina_, &other_}) {
      *m = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO marinas (id, organization_id, slug, name, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                {*m, org, *m, "Porto", now_, now_});
    }
    // Registry rows name a customer of their own marina.
    for (auto [customer, marina] : {std::pair{&customer_, &marina_}, {&other_customer_, &other_}}) {
      *customer = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
                "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
                {*customer, *marina, now_, now_});
    }
    user_ = store::NewID();
    db().Exec(ctx_, "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {user_, "u@example.org", "U", now_, now_});
    transport_ = std::make_shared<Recorder>();
    // The base URL ends in a slash, yet the links expected below have a single one before "admin":
    // the service has to join them without doubling it.
    svc_ = std::make_unique<Service>(db(), clock_, crypto::ParseKeyRing(kKey), transport_,
                                     "https://vorlo.example/", capture_.logger());
  }

  store::DB& db() { return tdb_->db(); }

  // The mixed-case address and the locale EN_gb are there to be normalised: the row holds the
  // locale "en" and a hash of the lower-cased address, while the To header keeps the spelling
  // given here. Within a test each new mail needs its own dedupe key, otherwise queueing returns
  // the id of the earlier one.
  Mail QuoteMail(std::string_view dedupe) {
    Mail m;
    m.template_name = "quote";
    m.marina_id = marina_;
    m.customer_id = customer_;
    m.to = "Customer@Example.org";
    m.locale = "EN_gb";
    m.dedupe_key = dedupe;
    m.values = {{"quote_code", "Q-1"}, {"marina_name", "Porto"}};
    return m;
  }

  // Commits before it returns, so the row is visible to DeliverDue and the wake-up has been given.
  // The flag that tells a new message from an existing one is dropped.
  std::string Queue(const Mail& m) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return svc_->QueueMailTx(c, tx, m).first; });
  }

  store::Message Row(const std::string& id) { return store::GetMessage(ctx_, db(), id).value(); }
  // Counts the rows of all marinas. A table name cannot be a bound parameter, hence the
  // formatting; pass literals.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, fmt::format("SELECT COUNT(*) FROM {}", table))->Int(0);
  }

  Context ctx_;
  // Must stay above svc_, as must the clock: the service holds references to both, and members are
  // destroyed in reverse order of declaration.
  std::unique_ptr<store::TestDB> tdb_;
  clock::Fake clock_;
  Time now_{};
  std::string marina_, other_, user_, customer_, other_customer_;
  log::Capture capture_;
  std::shared_ptr<Recorder> transport_;
  std::unique_ptr<Service> svc_;
};
INSTANTIATE_TEST_SUITE_P(Engines, MailServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

TEST_P(MailServiceTest, QueueingIsIdempotentPerMarinaAndSealsTheRow) {
  Mail m = QuoteMail("quote:1");
  auto first = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return svc_->QueueMailTx(c, tx, m); });
  EXPECT_TRUE(first.second);
  // Same marina and dedupe key but another address and value: the key alone decides, so the first
  // id comes back and the new content is discarded.
  Mail again = m;
  again.to = "other@example.org";
  again.values["quote_code"] = "Q-2";
  auto second = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return svc_->QueueMailTx(c, tx, again); });
  EXPECT_EQ(second, std::make_pair(first.first, false));
  EXPECT_EQ(Count("customer_messages"), 1);

  // The dedupe key is free in another marina. The customer changes too, because a registry row
  // must name a customer of its own marina.
  Mail elsewhere = m;
  elsewhere.marina_id = other_;
  elsewhere.customer_id = other_customer_;
  EXPECT_NE(Queue(elsewhere), first.first);
  // Keeps its customer but has no marina. Such mails still dedupe among themselves, and the
  // registry stays at two rows: one from `m`, one from `elsewhere`.
  Mail nowhere = m;
  nowhere.marina_id = "";
  std::string none = Queue(nowhere);
  EXPECT_EQ(Queue(nowhere), none);
  EXPECT_EQ(Count("customer_messages"), 2) << "a mail without marina joins no registry";

  store::Message row = Row(first.first);
  EXPECT_EQ(row.locale, "en");
  EXPECT_EQ(row.status, "queued");
  EXPECT_EQ(row.next_attempt_at, store::UTC(now_));
  EXPECT_EQ(row.recipient_hash, svc_->RecipientHash(" customer@EXAMPLE.org "));
  // A SHA-256 output of 32 bytes, written as hex.
  EXPECT_EQ(row.recipient_hash.size(), 64u);
  EXPECT_EQ(row.recipient_enc.find("Customer"), std::string::npos);
  // Sealed, the payload is base64url, where a value as short as "Q-1" turns up by chance; the
  // name of the mail's value would not.
  EXPECT_EQ(row.payload_enc.find("quote_code"), std::string::npos);

  // Each case spoils one field of an otherwise valid mail. "Quote" differs from a known template
  // just by its capital, so names are matched by case.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"to", "notify: recipient is required"},
      {"dedupe", "notify: dedupe key is required"},
      {"template", "notify: unknown template \"Quote\""}};
  for (auto [field, want] : bad) {
    Mail b = QuoteMail("x");
    if (field == "to") b.to = "";
    if (field == "dedupe") b.dedupe_key = "";
    if (field == "template") b.template_name = "Quote";
    try {
      Queue(b);
      ADD_FAILURE() << field;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), want);
    }
  }
}

// Mails queued together are the rows QueueMailTx writes, one registry row each; a taken
// dedupe key fails the batch, a mail QueueMailTx refuses fails it before anything is written.
TEST_P(MailServiceTest, MailsQueuedTogetherAreTheRowsOfEachAlone) {
  Mail a = QuoteMail("many:a");
  Mail b = QuoteMail("many:b");
  b.customer_id = "";
  b.values["quote_code"] = "Q-2";
  std::vector<std::string> ids = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->QueueMailsTx(c, tx, {a, b});
  });
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Count("customer_messages"), 1) << "only the mail of a customer joins its registry";
  for (const std::string& id : ids) {
    store::Message row = Row(id);
    EXPECT_EQ(row.locale, "en");
    EXPECT_EQ(row.status, "queued");
    EXPECT_EQ(row.next_attempt_at, store::UTC(now_));
    EXPECT_EQ(row.recipient_hash, svc_->RecipientHash("customer@example.org"));
    EXPECT_EQ(row.payload_enc.find("quote_code"), std::string::npos);
  }
  EXPECT_EQ(Row(ids[0]).dedupe_key, "many:a");
  EXPECT_EQ(Row(ids[1]).dedupe_key, "many:b");
  // Delivering both shows that the sealed rows of a batch open again. It also leaves many:a sent,
  // and its dedupe key is still taken in the batch further down.
  EXPECT_EQ(svc_->DeliverDue(ctx_, 10), 2);
  ASSERT_EQ(transport_->sent.size(), 2u);

  // Gives the error text, or "queued" if the batch went through. The exception leaves RunInTx
  // first, so whatever the batch had written is rolled back by then.
  auto error = [&](std::vector<Mail> mails) {
    try {
      db().RunInTx(ctx_,
                   [&](const Context& c, store::Tx& tx) { svc_->QueueMailsTx(c, tx, mails); });
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("queued");
  };
  Mail bad = QuoteMail("many:c");
  bad.to = "";
  EXPECT_EQ(error({QuoteMail("many:d"), bad}), "notify: recipient is required");
  EXPECT_EQ(error({QuoteMail("many:e"), QuoteMail("many:a")}),
            "notify: a mail of the batch is queued already");
  // Still just many:a and many:b. The batch with many:d failed its checks before writing; many:e
  // may have been written beside the taken many:a, but went with the rollback.
  EXPECT_EQ(Count("message_log"), 2);
  EXPECT_EQ(Count("customer_messages"), 1);
  EXPECT_TRUE(db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->QueueMailsTx(c, tx, {});
  }).empty());
}

TEST_P(MailServiceTest, WakesOnlyAfterACommit) {
  auto wake = svc_->Wake();
  EXPECT_THROW(db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                 svc_->QueueMailTx(c, tx, QuoteMail("rolled-back"));
                 throw Error("caller fails");
               }),
               Error);
  // The wake-up hangs on the commit: a rollback leaves neither a row nor a signal for the delivery
  // job.
  EXPECT_FALSE(wake->TryTake());
  EXPECT_EQ(Count("message_log"), 0);
  Queue(QuoteMail("a"));
  Queue(QuoteMail("b"));
  EXPECT_TRUE(wake->TryTake());
  EXPECT_FALSE(wake->TryTake()) << "one pending wake-up for any number of commits";
  svc_->QueueMailTx(ctx_, db(), QuoteMail("outside"));
  EXPECT_TRUE(wake->TryTake()) << "outside a transaction at once";
}

TEST_P(MailServiceTest, AccountMailsCarryTheirLinkOnlyInsideThePayload) {
  // The token has a space and a plus so that the link's encoding shows: the space becomes "+", the
  // plus "%2B".
  auth::InvitationMail inv{user_, "new@example.org", "Ada", "en", "t o+k", marina_, "Porto Uno",
                           "Bob", now_ + 168h};
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { svc_->EnqueueInvitation(c, tx, inv); });
  // The same invitation again adds no row, whereas a reset with another token counts as a new
  // mail: one invitation and two resets make the three rows.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { svc_->EnqueueInvitation(c, tx, inv); });
  auth::PasswordResetMail reset{user_, "new@example.org", "Ada", "it", "tok", now_ + 1h};
  svc_->EnqueuePasswordReset(ctx_, db(), reset);
  reset.token = "tok2";
  svc_->EnqueuePasswordReset(ctx_, db(), reset);
  EXPECT_EQ(Count("message_log"), 3);
  EXPECT_EQ(svc_->InvitationLink("t o+k"),
            "https://vorlo.example/admin/reset-password#token=t+o%2Bk&invite=1");
  // The pattern would match either reset token, tok or tok2, inside a key.
  auto dedupe = db().QueryRow(ctx_, "SELECT COUNT(*) FROM message_log WHERE dedupe_key LIKE '%tok%'");
  EXPECT_EQ(dedupe->Int(0), 0) << "the token never appears in clear";

  EXPECT_EQ(svc_->DeliverDue(ctx_, 50), 3);
  ASSERT_EQ(transport_->sent.size(), 3u);
  const Message& m = transport_->sent[0];
  EXPECT_EQ(m.template_name, "invitation");
  EXPECT_EQ(m.to, "new@example.org");
  EXPECT_NE(m.text.find("https://vorlo.example/admin/reset-password#token=t+o%2Bk&invite=1"), std::string::npos);
  EXPECT_NE(m.text.find("Bob invited you"), std::string::npos) << m.text;
  // 168 hours are seven days: 7 March 14:05 becomes 14 March 14:05. The Italian reset below
  // expires after one hour and uses the day-first format.
  EXPECT_NE(m.text.find("2026-03-14 14:05 UTC"), std::string::npos);
  // The same link as in the text part, with its ampersand escaped for the HTML attribute.
  EXPECT_NE(m.html.find("href=\"https://vorlo.example/admin/reset-password#token=t+o%2Bk&amp;invite=1\""),
            std::string::npos) << m.html;
  EXPECT_NE(transport_->sent[1].text.find("07/03/2026 15:05 UTC"), std::string::npos);
  EXPECT_EQ(Row(m.id).provider_message_id, "rec:" + m.id);
  EXPECT_EQ(capture_.Count("email sent"), 3);
  EXPECT_EQ(capture_.All().find("new@example.org"), std::string::npos) << "logs name the hash only";
}

TEST_P(MailServiceTest, FailuresFollowTheScheduleAndGiveUpAfterEight) {
  std::string id = Queue(QuoteMail("k"));
  transport_->fail = true;
  // The wait doubles from 60 s. The seventh would be 60 * 64 = 3840 s and is cut to the hour.
  const int waits[] = {60, 120, 240, 480, 960, 1920, 3600};
  for (int wait : waits) {
    // Each turn makes one failing attempt at the due time, runs again a microsecond early, which
    // must not touch the row, then steps onto the next due time.
    EXPECT_EQ(svc_->DeliverDue(ctx_, 50), 0);
    store::Message r = Row(id);
    EXPECT_EQ(r.status, "queued");
    EXPECT_EQ(r.next_attempt_at, store::UTC(clock_.Now()) + seconds(wait));
    EXPECT_EQ(r.last_error, "notify: smtp rcpt: 550 no such user");
    clock_.Advance(seconds(wait) - 1us);
    EXPECT_EQ(svc_->DeliverDue(ctx_, 50), 0);
    EXPECT_EQ(Row(id).attempts, r.attempts) << "not due a microsecond early";
    clock_.Advance(1us);
  }
  // The eighth attempt, after seven waits: no further delay exists, so the row ends as failed, and
  // one of the eight failure lines says so.
  svc_->DeliverDue(ctx_, 50);
  store::Message r = Row(id);
  EXPECT_EQ(r.status, "failed");
  EXPECT_EQ(r.attempts, 8);
  EXPECT_EQ(capture_.Count("\"gave_up\":true"), 1);
  EXPECT_EQ(capture_.Count("email delivery failed"), 8);
}

TEST_P(MailServiceTest, BadRowsAreRetriedWhileTheRunGoesOn) {
  std::string broken = Queue(QuoteMail("broken"));
  // Puts the sealed recipient where the payload belongs. It was sealed with the same ring, yet
  // opening it as a payload must fail.
  db().Exec(ctx_, "UPDATE message_log SET payload_enc = recipient_enc WHERE id = ?", {broken});
  std::string unknown = Queue(QuoteMail("unknown"));
  // Queueing refuses an unknown template, so the name is changed in the stored row, as if the
  // template had been removed since.
  db().Exec(ctx_, "UPDATE message_log SET template = 'gone' WHERE id = ?", {unknown});
  Mail att = QuoteMail("attach");
  att.attachments = {{"", "f1"}, {"", "f2"}};
  std::string attach = Queue(att);
  Mail bad = QuoteMail("bad-attach");
  bad.attachments = {{"", "bad"}};
  std::string bad_attach = Queue(bad);
  Mail inject = QuoteMail("inject");
  inject.to = "a@b.it\r\nBcc: x@y.it";
  std::string injected = Queue(inject);
  std::string good = Queue(QuoteMail("good"));

  EXPECT_EQ(svc_->DeliverDue(ctx_, 50), 2) << "the good one and, through the recorder, the injected one";
  EXPECT_EQ(Row(broken).last_error, "notify: decrypt payload: crypto: decryption failed");
  EXPECT_EQ(Row(unknown).last_error, "notify: unknown template \"gone\"");
  EXPECT_EQ(Row(attach).last_error, "notify: no attachment loader");
  EXPECT_EQ(Row(good).status, "sent");

  auto loader = std::make_shared<Loader>();
  svc_->SetAttachmentLoader(loader);
  // The limit holds for the sum of a mail's attachments: twice 5242881 is 10485762 bytes, two
  // over. With exactly half each, further down, the sum equals the limit and passes.
  loader->size = kMaxAttachmentBytes / 2 + 1;
  // The first failure set a wait of 60 s and the second sets 120 s; with smaller steps the rows
  // would not be due and would keep their old error.
  clock_.Advance(60s);
  svc_->DeliverDue(ctx_, 50);
  EXPECT_EQ(Row(attach).last_error, "notify: attachments too large");
  EXPECT_EQ(Row(bad_attach).last_error, "notify: attachment: filestore: not found");
  loader->size = kMaxAttachmentBytes / 2;
  clock_.Advance(120s);
  svc_->DeliverDue(ctx_, 50);
  EXPECT_EQ(Row(attach).status, "sent") << "exactly 10 MiB is accepted";
  EXPECT_EQ(transport_->sent.back().attachments.size(), 2u);

  // The recorder never builds the message; a real transport refuses the injected recipient.
  auto dir = std::filesystem::temp_directory_path() / ("vorlo-mail-" + store::NewID());
  Service files(db(), clock_, crypto::ParseKeyRing(kKey), std::make_shared<FileTransport>(dir.string(), "o@p.it"),
                "https://x", capture_.logger());
  // The recorder's run marked this row sent. Queued again with no next attempt time, it counts as
  // due at once.
  db().Exec(ctx_, "UPDATE message_log SET status = 'queued', next_attempt_at = NULL WHERE id = ?", {injected});
  files.DeliverDue(ctx_, 50);
  EXPECT_EQ(Row(injected).last_error, "notify: invalid recipient");
  std::filesystem::remove_all(dir);
}

TEST_P(MailServiceTest, FileAndLogTransports) {
  auto dir = std::filesystem::temp_directory_path() / ("vorlo-mail-" + store::NewID()) / "sub";
  // Neither `sub` nor its parent exists yet, so the transport has to create them, and the mode
  // checked below is that of a directory it made.
  Service files(db(), clock_, crypto::ParseKeyRing(kKey),
                std::make_shared<FileTransport>(dir.string(), "Porto <o@porto.it>"), "https://x",
                capture_.logger());
  Mail m = QuoteMail("file");
  std::string id = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return files.QueueMailTx(c, tx, m).first; });
  std::string id2 = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { m.dedupe_key = "file2"; return files.QueueMailTx(c, tx, m).first; });
  EXPECT_EQ(files.DeliverDue(ctx_, 50), 2);
  // Clock time to the second, template, message id. Both mails fall in the same second with the
  // same template, so the id is what keeps their files apart.
  std::string name = "20260307T140502Z-quote-" + id + ".eml";
  EXPECT_EQ(Row(id).provider_message_id, "file:" + name);
  EXPECT_EQ(Row(id2).provider_message_id, "file:20260307T140502Z-quote-" + id2 + ".eml");
  struct stat st{};
  ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner alone may read the
  // mail.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(dir / name, std::ios::binary);
  std::string eml((std::istreambuf_iterator<char>(in)), {});
  // rfind from position 0 is a prefix test, which also fixes the order of the first three headers.
  EXPECT_EQ(eml.rfind("From: Porto <o@porto.it>\r\nTo: Customer@Example.org\r\nSubject: Quote Q-1 - Porto\r\n", 0), 0u) << eml;
  // The part after the @ is the domain of the sender address given to the transport.
  EXPECT_NE(eml.find("Message-ID: <" + id + "@porto.it>"), std::string::npos);
  std::filesystem::remove_all(dir.parent_path());

  const int sent_lines = capture_.Count("email sent");
  Service logs(db(), clock_, crypto::ParseKeyRing(kKey), std::make_shared<LogTransport>(capture_.logger()),
               "https://x", capture_.logger());
  // Needs a fresh key: under "file2" queueing would return the mail already sent, and the run
  // would find nothing due.
  m.dedupe_key = "log";
  std::string lid = logs.QueueMailTx(ctx_, db(), m).first;
  EXPECT_EQ(logs.DeliverDue(ctx_, 50), 1);
  EXPECT_EQ(Row(lid).provider_message_id, "log");
  EXPECT_EQ(capture_.Count("email not sent: no transport configured"), 1);
  // One line per message, the one that says what happened.
  EXPECT_EQ(capture_.Count("email sent"), sent_lines);
}

TEST(RetryDelay, DoublesUpToAnHour) {
  EXPECT_EQ(RetryDelay(1), 60s);
  EXPECT_EQ(RetryDelay(6), 1920s);
  // 60 s * 2^6 would be 3840 s, the first value the cap cuts. The eighth attempt is the last, so
  // it has no delay.
  EXPECT_EQ(RetryDelay(7), 3600s);
  EXPECT_EQ(RetryDelay(8), std::nullopt);
}

TEST(RenderData, JSONRoundTripLeavesEmptyOptionalsOut) {
  RenderData d;
  // The name, link and expiry are written even when empty; the other fields appear once they hold
  // something.
  EXPECT_EQ(EncodeRenderData(d), R"({"name":"","link":"","expires_at":""})");
  d.values = {{"b", "2"}, {"a", "<1>"}};
  d.attachments = {{"d1", ""}};
  d.body_html = "<p>";
  std::string j = EncodeRenderData(d);
  EXPECT_EQ(j, R"({"name":"","link":"","expires_at":"","values":{"a":"\u003c1\u003e","b":"2"},"body_html":"\u003cp\u003e","attachments":[{"document_id":"d1"}]})");
  RenderData back = DecodeRenderData(j);
  EXPECT_EQ(back.values, d.values);
  EXPECT_EQ(back.attachments, d.attachments);
  EXPECT_EQ(back.body_html, "<p>");
  // Valid JSON of the wrong shape is an error too: the top level must be an object, and a number
  // among the values is refused rather than turned into text.
  EXPECT_THROW(DecodeRenderData("[1]"), Error);
  EXPECT_THROW(DecodeRenderData(R"({"values":{"a":1}})"), Error);
}

}  // namespace
}  // namespace vorlo::notify

namespace vorlo::notify {
namespace {

// Stored recipient hashes (signers, evidence, unsubscriptions) are compared with fresh ones
// later: a key rotation, the new key put first and the old one kept, must not change them.
TEST_P(MailServiceTest, RecipientHashSurvivesAKeyRotation) {
  std::string old_key(kKey);
  std::string new_key = crypto::GenerateKey();
  // Builds a new service for each ring, as a restart with changed keys would, and hashes the same
  // address.
  auto hash = [&](const std::string& ring) {
    Service svc(db(), clock_, crypto::ParseKeyRing(ring), transport_, "", log::Logger());
    return svc.RecipientHash("Signer@Example.org");
  };
  std::string before = hash(old_key);
  EXPECT_EQ(before, svc_->RecipientHash(" signer@example.org"));
  EXPECT_EQ(hash(new_key + "," + old_key), before);
  // Without the old key the hash changes, so that key must stay in the ring as long as stored
  // hashes are compared.
  EXPECT_NE(hash(new_key), before);
}

}  // namespace
}  // namespace vorlo::notify
