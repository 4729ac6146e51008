// The deadline engine's ten source queries, on both engines.
#include "store/deadline_sources.h"

#include <algorithm>

#include "store/charges_fixture_test.h"
#include "store/concessions.h"
#include "store/generated_documents.h"
#include "store/mandates.h"
#include "store/holder_installments.h"
#include "store/renewals.h"
#include "store/signatures.h"
#include "store/waitlist.h"

namespace vorlo::store {
namespace {

// Adds writers for contracts and generated documents to ChargeStoreTest, plus a way to pick result
// rows by source id. Rows go into marina_, while other_ serves as the second scope that must see
// none of them.
class DeadlineSourceTest : public ChargeStoreTest {
 protected:
  // The status is set on the record before the insert, so a contract starts directly in any state
  // without passing through the earlier ones. The returned copy holds what was stored, which lets
  // a test compare a result with its id and end date.
  Contract AddIn(std::string kind, std::string status) {
    Contract c = NewContract(std::move(kind));
    c.status = std::move(status);
    InsertContract(ctx_, db(), c);
    return c;
  }
  // The rows of the query whose source id is `id`.
  static std::vector<DeadlineSource> Of(const std::vector<DeadlineSource>& rows,
                                        const std::string& id) {
    // Keeps the order of the input and is empty when nothing matches. Tests that read the result
    // with at(0) therefore fail with std::out_of_range on a missing row instead of reading past
    // the end.
    std::vector<DeadlineSource> out;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
                 [&](const DeadlineSource& s) { return s.source_id == id; });
    return out;
  }
  // Stores a document whose updated_at lies three hours after its created_at, so a test can tell
  // which of the two a query reports as its instant.
  std::string AddGenerated(std::string status, std::string error_code) {
    GeneratedDocument d;
    d.id = NewID();
    d.marina_id = marina_.ID();
    d.kind = "contract";
    d.builtin_ref = "it/contract@" + std::string(64, 'a');
    d.subject_type = "contract";
    d.subject_id = NewID();
    d.status = std::move(status);
    d.error_code = std::move(error_code);
    d.created_at = now_;
    d.updated_at = now_ + std::chrono::hours(3);
    InsertGeneratedDocument(ctx_, db(), d);
    return d.id;
  }
};
VORLO_STORE_SUITE(DeadlineSourceTest);

// Six contracts go in and two must come out. The two draft moorings fail on status and the active
// storage contract fails on kind, while a terminated mooring counts just like an active one.
TEST_P(DeadlineSourceTest, ContractEndsOnlyForSignedMooringAndCharter) {
  Contract active = AddIn("mooring", "active");
  // Built by hand rather than through AddIn, because the customer has to be cleared before the
  // insert. A query that insisted on a customer would lose this row.
  Contract no_customer = NewContract("mooring");
  no_customer.status = "terminated";
  no_customer.customer_id.clear();
  InsertContract(ctx_, db(), no_customer);
  AddIn("mooring", "draft");
  AddIn("transit", "held");
  AddIn("storage", "active");
  AddContract("mooring");  // draft
  std::vector<DeadlineSource> rows = ContractEndSources(ctx_, db(), marina_);
  ASSERT_EQ(rows.size(), 2u);
  std::vector<DeadlineSource> a = Of(rows, active.id);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].source_type, "contract");
  EXPECT_EQ(a[0].kind, "contract_end");
  EXPECT_EQ(a[0].customer_id, customer_);
  EXPECT_EQ(a[0].vessel_id, vessel_);
  EXPECT_EQ(a[0].due_on, active.ends_on);
  EXPECT_EQ(a[0].at, Time{});
  EXPECT_EQ(a[0].status, "active");
  std::vector<DeadlineSource> n = Of(rows, no_customer.id);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].customer_id, "");
  EXPECT_EQ(n[0].status, "terminated");
  // The table still holds the two matching contracts here, so an empty answer shows that the query
  // filters on the marina.
  EXPECT_TRUE(ContractEndSources(ctx_, db(), other_).empty());
}

TEST_P(DeadlineSourceTest, InstallmentsOfTheCurrentPlanOnly) {
  Contract c = AddIn("mooring", "active");
  Installment old_plan = AddIssuedInstallment(c, 1);  // plan 1
  Installment current = AddIssuedInstallment(c, 2);
  // Both sides have to move to plan 2: the instalment here and its contract in the next statement.
  // The first instalment stays on plan 1 and so no longer matches its contract.
  db().Exec(ctx_, "UPDATE installments SET plan_version = 2 WHERE id = ?", {current.id});
  db().Exec(ctx_, "UPDATE contracts SET installment_plan_version = 2 WHERE id = ?", {c.id});
  Contract no_plan = AddIn("mooring", "active");  // plan version 0
  // The contract is at plan version 0 and this instalment at version 1, so it must be left out
  // even though its contract is active.
  AddIssuedInstallment(no_plan, 1);
  std::vector<DeadlineSource> rows = InstallmentSources(ctx_, db(), marina_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source_id, current.id);
  EXPECT_EQ(rows[0].kind, "installment_due");
  EXPECT_EQ(rows[0].customer_id, customer_);
  EXPECT_EQ(rows[0].vessel_id, vessel_);
  EXPECT_EQ(rows[0].due_on, current.due_on);
  EXPECT_EQ(rows[0].status, "issued");
  EXPECT_TRUE(Of(rows, old_plan.id).empty());
}

TEST_P(DeadlineSourceTest, RightsMandatesAndHolderInstallments) {
  BerthRight right = AddRight();
  ManagementMandate m = NewMandate(right, RightsDay(1, 1), RightsDay(12, 31));
  InsertMandate(ctx_, db(), marina_, m);
  // The holder instalment names a customer and no vessel, which is why its row is expected with
  // customer_ and an empty vessel id.
  std::vector<HolderInstallment> holder = {NewHolderInst(customer_, 1, RightsDay(4, 1))};
  InsertHolderInstallments(ctx_, db(), marina_, holder);

  std::vector<DeadlineSource> rights = RightEndSources(ctx_, db(), marina_);
  ASSERT_EQ(rights.size(), 1u);
  EXPECT_EQ(rights[0].source_type, "right");
  EXPECT_EQ(rights[0].kind, "right_end");
  EXPECT_EQ(rights[0].due_on, right.to_on);
  // A right's row is expected to name neither customer nor vessel, so code that reads these rows
  // must cope with both being empty.
  EXPECT_EQ(rights[0].customer_id, "");
  EXPECT_EQ(rights[0].vessel_id, "");

  std::vector<DeadlineSource> mandates = MandateEndSources(ctx_, db(), marina_);
  ASSERT_EQ(mandates.size(), 1u);
  EXPECT_EQ(mandates[0].source_id, m.id);
  EXPECT_EQ(mandates[0].kind, "mandate_end");
  EXPECT_EQ(mandates[0].status, "active");

  std::vector<DeadlineSource> h = HolderInstallmentSources(ctx_, db(), marina_);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].source_id, holder[0].id);
  EXPECT_EQ(h[0].kind, "holder_installment_due");
  EXPECT_EQ(h[0].customer_id, customer_);
  EXPECT_EQ(h[0].vessel_id, "");
  EXPECT_EQ(h[0].due_on, RightsDay(4, 1));
  EXPECT_EQ(h[0].status, "scheduled");
}

TEST_P(DeadlineSourceTest, ConcessionExpiryThenObligations) {
  Concession c;
  c.id = NewID();
  c.authority = "Capitaneria";
  c.surfaces = JSON("[]");
  c.status = "active";
  c.created_at = c.updated_at = now_;  // no expiry
  InsertConcession(ctx_, db(), marina_, c);
  ConcessionObligation open, done;
  // The two obligations differ in their id and, after the loop, in done_on. The "open" and "done"
  // expected below can thus come only from whether done_on is set.
  for (ConcessionObligation* o : {&open, &done}) {
    o->id = NewID();
    o->concession_id = c.id;
    o->kind = "insurance";
    o->due_on = RightsDay(6, 30);
    o->recurrence = "none";
    o->created_at = o->updated_at = now_;
  }
  done.done_on = RightsDay(6, 1);
  InsertObligation(ctx_, db(), marina_, open);
  InsertObligation(ctx_, db(), marina_, done);

  std::vector<DeadlineSource> rows = ConcessionSources(ctx_, db(), marina_);
  ASSERT_EQ(rows.size(), 2u);  // no expiry row without an expiry date
  EXPECT_EQ(Of(rows, open.id).at(0).status, "open");
  EXPECT_EQ(Of(rows, done.id).at(0).status, "done");
  // Safe to check by position, since both rows are obligations at this point, whichever comes
  // first.
  EXPECT_EQ(rows[0].kind, "concession_obligation");

  // Giving the same concession an expiry date must add exactly one row, taking the result from two
  // to three, and leave the obligations in place.
  db().Exec(ctx_, "UPDATE concessions SET expires_on = ? WHERE id = ?",
            {RightsDay(12, 31, 2040), c.id});
  rows = ConcessionSources(ctx_, db(), marina_);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].source_id, c.id);  // the expiry comes first
  EXPECT_EQ(rows[0].source_type, "concession");
  EXPECT_EQ(rows[0].kind, "concession_expiry");
  EXPECT_EQ(rows[0].due_on, RightsDay(12, 31, 2040));
}

TEST_P(DeadlineSourceTest, RenewalsPastPreviewAndOffersPastWaiting) {
  Contract source = AddIn("mooring", "active");
  // Sets no customer or vessel on the proposal, only the source contract. The customer_ and
  // vessel_ expected in the result therefore have to be reached through that contract.
  auto proposal = [&](std::string status) {
    RenewalProposal p;
    p.id = NewID();
    p.marina_id = marina_.ID();
    p.source_contract_id = source.id;
    p.status = std::move(status);
    p.old_total_cents = 1000;
    p.deadline_on = ContractDay(11, 30);
    p.created_at = p.updated_at = now_;
    InsertRenewalProposal(ctx_, db(), p);
    return p.id;
  };
  proposal("previewed");
  std::string declined = proposal("declined");
  std::vector<DeadlineSource> renewals = RenewalDeadlineSources(ctx_, db(), marina_);
  ASSERT_EQ(renewals.size(), 1u);
  EXPECT_EQ(renewals[0].source_id, declined);
  EXPECT_EQ(renewals[0].kind, "renewal_deadline");
  EXPECT_EQ(renewals[0].customer_id, customer_);
  EXPECT_EQ(renewals[0].vessel_id, vessel_);
  EXPECT_EQ(renewals[0].due_on, ContractDay(11, 30));

  // updated_at is five hours past now_, away from both created_at and the offer time of one hour,
  // so each possible origin of the reported instant gives a different value.
  auto entry = [&](std::string status, Time offered) {
    WaitlistEntry e;
    e.id = NewID();
    e.marina_id = marina_.ID();
    e.customer_id = customer_;
    e.loa_cm = 1000;
    e.beam_cm = 350;
    e.term = "annual";
    e.requested_from = ContractDay(4, 1);
    e.status = std::move(status);
    e.offered_at = offered;
    e.created_at = now_;
    e.updated_at = now_ + std::chrono::hours(5);
    InsertWaitlistEntry(ctx_, db(), e);
    return e.id;
  };
  entry("waiting", Time{});
  std::string offered = entry("offered", now_ + std::chrono::hours(1));
  std::string no_time = entry("offered", Time{});
  std::vector<DeadlineSource> offers = WaitlistOfferSources(ctx_, db(), marina_);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(Of(offers, offered).at(0).at, now_ + std::chrono::hours(1));
  // With an offer time the row reports it, now_ plus 1 hour; without one it falls back to
  // updated_at, now_ plus 5 hours. An offered entry is thus never dropped for lacking a time.
  EXPECT_EQ(Of(offers, no_time).at(0).at, now_ + std::chrono::hours(5));
  EXPECT_EQ(Of(offers, no_time).at(0).vessel_id, "");  // an entry without a boat
  EXPECT_TRUE(Of(offers, offered).at(0).due_on.IsZero());
  EXPECT_EQ(offers[0].kind, "waitlist_offer");
}

TEST_P(DeadlineSourceTest, FailedDocumentsAndSignatureExpiries) {
  AddGenerated("pending", "");
  std::string failed = AddGenerated("failed", "render_error");
  // A pending document with an error code counts as failed too, while the pending one without a
  // code above does not. Status alone therefore cannot decide the selection, and the row keeps the
  // stored status "pending".
  std::string retrying = AddGenerated("pending", "timeout");
  std::vector<DeadlineSource> docs = FailedDocumentSources(ctx_, db(), marina_);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(Of(docs, failed).at(0).status, "failed");
  EXPECT_EQ(Of(docs, retrying).at(0).status, "pending");
  EXPECT_EQ(Of(docs, failed).at(0).at, now_ + std::chrono::hours(3));
  EXPECT_EQ(docs[0].kind, "document_failed");

  SignatureRequest r;
  r.id = NewID();
  r.marina_id = marina_.ID();
  r.subject_type = "contract";
  r.subject_id = NewID();
  // Added after the failed documents were read, so it cannot disturb the count of two checked
  // above.
  r.document_id = AddGenerated("rendering", "");
  r.driver = "otp";
  r.expires_at = now_ + std::chrono::hours(48);
  r.created_by_user_id = user_id_;
  r.created_at = r.updated_at = now_;
  InsertSignatureRequest(ctx_, db(), r);
  std::vector<DeadlineSource> sigs = SignatureExpirySources(ctx_, db(), marina_);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].source_type, "signature_request");
  EXPECT_EQ(sigs[0].kind, "signature_expiring");
  EXPECT_EQ(sigs[0].at, r.expires_at);
  // The test never assigns r.status, so this compares the row with the default the record was
  // inserted with.
  EXPECT_EQ(sigs[0].status, r.status);
  EXPECT_TRUE(SignatureExpirySources(ctx_, db(), other_).empty());
}

}  // namespace
}  // namespace vorlo::store
