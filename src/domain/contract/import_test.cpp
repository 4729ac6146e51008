/*
 * Feeds small files to the import handler and checks the reported issues, the stored contracts and
 * what an undo leaves behind. Apply and Undo wrap the handler in a transaction, as the handler
 * expects, so the tests can also prove that a failure leaves nothing half done. Dry runs go
 * straight to the database handle. Line builds rows for the fixture's customer and vessel, while
 * cases that need other parties spell out the row.
 */
#include "domain/contract/import.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "csvimport/errors.h"
#include "csvimport/registry.h"
#include "csvimport/testing_test.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/occupancy/errors.h"
#include "store/installments.h"

namespace vorlo::contract {
namespace {

// Rows of "ref;customer_id;customer_fiscal_code;vessel_id;vessel_registration;berth_code;
// term;starts_on;ends_on;total;due_on;amount;status", numbered from 2 as under a header.
std::vector<csvimport::Row> ContractImportRows(const std::vector<std::string>& lines) {
  return csvimport::testing::Rows({"ref", "customer_id", "customer_fiscal_code", "vessel_id",
                                   "vessel_registration", "berth_code", "term", "starts_on",
                                   "ends_on", "total", "due_on", "amount", "status"}, lines);
}

std::string ContractImportIssues(const csvimport::Report& report) {
  return csvimport::testing::Issues(report.rejected);
}

class ContractImportTest : public testing::ContractFixture {
 protected:
  // The fixture's customer is given the fiscal code that Line refers to; without it those rows
  // would end as an unknown customer.
  void SetUp() override {
    ContractFixture::SetUp();
    db().Exec(ctx_, "UPDATE customers SET fiscal_code = 'RSSNNA80A01H501U' WHERE id = ?",
              {customer_});
    handler_ = ImportHandler(*svc_);
  }

  csvimport::Report DryRun(const std::vector<std::string>& lines) {
    csvimport::Report report;
    handler_->DryRun(ctx_, db(), marina_, ContractImportRows(lines), report);
    return report;
  }

  // As the import framework applies a file: one transaction, rolled back on any rejected row.
  std::vector<csvimport::Created> Apply(const std::vector<std::string>& lines,
                                        csvimport::Report& report) {
    std::vector<csvimport::Created> out;
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      // Tests reuse one report for several files, so issues of an earlier file must not remain:
      // they would make a good file look rejected.
      report = {};
      out = handler_->Apply(c, tx, marina_, ContractImportRows(lines), report);
      // The throw rolls back what Apply wrote. The report lives outside the transaction, so the
      // issues can still be read afterwards.
      if (!report.rejected.empty()) throw Error(csvimport::kErrRowsRejected);
    });
    return out;
  }

  // One transaction covers the list, so a refusal at a later contract also reverts those
  // terminated before it.
  void Undo(const std::vector<csvimport::Created>& created) {
    db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      handler_->Undo(c, tx, marina_, created);
    });
  }

  int64_t ContractCount() {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM contracts", {})->Int(0);
  }

  // One plan row of a contract for vessel "GE 1" of Anna Rossi on berth `berth`.
  std::string Line(std::string_view ref, std::string_view berth, std::string_view ends,
                   std::string_view total, std::string_view due, std::string_view amount,
                   std::string_view status) {
    // The ids are left empty and the fiscal code and registration are in lower case, so these rows
    // depend on the lookup by upper-cased key. Values are joined without quoting and must not
    // contain a semicolon.
    return std::string(ref) + ";;rssnna80a01h501u;;ge 1;" + std::string(berth) +
           ";annual;2025-01-01;" + std::string(ends) + ";" + std::string(total) + ";" +
           std::string(due) + ";" + std::string(amount) + ";" + std::string(status);
  }

  std::shared_ptr<csvimport::EntityHandler> handler_;
};
VORLO_DB_SUITE(ContractImportTest);

TEST_P(ContractImportTest, DryRunReportsEveryRowAndReference) {
  // A second customer with the same fiscal code, and a second vessel with another's
  // registration, make those keys name no one holder.
  for (std::string_view code : {"VRDGPP70A01H501X", "VRDGPP70A01H501X"}) {
    store::Customer c;
    c.id = store::NewID();
    c.marina_id = marina_.ID();
    c.kind = "person";
    c.last_name = "Verdi";
    c.fiscal_code = std::string(code);
    c.billing_address = store::JSON("{}");
    c.locale = "it";
    c.emails = c.phones = store::JSON("[]");
    c.created_at = c.updated_at = now_;
    store::InsertCustomer(ctx_, db(), c);
  }
  // Both vessels get registration "SP 9", so a row that names it without a vessel id must be
  // reported as ambiguous.
  for (int i = 0; i < 2; ++i) {
    store::Vessel v;
    v.id = store::NewID();
    v.marina_id = marina_.ID();
    v.name = "Gemella";
    v.registration = "SP 9";
    v.hull_type = "other";
    v.loa_cm = 900;
    v.beam_cm = 300;
    v.engines = store::JSON("[]");
    v.dimensions_source = "declared";
    v.created_at = v.updated_at = now_;
    store::InsertVessel(ctx_, db(), v);
  }
  const std::string big = "92233720368547758.07";  // the largest amount in cents
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string issues;
  };
  // Several cases show what is not reported. An unreadable start adds no issue about the end date,
  // and a contract with a format error gets no lookup errors. In the overflow case, two amounts of
  // 9223372036854775807 and one of 2 would wrap to exactly 0, the stated total.
  std::vector<Case> cases = {
      {"valid", {Line("A", "B1", "2026-01-01", "300,00", "2025-03-01", "300.00", "")}, ""},
      {"no reference", {";;;;;B1;annual;2025-01-01;2026-01-01;1;2025-01-01;1;"}, "2:required/ref"},
      {"bad start and term, rows still checked",
       {"A;;RSSNNA80A01H501U;;GE 1;B1;Annual;2025-13-01;2026-01-01;1;2025-02-30;1;",
        "A;;;;;;;;;;2025-03-01;1;Paid"},
       "2:invalid/starts_on=A 2:invalid/term=A 2:invalid/due_on=A 3:invalid/status=A"},
      {"end before start, negative total, bad amount",
       {"A;;RSSNNA80A01H501U;;GE 1;B1;annual;2025-01-01;2025-01-01;-1;2025-03-01;1.234;"},
       "2:invalid/ends_on=A 2:invalid/total=A 2:invalid/amount=A"},
      {"plan off by a cent",
       {Line("A", "B1", "2026-01-01", "300.01", "2025-03-01", "100", ""),
        Line("A", "B1", "2026-01-01", "", "2025-04-01", "100", ""),
        Line("A", "B1", "2026-01-01", "", "2025-05-01", "100", "")},
       "2:plan_sum_mismatch/amount=A"},
      // Wrapped, the three amounts would add up to the total of 0.
      {"plan sum overflows",
       {Line("A", "B1", "2026-01-01", "0", "2025-03-01", big, ""),
        Line("A", "B1", "2026-01-01", "", "2025-04-01", big, ""),
        Line("A", "B1", "2026-01-01", "", "2025-05-01", "0.02", "")},
       "2:plan_sum_mismatch/amount=A"},
      {"unknown berth", {Line("A", "B9", "2026-01-01", "1", "2025-03-01", "1", "")},
       "2:not_found/berth_code=A"},
      {"unknown customer and vessel ids",
       {"A;" + store::NewID() + ";;;GE 1;B1;annual;2025-01-01;2026-01-01;1;2025-03-01;1;",
        "B;;RSSNNA80A01H501U;not-an-id;;B1;annual;2025-01-01;2026-01-01;1;2025-03-01;1;",
        "C;;XXX;;GE 1;B1;annual;2025-01-01;2026-01-01;1;2025-03-01;1;"},
       "2:not_found/customer=A 3:not_found/vessel=B 4:not_found/customer=C"},
      {"shared fiscal code and registration",
       {"A;;vrdgpp70a01h501x;;GE 1;B1;annual;2025-01-01;2026-01-01;1;2025-03-01;1;",
        "B;;RSSNNA80A01H501U;;sp 9;B1;annual;2025-01-01;2026-01-01;1;2025-03-01;1;"},
       "2:ambiguous/customer_fiscal_code=A 3:ambiguous/vessel_registration=B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContractImportIssues(DryRun(c.lines)), c.issues) << c.name;
  }
  // The customer id wins over a fiscal code naming another customer.
  EXPECT_EQ(ContractImportIssues(DryRun(
                {"A;" + customer_ +
                 ";VRDGPP70A01H501X;;GE 1;B1;annual;2025-01-01;2026-01-01;1;2025-03-01;1;"})),
            "");
  // Valid files were among the cases, so this shows that a dry run writes no contract even when it
  // finds nothing wrong.
  EXPECT_EQ(ContractCount(), 0);
}

TEST_P(ContractImportTest, ApplyCreatesActiveContractsWithTheFilePlan) {
  csvimport::Report report;
  // The second row names another berth, end date and total, and the third leaves them blank.
  // Neither matters, because the first row of A supplies the head. The rows are out of date order
  // on purpose, and Z covers a paid instalment of zero.
  std::vector<csvimport::Created> created =
      Apply({Line("A", "B1", "2026-01-01", "900", "2025-09-01", "300", "issued"),
             Line("A", "B9", "2020-01-01", "1", "2025-03-01", "300", "paid"),
             Line("A", "", "", "", "2025-03-01", "300", ""),
             Line("Z", "B2", "2025-12-01", "0", "2025-02-01", "0", "paid")},
            report);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].entity_type, "contract");

  store::Contract c = store::GetContract(ctx_, db(), marina_, created[0].entity_id);
  EXPECT_EQ(c.status, "active");
  EXPECT_EQ(c.kind, "mooring");
  EXPECT_EQ(c.term, "annual");
  // Storing the plan and settling a row must not raise the version, because Undo accepts version 1
  // only.
  EXPECT_EQ(c.version, 1);
  EXPECT_EQ(c.customer_id, customer_);
  EXPECT_EQ(c.vessel_id, vessel_);
  // The file's 900 is held in cents and equals three instalments of 30000.
  EXPECT_EQ(c.total_cents, 90000);
  EXPECT_EQ(c.installment_plan_version, 1);
  std::vector<store::Allocation> allocs = ContractAllocs(ctx_, db(), marina_, c.id);
  ASSERT_EQ(allocs.size(), 1u);
  EXPECT_EQ(allocs[0].resource_id, harbour_.berths[0]);
  EXPECT_EQ(allocs[0].status, "active");
  EXPECT_EQ(allocs[0].kind, "contract");
  // The file's end date, 2026-01-01, is exclusive, so the last occupied night is the one before.
  EXPECT_EQ(allocs[0].last_night, calendar::Parse("2025-12-31"));

  // Numbered by due day, same days in file order; the paid row settled on its due day.
  std::vector<store::Installment> plan =
      store::InstallmentsOfContracts(ctx_, db(), marina_, false, {c.id});
  ASSERT_EQ(plan.size(), 3u);
  std::vector<std::string> got;
  for (const store::Installment& i : plan) {
    // Empty fields still leave their separating space, which is why the expected text of an
    // unsettled row ends in three spaces.
    got.push_back(std::to_string(i.seq) + " " + i.due_on.String() + " " + i.status + " " +
                  i.settlement_source + " " + i.settlement_method + " " +
                  (i.settled_on.IsZero() ? "" : i.settled_on.String()));
    EXPECT_EQ(i.charge_id, "");
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1 2025-03-01 paid manual other 2025-03-01",
                                           "2 2025-03-01 scheduled   ",
                                           "3 2025-09-01 issued   "}));
  // Settled as the system, so no user is recorded; the audit query below confirms the actor.
  EXPECT_EQ(plan[0].settled_by_user_id, "");
  // The issue time is that of the import, not the due day in the file.
  EXPECT_EQ(plan[2].issued_at, now_);
  auto actor = db().QueryRow(ctx_,
                             "SELECT actor_type FROM audit_log WHERE action = 'installment.settle' "
                             "AND entity_id = ?",
                             {plan[0].id});
  ASSERT_TRUE(actor.has_value());
  EXPECT_EQ(actor->Text(0), "system");
}

TEST_P(ContractImportTest, AnEndedContractOrATakenBerthLeavesNothing) {
  csvimport::Report report;
  // Ending today passes the dry run and fails the apply.
  std::vector<std::string> ended = {
      Line("A", "B1", "2026-01-01", "1", "2025-03-01", "1", ""),
      Line("E", "B2", "2025-06-15", "1", "2025-03-01", "1", "")};
  // The dry run makes no comparison with the current day, so the contract ending today goes
  // unnoticed here.
  EXPECT_EQ(ContractImportIssues(DryRun(ended)), "");
  try {
    Apply(ended, report);
    // Without this the test would pass silently if Apply did not throw.
    ADD_FAILURE() << "applied";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, csvimport::kErrRowsRejected)) << e.what();
  }
  EXPECT_EQ(ContractImportIssues(report), "3:ended/ends_on=E");
  // Contract A was good and had been created before E was rejected, so a count of 0 proves the
  // rollback.
  EXPECT_EQ(ContractCount(), 0);

  // Two contracts of the file on the same berth: the second finds it taken.
  std::vector<std::string> taken = {
      Line("A", "B1", "2026-01-01", "1", "2025-03-01", "1", ""),
      Line("T", "B1", "2025-09-01", "1", "2025-03-01", "1", "")};
  // Dry runs do not compare contracts with each other or with the berth's occupancy.
  EXPECT_EQ(ContractImportIssues(DryRun(taken)), "");
  try {
    Apply(taken, report);
    ADD_FAILURE() << "applied";
  } catch (const Error& e) {
    // The original conflict reaches the caller, because the handler rethrows it before the check
    // for rejected rows is reached.
    EXPECT_NE(errors::As<occupancy::ConflictError>(e), nullptr) << e.what();
  }
  // The issue was added before the rethrow, so the user still learns which line and berth failed.
  EXPECT_EQ(ContractImportIssues(report), "3:resource_taken/berth_code=T");
  EXPECT_EQ(ContractCount(), 0);
  // The first contract had already taken the berth, so its allocation has to disappear along with
  // it.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM allocations", {})->Int(0), 0);
}

TEST_P(ContractImportTest, UndoTerminatesUntouchedContractsOnly) {
  csvimport::Report report;
  // A has one paid and one issued instalment, which an undo must treat differently. B has a zero
  // total and is the one changed later.
  std::vector<csvimport::Created> created =
      Apply({Line("A", "B1", "2026-01-01", "600", "2025-03-01", "300", "paid"),
             Line("A", "", "", "", "2025-09-01", "300", "issued"),
             Line("B", "B2", "2026-01-01", "0", "2025-03-01", "0", "")},
            report);
  ASSERT_EQ(created.size(), 2u);

  // A change to one contract makes the whole run impossible to undo.
  store::Contract b = store::GetContract(ctx_, db(), marina_, created[1].entity_id);
  ContractPatch p;
  p.notes = "changed";
  // A changed note is enough: saving it moves the contract past version 1.
  svc_->UpdateContract(ctx_, &owner_, marina_.ID(), b.version, b.id, p);
  try {
    // A comes first in the list and is terminated before B is refused. That both are still active
    // afterwards shows that the rollback covered A.
    Undo(created);
    ADD_FAILURE() << "undone";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, csvimport::kErrNotUndoable)) << e.what();
  }
  for (const csvimport::Created& rec : created) {
    EXPECT_EQ(store::GetContract(ctx_, db(), marina_, rec.entity_id).status, "active");
  }

  // A was not altered by the failed attempt, so it can still be undone by itself.
  Undo({created[0]});
  store::Contract a = store::GetContract(ctx_, db(), marina_, created[0].entity_id);
  EXPECT_EQ(a.status, "terminated");
  // An undone contract ends on its own start date, not on the day of the undo.
  EXPECT_EQ(a.terminated_on, calendar::Parse("2025-01-01"));
  EXPECT_EQ(a.terminate_reason, "import undone");
  EXPECT_EQ(a.termination_amount_cents, 0);
  std::vector<std::string> statuses;
  for (const store::Installment& i :
       store::InstallmentsOfContracts(ctx_, db(), marina_, false, {a.id})) {
    statuses.push_back(i.status);
  }
  // Money already received is kept on record, while the issued instalment is cancelled.
  EXPECT_EQ(statuses, (std::vector<std::string>{"paid", "cancelled"}));
  for (const store::Allocation& al : ContractAllocs(ctx_, db(), marina_, a.id)) {
    EXPECT_EQ(al.status, "cancelled");
  }
  auto row = db().QueryRow(ctx_,
                           "SELECT diff, actor_type FROM audit_log WHERE action = "
                           "'contract.terminate' AND entity_id = ?",
                           {a.id});
  ASSERT_TRUE(row.has_value());
  nlohmann::json diff = nlohmann::json::parse(row->Text(0));
  EXPECT_EQ(diff["import_undo"], true);
  // The audit entry lists just the cancelled instalment; the paid one is absent.
  EXPECT_EQ(diff["installment_ids"].size(), 1u);
  EXPECT_EQ(row->Text(1), "system");
}

}  // namespace
}  // namespace vorlo::contract
