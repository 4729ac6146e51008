/*
 * Exercises the access link statements against a real store, with links spread over two marinas.
 * NewLink inserts links that share a subject unless told otherwise, so a test can vary one
 * property and see whether a statement still reaches the link. ByHash then reads the row back, and
 * the tests compare stored times and counts instead of return values alone. States that NewLink
 * cannot create, such as an expired link, are set by direct updates.
 */
#include "store/access_links.h"

#include <thread>

#include "store/fixture_test.h"
#include "store/identity_test.h"
#include "store/organizations.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::seconds;

// Holds two customers of marina_ and one of other_, so that both customer and marina limits can be
// tested.
class AccessLinkStoreTest : public StoreTest {
 protected:
  // Inserts an open link that expires in a day and returns the record as written, which does not
  // follow later changes in the table. An empty `customer` is stored as NULL, and an empty
  // `subject` means the shared subject_.
  AccessLink NewLink(const MarinaScope& scope, std::string hash, std::string customer = "",
                     std::string purpose = "quote", std::string subject = "") {
    AccessLink l;
    l.id = NewID();
    l.marina_id = scope.ID();
    l.purpose = std::move(purpose);
    l.subject_type = "yard_quote";
    l.subject_id = subject.empty() ? subject_ : subject;
    l.customer_id = std::move(customer);
    l.token_hash = std::move(hash);
    l.expires_at = now_ + hours(24);
    l.created_at = l.updated_at = now_;
    InsertAccessLink(ctx_, db(), l);
    return l;
  }

  AccessLink ByHash(std::string_view hash) { return AccessLinkByHash(ctx_, db(), hash).link; }

  // GoogleTest builds a new fixture object for each test, so the id is shared within one test but
  // not between tests.
  std::string subject_ = NewID();
  void SetUp() override {
    StoreTest::SetUp();
    customer_a_ = AddCustomer(marina_);
    customer_b_ = AddCustomer(marina_);
    customer_other_ = AddCustomer(other_);
  }

  std::string customer_a_, customer_b_, customer_other_;
};

TEST_P(AccessLinkStoreTest, LookUpByHashWhateverTheState) {
  AccessLink l = NewLink(marina_, "h-1", customer_a_);
  AccessLinkWithSlug got = AccessLinkByHash(ctx_, db(), "h-1");
  EXPECT_EQ(got.slug, "porto-uno");
  EXPECT_EQ(got.link.id, l.id);
  EXPECT_EQ(got.link.customer_id, customer_a_);
  EXPECT_EQ(got.link.use_count, 0);
  EXPECT_TRUE(IsZero(got.link.revoked_at));
  ExpectErr([&] { AccessLinkByHash(ctx_, db(), "h-none"); }, kErrNotFound);
  EXPECT_THROW(NewLink(marina_, "h-1"), Error) << "a repeated token hash";
  // InsertAccessLink does not look at the purpose itself, so this refusal has to come from the
  // layers beneath it.
  EXPECT_THROW(NewLink(marina_, "h-2", "", "coupon"), Error) << "an unknown purpose";

  AccessLink expired = NewLink(other_, "h-old");
  db().Exec(ctx_, "UPDATE access_links SET expires_at = ? WHERE id = ?",
            {now_ - hours(1), expired.id});
  // The empty customer id means any customer, so h-1 is revoked although it belongs to
  // customer_a_.
  RevokeAccessLinks(ctx_, db(), marina_, "quote", "yard_quote", subject_, "", now_ + seconds(1));
  EXPECT_EQ(ByHash("h-1").revoked_at, now_ + seconds(1));
  EXPECT_EQ(ByHash("h-old").expires_at, now_ - hours(1));
  ArchiveMarina(ctx_, db(), other_, now_);
  EXPECT_EQ(AccessLinkByHash(ctx_, db(), "h-old").slug, "porto-due") << "archived marina";
}

TEST_P(AccessLinkStoreTest, RevokeBySubjectAndCustomer) {
  std::string other_subject = NewID();
  // The links after "a" are near misses: "b" differs in customer, "none" has no customer,
  // "renewal" differs in purpose, and the last two in subject and marina.
  NewLink(marina_, "a", customer_a_);
  NewLink(marina_, "b", customer_b_);
  NewLink(marina_, "none");
  NewLink(marina_, "renewal", customer_a_, "renewal");
  NewLink(marina_, "other-subject", customer_a_, "quote", other_subject);
  NewLink(other_, "other-marina", customer_other_);

  RevokeAccessLinks(ctx_, db(), marina_, "quote", "yard_quote", subject_, customer_a_, now_);
  EXPECT_EQ(ByHash("a").revoked_at, now_);
  for (std::string_view open : {"b", "none", "renewal", "other-subject", "other-marina"}) {
    EXPECT_TRUE(IsZero(ByHash(open).revoked_at)) << open;
  }

  // A time different from the first call shows whether "a" is left alone or stamped again.
  const Time later = now_ + seconds(1);
  RevokeAccessLinks(ctx_, db(), marina_, "quote", "yard_quote", subject_, "", later);
  EXPECT_EQ(ByHash("a").revoked_at, now_) << "the first revocation time stays";
  EXPECT_EQ(ByHash("a").updated_at, now_);
  EXPECT_EQ(ByHash("b").revoked_at, later);
  EXPECT_EQ(ByHash("none").revoked_at, later);
  EXPECT_TRUE(IsZero(ByHash("renewal").revoked_at));
  EXPECT_TRUE(IsZero(ByHash("other-marina").revoked_at));
  // By now no open link matches, so the call must change nothing and still not throw.
  EXPECT_NO_THROW(
      RevokeAccessLinks(ctx_, db(), marina_, "quote", "yard_quote", subject_, "", now_ + hours(1)));
  EXPECT_EQ(ByHash("b").revoked_at, later);
}

TEST_P(AccessLinkStoreTest, TouchCountsEveryOpening) {
  AccessLink l = NewLink(marina_, "t");
  TouchAccessLink(ctx_, db(), l.id, now_ + seconds(1));
  TouchAccessLink(ctx_, db(), l.id, now_ + seconds(2));
  AccessLink got = ByHash("t");
  EXPECT_EQ(got.use_count, 2);
  EXPECT_EQ(got.last_used_at, now_ + seconds(2));
  EXPECT_EQ(got.updated_at, now_) << "an opening is no update";
  // A fresh id matches no row, which must pass silently.
  EXPECT_NO_THROW(TouchAccessLink(ctx_, db(), NewID(), now_));

  std::vector<std::thread> threads;
  // Six threads on top of the two openings above must give 8. Reading the count and writing it
  // back in separate steps could lose some of them.
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      Context ctx;
      TouchAccessLink(ctx, db(), l.id, now_ + seconds(3));
    });
  }
  // All threads must finish before the count is read and before the locals they capture by
  // reference go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ByHash("t").use_count, 8) << "concurrent openings all count";
}

TEST_P(AccessLinkStoreTest, CleanUpBeforeTheCutOff) {
  const Time cut = now_ + hours(48);
  AccessLink at_cut = NewLink(marina_, "at-cut");
  AccessLink before = NewLink(other_, "before");
  AccessLink revoked = NewLink(marina_, "revoked");
  // The three expiry times are the cutoff itself, one microsecond before it and one hour before
  // it, so the first tests the strict comparison.
  db().Exec(ctx_, "UPDATE access_links SET expires_at = ? WHERE id = ?", {cut, at_cut.id});
  db().Exec(ctx_, "UPDATE access_links SET expires_at = ? WHERE id = ?",
            {cut - microseconds(1), before.id});
  // Being revoked must not shield a link from the clean-up.
  db().Exec(ctx_, "UPDATE access_links SET expires_at = ?, revoked_at = ? WHERE id = ?",
            {cut - hours(1), now_, revoked.id});
  // Two links are eligible: the limit of 1 takes one of them, and the unlimited call finds the one
  // that is left.
  EXPECT_EQ(DeleteExpiredAccessLinks(ctx_, db(), cut, 1), 1);
  EXPECT_EQ(DeleteExpiredAccessLinks(ctx_, db(), cut), 1);
  EXPECT_EQ(ByHash("at-cut").id, at_cut.id);
  ExpectErr([&] { ByHash("before"); }, kErrNotFound);
}

VORLO_STORE_SUITE(AccessLinkStoreTest);

}  // namespace
}  // namespace vorlo::store
