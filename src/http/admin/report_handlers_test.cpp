/*
 * Checks AcceptsCSV on headers that must and must not match.
 */
#include "http/admin/report_handlers.h"

#include <gtest/gtest.h>

namespace vorlo::http::admin {
namespace {

TEST(ReportHandlers, AcceptsCSVOnlyForAnExplicitTextCSV) {
  for (std::string_view yes : {"text/csv", "TEXT/CSV; charset=utf-8", "  text/csv  ",
                               "text/csv;q=0", "application/json, text/csv;q=0.5"}) {
    EXPECT_TRUE(AcceptsCSV(yes)) << yes;
  }
  // In HTTP terms a wildcard covers csv too, yet it must fail here, as must a longer subtype.
  for (std::string_view no : {"text/*", "*/*", "text/csvx", "", "application/json"}) {
    EXPECT_FALSE(AcceptsCSV(no)) << no;
  }
}

}  // namespace
}  // namespace vorlo::http::admin
