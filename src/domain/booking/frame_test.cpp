/*
 * Checks tokens, refusals, amounts due and small helpers of the booking frame, partly against a
 * database and partly on plain values. The database tests share a fixture whose setup opens
 * booking on the marinas and adds a vessel; its helper then inserts a contract and a booking that
 * refers to it. Tests compute tokens from that booking and present them, altered or whole, to the
 * service. Time comes from the fixture's clock, so a test that moves it must set it back before
 * checks that rely on the usual time. Refusals are compared by error, because differing causes
 * must look alike to the guest.
 */
#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "domain/booking/expect_test.h"
#include "domain/booking/service.h"
#include "domain/event/testing_test.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"

namespace vorlo::booking {
namespace {

using namespace std::chrono_literals;
using testing::ExpectErr;
using testing::RulesOf;


class FrameTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base setup runs first because everything after it uses the database. The update has no
    // WHERE clause, so the second marina also starts with booking open and in the Rome zone.
    DBTest::SetUp();
    db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ?, timezone = 'Europe/Rome'",
              {true});
    svc_ = New(keys_);
    vessel_ = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, 'Maestrale', 1200, 400, ?, ?)",
              {vessel_, marina_.ID(), now_, now_});
  }
  // The key ring is a parameter so that a test can set a second service with other keys on the
  // same database and clock.
  std::unique_ptr<Service> New(const crypto::KeyRing& keys) {
    return std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .keys = keys});
  }
  // A transit of the marina ending on `ends_on` with its online booking.
  store::OnlineBooking Booking(calendar::Date ends_on, std::string channel = "online",
                               std::string policy = "{}") {
    store::Contract c;
    // The contract is inserted before the booking, which stores its id. The running number gives
    // each contract of a test a different one, and the default policy "{}" means no online
    // snapshot.
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "transit";
    c.number = ++numbers_;
    c.year = 2025;
    c.status = "held";
    c.vessel_id = vessel_;
    c.starts_on = ends_on.AddDays(-2);
    c.ends_on = ends_on;
    c.channel = channel;
    c.policy = store::JSON(policy);
    c.created_at = c.updated_at = now_;
    store::InsertContract(ctx_, db(), c);
    store::OnlineBooking b;
    b.id = store::NewID();
    b.marina_id = marina_.ID();
    b.contract_id = c.id;
    b.channel = channel;
    // The reference comes from the service under test, so svc_ must be set before this helper is
    // called.
    b.reference = svc_->NewReference(ctx_, db(), marina_);
    b.token_nonce = NewNonce();
    b.created_at = b.updated_at = now_;
    store::InsertOnlineBooking(ctx_, db(), b);
    return b;
  }

  // A new random ring for each test, so no expectation may name a fixed token text.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<Service> svc_;
  std::string vessel_;
  int64_t numbers_ = 0;
};

TEST_P(FrameTest, BookingTokensAreCaseAndBlankTolerantAndKeyed) {
  store::OnlineBooking b = Booking(calendar::Date::FromCivil(2025, 6, 20));
  std::string token = svc_->BookingToken(b.id, b.token_nonce);
  // 32 bytes are 256 bits; at 5 bits a character that needs 51.2, hence 52 characters without
  // padding.
  EXPECT_EQ(token.size(), 52u);
  EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  std::string upper = token;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string changed = token;
  // The replacement depends on the old character so that the text really changes: an 'a' becomes
  // 'b', anything else becomes 'a'.
  changed[10] = changed[10] == 'a' ? 'b' : 'a';
  struct Case {
    std::string presented;
    bool ok;
  };
  const Case cases[] = {
      {token, true},  {upper, true},           {" " + token + "\n", true},
      {changed, false}, {token.substr(1), false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svc_->CheckBookingToken(&b, c.presented), c.ok) << "[" << c.presented << "]";
  }
  EXPECT_FALSE(svc_->CheckBookingToken(nullptr, token));
  // Another nonce, or a rotated key ring, gives another token.
  store::OnlineBooking other = b;
  // The id stays the same, so the refusal rests on the nonce alone.
  other.token_nonce = NewNonce();
  EXPECT_FALSE(svc_->CheckBookingToken(&other, token));
  crypto::KeyRing rotated = crypto::ParseKeyRing(crypto::GenerateKey());
  EXPECT_FALSE(New(rotated)->CheckBookingToken(&b, token));
  // Without a key ring no token is made, and none passes.
  auto bare = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_});
  // Making a token throws without keys, while checking one answers false, so a guest's request is
  // refused rather than failed.
  EXPECT_THROW(bare->BookingToken(b.id, b.token_nonce), Error);
  EXPECT_FALSE(bare->CheckBookingToken(&b, token));
}

TEST_P(FrameTest, StatusTokensHoldUntilTheSecondWrittenInThem) {
  std::string id = store::NewID();
  Time until = now_ + 1h;
  std::string token = svc_->StatusToken(id, until);
  int64_t secs = std::chrono::floor<std::chrono::seconds>(until.time_since_epoch()).count();
  // Stops the test here if the readable part is not the expiry, since the cases below are cut at
  // the dot.
  ASSERT_EQ(token.substr(0, token.find('.')), std::to_string(secs));
  // Claims a minute more but keeps the old MAC. The time itself would pass, so the refusal shows
  // that the MAC covers it.
  std::string moved = std::to_string(secs + 60) + token.substr(token.find('.'));
  // The last microsecond of the written second, which must still pass; the next case is one second
  // on and must fail.
  Time at_second = Time(std::chrono::seconds(secs)) + 999999us;
  struct Case {
    std::string presented;
    Time now;
    bool ok;
  };
  // Blanks are not treated alike: the seconds are parsed before trimming, so a leading blank fails
  // and a trailing one passes.
  const Case cases[] = {
      {token, now_, true},
      {token, at_second, true},
      {token, Time(std::chrono::seconds(secs + 1)), false},
      {" " + token, now_, false},
      {token + " ", now_, true},
      {moved, now_, false},
      {token.substr(token.find('.') + 1), now_, false},
      {"x." + token.substr(token.find('.') + 1), now_, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svc_->CheckStatusToken(id, c.presented, c.now), c.ok) << "[" << c.presented << "]";
  }
  // The token is genuine and in time but was made for another booking's id.
  EXPECT_FALSE(svc_->CheckStatusToken(store::NewID(), token, now_));
}

TEST_P(FrameTest, MarinaAndBookingRefusalsLookTheSame) {
  EXPECT_EQ(svc_->Resolve(ctx_, "porto-uno", false).scope.ID(), marina_.ID());
  EXPECT_EQ(svc_->Resolve(ctx_, "porto-uno", false).loc->Name(), "Europe/Rome");
  for (std::string_view slug : {"no-such-marina", "Porto Uno", "b", "porto-due"}) {
    // The second marina is switched off just before its turn, so this case meets a marina that
    // exists but is closed.
    if (slug == "porto-due") {
      db().Exec(ctx_, "UPDATE marinas SET booking_enabled = ? WHERE id = ?", {false, other_.ID()});
    }
    ExpectErr([&] { svc_->Resolve(ctx_, slug, false); }, kErrLinkInvalid);
  }
  // Switched off: still there for the configuration and the status of earlier bookings.
  EXPECT_EQ(svc_->Resolve(ctx_, "porto-due", true).scope.ID(), other_.ID());
  // The zone name is unknown, so the marina must still resolve, with UTC in its place.
  db().Exec(ctx_, "UPDATE marinas SET timezone = 'Mars/Olympus' WHERE id = ?", {other_.ID()});
  EXPECT_EQ(svc_->Resolve(ctx_, "porto-due", true).loc->Name(), "UTC");

  MarinaCtx mc = svc_->Resolve(ctx_, "porto-uno", false);
  // Tokens hold until midnight, marina time, 30 days after the last day.
  store::OnlineBooking b = Booking(calendar::Date::FromCivil(2025, 7, 1));
  std::string token = svc_->BookingToken(b.id, b.token_nonce);
  auto [got, contract] = svc_->LoadBooking(ctx_, db(), mc, b.id, false, token, "");
  EXPECT_EQ(got.id, b.id);
  EXPECT_EQ(contract.id, b.contract_id);
  Time end = TokenValidUntil(calendar::Date::FromCivil(2025, 7, 1), mc.loc.get());
  EXPECT_EQ(end, calendar::Date::FromCivil(2025, 7, 31).Time(mc.loc.get()));
  // One microsecond before the limit the booking loads; at the limit itself it is refused.
  clock_.Set(end - 1us);
  svc_->LoadBooking(ctx_, db(), mc, b.id, false, token, "");
  clock_.Set(end);
  ExpectErr([&] { svc_->LoadBooking(ctx_, db(), mc, b.id, false, token, ""); }, kErrLinkInvalid);
  // Left at the limit, the clock would have every later load refused as expired, and the refusals
  // below would prove nothing.
  clock_.Set(now_);

  // The status token counts only where it is allowed.
  std::string status = svc_->StatusToken(b.id, now_ + 1h);
  EXPECT_EQ(svc_->LoadBooking(ctx_, db(), mc, b.id, true, "", status).first.id, b.id);
  ExpectErr([&] { svc_->LoadBooking(ctx_, db(), mc, b.id, false, "", status); }, kErrLinkInvalid);

  // Unknown or malformed ids, another marina's booking and channel bookings are refused alike.
  store::OnlineBooking ext = Booking(calendar::Date::FromCivil(2025, 7, 1), "external");
  MarinaCtx other = svc_->Resolve(ctx_, "porto-due", true);
  struct Case {
    const MarinaCtx* mc;
    std::string id;
    std::string token;
  };
  // Each case breaks one thing. The first two have no such booking, the third has the right token
  // under the wrong marina, and the last has its own valid token, so the channel alone refuses it.
  const Case cases[] = {
      {&mc, store::NewID(), token},
      {&mc, "not-a-uuid", token},
      {&other, b.id, token},
      {&mc, ext.id, svc_->BookingToken(ext.id, ext.token_nonce)},
  };
  for (const Case& c : cases) {
    ExpectErr([&] { svc_->LoadBooking(ctx_, db(), *c.mc, c.id, true, c.token, ""); },
              kErrLinkInvalid);
  }
}

TEST(BookingFrame, DueNowFollowsTheSnapshot) {
  auto contract = [](int64_t total, int64_t deposit, std::string policy) {
    store::Contract c;
    c.total_cents = total;
    c.deposit_cents = deposit;
    c.policy = store::JSON(std::move(policy));
    return c;
  };
  // 3000 basis points are 30 percent; the text below uses a single basis point to reach amounts
  // under one cent.
  const std::string deposit30 =
      R"({"online":{"cancellation_tiers":[],"payment_mode":"deposit","deposit_bp":3000,)"
      R"("refund_as":"refund","reveal_berth":"never"}})";
  const std::string deposit1 =
      R"({"online":{"cancellation_tiers":[],"payment_mode":"deposit","deposit_bp":1,)"
      R"("refund_as":"refund","reveal_berth":"never"}})";
  struct Case {
    store::Contract c;
    int64_t want;
  };
  // 30 percent of 10001 is 3000.3 and gives 3000, while one basis point of 10 is 0.001 and is
  // raised to 1. A negative total gives 0, a stored deposit above the total is cut to the total,
  // and a policy that is no JSON asks for everything.
  const Case cases[] = {
      {contract(5000, 0, "{}"), 5000},
      {contract(0, 0, "{}"), 0},
      {contract(-10, 0, deposit30), 0},
      {contract(10001, 0, deposit30), 3000},
      {contract(10000, 20000, deposit30), 10000},
      {contract(10, 0, deposit1), 1},
      {contract(700, 0, "not json"), 700},
  };
  for (const Case& c : cases) EXPECT_EQ(DueNow(c.c), c.want) << c.c.policy.bytes();
  // An empty object is valid JSON but has no online part, which must read as no policy.
  EXPECT_FALSE(SnapshotPolicy(contract(1, 0, "{}")));
  EXPECT_TRUE(SnapshotTiers(contract(1, 0, "{}")).empty());
}

TEST(BookingFrame, NamesDaysAndRandomTexts) {
  EXPECT_EQ(NameOf(R"({"it":"Posto","en":"Berth"})"), (Name{"Posto", "Berth"}));
  EXPECT_EQ(NameOf(R"({"it":"Posto"})"), (Name{"Posto", ""}));
  EXPECT_EQ(NameOf("{not json"), Name{});
  auto rome = calendar::LoadLocation("Europe/Rome");
  EXPECT_EQ(ArrivalDayEnd(calendar::Date::FromCivil(2025, 6, 20), rome.get()),
            calendar::Date::FromCivil(2025, 6, 21).Time(rome.get()) - 1min);
  // The expected side passes null to the date directly, so this also holds the date's own reading
  // of null to UTC.
  EXPECT_EQ(ArrivalDayEnd(calendar::Date::FromCivil(2025, 6, 20), nullptr),
            calendar::Date::FromCivil(2025, 6, 21).Time(nullptr) - 1min);
  std::string ref = RandomString(8, kReferenceAlphabet);
  EXPECT_EQ(ref.size(), 8u);
  EXPECT_EQ(ref.find_first_not_of(kReferenceAlphabet), std::string::npos);
  std::string nonce = NewNonce();
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The widely published SHA-256 test value for "abc", which fixes both the algorithm and the
  // lower-case hex form.
  EXPECT_EQ(SHA256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// TEST_P bodies run through an instantiated suite, unlike the plain TEST cases above.
VORLO_DB_SUITE(FrameTest);

}  // namespace
}  // namespace vorlo::booking
