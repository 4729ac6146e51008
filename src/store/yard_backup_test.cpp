// The yard tables survive a backup's journey between the engines: SQLite → PostgreSQL →
// SQLite through the portable form, every row equal; the package versions stay immutable
// afterwards; and the backup's boolean and JSON column lists match the yard tables as built.
#include <algorithm>
#include <string>
#include <vector>

#include "migrations/runner.h"
#include "store/backup/backup.h"
#include "store/backup/backup_tables.h"
#include "store/backup_copy_test.h"
#include "store/charges_fixture_test.h"
#include "store/db/errors.h"
#include "store/work_order_billing.h"
#include "store/work_orders.h"
#include "store/yard_catalog.h"
#include "store/yard_formulas.h"
#include "store/yard_quotes.h"

namespace vorlo::store {
namespace {

// The tables whose columns are checked against the backup's lists, including ones the round trip
// leaves empty. A yard table missing here is not checked, so a new one needs an entry.
constexpr std::string_view kYardBackupTables[] = {
    "equipment",         "yard_settings",       "work_types",
    "yard_qualifications", "yard_item_settings", "formula_variables",
    "formula_tables",    "work_packages",       "work_package_versions",
    "yard_quotes",       "yard_quote_lines",    "work_orders",
    "work_order_variations", "work_order_lines", "work_tasks",
    "work_task_deps",    "work_task_files",     "employees",
    "employee_qualifications", "employee_calendars", "employee_absences",
    "task_assignments",  "timesheets",          "stock_movements",
    "work_order_external_costs", "work_order_billings", "equipment_operators",
    "equipment_bookings", "equipment_slots",    "operator_slots"};

// The tables the round trip fills.
constexpr std::string_view kYardFilledTables[] = {
    "yard_settings",     "work_types",           "yard_qualifications", "yard_item_settings",
    "formula_variables", "formula_tables",       "work_packages",       "work_package_versions",
    "yard_quotes",       "yard_quote_lines",     "work_orders",         "work_order_variations",
    "work_order_lines",  "work_order_billings",  "work_order_external_costs",
    "stock_movements"};

// Uses the charge fixture because the round trip needs its items, customer and vessel, and because
// each billing refers to a charge.
class YardBackupTest : public ChargeStoreTest {};

TEST_P(YardBackupTest, BoolAndJSONListsMatchTheYardTables) {
  // SQLite has no boolean or JSON storage class of its own, so only the PostgreSQL declarations
  // can settle which columns are which.
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  for (std::string_view table : kYardBackupTables) {
    EXPECT_TRUE(IsBackupTable(table)) << table;
    // Both checks are equalities, so they fail in either direction: for a boolean or JSON column
    // the lists leave out, and for a listed column that is declared as something else.
    for (const Column& c : TableColumns(ctx_, db(), Kind::kPostgres, table)) {
      EXPECT_EQ(IsBoolColumn(table, c.name), c.kind == ColumnKind::kBool) << table << "." << c.name;
      EXPECT_EQ(IsJSONColumn(table, c.name), c.kind == ColumnKind::kJSON) << table << "." << c.name;
    }
  }
}

TEST_P(YardBackupTest, YardTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The fixture itself supplies the SQLite end of the journey. The PostgreSQL instance of this
  // test is skipped, as is a run whose kinds do not include PostgreSQL.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  // Rows are built in the order they refer to each other: items, then settings and catalogue,
  // packages, quote, order, and last what hangs on the order.
  std::string item = AddChargeItem("YARD");
  YardSettings settings;
  settings.test_vessel = JSON(R"({"loa_m":12,"hull":"grp"})");
  settings.external_item_id = item;
  // Expected version 0 means there are no settings yet, so this creates the row.
  SaveYardSettings(ctx_, db(), marina_, settings, 0, now_);

  WorkType type;
  type.id = NewID();
  type.code = "HULL";
  type.name = JSON(R"({"it":"Carena","en":"Hull"})");
  type.created_at = type.updated_at = now_;
  InsertWorkType(ctx_, db(), marina_, type);
  YardQualification qual;
  qual.id = NewID();
  qual.code = "PAINT";
  qual.name = JSON(R"({"it":"Verniciatore"})");
  qual.labour_item_id = AddChargeItem("LAB");
  // A true value here gives the boolean conversion something to lose: a flag left at false could
  // hide a dropped value.
  qual.lift_operator = true;
  qual.created_at = qual.updated_at = now_;
  InsertYardQualification(ctx_, db(), marina_, qual);
  YardItemSettings item_settings;
  item_settings.item_id = item;
  item_settings.qualification_id = qual.id;
  item_settings.price_formula = "loa * 30";
  // The test case agrees with the formula: a length of 12 times 30 is 360, or 36000 in cents.
  item_settings.test_case = JSON(R"({"vars":{"loa":12},"price_cents":36000})");
  SaveYardItemSettings(ctx_, db(), marina_, item_settings, 0, now_);

  FormulaVariable var;
  var.id = NewID();
  var.name = "coats";
  var.source = "job";
  var.kind = "enum";
  var.default_enum = "two";
  var.enum_values = Strings{"one", "two"};
  var.label = JSON(R"({"it":"Mani"})");
  var.created_at = var.updated_at = now_;
  InsertFormulaVariable(ctx_, db(), marina_, var);
  FormulaTable bands;
  bands.id = NewID();
  bands.name = "lift";
  bands.label = JSON("{}");
  // The last band has a null upper bound inside the JSON, which must come back as null and not as
  // a missing key or a zero.
  bands.band_rows = JSON(R"([{"up_to_milli":10000,"value_milli":1},{"up_to_milli":null,"value_milli":2}])");
  bands.created_at = bands.updated_at = now_;
  InsertFormulaTable(ctx_, db(), marina_, bands);

  WorkPackage pkg;
  pkg.id = NewID();
  pkg.code = "ANTIF";
  pkg.name = JSON(R"({"it":"Antivegetativa"})");
  pkg.work_type_id = type.id;
  pkg.current_version = 2;
  pkg.created_at = pkg.updated_at = now_;
  InsertWorkPackage(ctx_, db(), marina_, pkg);
  std::string version_id;
  // Two versions are stored to match current_version = 2. After the loop version_id holds the
  // second, which the immutability check at the end tries to change.
  for (int n = 1; n <= 2; ++n) {
    WorkPackageVersion v;
    v.id = NewID();
    v.package_id = pkg.id;
    v.version = n;
    v.lines = JSON(R"([{"item":"YARD","qty":"loa"}])");
    v.job_vars = Strings{"coats"};
    v.created_by_user_id = user_id_;
    v.created_at = now_;
    InsertWorkPackageVersion(ctx_, db(), marina_, v);
    version_id = v.id;
  }

  YardQuote quote;
  quote.id = NewID();
  quote.number = 1;
  quote.year = 2026;
  quote.customer_id = customer_;
  quote.vessel_id = vessel_;
  quote.status = "accepted";
  quote.accepted_via = "link";
  quote.decided_at = now_;
  quote.quoted_on = ChargeDay(3, 1);
  quote.valid_until = ChargeDay(3, 31);
  quote.expires_at = now_;
  quote.deposit_cents = 10000;
  quote.job_inputs = JSON(R"({"coats":"two"})");
  quote.vessel_overrides = JSON("{}");
  quote.snapshot = JSON(R"({"rules":[]})");
  // The pieces join into one object keyed by the qualification's id, with the value 4000.
  quote.estimated_hours = JSON(R"({")" + qual.id + R"(":4000})");
  quote.created_at = quote.updated_at = now_;
  InsertYardQuote(ctx_, db(), marina_, quote);
  // The two lines differ on purpose. The first carries the package reference and a task, the
  // second leaves them unset and has the overridden flag, so set and unset values of the same
  // columns both travel.
  std::vector<YardQuoteLine> quote_lines(2);
  for (size_t i = 0; i < quote_lines.size(); ++i) {
    YardQuoteLine& l = quote_lines[i];
    l.id = NewID();
    l.seq = static_cast<int64_t>(i) + 1;
    l.source = i == 0 ? "package" : "manual";
    if (i == 0) {
      l.package_id = pkg.id;
      l.package_version = 2;
      l.package_line_seq = 1;
      l.task = JSON(R"({"title":"Carteggiare","checklist":["a"]})");
    }
    l.item_id = item;
    l.work_type_id = type.id;
    l.qty_milli = 12000;
    l.unit_cents = 3000;
    l.vat_rate_bp = 2200;
    l.qty_overridden = i == 1;
    l.issues = JSON(R"([{"code":"no_rate"}])");
    l.created_at = l.updated_at = now_;
  }
  ReplaceYardQuoteLines(ctx_, db(), marina_, quote.id, quote_lines);

  WorkOrder order;
  order.id = NewID();
  order.number = 1;
  order.year = 2026;
  order.quote_id = quote.id;
  order.customer_id = customer_;
  order.vessel_id = vessel_;
  order.work_type_id = type.id;
  order.status = "in_progress";
  order.started_at = now_;
  order.planned_delivery_on = ChargeDay(4, 15);
  order.rate_snapshot = JSON(R"({"YARD":3000})");
  order.created_at = order.updated_at = now_;
  InsertWorkOrder(ctx_, db(), marina_, order);
  // The variation starts as a copy of the first quote, so whatever must differ is set here: its
  // id, its number, its kind and the order it changes. Clearing the deposit also sends an empty
  // value through a column that the first quote fills.
  YardQuote variation = quote;
  variation.id = NewID();
  variation.number = 2;
  variation.kind = "variation";
  variation.work_order_id = order.id;
  variation.deposit_cents.reset();
  InsertYardQuote(ctx_, db(), marina_, variation);
  // The applied variation links the order to the accepted quote, so both must be stored before it,
  // and it before the order line that names it.
  WorkOrderVariation applied;
  applied.id = NewID();
  applied.work_order_id = order.id;
  applied.quote_id = variation.id;
  applied.accepted_at = applied.created_at = now_;
  InsertWorkOrderVariation(ctx_, db(), marina_, applied);
  std::vector<WorkOrderLine> order_lines(2);
  // The first line comes from the quote and has a consumed quantity; the second comes from the
  // variation and has none, so each optional column is seen both filled and empty.
  for (size_t i = 0; i < order_lines.size(); ++i) {
    WorkOrderLine& l = order_lines[i];
    l.id = NewID();
    l.work_order_id = order.id;
    l.seq = static_cast<int64_t>(i) + 1;
    l.origin = i == 0 ? "quote" : "variation";
    l.variation_id = i == 0 ? "" : applied.id;
    l.quote_line_id = i == 0 ? quote_lines[0].id : "";
    l.item_id = item;
    l.work_type_id = type.id;
    l.qty_milli = 1000;
    l.unit_cents = 3000;
    l.vat_rate_bp = 2200;
    if (i == 0) l.consumed_qty_milli = 500;
    l.created_at = l.updated_at = now_;
  }
  InsertWorkOrderLines(ctx_, db(), marina_, order_lines);

  // Billing and charge point at each other. The billing's id is made first so that the charge can
  // name it as its source, and the billing is stored last, once the charge's id and total are
  // known.
  for (int seq = 1; seq <= 2; ++seq) {
    WorkOrderBilling b;
    b.id = NewID();
    b.work_order_id = order.id;
    b.seq = seq;
    b.kind = seq == 1 ? "advance" : "progress";
    b.requested = JSON(R"({"percent_bp":3000})");
    Charge c = AddCharge(NewCharge(12200, "work_order", b.id));
    b.status = "charged";
    b.charge_id = c.id;
    b.gross_cents = c.total_cents;
    b.created_by_user_id = user_id_;
    b.created_at = now_;
    InsertWOBilling(ctx_, db(), marina_, b);
  }
  WorkOrderExternalCost cost;
  cost.id = NewID();
  cost.work_order_id = order.id;
  cost.supplier_name = "Elettrauto";
  cost.incurred_on = ChargeDay(3, 5);
  cost.cost_cents = 8000;
  cost.price_cents = 9600;
  cost.item_id = item;
  cost.created_at = cost.updated_at = now_;
  InsertExternalCost(ctx_, db(), marina_, cost);
  StockMovement move;
  move.id = NewID();
  move.work_order_id = order.id;
  move.item_id = item;
  move.kind = "issue";
  move.qty_milli = 2500;
  move.unit_cost_cents = 900;
  move.unit_price_cents = 1500;
  move.price_overridden = true;
  move.moved_on = ChargeDay(3, 6);
  move.created_at = now_;
  InsertStockMovement(ctx_, db(), marina_, move);

  // The tables must exist before rows can be copied into them, so each new database is migrated
  // first.
  TestDB pg_db(Kind::kPostgres);
  migrations::Migrate(ctx_, pg_db.db());
  CopyBackupTables(ctx_, db(), pg_db.db());
  TestDB back(Kind::kSQLite);
  migrations::Migrate(ctx_, back.db());
  // The second leg reads from PostgreSQL and not from the original, so a value bent on the way out
  // is carried back and shows up in both comparisons.
  CopyBackupTables(ctx_, pg_db.db(), back.db());

  for (std::string_view table : kYardFilledTables) {
    std::vector<std::string> want = BackupTableLines(ctx_, db(), table);
    // Without this check a table that was never filled would pass, since empty lists are equal.
    EXPECT_FALSE(want.empty()) << table;
    EXPECT_EQ(BackupTableLines(ctx_, pg_db.db(), table), want) << table << " on PostgreSQL";
    EXPECT_EQ(BackupTableLines(ctx_, back.db(), table), want) << table << " back on SQLite";
  }
  // Reads through the ordinary store functions show that the copies are usable, not just equal.
  // The single issue of 2500 is the whole net quantity. The two charges are counted because their
  // table is not among those compared above.
  EXPECT_EQ(NetIssuedQty(ctx_, back.db(), marina_, order.id, item), 2500);
  EXPECT_EQ(LiveChargesOfWorkOrder(ctx_, pg_db.db(), marina_, order.id).size(), 2u);

  // The restored versions are as immutable as the originals.
  for (DB* restored : {&pg_db.db(), &back.db()}) {
    // The update is plain SQL, so no store function can refuse it: the guard has to be in force in
    // the restored database itself. The error is caught by hand because its kind matters, and any
    // other Error fails the test.
    try {
      restored->Exec(ctx_, "UPDATE work_package_versions SET lines = '[]' WHERE id = ?",
                     {version_id});
      ADD_FAILURE() << "a restored version was updated";
    } catch (const Error& e) {
      EXPECT_TRUE(IsGuardViolation(e, "work_package_version_immutable")) << e.what();
    }
  }
}

VORLO_STORE_SUITE(YardBackupTest);

}  // namespace
}  // namespace vorlo::store
