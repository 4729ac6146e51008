#include "csvimport/writer.h"

#include <gtest/gtest.h>

namespace vorlo::csvimport {
namespace {

TEST(CSVWriterTest, QuotingAndTheFormulaGuard) {
  struct Case {
    std::string in;
    std::string field;  // AppendCSVField with ','
    std::string text;   // GuardTextCell
  };
  std::vector<Case> cases = {
      {"", "", ""},
      {"Anna", "Anna", "Anna"},
      {"Rossi, Anna", "\"Rossi, Anna\"", "Rossi, Anna"},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
      {"a\nb", "\"a\nb\"", "a\nb"},
      {" lead", "\" lead\"", " lead"},
      {"\\.", "\"\\.\"", "\\."},
      {"=SUM(A1)", "=SUM(A1)", "'=SUM(A1)"},
      {"+39", "+39", "'+39"},
      {"-1", "-1", "'-1"},
      {"@x", "@x", "'@x"},
      {"\tx", "\"\tx\"", "'\tx"},
      {"\rx", "\"\rx\"", "'\rx"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendCSVField(out, c.in, ',');
    EXPECT_EQ(out, c.field) << c.in;
    EXPECT_EQ(GuardTextCell(c.in), c.text) << c.in;
  }
  std::string semi;
  AppendCSVField(semi, "a,b", ';');
  EXPECT_EQ(semi, "a,b");
}

TEST(CSVWriterTest, BuffersRowsAndStopsWhenTheSinkRefuses) {
  std::vector<std::string> chunks;
  CSVWriter w(CSVFormat{.separator = ';', .line_end = "\r\n", .bom = true},
              [&](std::string_view b) {
                chunks.emplace_back(b);
                return chunks.size() < 2;
              },
              8);
  w.Field("id").Text("=x").Number(-5);
  w.EndRow();  // the mark and 11 bytes: over the buffer, handed on
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], "\xEF\xBB\xBFid;'=x;-5\r\n");
  w.Field("a");
  w.EndRow();  // 3 bytes: kept
  EXPECT_EQ(chunks.size(), 1u);
  EXPECT_FALSE(w.Flush());
  EXPECT_EQ(chunks[1], "a\r\n");
  w.Field("b");
  w.EndRow();
  EXPECT_FALSE(w.Flush());
  EXPECT_EQ(chunks.size(), 2u);
}

}  // namespace
}  // namespace vorlo::csvimport
