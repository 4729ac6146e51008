// The public booking flow over the real contract, occupancy and price-list services on both
// engines: hold, replay, the guest's view, details and consents, documents and the start of
// the payment without a provider.
#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "ext/bot.h"
#include "domain/booking/expect_test.h"
#include "domain/booking/service.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/document/errors.h"
#include "domain/onlineconf/onlineconf.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"

namespace vorlo::booking {
namespace {

using namespace std::chrono_literals;
using testing::ExpectErr;
using testing::RulesOf;



class FlowTest : public contract::testing::TransitFixture {
 protected:
  void SetUp() override {
    TransitFixture::SetUp();
    db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ?, allowed_embed_origins = ? WHERE id = ?",
              {true, store::JSON(R"(["https://embed.example"])"), marina_.ID()});
    for (const std::string& b : harbour_.berths) {
      db().Exec(ctx_, "UPDATE berths SET online_sellable = ? WHERE id = ?", {true, b});
    }
    // No payment provider: bookings go on by approval.
    Settings([](onlineconf::Settings& s) { s.allow_without_provider = true; });
    booking_ = std::make_unique<Service>(Deps{.db = &db(),
                                              .clock = &clock_,
                                              .audit = &audit_,
                                              .outbox = &outbox_,
                                              .keys = keys_,
                                              .occupancy = occ_.get(),
                                              .contracts = svc_.get()});
    svc_->SetOnlineHooks(booking_.get());
  }
  void Settings(const std::function<void(onlineconf::Settings&)>& edit) {
    onlineconf::Service conf(onlineconf::Deps{.db = &db(), .clock = &clock_});
    onlineconf::Settings s = onlineconf::Load(ctx_, db(), marina_.ID(), org_id_);
    edit(s);
    conf.Update(ctx_, &owner_, marina_.ID(), s.version, s);
  }
  CreateInput Input(std::string key) {
    CreateInput in;
    in.arrival = calendar::Parse("2025-07-01");
    in.departure = calendar::Parse("2025-07-04");
    in.vessel = Vessel{1000, 350, 0, ""};
    in.category = "standard";
    in.idempotency_key = std::move(key);
    in.body_sha256 = SHA256Hex("body-1");
    in.embed_parent_origin = "https://embed.example ";
    in.locale = "EN";
    return in;
  }
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table))->Int(0);
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> booking_;
};

TEST_P(FlowTest, HoldReplaysByKeyAndRefusesWithoutLeavingRows) {
  // Refusals before any write.
  EXPECT_EQ(RulesOf([&] { booking_->Create(ctx_, "porto-uno", Input("1234567")); }),
            (std::pair<std::string, std::string>{"idempotency_key", "invalid"}));
  CreateInput big = Input("key-big-0001");
  big.vessel.loa_cm = 10001;
  EXPECT_EQ(RulesOf([&] { booking_->Create(ctx_, "porto-uno", big); }).first, "loa_cm");
  CreateInput far = Input("key-far-0001");
  far.category = "gold";
  ExpectErr([&] { booking_->Create(ctx_, "porto-uno", far); }, kErrUnavailable);
  for (std::string_view t : {"contracts", "online_bookings", "inquiries", "allocations"}) {
    EXPECT_EQ(Count(t), 0) << t;
  }

  Created made = booking_->Create(ctx_, "porto-uno", Input("key-000001"));
  EXPECT_EQ(made.status, "held");
  EXPECT_EQ(made.reference.size(), 8u);
  EXPECT_EQ(made.hold_expires_at, now_ + 10min);
  // Three nights at 50,00 plus 22% VAT.
  EXPECT_EQ(made.quote.total_cents, 18300);
  EXPECT_EQ(made.amount_due_now, 18300);
  store::OnlineBooking row = store::GetOnlineBooking(ctx_, db(), marina_, made.booking_id);
  EXPECT_EQ(row.locale, "it");
  EXPECT_EQ(row.embed_parent_origin, "https://embed.example");
  EXPECT_FALSE(row.inquiry_id.empty());

  // The same key, blanks around it: the same booking; another body: refused.
  Created again = booking_->Create(ctx_, "porto-uno", Input(" key-000001 "));
  EXPECT_EQ(again.booking_id, made.booking_id);
  EXPECT_EQ(again.booking_token, made.booking_token);
  CreateInput other = Input("key-000001");
  other.body_sha256 = SHA256Hex("body-2");
  ExpectErr([&] { booking_->Create(ctx_, "porto-uno", other); }, kErrIdempotencyMismatch);

  // The view by booking token; the status token alone opens only the status.
  Tokens t{made.booking_token, ""};
  Booking view = booking_->Get(ctx_, "porto-uno", made.booking_id, t);
  EXPECT_EQ(view.status, "held");
  EXPECT_EQ(view.hold_expires_at, now_ + 10min);
  EXPECT_FALSE(view.details_complete);
  std::string status = booking_->StatusToken(made.booking_id, now_ + 1h);
  ExpectErr([&] { booking_->Get(ctx_, "porto-uno", made.booking_id, Tokens{"", status}); },
            kErrLinkInvalid);
  EXPECT_EQ(booking_->Status(ctx_, "porto-uno", made.booking_id, Tokens{"", status}).status,
            "held");

  // At the limit of live holds no new one is made.
  Settings([](onlineconf::Settings& s) { s.max_live_holds = 1; });
  ExpectErr([&] { booking_->Create(ctx_, "porto-uno", Input("key-000002")); }, kErrBusy);

  booking_->Abandon(ctx_, "porto-uno", made.booking_id, t);
  ExpectErr([&] { booking_->Abandon(ctx_, "porto-uno", made.booking_id, t); },
            contract::kErrInvalidTransition);
  EXPECT_EQ(booking_->Get(ctx_, "porto-uno", made.booking_id, t).status, "cancelled");
}

// A bot check that passes one token from one address only. Public holds always face it; a
// caller inside the process with no client behind it asks for the hold without it.
class OneTokenBotCheck : public ext::BotProtection {
 public:
  bool Verify(const Context&, std::string_view token, std::string_view address) override {
    ++calls;
    return token == "good-token" && address == "192.0.2.7";
  }
  int calls = 0;
};

TEST_P(FlowTest, BotCheckGuardsPublicHoldsOnly) {
  OneTokenBotCheck bots;
  Service guarded(Deps{.db = &db(),
                       .clock = &clock_,
                       .audit = &audit_,
                       .outbox = &outbox_,
                       .keys = keys_,
                       .occupancy = occ_.get(),
                       .contracts = svc_.get(),
                       .bot_protection = &bots});
  EXPECT_EQ(RulesOf([&] { guarded.Create(ctx_, "porto-uno", Input("key-bot-0001")); }),
            (std::pair<std::string, std::string>{"bot_token", "invalid"}));
  CreateInput forged = Input("key-bot-0002");
  forged.bot_token = "good-token";
  forged.remote_ip = "198.51.100.1";
  EXPECT_EQ(RulesOf([&] { guarded.Create(ctx_, "porto-uno", forged); }).first, "bot_token");
  EXPECT_EQ(Count("online_bookings"), 0);
  EXPECT_EQ(bots.calls, 2);

  CreateInput passed = Input("key-bot-0003");
  passed.bot_token = "good-token";
  passed.remote_ip = "192.0.2.7";
  EXPECT_EQ(guarded.Create(ctx_, "porto-uno", passed).status, "held");
  const CreateOptions in_process{.in_process = true};
  EXPECT_EQ(guarded.Create(ctx_, "porto-uno", Input("key-bot-0004"), in_process).status, "held");
  EXPECT_EQ(bots.calls, 3);
  EXPECT_EQ(Count("online_bookings"), 2);
}

TEST_P(FlowTest, AvailabilityQuoteAndLostDemand) {
  AvailabilityInput in;
  in.arrival = calendar::Parse("2025-07-01");
  in.departure = calendar::Parse("2025-07-04");
  in.client_key = "client-1";
  EXPECT_EQ(RulesOf([&] { booking_->GetAvailability(ctx_, "porto-uno", in); }),
            (std::pair<std::string, std::string>{"loa_cm", "too_large"}));
  in.vessel = Vessel{1000, 350, 5001, ""};
  EXPECT_EQ(RulesOf([&] { booking_->GetAvailability(ctx_, "porto-uno", in); }),
            (std::pair<std::string, std::string>{"draft_cm", "invalid"}));
  in.vessel.draft_cm = 0;
  Availability a = booking_->GetAvailability(ctx_, "porto-uno", in);
  EXPECT_EQ(a.nights, 3);
  EXPECT_EQ(a.reason, "");
  ASSERT_EQ(a.categories.size(), 1u);
  EXPECT_TRUE(a.categories[0].available);
  EXPECT_EQ(a.categories[0].from_cents, 18300);

  // Too large for every berth: recorded once per search within the window.
  const std::string inquiries = "inquiries";
  in.vessel = Vessel{5000, 900, 0, ""};
  EXPECT_EQ(booking_->GetAvailability(ctx_, "porto-uno", in).reason, "too_large");
  booking_->GetAvailability(ctx_, "porto-uno", in);
  EXPECT_EQ(Count(inquiries), 1);
  in.client_key = "client-2";
  booking_->GetAvailability(ctx_, "porto-uno", in);
  EXPECT_EQ(Count(inquiries), 2);
  // A stay rule answers in the reason, without lost demand.
  in.arrival = calendar::Parse("2025-06-01");
  in.departure = calendar::Parse("2025-06-03");
  EXPECT_EQ(booking_->GetAvailability(ctx_, "porto-uno", in).reason, "advance");
  EXPECT_EQ(Count(inquiries), 2);

  QuoteInput q;
  q.arrival = calendar::Parse("2025-07-01");
  q.departure = calendar::Parse("2025-07-04");
  q.vessel = Vessel{1000, 350, 0, ""};
  q.category = "standard";
  Quote quote = booking_->GetQuote(ctx_, "porto-uno", q);
  EXPECT_EQ(quote.total_cents, 18300);
  EXPECT_EQ(quote.due_now_cents, 18300);
  EXPECT_EQ(quote.payment_mode, "full");
  EXPECT_EQ(quote.currency, "EUR");
  ASSERT_FALSE(quote.lines.empty());
  EXPECT_EQ(quote.lines[0].kind, "berth");
  q.services.assign(21, ServiceRequest{store::NewID(), 1000});
  EXPECT_EQ(RulesOf([&] { booking_->GetQuote(ctx_, "porto-uno", q); }),
            (std::pair<std::string, std::string>{"services", "too_many"}));
  q.services.resize(1);
  EXPECT_EQ(RulesOf([&] { booking_->GetQuote(ctx_, "porto-uno", q); }),
            (std::pair<std::string, std::string>{"services", "invalid"}));
  q.services.clear();
  q.category = "gold";
  try {
    booking_->GetQuote(ctx_, "porto-uno", q);
    ADD_FAILURE() << "quoted";
  } catch (const Error& e) {
    const auto* u = errors::As<UnavailableError>(e);
    ASSERT_NE(u, nullptr) << e.what();
    EXPECT_EQ(u->available_categories, std::vector<std::string>{"standard"});
  }
}

TEST_P(FlowTest, DetailsThenApprovalWithoutProvider) {
  Created made = booking_->Create(ctx_, "porto-uno", Input("key-details-1"));
  Tokens t{made.booking_token, ""};
  DetailsInput in;
  in.customer = {" Ada\t Maria ", "Rossi", "ADA@Example.org", "", " it", "de"};
  in.vessel.name = "Brezza";
  in.people_on_board = 501;
  in.expected_arrival_time = "07:30";
  // Every failing pair at once.
  try {
    booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    const auto* v = errors::As<auth::ValidationError>(e);
    ASSERT_NE(v, nullptr) << e.what();
    std::vector<std::string> got;
    for (const auto& f : v->fields) got.push_back(f.field + " " + f.code);
    EXPECT_EQ(got, (std::vector<std::string>{"customer.phone required",
                                             "people_on_board out_of_range",
                                             "expected_arrival_time invalid"}));
  }
  in.customer.phone = "333 1234567";
  in.people_on_board = 2;
  in.expected_arrival_time = "14:00";
  EXPECT_EQ(RulesOf([&] { booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in); }),
            (std::pair<std::string, std::string>{"consents", "texts_unpublished"}));
  EXPECT_EQ(Count("customers"), 1);  // the fixture's own

  // Documents: the type first, then the owner, then the size.
  DocumentUpload up{"gold_card", {}, "a.pdf", "application/pdf", "x"};
  EXPECT_EQ(RulesOf([&] { booking_->UploadDocument(ctx_, "porto-uno", made.booking_id, t, up); }),
            (std::pair<std::string, std::string>{"type", "invalid"}));
  up.type = "identity_card";
  EXPECT_EQ(RulesOf([&] { booking_->UploadDocument(ctx_, "porto-uno", made.booking_id, t, up); }),
            (std::pair<std::string, std::string>{"details", "missing"}));
  up.type = "insurance_policy";
  up.body.clear();
  ExpectErr([&] { booking_->UploadDocument(ctx_, "porto-uno", made.booking_id, t, up); },
            document::kErrInvalidFile);

  // Without details the payment cannot start.
  EXPECT_EQ(RulesOf([&] { booking_->StartPayment(ctx_, "porto-uno", made.booking_id, t, ""); }),
            (std::pair<std::string, std::string>{"details", "missing"}));

  // Published texts: an old version is refused, the current ones recorded.
  onlineconf::Service conf(onlineconf::Deps{.db = &db(), .clock = &clock_});
  conf.PublishText(ctx_, &owner_, marina_.ID(), "terms", "Termini v1", "");
  int64_t terms = conf.PublishText(ctx_, &owner_, marina_.ID(), "terms", "Termini", "").version;
  int64_t privacy =
      conf.PublishText(ctx_, &owner_, marina_.ID(), "privacy", "Privacy", "").version;
  in.consents = Consents{terms - 1, privacy, false, 0};
  ExpectErr([&] { booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in); },
            kErrTextOutdated);
  in.consents.terms_version = 0;
  ExpectErr([&] { booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in); },
            kErrConsentRequired);
  EXPECT_EQ(Count("customers"), 1);
  EXPECT_EQ(Count("consents"), 0);
  in.consents.terms_version = terms;
  Booking after = booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in);
  EXPECT_TRUE(after.details_complete);
  EXPECT_EQ(after.vessel.name, "Brezza");
  EXPECT_EQ(Count("customers"), 2);
  EXPECT_EQ(Count("consents"), 2);
  store::OnlineBooking row = store::GetOnlineBooking(ctx_, db(), marina_, made.booking_id);
  EXPECT_EQ(row.locale, "it");
  EXPECT_EQ(row.people_on_board, 2);
  // The contact is sealed under the booking's own context and opens again.
  EXPECT_EQ(row.contact_enc.find("ada@example.org"), std::string::npos);
  std::optional<Contact> contact = booking_->ContactOf(row);
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->first_name, "Ada Maria");
  EXPECT_EQ(contact->email, "ada@example.org");
  EXPECT_EQ(contact->country, "IT");
  store::OnlineBooking moved = row;
  moved.id = store::NewID();
  EXPECT_FALSE(booking_->ContactOf(moved));

  // Required documents still missing stop the payment unless they may follow later.
  if (!onlineconf::Load(ctx_, db(), marina_.ID(), org_id_).required_fields.documents.empty()) {
    EXPECT_EQ(
        RulesOf([&] { booking_->StartPayment(ctx_, "porto-uno", made.booking_id, t, ""); }),
        (std::pair<std::string, std::string>{"documents", "missing"}));
  }
  Settings([](onlineconf::Settings& s) { s.required_fields.documents_later = true; });

  // No provider, bookings allowed without one: the desk is asked, whatever the vessel.
  PayResult pay = booking_->StartPayment(ctx_, "porto-uno", made.booking_id, t,
                                         "https://evil.example/back");
  EXPECT_EQ(pay.status, "awaiting_approval");
  EXPECT_TRUE(pay.redirect_url.empty());
  EXPECT_TRUE(booking_->CheckStatusToken(made.booking_id, pay.status_token, now_));
  EXPECT_EQ(store::GetOnlineBooking(ctx_, db(), marina_, made.booking_id).approval_reason,
            "no_provider");
  // Again: nothing more happens; the details are frozen.
  EXPECT_EQ(booking_->StartPayment(ctx_, "porto-uno", made.booking_id, t, "").status,
            "awaiting_approval");
  ExpectErr([&] { booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in); },
            contract::kErrInvalidTransition);
}

// A booking taken to the desk: held, detailed, then sent for approval without a provider.
class DeskTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    Settings([](onlineconf::Settings& s) { s.required_fields.documents_later = true; });
    onlineconf::Service conf(onlineconf::Deps{.db = &db(), .clock = &clock_});
    terms_ = conf.PublishText(ctx_, &owner_, marina_.ID(), "terms", "Termini", "").version;
    privacy_ = conf.PublishText(ctx_, &owner_, marina_.ID(), "privacy", "Privacy", "").version;
  }
  // The contract id of a booking awaiting approval, the guest at `email`.
  std::string Awaiting(std::string key, std::string email) {
    Created made = booking_->Create(ctx_, "porto-uno", Input(std::move(key)));
    Tokens t{made.booking_token, ""};
    DetailsInput in;
    in.customer = {"Ada", "Rossi", std::move(email), "333 1234567", "IT", "it"};
    in.vessel.name = "Brezza";
    in.people_on_board = 2;
    in.consents = Consents{terms_, privacy_, false, 0};
    booking_->SubmitDetails(ctx_, "porto-uno", made.booking_id, t, in);
    EXPECT_EQ(booking_->StartPayment(ctx_, "porto-uno", made.booking_id, t, "").status,
              "awaiting_approval");
    return store::GetOnlineBooking(ctx_, db(), marina_, made.booking_id).contract_id;
  }
  int64_t terms_ = 0, privacy_ = 0;
};

TEST_P(DeskTest, ListDetailDecisionsAndExpiry) {
  const std::string first = Awaiting("desk-key-0001", "ada@example.org");

  Page page = booking_->List(ctx_, owner_, marina_.ID(), ListFilter{});
  ASSERT_EQ(page.items.size(), 1u);
  const Summary& s = page.items[0];
  EXPECT_EQ(s.contract_id, first);
  EXPECT_EQ(s.status, "awaiting_approval");
  EXPECT_EQ(s.approval_reason, "no_provider");
  EXPECT_EQ(s.category, "standard");
  EXPECT_EQ(s.loa_cm, 1000);
  EXPECT_EQ(s.channel_code, "");
  EXPECT_EQ(s.total, 18300);
  EXPECT_TRUE(page.next_cursor.empty());
  EXPECT_TRUE(booking_->List(ctx_, owner_, marina_.ID(), ListFilter{.status = "held"})
                  .items.empty());
  EXPECT_EQ(RulesOf([&] {
              booking_->List(ctx_, owner_, marina_.ID(), ListFilter{.cursor = "%%"});
            }),
            (std::pair<std::string, std::string>{"cursor", "invalid"}));

  // A booking that came through an outside channel is known by the channel's reservation.
  ExpectErr([&] { booking_->ChannelOfContract(ctx_, db(), marina_, first); }, store::kErrNotFound);
  db().Exec(ctx_,
            "INSERT INTO channel_reservations (id, marina_id, channel_code, external_ref, "
            "contract_id, status, payload_sha256, created_at, updated_at) VALUES "
            "(?, ?, 'demo', 'R-1', ?, 'booked', 'x', ?, ?)",
            {store::NewID(), marina_.ID(), first, now_, now_});
  EXPECT_EQ(booking_->ChannelOfContract(ctx_, db(), marina_, first), "demo");
  ExpectErr([&] { booking_->ChannelOfContract(ctx_, db(), marina_, "not-an-id"); },
            store::kErrNotFound);

  // The contact only for who may read customers.
  Detail d = booking_->GetDetail(ctx_, owner_, marina_.ID(), first);
  ASSERT_TRUE(d.contact);
  EXPECT_EQ(d.contact->email, "ada@example.org");
  EXPECT_EQ(d.payment.state, "none");
  EXPECT_EQ(d.consents.size(), 2u);
  EXPECT_EQ(d.people_on_board, 2);
  auth::Principal desk = owner_;
  desk.grants = {{org_id_, marina_.ID(), auth::Role::kDock}};
  if (desk.Can(org_id_, marina_.ID(), auth::Permission::kTransitsDesk) &&
      !desk.Can(org_id_, marina_.ID(), auth::Permission::kCustomersRead)) {
    EXPECT_FALSE(booking_->GetDetail(ctx_, desk, marina_.ID(), first).contact);
  }
  ExpectErr([&] { booking_->GetDetail(ctx_, owner_, marina_.ID(), store::NewID()); },
            auth::kErrNotFound);

  // Approval without a provider records it; the transit still awaits the office.
  ExpectErr([&] { booking_->Approve(ctx_, owner_, marina_.ID(), first, d.version + 1); },
            contract::kErrVersionMismatch);
  Detail approved = booking_->Approve(ctx_, owner_, marina_.ID(), first, d.version);
  EXPECT_EQ(approved.status, "awaiting_approval");
  EXPECT_EQ(approved.approved_at, now_);
  EXPECT_EQ(approved.approved_by_user_id, user_id_);

  // The expiry: exactly at the deadline nothing goes; a second later the unapproved one does,
  // never the approved one.
  const std::string second = Awaiting("desk-key-0002", "bea@example.org");
  Time deadline = store::OnlineBookingByContract(ctx_, db(), marina_, second).approval_deadline;
  clock_.Set(deadline);
  booking_->RunApprovalExpiry(ctx_);
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, second).status, "awaiting_approval");
  clock_.Set(deadline + 1s);
  booking_->RunApprovalExpiry(ctx_);
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, second).status, "cancelled");
  EXPECT_EQ(store::OnlineBookingByContract(ctx_, db(), marina_, second).reject_reason,
            "approval_timeout");
  EXPECT_EQ(store::GetContract(ctx_, db(), marina_, first).status, "awaiting_approval");
  booking_->RunApprovalExpiry(ctx_);  // nothing left: no error

  // A rejection with a reason of blanks; a second one meets the cancelled transit.
  clock_.Set(now_);
  const std::string third = Awaiting("desk-key-0003", "cleo@example.org");
  Detail t = booking_->GetDetail(ctx_, owner_, marina_.ID(), third);
  Detail rejected = booking_->Reject(ctx_, owner_, marina_.ID(), third, t.version, "   ", false);
  EXPECT_EQ(rejected.status, "cancelled");
  EXPECT_EQ(rejected.reject_reason, "rejected");
  ExpectErr([&] { booking_->Reject(ctx_, owner_, marina_.ID(), third, 0, "", false); },
            contract::kErrInvalidTransition);
  ExpectErr([&] { booking_->SendPaymentLink(ctx_, owner_, marina_.ID(), third, 0); },
            contract::kErrInvalidTransition);
  // Without online collection the capture job does nothing.
  booking_->RunCaptureRetry(ctx_);
}

TEST(BookingText, NamesReturnAddressesAndDates) {
  struct Case {
    std::string in;
    std::string want;
    bool ok;
  };
  const Case names[] = {
      {"  Ada \t Maria ", "Ada Maria", true},
      {"", "", false},
      {std::string(100, 'a'), std::string(100, 'a'), true},
      {std::string(101, 'a'), std::string(101, 'a'), false},
  };
  for (const Case& c : names) {
    EXPECT_EQ(CleanName(c.in, 100), (std::pair<std::string, bool>{c.want, c.ok})) << c.in;
  }
  // 100 accented letters are 100 characters, not 200 bytes.
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\u00e8";
  EXPECT_TRUE(CleanName(accented, 100).second);

  store::Marina m;
  m.allowed_embed_origins = store::Strings{};
  m.allowed_embed_origins.push_back("https://embed.example");
  m.allowed_embed_origins.push_back("http://local.example:8080");
  const std::pair<std::string_view, std::string> returns[] = {
      {"https://embed.example/page?a=1", "https://embed.example/page?a=1"},
      {" http://local.example:8080/x ", "http://local.example:8080/x"},
      {"http://embed.example/page", ""},
      {"https://embed.example:444/page", ""},
      {"https://EVIL.example/page", ""},
      {"javascript:alert(1)", ""},
      {"not a url", ""},
      {"https://user:pass@embed.example/page", ""},
      {"https://user@embed.example/page", ""},
      {"https://@embed.example/page", ""},
      {"http://a:b@local.example:8080/x", ""},
  };
  for (const auto& [in, want] : returns) EXPECT_EQ(AllowedReturnTo(m, in), want) << in;

  // The return addresses: no double slash, keys in order, the page only when accepted.
  Service svc(Deps{.base_url = "https://porto.example//"});
  MarinaCtx mc;
  mc.m.slug = "porto-uno";
  EXPECT_EQ(svc.ReturnURL(mc, "b-1", "17.abc", "", false),
            "https://porto.example/b/porto-uno/r/b-1#st=17.abc");
  EXPECT_EQ(svc.ReturnURL(mc, "b-1", "17.abc", "https://embed.example/p?x=1 2", true),
            "https://porto.example/b/porto-uno/r/b-1#cancelled=1&rt=https%3A%2F%2Fembed.example"
            "%2Fp%3Fx%3D1+2&st=17.abc");

  EXPECT_EQ(DisplayDate(calendar::Parse("2025-06-01"), "it"), "01/06/2025");
  EXPECT_EQ(DisplayDate(calendar::Parse("2025-06-01"), "en"), "2025-06-01");
  EXPECT_EQ(DisplayDate(calendar::Date{}, "it"), "");
}

VORLO_DB_SUITE(FlowTest);
VORLO_DB_SUITE(DeskTest);

}  // namespace
}  // namespace vorlo::booking
