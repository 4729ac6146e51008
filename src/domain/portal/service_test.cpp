// The customer portal on both engines: login requests and their mail de-duplication, login and
// booking links, session life and idle expiry, sign-out, booking links of a transit and the
// clean-up; the limiter and the address match as tables.
#include "domain/portal/service.h"

#include <gtest/gtest.h>

#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/booking/expect_test.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/notify/service.h"
#include "domain/portal/errors.h"
#include "store/portal.h"

namespace vorlo::portal {
namespace {

using namespace std::chrono_literals;
using booking::testing::ExpectErr;

TEST(EmailLimiter, FiveInAnyFifteenMinutesAndRefusalsNotCounted) {
  EmailLimiter l;
  Time t0 = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(l.Allow("m|a", t0 + std::chrono::minutes(i))) << i;
  EXPECT_FALSE(l.Allow("m|a", t0 + 10min));
  EXPECT_FALSE(l.Allow("m|a", t0 + 14min));
  EXPECT_TRUE(l.Allow("m|b", t0 + 14min));  // another key counts apart
  // The first instant has left the window; the refused ones never counted.
  EXPECT_TRUE(l.Allow("m|a", t0 + 15min + 1us));
  EXPECT_FALSE(l.Allow("m|a", t0 + 15min + 2us));
}

TEST(EmailLimiter, SweepsOnlyStaleKeys) {
  EmailLimiter l;
  Time t0 = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1));
  for (size_t i = 0; i < kLimiterSweepAt - 1; ++i) l.Allow("old" + std::to_string(i), t0);
  l.Allow("live", t0 + 10min);
  EXPECT_EQ(l.size(), kLimiterSweepAt);
  // At the size limit the stale keys go, the live one stays.
  EXPECT_TRUE(l.Allow("new", t0 + 20min));
  EXPECT_EQ(l.size(), 2u);
}

TEST(EmailLimiter, SweepsTheKeysThatLeftTheWindowAmongLiveOnes) {
  EmailLimiter l;
  Time t0 = Time(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1));
  // A key a second: at the size limit those of the first 9,100 seconds have left the window.
  for (size_t i = 0; i < kLimiterSweepAt; ++i) {
    EXPECT_TRUE(l.Allow("k" + std::to_string(i), t0 + std::chrono::seconds(i)));
  }
  EXPECT_EQ(l.size(), kLimiterSweepAt - 9100);
  // Below the limit nothing is swept; a kept key goes on counting.
  const Time t = t0 + std::chrono::seconds(kLimiterSweepAt);
  EXPECT_TRUE(l.Allow("other", t));
  EXPECT_EQ(l.size(), kLimiterSweepAt - 9100 + 1);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(l.Allow("k9101", t)) << i;
  EXPECT_FALSE(l.Allow("k9101", t));
}

TEST(HasEmail, Table) {
  struct Case {
    std::string_view stored;
    bool want;
  };
  const Case cases[] = {
      {R"([{"label":"","value":"  Anna@Example.ORG "}])", true},
      {R"([{"value":"not an address"},{"value":"anna@example.org"}])", true},
      {R"([{"value":"other@example.org"}])", false},
      {R"([{"value":5}])", false},
      {"not json", false},
      {"{}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasEmail(c.stored, "anna@example.org"), c.want) << c.stored;
}

TEST(WellFormedToken, Table) {
  std::string ok = crypto::RandomBase32(52);
  EXPECT_TRUE(WellFormedToken(ok));
  EXPECT_FALSE(WellFormedToken(ok.substr(0, 51)));
  EXPECT_FALSE(WellFormedToken(ok + "A"));
  std::string hyphen = ok;
  hyphen[10] = '-';
  EXPECT_FALSE(WellFormedToken(hyphen));
}

class PortalTest : public contract::testing::TransitFixture {
 protected:
  void SetUp() override {
    TransitFixture::SetUp();
    // The customer is found by the folded search text the registry keeps.
    db().Exec(ctx_, "UPDATE customers SET search_text = ? WHERE id = ?",
              {"anna rossi anna@example.org", customer_});
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, keys_, std::make_shared<notify::LogTransport>(log::Logger()),
        "https://porto.example", log::Logger());
    portal_ = std::make_unique<Service>(Deps{.db = &db(),
                                             .clock = &clock_,
                                             .notify = mail_.get(),
                                             .base_url = "https://porto.example//"});
  }
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql))->Int(0); }
  // A link row for a known token, as the portal would write it.
  std::string AddLink(std::string_view kind, Time expires, std::string contract_id = "") {
    std::string token = crypto::RandomBase32(52);
    store::CustomerPortalLink l;
    l.id = store::NewID();
    l.marina_id = marina_.ID();
    l.customer_id = customer_;
    l.kind = std::string(kind);
    l.contract_id = std::move(contract_id);
    l.token_hash = crypto::SHA256Hex(token);
    l.expires_at = expires;
    l.created_at = now_;
    store::InsertPortalLink(ctx_, db(), l);
    return token;
  }
  Time LastSeen(std::string_view token) {
    return store::PortalSessionByHash(ctx_, db(), crypto::SHA256Hex(token)).row.last_seen_at;
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::unique_ptr<notify::Service> mail_;
  std::unique_ptr<Service> portal_;
};

TEST_P(PortalTest, LoginRequestsAnswerAlikeAndMailOncePerBucket) {
  auto refused = Refusal([&] { portal_->RequestLink(ctx_, "porto-uno", "no address", "", "", ""); });
  EXPECT_EQ(refused, std::vector<std::string>{"email/invalid"});
  ExpectErr([&] { portal_->RequestLink(ctx_, "nowhere", "anna@example.org", "", "", ""); },
            kErrPortalLinkInvalid);

  // Without a transit the customer gets nothing, and the answer is the same.
  portal_->RequestLink(ctx_, "porto-uno", "anna@example.org", "", "", "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_links"), 0);
  HeldTransit(0);
  portal_->RequestLink(ctx_, "porto-uno", "unknown@example.org", "", "", "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 0);

  // Upper case and blanks still match; a second request in the same ten minutes keeps one
  // mail and one link.
  portal_->RequestLink(ctx_, "porto-uno", " ANNA@example.org", "en", "", "");
  portal_->RequestLink(ctx_, "porto-uno", "anna@example.org", "", "", "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_links WHERE kind = 'login'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'portal_login'"), 1);
  // Only the hash is stored.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_links WHERE LENGTH(token_hash) = 64"), 1);

  // The next bucket mails again.
  clock_.Advance(10min);
  portal_->RequestLink(ctx_, "porto-uno", "anna@example.org", "", "", "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'portal_login'"), 2);
  // Past the limiter's five in 15 minutes nothing more is looked at.
  clock_.Advance(10min);
  for (int i = 0; i < 3; ++i) portal_->RequestLink(ctx_, "porto-uno", "anna@example.org", "", "", "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'portal_login'"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_links"), 3);
}

TEST_P(PortalTest, LoginLinkOpensOnceAndSessionsEnd) {
  std::string login = AddLink("login", now_ + 30min);
  ExpectErr([&] { portal_->OpenSession(ctx_, "porto-due", login); }, kErrPortalLinkInvalid);
  std::string lower = login;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ExpectErr([&] { portal_->OpenSession(ctx_, "porto-uno", lower); }, kErrPortalLinkInvalid);
  Session s = portal_->OpenSession(ctx_, "porto-uno", login);
  EXPECT_EQ(s.token.size(), 52u);
  EXPECT_EQ(s.expires_at, now_ + std::chrono::hours(24 * 7));
  ExpectErr([&] { portal_->OpenSession(ctx_, "porto-uno", login); }, kErrPortalLinkInvalid);

  // A login link opened after its 30 minutes.
  std::string late = AddLink("login", now_ + 30min);
  clock_.Advance(30min);
  ExpectErr([&] { portal_->OpenSession(ctx_, "porto-uno", late); }, kErrPortalLinkInvalid);

  Principal p = portal_->Resolve(ctx_, "porto-uno", s.token);
  EXPECT_EQ(p.customer_id, customer_);
  EXPECT_EQ(p.scope.ID(), marina_.ID());
  ExpectErr([&] { portal_->Resolve(ctx_, "porto-due", s.token); }, kErrPortalLinkInvalid);

  // Touched at most once a minute.
  Time seen = LastSeen(s.token);
  clock_.Advance(59s);
  portal_->Resolve(ctx_, "porto-uno", s.token);
  EXPECT_EQ(LastSeen(s.token), seen);
  clock_.Advance(1s);
  portal_->Resolve(ctx_, "porto-uno", s.token);
  EXPECT_EQ(LastSeen(s.token), seen + 60s);

  // Eight idle hours end it.
  clock_.Advance(8h);
  ExpectErr([&] { portal_->Resolve(ctx_, "porto-uno", s.token); }, kErrPortalLinkInvalid);

  // Sign-out: the token is dead, a second sign-out refused.
  std::string again = AddLink("login", store::UTC(clock_.Now()) + 30min);
  Session s2 = portal_->OpenSession(ctx_, "porto-uno", again);
  portal_->CloseSession(ctx_, "porto-uno", s2.token);
  ExpectErr([&] { portal_->Resolve(ctx_, "porto-uno", s2.token); }, kErrPortalLinkInvalid);
  ExpectErr([&] { portal_->CloseSession(ctx_, "porto-uno", s2.token); }, kErrPortalLinkInvalid);

  // A merged customer stops resolving at once.
  std::string third = AddLink("login", store::UTC(clock_.Now()) + 30min);
  Session s3 = portal_->OpenSession(ctx_, "porto-uno", third);
  db().Exec(ctx_, "UPDATE customers SET anonymized_at = ? WHERE id = ?", {now_, customer_});
  ExpectErr([&] { portal_->Resolve(ctx_, "porto-uno", s3.token); }, kErrPortalLinkInvalid);
}

TEST_P(PortalTest, BookingLinksOfTheTransitAndCleanup) {
  store::Contract c = HeldTransit(0);  // ends on 4 July 2025
  for (std::string other : {store::NewID(), std::string()}) {
    try {
      db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
        portal_->IssueBookingLinkTx(cx, tx, marina_, other, c.id);
      });
      ADD_FAILURE() << "issued for another customer";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "portal: booking link for a customer that is not the transit's");
    }
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_links"), 0);

  std::string token = db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    return portal_->IssueBookingLinkTx(cx, tx, marina_, customer_, c.id);
  });
  store::CustomerPortalLink l =
      store::PortalLinkByHash(ctx_, db(), crypto::SHA256Hex(token)).row;
  // Midnight of 3 August in Rome (the 4th of July plus 30 days), in UTC.
  EXPECT_EQ(l.expires_at, Time(std::chrono::sys_days(std::chrono::year(2025) / 8 / 2) + 22h));
  EXPECT_EQ(portal_->LinkURL("porto-uno", token), "https://porto.example/b/porto-uno/a#t=" + token);
  // Reusable.
  portal_->OpenSession(ctx_, "porto-uno", token);
  portal_->OpenSession(ctx_, "porto-uno", token);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_sessions"), 2);

  // Issued long after the stay: 30 days from now.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year(2025) / 9 / 20)));
  std::string late = db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    return portal_->IssueBookingLinkTx(cx, tx, marina_, customer_, c.id);
  });
  EXPECT_EQ(store::PortalLinkByHash(ctx_, db(), crypto::SHA256Hex(late)).row.expires_at,
            Time(std::chrono::sys_days(std::chrono::year(2025) / 10 / 20)));

  // Clean-up keeps what expired less than a week ago.
  clock_.Set(now_);
  AddLink("login", now_ - std::chrono::hours(24 * 8));
  AddLink("login", now_ - std::chrono::hours(24 * 6));
  int64_t before = Count("SELECT COUNT(*) FROM customer_portal_links");
  portal_->Cleanup(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customer_portal_links"), before - 1);
}

VORLO_DB_SUITE(PortalTest);

}  // namespace
}  // namespace vorlo::portal
