/*
 * Exercises the yard parts of the store against the database runner that the base fixture
 * supplies: settings, work types, qualifications, item data, formulas and work packages. Each test
 * builds its rows through the store functions, reads them back, then repeats a write with a stale
 * version, a foreign marina or a clashing value. Versioned writes chain, so a successful save
 * raises the number that the next call must pass. The two fixture helpers supply the work types
 * and catalogue items that other rows refer to.
 */
#include "store/yard_catalog.h"

#include <gtest/gtest.h>

#include "store/catalog.h"
#include "store/charges_fixture_test.h"
#include "store/yard_formulas.h"

namespace vorlo::store {
namespace {

// Wraps the statement in a lambda so that ExpectErr runs it and compares the error, and passes its
// source text as the label. Commas in the statement must stay inside parentheses, or the
// preprocessor splits it into extra arguments.
#define EXPECT_YARD_ERR(stmt, sentinel) \
  ::vorlo::store::idtest::ExpectErr([&] { stmt; }, sentinel, #stmt)

class YardCatalogStoreTest : public ChargeStoreTest {
 protected:
  // Every work type gets the same name, so tests tell them apart by code, sort order and active
  // flag. The returned copy carries the new id for later updates.
  WorkType AddYardWorkType(std::string code, int64_t sort, bool active = true) {
    WorkType t;
    t.id = NewID();
    t.code = std::move(code);
    t.name = JSON(R"({"it":"Lavoro"})");
    t.sort_order = sort;
    t.active = active;
    t.created_at = t.updated_at = now_;
    InsertWorkType(ctx_, db(), marina_, t);
    return t;
  }
  // Returns only the new item's id. The item has no yard data until a test calls
  // SaveYardItemSettings for it.
  std::string AddYardItem(std::string_view code, std::string_view name_json,
                          std::string_view type = "service") {
    // The first item of a test creates the revenue class and later ones reuse it, because its code
    // is fixed and a second insert would repeat it.
    if (yard_revenue_class_.empty()) {
      yard_revenue_class_ = NewID();
      db().Exec(ctx_,
                "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
                "VALUES (?, ?, 'YARD', '{}', ?, ?)",
                {yard_revenue_class_, marina_.ID(), now_, now_});
    }
    // Through the catalogue's insert, which writes the folded text the search matches.
    Item i;
    i.id = NewID();
    i.code = code;
    i.name = JSON(std::string(name_json));
    i.description = JSON("{}");
    i.item_type = type;
    i.unit = "piece";
    i.vat_rate_bp = 2200;
    i.revenue_class_id = yard_revenue_class_;
    i.created_at = i.updated_at = now_;
    InsertItem(ctx_, db(), marina_, i);
    return i.id;
  }

  // Empty until the first AddYardItem. GoogleTest builds a new fixture object for each test, so
  // the id never carries over to the next one.
  std::string yard_revenue_class_;
};

TEST_P(YardCatalogStoreTest, SettingsSaveCreatesThenVersions) {
  // A marina that never saved is an error here, not a set of defaults; the defaults live in the
  // struct.
  EXPECT_YARD_ERR(GetYardSettings(ctx_, db(), marina_), kErrNotFound);
  YardSettings s;
  s.test_vessel = JSON(R"({"loa_m":12})");
  s.deposit_bp = 2500;
  SaveYardSettings(ctx_, db(), marina_, s, 0, now_);
  EXPECT_EQ(s.version, 1);
  // The save takes its settings by mutable reference, so the refused attempt works on a copy and
  // leaves s untouched.
  YardSettings again = s;
  EXPECT_YARD_ERR(SaveYardSettings(ctx_, db(), marina_, again, 0, now_), kErrVersionMismatch);

  s.lift_from_slot = 30;
  SaveYardSettings(ctx_, db(), marina_, s, 1, now_);
  EXPECT_EQ(s.version, 2);
  YardSettings got = GetYardSettings(ctx_, db(), marina_);
  EXPECT_EQ(got.lift_from_slot, 30);
  EXPECT_EQ(got.deposit_bp, 2500);
  EXPECT_EQ(got.version, 2);
  // The row is at version 2, so expecting 1 is stale. The same call for the other marina finds no
  // row at all and reports that instead of a mismatch.
  EXPECT_YARD_ERR(SaveYardSettings(ctx_, db(), marina_, s, 1, now_), kErrVersionMismatch);
  EXPECT_YARD_ERR(SaveYardSettings(ctx_, db(), other_, s, 1, now_), kErrNotFound);
  // The lifting window must not be empty.
  s.lift_to_slot = 30;
  // Start and end are both 30 and the end is excluded, so the window 30 to 30 holds no quarter
  // hour. Version 2 is current, which leaves the window as the reason for the failure.
  EXPECT_THROW(SaveYardSettings(ctx_, db(), marina_, s, 2, now_), Error);
}

TEST_P(YardCatalogStoreTest, WorkTypesAndQualifications) {
  // A and B share sort order 1, so the code breaks the tie, while Z comes first through sort order
  // 0. The expected order is therefore Z, A, B, unlike the order of insertion.
  WorkType b = AddYardWorkType("B", 1), a = AddYardWorkType("A", 1),
           first = AddYardWorkType("Z", 0, false);
  std::vector<WorkType> all = ListWorkTypes(ctx_, db(), marina_, std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, first.id);
  EXPECT_EQ(all[1].id, a.id);
  EXPECT_EQ(all[2].id, b.id);
  EXPECT_EQ(ListWorkTypes(ctx_, db(), marina_, true).size(), 2u);
  EXPECT_THROW(AddYardWorkType("A", 5), Error);  // code taken

  a.code = "AA";
  UpdateWorkType(ctx_, db(), marina_, a, 1, now_);
  EXPECT_EQ(GetWorkType(ctx_, db(), marina_, a.id).code, "AA");
  EXPECT_YARD_ERR(UpdateWorkType(ctx_, db(), marina_, a, 1, now_), kErrVersionMismatch);
  // Version 2 is the current one, so the marina alone makes this update fail.
  EXPECT_YARD_ERR(UpdateWorkType(ctx_, db(), other_, a, 2, now_), kErrNotFound);
  EXPECT_YARD_ERR(GetWorkType(ctx_, db(), other_, a.id), kErrNotFound);

  std::string labour = AddYardItem("LAB", R"({"it":"Ora"})", "labour");
  YardQualification q;
  q.id = NewID();
  q.code = "MECH";
  q.name = JSON(R"({"it":"Meccanico"})");
  q.labour_item_id = labour;
  q.created_at = q.updated_at = now_;
  InsertYardQualification(ctx_, db(), marina_, q);
  // The twin gets its own id and code, which leaves the shared labour item as the only clash.
  YardQualification twin = q;
  twin.id = NewID();
  twin.code = "MECH2";
  EXPECT_THROW(InsertYardQualification(ctx_, db(), marina_, twin), Error);  // item taken
  q.lift_operator = true;
  UpdateYardQualification(ctx_, db(), marina_, q, 1, now_);
  EXPECT_TRUE(GetYardQualification(ctx_, db(), marina_, q.id).lift_operator);
  EXPECT_EQ(ListYardQualifications(ctx_, db(), marina_, false).size(), 0u);
}

TEST_P(YardCatalogStoreTest, YardItemsPageWithTheirSettings) {
  std::string paint = AddYardItem("PAINT", R"({"it":"Antivegetativa","en":"Antifouling"})");
  std::string crane = AddYardItem("CRANE", R"({"it":"Gru"})");
  std::string odd = AddYardItem("50%_OFF", R"({"it":"Sconto"})");
  std::string fee = AddYardItem("FEE", R"({"it":"Diritto"})", "fee");
  YardItemSettings st;
  st.item_id = paint;
  st.category = "hull";
  st.qty_formula = "loa * 2";
  SaveYardItemSettings(ctx_, db(), marina_, st, 0, now_);
  // Unlike the marina settings, a repeated insert here surfaces as the database's unique
  // violation, so the test asks for a plain Error and not for kErrVersionMismatch.
  EXPECT_THROW(SaveYardItemSettings(ctx_, db(), marina_, st, 0, now_), Error);
  YardItemSettings off;
  off.item_id = crane;
  off.yard_enabled = false;
  SaveYardItemSettings(ctx_, db(), marina_, off, 0, now_);

  struct Case {
    std::string label;
    YardItemFilter filter;
    std::vector<std::string> want;
  };
  YardItemFilter base;
  base.item_types = {"service", "labour", "material", "product", "fee"};
  std::vector<Case> cases;
  // Items come back by code, and a digit sorts before letters: 50%_OFF, CRANE, FEE, PAINT.
  cases.push_back({"all", base, {odd, crane, fee, paint}});
  YardItemFilter f = base;
  // The padding and capitals must not matter, and the word occurs only in the English name of the
  // paint item.
  f.search = "  ANTIFOULING ";
  cases.push_back({"any language", f, {paint}});
  f = base;
  f.search = "50%_";
  cases.push_back({"wildcards literal", f, {odd}});
  f = base;
  f.yard_enabled = true;
  cases.push_back({"enabled", f, {paint}});
  f = base;
  // Items without yard data count as neither enabled nor disabled, so odd and fee are missing from
  // both of these cases.
  f.yard_enabled = false;
  cases.push_back({"disabled", f, {crane}});
  f = base;
  f.category = "hull";
  cases.push_back({"category", f, {paint}});
  f = base;
  f.item_type = "fee";
  cases.push_back({"one type", f, {fee}});
  for (const Case& c : cases) {
    Page<YardItemRow> page = ListYardItems(ctx_, db(), marina_, 0, c.filter);
    std::vector<std::string> ids;
    for (const YardItemRow& r : page.items) ids.push_back(r.item.id);
    EXPECT_EQ(ids, c.want) << c.label;
  }

  // Pages of two split the list into odd and crane, then fee and paint. Odd has no yard data,
  // while crane has a row with the flag off.
  Page<YardItemRow> first = ListYardItems(ctx_, db(), marina_, 2, base);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_FALSE(first.items[0].settings.has_value());
  ASSERT_TRUE(first.items[1].settings.has_value());
  EXPECT_FALSE(first.items[1].settings->yard_enabled);
  YardItemFilter next = base;
  next.cursor = first.next_cursor;
  Page<YardItemRow> second = ListYardItems(ctx_, db(), marina_, 2, next);
  ASSERT_EQ(second.items.size(), 2u);
  EXPECT_EQ(second.items[1].item.id, paint);
  EXPECT_EQ(second.items[1].settings->qty_formula, "loa * 2");
  // The second page is full, yet nothing follows it, so the cursor must be empty.
  EXPECT_TRUE(second.next_cursor.empty());
  next.cursor = "!!";
  EXPECT_YARD_ERR(ListYardItems(ctx_, db(), marina_, 2, next), kErrInvalidCursor);

  // Paint and crane have rows, fee has none and the malformed id is skipped, which leaves two.
  EXPECT_EQ(YardItemSettingsByIDs(ctx_, db(), marina_, {paint, crane, fee, "bad"}).size(), 2u);
  // Counts the statements that pass through to the database, to show that a list of only malformed
  // ids sends none.
  CountingRunner counting(db());
  EXPECT_TRUE(YardItemSettingsByIDs(ctx_, counting, marina_, {"bad"}).empty());
  EXPECT_EQ(counting.statements, 0);
  // Crane has yard data but no formula, so only paint is listed.
  std::vector<YardItemSettings> with_formula = AllYardItemSettings(ctx_, db(), marina_);
  ASSERT_EQ(with_formula.size(), 1u);
  EXPECT_EQ(with_formula[0].item_id, paint);

  st.cost_cents = 900;
  SaveYardItemSettings(ctx_, db(), marina_, st, 1, now_);
  EXPECT_EQ(GetYardItemSettings(ctx_, db(), marina_, paint).cost_cents, 900);
  EXPECT_YARD_ERR(SaveYardItemSettings(ctx_, db(), marina_, st, 1, now_), kErrVersionMismatch);
}

TEST_P(YardCatalogStoreTest, FormulaVariablesAndTables) {
  FormulaVariable v;
  v.id = NewID();
  v.name = "hull_area";
  v.source = "derived";
  v.kind = "number";
  v.unit = "m2";
  v.expression = "loa * beam";
  v.label = JSON("{}");
  v.created_at = v.updated_at = now_;
  InsertFormulaVariable(ctx_, db(), marina_, v);
  FormulaVariable bad = v;
  // A new id and name keep the copy clear of the first variable; it still carries the derived
  // variable's expression.
  bad.id = NewID();
  bad.name = "job_var";
  bad.source = "job";  // a job variable has no expression
  EXPECT_THROW(InsertFormulaVariable(ctx_, db(), marina_, bad), Error);
  bad.expression = "";
  // With the expression cleared, the reversed range 10 to 5 is what must be refused. Raising the
  // maximum to 50 then lets the same variable in.
  bad.min_milli = 10;
  bad.max_milli = 5;
  EXPECT_THROW(InsertFormulaVariable(ctx_, db(), marina_, bad), Error);
  bad.max_milli = 50;
  bad.default_enum = "";
  bad.enum_values = Strings{"a", "b"};
  InsertFormulaVariable(ctx_, db(), marina_, bad);
  std::vector<FormulaVariable> vars = ListFormulaVariables(ctx_, db(), marina_);
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].name, "hull_area");
  EXPECT_EQ(vars[1].enum_values, (Strings{"a", "b"}));
  EXPECT_EQ(vars[1].max_milli, 50);
  // An unset bound must come back absent, not as 0.
  EXPECT_FALSE(vars[0].min_milli.has_value());

  v.unit = "m";
  UpdateFormulaVariable(ctx_, db(), marina_, v, 1, now_);
  EXPECT_EQ(GetFormulaVariable(ctx_, db(), marina_, v.id).unit, "m");
  // The expected version comes before the id in this call. The update raised the row to 2, so
  // deleting with 1 fails and leaves it in place for the next line.
  EXPECT_YARD_ERR(DeleteFormulaVariable(ctx_, db(), marina_, 1, v.id), kErrVersionMismatch);
  DeleteFormulaVariable(ctx_, db(), marina_, 2, v.id);
  EXPECT_YARD_ERR(DeleteFormulaVariable(ctx_, db(), marina_, 2, v.id), kErrNotFound);

  FormulaTable t;
  t.id = NewID();
  t.name = "lift";
  t.label = JSON("{}");
  t.band_rows = JSON(R"([{"up_to_milli":10000,"value_milli":5000}])");
  t.created_at = t.updated_at = now_;
  InsertFormulaTable(ctx_, db(), marina_, t);
  t.band_rows = JSON("[]");
  UpdateFormulaTable(ctx_, db(), marina_, t, 1, now_);
  // Compares the compact form, so spacing in the stored JSON does not affect the result.
  EXPECT_EQ(GetFormulaTable(ctx_, db(), marina_, t.id).band_rows.Compact().bytes(), "[]");
  EXPECT_EQ(ListFormulaTables(ctx_, db(), marina_).size(), 1u);
  FormulaTable dup = t;
  dup.id = NewID();
  EXPECT_THROW(InsertFormulaTable(ctx_, db(), marina_, dup), Error);
}

TEST_P(YardCatalogStoreTest, PackagesAndTheirVersions) {
  WorkType type = AddYardWorkType("HULL", 0), other_type = AddYardWorkType("ENG", 0);
  std::vector<WorkPackage> packages;
  // Inserted out of code order so that paging has to sort. P1 and P3 share a work type, P2 has the
  // other, and P3 is inactive.
  for (std::string code : {"P3", "P1", "P2"}) {
    WorkPackage p;
    p.id = NewID();
    p.code = code;
    p.name = JSON("{}");
    p.work_type_id = code == "P2" ? other_type.id : type.id;
    p.active = code != "P3";
    p.created_at = p.updated_at = now_;
    InsertWorkPackage(ctx_, db(), marina_, p);
    packages.push_back(p);
  }
  Page<WorkPackage> page = ListWorkPackages(ctx_, db(), marina_, 2, std::nullopt, "", "");
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].code, "P1");
  page = ListWorkPackages(ctx_, db(), marina_, 2, std::nullopt, "", page.next_cursor);
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].code, "P3");
  // P1 and P3 have this work type, but only P1 is active.
  EXPECT_EQ(ListWorkPackages(ctx_, db(), marina_, 0, true, type.id, "").items.size(), 1u);
  EXPECT_TRUE(ListWorkPackages(ctx_, db(), marina_, 0, std::nullopt, "abc", "").items.empty());
  EXPECT_TRUE(ListWorkPackages(ctx_, db(), other_, 0, std::nullopt, type.id, "").items.empty());
  EXPECT_EQ(AllWorkPackages(ctx_, db(), marina_, false).size(), 3u);
  EXPECT_EQ(AllWorkPackages(ctx_, db(), marina_, true).size(), 2u);

  // Saving versions 1 to 3 as the catalogue does: lock, insert, raise current_version.
  WorkPackage p = packages[1];
  for (int n = 1; n <= 3; ++n) {
    db().RunInTx(ctx_, [&](const Context& c, Tx& tx) {
      // Passing true locks the package row until the transaction ends, so two savers cannot read
      // the same current_version and take the same next number.
      WorkPackage locked = GetWorkPackage(c, tx, marina_, true, p.id);
      WorkPackageVersion v;
      v.id = NewID();
      v.package_id = p.id;
      v.version = locked.current_version + 1;
      v.lines = JSON("[]");
      v.job_vars = Strings{"coats"};
      v.created_at = now_;
      InsertWorkPackageVersion(c, tx, marina_, v);
      locked.current_version = v.version;
      // The row's own version guards this update and is a separate counter from current_version,
      // which numbers the saved package versions.
      UpdateWorkPackage(c, tx, marina_, locked, locked.version, now_);
    });
  }
  EXPECT_EQ(GetWorkPackage(ctx_, db(), marina_, false, p.id).current_version, 3);
  std::vector<WorkPackageVersionBrief> history = ListWorkPackageVersions(ctx_, db(), marina_, p.id);
  ASSERT_EQ(history.size(), 3u);
  // The history lists the newest version first.
  EXPECT_EQ(history[0].version, 3);
  EXPECT_EQ(history[2].version, 1);
  EXPECT_EQ(GetWorkPackageVersion(ctx_, db(), marina_, 2, p.id).job_vars, (Strings{"coats"}));
  EXPECT_YARD_ERR(GetWorkPackageVersion(ctx_, db(), marina_, 4, p.id), kErrNotFound);
  EXPECT_YARD_ERR(GetWorkPackageVersion(ctx_, db(), marina_, 1, "abc"), kErrNotFound);
  WorkPackageVersion twice;
  twice.id = NewID();
  twice.package_id = p.id;
  twice.version = 3;
  twice.lines = JSON("[]");
  twice.created_at = now_;
  // The id is new, but the package already has a version 3, so the pair of package and number
  // clashes.
  EXPECT_THROW(InsertWorkPackageVersion(ctx_, db(), marina_, twice), Error);
}

// TEST_P bodies run only for the parameters a suite is instantiated with, so the name here must
// match the fixture class.
VORLO_STORE_SUITE(YardCatalogStoreTest);

}  // namespace
}  // namespace vorlo::store
