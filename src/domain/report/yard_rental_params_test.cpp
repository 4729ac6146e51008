#include <gtest/gtest.h>

#include "domain/report/errors.h"
#include "domain/report/params.h"

namespace vorlo::report {
namespace {

// The parameter a parse names, "" on success.
std::string NamedParameter(std::string_view key, const Query& q) {
  try {
    ParseParams(key, q);
    return "";
  } catch (const Error& e) {
    if (const auto* f = errors::As<FilterError>(e)) return f->param;
    return e.what();
  }
}

TEST(YardRentalParams, BadInputNamesItsParameter) {
  struct Case { std::string key; Query q; std::string want; };
  const Case cases[] = {
      {"rental", {{"view", {"Revenue"}}}, "view"},
      {"rental", {{"view", {"x"}}}, "view"},
      {"rental", {{"unit_id", {std::string(40, 'u')}}}, "unit_id"},
      {"rental", {{"category", {std::string(65, 'k')}}}, "category"},
      {"rental", {{"category", {"kayak"}}}, ""},
      // The view's own groupings are the service's, after its access check.
      {"rental", {{"view", {"damages"}}, {"group_by", {"line_kind"}}}, ""},
      {"rental", {{"group_by", {"bay"}}}, "group_by"},
      {"yard", {{"view", {"hours"}}, {"group_by", {"bay"}}}, "group_by"},
      {"yard", {{"view", {"margins"}}, {"group_by", {"employee"}}}, "group_by"},
      {"yard", {{"group_by", {"week"}}}, ""},
      {"yard", {{"employee_id", {std::string(40, 'e')}}}, "employee_id"},
      {"yard", {{"open_only", {"yes"}}}, "open_only"},
      {"yard", {{"view", {"LOAD"}}}, "view"},
      {"yard", {{"from", {"2026-03-02"}}, {"to", {"2026-03-01"}}}, "report: invalid period"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamedParameter(c.key, c.q), c.want) << c.key << " " << c.q.begin()->first;
  }
}

}  // namespace
}  // namespace vorlo::report
