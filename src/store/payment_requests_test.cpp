/*
 * Tests payment requests from insertion through sending, repricing, paging and closing. The
 * fixture's helpers supply charges and valid requests, and the checks mostly compare whole rows
 * read back, so a column that was misplaced or changed by accident shows up. A second marina
 * serves as the outsider that must find and change nothing. Where input has to be refused early, a
 * CountingRunner around the database proves that no statement was sent.
 */
#include "store/payment_requests.h"

#include <gtest/gtest.h>

#include "store/collections_fixture_test.h"
#include "store/identity_test.h"

namespace vorlo::store {
namespace {

class PaymentRequestsTest : public CollectionStoreTest {};
VORLO_STORE_SUITE(PaymentRequestsTest);

TEST_P(PaymentRequestsTest, InsertReadsBackWithLinksInOrder) {
  Charge a = AddCharge(), b = AddCharge(5000), c = AddCharge(700);
  PaymentRequest r = NewRequest();
  r.expires_at = Time{};  // written as NULL
  // Listed as c, a, b although the charges were made as a, b, c, so the later check can tell list
  // order from the order of creation. The fields left out here must be filled in by the insert.
  std::vector<PaymentRequestCharge> links = {{.charge_id = c.id, .amount_cents = 700},
                                             {.charge_id = a.id, .amount_cents = 12200},
                                             {.charge_id = b.id, .amount_cents = 5000}};
  InsertPaymentRequest(ctx_, db(), marina_, r, links);
  for (const PaymentRequestCharge& l : links) {
    EXPECT_TRUE(ValidID(l.id));
    EXPECT_EQ(l.request_id, r.id);
    EXPECT_EQ(l.marina_id, marina_.ID());
    EXPECT_EQ(l.created_at, r.created_at);
  }
  EXPECT_EQ(GetPaymentRequest(ctx_, db(), marina_, r.id), r);
  // The row lock lasts until the transaction ends, so the locking read gets a transaction of its
  // own.
  db().RunInTx(ctx_, [&](const Context& c2, Tx& tx) {
    EXPECT_EQ(LockPaymentRequest(c2, tx, marina_, r.id), r);
  });
  PaymentRequest other = AddRequest({a});
  // The last id names no request. It must be missing from the map and not appear with an empty
  // list, hence the size of 2 below.
  auto ids = RequestChargeIDs(ctx_, db(), marina_, {r.id, other.id, NewID()});
  EXPECT_EQ(ids[r.id], (std::vector<std::string>{c.id, a.id, b.id}));
  EXPECT_EQ(ids[other.id], (std::vector<std::string>{a.id}));
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_TRUE(RequestChargeIDs(ctx_, db(), other_, {r.id}).empty());

  CountingRunner counting(db());
  EXPECT_TRUE(RequestChargeIDs(ctx_, counting, marina_, {}).empty());
  // Has all the digits of a real id, yet must be refused for its form before the database is
  // asked.
  std::string unhyphenated = r.id;
  std::erase(unhyphenated, '-');
  for (std::string_view bad : {std::string_view(unhyphenated), std::string_view("x")}) {
    EXPECT_CHARGE_ERR(GetPaymentRequest(ctx_, counting, marina_, bad), kErrNotFound);
    EXPECT_CHARGE_ERR(LockPaymentRequest(ctx_, counting, marina_, bad), kErrNotFound);
  }
  EXPECT_EQ(counting.statements, 0);
  // A well-formed id does reach the database, where the marina condition hides the row; the error
  // is the same as for a malformed one.
  EXPECT_CHARGE_ERR(GetPaymentRequest(ctx_, db(), other_, r.id), kErrNotFound);
}

TEST_P(PaymentRequestsTest, BadInputLeavesNothingWritten) {
  Charge a = AddCharge();
  std::string other_customer = AddCustomer(other_);
  // Each case spoils one thing in an otherwise valid request. `unique` says whether the refusal
  // must be a unique violation or must be some other error.
  struct Case {
    std::string name;
    std::function<void(PaymentRequest&, std::vector<PaymentRequestCharge>&)> spoil;
    bool unique;
  } cases[] = {
      {"charge listed twice",
       [&](PaymentRequest&, std::vector<PaymentRequestCharge>& l) {
         // Fails at the second link, when the request and its first link are already written, so
         // this case depends most on the rollback.
         l.push_back({.charge_id = a.id, .amount_cents = 1});
       },
       true},
      {"customer of another marina",
       [&](PaymentRequest& r, std::vector<PaymentRequestCharge>&) {
         r.customer_id = other_customer;
       },
       false},
      {"charge of another marina",
       [&](PaymentRequest&, std::vector<PaymentRequestCharge>& l) { l[0].charge_id = NewID(); },
       false},
      {"status outside the list",
       [&](PaymentRequest& r, std::vector<PaymentRequestCharge>&) { r.status = "void"; }, false},
      {"negative amount",
       [&](PaymentRequest& r, std::vector<PaymentRequestCharge>&) { r.amount_cents = -1; },
       false},
  };
  for (const Case& c : cases) {
    PaymentRequest r = NewRequest();
    std::vector<PaymentRequestCharge> links = {{.charge_id = a.id, .amount_cents = 12200}};
    c.spoil(r, links);
    try {
      // InsertPaymentRequest does not undo its own partial writes. The error leaving this
      // transaction is what rolls them back and makes the zero counts below hold.
      db().RunInTx(ctx_, [&](const Context& c2, Tx& tx) {
        InsertPaymentRequest(c2, tx, marina_, r, links);
      });
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(IsUniqueViolation(e), c.unique) << c.name << ": " << e.what();
    }
    EXPECT_EQ(CountIn("payment_requests"), 0) << c.name;
    EXPECT_EQ(CountIn("payment_request_charges"), 0) << c.name;
  }
  // A token hash names one request in the whole installation.
  PaymentRequest first = AddRequest({a});
  PaymentRequest copy = NewRequest();
  copy.token_hash = first.token_hash;
  // With no links to insert, the violation can only come from the request row.
  std::vector<PaymentRequestCharge> none;
  try {
    InsertPaymentRequest(ctx_, db(), marina_, copy, none);
    ADD_FAILURE() << "duplicate token hash accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(IsUniqueViolation(e)) << e.what();
  }
}

TEST_P(PaymentRequestsTest, TokenHashLookupTakesOnlyWellFormedHashes) {
  PaymentRequest r = AddRequest({AddCharge()});
  auto [found, slug] = PaymentRequestByTokenHash(ctx_, db(), r.token_hash);
  EXPECT_EQ(found, r);
  EXPECT_EQ(slug, db().QueryRow(ctx_, "SELECT slug FROM marinas WHERE id = ?", {marina_.ID()})
                      ->Text(0));

  // One upper-case digit in an otherwise correct hash is enough to be refused.
  std::string upper = r.token_hash;
  upper.back() = 'A';
  CountingRunner counting(db());
  // In turn: empty, text that is no hash, 63 digits, 64 upper-case digits, a single upper-case
  // digit, and 65 digits. They fail on length or on a character, before any statement.
  std::vector<std::string> bad_hashes = {"", "token-from-the-link", r.token_hash.substr(1),
                                         std::string(64, 'F'), upper, r.token_hash + "0"};
  for (const std::string& bad : bad_hashes) {
    EXPECT_CHARGE_ERR(PaymentRequestByTokenHash(ctx_, counting, bad), kErrNotFound);
  }
  EXPECT_EQ(counting.statements, 0);
  // Well formed but unknown, so this lookup does run and finds no row.
  EXPECT_CHARGE_ERR(PaymentRequestByTokenHash(ctx_, db(), std::string(64, 'e')), kErrNotFound);

  // The same hash was found above; only the marina's archive time has changed since.
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, marina_.ID()});
  EXPECT_CHARGE_ERR(PaymentRequestByTokenHash(ctx_, db(), r.token_hash), kErrNotFound);
}

TEST_P(PaymentRequestsTest, SendingsCountUnderVersionAndOpenGuard) {
  PaymentRequest r = AddRequest({AddCharge()});
  Time t1 = now_ + std::chrono::minutes(1);
  // Set on the object before the call, because UpdateRequestSent writes amount, token hash and
  // message id from it.
  r.amount_cents = 9000;
  r.token_hash = std::string(64, 'a');
  r.last_message_id = NewID();
  UpdateRequestSent(ctx_, db(), marina_, r, 1, t1);
  EXPECT_EQ(r.sent_count, 1);
  EXPECT_EQ(r.version, 2);
  EXPECT_EQ(r.sent_at, t1);
  EXPECT_EQ(GetPaymentRequest(ctx_, db(), marina_, r.id), r);

  // The row is at version 2, so 1 is stale. The failure leaves `r` as it was, and the next call
  // takes sent_count from 1 to 2 and the version from 2 to 3.
  EXPECT_CHARGE_ERR(UpdateRequestSent(ctx_, db(), marina_, r, 1, t1), kErrVersionMismatch);
  r.last_message_id.clear();
  UpdateRequestSent(ctx_, db(), marina_, r, 0, t1);  // 0: whatever the version
  EXPECT_EQ(r.sent_count, 2);
  EXPECT_EQ(r.version, 3);
  PaymentRequest stored = GetPaymentRequest(ctx_, db(), marina_, r.id);
  EXPECT_EQ(stored, r);
  // The comparison above cannot tell NULL from empty text, so the column is tested directly.
  EXPECT_TRUE(db().QueryRow(ctx_, "SELECT last_message_id FROM payment_requests WHERE id = ?",
                            {r.id})
                  ->IsNull(0));

  // After this, an expected version of 0 no longer helps: the open status alone refuses the next
  // sending, and the stored count stays at 2.
  ASSERT_TRUE(SetRequestStatus(ctx_, db(), marina_, r.id, "paid", 0, t1));
  EXPECT_CHARGE_ERR(UpdateRequestSent(ctx_, db(), marina_, r, 0, t1), kErrVersionMismatch);
  EXPECT_EQ(GetPaymentRequest(ctx_, db(), marina_, r.id).sent_count, 2);
  EXPECT_CHARGE_ERR(UpdateRequestSent(ctx_, db(), other_, stored, 0, t1), kErrVersionMismatch);
}

TEST_P(PaymentRequestsTest, AmountAndClosingChangeOnlyOpenRequests) {
  Time later = now_ + std::chrono::hours(1);
  PaymentRequest r = AddRequest({AddCharge()});
  // The zero time leaves the expiry alone, so only the amount changes here, and the version stays
  // 1.
  SetRequestAmount(ctx_, db(), marina_, r.id, 5000, Time{}, later);
  PaymentRequest got = GetPaymentRequest(ctx_, db(), marina_, r.id);
  EXPECT_EQ(got.amount_cents, 5000);
  EXPECT_EQ(got.expires_at, r.expires_at);
  EXPECT_EQ(got.version, 1);
  SetRequestAmount(ctx_, db(), marina_, r.id, 6000, later + std::chrono::hours(48), later);
  EXPECT_EQ(GetPaymentRequest(ctx_, db(), marina_, r.id).expires_at,
            later + std::chrono::hours(48));

  // The flags tell which time column the closing must fill; expiring fills neither.
  struct Case {
    std::string status;
    bool paid_at, cancelled_at;
  } cases[] = {{"paid", true, false}, {"cancelled", false, true}, {"expired", false, false}};
  for (const Case& c : cases) {
    PaymentRequest q = AddRequest({AddCharge()});
    // The two refusals come first, one for a wrong version and one for the wrong marina. Closing
    // at version 1 right after shows that they left the row open and unchanged in version.
    EXPECT_FALSE(SetRequestStatus(ctx_, db(), marina_, q.id, c.status, 2, later)) << c.status;
    EXPECT_FALSE(SetRequestStatus(ctx_, db(), other_, q.id, c.status, 0, later)) << c.status;
    ASSERT_TRUE(SetRequestStatus(ctx_, db(), marina_, q.id, c.status, 1, later)) << c.status;
    PaymentRequest closed = GetPaymentRequest(ctx_, db(), marina_, q.id);
    EXPECT_EQ(closed.status, c.status);
    EXPECT_EQ(closed.version, 2);
    EXPECT_EQ(closed.paid_at != Time{}, c.paid_at) << c.status;
    EXPECT_EQ(closed.cancelled_at != Time{}, c.cancelled_at) << c.status;
    // Closing again fails even without a version test, and the new amount is ignored without an
    // error. Comparing the whole row shows that not even updated_at moved.
    EXPECT_FALSE(SetRequestStatus(ctx_, db(), marina_, q.id, "paid", 0, later)) << c.status;
    SetRequestAmount(ctx_, db(), marina_, q.id, 1, Time{}, later);
    EXPECT_EQ(GetPaymentRequest(ctx_, db(), marina_, q.id), closed) << c.status;
  }
}

TEST_P(PaymentRequestsTest, ExpiryAndOpenRequestsOfCharges) {
  Charge a = AddCharge(), b = AddCharge(), c = AddCharge(), d = AddCharge();
  PaymentRequest no_expiry = NewRequest();
  no_expiry.expires_at = Time{};
  AddRequest({a}, no_expiry);
  PaymentRequest at_now = NewRequest();
  // Exactly at the time asked about: the comparison is strict, so this request must not count as
  // expired.
  at_now.expires_at = now_;
  AddRequest({b}, at_now);
  std::vector<PaymentRequest> past;
  for (int i = 0; i < 3; ++i) {
    PaymentRequest p = NewRequest();
    // Expiries run against the ids: past[0] ended one minute ago and past[2] three. Sorting by
    // expiry would therefore give another order than the one by id expected below.
    p.expires_at = now_ - std::chrono::minutes(i + 1);
    past.push_back(AddRequest({a, b, c}, p));
  }
  // Its expiry has passed as well, so only the status keeps it out of both lists.
  ASSERT_TRUE(SetRequestStatus(ctx_, db(), marina_, past[2].id, "cancelled", 0, now_));
  std::vector<PaymentRequest> expired = ExpiredOpenRequests(ctx_, db(), marina_, now_, 200);
  ASSERT_EQ(expired.size(), 2u);
  EXPECT_EQ(expired[0].id, past[0].id);
  EXPECT_EQ(expired[1].id, past[1].id);
  // Two would qualify; the limit cuts the list to one.
  EXPECT_EQ(ExpiredOpenRequests(ctx_, db(), marina_, now_, 1).size(), 1u);
  EXPECT_TRUE(ExpiredOpenRequests(ctx_, db(), other_, now_, 200).empty());

  std::vector<PaymentRequest> of_c = OpenRequestsOfCharges(ctx_, db(), marina_, {c.id});
  ASSERT_EQ(of_c.size(), 2u);  // shares one charge of three; the cancelled one drops out
  EXPECT_EQ(of_c[0].id, past[0].id);
  // No request covers d, so a charge without links gives an empty list and no error.
  EXPECT_TRUE(OpenRequestsOfCharges(ctx_, db(), marina_, {d.id}).empty());
  EXPECT_TRUE(OpenRequestsOfCharges(ctx_, db(), other_, {c.id}).empty());
  CountingRunner counting(db());
  EXPECT_TRUE(OpenRequestsOfCharges(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(PaymentRequestsTest, ListPagesNewestFirst) {
  std::vector<PaymentRequest> made;
  for (int i = 0; i < 5; ++i) made.push_back(AddRequest({AddCharge()}));
  ASSERT_TRUE(SetRequestStatus(ctx_, db(), marina_, made[1].id, "paid", 0, now_));
  // The first page holds made[4], made[3] and made[2]; its cursor leads to made[1] and made[0],
  // and the empty cursor there marks the end.
  Page<PaymentRequest> first = ListPaymentRequests(ctx_, db(), marina_, {}, "", 3);
  ASSERT_EQ(first.items.size(), 3u);
  EXPECT_EQ(first.items[0].id, made[4].id);
  Page<PaymentRequest> second =
      ListPaymentRequests(ctx_, db(), marina_, {}, first.next_cursor, 3);
  ASSERT_EQ(second.items.size(), 2u);
  EXPECT_EQ(second.items[1].id, made[0].id);
  EXPECT_TRUE(second.next_cursor.empty());
  // The expected row is read afresh because made[1] in memory still says open. A limit of 0
  // returns the row all the same, so it does not mean an empty page.
  EXPECT_EQ(ListPaymentRequests(ctx_, db(), marina_, {.status = "paid"}, "", 0).items,
            (std::vector<PaymentRequest>{GetPaymentRequest(ctx_, db(), marina_, made[1].id)}));
  EXPECT_EQ(ListPaymentRequests(ctx_, db(), marina_, {.customer_id = customer2_}, "", 0)
                .items.size(),
            0u);
  EXPECT_TRUE(ListPaymentRequests(ctx_, db(), other_, {}, "", 0).items.empty());
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(ListPaymentRequests(ctx_, counting, marina_, {}, "bogus", 3),
                    kErrInvalidCursor);
  EXPECT_EQ(counting.statements, 0);
}

TEST_P(PaymentRequestsTest, TwoClosingsOfOneRequestHaveOneWinner) {
  PaymentRequest r = AddRequest({AddCharge()});
  int wins = idtest::Race(db(), 4, [&](const Context& c, Tx& tx) {
    // Later callers get the lock after the winner has finished and read version 2 of a request
    // already cancelled. Their version then matches, so it is the open status in the UPDATE that
    // makes them lose.
    PaymentRequest locked = LockPaymentRequest(c, tx, marina_, r.id);
    return SetRequestStatus(c, tx, marina_, r.id, "cancelled", locked.version, now_);
  });
  EXPECT_EQ(wins, 1);
  PaymentRequest closed = GetPaymentRequest(ctx_, db(), marina_, r.id);
  EXPECT_EQ(closed.status, "cancelled");
  // One step up from 1: the three losing calls did not raise the version.
  EXPECT_EQ(closed.version, 2);
}

}  // namespace
}  // namespace vorlo::store
