/*
 * Checks the link service end to end: tokens are created in a transaction, opened through the
 * service, and the stored rows are then read back by token hash. MagicLinkTest runs on the tenancy
 * fixture, whose parameter is the store kind, with a clock the tests can move. Since creation
 * refuses an expiry that has passed, the tests reach expired links by moving that clock or by
 * writing rows directly. A last plain test builds a service without a database, for what must be
 * decided before one is needed.
 */
#include "domain/magiclink/magiclink.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "crypto/secret.h"
#include "domain/marina/tenancy_fixture_test.h"

namespace vorlo::magiclink {
namespace {

using namespace std::chrono_literals;

// Passes only for kErrInvalidLink: a call that returns is a failure, another Error fails the check
// and shows its text, and other exceptions escape to the test.
void ExpectInvalidLink(const std::function<void()>& fn, std::string_view what) {
  try {
    fn();
    ADD_FAILURE() << what << ": resolved";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidLink)) << what << ": " << e.what();
  }
}

class MagicLinkTest : public tenancytest::TenancyDBTest {
 protected:
  void SetUp() override {
    TenancyDBTest::SetUp();
    svc_ = std::make_unique<Service>(
        Deps{&db(), &clock_, "https://porto.example//", capture_.logger()});
    cust_a_ = AddCustomer(marina_);
    cust_b_ = AddCustomer(marina_);
  }
  std::string Create(std::string_view purpose, std::string_view subject, std::string_view customer,
                     Time expires) {
    // Returns the token, which cannot be read back later because the table keeps only its hash.
    // The subject type is "quote" whatever the purpose, so a revocation must name "quote" too.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->CreateTx(c, tx, marina_, purpose, "quote", subject, customer, expires).first;
    });
  }
  int64_t Uses(std::string_view token) {
    return Count("SELECT use_count FROM access_links WHERE token_hash = ?",
                 {crypto::SHA256Hex(token)});
  }

  log::Capture capture_;
  // Declared after capture_, so it is destroyed before the capture its logger writes to.
  std::unique_ptr<Service> svc_;
  // Subjects and customers are row ids.
  const std::string q1_ = store::NewID(), q2_ = store::NewID(), s1_ = store::NewID();
  std::string cust_a_, cust_b_;
};

TEST_P(MagicLinkTest, CreateResolveAndRevoke) {
  const Time exp = now_ + 24h;
  std::string first = Create("quote", q1_, "", exp);
  EXPECT_TRUE(WellFormedToken(first));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links WHERE token_hash = ?",
                  {crypto::SHA256Hex(first)}),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links WHERE token_hash = ?", {first}), 0);
  Link l = svc_->ResolvePurpose(ctx_, "porto-uno", first, "quote");
  EXPECT_EQ(l.subject_id, q1_);
  EXPECT_EQ(l.marina_id, marina_.ID());
  EXPECT_EQ(l.expires_at, exp);
  EXPECT_EQ(Uses(first), 1);

  // Refusals all read alike; none of them records a use.
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-due", first); }, "other slug");
  ExpectInvalidLink([&] { svc_->ResolvePurpose(ctx_, "porto-uno", first, "renewal"); },
                    "other purpose");
  // Has the right length and alphabet, so it passes the form check and is refused only by the
  // lookup.
  std::string unknown(kTokenLength, 'A');
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", unknown); }, "unknown token");
  // One use comes from the successful opening and one from the wrong-purpose attempt; the wrong
  // slug and the unknown token added none.
  EXPECT_EQ(Uses(first), 2);  // the purpose check comes after the use is recorded

  // A newer link for the subject revokes the older one.
  std::string second = Create("quote", q1_, "", exp);
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", first); }, "revoked");
  EXPECT_NO_THROW(svc_->Resolve(ctx_, "porto-uno", second));

  // With a customer only that customer's links go; RevokeTx takes every customer's.
  std::string a = Create("signature", s1_, cust_a_, exp);
  std::string b = Create("signature", s1_, cust_b_, exp);
  // Same subject and customer as a, so a is revoked while b, for the other customer, stays open.
  std::string a2 = Create("signature", s1_, cust_a_, exp);
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", a); }, "same customer");
  EXPECT_NO_THROW(svc_->Resolve(ctx_, "porto-uno", b));
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->RevokeTx(c, tx, marina_, "signature", "quote", s1_);
  });
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", b); }, "revoked b");
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", a2); }, "revoked a2");

  // Expiry: one equal to now is refused at creation; at the expiry instant the link is dead.
  auto create_err = [&](std::string_view purpose, std::string_view subject, Time t) {
    // Gives the text "created" when nothing is thrown, so a missing refusal shows up as a plain
    // mismatch.
    try {
      Create(purpose, subject, "", t);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("created");
  };
  EXPECT_EQ(create_err("quote", q2_, now_), "magiclink: expiry in the past");
  EXPECT_EQ(create_err("Quote", q2_, exp), "magiclink: invalid link request");
  EXPECT_EQ(create_err("quote", "", exp), "magiclink: invalid link request");
  // Comes last because it ends every link made above with exp. The second link was not touched by
  // the refused creations, which named q2_ or no subject, so expiry alone explains this refusal.
  clock_.Set(exp);
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", second); }, "at expiry");
}

// Links for many customers at once revoke what CreateTx would, and nothing else.
TEST_P(MagicLinkTest, CustomersLinksTogetherReplaceEachCustomersOwn) {
  const Time exp = now_ + 24h;
  auto one = [&](std::string_view purpose, const std::string& customer) {
    // Subject and customer are the same id, the shape CreateForCustomersTx gives its links, so
    // such a link counts as the customer's own.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->CreateTx(c, tx, marina_, purpose, "customer", customer, customer, exp).first;
    });
  };
  auto many = [&](std::string_view purpose, const std::vector<std::string>& customers,
                  Time expires) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->CreateForCustomersTx(c, tx, marina_, purpose, customers, expires);
    });
  };
  std::string old_a = one(kPurposeUnsubscribe, cust_a_);
  std::string renewal_a = one(kPurposeRenewal, cust_a_);
  // A link about customer b for customer a is not b's own.
  std::string b_for_a = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    // Subject b and customer a are both in the list used below, but not as a pair; a revocation
    // that compared the two columns with the list separately would wrongly take this link.
    return svc_->CreateTx(c, tx, marina_, kPurposeUnsubscribe, "customer", cust_b_, cust_a_, exp)
        .first;
  });

  auto links = many(kPurposeUnsubscribe, {cust_a_, cust_b_}, exp);
  ASSERT_EQ(links.size(), 2u);
  for (size_t i = 0; i < links.size(); ++i) {
    Link l = svc_->ResolvePurpose(ctx_, "porto-uno", links[i].first, "unsubscribe");
    EXPECT_EQ(l.id, links[i].second);
    EXPECT_EQ(l.subject_type, "customer");
    EXPECT_EQ(l.subject_id, i == 0 ? cust_a_ : cust_b_);
    EXPECT_EQ(l.customer_id, l.subject_id);
    EXPECT_EQ(l.expires_at, exp);
  }
  ExpectInvalidLink([&] { svc_->Resolve(ctx_, "porto-uno", old_a); }, "replaced");
  EXPECT_NO_THROW(svc_->Resolve(ctx_, "porto-uno", renewal_a));
  EXPECT_NO_THROW(svc_->Resolve(ctx_, "porto-uno", b_for_a));

  auto refusal = [&](std::string_view purpose, const std::vector<std::string>& customers,
                     Time expires) {
    try {
      many(purpose, customers, expires);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("created");
  };
  EXPECT_EQ(refusal(kPurposeUnsubscribe, {cust_a_, cust_a_}, exp),
            "magiclink: invalid link request");
  // The valid customer comes first, so a check made one by one while writing would already have
  // touched that customer's link.
  EXPECT_EQ(refusal(kPurposeUnsubscribe, {cust_a_, ""}, exp), "magiclink: invalid link request");
  EXPECT_EQ(refusal("Unsubscribe", {cust_a_}, exp), "magiclink: invalid link request");
  EXPECT_EQ(refusal(kPurposeUnsubscribe, {cust_a_}, now_), "magiclink: expiry in the past");
  EXPECT_TRUE(many(kPurposeUnsubscribe, {}, exp).empty());
  EXPECT_NO_THROW(svc_->Resolve(ctx_, "porto-uno", links[0].first)) << "refusals write nothing";
}

TEST_P(MagicLinkTest, CleanupKeepsRecentExpiriesAndLogsOnlyWork) {
  // The table is looked up in the catalogue of the store in use, and created below if absent,
  // because Cleanup also deletes signature passwords.
  const char* exists = GetParam() == store::Kind::kPostgres
                           ? "SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = "
                             "current_schema() AND tablename = 'signature_otps'"
                           : "SELECT 1 FROM sqlite_master WHERE name = 'signature_otps'";
  if (!db().QueryRow(ctx_, exists)) {
    db().Exec(ctx_, "CREATE TABLE signature_otps (id TEXT PRIMARY KEY, created_at TIMESTAMP)");
  }
  // Both links start with a valid expiry, since creation refuses a past one, and are then moved to
  // 89 and 91 days ago: one day on either side of the 90-day retention.
  std::string keep = Create("quote", store::NewID(), "", now_ + 1h);
  std::string old = Create("quote", store::NewID(), "", now_ + 1h);
  db().Exec(ctx_, "UPDATE access_links SET expires_at = ? WHERE token_hash = ?",
            {now_ - 24h * 89, crypto::SHA256Hex(keep)});
  db().Exec(ctx_, "UPDATE access_links SET expires_at = ? WHERE token_hash = ?",
            {now_ - 24h * 91, crypto::SHA256Hex(old)});
  svc_->Cleanup(ctx_);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links"), 1);
  EXPECT_EQ(Uses(keep), 0);
  ASSERT_EQ(capture_.With("links cleanup").size(), 1u);
  EXPECT_NE(capture_.With("links cleanup")[0].find(R"("links":1)"), std::string::npos);
  svc_->Cleanup(ctx_);
  EXPECT_EQ(capture_.With("links cleanup").size(), 1u) << "a run that deletes nothing is silent";

  // More than one batch of expired links goes in one run.
  for (int64_t i = 0; i < kCleanupBatch + 5; ++i) {
    // Inserted directly, because the service refuses to create a link that has already expired.
    // With a batch of 500 this makes 505 rows, so one full batch and a second one of 5 are needed.
    db().Exec(ctx_,
              "INSERT INTO access_links (id, marina_id, purpose, subject_type, subject_id, "
              "token_hash, expires_at, created_at, updated_at) VALUES (?, ?, 'quote', 'quote', "
              "?, ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), store::NewID(), store::NewID(), now_ - 24h * 100, now_, now_});
  }
  svc_->Cleanup(ctx_);
  // The one row left is keep, still only 89 days past its expiry.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM access_links"), 1);
}

VORLO_TENANCY_SUITE(MagicLinkTest);

TEST(MagicLink, TokensURLsAndMalformedTokensWithoutAQuery) {
  clock::Fake clock;
  // No database: a malformed token or an empty slug must be refused before any query.
  Service svc(Deps{nullptr, &clock, "https://porto.example/", {}});
  EXPECT_EQ(svc.BaseURL(), "https://porto.example");
  EXPECT_EQ(svc.URL("porto", "quote", "TOKEN"), "https://porto.example/b/porto/m/quote/TOKEN");
  std::string good(kTokenLength, '7');
  // Lengths one short and one too long, then a lower-case letter, a letter the alphabet leaves
  // out, a character from outside it at the very end, and an empty token.
  for (const std::string& t :
       {std::string(51, 'A'), std::string(53, 'A'), std::string(52, 'a'), std::string(52, 'I'),
        std::string(51, 'A') + "/", std::string()}) {
    ExpectInvalidLink([&] { svc.Resolve(Context(), "porto", t); }, t);
  }
  // The token is well formed here, so the empty slug is what causes the refusal.
  ExpectInvalidLink([&] { svc.Resolve(Context(), "", good); }, "empty slug");
  EXPECT_TRUE(WellFormedToken(good));
}

}  // namespace
}  // namespace vorlo::magiclink
