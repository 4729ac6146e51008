/*
 * Exercises a marina's catalogue service against a database: creating, changing, listing and
 * deleting variables and band tables, the field rules, and trying out a formula without saving it.
 * Refusals are compared as text: Outcome turns what a call throws into a list, so an expected list
 * holds the issues in the order they are reported. Numbers are in thousandths, so 12000 stands for
 * 12. The expected values rest on the fixture's test vessel, whose loa of 12 and area of 48 imply
 * a beam of 4.
 */
#include <gtest/gtest.h>

#include <functional>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/yardquote/fixture_test.h"
#include "domain/yardquote/service.h"
#include "domain/yardquote/variables.h"
#include "store/db/errors.h"

namespace vorlo::yardquote {
namespace {

class YardCatalogTest : public testing::YardServiceTest {
 protected:
  // Leaves the unit, limits, default and label empty. A refusal by the service passes through to
  // the caller, so this can be called inside Outcome.
  VariableView Derived(std::string name, std::string expr) {
    return svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                                {name, "derived", "number", "", expr, {}, {}, {}, "", {}, {}});
  }
};

VORLO_DB_SUITE(YardCatalogTest);

TEST_P(YardCatalogTest, VariablesTablesAndTheCatalogueCheck) {
  // The rows read as upper bound and value: up to 10 gives 100, up to 15 gives 150, so the
  // vessel's 12 falls in the second row.
  TableView hull = svc_->CreateTable(
      ctx_, owner_, marina_.ID(),
      {"hull_band", std::nullopt, {{qty::Milli(10000), qty::Milli(100000)}, {qty::Milli(15000), qty::Milli(150000)}}});
  // With no label given, the Italian text falls back to the name.
  EXPECT_EQ(hull.label.it, "hull_band");
  VariableView area = Derived("area", "loa * beam");
  Derived("surcharge", "band(loa, hull_band) + area");
  VariableInput coats{"coats", "job", "number", "", "", {}, {}, 2000, "", {}, {}};
  svc_->CreateVariable(ctx_, owner_, marina_.ID(), coats);

  // A derived variable reading a job variable.
  EXPECT_EQ(Outcome([&] { Derived("paint", "coats * area"); }),
            std::vector<std::string>{"unknown_variable expression coats"});
  // Cutting the table below the test vessel's 12 m breaks "surcharge"; nothing changes.
  TablePatch cut;
  cut.rows = std::vector<formula::Row>{{qty::Milli(10000), qty::Milli(100000)}};
  EXPECT_EQ(Outcome([&] { svc_->UpdateTable(ctx_, owner_, marina_.ID(), hull.row.id, 1, cut); }),
            std::vector<std::string>{"band_no_row variables.surcharge hull_band"});
  EXPECT_EQ(svc_->ListTables(ctx_, owner_, marina_.ID())[0].rows.size(), 2u);
  // A cycle through an update.
  VariablePatch loop;
  // surcharge already reads area, so area reading surcharge would close a loop. The issue names
  // area, the variable being updated.
  loop.expression = "surcharge";
  EXPECT_EQ(Outcome([&] { svc_->UpdateVariable(ctx_, owner_, marina_.ID(), area.row->id, 1, loop); }),
            std::vector<std::string>{"derived_cycle expression area"});
  // In use, stale, then free.
  EXPECT_EQ(Outcome([&] { svc_->DeleteVariable(ctx_, owner_, marina_.ID(), area.row->id, 1); }),
            std::vector<std::string>{"yardquote: in use"});
  // The version is checked before the use: surcharge still reads area here, yet the stale 7
  // reports a mismatch.
  EXPECT_EQ(Outcome([&] { svc_->DeleteVariable(ctx_, owner_, marina_.ID(), area.row->id, 7); }),
            std::vector<std::string>{"yardquote: version mismatch"});
  EXPECT_EQ(Outcome([&] { svc_->CreateVariable(ctx_, owner_, marina_.ID(), coats); }),
            std::vector<std::string>{"yardquote: code taken"});

  std::vector<VariableView> list = svc_->ListVariables(ctx_, owner_, marina_.ID());
  // The 13 built-ins come first, then the 3 stored variables; coats stands before surcharge
  // although it was created after it.
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[0].name, "loa");
  EXPECT_EQ(list[0].test_value->num.value(), 12000);
  EXPECT_FALSE(list[11].test_value.has_value());  // qty
  EXPECT_EQ(list[13].name, "area");
  EXPECT_EQ(list[13].test_value->num.value(), 48000);
  EXPECT_EQ(list[14].name, "coats");
  EXPECT_EQ(list[15].test_value->num.value(), 198000);  // 150 + 48

  // One entry for each successful creation: the table, area, surcharge and coats. The refused
  // calls leave neither an audit entry nor an event.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'yard_catalog.changed'"), 4);
}

TEST_P(YardCatalogTest, FieldRules) {
  struct Case {
    VariableInput in;
    std::vector<std::string> want;
  };
  // Fields left out of a case keep their empty defaults. One call reports its issues together:
  // "pick" gives three, two about its list and one for the default "z" that is not in it. The
  // range 5000 to 2000 is reversed, and 2001 lies one thousandth above its maximum.
  const Case cases[] = {
      {{"1x", "job", "number"}, {"name:invalid"}},
      {{"band", "job", "number"}, {"name:invalid"}},
      {{"list_price", "job", "number"}, {"name:invalid"}},
      {{std::string(33, 'a'), "job", "number"}, {"name:invalid"}},
      {{"x", "vessel", "number"}, {"source:invalid"}},
      {{"flag", "job", "bool", "", "", {}, {}, 500}, {"default_milli:invalid"}},
      {{"pick", "job", "enum", "", "", {}, {}, {}, "z", {"a", "a", "B"}},
       {"enum_values:invalid", "enum_values:invalid", "default_enum:enum_value_unknown"}},
      {{"n", "job", "number", "", "", 5000, 2000}, {"max_milli:invalid"}},
      {{"n", "job", "number", "", "", 1000, 2000, 2001}, {"default_milli:out_of_range"}},
      {{"d", "derived", "enum", "", "", 1}, {"expression:required", "expression:derived_has_input_fields", "kind:invalid"}},
      {{"u", "job", "number", "cm"}, {"unit:invalid"}},
      {{"qv", "derived", "number", "", "qty"}, {"unknown_variable expression qty"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateVariable(ctx_, owner_, marina_.ID(), c.in); }), c.want)
        << c.in.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM formula_variables"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);

  std::vector<formula::Row> many(51, {qty::Milli(1), qty::Milli(1)});
  // Rising bounds from 0 to 50 satisfy the order rule, which leaves the count of 51 rows as the
  // reason for refusal.
  for (size_t i = 0; i < many.size(); ++i) many[i].up_to = qty::Milli(static_cast<int64_t>(i));
  struct TCase {
    std::vector<formula::Row> rows;
    std::vector<std::string> want;
  };
  // A bound is compared with the one before it, so 3000, 2000, 1000 gives two issues. With an open
  // row in the middle only its position is reported, although 500 is below the earlier 1000.
  const TCase tcases[] = {
      {many, {"rows:invalid"}},
      {{}, {"rows:invalid"}},
      {{{qty::Milli(1000), qty::Milli(1)}, {qty::Milli(1000), qty::Milli(1)}}, {"rows:not_ascending"}},
      {{{qty::Milli(1000), qty::Milli(1)}, {std::nullopt, qty::Milli(1)}, {qty::Milli(500), qty::Milli(1)}},
       {"rows:open_row_not_last"}},
      {{{qty::Milli(3000), qty::Milli(1)}, {qty::Milli(2000), qty::Milli(1)}, {qty::Milli(1000), qty::Milli(1)}},
       {"rows:not_ascending", "rows:not_ascending"}},
  };
  for (const auto& c : tcases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateTable(ctx_, owner_, marina_.ID(), {"t", std::nullopt, c.rows}); }),
              c.want);
  }
  EXPECT_EQ(Outcome([&] { svc_->CreateTable(ctx_, owner_, marina_.ID(), {"loa", std::nullopt, {{std::nullopt, qty::Milli(1)}}}); }),
            std::vector<std::string>{"name:invalid"});
}

TEST_P(YardCatalogTest, ValidateFormula) {
  svc_->CreateVariable(ctx_, owner_, marina_.ID(),
                       {"area", "derived", "number", "m2", "loa * beam", {}, {}, {}, "", {}, {}});
  struct Case {
    ValidateInput in;
    std::string want;  // valid/value/qty/price/issues
  };
  // Flattens a result to one line and leaves out absent parts. It prints num alone, so the boolean
  // loa > 1, true for a loa of 12, still shows v=0.
  auto text = [](const ValidateResult& r) {
    std::string s = r.valid ? "valid" : "invalid";
    if (r.value) s += " v=" + std::to_string(r.value->num.value());
    if (r.qty) s += " q=" + std::to_string(r.qty->value());
    if (r.price) s += " p=" + std::to_string(r.price->value());
    for (const auto& i : r.issues) s += " " + i.code + "@" + std::to_string(i.pos);
    return s;
  };
  price::Values lp{{"list_price", {"number", qty::Milli(25000), false, ""}}};
  // Prices come out in cents: 48 * 25 / 10 is 120, so v=120000 and p=12000. With no quantity
  // given, qty is one unit, so qty * 3 costs 300 cents. list_price is known to a price formula but
  // lacks a value there, while a quantity formula does not know it at all.
  const Case cases[] = {
      {{"area * 2", ""}, "valid v=96000 q=96000"},
      {{"round(area * list_price / 10, 2)", "price", "", lp}, "valid v=120000 p=12000"},
      {{"qty * 3", "price"}, "valid v=3000 p=300"},
      {{"list_price", "price"}, "invalid missing_variable@0"},
      {{"0 - loa", "quantity"}, "invalid v=-12000 negative_quantity@0"},
      {{"1 +", "quantity"}, "invalid syntax@3"},
      {{std::string(501, '1'), "quantity"}, "invalid formula_too_complex@500"},
      {{"loa > 1", "derived"}, "invalid type_mismatch@0"},
      {{"loa > 1", "boolean"}, "valid v=0"},
      {{"list_price", "quantity"}, "invalid unknown_variable@0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(svc_->ValidateFormula(ctx_, owner_, marina_.ID(), c.in)), c.want) << c.in.formula;
  }
  // A wrong purpose or an unknown vessel is thrown, unlike a faulty formula, which comes back as
  // issues in the result. The purpose is case-sensitive.
  EXPECT_EQ(Outcome([&] { svc_->ValidateFormula(ctx_, owner_, marina_.ID(), {"1", "Price"}); }),
            std::vector<std::string>{"purpose:invalid"});
  EXPECT_EQ(Outcome([&] { svc_->ValidateFormula(ctx_, owner_, marina_.ID(), {"1", "", store::NewID()}); }),
            std::vector<std::string>{"auth: not found"});
  ValidateResult bad = svc_->ValidateFormula(ctx_, owner_, marina_.ID(), {"1 +", ""});
  EXPECT_TRUE(bad.idents.empty());
  // Only names written in the formula itself are listed: beam, read through area, is absent.
  EXPECT_EQ(svc_->ValidateFormula(ctx_, owner_, marina_.ID(), {"area + loa", ""}).idents,
            (std::vector<std::string>{"area", "loa"}));
}

}  // namespace
}  // namespace vorlo::yardquote
