/*
 * Drives right transfers through the rights service against a real database: drafting, completing,
 * cancelling and electronic signing. The first fixture writes installments and fee lines straight
 * into the store, so a test can set up debts and fees and then check what completion does with
 * them. The second fixture rebuilds the service with document and signature services attached,
 * because a signature request crosses all three. A transfer starts as a draft with version 1, and
 * callers pass the version they last saw, so the tests depend on using the row returned by the
 * latest step. Checks read both the returned objects and the tables, audit log and outbox.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdlib.h>

#include "crypto/secret.h"
#include "domain/docs/service.h"
#include "domain/rights/rights_fixture_test.h"
#include "domain/signature/service.h"
#include "filestore/store.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/management_fees.h"

namespace vorlo::rights {
namespace {

using testing::D;

// Today is 2025-06-15; the right on B1 runs 2025-01-01..2030-12-31 for A 600 and B 400.
class RightsTransferTest : public testing::RightsTest {
 protected:
  Right Make() { return svc_->CreateRight(ctx_, owner_, marina_.ID(), Input()); }

  // Hands the whole right to one incoming holder, since shares are counted in thousandths and must
  // add up to 1000. No price is declared, which differs from a declared price of 0.
  TransferInput ToC(const Right& r, std::string_view effective, std::string policy = "reassign") {
    return TransferInput{r.ID, D(effective), {{c_, 1000}}, std::nullopt, "", std::move(policy)};
  }

  // Writes the row directly, so it can have a status and due date that the service would have to
  // reach by several steps. The row is returned because the tests compare its generated id.
  store::HolderInstallment AddInstallment(const std::string& right_id, const std::string& customer,
                                          std::string source_type, std::string status,
                                          std::string_view due, int64_t cents,
                                          std::string source = "", std::string run = "") {
    store::HolderInstallment h;
    h.id = store::NewID();
    h.source_type = std::move(source_type);
    // Without a source each row gets an id of its own and stands for a separate charge. Passing
    // the same source for two customers makes their rows the two holders' parts of one charge.
    h.source_id = source.empty() ? store::NewID() : source;
    h.run_id = std::move(run);
    h.right_id = right_id;
    h.customer_id = customer;
    // Fixture rows all carry number 1, so a 2 in the prorata test marks a row that completion
    // numbered itself.
    h.seq = 1;
    h.kind = "installment";
    h.due_on = D(due);
    h.issue_on = h.due_on.AddDays(-20);
    h.amount_cents = cents;
    h.status = std::move(status);
    // A scheduled row has not gone out yet and keeps an empty issue time; rows in the other
    // statuses need one to be consistent.
    if (h.status != "scheduled") h.issued_at = now_;
    h.created_at = h.updated_at = now_;
    std::vector<store::HolderInstallment> rows{h};
    store::InsertHolderInstallments(ctx_, db(), marina_, rows);
    return h;
  }

  // A fee run of 2025 with one line of `cents` on the right; returns the line id and run id.
  std::pair<std::string, std::string> AddFeeLine(const Right& r, int64_t cents) {
    // Table, run and line are inserted in this order because each refers to the id of the one
    // before. The line covers 365 days, so an amount of 36500 makes one day worth exactly 100
    // cents and keeps prorata results free of rounding.
    store::ManagementFeeTable table{.id = store::NewID(), .year = 2025, .name = "Canoni",
                                    .basis = "per_category", .status = "active",
                                    .created_at = now_, .updated_at = now_};
    store::InsertFeeTable(ctx_, db(), marina_, table, {});
    store::ManagementFeeRun run{.id = store::NewID(), .year = 2025, .table_id = table.id,
                                .status = "draft", .plan = store::JSON("{}"), .totals = store::JSON("{}"),
                                .created_at = now_, .updated_at = now_};
    store::InsertFeeRun(ctx_, db(), marina_, run);
    store::ManagementFeeLine line{.id = store::NewID(), .run_id = run.id, .right_id = r.ID,
                                  .berth_id = r.BerthID, .category = "A", .base_cents = cents,
                                  .days = 365, .amount_cents = cents,
                                  .holders = store::JSON("[]"), .created_at = now_,
                                  .updated_at = now_};
    store::ReplaceFeeLines(ctx_, db(), marina_, run.id, {line});
    return {line.id, run.id};
  }

  // Scheduled rows as "customer right amount due", by customer name order of the fixture.
  std::vector<std::string> Scheduled() {
    // Rows come largest amount first, so expected lists are written in that order. Rows with equal
    // amounts have no fixed order between them; tests that use this helper should keep the amounts
    // distinct.
    std::vector<std::string> out;
    for (const store::Row& row : db().Query(
             ctx_,
             "SELECT customer_id, right_id, amount_cents, due_on, seq FROM holder_installments "
             "WHERE status = 'scheduled' ORDER BY amount_cents DESC",
             {})) {
      // Everyone other than A and B prints as C, and every right other than old_ prints as new. A
      // test with further customers or rights cannot tell them apart here and has to query the
      // table itself.
      std::string who = row.Text(0) == a_ ? "A" : row.Text(0) == b_ ? "B" : "C";
      out.push_back(who + " " + (row.Text(1) == old_ ? "old" : "new") + " " +
                    std::to_string(row.Int(2)) + " " + row.DateAt(3).String() + " #" +
                    std::to_string(row.Int(4)));
    }
    return out;
  }

  // Id of the right being transferred, set by the test before it calls Scheduled(). Left empty, it
  // would make the rows of the old right print as new.
  std::string old_;
};
VORLO_DB_SUITE(RightsTransferTest);

// Each case spoils one part of a valid draft and expects exactly one error. Some inputs break two
// rules at once, and the error expected then fixes which check runs first.
TEST_P(RightsTransferTest, DraftingChecksInOrder) {
  Right r = Make();
  struct Case {
    std::string name;
    TransferInput in;
    std::string want;
  };
  TransferInput base = ToC(r, "2025-07-01");
  // Works on a copy of base, so a change made for one case does not leak into the next.
  auto with = [&](auto&& change) {
    TransferInput in = base;
    change(in);
    return in;
  };
  std::vector<Share> many;
  // 21 shares of 1 add up to 21 and not 1000, yet the expected error is about the count: the
  // number of holders is checked before their sum.
  for (int i = 0; i < 21; ++i) many.push_back({c_, 1});
  // The first night, 2025-01-01, also lies before today, so its out_of_period answer shows that
  // the period is checked before the past. It is refused although the right covers it: the old
  // right ends the day before the effective date, here 2024-12-31, and would keep no night at all.
  // The shares case adds 700 and 200 to reach 900.
  const Case cases[] = {
      {"policy", with([](TransferInput& in) { in.FeesPolicy = "keep"; }), "fees_policy/invalid"},
      {"price", with([](TransferInput& in) { in.DeclaredPriceCents = -1; }),
       "declared_price_cents/out_of_range"},
      {"too many", with([&](TransferInput& in) { in.ToHolders = many; }), "to_holders/too_many"},
      {"shares", with([&](TransferInput& in) { in.ToHolders = {{c_, 700}, {a_, 200}}; }),
       "rights: holder shares do not sum to 1000 (sum 900)"},
      {"first night", with([](TransferInput& in) { in.EffectiveOn = D("2025-01-01"); }),
       "effective_on/out_of_period"},
      {"after the end", with([](TransferInput& in) { in.EffectiveOn = D("2031-01-01"); }),
       "effective_on/out_of_period"},
      {"past", with([](TransferInput& in) { in.EffectiveOn = D("2025-06-14"); }),
       "effective_on/in_the_past"},
      {"unknown customer", with([](TransferInput& in) { in.ToHolders = {{store::NewID(), 1000}}; }),
       "store: not found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fields([&] { svc_->CreateTransfer(ctx_, owner_, marina_.ID(), c.in); }),
              std::vector<std::string>{c.want})
        << c.name;
  }
  // A refused draft must leave no row behind, whichever check stopped it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM right_transfers"), 0);
  // Today and the last night are inside the period.
  EXPECT_EQ(svc_->CreateTransfer(ctx_, owner_, marina_.ID(), with([](TransferInput& in) {
                  in.EffectiveOn = D("2025-06-15");
                })).Row.status,
            "draft");
  // The draft made just above is still open, so one right may have several drafts at a time. A
  // price of 0 is accepted and stored, while -1 was refused above.
  Transfer last = svc_->CreateTransfer(ctx_, owner_, marina_.ID(), with([](TransferInput& in) {
    in.EffectiveOn = D("2030-12-31");
    in.DeclaredPriceCents = 0;
  }));
  EXPECT_EQ(last.Row.declared_price_cents, 0);
}

// The same debts are tried under two marina settings: one refuses the draft, the other writes it
// and reports the debts with it.
TEST_P(RightsTransferTest, OutgoingDebtsBlockOrTravelWithTheDraft) {
  Right r = Make();
  // Management and transfer fees fall under one issue, so these two rows must come back as a
  // single entry of 10000 + 5000 = 15000.
  auto fee1 = AddInstallment(r.ID, a_, "management_fee", "issued", "2025-05-01", 10000);
  auto fee2 = AddInstallment(r.ID, a_, "transfer_fee", "issued", "2025-06-01", 5000);
  // A partly paid row still counts as unsettled. The helper records no paid sum, so the full 3000
  // is expected.
  auto common = AddInstallment(r.ID, a_, "common_advance", "partially_paid", "2025-06-10", 3000);
  AddInstallment(r.ID, a_, "management_fee", "issued", "2025-06-15", 700);      // due today
  AddInstallment(r.ID, b_, "management_fee", "scheduled", "2025-05-01", 700);   // not issued
  // Issues are grouped by kind and holder. Had the row due today been counted, A's fees would read
  // 15700; had B's scheduled row been counted, there would be an entry for B.
  const std::vector<RequirementIssue> want = {
      {"unsettled_fees", a_, {fee1.id, fee2.id}, 15000},
      {"unsettled_common_charges", a_, {common.id}, 3000}};

  db().Exec(ctx_, "UPDATE marinas SET settings = ? WHERE id = ?",
            {std::string(R"({"rights":{"transfer_requirements":"block"}})"), marina_.ID()});
  // Caught by hand and not through Fields(), because the list of issues inside the error has to be
  // compared, not just its text.
  try {
    svc_->CreateTransfer(ctx_, owner_, marina_.ID(), ToC(r, "2025-07-01"));
    ADD_FAILURE() << "blocked draft written";
  } catch (const Error& e) {
    // Looks for the typed error behind the general one; a null result means the draft failed for
    // some other reason, and the message is printed to tell which.
    auto* req = errors::As<RequirementsError>(e);
    ASSERT_NE(req, nullptr) << e.what();
    EXPECT_EQ(req->Issues, want);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM right_transfers"), 0);

  // The value is matched with its case: "Block" does not block. The same debts then let the draft
  // through, and the policy kept on the row is "warn".
  db().Exec(ctx_, "UPDATE marinas SET settings = ? WHERE id = ?",
            {std::string(R"({"rights":{"transfer_requirements":"Block"}})"), marina_.ID()});
  Transfer t = svc_->CreateTransfer(ctx_, owner_, marina_.ID(), ToC(r, "2025-07-01"));
  EXPECT_EQ(t.Row.requirement_policy, "warn");
  EXPECT_EQ(t.RequirementIssues, want);
  // Reading the transfer again must give the same issues as creating it, so a client does not
  // depend on the first response to see them.
  EXPECT_EQ(svc_->GetTransfer(ctx_, owner_, marina_.ID(), t.Row.id).RequirementIssues, want);
  ASSERT_EQ(t.From.size(), 2u);
  EXPECT_EQ(t.From[0].DisplayName, "Rossi Anna");
  // The API key may not read customers: no names.
  EXPECT_EQ(svc_->GetTransfer(ctx_, key_, marina_.ID(), t.Row.id).To[0].DisplayName, "");
}

// Follows the reassign policy from draft to completed transfer, then uses a second right for the
// cancel path, as the first transfer can no longer be cancelled.
TEST_P(RightsTransferTest, CompletionReassignsScheduledFeesAndCancelKeepsTheReason) {
  Right r = Make();
  old_ = r.ID;
  // One source id for both rows makes them a single fee of 10000, held 600 to 400 by A and B.
  const std::string line = store::NewID();
  AddInstallment(r.ID, a_, "management_fee", "scheduled", "2025-09-30", 6000, line);
  AddInstallment(r.ID, b_, "management_fee", "scheduled", "2025-09-30", 4000, line);
  AddInstallment(r.ID, a_, "management_fee", "scheduled", "2025-06-30", 999);  // before: stays
  AddInstallment(r.ID, a_, "common_advance", "scheduled", "2025-10-31", 555);   // other source
  TransferInput in = ToC(r, "2025-07-01");
  // Three holders with uneven shares test the division: 10000 at 334, 333 and 333 thousandths
  // gives 3340, 3330 and 3330, with no cent lost.
  in.ToHolders = {{c_, 334}, {AddCustomer("Neri", "Dario"), 333},
                  {AddCustomer("Gialli", "Elena"), 333}};
  Transfer t = svc_->CreateTransfer(ctx_, owner_, marina_.ID(), in);
  // The last argument is the expected version; a draft that nobody has touched since its creation
  // has version 1.
  Transfer done = svc_->CompleteTransfer(ctx_, owner_, marina_.ID(), t.Row.id, 1);
  EXPECT_EQ(done.Row.status, "completed");
  const std::string fresh = done.Row.new_right_id;

  // The two rights meet without gap or overlap: the old one ends on 2025-06-30, the night before
  // the effective date, and the new one starts on 2025-07-01 and keeps the original end.
  Right was = svc_->GetRight(ctx_, owner_, marina_.ID(), r.ID);
  EXPECT_EQ(was.Status, "transferred");
  EXPECT_EQ(was.EndReason, "transfer");
  EXPECT_EQ(was.ToOn, D("2025-06-30"));
  Right now_right = svc_->GetRight(ctx_, owner_, marina_.ID(), fresh);
  EXPECT_EQ(now_right.FromOn, D("2025-07-01"));
  EXPECT_EQ(now_right.ToOn, D("2030-12-31"));
  EXPECT_EQ(now_right.Title.Deed, "Rogito");
  // Vessels stay behind because they belong to the outgoing holders, whereas the title and the
  // berth allocation pass to the new right.
  EXPECT_TRUE(now_right.Vessels.empty());
  ASSERT_EQ(now_right.Allocations.size(), 1u);
  EXPECT_EQ(now_right.Allocations[0].first_night, D("2025-07-01"));

  auto amounts = db().Query(ctx_,
                            "SELECT customer_id, amount_cents, due_on FROM holder_installments "
                            "WHERE status = 'scheduled' AND right_id = ? ORDER BY amount_cents DESC",
                            {fresh});
  ASSERT_EQ(amounts.size(), 3u);
  // Only the first row's customer is checked: the two rows of 3330 tie in the sort and may come in
  // either order.
  EXPECT_EQ(amounts[0].Text(0), c_);
  EXPECT_EQ(amounts[0].Int(1), 3340);
  EXPECT_EQ(amounts[1].Int(1), 3330);
  EXPECT_EQ(amounts[2].Int(1), 3330);
  EXPECT_EQ(amounts[0].DateAt(2), D("2025-09-30"));
  // Three new rows plus the untouched 999 and 555 make five. The original 6000 and 4000 must
  // therefore have left the scheduled status, or the fee would be billed twice.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM holder_installments WHERE status = 'scheduled'"), 5);

  auto types = EventTypes();
  ASSERT_FALSE(types.empty());
  // Only the last event is compared, since creating the right and the draft may have added events
  // before it.
  EXPECT_EQ(types.back(), "right.transferred");

  // A completed transfer is final; a second draft of the old right cannot complete.
  EXPECT_EQ(Fields([&] {
              svc_->CancelTransfer(ctx_, owner_, marina_.ID(), t.Row.id, done.Row.version, "");
            }),
            (std::vector<std::string>{"rights: invalid transition"}));

  // A right on another berth provides a transfer that is still a draft.
  RightInput second = Input(1);
  second.Vessels.clear();
  Right other = svc_->CreateRight(ctx_, owner_, marina_.ID(), second);
  Transfer t2 = svc_->CreateTransfer(ctx_, owner_, marina_.ID(), ToC(other, "2025-08-01"));
  // The reason is checked before anything is written: the row stays at version 1, which the
  // successful cancel below relies on.
  EXPECT_EQ(Fields([&] {
              svc_->CancelTransfer(ctx_, owner_, marina_.ID(), t2.Row.id, 1, std::string(501, 'x'));
            }),
            (std::vector<std::string>{"reason/too_long"}));
  // The row is at version 1, so claiming 2 is refused even though a draft may otherwise be
  // completed.
  EXPECT_EQ(Fields([&] {
              svc_->CompleteTransfer(ctx_, owner_, marina_.ID(), t2.Row.id, 2);
            }),
            (std::vector<std::string>{"rights: version mismatch"}));
  Transfer cancelled =
      svc_->CancelTransfer(ctx_, owner_, marina_.ID(), t2.Row.id, 1, "  buyer withdrew ");
  EXPECT_EQ(cancelled.Row.status, "cancelled");
  auto diff = db().QueryRow(ctx_,
                            "SELECT diff FROM audit_log WHERE action = 'transfer.cancel'", {});
  ASSERT_TRUE(diff.has_value());
  // The spaces around the reason are trimmed before it reaches the audit log.
  EXPECT_EQ(nlohmann::json::parse(diff->Text(0)).value("reason", ""), "buyer withdrew");
}

// Under prorata the year's fee is divided by days at the effective date, where reassign would move
// the whole scheduled fee to the new holders.
TEST_P(RightsTransferTest, ProrataSplitsTheFeeYearAtTheEffectiveDate) {
  Right r = Make();
  old_ = r.ID;
  auto [line, run] = AddFeeLine(r, 36500);
  // 21900 and 14600 are 60% and 40% of 36500, matching the shares of A and B. Both rows carry the
  // ids of the fee line and its run, which ties them to the 365 days being divided.
  AddInstallment(r.ID, a_, "management_fee", "scheduled", "2025-07-15", 21900, line, run);
  AddInstallment(r.ID, b_, "management_fee", "scheduled", "2025-07-15", 14600, line, run);
  Transfer t = svc_->CreateTransfer(ctx_, owner_, marina_.ID(), ToC(r, "2025-07-01", "prorata"));
  // 1 July to 31 December is 184 days, so 18400 goes to C. The remaining 181 days are worth 18100,
  // of which A owes 60%, 10860, and B 40%, 7240. The three sums add up to the original 36500.
  svc_->CompleteTransfer(ctx_, owner_, marina_.ID(), t.Row.id, 1);
  // 184 days of 100 cents go to C; the rest stays with A and B, due on the effective date.
  EXPECT_EQ(Scheduled(), (std::vector<std::string>{"C new 18400 2025-07-15 #1",
                                                    "A old 10860 2025-07-01 #2",
                                                    "B old 7240 2025-07-01 #2"}));
}

// The transfer signed electronically: the document and request opened together, a failed
// request back to draft, a signed one completing the transfer as the system.
class RightsTransferSignatureTest : public testing::RightsTest {
 protected:
  // Builds the services from the bottom up, because each takes raw pointers to those before it:
  // files, then documents, then signatures, then rights. The base SetUp must run first, as it
  // provides the database, clock, audit, outbox and occupancy used here.
  void SetUp() override {
    RightsTest::SetUp();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-rsig-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs the string's own
    // writable buffer, and tmpl holds the real path afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    docs::Deps dd;
    dd.db = &db();
    dd.clock = &clock_;
    dd.keys = keys_;
    dd.audit = &audit_;
    dd.outbox = &outbox_;
    dd.files = files_.get();
    docs_ = std::make_unique<docs::Service>(std::move(dd));
    signature::Deps sd;
    sd.db = &db();
    sd.clock = &clock_;
    sd.audit = &audit_;
    sd.outbox = &outbox_;
    sd.keys = keys_;
    sd.files = files_.get();
    sd.docs = docs_.get();
    sigs_ = std::make_unique<signature::Service>(std::move(sd));
    // Replaces the service made by the base fixture, which the plain transfer tests use, with one
    // that can reach documents and signatures.
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .occupancy = occ_.get(),
                                          .docs = docs_.get(), .signatures = sigs_.get()});
    // These two calls close the circle: documents can now ask the rights service for the data of a
    // transfer, and signatures can report the outcome back to it. They have to come after svc_ is
    // rebuilt, or they would be bound to the old instance.
    docs_->RegisterDataSource(svc_->DataSource());
    sigs_->RegisterSubject(svc_->SignatureSubject());
    // The owner countersigns for the marina, as one of its members.
    db().Exec(ctx_,
              "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, "
              "created_at, updated_at) VALUES (?, ?, ?, ?, 'owner', ?, ?)",
              {store::NewID(), user_id_, org_id_, marina_.ID(), now_, now_});
  }
  // Services are destroyed in reverse order of construction, so none outlives something it points
  // to. The directory goes last, when no service can use it any more.
  void TearDown() override {
    svc_.reset();
    sigs_.reset();
    docs_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Berth 0 keeps the vessels of the standard input; a right on another berth is created without
  // them, so one test can hold two rights.
  Transfer Draft(int berth = 0) {
    RightInput in = Input(berth);
    if (berth != 0) in.Vessels.clear();
    Right r = svc_->CreateRight(ctx_, owner_, marina_.ID(), in);
    return svc_->CreateTransfer(
        ctx_, owner_, marina_.ID(),
        TransferInput{r.ID, D("2025-07-01"), {{c_, 1000}}, std::nullopt, "", "reassign"});
  }
  Transfer Request(const Transfer& t, std::string_view driver = "paper") {
    // Sends the version held in the caller's copy, so a copy taken before a later change is
    // refused; tests must pass the most recent Transfer.
    return svc_->RequestTransferSignature(ctx_, owner_, marina_.ID(), t.Row.id, t.Row.version,
                                          driver);
  }
  // Runs the subject's callback in a transaction of its own, as the signature service does.
  template <class F>
  void AsSignatureService(F&& fn) {
    // The callback has to use the context and transaction given to it, not ctx_, to be part of
    // this transaction. An error thrown inside comes out to the caller, which the final check of
    // the last test needs.
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { fn(c, tx); });
  }

  // One key ring, generated afresh for each test, is shared by the file store, documents and
  // signatures, so each can read what another has encrypted.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  std::unique_ptr<docs::Service> docs_;
  std::unique_ptr<signature::Service> sigs_;
};
VORLO_DB_SUITE(RightsTransferSignatureTest);

TEST_P(RightsTransferSignatureTest, RequestOpensOneOrderedRequestAndRefusesBadOnes) {
  Transfer t = Draft();
  // Refusals write nothing: no document, no request, the draft unchanged.
  EXPECT_EQ(Fields([&] { Request(t, "fax"); }), (std::vector<std::string>{"driver/invalid"}));
  EXPECT_EQ(Fields([&] {
              svc_->RequestTransferSignature(ctx_, owner_, marina_.ID(), t.Row.id, 7, "paper");
            }),
            (std::vector<std::string>{"rights: version mismatch"}));
  // The document and the request are created together or not at all; a document left over from a
  // refused call would show up here.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM signature_requests"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM generated_documents"), 0);

  Transfer sent = Request(t);
  EXPECT_EQ(sent.Row.status, "awaiting_signature");
  EXPECT_EQ(sent.Row.version, t.Row.version + 1);
  ASSERT_FALSE(sent.Row.document_id.empty());
  ASSERT_FALSE(sent.Row.signature_request_id.empty());
  auto req = db().QueryRow(ctx_,
                           "SELECT subject_type, subject_id, document_id, driver, order_mode "
                           "FROM signature_requests WHERE id = ?",
                           {sent.Row.signature_request_id});
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->Text(0), "right_transfer");
  EXPECT_EQ(req->Text(1), t.Row.id);
  EXPECT_EQ(req->Text(2), sent.Row.document_id);
  EXPECT_EQ(req->Text(3), "paper");
  EXPECT_EQ(req->Text(4), "sequential");
  // In sequential mode seq is the signing order: the outgoing holders first, then the incoming
  // one, and the marina last, once all the holders have signed.
  std::vector<std::string> signers;
  for (const store::Row& row :
       db().Query(ctx_,
                  "SELECT role, customer_id, user_id FROM signature_signers "
                  "WHERE request_id = ? ORDER BY seq",
                  {sent.Row.signature_request_id})) {
    // Holders are identified by customer_id and the marina's signer by user_id, so the user is
    // looked at only when no customer matches. A "?" in the result points to an unexpected signer.
    const std::string who = row.Text(1) == a_   ? "A"
                            : row.Text(1) == b_ ? "B"
                            : row.Text(1) == c_ ? "C"
                                                : (row.Text(2) == user_id_ ? "owner" : "?");
    signers.push_back(row.Text(0) + ":" + who);
  }
  EXPECT_EQ(signers, (std::vector<std::string>{"outgoing_holder:A", "outgoing_holder:B",
                                               "incoming_holder:C", "marina:owner"}));
  auto diff = db().QueryRow(
      ctx_, "SELECT diff FROM audit_log WHERE action = 'transfer.request_signature'", {});
  ASSERT_TRUE(diff.has_value());
  // Two outgoing holders, one incoming holder and the marina make four.
  EXPECT_EQ(nlohmann::json::parse(diff->Text(0)).value("signers", 0), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'rights.changed' AND "
                  "CAST(payload AS TEXT) LIKE '%signature_requested%'"),
            1);
  // The composed document is rendered at once after the commit.
  EXPECT_GE(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'document.generated'"), 1);

  // Only a draft is sent.
  EXPECT_EQ(Fields([&] { Request(sent); }),
            (std::vector<std::string>{"rights: invalid transition"}));
}

// Takes one transfer through a cancelled request, a second request and completion, then checks
// that callbacks arriving late have no effect.
TEST_P(RightsTransferSignatureTest, FailedRequestReturnsToDraftAndSignedOneCompletes) {
  Transfer sent = Request(Draft());
  // The office cancels the request through the signature service: the transfer is a draft
  // again, its ids kept, and may be sent once more.
  signature::Request open =
      sigs_->GetRequest(ctx_, owner_, marina_.ID(), sent.Row.signature_request_id);
  sigs_->CancelRequest(ctx_, owner_, marina_.ID(), open.row.id, open.row.version);
  // Read again because the callback changed the row behind the test's back; sending it once more
  // needs the current version.
  Transfer back = svc_->GetTransfer(ctx_, owner_, marina_.ID(), sent.Row.id);
  EXPECT_EQ(back.Row.status, "draft");
  EXPECT_EQ(back.Row.signature_request_id, sent.Row.signature_request_id);
  auto failed = db().QueryRow(
      ctx_, "SELECT diff, actor_type FROM audit_log WHERE action = 'transfer.signature_failed'",
      {});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(nlohmann::json::parse(failed->Text(0)).value("request_status", ""), "cancelled");
  // The owner cancelled the request, but the change to the transfer was made by the callback and
  // is logged as the system's.
  EXPECT_EQ(failed->Text(1), "system");

  Transfer again = Request(back);
  EXPECT_NE(again.Row.signature_request_id, sent.Row.signature_request_id);
  auto subject = svc_->SignatureSubject();
  EXPECT_EQ(subject->Kind(), "right_transfer");
  // Calls the subject directly instead of collecting four signatures. It is handed the document id
  // from the first request, and the completed row must hold the id it was handed.
  AsSignatureService([&](const Context& c, store::Tx& tx) {
    subject->OnSignedTx(c, tx, marina_, again.Row.id, sent.Row.document_id, now_);
  });
  Transfer done = svc_->GetTransfer(ctx_, owner_, marina_.ID(), again.Row.id);
  EXPECT_EQ(done.Row.status, "completed");
  EXPECT_EQ(done.Row.document_id, sent.Row.document_id);  // the signed document
  EXPECT_FALSE(done.Row.new_right_id.empty());
  EXPECT_EQ(svc_->GetRight(ctx_, owner_, marina_.ID(), done.Row.right_id).Status, "transferred");

  // Late or repeated news changes nothing; a draft cannot be signed.
  AsSignatureService([&](const Context& c, store::Tx& tx) {
    // Three cases that must be ignored without an error: signed twice, failed after completion,
    // and failed for an id that does not exist. An error from any of them would roll back the
    // transaction of the signature service.
    subject->OnSignedTx(c, tx, marina_, again.Row.id, again.Row.document_id, now_);
    subject->OnFailedTx(c, tx, marina_, again.Row.id, "expired");
    subject->OnFailedTx(c, tx, marina_, store::NewID(), "expired");
  });
  // Any write to the row would have raised its version, so an equal version shows that nothing was
  // touched.
  EXPECT_EQ(svc_->GetTransfer(ctx_, owner_, marina_.ID(), again.Row.id).Row.version,
            done.Row.version);
  // This transfer was never sent for signature, so a signed callback for it is an error and not
  // late news to be ignored.
  Transfer draft = Draft(1);
  EXPECT_EQ(Fields([&] {
              AsSignatureService([&](const Context& c, store::Tx& tx) {
                subject->OnSignedTx(c, tx, marina_, draft.Row.id, "", now_);
              });
            }),
            (std::vector<std::string>{"rights: invalid transition"}));
}

}  // namespace
}  // namespace vorlo::rights
