/*
 * Runs the concession and obligation functions through insert, read, versioned update and delete,
 * as a parameterized suite. The fixture's two marinas, marina_ and other_, show which rules hold
 * per marina. Inserts and updates write the marina id and the new version into the struct they are
 * given, and the tests rely on that when they compare whole structs with what is read back.
 */
#include "store/concessions.h"

#include "store/identity_test.h"
#include "store/rights_fixture_test.h"

namespace vorlo::store {
namespace {

using idtest::ExpectErr;

class ConcessionsTest : public RightsStoreTest {
 protected:
  // marina_id stays empty because the insert fills it. granted_on stays zero, so the whole-struct
  // comparison also covers a NULL date on its way out and back.
  Concession NewConcession() {
    Concession c;
    c.id = NewID();
    c.authority = "Capitaneria";
    c.expires_on = RightsDay(12, 31, 2040);
    c.annual_fee_cents = 1200000;
    c.surfaces = JSON(R"([{"m2":12000}])");
    c.status = "active";
    c.created_at = c.updated_at = now_;
    return c;
  }
  ConcessionObligation NewObligation(const Concession& c, calendar::Date due) {
    ConcessionObligation o;
    o.id = NewID();
    o.concession_id = c.id;
    o.kind = "insurance";
    o.due_on = due;
    o.recurrence = "yearly";
    o.created_at = o.updated_at = now_;
    return o;
  }
};

TEST_P(ConcessionsTest, OneConcessionPerMarina) {
  ExpectErr([&] { GetConcession(ctx_, db(), marina_); }, kErrNotFound, "none yet");
  Concession c = NewConcession();
  InsertConcession(ctx_, db(), marina_, c);
  Concession got = GetConcession(ctx_, db(), marina_);
  // The stored JSON may come back with other spacing. The text in c is compact already, so only
  // this side needs it.
  got.surfaces = got.surfaces.Compact();
  EXPECT_EQ(got, c);
  Concession second = NewConcession();
  ExpectErr([&] { InsertConcession(ctx_, db(), marina_, second); }, kErrConflict, "second");
  // The struct refused for marina_ is accepted here, as the insert replaces its marina_id: the
  // limit is one per marina.
  InsertConcession(ctx_, db(), other_, second);

  c.status = "revoked";
  c.granted_on = RightsDay(1, 1, 2000);
  c.expires_on = {};
  UpdateConcession(ctx_, db(), marina_, c, 1);
  got = GetConcession(ctx_, db(), marina_);
  EXPECT_EQ(got.version, 2);
  EXPECT_TRUE(got.expires_on.IsZero());
  EXPECT_EQ(got.granted_on, RightsDay(1, 1, 2000));
  Concession stale = c;
  stale.authority = "altro";
  // The argument 1 makes this stale, not the struct: the copy was taken after the update and
  // already holds version 2.
  ExpectErr([&] { UpdateConcession(ctx_, db(), marina_, stale, 1); }, kErrVersionMismatch,
            "stale");
  EXPECT_EQ(GetConcession(ctx_, db(), marina_).authority, "Capitaneria");
}

TEST_P(ConcessionsTest, MarinaExpiryRaisesTheMarinaVersion) {
  // Queries afresh at each call, so each check sees the row as it is then.
  auto marina = [&] {
    return db().QueryRow(ctx_,
                         "SELECT concession_expires_on, version FROM marinas WHERE id = ?",
                         {marina_.ID()});
  };
  int64_t v0 = marina()->Int(1);
  SetMarinaConcessionExpiry(ctx_, db(), marina_, RightsDay(12, 31, 2040), now_);
  EXPECT_EQ(marina()->DateAt(0), RightsDay(12, 31, 2040));
  SetMarinaConcessionExpiry(ctx_, db(), marina_, {}, now_);
  EXPECT_TRUE(marina()->IsNull(0));
  // Clearing the date counts as a write too: one step for setting it, one for clearing it.
  EXPECT_EQ(marina()->Int(1), v0 + 2);
  ExpectErr(
      [&] {
        // Unchecked makes a scope for a new id that has no marinas row, so the UPDATE hits
        // nothing.
        SetMarinaConcessionExpiry(ctx_, db(), MarinaScope::Unchecked(NewID(), org_id_), {},
                                  now_);
      },
      kErrNotFound, "no marina");
}

TEST_P(ConcessionsTest, Obligations) {
  Concession c = NewConcession();
  InsertConcession(ctx_, db(), marina_, c);
  ConcessionObligation a = NewObligation(c, RightsDay(3, 1));
  // Same due day as a, so the order of the two rests on their ids. The checks below expect a
  // first, which needs NewID to give rising ids.
  ConcessionObligation b = NewObligation(c, RightsDay(3, 1));
  b.done_on = RightsDay(2, 20);
  b.amount_cents = 5000;
  ConcessionObligation early = NewObligation(c, RightsDay(1, 1));
  for (auto* o : {&a, &b, &early}) InsertObligation(ctx_, db(), marina_, *o);
  std::vector<ConcessionObligation> all = ListObligations(ctx_, db(), marina_);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, early.id);
  EXPECT_EQ(all[1], a);
  EXPECT_EQ(all[2], b) << "done obligations are listed, same day by id";
  ConcessionObligation negative = NewObligation(c, RightsDay(3, 1));
  negative.amount_cents = -1;
  // InsertObligation does not look at the amount itself; the refusal comes from running the
  // statement.
  EXPECT_THROW(InsertObligation(ctx_, db(), marina_, negative), Error);
  ConcessionObligation foreign = NewObligation(c, RightsDay(3, 1));
  // The insert sets the marina to other_ while the concession belongs to marina_, and that pair is
  // refused.
  EXPECT_THROW(InsertObligation(ctx_, db(), other_, foreign), Error) << "other marina";

  a.due_on = RightsDay(3, 1, 2026);
  // Raises a.version to 2, so the comparison on the next line checks the stored version as well.
  UpdateObligation(ctx_, db(), marina_, a, 1);
  EXPECT_EQ(GetObligation(ctx_, db(), marina_, a.id), a);
  ExpectErr([&] { UpdateObligation(ctx_, db(), marina_, a, 1); }, kErrVersionMismatch, "stale");
  ExpectErr([&] { DeleteObligation(ctx_, db(), marina_, 1, a.id); }, kErrVersionMismatch,
            "stale delete");
  DeleteObligation(ctx_, db(), marina_, 2, a.id);
  // The same arguments as the delete that just worked: with the row gone, the answer changes from
  // mismatch to not found.
  ExpectErr([&] { DeleteObligation(ctx_, db(), marina_, 2, a.id); }, kErrNotFound, "gone");
  ExpectErr([&] { GetObligation(ctx_, db(), marina_, "x"); }, kErrNotFound, "malformed");
}

VORLO_STORE_SUITE(ConcessionsTest);

}  // namespace
}  // namespace vorlo::store
