/*
 * Checks parameter parsing from the outside: which fault a query gives, whether a parsed record
 * survives the trip through Values, and how Filters splits the names. The cases run against the
 * real report catalogue, so a change to its entries can break them without any change to the
 * parser. Faults are compared as short texts, which lets filter errors and period errors sit in
 * one table.
 */
#include "domain/report/params.h"

#include <gtest/gtest.h>

#include "domain/report/catalog.h"
#include "domain/report/errors.h"

namespace vorlo::report {
namespace {

// The error text of a parse, "" on success.
std::string ParseFault(std::string_view key, const Query& q) {
  try {
    ParseParams(key, q);
    return "";
  } catch (const Error& e) {
    // The filter error is tried first because it carries the parameter name the cases compare;
    // other errors fall back to their message.
    if (const auto* f = errors::As<FilterError>(e)) return "filter " + f->param;
    return e.what();
  }
}

TEST(ReportParams, CatalogueHasEveryReport) {
  EXPECT_EQ(Catalog().size(), 22u);
  EXPECT_EQ(SpecOf("cash")->sections.front(), "sessions");
  EXPECT_EQ(SpecOf("rights")->sections.front(), "holders");
  EXPECT_TRUE(SpecOf("vessels")->Lists("category"));
  // Comparison requests have their own parser, so the catalogue holds no entry for them and
  // ParseParams would reject the name.
  EXPECT_EQ(SpecOf("comparison"), nullptr);
}

TEST(ReportParams, FirstFailingParameterInReadingOrderWins) {
  struct Case { std::string key; Query q; std::string want; };
  // One character over the 36 that an identifier may have.
  const std::string id37(37, 'a');
  // Several rows work in pairs around a limit. The period ending 2025-02-03 counts 400 nights and
  // passes, while 2025-02-04 makes 401 and fails. Rows with two faults fix the reading order:
  // format before lang, lang before page_size, and from before format. In the row with "+3" the
  // plus sign is accepted, so the fault falls on page_size.
  const Case cases[] = {
      {"cash", {{"group_by", {"week"}}}, "filter group_by"},
      {"cash", {{"section", {"all"}}}, "filter section"},
      {"cash", {{"format", {"pdf"}}, {"lang", {"de"}}}, "filter format"},
      {"cash", {{"lang", {"de"}}, {"page_size", {"0"}}}, "filter lang"},
      {"cash", {{"page_size", {"0"}}}, "filter page_size"},
      {"cash", {{"page", {"0"}}}, "filter page"},
      {"cash", {{"origin", {"manual", "rental"}}}, "filter origin"},
      {"charges", {{"origin", {"manual", "rental"}}}, ""},
      {"charges", {{"origin", {"manual", "nope"}}}, "filter origin"},
      {"cash", {{"from", {"2025-13-01"}}, {"format", {"pdf"}}}, "report: invalid period"},
      {"cash", {{"from", {"2024-3-1"}}}, "report: invalid period"},
      {"cash", {{"from", {"2024-01-01"}}, {"to", {"2025-02-03"}}}, ""},
      {"cash", {{"from", {"2024-01-01"}}, {"to", {"2025-02-04"}}}, "report: invalid period"},
      {"cash", {{"from", {"2025-02-02"}}, {"to", {"2025-02-01"}}}, "report: invalid period"},
      {"cash", {{"to", {"2024-05-10"}}}, ""},
      {"cash", {{"suggestions", {"yes"}}}, "filter suggestions"},
      {"charges", {{"variant", {"daily"}}}, "filter variant"},
      {"utilities", {{"kind", {"storage"}}}, "filter kind"},
      {"production", {{"kind", {"power"}}}, "filter kind"},
      {"yard", {{"group_by", {"department"}}}, "filter group_by"},
      {"yard", {{"group_by", {"department"}}, {"view", {"load"}}}, ""},
      {"charges", {{"view", {"hours"}}}, ""},
      {"cash", {{"map_id", {id37}}}, "filter map_id"},
      {"cash", {{"category", {std::string(64, 'c')}}}, ""},
      {"cash", {{"as_of", {"2025-02-30"}}}, "report: invalid period"},
      {"cash", {{"no_such_parameter", {"x"}}}, ""},
      {"cash", {{"page", {"+3"}}, {"page_size", {"-1"}}}, "filter page_size"},
      {"cash", {{"format", {""}}}, ""},
      {"nope", {}, "filter report"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFault(c.key, c.q), c.want) << c.key;
}

// Compares records and not query texts, since the texts may change on the way: "1" comes back as
// "true" and suggestions "0" as "false". The inputs pick values that are easily lost, such as a
// threshold of 0 and a list of two origins.
TEST(ReportParams, ValuesParseBackToTheSameRecord) {
  const std::vector<std::pair<std::string, Query>> inputs = {
      {"cash", {{"from", {"2025-01-01"}}, {"to", {"2025-01-31"}}, {"format", {"csv"}},
                {"lang", {"en"}}, {"page", {"2"}}, {"page_size", {"10"}}, {"group_by", {"day"}},
                {"section", {"fiscal"}}, {"method", {"cash"}}, {"view", {"hours"}}}},
      {"charges", {{"origin", {"manual", "rental"}}, {"basis", {"issued"}},
                   {"overdue", {"1"}}, {"as_of", {"2025-03-01"}}, {"threshold_bp", {"0"}}}},
      {"allocation-waste", {{"suggestions", {"0"}}, {"threshold_bp", {"6000"}},
                            {"map_kind", {"water"}}, {"category", {"B"}}, {"new", {"true"}}}},
      {"yard", {{"view", {"load"}}, {"group_by", {"bay"}}, {"open_only", {"true"}},
                {"employee_id", {"e1"}}, {"invoiced_in_period", {"1"}}}},
      {"maintenance", {{"status", {"done"}}, {"overdue_only", {"true"}},
                       {"element_type", {"pedestal"}}, {"origin", {"utility"}}}},
  };
  // A parameter that ParseParams reads but Values forgets shows up here as an unequal record,
  // provided one of the inputs sets it.
  for (const auto& [key, q] : inputs) {
    Params p = ParseParams(key, q);
    EXPECT_EQ(ParseParams(key, p.Values()), p) << key;
  }
  // Equality alone would also hold if both parses dropped a value, so two fields are checked
  // against what was given.
  Params waste = ParseParams("allocation-waste", inputs[2].second);
  EXPECT_TRUE(waste.no_suggestions);
  EXPECT_EQ(waste.threshold_bp, 6000);
}

// The view and method given here are valid values that the cash report does not list, so they are
// named as ignored instead of failing. from and format belong to neither list.
TEST(ReportParams, AppliedAndIgnoredFilters) {
  Params p = ParseParams("cash", {{"from", {"2025-01-01"}}, {"format", {"csv"}},
                                  {"group_by", {"day"}}, {"section", {"fiscal"}},
                                  {"view", {"hours"}}, {"method", {"cash"}}});
  auto [applied, ignored] = p.Filters();
  EXPECT_EQ(applied, (std::map<std::string, std::string>{{"group_by", "day"},
                                                          {"section", "fiscal"}}));
  EXPECT_EQ(ignored, (std::vector<std::string>{"method", "view"}));
  Params c = ParseParams("charges", {{"origin", {"manual", "rental"}}});
  // Two origins become one applied text, joined in the order given.
  EXPECT_EQ(c.Filters().first.at("origin"), "manual,rental");
}

TEST(ReportParams, DashboardAndComparison) {
  EXPECT_EQ(ParseDashboardParams({{"compare", {"none"}}, {"align", {"weekday"}}}).align,
            "weekday");
  // A value outside the allowed set throws here too, although no report name is involved.
  EXPECT_THROW(ParseDashboardParams({{"compare", {"last_year"}}}), Error);
  auto fault = [](const Query& q) -> std::string {
    try {
      ParseComparisonParams(q);
      return "";
    } catch (const Error& e) {
      if (const auto* f = errors::As<FilterError>(e)) return "filter " + f->param;
      return e.what();
    }
  };
  // Nine is above the limit of five years.
  EXPECT_EQ(fault({{"indicator", {"occupancy"}}, {"years_back", {"9"}}}), "filter years_back");
  // "charges" is a report name, while the indicator is called "charged"; the near miss must not
  // pass.
  EXPECT_EQ(fault({{"indicator", {"charges"}}}), "report: unknown indicator");
  // With no parameters at all, the missing indicator is the one fault left to report.
  EXPECT_EQ(fault({}), "report: unknown indicator");
  EXPECT_EQ(fault({{"indicator", {"charged"}}, {"granularity", {"week"}}}), "");
  EXPECT_EQ(ComparableIndicators().size(), 13u);
}

}  // namespace
}  // namespace vorlo::report
