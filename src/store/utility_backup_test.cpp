// The utility and maintenance tables survive a backup's journey between the engines: every
// backed-up table is copied through its portable form SQLite → PostgreSQL → SQLite and must
// come back equal.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "store/backup_copy_test.h"
#include "store/maintenance_plans.h"
#include "store/utility_fixture_test.h"

namespace vorlo::store {
namespace {

using std::chrono::hours;

// Adds nothing to the utility fixture; the separate class gives this test a suite name of its own.
class UtilityBackupTest : public UtilityStoreTest {};

// Fills the tables so that optional columns are set in some rows and empty in others, then
// compares source and returned copy. A new column is only tested well here if some row gives it a
// value other than its default.
TEST_P(UtilityBackupTest, UtilityAndMaintenanceTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The rows must start in SQLite, so the PostgreSQL run is skipped, and so is a SQLite run with
  // no PostgreSQL to copy through.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  // Settings, meters with readings, consumptions claimed by a utility charge and its billing.
  UtilitySettings settings = GetUtilitySettings(ctx_, db(), marina_, now_);
  settings.power_item_id = AddChargeItem("KWH");
  settings.power_daily_threshold_milli = 25000;
  UpdateUtilitySettings(ctx_, db(), marina_, settings, 1, now_);
  UtilityMeter power = NewMeter("P-1");
  // Characters outside ASCII here, and escaped quotes in the note below, check that text keeps its
  // encoding and quoting.
  power.serial = "SN «1»";
  power.rollover_milli = 99999999;
  InsertUtilityMeter(ctx_, db(), marina_, power);
  // An inactive meter tied to no resource covers the empty references. The plan further down
  // counts on this meter, so it has to be stored first.
  UtilityMeter hours_meter = NewMeter("H-1", "hours", "h");
  hours_meter.resource_type.clear();
  hours_meter.resource_id.clear();
  hours_meter.active = false;
  InsertUtilityMeter(ctx_, db(), marina_, hours_meter);
  // The three microseconds would vanish if any step cut times to milliseconds or whole seconds.
  MeterReading r0 = AddReading(power, now_ + std::chrono::microseconds(3), 1000);
  MeterReading r1 = NewReading(power, now_ + hours(240), 5000);
  r1.status = "anomaly";
  r1.anomaly_codes = JSON(R"(["gap","over_threshold"])");
  r1.client_ref = "tab-1";
  r1.note = "Contatore \"rigato\"";
  r1.user_id = user_id_;
  r1.photo_file_id = AddStoredFile("ff00");
  // The consumptions below refer to this reading, so the test stops here if it was not stored.
  ASSERT_TRUE(InsertMeterReadingIfAbsent(ctx_, db(), marina_, r1));
  Contract contract = AddContract();
  // Both rows cover the same pair of readings and are told apart by their share key. Only the
  // second has a contract and a customer.
  std::vector<UtilityConsumption> rows = {NewConsumption(r0, r1, "unassigned"),
                                          NewConsumption(r0, r1, "alloc", contract.id)};
  rows[1].customer_id = customer_;
  InsertUtilityConsumptions(ctx_, db(), marina_, rows);
  UtilityBilling billing;
  // Billing and charge name each other, so the billing id is made first. The charge is stored with
  // it as origin, then the billing with the charge's id, and only then is the consumption claimed.
  billing.id = NewID();
  billing.contract_id = contract.id;
  billing.run_on = UtilDay(7, 1);
  billing.created_by_user_id = user_id_;
  billing.created_at = now_;
  Charge charge = NewCharge(500, "utility", billing.id);
  charge.contract_id = contract.id;
  AddCharge(charge);
  billing.charge_id = charge.id;
  InsertUtilityBilling(ctx_, db(), marina_, billing);
  // Only the second row is claimed, so one consumption travels with charge and billing ids and the
  // other without.
  ASSERT_EQ(ClaimConsumptions(ctx_, db(), marina_, {rows[1].id}, charge.id, billing.id, now_), 1);

  // Plans with targets; tasks in every status with files and a follow-up chain.
  MaintenancePlan plan;
  plan.id = NewID();
  plan.name = "Ore gru";
  plan.intervention = "custom";
  plan.intervention_label = "Tagliando";
  plan.period_kind = "cycles";
  plan.period_every = 250000;
  plan.period_meter_id = hours_meter.id;
  plan.period_starts_on = UtilDay(1, 1);
  plan.checklist = JSON(R"([{"key":"olio","label":"Olio"}])");
  plan.requires_free = true;
  plan.nights = 2;
  plan.created_at = plan.updated_at = now_;
  InsertMaintenancePlan(ctx_, db(), marina_, plan);
  std::vector<MaintenancePlanTarget> targets = {{.element_type = "berth", .element_id = berth_},
                                                {.element_type = "berth", .element_id = berth2_}};
  ReplaceMaintenancePlanTargets(ctx_, db(), marina_, plan.id, targets);
  // Each task follows the one stored before it: the open task follows none, and five tasks give
  // four links within one table.
  std::string previous;
  for (std::string status : {"open", "scheduled", "in_progress", "done", "cancelled"}) {
    MaintenanceTask t = NewTask("Compito " + status);
    t.status = status;
    t.plan_id = plan.id;
    t.intervention = "custom";
    t.source = "plan";
    t.due_on = UtilDay(5, 1);
    // Only the open task names an existing berth; the other tasks carry fresh ids that match no
    // element.
    t.element_id = status == "open" ? berth_ : NewID();
    t.follows_task_id = previous;
    if (status == "scheduled") {
      t.scheduled_from = UtilDay(5, 2);
      t.scheduled_to = UtilDay(5, 3);
      t.out_of_service = true;
      t.allocation_ids = JSON(R"(["a1","a2"])");
    }
    if (status == "done") {
      t.outcome = "needs_followup";
      t.done_at = now_ + hours(1);
      t.done_by_user_id = user_id_;
      // A recorded zero must come back as zero and not as a missing value.
      t.internal_minutes = 0;
      t.external_cost_cents = 12000;
      t.checklist_results = JSON(R"([{"done":true,"key":"olio","note":"rabboccato"}])");
    }
    if (status == "cancelled") t.cancel_reason = "doppione";
    InsertMaintenanceTask(ctx_, db(), marina_, t);
    // The open task's file has no creator and the done task's file is a document, so both forms of
    // each column are copied.
    MaintenanceTaskFile f{.id = NewID(), .task_id = t.id, .file_id = AddStoredFile(status),
                          .kind = status == "done" ? "document" : "photo",
                          .created_by_user_id = status == "open" ? "" : user_id_,
                          .created_at = now_};
    InsertMaintenanceTaskFile(ctx_, db(), marina_, f);
    previous = t.id;
  }

  BackupRoundTrip trip(ctx_, db());
  // Only tables named here are compared; a new utility or maintenance table has to be added to the
  // list.
  const std::vector<std::string_view> tables = {
      "utility_meters",    "utility_settings",         "meter_readings",
      "utility_billings",  "utility_consumptions",     "maintenance_plans",
      "maintenance_tasks", "maintenance_plan_targets", "maintenance_task_files"};
  trip.ExpectTablesEqual(ctx_, db(), tables);
  // The fullest reading is also compared through the typed getter, so it must read back the same
  // as well as be stored the same.
  EXPECT_EQ(GetMeterReading(ctx_, trip.back.db(), marina_, r1.id),
            GetMeterReading(ctx_, db(), marina_, r1.id));
}

VORLO_STORE_SUITE(UtilityBackupTest);

}  // namespace
}  // namespace vorlo::store
