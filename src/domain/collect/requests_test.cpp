/*
 * Drives the collection service through the life of a payment request against a database fixture:
 * creation, the public pay page, checkout, provider events, reconciliation and expiry. A scripted
 * provider stands in for the payment service and records the calls it gets, so a test can compare
 * what the service asked of it with the rows it left behind. Link tests take the token from the
 * returned URL and use it as the customer would. Checkout tests enable the provider first, then
 * open a session and feed the provider's answer back as an event. Time passes only where a test
 * sets the fixture's clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <nlohmann/json.hpp>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/collect/expect_test.h"
#include "ext/errors.h"
#include "domain/collect/service.h"
#include "domain/payment/payment_fixture_test.h"
#include "store/contract_settings.h"
#include "store/db/errors.h"
#include "store/payment_intents.h"
#include "store/work_items.h"

namespace vorlo::collect {
namespace {

using testing::ExpectErr;
using testing::Fields;

using namespace std::chrono;

// A provider that opens numbered sessions, answers status queries with a set kind and counts
// what it was asked.
class SessionPay final : public ext::PaymentProvider {
 public:
  ext::PaymentCapabilities Capabilities() const override {
    ext::PaymentCapabilities c;
    c.checkout = true;
    c.refund = true;
    c.status_check = true;
    // The driver offers two methods while EnableProvider turns on only "card", so a page listing
    // just "card" shows that the stored settings narrow what the driver can do.
    c.methods = {"card", "wallet"};
    return c;
  }
  ext::ProviderPayment ChargeMandate(const Context&, const ext::MandateChargeRequest&) override {
    // Mandate calls throw, so a test that strayed into one would get an error rather than an empty
    // result that looks like success.
    throw Error(ext::kErrNotSupported);
  }
  void CloseCheckout(const Context&, std::string_view ref) override {
    closed.push_back(std::string(ref));
  }
  std::string Code() const override { return "sessionpay"; }
  ext::CheckoutSession CreateCheckout(const Context&, const ext::CheckoutRequest& req) override {
    // The request is stored before the reference is built from the count, so the first session is
    // cs_1 and its URL ends in cs_1. The tests rely on these exact names.
    checkouts.push_back(req);
    std::string ref = "cs_" + std::to_string(checkouts.size());
    // The session carries a zero expiry time, so when a checkout runs out is not decided by this
    // provider.
    return {ref, "", "https://pay.fake/" + ref, Time{}};
  }
  ext::CheckoutSession CreateMandateSetup(const Context&,
                                          const ext::MandateSetupRequest&) override {
    throw Error(ext::kErrNotSupported);
  }
  ext::PaymentEvent ParseWebhook(http::server::Request&, std::string_view, Time) override {
    return {};
  }
  ext::RefundResult Refund(const Context&, const ext::RefundRequest&) override { return {}; }
  ext::PaymentEvent Status(const Context&, const ext::ProviderRef& ref) override {
    // The payment reference is preferred and the session reference is used only when there is
    // none. An intent that has only a session is therefore recorded as asked under its cs_ name.
    asked.push_back(ref.payment_ref.empty() ? ref.session_ref : ref.payment_ref);
    ext::PaymentEvent e;
    // Only the kind is filled in. Event id, references and amount stay empty, so the service has
    // to supply its own event id for a status answer.
    e.kind = status_kind;
    return e;
  }
  std::vector<ext::CheckoutRequest> checkouts;
  std::vector<std::string> asked;
  std::vector<std::string> closed;
  std::string status_kind;
};

// Adds the collection service and its fake provider to the payment fixture. Tests hold the same
// driver object that the registry holds, so they can script its answers and read its call lists
// while the service uses it.
class PayRequestTest : public payment::testing::PaymentDBTest {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the service below is handed pointers to the database,
    // clock, audit, outbox and payment service that belong to it.
    PaymentDBTest::SetUp();
    driver_ = std::make_shared<SessionPay>();
    registry_ = paydriver::NewRegistry({driver_});
    collect_ = std::make_unique<Service>(Deps{.db = &db(),
                                              .clock = &clock_,
                                              .audit = &audit_,
                                              .outbox = &outbox_,
                                              .keys = keys_,
                                              .drivers = &registry_,
                                              .base_url = "https://pay.example/",
                                              .log = log::Logger(),
                                              .payments = pay_.get()});
  }

  void EnableProvider() {
    ProviderSettingsInput in;
    in.enabled = true;
    in.mode = "test";
    in.methods = {"card"};
    in.secret_key = "sk_test_1";
    in.webhook_secret = "whsec_1";
    collect_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "sessionpay", 1, in);
  }
  // Cuts the token off the end of a link by its fixed length of 52. The link must be at least that
  // long: on a shorter one the subtraction wraps round and substr throws std::out_of_range.
  static std::string TokenOf(const std::string& url) { return url.substr(url.size() - 52); }
  // Returns the first column of the first row as an integer, so the SQL must select one number,
  // such as a COUNT or an amount.
  int64_t Count(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  int64_t Paid(const std::string& charge_id) {
    return Count("SELECT paid_amount_cents FROM charges WHERE id = ?", {charge_id});
  }
  std::string RequestStatus(const std::string& id) {
    return store::GetPaymentRequest(ctx_, db(), marina_, id).status;
  }
  RequestView Create(std::vector<std::string> ids) {
    CreateRequestInput in;
    in.customer_id = customer_;
    in.charge_ids = std::move(ids);
    return collect_->CreateRequest(ctx_, owner_, marina_.ID(), in);
  }
  // The provider's success for the intent of a session, delivered under an event id.
  void Succeed(const std::string& event_id, const store::PaymentIntent& in, int64_t amount) {
    ext::PaymentEvent e;
    e.event_id = event_id;
    e.kind = "succeeded";
    e.session_ref = in.provider_session_ref;
    // The payment reference is derived from the intent, so two calls with different event ids
    // describe the same payment. That lets a test separate repeated events from repeated money.
    e.payment_ref = "pi_" + in.id;
    e.amount_cents = amount;
    // The metadata names both the marina and the intent, which is how the event finds its way back
    // to the request. Compare the deliveries without an intent id further down, which take another
    // path.
    e.metadata = {{"marina_id", marina_.ID()}, {"intent_id", in.id}};
    collect_->ApplyProviderEvent(ctx_, "sessionpay", marina_.ID(), &e);
  }
  store::PaymentIntent OnlyIntent(const std::string& request_id) {
    std::vector<store::PaymentIntent> all =
        store::IntentsOfRequest(ctx_, db(), marina_, request_id);
    // EXPECT is used because gtest's ASSERT macros need a function returning void. The check for
    // an empty list below then keeps front() from being called on nothing, and the caller goes on
    // with a blank intent.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? store::PaymentIntent{} : all.front();
  }

  // The key is generated for each fixture, so tokens differ between tests. They can be compared
  // with each other or checked for shape, but not written down as constants.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::shared_ptr<SessionPay> driver_;
  // Declared before the service, which gets a pointer to it. Members are destroyed in reverse
  // order, so the service goes first and the registry outlives it.
  paydriver::Registry registry_;
  std::unique_ptr<Service> collect_;
};

// A token depends on the request id and a generation number and can be computed again at will,
// which is why storing its hash is enough. The test also covers the case where no generation fits
// the stored hash.
TEST_P(PayRequestTest, TokensAreFixedPerGenerationAndOnlyTheirHashIsStored) {
  std::string t0 = collect_->TokenFor("0190b3b4-0000-7000-8000-000000000001", 0);
  EXPECT_EQ(t0, collect_->TokenFor("0190b3b4-0000-7000-8000-000000000001", 0));
  EXPECT_NE(t0, collect_->TokenFor("0190b3b4-0000-7000-8000-000000000001", 1));
  // 52 characters of a 32-letter alphabet carry 5 bits each, 260 in total, which is the length 32
  // bytes take in unpadded base32.
  EXPECT_EQ(t0.size(), 52u);
  EXPECT_TRUE(std::all_of(t0.begin(), t0.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
  })) << t0;

  store::Charge a = Charge("2025-07-30", {Line(10000, 0)});
  RequestView v = Create({a.id});
  std::string token = TokenOf(v.url);
  // The base URL ends in a slash, yet the link has a single one before "b": the join must not
  // double it.
  EXPECT_EQ(v.url, "https://pay.example/b/porto-uno/pay/" + token);
  EXPECT_EQ(v.request.token_hash, crypto::SHA256Hex(token));
  // The clear token must not reach the audit log. The cast makes the diff column plain text so
  // that LIKE can search it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE ?", {"%" + token + "%"}), 0);
  // The lookup returns the token with its generation. A request just created and not yet sent is
  // at generation 0.
  EXPECT_EQ(collect_->CurrentToken(v.request), std::make_pair(token, int64_t{0}));
  store::PaymentRequest lost = v.request;
  // A hash that no generation produces stands for a link that can't be rebuilt. The token comes
  // back empty, and with sent_count 3 the number returned is 5, beyond the count of sends.
  lost.token_hash = std::string(64, '0');
  lost.sent_count = 3;
  EXPECT_EQ(collect_->CurrentToken(lost), std::make_pair(std::string(), int64_t{5}));

  // Without a key ring the service can still be constructed. The error comes only when a token is
  // needed.
  Service no_keys(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
  ExpectErr([&] { no_keys.TokenFor(v.request.id, 0); }, kErrKeyRingNotWired);
}

// A request is refused as a whole when one of its charges doesn't qualify, while the bulk call
// skips such charges and carries on. The row count taken before the refusals shows that none of
// them left a request behind.
TEST_P(PayRequestTest, CreatingChecksItsChargesAndWritesNothingOnRefusal) {
  store::Charge late = Charge("2025-08-10", {Line(10000, 0)});
  store::Charge early = Charge("2025-07-01", {Line(8000, 0)});
  store::Charge paid = Charge("2025-07-01", {Line(5000, 0)});
  payment::RecordInput settle;
  settle.customer_id = customer_;
  settle.kind = "payment";
  settle.method = "bank_transfer";
  settle.amount = 5000;
  settle.matches = std::vector<payment::MatchInput>{{paid.id, 5000}};
  // The transfer of 5000 covers the whole charge of 5000, leaving a residual of 0 and so nothing
  // to request.
  Record(settle);
  std::string stranger = AddCustomer("Bianchi");
  store::Charge theirs = Charge("2025-07-01", {Line(1000, 0)});
  // The charge is moved to another customer directly in the table, giving an open charge that does
  // not belong to the customer being asked.
  db().Exec(ctx_, "UPDATE charges SET customer_id = ? WHERE id = ?", {stranger, theirs.id});

  // The repeated id is dropped, and the charges are put in order of due day whatever the order
  // given: early comes first, and 8000 + 10000 makes 18000. Counting late twice would give 28000.
  RequestView v = Create({late.id, early.id, late.id});
  ASSERT_EQ(v.charges.size(), 2u);
  EXPECT_EQ(v.charges[0].charge.id, early.id);
  EXPECT_EQ(v.request.amount_cents, 18000);
  EXPECT_EQ(v.request.source, "manual");
  EXPECT_EQ(v.request.created_by_actor, "user:" + owner_.user_id);
  // Without a date the link works through today + 60 days, to midnight in Rome.
  EXPECT_EQ(v.request.expires_at, Time(sys_days(2025y / 8 / 14) + 22h));

  int64_t before = Count("SELECT COUNT(*) FROM payment_requests");
  // One settled charge is enough to refuse the request, even beside an open one. Another
  // customer's charge gives the same error, while an unknown or malformed id counts as not found.
  ExpectErr([&] { Create({early.id, paid.id}); }, kErrChargesNotOpen);
  ExpectErr([&] { Create({theirs.id}); }, kErrChargesNotOpen);
  ExpectErr([&] { Create({early.id, store::NewID()}); }, store::kErrNotFound);
  ExpectErr([&] { Create({"nonsense"}); }, store::kErrNotFound);
  EXPECT_EQ(Fields([&] { Create({}); }), (std::vector<auth::FieldError>{{"charge_ids", "count"}}));
  CreateRequestInput yesterday;
  yesterday.customer_id = customer_;
  yesterday.charge_ids = {early.id};
  // One day before the fixture's today, 15 June 2025, so it is the latest date that must be
  // refused. A link expiring today is allowed, as the expiry test uses one.
  yesterday.expires_on = calendar::Date::FromCivil(2025, 6, 14);
  EXPECT_EQ(Fields([&] { collect_->CreateRequest(ctx_, owner_, marina_.ID(), yesterday); }),
            (std::vector<auth::FieldError>{{"expires_on", "in_past"}}));
  // The copy keeps the past date, so this input is wrong twice. Getting "not found" rather than
  // the field error shows that the customer is checked before the date.
  CreateRequestInput bad_customer = yesterday;
  bad_customer.customer_id = "short";
  ExpectErr([&] { collect_->CreateRequest(ctx_, owner_, marina_.ID(), bad_customer); },
            store::kErrNotFound);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_requests"), before);

  // Five ids with four distinct ones: early and theirs belong to different customers and yield a
  // request each. The second early counts neither as created nor as skipped. That early is already
  // in an open request from above does not hold it back.
  BulkResult bulk = collect_->CreateRequestsBulk(
      ctx_, owner_, marina_.ID(), {early.id, theirs.id, paid.id, store::NewID(), early.id}, false);
  EXPECT_EQ(bulk.created, 2);
  EXPECT_EQ(bulk.skipped, 2);  // the paid charge and the missing id
  EXPECT_EQ(bulk.request_ids.size(), 2u);
}

TEST_P(PayRequestTest, PayPageListsTheChargesInOrderWithTheBankDetails) {
  store::Charge a = Charge("2025-07-30", {Line(10000, 0)});
  store::Charge b = Charge("2025-07-10", {Line(2500, 0)});
  store::Charge c = Charge("2025-07-20", {Line(700, 0)});
  // The ids are passed in an order that is neither by due day nor by creation, so the order on the
  // page can't be right by accident.
  std::string token = TokenOf(Create({c.id, a.id, b.id}).url);
  PayPage bare = collect_->GetPayPage(ctx_, "porto-uno", token);
  EXPECT_FALSE(bare.bank) << "no bank details stored";

  // The stored settings are loaded and only the bank details replaced, so saving them back leaves
  // the other settings as they were.
  store::ContractSettings s = store::GetContractSettings(ctx_, db(), marina_, now_);
  s.bank_details_enc = keys_.EncryptString(
      R"({"iban":"IT60X0542811101000000123456","holder":"Porto Srl","bank":"Banca",)"
      R"("bic":"BPMOIT22"})",
      "bank-details:" + marina_.ID());
  store::SaveContractSettings(ctx_, db(), marina_, 0, s, now_);
  PayPage page = collect_->GetPayPage(ctx_, "porto-uno", token);
  std::vector<std::pair<std::string, int64_t>> shown;
  for (const PayCharge& pc : page.charges) shown.emplace_back(pc.number, pc.residual);
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, int64_t>>{
                       {b.number, 2500}, {c.number, 700}, {a.number, 10000}}))
      << "the request's order: by due day";
  EXPECT_EQ(page.charges[1].due_on, c.due_on);
  // 2500 + 700 + 10000, the sum of the three residuals.
  EXPECT_EQ(page.amount, 13200);
  ASSERT_TRUE(page.bank);
  EXPECT_EQ(page.bank->iban, "IT60X0542811101000000123456");
  EXPECT_EQ(page.bank->holder, "Porto Srl");
  EXPECT_EQ(page.bank->bic, "BPMOIT22");
  // The transfer reference joins the charge numbers with spaces in the same order as the list, so
  // the office can tell from a bank statement which charges were meant.
  EXPECT_EQ(page.bank->reference, b.number + " " + c.number + " " + a.number);
}

// Views built for many requests at once must match those built one at a time, without charges
// slipping from one request to another.
TEST_P(PayRequestTest, ViewsOfManyRequestsKeepEachRequestsChargesInOrder) {
  store::Charge a = Charge("2025-07-30", {Line(10000, 0)});
  store::Charge b = Charge("2025-07-10", {Line(2500, 0)});
  store::Charge c = Charge("2025-07-20", {Line(700, 0)});
  std::string first = Create({a.id, b.id}).request.id;
  std::string second = Create({c.id}).request.id;
  // Reduces a view to its ids, numbers and amounts so that two views can be compared with a single
  // equality check.
  auto shown = [](const RequestView& v) {
    std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> out;
    for (const RequestCharge& rc : v.charges) {
      out.emplace_back(rc.charge.id, rc.charge.number, rc.amount, rc.residual);
    }
    return std::pair(v.request.id, out);
  };
  RequestView one = collect_->GetRequest(ctx_, owner_, marina_.ID(), first);
  RequestView two = collect_->GetRequest(ctx_, owner_, marina_.ID(), second);
  ASSERT_EQ(one.charges.size(), 2u);
  EXPECT_EQ(one.charges[0].charge.number, b.number) << "by due day";
  EXPECT_EQ(one.charges[1].residual, 10000);

  RequestPage page = collect_->ListRequests(ctx_, owner_, marina_.ID(), "", 0, {});
  ASSERT_EQ(page.items.size(), 2u);
  for (const RequestView& v : page.items) {
    // The list's own order is not under test, so each item is compared with the single view that
    // has the same id.
    EXPECT_EQ(shown(v), shown(v.request.id == first ? one : two));
  }

  // Given twice, a request shows its charges both times; one without links shows none.
  store::PaymentRequest none = one.request;
  // A fresh id on a copied record gives a request with no stored charge links. It must keep its
  // place in the result with an empty charge list rather than be dropped or shift the later views.
  none.id = store::NewID();
  std::vector<RequestView> views = collect_->RequestViews(
      ctx_, db(), marina_, {two.request, one.request, none, two.request});
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(shown(views[0]), shown(two));
  EXPECT_EQ(shown(views[1]), shown(one));
  EXPECT_EQ(views[2].request.id, none.id);
  EXPECT_TRUE(views[2].charges.empty());
  EXPECT_EQ(shown(views[3]), shown(two));
}

// Follows one request through its versions: created at 1, sent to 2, sent with a new link to 3,
// cancelled to 4. Callers must pass the version they last saw, and a stale one is refused before
// anything changes.
TEST_P(PayRequestTest, SendingRotatesTheLinkAndCancellingEndsIt) {
  EnableProvider();
  store::Charge a = Charge("2025-07-30", {Line(10000, 0)});
  RequestView v = Create({a.id});
  std::string first = TokenOf(v.url);
  EXPECT_EQ(collect_->GetPayPage(ctx_, "porto-uno", first).amount, 10000);

  // Sending without rotation hands out the same link again, so a customer who kept the first mail
  // can still pay. The send count and the version still go up.
  RequestView same = collect_->SendRequest(ctx_, owner_, marina_.ID(), v.request.id, 1, false);
  EXPECT_EQ(TokenOf(same.url), first);
  EXPECT_EQ(same.request.sent_count, 1);
  // Version 1 was used up by the send just before, so this call must fail and leave the first
  // link's successor to the next one.
  ExpectErr([&] { collect_->SendRequest(ctx_, owner_, marina_.ID(), v.request.id, 1, true); },
            kErrVersionMismatch);
  RequestView rotated = collect_->SendRequest(ctx_, owner_, marina_.ID(), v.request.id, 2, true);
  std::string second = TokenOf(rotated.url);
  EXPECT_NE(second, first);
  // The old link and a stranger's slug look like any unknown link.
  for (auto [slug, token] : std::vector<std::pair<std::string, std::string>>{
           {"porto-uno", first}, {"porto-due", second}, {"porto-uno", second.substr(1)},
           {"porto-uno", std::string(52, 'A')}, {"", second}}) {
    // One error covers five causes: a replaced token, another slug, a token one character short,
    // one of the right length that matches nothing, and an empty slug. The answer doesn't show
    // which part was wrong.
    ExpectErr([&] { collect_->GetPayPage(ctx_, slug, token); }, kErrLinkInvalid);
  }
  PayPage page = collect_->GetPayPage(ctx_, "porto-uno", second);
  EXPECT_EQ(page.status, "open");
  EXPECT_TRUE(page.online);
  EXPECT_EQ(page.methods, std::vector<std::string>{"card"});
  ASSERT_EQ(page.charges.size(), 1u);
  EXPECT_EQ(page.charges[0].residual, 10000);
  // There are two send entries by now and only the later one rotated the link, so the newest must
  // be picked.
  std::string diff = db().QueryRow(ctx_,
                                   "SELECT diff FROM audit_log WHERE action = "
                                   "'payment_request.send' ORDER BY id DESC LIMIT 1")
                         ->Text(0);
  EXPECT_EQ(nlohmann::json::parse(diff)["rotated"], true) << diff;

  // A checkout opened, then the request is cancelled: its open intent ends with it.
  std::string url = collect_->StartPayCheckout(ctx_, "porto-uno", second, "card");
  EXPECT_EQ(url, "https://pay.fake/cs_1");
  // Asking again while a checkout is open returns its URL instead of opening another. The provider
  // has seen one call, so a customer who reloads doesn't end up with two sessions.
  EXPECT_EQ(collect_->StartPayCheckout(ctx_, "porto-uno", second, "card"), url);
  EXPECT_EQ(driver_->checkouts.size(), 1u);
  EXPECT_EQ(driver_->checkouts[0].idempotency_key,
            "payment_request:" + v.request.id + ":1");
  EXPECT_EQ(collect_->PayStatus(ctx_, "porto-uno", second), std::make_pair(std::string("open"), true));
  ExpectErr([&] { collect_->CancelRequest(ctx_, owner_, marina_.ID(), v.request.id, 1); },
            kErrVersionMismatch);
  // Opening a checkout did not raise the request's version, so 3 from the last send is still
  // current.
  RequestView cancelled = collect_->CancelRequest(ctx_, owner_, marina_.ID(), v.request.id, 3);
  EXPECT_EQ(cancelled.request.status, "cancelled");
  EXPECT_EQ(OnlyIntent(v.request.id).status, "cancelled");
  // The version 4 is right here, so the refusal comes from the request's closed state and not from
  // a version mismatch.
  ExpectErr([&] { collect_->CancelRequest(ctx_, owner_, marina_.ID(), v.request.id, 4); },
            kErrPaymentRequestClosed);
  ExpectErr([&] { collect_->PayStatus(ctx_, "porto-uno", second); }, kErrLinkInvalid);
}

// A card payment for two charges is matched oldest due first, once, whichever of the webhook
// and the reconcile job delivers the success first.
TEST_P(PayRequestTest, ASuccessSettlesOnceInEitherOrder) {
  EnableProvider();
  struct Case {
    bool reconcile_first;
    int64_t amount;
    int64_t paid_feb, paid_mar;
    const char* request_status;
    int64_t overpayments;
  };
  // Of 15000, 8000 settles February and 7000 goes to March, leaving 3000 due and the request open.
  // Of 20000, 18000 settles both and the remaining 2000 becomes an overpayment on the work list.
  const Case cases[] = {
      {false, 15000, 8000, 7000, "open", 0},
      {true, 20000, 8000, 10000, "paid", 1},
  };
  // Both cases share one database, so March of the first case still owes 3000 during the second.
  // The surplus of 2000 must not be put on it: money is matched only to the charges of its own
  // request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    store::Charge mar = Charge("2025-03-01", {Line(10000, 0)});
    store::Charge feb = Charge("2025-02-01", {Line(8000, 0)});
    RequestView v = Create({mar.id, feb.id});
    collect_->StartPayCheckout(ctx_, "porto-uno", TokenOf(v.url), "card");
    store::PaymentIntent in = OnlyIntent(v.request.id);
    std::string webhook = "evt_" + in.id;
    std::string reconcile = "reconcile:pi_" + in.id + ":succeeded";
    Succeed(c.reconcile_first ? reconcile : webhook, in, c.amount);
    // The second delivery has a new event id, so recognising repeated events would not stop it.
    // The payment must be found to exist already, or the charges would be credited twice.
    Succeed(c.reconcile_first ? webhook : reconcile, in, c.amount);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE intent_id = ?", {in.id}), 1);
    EXPECT_EQ(Paid(feb.id), c.paid_feb);
    EXPECT_EQ(Paid(mar.id), c.paid_mar);
    EXPECT_EQ(RequestStatus(v.request.id), c.request_status);
    EXPECT_EQ(OnlyIntent(v.request.id).status, "succeeded");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM work_item_states WHERE source_type = 'overpayment' AND "
                    "source_id IN (SELECT CAST(id AS TEXT) FROM payments WHERE intent_id = ?)",
                    {in.id}),
              c.overpayments);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE intent_id = ? AND source = 'provider' "
                    "AND method = 'card_online' AND provider_ref = ?",
                    {in.id, "pi_" + in.id}),
              1);
  }
}

// Money the provider took without naming an intent of the marina reaches the office: a payment
// without customer waiting to be matched, on the work list, recorded once per payment.
TEST_P(PayRequestTest, ASuccessNamingNoIntentBecomesAPaymentToMatch) {
  EnableProvider();
  // Builds a success whose session matches no stored intent. The metadata, payment reference and
  // amount vary by call, so each refusal below differs from the accepted event in what it is meant
  // to test.
  auto deliver = [&](const std::string& event_id, std::map<std::string, std::string> meta,
                     std::string payment_ref, int64_t amount) {
    ext::PaymentEvent e;
    e.event_id = event_id;
    e.kind = "succeeded";
    e.session_ref = "cs_nobody";
    e.payment_ref = std::move(payment_ref);
    e.amount_cents = amount;
    e.fee_cents = 90;
    e.metadata = std::move(meta);
    collect_->ApplyProviderEvent(ctx_, "sessionpay", marina_.ID(), &e);
  };
  auto status = [&](const std::string& event_id) {
    return db().QueryRow(ctx_, "SELECT status FROM payment_provider_events WHERE event_id = ?",
                         {event_id})
        ->Text(0);
  };
  deliver("evt_stray", {}, "pi_stray", 12345);
  EXPECT_EQ(status("evt_stray"), "applied");
  ASSERT_EQ(Count("SELECT COUNT(*) FROM payments WHERE provider_ref = 'pi_stray'"), 1);
  // The conditions sit in the query so that one row has to satisfy them together: 12345 received
  // with a fee of 90, nothing allocated, and neither customer nor intent set.
  std::string pay = db().QueryRow(ctx_,
                                  "SELECT id FROM payments WHERE provider_ref = 'pi_stray' AND "
                                  "source = 'provider' AND method = 'card_online' AND "
                                  "amount_cents = 12345 AND fee_cents = 90 AND "
                                  "allocated_cents = 0 AND customer_id IS NULL AND "
                                  "intent_id IS NULL",
                                  {})
                        ->Text(0);
  // The payment is filed under the same work item type as a surplus, since in both cases money is
  // waiting to be assigned.
  EXPECT_EQ(store::GetWorkItemState(ctx_, db(), marina_, "overpayment", pay).status, "open");

  // The same payment delivered again under another event id is not recorded twice.
  deliver("evt_stray_again", {}, "pi_stray", 12345);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE provider_ref = 'pi_stray'"), 1);

  // Money of another marina, or an event without an amount, is not this marina's to record.
  deliver("evt_foreign", {{"marina_id", store::NewID()}}, "pi_foreign", 5000);
  deliver("evt_empty", {}, "pi_empty", 0);
  EXPECT_EQ(status("evt_foreign"), "ignored");
  EXPECT_EQ(status("evt_empty"), "ignored");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE provider_ref IN ('pi_foreign', "
                  "'pi_empty')"),
            0);
}

// Intents that reconcile cannot ask about are stamped like the others, so a batch full of them
// does not keep later intents waiting.
TEST_P(PayRequestTest, ReconcileGetsPastIntentsItSkips) {
  EnableProvider();
  auto add = [&](std::string object, std::string session) {
    return InTx([&](const Context& c, store::Tx& tx) {
      store::PaymentIntent in;
      in.purpose = "payment_request";
      in.provider_code = "sessionpay";
      in.customer_id = customer_;
      in.amount_cents = 100;
      // The intent and its session reference are written in one transaction. The returned record
      // was made before the reference was set, so read the intent again if the reference is
      // needed; this test uses only the id.
      store::PaymentIntent made =
          collect_->NewIntentTx(c, tx, marina_, audit::Actor{"system", ""}, in, object, {});
      // Without a session reference the intent is open with nothing to ask about.
      store::SetIntentRefs(c, tx, marina_,
                           store::IntentRefs{.id = made.id, .session_ref = session, .now = now_});
      return made;
    });
  };
  // Sixty intents fill the first pass, so the one that can be asked about, added last, has to wait
  // for the second.
  for (int i = 0; i < 60; ++i) add("skip-" + std::to_string(i), "");
  store::PaymentIntent asked = add("asked", "cs_asked");
  driver_->status_kind = "processing";

  clock_.Set(now_ + 11min);
  EXPECT_EQ(collect_->ReconcileMarina(ctx_, marina_.ID()), 0);
  EXPECT_TRUE(driver_->asked.empty());
  // The clock has not moved since the first pass. The later intent is reached only because those
  // already looked at no longer come first; without the stamp this pass would pick the same ones
  // again.
  EXPECT_EQ(collect_->ReconcileMarina(ctx_, marina_.ID()), 1);
  EXPECT_EQ(driver_->asked, std::vector<std::string>{"cs_asked"});
  EXPECT_EQ(store::GetPaymentIntent(ctx_, db(), marina_, asked.id).status, "processing");
  // The same answer again is applied once only.
  clock_.Set(now_ + 30min);
  collect_->ReconcileMarina(ctx_, marina_.ID());
  collect_->ReconcileMarina(ctx_, marina_.ID());
  // The event id is made of the reference asked about and the answer's kind, so "processing" for
  // cs_asked gives the same id on each pass and is stored once. A changed answer would get a new
  // id.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_provider_events WHERE event_id = ?",
                  {std::string("reconcile:cs_asked:processing")}),
            1);
}

// A checkout and its link end separately. The sweep runs once between the two moments and once
// after both, to show that the first doesn't take the request with it.
TEST_P(PayRequestTest, ExpiryEndsLinksAndCheckoutsAndClosesSessions) {
  EnableProvider();
  store::Charge a = Charge("2025-07-30", {Line(10000, 0)});
  CreateRequestInput in;
  in.customer_id = customer_;
  in.charge_ids = {a.id};
  // Today is the last day of the link, which therefore works until midnight in Rome, 22:00 UTC in
  // June.
  in.expires_on = calendar::Date::FromCivil(2025, 6, 15);
  RequestView v = collect_->CreateRequest(ctx_, owner_, marina_.ID(), in);
  collect_->StartPayCheckout(ctx_, "porto-uno", TokenOf(v.url), "card");
  clock_.Set(now_ + 2h);  // the checkout ran out
  collect_->RunIntentsExpire(ctx_);
  EXPECT_EQ(OnlyIntent(v.request.id).status, "expired");
  // Expiring the intent in the database is not enough: the session must also be closed at the
  // provider, or the customer could still pay there.
  EXPECT_EQ(driver_->closed, std::vector<std::string>{"cs_1"});
  // The request stays open because its link is still valid, so the customer can start another
  // checkout.
  EXPECT_EQ(RequestStatus(v.request.id), "open");
  clock_.Set(now_ + 24h);  // the link ran out at midnight
  collect_->RunIntentsExpire(ctx_);
  EXPECT_EQ(RequestStatus(v.request.id), "expired");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'payment_request.expire'"), 1);
  ExpectErr([&] { collect_->GetPayPage(ctx_, "porto-uno", TokenOf(v.url)); }, kErrLinkInvalid);
}

// Cases written with TEST_P run only once their suite is instantiated, so the suite must be named
// here for the tests above to take effect.
VORLO_DB_SUITE(PayRequestTest);

}  // namespace
}  // namespace vorlo::collect
