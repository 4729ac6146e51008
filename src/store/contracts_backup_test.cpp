// The contract tables survive a backup's journey between the engines: SQLite → PostgreSQL →
// SQLite through the portable form, every row equal and the dumps of equal data identical; and
// the backup's boolean and JSON column lists match the tables as built.
#include <algorithm>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/addenda.h"
#include "store/allocations.h"
#include "store/backup/backup.h"
#include "store/backup_copy_test.h"
#include "store/backup/backup_tables.h"
#include "store/charter.h"
#include "store/contract_settings.h"
#include "store/contracts_fixture_test.h"
#include "store/installments.h"

namespace vorlo::store {
namespace {

// Both tests below work from this one list, so a table added here has its column lists checked and
// its rows compared. The round trip writes rows to each of the nine, because a table left empty
// would compare equal without proving anything.
constexpr std::string_view kContractBackupTables[] = {
    "contracts",         "contract_lines",        "contract_settings", "charter_fleets",
    "charter_fleet_vessels", "charter_contracts", "contract_addenda",  "installments",
    "allocations"};

// Adds no state; the type of its own gives these tests a suite name apart from the other contract
// store tests.
class ContractBackupTest : public ContractStoreTest {};

TEST_P(ContractBackupTest, BoolAndJSONListsMatchTheTablesAsBuilt) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  ExpectBackupColumnLists(ctx_, db(), kContractBackupTables);
}

TEST_P(ContractBackupTest, ContractTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The journey needs both engines, so the SQLite run goes on just when the engines under test
  // include PostgreSQL, and the PostgreSQL run always stops here.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  std::string map = AddContractMap(marina_);
  std::string berth = AddContractBerth(marina_, map, "A1");
  // A contract of each kind, each with a resource line and an allocation, one with a service
  // line too.
  std::vector<Contract> contracts;
  for (const char* kind : {"mooring", "transit", "storage", "charter"}) {
    Contract c = NewContract(kind);
    c.price_snapshot = JSON(R"({"total":100,"lines":[{"code":"B","cents":100}]})");
    c.policy = JSON(R"({"notice_days":30,"auto_renew":false})");
    // A negative amount in a nullable column: the sign has to survive, and the value must not turn
    // into NULL or zero.
    c.termination_amount_cents = -1;
    // Characters that an encoder of JSON or markup may escape; they have to come back as written.
    c.confirmation_ref = "ref <&>";
    // One microsecond past now_, so that an engine or a portable form that keeps coarser times
    // shows up as a difference.
    c.signed_at = now_ + std::chrono::microseconds(1);
    c.charter = std::string_view(kind) == "charter";
    // The four contracts share one berth, so each gets a month of its own: the list's size runs
    // from 0 to 3, giving 1 January, 1 February, 1 March and 1 April. With 20 days each, no two
    // allocations overlap.
    c.starts_on = ContractDay(static_cast<int>(contracts.size()) + 1, 1);
    c.ends_on = c.starts_on.AddDays(20);
    InsertContract(ctx_, db(), c);
    ContractLine l = NewLine(c, 1, "berth", berth);
    // A line with no resource type or id, which puts NULLs beside the filled columns of the berth
    // line; 2500 differs from the default quantity of 1000.
    ContractLine s = NewLine(c, 2);
    s.qty_milli = 2500;
    InsertContractLines(ctx_, db(), {l, s});
    Allocation a;
    a.id = NewID();
    a.contract_line_id = l.id;
    a.vessel_id = vessel_;
    a.resource_type = "berth";
    a.resource_id = berth;
    a.map_id = map;
    a.first_night = c.starts_on;
    // ends_on is the first day after the contract while last_night is still occupied, hence the
    // day less: the first contract runs from 1 to 21 January and its last night is the 20th.
    a.last_night = c.ends_on.AddDays(-1);
    // Allocations know transits by their own kind; mooring, storage and charter contracts all map
    // to "contract".
    a.kind = c.kind == "transit" ? "transit" : "contract";
    a.created_at = a.updated_at = now_;
    InsertAllocation(ctx_, db(), marina_, a);
    contracts.push_back(c);
  }
  CharterFleet f{NewID(), marina_.ID(), customer_, "Flotta", 1, now_, now_};
  InsertCharterFleet(ctx_, db(), f);
  SetFleetVessels(ctx_, db(), marina_, f.id, {vessel_, vessel2_}, now_);
  // Naming just vessel2_ a second later means the fleet's vessels are copied after a change of
  // membership, not merely after a first fill.
  SetFleetVessels(ctx_, db(), marina_, f.id, {vessel2_}, now_ + std::chrono::seconds(1));
  // Index 3 is the charter contract, the last kind of the loop above. The period in its JSON lies
  // inside that contract's dates, 1 to 21 April.
  InsertCharterContract(ctx_, db(),
                        CharterContract{contracts[3].id, marina_.ID(), f.id, 6, "flat",
                                        JSON(R"([{"from":"2025-04-02","to":"2025-04-03"}])"), 1,
                                        now_, now_});
  for (int64_t seq = 1; seq <= 2; ++seq) {
    ContractAddendum a;
    a.id = NewID();
    a.marina_id = marina_.ID();
    a.contract_id = contracts[0].id;
    a.seq = seq;
    a.kind = seq == 1 ? "service_add" : "billing_customer";
    a.effective_on = ContractDay(2, 1);
    a.payload = JSON(R"({"item":"X","qty":2})");
    a.status = seq == 1 ? "active" : "draft";
    a.activated_at = seq == 1 ? now_ : Time{};
    a.created_at = a.updated_at = now_;
    InsertAddendum(ctx_, db(), a);
  }
  // A plan of two rows, replaced once: the first issued, the second cancelled for plan 2.
  std::vector<Installment> plan;
  for (int64_t seq = 1; seq <= 2; ++seq) {
    Installment i;
    i.id = NewID();
    i.marina_id = marina_.ID();
    i.contract_id = contracts[0].id;
    i.plan_version = 1;
    i.seq = seq;
    i.kind = "installment";
    i.issue_on = ContractDay(static_cast<int>(seq), 1);
    i.due_on = i.issue_on.AddDays(10);
    i.amount_cents = 5000;
    i.status = "scheduled";
    i.settlement_ref_enc = seq == 1 ? "v1:sealed-ref" : "";
    i.created_at = i.updated_at = now_;
    plan.push_back(i);
  }
  InsertInstallments(ctx_, db(), plan);
  // The issue has to come before the cancellation: CancelInstallments is given the scheduled
  // status alone, so the row already issued stays as it is and the second one is cancelled.
  ASSERT_TRUE(IssueInstallmentRow(ctx_, db(), marina_, plan[0].id, now_));
  CancelInstallments(ctx_, db(), marina_, 2, contracts[0].id, {"scheduled"}, now_);
  // Copied from the record in memory, which still says "scheduled", not from the row just
  // cancelled. It needs a new id, and it starts again at seq 1 under plan version 2.
  Installment next = plan[1];
  next.id = NewID();
  next.plan_version = 2;
  next.seq = 1;
  InsertInstallments(ctx_, db(), {next});
  ContractSettings settings = DefaultContractSettings(marina_.ID(), now_);
  settings.bank_details_enc = "v1:sealed-bank";
  settings.office_email_enc = "v1:sealed-mail";
  settings.required_fields = JSON(R"(["address","identity_document"])");
  SaveContractSettings(ctx_, db(), marina_, 1, settings, now_);

  BackupRoundTrip trip(ctx_, db());
  trip.ExpectTablesEqual(ctx_, db(), kContractBackupTables);
  // The records read back equal too (documents come back with sorted keys, so the contracts'
  // are compared by the dump lines above).
  EXPECT_EQ(GetContractSettings(ctx_, trip.back.db(), marina_, now_),
            GetContractSettings(ctx_, db(), marina_, now_));
  EXPECT_EQ(InstallmentsOfContracts(ctx_, trip.back.db(), marina_, false, {contracts[0].id}),
            InstallmentsOfContracts(ctx_, db(), marina_, false, {contracts[0].id}));
}

VORLO_STORE_SUITE(ContractBackupTest);

}  // namespace
}  // namespace vorlo::store
