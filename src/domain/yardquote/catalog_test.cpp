#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/yardquote/catalog.h"
#include "domain/yardquote/fixture_test.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/catalog.h"

namespace vorlo::yardquote {
namespace {

class YardItemsTest : public testing::YardServiceTest {
 protected:
  std::string AddItem(std::string code, std::string type, std::string unit) {
    if (revenue_class_.empty()) {
      revenue_class_ = store::NewID();
      db().Exec(ctx_,
                "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
                "VALUES (?, ?, 'YARD', '{}', ?, ?)",
                {revenue_class_, marina_.ID(), now_, now_});
    }
    store::Item i;
    i.id = store::NewID();
    i.code = std::move(code);
    i.name = store::JSON(R"({"it":"Voce"})");
    i.description = store::JSON("{}");
    i.item_type = std::move(type);
    i.unit = std::move(unit);
    i.vat_rate_bp = 2200;
    i.revenue_class_id = revenue_class_;
    i.created_at = i.updated_at = now_;
    store::InsertItem(ctx_, db(), marina_, i);
    return i.id;
  }
  std::string Settings(const std::string& item) {
    YardItem y = svc_->GetItem(ctx_, owner_, marina_.ID(), item);
    return y.settings ? y.settings->qualification_id : "<none>";
  }
  int64_t Audits() { return Count("SELECT COUNT(*) FROM audit_log"); }

  std::string revenue_class_;
};

VORLO_DB_SUITE(YardItemsTest);

TEST_P(YardItemsTest, WorkTypeFieldsAndVersions) {
  struct Case {
    std::string code;
    std::string name_it;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"HAUL", "Alaggio", {"<no error>"}},
      {"haul", "Alaggio", {"code:invalid"}},
      {"ABCDEFGHIJKLMNOP", std::string(100, 'e'), {"<no error>"}},
      {"ABCDEFGHIJKLMNOPQ", std::string(101, 'e'), {"code:invalid", "name.it:invalid"}},
      {"", "  ", {"code:invalid", "name.it:invalid"}},
      {"HAUL", "Di nuovo", {"yardquote: code taken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Outcome([&] {
                svc_->CreateWorkType(ctx_, owner_, marina_.ID(),
                                     {.code = c.code, .name = {c.name_it, "  "}});
              }),
              c.want);
  }
  std::vector<store::WorkType> types = svc_->ListWorkTypes(ctx_, owner_, marina_.ID(), {});
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].code, "ABCDEFGHIJKLMNOP");  // by sort order, then code
  std::swap(types[0], types[1]);
  // The blank English text dropped.
  EXPECT_EQ(catalog::ReadI18nText(types[0].name), (I18nText{"Alaggio", std::nullopt}));
  // A stale version wins over a bad code; an empty revenue class clears, an unknown one fails.
  WorkTypePatch bad{.code = "lower"};
  EXPECT_EQ(Outcome([&] { svc_->UpdateWorkType(ctx_, owner_, marina_.ID(), types[0].id, 5, bad); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  WorkTypePatch rc{.revenue_class_id = store::NewID()};
  EXPECT_EQ(Outcome([&] { svc_->UpdateWorkType(ctx_, owner_, marina_.ID(), types[0].id, 1, rc); }),
            std::vector<std::string>{"revenue_class_id:not_found"});
  WorkTypePatch off{.revenue_class_id = "", .active = false};
  store::WorkType t = svc_->UpdateWorkType(ctx_, owner_, marina_.ID(), types[0].id, 1, off);
  EXPECT_EQ(t.version, 2);
  EXPECT_EQ(svc_->ListWorkTypes(ctx_, owner_, marina_.ID(), false).size(), 1u);
}

TEST_P(YardItemsTest, QualificationsKeepTheirLabourItemsInStep) {
  const std::string lab1 = AddItem("LAB1", "labour", "hour");
  const std::string lab2 = AddItem("LAB2", "labour", "hour");
  const std::string piece = AddItem("LABP", "labour", "piece");
  const std::string svc_hour = AddItem("SRV", "service", "hour");
  auto create = [&](std::string code, std::string item, int64_t cost = 0) {
    return Outcome([&] {
      svc_->CreateQualification(ctx_, owner_, marina_.ID(),
                                {.code = code, .name = {"Mestiere", {}}, .labour_item_id = item,
                                 .default_cost_cents = cost});
    });
  };
  EXPECT_EQ(create("PAINTER", piece, -1),
            (std::vector<std::string>{"code:invalid", "labour_item_id:not_labour_hour",
                                      "default_cost_cents:invalid"}));
  EXPECT_EQ(create("x", svc_hour), std::vector<std::string>{"labour_item_id:not_labour_hour"});
  EXPECT_EQ(create("x", store::NewID()), std::vector<std::string>{"labour_item_id:not_found"});
  EXPECT_EQ(Audits(), 0);
  EXPECT_EQ(create("painter", lab1), std::vector<std::string>{"<no error>"});
  const store::YardQualification q =
      svc_->ListQualifications(ctx_, owner_, marina_.ID(), {}).at(0);
  YardItem linked = svc_->GetItem(ctx_, owner_, marina_.ID(), lab1);
  ASSERT_TRUE(linked.settings.has_value());
  EXPECT_EQ(linked.settings->qualification_id, q.id);
  EXPECT_TRUE(linked.settings->yard_enabled);
  // A second trade on the same item: refused, the first link untouched, nothing written.
  const int64_t audits = Audits();
  EXPECT_EQ(create("sander", lab1), std::vector<std::string>{"yardquote: code taken"});
  EXPECT_EQ(Settings(lab1), q.id);
  EXPECT_EQ(Audits(), audits);
  // Moved to another item: the old settings give it up, keeping their cost.
  ItemSettingsInput cost{.cost_cents = 900};
  svc_->PutItemSettings(ctx_, owner_, marina_.ID(), lab1, 1, cost);
  QualificationPatch move{.labour_item_id = lab2};
  store::YardQualification moved =
      svc_->UpdateQualification(ctx_, owner_, marina_.ID(), q.id, 1, move);
  EXPECT_EQ(moved.version, 2);
  EXPECT_EQ(Settings(lab1), "");
  EXPECT_EQ(Settings(lab2), q.id);
  EXPECT_EQ(svc_->GetItem(ctx_, owner_, marina_.ID(), lab1).settings->cost_cents, 900);
}

TEST_P(YardItemsTest, ItemSettingsFieldsBeforeFormulas) {
  const std::string lab = AddItem("LAB", "labour", "hour");
  const std::string paint = AddItem("PAINT", "material", "piece");
  const std::string fee = AddItem("BERTH", "berth_fee", "night");
  auto put = [&](const std::string& item, int64_t version, ItemSettingsInput in) {
    return Outcome([&] { svc_->PutItemSettings(ctx_, owner_, marina_.ID(), item, version, in); });
  };
  EXPECT_EQ(put(fee, 0, {}), std::vector<std::string>{"item_id:not_yard_item"});
  EXPECT_EQ(put(lab, 0, {}), std::vector<std::string>{"qualification_id:required"});
  EXPECT_EQ(put(paint, 1, {}), std::vector<std::string>{"yardquote: version mismatch"});
  // Field errors stop the save before its (broken) formula is looked at.
  EXPECT_EQ(put(paint, 0, {.cost_cents = -1, .qualification_id = "q",
                           .qty_formula = "loa +",
                           .category = std::string(41, 'c')}),
            (std::vector<std::string>{"cost_cents:invalid", "category:invalid",
                                      "qualification_id:not_labour"}));
  TestCase wrong{.expect_qty = qty::Milli(10000)};
  EXPECT_EQ(put(paint, 0, {.qty_formula = "loa", .test_case = wrong}),
            std::vector<std::string>{"test_case_mismatch qty_formula "});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM yard_item_settings"), 0);
  TestCase right{.expect_qty = qty::Milli(12000)};
  EXPECT_EQ(put(paint, 0, {.qty_formula = "loa", .category = "  " + std::string(40, 'c') + " ",
                           .test_case = right}),
            std::vector<std::string>{"<no error>"});
  YardItem y = svc_->GetItem(ctx_, owner_, marina_.ID(), paint);
  EXPECT_EQ(y.settings->category, std::string(40, 'c'));
  EXPECT_EQ(y.test_case, right);
  // Clearing wins over a test case given with it.
  EXPECT_EQ(put(paint, 1, {.test_case = wrong, .clear_test_case = true}),
            std::vector<std::string>{"<no error>"});
  EXPECT_FALSE(svc_->GetItem(ctx_, owner_, marina_.ID(), paint).test_case.has_value());
  // Category filters only find configured items; the berth fee is never listed.
  ItemPage all = svc_->ListItems(ctx_, owner_, marina_.ID(), "", 0, {});
  EXPECT_EQ(all.items.size(), 2u);
  ItemPage cat = svc_->ListItems(ctx_, owner_, marina_.ID(), "", 0,
                                 {.category = std::string(40, 'c')});
  ASSERT_EQ(cat.items.size(), 1u);
  EXPECT_EQ(cat.items[0].item.id, paint);
  ItemPage first = svc_->ListItems(ctx_, owner_, marina_.ID(), "", 1, {});
  ASSERT_FALSE(first.next_cursor.empty());
  ItemPage next = svc_->ListItems(ctx_, owner_, marina_.ID(), first.next_cursor, 1, {});
  ASSERT_EQ(next.items.size(), 1u);
  EXPECT_EQ(next.items[0].item.code, "PAINT");
  EXPECT_TRUE(next.next_cursor.empty());
}

TEST_P(YardItemsTest, PackageLinesAndVersions) {
  const std::string paint = AddItem("PAINT", "material", "piece");
  const std::string fee = AddItem("BERTH", "utility", "m3");
  const store::WorkType wt =
      svc_->CreateWorkType(ctx_, owner_, marina_.ID(), {.code = "HAUL", .name = {"Alaggio", {}}});
  svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                       {"coats", "job", "number", "", "", {}, {}, 2000, "", {}, {}});
  svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                       {"paint_area", "derived", "number", "", "loa * beam", {}, {}, {}, "", {},
                        {}});
  auto line = [&](int64_t seq, std::string item, std::string qty) {
    return PackageLine{.seq = seq, .item_id = std::move(item), .qty_formula = std::move(qty)};
  };
  auto create = [&](std::string code, std::vector<PackageLine> lines,
                    std::vector<std::string> job_vars = {}) {
    return Outcome([&] {
      svc_->CreatePackage(ctx_, owner_, marina_.ID(),
                          {.code = code, .name = {"Pacchetto", {}}, .work_type_id = wt.id,
                           .lines = std::move(lines), .job_vars = std::move(job_vars)});
    });
  };
  std::vector<PackageLine> many(101, line(1, paint, "1"));
  EXPECT_EQ(create("MANY", many), std::vector<std::string>{"lines:invalid"});
  // Sorted by seq before the paths are numbered; a duplicate seq reported on the second one.
  EXPECT_EQ(create("BAD", {line(3, fee, "1"), line(1, paint, ""), line(1, store::NewID(), "1")}),
            (std::vector<std::string>{"lines[0].qty_formula:required", "lines[1].seq:invalid",
                                      "lines[1].item_id:not_found",
                                      "lines[2].item_id:not_yard_item"}));
  EXPECT_EQ(create("BAD", {line(1, paint, "1")}, {"paint_area"}),
            std::vector<std::string>{"unknown_variable job_vars paint_area"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM work_packages"), 0);
  // The job variables read through the formulas join those named.
  EXPECT_EQ(create("ANTIFOUL", {line(2, paint, "coats * paint_area"), line(1, paint, "1")}),
            std::vector<std::string>{"<no error>"});
  PackagePage page = svc_->ListPackages(ctx_, owner_, marina_.ID(), {}, "", 0);
  ASSERT_EQ(page.items.size(), 1u);
  const PackageView& v = page.items[0];
  ASSERT_TRUE(v.content.has_value());
  EXPECT_EQ(std::vector<std::string>(v.content->job_vars.begin(), v.content->job_vars.end()),
            std::vector<std::string>{"coats"});
  EXPECT_EQ(v.lines[0].seq, 1);
  EXPECT_TRUE(v.versions.empty());
  EXPECT_EQ(create("ANTIFOUL", {line(1, paint, "1")}),
            std::vector<std::string>{"yardquote: code taken"});
  // Three saves: version 4 current, every version kept.
  for (int i = 0; i < 3; ++i) {
    svc_->SaveVersion(ctx_, owner_, marina_.ID(), v.row.id, i + 1,
                      {.lines = {line(1, paint, std::to_string(i + 2))}});
  }
  PackageView now = svc_->GetPackage(ctx_, owner_, marina_.ID(), v.row.id, 0);
  EXPECT_EQ(now.row.current_version, 4);
  ASSERT_EQ(now.versions.size(), 4u);
  EXPECT_EQ(now.versions[0].version, 4);
  EXPECT_EQ(svc_->GetPackage(ctx_, owner_, marina_.ID(), v.row.id, 2).lines[0].qty_formula, "2");
  EXPECT_EQ(Outcome([&] { svc_->GetPackage(ctx_, owner_, marina_.ID(), v.row.id, 9); }),
            std::vector<std::string>{"auth: not found"});
  PackageView off = svc_->SetPackageActive(ctx_, owner_, marina_.ID(), v.row.id, 4, false);
  EXPECT_FALSE(off.row.active);
  EXPECT_EQ(Outcome([&] {
              svc_->SaveVersion(ctx_, owner_, marina_.ID(), v.row.id, 4,
                                {.lines = {line(1, paint, "1")}});
            }),
            std::vector<std::string>{"yardquote: version mismatch"});
}

}  // namespace
}  // namespace vorlo::yardquote
