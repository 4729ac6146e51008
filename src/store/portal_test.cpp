// The customer portal store: links and sessions found by token hash (not in archived marinas),
// the single use of login links also from 8 threads at once, touches, revocation, the deletion
// of expired rows and the customer lookups, on both engines.
#include "store/portal.h"

#include <algorithm>
#include <atomic>

#include "store/db/errors.h"
#include "store/online_fixture_test.h"

namespace vorlo::store {
namespace {

// Fixture with builders for portal rows of marina_ and customer_. NewLink and NewSession only fill
// a struct, so a test can alter it before inserting; AddVesselDocument writes its row at once.
class PortalTest : public OnlineStoreTest {
 protected:
  // The hash depends on the seed alone, so a repeated seed means a repeated hash while the id is
  // new. The link starts unused and expires 30 minutes after now_, a distance the expiry test
  // relies on.
  CustomerPortalLink NewLink(std::string kind, std::string_view seed,
                             const std::string& contract = "") {
    return CustomerPortalLink{NewID(), marina_.ID(), customer_, std::move(kind), contract,
                              Hash64(seed), now_ + std::chrono::minutes(30), Time{}, now_};
  }

  // Lives seven days from now_ and starts with last_seen_at equal to now_, so a touch has to use a
  // later time to be visible.
  CustomerPortalSession NewSession(std::string_view seed) {
    return CustomerPortalSession{NewID(), marina_.ID(), customer_, Hash64(seed), now_,
                                 now_ + std::chrono::hours(24 * 7), Time{}, now_};
  }

  // Reads the column directly, without the join on marinas. The row is dereferenced unchecked, so
  // the link must exist.
  Time UsedAt(const std::string& id) {
    return db().QueryRow(ctx_, "SELECT used_at FROM customer_portal_links WHERE id = ?", {id})
        ->TimeAt(0);
  }

  // An empty vessel makes a document of the customer. With a vessel given, owner_customer is
  // ignored and customer_id stays empty, so the document can be reached only through the vessel.
  std::string AddVesselDocument(const std::string& owner_customer, const std::string& vessel) {
    Document d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.owner_type = vessel.empty() ? "customer" : "vessel";
    d.customer_id = vessel.empty() ? owner_customer : "";
    d.vessel_id = vessel;
    d.type = "insurance_policy";
    d.created_at = d.updated_at = now_;
    InsertDocument(ctx_, db(), d);
    return d.id;
  }
};

TEST_P(PortalTest, LinksByHashAndTheirUse) {
  Contract t = AddTransit();
  CustomerPortalLink login = NewLink("login", "0a");
  // A booking link needs a contract, which is why the transit is created first; the case with seed
  // "3d" shows the refusal without one.
  CustomerPortalLink booking = NewLink("booking", "1b", t.id);
  InsertPortalLink(ctx_, db(), login);
  InsertPortalLink(ctx_, db(), booking);
  PortalFound<CustomerPortalLink> found = PortalLinkByHash(ctx_, db(), login.token_hash);
  EXPECT_EQ(found.row, login);
  EXPECT_EQ(found.slug, "porto-uno");
  EXPECT_EQ(PortalLinkByHash(ctx_, db(), booking.token_hash).row, booking);
  EXPECT_THROW_IS(PortalLinkByHash(ctx_, db(), Hash64("ee")), kErrNotFound);

  struct Case {
    const char* what;
    CustomerPortalLink link;
  };
  CustomerPortalLink short_hash = NewLink("login", "2c");
  // Shortens the 64 characters to 63, leaving the rest of the link valid.
  short_hash.token_hash.pop_back();
  // InsertPortalLink has no checks of its own, so the refusals come from the database. Apart from
  // the first case the seeds are new, so a taken hash cannot be what makes those fail.
  const Case bad[] = {
      {"hash taken", NewLink("login", "0a")},
      {"hash of 63", short_hash},
      {"booking link without a contract", NewLink("booking", "3d")},
      {"unknown kind", NewLink("magic", "4e")},
  };
  for (const Case& k : bad) EXPECT_ANY_THROW(InsertPortalLink(ctx_, db(), k.link)) << k.what;

  Time t1 = now_ + std::chrono::minutes(1);
  Time t2 = now_ + std::chrono::minutes(2);
  // The booking link comes first to show that its kind alone refuses it. The login link then
  // succeeds at t1 and fails at t2, and the stored t1 proves that the failed attempt wrote
  // nothing.
  EXPECT_FALSE(UsePortalLoginLink(ctx_, db(), booking.id, t1));
  EXPECT_TRUE(UsePortalLoginLink(ctx_, db(), login.id, t1));
  EXPECT_FALSE(UsePortalLoginLink(ctx_, db(), login.id, t2));
  EXPECT_FALSE(UsePortalLoginLink(ctx_, db(), NewID(), t2));
  EXPECT_FALSE(UsePortalLoginLink(ctx_, db(), "bad", t2));
  EXPECT_EQ(UsedAt(login.id), t1);
  // A login link that is already used must not be restamped by the booking function either.
  TouchPortalBookingLink(ctx_, db(), login.id, t2);
  EXPECT_EQ(UsedAt(login.id), t1);
  // Two touches in a row, unlike a login link: the second is accepted and t2 replaces t1.
  TouchPortalBookingLink(ctx_, db(), booking.id, t1);
  TouchPortalBookingLink(ctx_, db(), booking.id, t2);
  EXPECT_EQ(UsedAt(booking.id), t2);

  // An archived marina's links are not found.
  db().Exec(ctx_, "UPDATE marinas SET archived_at = ? WHERE id = ?", {now_, marina_.ID()});
  EXPECT_THROW_IS(PortalLinkByHash(ctx_, db(), login.token_hash), kErrNotFound);
}

// Races the conditional UPDATE from eight transactions. Using the link and inserting the session
// share a transaction, as a login would need, so the number of sessions has to match the number of
// successful uses.
TEST_P(PortalTest, ALoginLinkOpenedEightTimesAtOnceIsUsedOnce) {
  CustomerPortalLink login = NewLink("login", "5f");
  InsertPortalLink(ctx_, db(), login);
  std::atomic<int> used{0};
  RunThreads(8, [&](int i) {
    // Each thread has its own context and transaction and shares only the database, the link and
    // the atomic counter.
    Context cx;
    db().RunInTx(cx, [&](const Context& c, Tx& tx) {
      // A thread that loses leaves before the insert, so its transaction adds no session.
      if (!UsePortalLoginLink(c, tx, login.id, now_ + std::chrono::seconds(i))) return;
      // The seed differs per thread. With a shared one, the unique hash would refuse a second
      // session and hide a second winner.
      CustomerPortalSession s = NewSession(std::to_string(10 + i));
      InsertPortalSession(c, tx, s);
      ++used;
    });
  });
  EXPECT_EQ(used.load(), 1);
  // Counts the whole table, which works because this test inserts no other sessions.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM customer_portal_sessions")->Int(0), 1);
}

TEST_P(PortalTest, SessionsTouchRevokeAndExpiry) {
  CustomerPortalSession s = NewSession("6a");
  InsertPortalSession(ctx_, db(), s);
  PortalFound<CustomerPortalSession> found = PortalSessionByHash(ctx_, db(), s.token_hash);
  EXPECT_EQ(found.row, s);
  EXPECT_EQ(found.slug, "porto-uno");
  EXPECT_THROW_IS(PortalSessionByHash(ctx_, db(), Hash64("77")), kErrNotFound);

  Time t1 = now_ + std::chrono::minutes(1);
  Time t2 = now_ + std::chrono::minutes(2);
  TouchPortalSession(ctx_, db(), s.id, t1);
  EXPECT_EQ(PortalSessionByHash(ctx_, db(), s.token_hash).row.last_seen_at, t1);
  // The id is right but the marina is not, so revoked_at has to stay zero.
  RevokePortalSession(ctx_, db(), other_, s.id, t1);
  EXPECT_EQ(PortalSessionByHash(ctx_, db(), s.token_hash).row.revoked_at, Time{});
  RevokePortalSession(ctx_, db(), marina_, s.id, t1);
  // The second revocation and the touch after it both carry t2. Both must change nothing, so
  // revoked_at and last_seen_at are each still t1 below.
  RevokePortalSession(ctx_, db(), marina_, s.id, t2);
  TouchPortalSession(ctx_, db(), s.id, t2);
  CustomerPortalSession got = PortalSessionByHash(ctx_, db(), s.token_hash).row;
  EXPECT_EQ(got.revoked_at, t1);
  EXPECT_EQ(got.last_seen_at, t1);

  // Strictly earlier than the cut-off only, over both tables.
  CustomerPortalLink link = NewLink("login", "8b");
  InsertPortalLink(ctx_, db(), link);
  CustomerPortalLink old_link = NewLink("login", "9c");
  // Expires at now_, which is 30 minutes before the cut-off used below.
  old_link.expires_at = now_;
  InsertPortalLink(ctx_, db(), old_link);
  CustomerPortalSession old_session = NewSession("ad");
  old_session.expires_at = now_ - std::chrono::hours(1);
  InsertPortalSession(ctx_, db(), old_session);
  // The cut-off is now_ plus 30 minutes, exactly when link expires, so link stays. old_link (now_)
  // and old_session (an hour earlier) go, which makes 1 + 1 = 2. Session s has seven days left and
  // stays although it is revoked.
  EXPECT_EQ(DeleteExpiredPortalRows(ctx_, db(), link.expires_at), 2);
  EXPECT_NO_THROW(PortalLinkByHash(ctx_, db(), link.token_hash));
  EXPECT_THROW_IS(PortalLinkByHash(ctx_, db(), old_link.token_hash), kErrNotFound);
  EXPECT_NO_THROW(PortalSessionByHash(ctx_, db(), s.token_hash));
  // A repeat with the same cut-off finds nothing more, so the clean-up can be run again without
  // harm.
  EXPECT_EQ(DeleteExpiredPortalRows(ctx_, db(), link.expires_at), 0);
}

TEST_P(PortalTest, CustomerLookups) {
  std::string merged = AddCustomer(marina_);
  std::string anonymised = AddCustomer(marina_);
  std::string archived = AddCustomer(marina_);
  // Each of the three customers gets one mark only, so every expectation below depends on a single
  // column.
  db().Exec(ctx_, "UPDATE customers SET merged_into_id = ? WHERE id = ?", {customer_, merged});
  db().Exec(ctx_, "UPDATE customers SET anonymized_at = ? WHERE id = ?", {now_, anonymised});
  db().Exec(ctx_, "UPDATE customers SET archived_at = ? WHERE id = ?", {now_, archived});
  AddTransit("cancelled", "online", 10);
  // Both get a transit, so their absence from the result is due to their own state and not to a
  // missing contract.
  for (const std::string& c : {merged, anonymised}) AddTransit("held", "online", 12, c);
  AddContract("mooring");  // customer2_ has no transit
  // Changes every mooring contract in the database, which is enough here because the test has just
  // the one.
  db().Exec(ctx_, "UPDATE contracts SET customer_id = ? WHERE kind = 'mooring'", {customer2_});

  std::vector<std::string> want = {customer_};
  EXPECT_EQ(CustomersWithTransits(ctx_, db(), marina_,
                                  {customer_, customer2_, merged, anonymised, "bad"}),
            want);
  // Counts the statements sent through it. The ids are malformed in different ways (a word, an
  // empty text, an id one character short), and the total of 0 shows that they are refused before
  // any SQL.
  CountingRunner counting(db());
  EXPECT_TRUE(CustomersWithTransits(ctx_, counting, marina_, {"bad", ""}).empty());
  EXPECT_FALSE(LiveCustomer(ctx_, counting, marina_, customer_.substr(1)));
  EXPECT_TRUE(CustomerVesselIDs(ctx_, counting, marina_, "bad").empty());
  EXPECT_EQ(counting.statements, 0);
  EXPECT_TRUE(CustomersWithTransits(ctx_, db(), other_, {customer_}).empty());

  EXPECT_TRUE(LiveCustomer(ctx_, db(), marina_, customer_));
  EXPECT_TRUE(LiveCustomer(ctx_, db(), marina_, archived));
  EXPECT_FALSE(LiveCustomer(ctx_, db(), marina_, merged));
  EXPECT_FALSE(LiveCustomer(ctx_, db(), marina_, anonymised));
  EXPECT_FALSE(LiveCustomer(ctx_, db(), other_, customer_));

  // Owner of vessel_ and transits with vessel_ and vessel2_: each vessel once.
  db().Exec(ctx_,
            "INSERT INTO vessel_parties (id, marina_id, vessel_id, customer_id, role, "
            "share_millis, created_at, updated_at) VALUES (?, ?, ?, ?, 'owner', 1000, ?, ?)",
            {NewID(), marina_.ID(), vessel_, customer2_, now_, now_});
  // Together with t2 this gives three source rows for customer2_: the party with vessel_, this
  // transit with vessel2_ and t2 with vessel_. Two vessels must come out.
  Contract t = NewContract("transit");
  t.customer_id = customer2_;
  t.vessel_id = vessel2_;
  InsertContract(ctx_, db(), t);
  Contract t2 = NewContract("transit");
  t2.customer_id = customer2_;
  InsertContract(ctx_, db(), t2);
  std::vector<std::string> vessels = CustomerVesselIDs(ctx_, db(), marina_, customer2_);
  // The lookup promises no order, so both sides are sorted before they are compared.
  std::sort(vessels.begin(), vessels.end());
  std::vector<std::string> want_vessels = {vessel_, vessel2_};
  std::sort(want_vessels.begin(), want_vessels.end());
  EXPECT_EQ(vessels, want_vessels);

  // A document of the vessel is customer2_'s (a party); customer_'s own document is not.
  std::string own = AddVesselDocument(customer_, "");
  std::string of_vessel = AddVesselDocument("", vessel_);
  EXPECT_EQ(DocumentOfCustomer(ctx_, db(), marina_, customer_, own).id, own);
  EXPECT_EQ(DocumentOfCustomer(ctx_, db(), marina_, customer2_, of_vessel).id, of_vessel);
  // This document has no vessel, so being a party to vessel_ does not help customer2_.
  EXPECT_THROW_IS(DocumentOfCustomer(ctx_, db(), marina_, customer2_, own), kErrNotFound);
  // A new customer with neither a party nor a transit has no vessels, so the path through the
  // vessel fails too.
  EXPECT_THROW_IS(DocumentOfCustomer(ctx_, db(), marina_, AddCustomer(marina_), of_vessel),
                  kErrNotFound);
  EXPECT_THROW_IS(DocumentOfCustomer(ctx_, db(), marina_, customer_, "bad"), kErrNotFound);
  EXPECT_THROW_IS(DocumentOfCustomer(ctx_, db(), marina_, "", own), kErrNotFound);
}

VORLO_STORE_SUITE(PortalTest);

}  // namespace
}  // namespace vorlo::store
