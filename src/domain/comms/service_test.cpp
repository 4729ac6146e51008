/*
 * Drives the communications service through whole sequences against the test database, and checks
 * both what it returns and what it leaves in the tables. The fixture joins the service to working
 * mail and link services, while delivered mails and SMS end up in in-memory lists that the tests
 * read. A test adds customers, creates a communication, moves it on with Send, and then calls
 * RunSend itself, since Send only schedules. Versions are passed by hand, so each successful
 * change in a test fixes the number that the next call must give. The clock moves only when a test
 * advances it, which keeps the times of schedules and consents exact.
 */
#include "domain/comms/service.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "crypto/keyring.h"
#include "docengine/eval.h"
#include "docengine/template.h"
#include "domain/auth/errors.h"
#include "domain/event/testing_test.h"
#include "domain/notify/transport.h"
#include "store/audit.h"
#include "store/db/errors.h"

namespace vorlo::comms {
namespace {

// Records every SMS handed to it.
class FakeSMS final : public ext::Notifier {
 public:
  std::string Channel() const override { return "sms"; }
  std::string Name() const override { return "fake"; }
  void Notify(const Context&, const ext::Notification& n) override { sent.push_back(n); }
  std::vector<ext::Notification> sent;
};

// Keeps every message delivered through it.
class KeptMail final : public notify::Transport {
 public:
  std::string Send(const Context&, const notify::Message& m) override {
    sent.push_back(m);
    // The reference is derived from the message id, so messages with different ids get different
    // references.
    return "kept-" + m.id;
  }
  std::vector<notify::Message> sent;
};

// Builds a fresh service for each test, with an owner of one marina as the caller. The document
// service and the key ring are left unset, so tests here must not rely on generated documents or
// on opening bank details.
class CommsServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // The transport is the shared kept_, so a test can read and clear what DeliverDue hands over
    // while the mail service still holds it.
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, crypto::ParseKeyRing(crypto::GenerateKey()),
        kept_, "https://x", log::Logger());
    links_ = std::make_unique<magiclink::Service>(
        magiclink::Deps{&db(), &clock_, "https://marina.example", log::Logger()});
    sms_ = std::make_shared<FakeSMS>();
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    deps.audit = &audit_;
    deps.outbox = &outbox_;
    deps.links = links_.get();
    deps.notify = mail_.get();
    deps.notifiers = {sms_};
    svc_ = std::make_unique<Service>(std::move(deps));
    owner_ = auth::Principal{.kind = "user",
                             .user_id = store::NewID(),
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // Communications record their creator in created_by_user_id, so the principal's user id gets a
    // row in users before any test runs.
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
              {owner_.user_id, "owner@example.org", "Owner", now_, now_});
  }

  // A customer with the given e-mail (none when empty), phone and latest marketing consent.
  std::string AddCustomer(std::string_view name, std::string_view email,
                          std::optional<bool> marketing, std::string_view locale = "it",
                          std::string_view phone = "") {
    // The address and the phone are pasted into the JSON as they are, so they must not contain
    // quotes or backslashes. The doubled braces are fmt's escape for a single one. An empty value
    // gives an empty list, which is how a test makes a customer without an address.
    std::string id = store::NewID();
    std::string emails =
        email.empty() ? "[]" : fmt::format(R"([{{"label":"home","value":"{}"}}])", email);
    std::string phones =
        phone.empty() ? "[]" : fmt::format(R"([{{"label":"cell","value":"{}"}}])", phone);
    // The last name is fixed, so the display name of "Anna" is "Anna Rossi". The row is written
    // directly, without the audit entries or events of a service call, which leaves those tables
    // for the tests to count.
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, locale, emails, "
              "phones, created_at, updated_at) VALUES (?, ?, 'person', ?, 'Rossi', ?, ?, ?, ?, ?)",
              {id, marina_.ID(), std::string(name), std::string(locale), emails, phones, now_,
               now_});
    // Without a value no consent row is written at all, which is a different case from a recorded
    // refusal, although promotional messages skip both.
    if (marketing) Consent(id, *marketing);
    return id;
  }

  // Adds a consent and never changes an earlier one, so a withdrawal is a second row that is newer
  // than the grant.
  void Consent(const std::string& customer, bool granted) {
    store::Consent c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.customer_id = customer;
    c.kind = "marketing";
    c.policy_version = "v1";
    c.granted = granted;
    c.source = "desk";
    c.recorded_at = c.created_at = store::UTC(clock_.Now());
    store::InsertConsent(ctx_, db(), c);
    // The latest consent counts, so two of them must not share a time: a grant at t is followed by
    // a withdrawal at t + 1 s. The clock therefore runs ahead of now_ once a test has recorded a
    // consent.
    clock_.Advance(std::chrono::seconds(1));
  }

  // A valid draft from which each test changes what it needs. The audience stays empty, which
  // selects all customers of the marina, and the channels stay empty too. Subject and body hold
  // placeholders, so each customer's message differs.
  Input Promo(std::string subject = "Hello {{customer.display_name}}") {
    Input in;
    in.name = "Autumn offer";
    in.category = "promotional";
    in.subject = std::move(subject);
    in.body_md = "Dear **{{customer.first_name}}**, see you soon.";
    return in;
  }

  // Turns the outcome of a call into one string to compare: "field/code" for the first field of a
  // validation error, the message for any other Error, and "no error" when nothing was thrown.
  // Exceptions that are not an Error pass through and fail the test.
  template <class F>
  std::string Refusal(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e); v != nullptr && !v->fields.empty()) {
        return v->fields.front().field + "/" + v->fields.front().code;
      }
      return e.message();
    }
    return "no error";
  }

  // Reads the first column of the first row, so the statement must return a row, as a COUNT
  // without grouping does even over an empty table.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }

  // These members stand before svc_, which holds plain pointers to the outbox, the audit writer,
  // the links and the mail service. Members are destroyed in reverse order, so the service goes
  // before what it points to.
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  std::shared_ptr<KeptMail> kept_ = std::make_shared<KeptMail>();
  std::unique_ptr<notify::Service> mail_;
  std::unique_ptr<magiclink::Service> links_;
  std::shared_ptr<FakeSMS> sms_;
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
};

TEST(CommsAudienceJSON, RoundTripLeavesEmptyMembersOut) {
  EXPECT_EQ(EncodeAudience(Audience{}), "{}");
  Audience a{.groups = {"g"}, .holders = true, .present_from = "2025-01-02",
             .with_deadlines_within_days = 7, .map_id = "m"};
  // The text is compared exactly, so the order of the members matters as well as their absence:
  // present_to is missing although present_from is set.
  EXPECT_EQ(EncodeAudience(a),
            R"({"groups":["g"],"holders":true,"present_from":"2025-01-02",)"
            R"("with_deadlines_within_days":7,"map_id":"m"})");
  EXPECT_EQ(DecodeAudience(EncodeAudience(a)), a);
  EXPECT_EQ(DecodeAudience("not json"), Audience{});
  // Each entry names only one of the two ids; the other decodes as empty, and the order of the
  // list is kept.
  EXPECT_EQ(DecodeAttachments(R"([{"file_id":"f"},{"document_id":"d"}])"),
            (std::vector<Attachment>{{"", "f"}, {"d", ""}}));
  EXPECT_TRUE(DecodeAttachments("{").empty());
  EXPECT_EQ(MessageLocale("en"), "en");
  EXPECT_EQ(MessageLocale("de"), "it");
  EXPECT_EQ(MessageLocale(""), "it");
}

// Each refusal starts from a valid input with one thing changed, so the expected error can only
// come from that change. The table counts must stay ahead of the first successful Create, which
// writes to all the tables they read.
TEST_P(CommsServiceTest, CreateValidatesAndRefusalsWriteNothing) {
  struct Case {
    std::string what;
    std::function<void(Input&)> change;
    std::string want;
  };
  // Some inputs break two rules and so fix the order of the checks. The subject has a line break
  // and an unfinished block, and the field error wins. Six attachments exceed the limit of five
  // and name files that do not exist, yet the answer is too_many and not "auth: not found".
  std::vector<Case> cases = {
      {"name of 121", [](Input& in) { in.name = std::string(121, 'a'); }, "name/invalid"},
      {"blank name", [](Input& in) { in.name = "   "; }, "name/invalid"},
      {"category", [](Input& in) { in.category = "news"; }, "category/invalid"},
      {"channel", [](Input& in) { in.channels = {"email", "fax"}; }, "channels/invalid"},
      {"subject break", [](Input& in) { in.subject = "a\nb{{#each"; }, "subject/invalid"},
      {"six attachments", [](Input& in) { in.attachments.resize(6, Attachment{"", "x"}); },
       "attachments/too_many"},
      {"attachment of nothing", [](Input& in) { in.attachments = {Attachment{}}; },
       "attachments/invalid"},
      {"foreign file", [](Input& in) { in.attachments = {Attachment{"", store::NewID()}}; },
       "auth: not found"},
      {"bad date", [](Input& in) { in.audience.present_to = "2025-13-01"; },
       "audience.present/invalid"},
      {"past schedule", [&](Input& in) { in.scheduled_at = now_; }, "scheduled_at/past"},
      {"unknown template", [](Input& in) { in.template_id = store::NewID(); }, "auth: not found"},
  };
  for (const Case& c : cases) {
    Input in = Promo();
    c.change(in);
    EXPECT_EQ(Refusal([&] { svc_->Create(ctx_, owner_, marina_.ID(), in); }), c.want) << c.what;
  }
  // A body the template language refuses is its own error.
  Input bad = Promo();
  // The each block is never closed. The error is matched by its kind, which also holds when it is
  // wrapped in a longer message.
  bad.body_md = "{{#each customer}}";
  try {
    svc_->Create(ctx_, owner_, marina_.ID(), bad);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, docs::kErrTemplateInvalid)) << e.what();
  }
  // A refused call must leave no trace in the audit log or the outbox either, or readers of those
  // would see a communication that was never stored.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comm_campaigns"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events"), 0);

  Input ok = Promo();
  // The last letter takes two bytes, so the trimmed name is 121 bytes long but 120 characters. It
  // passes only because the limit counts code points, and only after trimming.
  ok.name = "  " + std::string(119, 'a') + "\xc3\xa8  ";  // 120 code points once trimmed
  Communication c = svc_->Create(ctx_, owner_, marina_.ID(), ok);
  EXPECT_EQ(c.row.status, "draft");
  EXPECT_EQ(c.row.version, 1);
  EXPECT_EQ(c.row.name, std::string(119, 'a') + "\xc3\xa8");
  EXPECT_EQ(std::vector<std::string>(c.row.channels.begin(), c.row.channels.end()),
            std::vector<std::string>{"email"});
  EXPECT_TRUE(c.attachments.empty());
  EXPECT_TRUE(c.counts.empty());
  EXPECT_EQ(c.row.created_by_user_id, owner_.user_id);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'communication.create'"), 1);

  ok.scheduled_at = now_ + std::chrono::hours(1);
  Communication s = svc_->Create(ctx_, owner_, marina_.ID(), ok);
  EXPECT_EQ(s.row.status, "scheduled");
  // Creating with a time ends at version 2, not 1, so the next change of such a communication must
  // expect 2.
  EXPECT_EQ(s.row.version, 2);
}

// The versions run 1 for the create, 2 for the update, 3 for the schedule, 4 for the send and 5
// for the cancel. A refused call does not move the version, so each refusal below can be placed
// between two successful steps.
TEST_P(CommsServiceTest, LifeCycleAndItsRefusals) {
  Input empty = Promo();
  empty.body_md = "";
  Communication draft = svc_->Create(ctx_, owner_, marina_.ID(), empty);
  // A draft without body is kept but can move nowhere.
  EXPECT_EQ(Refusal([&] { svc_->Cancel(ctx_, owner_, marina_.ID(), draft.row.id, 1); }),
            "body_md/required");
  Patch patch;
  patch.body_md = "Text";
  patch.channels = std::vector<std::string>{};
  Communication edited = svc_->Update(ctx_, owner_, marina_.ID(), draft.row.id, 1, patch);
  EXPECT_EQ(edited.row.version, 2);
  // Update keeps an empty channel list as it is, whereas Create stores "email" in its place.
  EXPECT_TRUE(edited.row.channels.empty());
  EXPECT_EQ(Refusal([&] { svc_->Update(ctx_, owner_, marina_.ID(), draft.row.id, 1, patch); }),
            "store: version mismatch");
  // Version 2 is the current one, so the time alone is refused: a schedule must lie after the
  // present instant, not on it.
  EXPECT_EQ(Refusal([&] {
              svc_->Schedule(ctx_, owner_, marina_.ID(), draft.row.id, 2, store::UTC(clock_.Now()));
            }),
            "scheduled_at/past");
  Communication sched = svc_->Schedule(ctx_, owner_, marina_.ID(), draft.row.id, 2,
                                       now_ + std::chrono::hours(2));
  EXPECT_EQ(sched.row.status, "scheduled");
  // A scheduled communication is no draft any more.
  try {
    // The expected version is the current one, so the refusal comes from the status and not from a
    // version mismatch.
    svc_->Update(ctx_, owner_, marina_.ID(), draft.row.id, 3, patch);
    ADD_FAILURE() << "edited a scheduled communication";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, store::kErrConflict)) << e.what();
    EXPECT_EQ(e.message(), "comms: not a draft: store: conflict");
  }
  // Send also takes a communication that is already scheduled and moves its time from two hours
  // ahead to now. The status stays "scheduled" until the job picks it up.
  Communication sent = svc_->Send(ctx_, owner_, marina_.ID(), draft.row.id, 3);
  EXPECT_EQ(sent.row.status, "scheduled");
  EXPECT_EQ(sent.row.scheduled_at, store::UTC(clock_.Now()));
  Communication cancelled = svc_->Cancel(ctx_, owner_, marina_.ID(), draft.row.id, 4);
  EXPECT_EQ(cancelled.row.status, "cancelled");
  EXPECT_EQ(Refusal([&] { svc_->Cancel(ctx_, owner_, marina_.ID(), draft.row.id, 5); }),
            "comms: not a draft: store: conflict");
  // An id that is no id at all gives the same answer as an unknown one.
  EXPECT_EQ(Refusal([&] { svc_->Get(ctx_, owner_, marina_.ID(), "nope"); }), "auth: not found");
  // A limit of 0 still returns the item, so zero does not ask for an empty page.
  CommunicationPage page = svc_->List(ctx_, owner_, marina_.ID(), "cancelled", 0, "");
  ASSERT_EQ(page.items.size(), 1u);
  // One event for each successful step: create, update, schedule, send and cancel. The refused
  // calls in between add none.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'communication.changed'"), 5);
  // The job skips a cancelled communication without error.
  svc_->RunSend(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comm_recipients"), 0);
}

// Five customers cover the ways to be classified: Anna and Bruno can be mailed, Carla never
// answered, Elio withdrew, and Dario has no address. That gives 2 queued, 2 without consent and 1
// without e-mail, first in the preview and then after the job.
TEST_P(CommsServiceTest, SendQueuesConsentingCustomersAndUnsubscribeWithdraws) {
  std::string anna = AddCustomer("Anna", "anna@example.org", true, "en", "+39 333");
  std::string bruno = AddCustomer("Bruno", "bruno@example.org", true);
  AddCustomer("Carla", "carla@example.org", std::nullopt);
  AddCustomer("Dario", "", true);
  std::string ex = AddCustomer("Elio", "elio@example.org", true);
  Consent(ex, false);  // withdrawn since

  Input in = Promo("**Hi** {{customer.display_name}}");
  in.channels = {"email", "sms"};
  Communication c = svc_->Create(ctx_, owner_, marina_.ID(), in);
  Preview p = svc_->PreviewCommunication(ctx_, owner_, marina_.ID(), c.row.id, "");
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(p.skipped_no_consent, 2);
  EXPECT_EQ(p.skipped_no_email, 1);
  ASSERT_TRUE(p.sample.has_value());
  // The sample is made for the first pending customer by id, and the test does not assume which of
  // the two ids is smaller. The Markdown marks of the subject are gone in the result, while those
  // of the body become HTML.
  EXPECT_EQ(p.sample->subject, std::min(anna, bruno) == anna ? "Hi Anna Rossi" : "Hi Bruno Rossi");
  EXPECT_NE(p.sample->html.find("<strong>"), std::string::npos);

  svc_->Send(ctx_, owner_, marina_.ID(), c.row.id, 1);
  svc_->RunSend(ctx_);
  Communication done = svc_->Get(ctx_, owner_, marina_.ID(), c.row.id);
  EXPECT_EQ(done.row.status, "sent");
  EXPECT_EQ(done.counts, (std::map<std::string, int64_t>{
                             {"queued", 2}, {"skipped_no_consent", 2}, {"skipped_no_email", 1}}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_messages WHERE category = 'promotional'"), 2);
  // Both channels are on, but only Anna has a phone, so Bruno gets his mail without an SMS.
  ASSERT_EQ(sms_->sent.size(), 1u);
  EXPECT_EQ(sms_->sent[0].to, "+39 333");
  EXPECT_EQ(sms_->sent[0].data.at("subject"), "Hi Anna Rossi");
  // Skipped customers are listed too, so the page holds all five and not just the two that were
  // mailed.
  RecipientPage recipients = svc_->Recipients(ctx_, owner_, marina_.ID(), c.row.id, 0, "", "");
  ASSERT_EQ(recipients.items.size(), 5u);
  EXPECT_FALSE(recipients.items[0].display_name.empty());
  auto messages = svc_->CustomerMessages(ctx_, owner_, marina_.ID(), anna, 0, "");
  ASSERT_EQ(messages.items.size(), 1u);
  EXPECT_EQ(messages.items[0].message.source_id, c.row.id);

  // One unsubscribe link per customer; the queued mail's link was replaced by this newer one.
  auto [token, link_id] = db().RunInTx(ctx_, [&](const Context& x, store::Tx& tx) {
    return links_->CreateTx(x, tx, marina_, magiclink::kPurposeUnsubscribe, "customer", anna,
                            anna, store::UTC(clock_.Now()) + std::chrono::hours(24));
  });
  magiclink::Link link = links_->ResolvePurpose(ctx_, "porto-uno", token, "unsubscribe");
  // The answer follows the customer's current consent and not the link: the same link object gives
  // true here and false after the withdrawal.
  EXPECT_TRUE(svc_->PublicView(ctx_, link));
  svc_->Unsubscribe(ctx_, "porto-uno", token);
  // The link survives its first use, so a repeated click succeeds quietly; the counts below show
  // that it adds neither an audit entry nor an event.
  svc_->Unsubscribe(ctx_, "porto-uno", token);
  EXPECT_FALSE(svc_->PublicView(ctx_, link));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'consent.unsubscribe'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'customer.updated'"), 1);
  EXPECT_EQ(Refusal([&] { svc_->Unsubscribe(ctx_, "porto-uno", std::string(52, 'A')); }),
            "magiclink: invalid link");

  // The data source serves the same view.
  auto source = svc_->DataSource();
  EXPECT_EQ(source->Kinds(), std::vector<std::string>{"communication"});
  EXPECT_EQ(Refusal([&] {
              source->GetView(ctx_, db(), marina_, "communication", "customer", store::NewID(), "");
            }),
            "auth: not found");
}

// The first half shows that marketing consent does not help a service message: all three customers
// granted it, but none has a contract or a berth right. They get the status skipped_no_consent all
// the same, and with nothing left pending the communication counts as sent.
TEST_P(CommsServiceTest, ServiceMessagesNeedACurrentContractAndUnpublishedTemplatesStayPending) {
  for (int i = 0; i < 3; ++i) AddCustomer("N" + std::to_string(i), "n@example.org", true);
  Input in = Promo();
  in.category = "service";
  Communication c = svc_->Create(ctx_, owner_, marina_.ID(), in);
  svc_->Send(ctx_, owner_, marina_.ID(), c.row.id, 1);
  svc_->RunSend(ctx_);
  Communication done = svc_->Get(ctx_, owner_, marina_.ID(), c.row.id);
  EXPECT_EQ(done.row.status, "sent");
  EXPECT_EQ(done.counts, (std::map<std::string, int64_t>{{"skipped_no_consent", 3}}));

  // A template without a published version keeps its recipients pending and the
  // communication sending; the preview names the cause.
  std::string tpl = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO templates (id, marina_id, kind, code, name, created_at, updated_at) "
            "VALUES (?, ?, 'communication', 'promo', 'Promo', ?, ?)",
            {tpl, marina_.ID(), now_, now_});
  std::string anna = AddCustomer("Anna", "anna@example.org", true);
  Input t = Promo();
  t.template_id = tpl;
  // The body may be empty here because the template supplies the text; without a template, such a
  // draft could not be sent.
  t.body_md = "";
  Communication tc = svc_->Create(ctx_, owner_, marina_.ID(), t);
  try {
    svc_->PreviewCommunication(ctx_, owner_, marina_.ID(), tc.row.id, anna);
    ADD_FAILURE() << "rendered without a published version";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, docs::kErrDocumentNotReady)) << e.what();
  }
  svc_->Send(ctx_, owner_, marina_.ID(), tc.row.id, 1);
  // The run returns normally although no mail could be rendered, because failures of single
  // recipients stay with the recipients.
  svc_->RunSend(ctx_);
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), tc.row.id).row.status, "sending");
  // Anna and the three customers from the first half, who all have consent and an address, and so
  // are pending for a promotional message.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comm_recipients WHERE status = 'pending'"), 4);
}

TEST_P(CommsServiceTest, ARecipientThatKeepsFailingIsPassedOverWithinARun) {
  // A subject longer than the template language's output limit fails for this customer only;
  // it has the smallest id, so it is the first pending recipient of every run.
  std::string failing = AddCustomer("Big", "big@example.org", true);
  // The address alone fills the output limit, so the "Hello " in front of it takes the subject
  // past the limit.
  db().Exec(ctx_, "UPDATE customers SET billing_address = ? WHERE id = ?",
            {fmt::format(R"({{"line1":"{}"}})", std::string(docengine::tmpl::kMaxOutput, 'x')),
             failing});
  // Together with the failing customer this makes 201 recipients, one more than a page of 200 can
  // hold. All 200 good ones are queued in one run only if the job goes on to a second page after
  // the failure. They share one address, which does not make them duplicates.
  for (int i = 0; i < kQueueBatch; ++i) AddCustomer("N", "n@example.org", true);
  Communication c =
      svc_->Create(ctx_, owner_, marina_.ID(), Promo("Hello {{customer.address}}"));
  svc_->Send(ctx_, owner_, marina_.ID(), c.row.id, 1);
  svc_->RunSend(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comm_recipients WHERE status = 'queued'"), kQueueBatch);
  // The second run tries the failing customer again and leaves the queued ones alone, so exactly
  // one recipient is still pending.
  svc_->RunSend(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM comm_recipients WHERE status = 'pending'"), 1);
  EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM comm_recipients WHERE status = 'pending' "
                              "AND customer_id = '{}'",
                              failing)),
            1);
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), c.row.id).row.status, "sending");
}

// A page's mails are written together; when one of its recipients was queued by an earlier
// attempt, the page is written one recipient at a time instead. Either way every recipient
// is queued once, and each mail carries its own customer's view and unsubscribe link.
TEST_P(CommsServiceTest, EachMailOfAPageCarriesItsOwnCustomersViewAndLink) {
  std::map<std::string, std::string> names, by_address;  // name and customer by address
  std::vector<std::string> customers;
  for (std::string name : {"Anna", "Bruno", "Carla", "Dario"}) {
    std::string address = name + "@example.org";
    customers.push_back(AddCustomer(name, name == "Dario" ? "" : address, true));
    names[address] = name;
    by_address[address] = customers.back();
  }
  const std::string& anna = customers[0];
  const std::string& bruno = customers[1];
  std::string boat = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
            "VALUES (?, ?, 'Aria', 1000, 350, ?, ?)",
            {boat, marina_.ID(), now_, now_});
  // Only Anna has a vessel, so its name in any other mail would mean that the views of a page were
  // mixed up.
  db().Exec(ctx_,
            "INSERT INTO vessel_parties (id, marina_id, vessel_id, customer_id, role, "
            "share_millis, created_at, updated_at) VALUES (?, ?, ?, ?, 'owner', 1000, ?, ?)",
            {store::NewID(), marina_.ID(), boat, anna, now_, now_});
  // The view is the one its snapshot JSON gives.
  {
    store::Customer c = store::GetCustomer(ctx_, db(), marina_, anna);
    store::Vessel v = store::VesselsByIDs(ctx_, db(), marina_, {boat}).at(0);
    std::string json = fmt::format(
        R"({{"marina":{},"customer":{},"vessels":[{{"name":"{}","registration":"{}","flag":"{}",)"
        R"("hull_type":"{}","loa_cm":{},"beam_cm":{},"draft_cm":{}}}],"contracts":[]}})",
        docs::MarinaJSON(docs::MarinaHeader(ctx_, db(), marina_, nullptr)),
        docs::PartyJSON(docs::PartyOf(c)), v.name, v.registration, v.flag, v.hull_type, v.loa_cm,
        v.beam_cm, v.draft_cm);
    // Both sides go through the same encoder, so the handwritten JSON need not match its member
    // order or spacing.
    EXPECT_EQ(docs::SnapshotJSON(svc_->ViewOf(ctx_, db(), marina_, c)),
              docs::SnapshotJSON(docs::DecodeSnapshot("CommunicationView", json)));
  }
  auto unsubscribe_link = [&](const std::string& customer) {
    return db().RunInTx(ctx_, [&](const Context& x, store::Tx& tx) {
      return links_->CreateTx(x, tx, marina_, magiclink::kPurposeUnsubscribe, "customer",
                              customer, customer, store::UTC(clock_.Now()) + std::chrono::hours(24))
          .first;
    });
  };
  // Made before anything is sent, so the first send has to revoke it; the last line of the test
  // checks that.
  std::string old_link = unsubscribe_link(anna);

  Input in = Promo("Hello {{customer.first_name}}");
  in.body_md = "Boats: {{#each vessels}}{{this.name}};{{/each}} from {{marina.name}}";
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "one by one" : "together");
    Communication c = svc_->Create(ctx_, owner_, marina_.ID(), in);
    std::string earlier_id;
    if (earlier) {
      // Bruno's mail was queued by an attempt whose recipient row did not move.
      notify::Mail m;
      m.template_name = "communication";
      m.marina_id = marina_.ID();
      m.to = "Bruno@example.org";
      // This is the key that the service builds for Bruno's mail, from the communication and the
      // customer. Finding it taken is what makes the joint write of the page roll back.
      m.dedupe_key = "comm:" + c.row.id + ":" + bruno;
      m.values["subject"] = "Earlier";
      earlier_id = db().RunInTx(ctx_, [&](const Context& x, store::Tx& tx) {
        return mail_->QueueMailTx(x, tx, m).first;
      });
    }
    svc_->Send(ctx_, owner_, marina_.ID(), c.row.id, 1);
    svc_->RunSend(ctx_);
    Communication done = svc_->Get(ctx_, owner_, marina_.ID(), c.row.id);
    EXPECT_EQ(done.row.status, "sent");
    EXPECT_EQ(done.counts,
              (std::map<std::string, int64_t>{{"queued", 3}, {"skipped_no_email", 1}}));
    EXPECT_EQ(Count(fmt::format(
                  "SELECT COUNT(*) FROM message_log WHERE dedupe_key LIKE 'comm:{}:%'", c.row.id)),
              3);
    // The second pass has one registry row fewer, because Bruno's mail was queued by hand without
    // one.
    EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM customer_messages WHERE source_id = '{}'",
                                c.row.id)),
              earlier ? 2 : 3);
    // Joins each recipient to the mail it points to and compares the customer in the mail's key,
    // which catches message ids assigned to the wrong rows.
    EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM comm_recipients AS r JOIN message_log AS m "
                                "ON m.id = r.message_id WHERE r.campaign_id = '{}' AND "
                                "m.dedupe_key = 'comm:' || r.campaign_id || ':' || r.customer_id",
                                c.row.id)),
              3);
    if (earlier) {
      EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM comm_recipients WHERE campaign_id = '{}' "
                                  "AND customer_id = '{}' AND message_id = '{}'",
                                  c.row.id, bruno, earlier_id)),
                1);
    }
    // One open unsubscribe link per customer with an address.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links WHERE purpose = 'unsubscribe' AND "
                    "revoked_at IS NULL"),
              3);

    // Drops the mails of the previous pass, so that the three counted next belong to this one.
    kept_->sent.clear();
    mail_->DeliverDue(ctx_, 50);
    ASSERT_EQ(kept_->sent.size(), 3u);
    for (const notify::Message& m : kept_->sent) {
      const std::string& name = names.at(m.to);
      // The mail queued by hand has neither the subject nor the link of the others, and may only
      // turn up in the second pass.
      if (m.subject == "Earlier") {
        EXPECT_TRUE(earlier);
        continue;
      }
      EXPECT_EQ(m.subject, "Hello " + name);
      EXPECT_EQ(m.text.find("Aria;") != std::string::npos, name == "Anna") << m.text;
      std::string header = m.headers.at("List-Unsubscribe");
      size_t at = header.find("/links/");
      ASSERT_NE(at, std::string::npos) << header;
      // "/links/" is 7 characters long, so the token starts 7 after the match.
      std::string token = header.substr(at + 7, magiclink::kTokenLength);
      // Has to happen within the pass, since the next one replaces links and this token may then
      // no longer resolve.
      magiclink::Link link = links_->ResolvePurpose(ctx_, "porto-uno", token, "unsubscribe");
      EXPECT_EQ(link.customer_id, by_address.at(m.to)) << name;
    }
  }
  EXPECT_THROW(links_->ResolvePurpose(ctx_, "porto-uno", old_link, "unsubscribe"), Error);
}

// Tests written with TEST_P run only for the parameters their suite is instantiated with, so the
// suite has to be registered here.
VORLO_DB_SUITE(CommsServiceTest);

}  // namespace
}  // namespace vorlo::comms
