/*
 * Pins the exact text of the money and CSV helpers, as bytes and headers taken from a recorder, so
 * a change in quoting, guarding or file naming shows up as a plain string difference.
 */
#include <gtest/gtest.h>

#include "http/admin/rights_handlers.h"
#include "http/server/recorder.h"

namespace vorlo::http::admin {
namespace {

TEST(RightsHelpers, CentsUseADecimalCommaWithoutGrouping) {
  struct Case {
    int64_t cents;
    // INT64_MIN is the edge case: its absolute value does not fit in int64_t, so simply negating
    // the amount would overflow.
    std::string_view want;
  } cases[] = {{123456, "1234,56"}, {-5, "-0,05"}, {0, "0,00"}, {100000, "1000,00"},
               {INT64_MIN, "-92233720368547758,08"}};
  for (const Case& c : cases) EXPECT_EQ(RcCents(c.cents), c.want) << c.cents;
}

TEST(RightsHelpers, CSVQuotesWhatItMustAndGuardsPeoplesText) {
  server::ResponseRecorder w;
  // The first column is not flagged, so =1+1 stays bare, while the flagged formula and the lone
  // "-" gain an apostrophe.
  RcCSV(w, "holder-chain-B 1/è.csv", {"id", "holder", "note"},
        {{"=1+1", "=HYPERLINK(\"http://x\")", "a;b"}, {"", " lead", "-"}}, {false, true, true});
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body(),
            "\xEF\xBB\xBF"
            "id;holder;note\n"
            "=1+1;\"'=HYPERLINK(\"\"http://x\"\")\";\"a;b\"\n"
            ";\" lead\";'-\n");
  const std::string disposition(w.sent_headers().Get("Content-Disposition"));
  // The plain name holds one underscore per replaced byte: the slash gives one and the two-byte è
  // gives two.
  EXPECT_EQ(disposition.rfind("attachment; filename=\"holder-chain-B_1___.csv\"", 0), 0u)
      << disposition;
  EXPECT_NE(disposition.find("filename*=UTF-8''holder-chain-B%201%2F%C3%A8.csv"),
            std::string::npos)
      << disposition;

  server::ResponseRecorder empty;
  RcCSV(empty, "x.csv", {"a", "b"}, {});
  EXPECT_EQ(empty.body(), "\xEF\xBB\xBF" "a;b\n");
}

}  // namespace
}  // namespace vorlo::http::admin
