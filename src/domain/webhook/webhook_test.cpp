/*
 * Exercises webhooks from the signature text up to complete deliveries against a database. The
 * WebhookTest fixture joins the service, the fan-out sink, the dispatcher and the deliverer on one
 * database, clock and wake signal, with FakeEgress in place of the network. Nothing runs in the
 * background here: a test writes an event, calls DispatchPending to turn it into delivery rows,
 * then DeliverDue to post the due ones. Answers must be queued in FakeEgress before that last
 * call, and time moves only through clock_.Advance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/log_capture.h"
#include "base/netip.h"
#include "crypto/keyring.h"
#include "domain/auth/errors.h"
#include "store/audit.h"
#include "domain/event/dispatcher.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/webhook/delivery.h"
#include "domain/webhook/service.h"
#include "domain/webhook/signature.h"
#include "store/db/errors.h"
#include "store/outbox.h"

namespace vorlo::webhook {
namespace {

using namespace std::chrono_literals;

// Checks the header's layout and order with Mac itself, then pins Mac to a fixed digest, because a
// change to the signed message would otherwise alter both sides of the first comparison and go
// unnoticed.
TEST(Signature, SignsWithEverySecretCurrentFirst) {
  Time at{std::chrono::seconds(1700000000)};
  std::string body = std::string(64 * 1024, 'x');
  std::string header = SignAll({"whsec_a", "whsec_b"}, body, at);
  EXPECT_EQ(header, "t=1700000000,v1=" + Mac("whsec_a", "1700000000", body) +
                        ",v1=" + Mac("whsec_b", "1700000000", body));
  EXPECT_EQ(Mac("whsec_test", "1700000000", R"({"a":1})"),
            "38877139021993b830af32feea6e18a8da83eb2f6e49ee50bd9e4cf4ca4d3789");
  EXPECT_EQ(SignAll({}, body, at), "t=1700000000");
}

// The wildcard absorbs named types, and duplicates vanish in the sorted result. Refused are an
// empty list, types closed to subscribers and a type with the wrong letter case.
TEST(NormalizeEvents, Rules) {
  EXPECT_EQ(NormalizeEvents({"*", "charge.paid"}), (std::vector<std::string>{"*"}));
  EXPECT_EQ(NormalizeEvents({"charge.paid", "charge.created", "charge.paid"}),
            (std::vector<std::string>{"charge.created", "charge.paid"}));
  for (auto bad : std::vector<std::vector<std::string>>{
           {}, {"webhook.test"}, {"customer.updated"}, {"Charge.paid"}}) {
    EXPECT_THROW(NormalizeEvents(bad), Error);
  }
}

// The egress adapter refuses private targets unless the configuration allows them: an address
// literal before any connection, a name that resolves to one when connecting.
TEST(ClientEgress, RefusesBlockedAddresses) {
  PostRequest req{"https://127.0.0.1/hook", {{"X-A", "1"}}, "{}", 2s, 1024};
  ClientEgress strict(WebhookPolicy(false), 2s);
  try {
    strict.PostJSON(Context(), req);
    ADD_FAILURE() << "posted to a loopback literal";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, http::client::kErrDestinationAddress)) << e.what();
  }
  // The stub lookup answers with a private address, so the name itself looks harmless and the
  // refusal has to come from checking the resolved address. No real name lookup is needed.
  ClientEgress resolving(WebhookPolicy(false), 2s, [](const Context&, const std::string&) {
    return std::vector<IPAddr>{ParseIPAddr("10.1.2.3")};
  });
  req.url = "https://hooks.example.com/in";
  try {
    resolving.PostJSON(Context(), req);
    ADD_FAILURE() << "connected to a private address";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, http::client::kErrDestinationAddress)) << e.what();
  }
  req.url = "http://hooks.example.com/in";
  // WebhookPolicy(false) turns off both switches, so plain http is refused as well as private
  // targets.
  EXPECT_THROW(strict.PostJSON(Context(), req), Error) << "plain http";
  // The length 5 is given because the text contains a NUL, where a plain literal would end. The
  // NUL becomes a space, the tab stays, and the limit of 4 drops the "c".
  EXPECT_EQ(strict.Sanitize(std::string("a\0b\tc", 5), 4), "a b\t");
}

// Records every request and answers with the queued statuses (200 once they run out).
class FakeEgress : public Egress {
 public:
  PostResponse PostJSON(const Context&, const PostRequest& r) override {
    std::lock_guard lock(mu);
    // Recorded before the status is chosen, so a post that ends in a throw still counts in
    // requests.
    requests.push_back(r);
    int status = 200;
    if (!statuses.empty()) {
      status = statuses.front();
      statuses.erase(statuses.begin());
    }
    // A negative status stands for a transport failure, where no HTTP answer exists.
    if (status < 0) throw Error("dial tcp: i/o timeout");
    return {status, "ok"};
  }
  std::string Sanitize(std::string_view text, size_t max) const override {
    // Cuts the text and does not clean it; the real cleaning is checked in the ClientEgress test.
    return std::string(text.substr(0, max));
  }
  // Guards the two vectors during posts. The tests touch them without the lock, between calls to
  // DeliverDue.
  std::mutex mu;
  std::vector<PostRequest> requests;
  std::vector<int> statuses;
};

// Compares names with exact letter case and gives an empty string for a missing header.
std::string Header(const PostRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

class WebhookTest : public event::testing::DBTest {
 protected:
  // The base set-up comes first because the parts below use its database and marina. The service
  // must exist before the sink, which borrows its wake signal.
  void SetUp() override {
    DBTest::SetUp();
    Deps deps;
    deps.db = &db();
    deps.clock = &clock_;
    // The service gets the same keys as the fixture, so a test can open stored secrets itself.
    deps.keys = keys_;
    // Deps keeps plain pointers, so the outbox, audit writer and clock are fixture members and not
    // locals of this method.
    deps.outbox = &outbox_;
    deps.audit = &audit_;
    deps.policy = WebhookPolicy(false);
    svc_ = std::make_unique<Service>(std::move(deps));
    egress_ = std::make_shared<FakeEgress>();
    deliverer_ =
        std::make_unique<Deliverer>(db(), clock_, keys_, egress_, audit_, logs_.logger(), "1.2.3");
    // deps.wake was left null, so the service made its own signal. Sharing it lets a test see
    // through svc_->Wake() that the fan-out raised it.
    auto sink = std::make_shared<FanOutSink>(db(), clock_, svc_->Wake());
    dispatcher_ = std::make_unique<event::Dispatcher>(
        db(), clock_, std::vector<std::shared_ptr<ext::EventSink>>{sink}, nullptr,
        logs_.logger());
    admin_ = User("admin", auth::Role::kOwner);
  }
  Created Create(std::vector<std::string> events = {"*"},
                 std::string url = "https://hooks.example.com/in") {
    return svc_->Create(ctx_, admin_, marina_.ID(), {url, "", std::move(events)});
  }
  // Commits one event to the outbox. It has no deliveries until the dispatcher has run.
  ext::Event Write(std::string_view type, const store::MarinaScope& scope) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return outbox_.Write(c, tx, &scope, type, nullptr);
    });
  }
  // Returns up to 200 deliveries in any status, newest first; the tests rely on front() being the
  // latest.
  std::vector<store::WebhookDelivery> Deliveries(const std::string& endpoint) {
    return svc_->ListDeliveries(ctx_, admin_, marina_.ID(), endpoint, 200, "", "").items;
  }
  // A user with one role on the test marina.
  auth::Principal User(std::string id, auth::Role role) const {
    return auth::Principal{
        .kind = "user", .user_id = std::move(id), .grants = {{org_id_, marina_.ID(), role}}};
  }
  // The actions of the marina's audit entries, oldest first.
  std::vector<std::string> Actions() {
    std::vector<std::string> out;
    for (const auto& e : store::ListAudit(ctx_, db(), marina_, {}, "", 200).items) {
      // The listing is newest first, so inserting at the front turns it round.
      out.insert(out.begin(), e.action);
    }
    return out;
  }
  // Gives the first failed field and its code, such as "url too_many_endpoints", or an empty
  // string when the error is not a validation error.
  static std::string FieldOf(const Error& e) {
    auto* v = errors::As<auth::ValidationError>(e);
    return v ? v->fields.at(0).field + " " + v->fields.at(0).code : "";
  }

  event::Outbox outbox_{clock_};
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> svc_;
  std::shared_ptr<FakeEgress> egress_;
  std::unique_ptr<Deliverer> deliverer_;
  std::unique_ptr<event::Dispatcher> dispatcher_;
  log::Capture logs_;
  audit::Writer audit_{clock_};
  Principal admin_;
};
VORLO_DB_SUITE(WebhookTest);

// Covers what Create accepts, refuses and stores. Its accepted calls leave real rows behind, and
// the endpoint limit near the end counts on their exact number.
TEST_P(WebhookTest, CreateValidatesAndSealsTheSecret) {
  Created c = Create({"charge.paid", "charge.created", "charge.paid"}, "  https://a.example/x ");
  // 6 characters of prefix and 43 of random token.
  EXPECT_EQ(c.secret.size(), 49u);
  EXPECT_EQ(c.secret.substr(0, 6), "whsec_");
  EXPECT_EQ(c.endpoint.url, "https://a.example/x");
  EXPECT_EQ(c.endpoint.events, (std::vector<std::string>{"charge.created", "charge.paid"}));
  store::AuditEntry created = store::ListAudit(ctx_, db(), marina_, {}, "", 1).items.at(0);
  EXPECT_EQ(created.action, "webhook.create");
  EXPECT_EQ(created.actor_type, "user");
  EXPECT_EQ(created.actor_id, "admin");
  EXPECT_EQ(created.organization_id, org_id_);
  store::WebhookEndpoint stored = store::GetWebhookEndpoint(ctx_, db(), marina_, c.endpoint.id);
  EXPECT_EQ(stored.secret_enc.find(c.secret), std::string::npos);
  // The context is spelled out here and not taken from SecretContext, so a change to that function
  // shows up as a failure.
  EXPECT_EQ(keys_.DecryptString(stored.secret_enc, "webhook:" + c.endpoint.id), c.secret);

  // Reduces an attempt to one string: "accepted", the field and code of a validation error, or
  // else the error's message.
  auto refused = [&](CreateInput in, std::optional<Principal> who = {}) -> std::string {
    try {
      svc_->Create(ctx_, who ? *who : admin_, marina_.ID(), in);
      return "accepted";
    } catch (const Error& e) {
      return FieldOf(e).empty() ? e.what() : FieldOf(e);
    }
  };
  EXPECT_EQ(refused({"http://a.example", "", {"*"}}), "webhook: invalid endpoint URL");
  EXPECT_EQ(refused({"https://a.example/" + std::string(1983, 'x'), "", {"*"}}),
            "webhook: invalid endpoint URL")
      << "2001 bytes";
  EXPECT_EQ(refused({"https://a.example", "", {"customer.updated"}}),
            "webhook: unknown event type");
  std::string accented;
  // Each letter takes two bytes, so 500 of them are 1000 bytes and still pass: the limit counts
  // characters. One more "e" makes 501 and fails.
  for (int i = 0; i < 500; ++i) accented += "\xc3\xa8";
  EXPECT_EQ(refused({"https://a.example", accented, {"*"}}), "accepted");
  EXPECT_EQ(refused({"https://a.example", accented + "e", {"*"}}), "description too_long");
  // A director may not manage the marina's users, so not its webhooks either.
  for (auth::Role role : {auth::Role::kDirector, auth::Role::kViewer}) {
    EXPECT_EQ(refused({"https://a.example", "", {"*"}}, User("someone", role)), "auth: forbidden");
  }
  // Without a grant on the marina the answer is "not found", not "forbidden", so the caller does
  // not learn that the marina exists.
  EXPECT_EQ(refused({"https://a.example", "", {"*"}}, Principal{.kind = "user", .user_id = "x"}),
            "auth: not found");
  // The real egress policy: no credentials, fragments or private literals.
  for (std::string bad : {"https://u:p@a.example/", "https://a.example/#x",
                          "https://127.0.0.1/", "https://a.example:0/", "ftp://a.example/"}) {
    EXPECT_EQ(refused({bad, "", {"*"}}), "webhook: invalid endpoint URL") << bad;
  }

  // Starts at 2 because two endpoints exist already: c and the one with the accented description.
  // Eighteen more reach the limit of 20.
  for (int i = 2; i < kMaxEndpoints; ++i) Create();
  EXPECT_EQ(refused({"https://a.example", "", {"*"}}), "url too_many_endpoints");
  // Deleting one endpoint frees a place, so the next creation passes.
  svc_->Delete(ctx_, admin_, marina_.ID(), c.endpoint.id);
  EXPECT_EQ(refused({"https://a.example", "", {"*"}}), "accepted");
}

// Follows one endpoint through switching off and on, a stale version, a secret rotation and
// refused reads. The version passed to each Update must match the changes made so far.
TEST_P(WebhookTest, UpdateRotateAndVersions) {
  Created c = Create();
  UpdateInput off;
  off.active = false;
  Endpoint e = svc_->Update(ctx_, admin_, marina_.ID(), c.endpoint.id, 1, off);
  EXPECT_FALSE(e.active);
  EXPECT_EQ(e.disabled_reason, "manual");
  EXPECT_EQ(e.version, 2);
  try {
    // Version 1 is out of date after the first update, and even an input with no fields is refused
    // for it.
    svc_->Update(ctx_, admin_, marina_.ID(), c.endpoint.id, 1, {});
    ADD_FAILURE();
  } catch (const Error& err) {
    EXPECT_TRUE(errors::Is(err, kErrVersionMismatch));
  }
  try {
    svc_->SendTest(ctx_, admin_, marina_.ID(), c.endpoint.id);
    ADD_FAILURE();
  } catch (const Error& err) {
    EXPECT_TRUE(errors::Is(err, kErrEndpointDisabled));
  }
  // The refused test call left no delivery row behind.
  EXPECT_TRUE(Deliveries(c.endpoint.id).empty());

  // Gives the reset below a failure to clear. Version 2 is still accepted afterwards, so recording
  // a failure does not change the version.
  store::RecordWebhookFailure(ctx_, db(), c.endpoint.id, now_);
  UpdateInput on;
  on.active = true;
  e = svc_->Update(ctx_, admin_, marina_.ID(), c.endpoint.id, 2, on);
  EXPECT_TRUE(e.active);
  EXPECT_EQ(e.consecutive_failures, 0);
  EXPECT_EQ(e.disabled_at, Time{});

  Rotated r = svc_->RotateSecretUntil(ctx_, admin_, marina_.ID(), c.endpoint.id);
  EXPECT_EQ(r.previous_valid_until, now_ + 24h);
  EXPECT_TRUE(svc_->Get(ctx_, admin_, marina_.ID(), c.endpoint.id).has_previous_secret);
  // Lands exactly on the expiry time, where the previous secret must already have stopped
  // counting.
  clock_.Advance(24h);
  EXPECT_FALSE(svc_->Get(ctx_, admin_, marina_.ID(), c.endpoint.id).has_previous_secret);

  try {
    // The admin's grant covers marina_ alone, and the endpoint belongs there too, so asking
    // through the other marina reveals nothing.
    svc_->Get(ctx_, admin_, other_.ID(), c.endpoint.id);
    ADD_FAILURE();
  } catch (const Error& err) {
    EXPECT_STREQ(err.what(), "auth: not found");
  }
  try {
    svc_->ListDeliveries(ctx_, admin_, marina_.ID(), c.endpoint.id, 0, "sent", "");
    ADD_FAILURE();
  } catch (const Error& err) {
    EXPECT_EQ(FieldOf(err), "status invalid");
  }
}

// An outbox event becomes a signed POST whose signatures verify with both secrets after a
// rotation; a 500 is retried on the schedule; a redelivery sends it again.
TEST_P(WebhookTest, EndToEndDeliveryRetriesAndRedelivery) {
  Created c = Create({"charge.paid"});
  Created unsubscribed = Create({"charge.created"});
  // Rotating before the event is sent leaves two valid secrets, so the header should carry two
  // signatures.
  Rotated rotated = svc_->RotateSecretUntil(ctx_, admin_, marina_.ID(), c.endpoint.id);

  ext::Event ev = Write("charge.paid", marina_);
  Write("customer.updated", marina_);  // not public: no delivery even for "*"
  // Counts events handled, not deliveries made: both events are included, though only one leads to
  // a delivery.
  EXPECT_EQ(dispatcher_->DispatchPending(ctx_, 200), 2);
  EXPECT_TRUE(svc_->Wake()->TryTake());
  ASSERT_EQ(Deliveries(c.endpoint.id).size(), 1u);
  EXPECT_TRUE(Deliveries(unsubscribed.endpoint.id).empty());

  egress_->statuses = {500};
  // The result counts successful deliveries, so the 500 gives 0.
  EXPECT_EQ(deliverer_->DeliverDue(ctx_, 50), 0);
  store::WebhookDelivery d = Deliveries(c.endpoint.id).at(0);
  EXPECT_EQ(d.last_error, "HTTP 500");
  EXPECT_EQ(d.status, "pending");
  EXPECT_EQ(d.next_attempt_at, now_ + 30s);
  // Together the two steps make 30 seconds: nothing is sent at 29, and the retry goes out when its
  // time is reached exactly.
  clock_.Advance(29s);
  EXPECT_EQ(deliverer_->DeliverDue(ctx_, 50), 0) << "not due yet";
  clock_.Advance(1s);
  EXPECT_EQ(deliverer_->DeliverDue(ctx_, 50), 1);
  d = Deliveries(c.endpoint.id).at(0);
  EXPECT_EQ(d.status, "delivered");
  EXPECT_EQ(d.attempts, 2);

  // Two posts, the 500 and the retry; the run at 29 seconds sent nothing.
  ASSERT_EQ(egress_->requests.size(), 2u);
  const PostRequest& req = egress_->requests.back();
  EXPECT_EQ(Header(req, "Vorlo-Event"), "charge.paid");
  EXPECT_EQ(Header(req, "Vorlo-Delivery"), d.id);
  EXPECT_EQ(Header(req, "User-Agent"), "Vorlo-Webhooks/1.2.3");
  // The opening {"id":"evt_ is 11 characters, and 35 from the event id bring it to 46.
  EXPECT_EQ(req.body.substr(0, 46), R"({"id":"evt_)" + ev.id.substr(0, 35));
  std::string sig = Header(req, "Vorlo-Signature");
  // Takes the digits between "t=" and the first comma, the same text that was signed.
  std::string t = sig.substr(2, sig.find(',') - 2);
  for (const std::string& secret : {rotated.secret, c.secret}) {
    EXPECT_NE(sig.find(",v1=" + Mac(secret, t, req.body)), std::string::npos);
  }
  // Both searches find the same position only if the new secret's signature is the first v1 value.
  EXPECT_EQ(sig.find(",v1=" + Mac(rotated.secret, t, req.body)), sig.find(",v1="))
      << "current secret first";

  // The same event handed again creates no second delivery.
  FanOutSink(db(), clock_, svc_->Wake()).Handle(ctx_, ev);
  EXPECT_EQ(Deliveries(c.endpoint.id).size(), 1u);

  // Sends the finished delivery again under its old id: a third post goes out, but no new row is
  // made.
  svc_->Redeliver(ctx_, admin_, marina_.ID(), c.endpoint.id, d.id);
  EXPECT_TRUE(svc_->Wake()->TryTake());
  EXPECT_EQ(deliverer_->DeliverDue(ctx_, 50), 1);
  EXPECT_EQ(egress_->requests.size(), 3u);
  EXPECT_EQ(Header(egress_->requests.back(), "Vorlo-Delivery"), d.id);

  // The endpoint subscribes to charge.paid alone, yet the test delivery reaches it. It is still
  // pending because no delivery run follows.
  std::string test = svc_->SendTest(ctx_, admin_, marina_.ID(), c.endpoint.id);
  EXPECT_EQ(Deliveries(c.endpoint.id).front().id, test);
  EXPECT_EQ(Deliveries(c.endpoint.id).front().status, "pending");
}

// Drives an endpoint into automatic disabling, then checks how pending deliveries end: at once
// while the endpoint is off, or after a day of failing. Purging comes last because it needs
// finished rows that have grown old.
TEST_P(WebhookTest, FinalFailuresAndDisabling) {
  Created c = Create();
  egress_->statuses = std::vector<int>(40, 503);
  // Twenty events give this endpoint twenty deliveries, and one run fails them all, which is
  // enough to disable it.
  for (int i = 0; i < 20; ++i) {
    Write("charge.paid", marina_);
  }
  dispatcher_->DispatchPending(ctx_, 200);
  EXPECT_EQ(deliverer_->DeliverDue(ctx_, 50), 0);
  Endpoint e = svc_->Get(ctx_, admin_, marina_.ID(), c.endpoint.id);
  EXPECT_FALSE(e.active);
  EXPECT_EQ(e.disabled_reason, "consecutive_failures");
  std::vector<std::string> actions = Actions();
  // One entry for the whole batch, not one per failed delivery.
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "webhook.disable"), 1);

  // Another pending delivery then fails at once.
  Write("charge.paid", marina_);
  UpdateInput on;
  // The endpoint must be active while the dispatcher runs so that the event gets a delivery. It is
  // switched off right after, which leaves that row pending on a disabled endpoint.
  on.active = true;
  svc_->Update(ctx_, admin_, marina_.ID(), c.endpoint.id, e.version, on);
  dispatcher_->DispatchPending(ctx_, 200);
  svc_->Update(ctx_, admin_, marina_.ID(), c.endpoint.id, e.version + 1, UpdateInput{{}, {}, {}, false});
  clock_.Advance(7h);
  deliverer_->DeliverDue(ctx_, 50);
  store::WebhookDelivery newest = Deliveries(c.endpoint.id).front();
  EXPECT_EQ(newest.status, "failed");
  EXPECT_EQ(newest.last_error, "endpoint disabled");

  // A timeout leaves no status code; 24 hours after the first attempt the failure is final.
  UpdateInput on2;
  on2.active = true;
  svc_->Update(ctx_, admin_, marina_.ID(), c.endpoint.id, e.version + 2, on2);
  svc_->Redeliver(ctx_, admin_, marina_.ID(), c.endpoint.id, newest.id);
  // Replaces the queue, so 503s left over from the forty above cannot answer this post.
  egress_->statuses = {-1};
  size_t before = egress_->requests.size();
  // With a limit of 1 the run makes a single post, which takes the one queued answer.
  deliverer_->DeliverDue(ctx_, 1);
  ASSERT_EQ(egress_->requests.size(), before + 1);
  store::WebhookDelivery d =
      store::GetWebhookDelivery(ctx_, db(), marina_, c.endpoint.id, newest.id);
  EXPECT_EQ(d.last_status_code, 0);
  EXPECT_EQ(d.last_error, "dial tcp: i/o timeout");
  // A timeout is retried like a bad status; it does not end the delivery by itself.
  EXPECT_EQ(d.status, "pending");
  clock_.Advance(24h);
  egress_->statuses = {500};
  deliverer_->DeliverDue(ctx_, 1);
  d = store::GetWebhookDelivery(ctx_, db(), marina_, c.endpoint.id, newest.id);
  EXPECT_EQ(d.status, "failed");

  // About 31 hours have passed on the test clock, so nothing is 30 days old yet.
  EXPECT_EQ(svc_->PurgeOld(ctx_, 30 * 24h), 0);
  clock_.Advance(31 * 24h);
  EXPECT_GE(svc_->PurgeOld(ctx_, 30 * 24h), 1);
  // Age alone does not remove a row: a delivery still pending outlives the purge.
  for (const auto& x : Deliveries(c.endpoint.id)) EXPECT_EQ(x.status, "pending");
}

}  // namespace
}  // namespace vorlo::webhook
