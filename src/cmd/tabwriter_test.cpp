#include "cmd/tabwriter.h"

#include <gtest/gtest.h>

namespace vorlo::cmd {
namespace {

TEST(TabWriter, Aligns) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain\n", "plain\n"},
      // The last cell of a line is not padded; columns are as wide as their widest cell + 2.
      {"a\tbb\tc\nccc\td\te\n", "a    bb  c\nccc  d   e\n"},
      // A line with fewer cells ends the column block: the lines after it align on their own.
      {"aaaa\tb\nx\ny\tz\n", "aaaa  b\nx\ny  z\n"},
      // Code points, not bytes, are counted.
      {"é\tx\nab\ty\n", "é   x\nab  y\n"},
      // A trailing tab makes an empty last cell; the text before it is a column.
      {"a\t\nbbb\t\n", "a    \nbbb  \n"},
      // Text without a final line break is aligned and kept without one.
      {"a\tb\ncc\td", "a   b\ncc  d"},
  };
  for (const Case& c : cases) {
    TabWriter w(0, 2);
    w.Write(c.in);
    EXPECT_EQ(w.Flush(), c.want) << ::testing::PrintToString(c.in);
  }
}

TEST(TabWriter, MigrationTable) {
  TabWriter w(0, 2);
  w.Write("VERSION\tNAME\tAPPLIED\tAPPLIED_AT\n");
  w.Write("1\t00001_init.sql\ttrue\t2026-03-01T09:15:00Z\n");
  w.Write("27\t00027_marina_profile.sql\tfalse\t-\n");
  EXPECT_EQ(w.Flush(),
            "VERSION  NAME                      APPLIED  APPLIED_AT\n"
            "1        00001_init.sql            true     2026-03-01T09:15:00Z\n"
            "27       00027_marina_profile.sql  false    -\n");
}

}  // namespace
}  // namespace vorlo::cmd
