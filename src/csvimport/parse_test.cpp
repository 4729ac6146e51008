/*
 * Checks Parse, ParseXLSX and Mapped through their results, on literal CSV text and on workbooks
 * built in memory with the xlsx writer. Error messages are compared in full, so a change of
 * wording, line or column in a reader error fails here. ErrorOf turns a throw into its message and
 * also asserts that the error is recognisable as kErrInvalidCSV.
 */
#include "csvimport/parse.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/base64.h"
#include "xlsx/reader.h"
#include "xlsx/writer.h"

namespace vorlo::csvimport {
namespace {

using Records = std::vector<std::vector<std::string>>;

// An empty result means that nothing was thrown, so comparing with an expected message fails both
// for a wrong error and for none.
std::string ErrorOf(std::string_view text, std::optional<char> delim = std::nullopt, bool header = true) {
  try {
    Parse(text, delim, header);
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidCSV)) << e.message();
    return e.message();
  }
  return "";
}

TEST(ImportParse, CSV) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<char> delim;
    std::vector<std::string> header;
    Records rows;
  };
  // Without a delimiter the first line decides: a;b,c ties one to one and gives the semicolon,
  // a,b,c;d has two commas to one semicolon and gives the comma. The losing sign then stays inside
  // its field.
  const Case cases[] = {
      {"semicolon wins a tie", "a;b,c\n1;2,3\n", std::nullopt, {"a", "b,c"}, {{"1", "2,3"}}},
      {"more commas", "a,b,c;d\n1,2,3;4", std::nullopt, {"a", "b", "c;d"}, {{"1", "2", "3;4"}}},
      {"bom", "\xEF\xBB\xBFname;city\r\nRossi;Pisa\r\n", std::nullopt, {"name", "city"}, {{"Rossi", "Pisa"}}},
      {"blank lines and delimiter-only lines", "\n\nname;x\n;;\n  ; \n\nA;1\n", std::nullopt, {"name", "x"}, {{"A", "1"}}},
      {"quotes", "h\n\"a;b\"\n\"line\nbreak\"\n\"say \"\"hi\"\"\"\n", ';', {"h"}, {{"a;b"}, {"line\nbreak"}, {"say \"hi\""}}},
      {"leading blanks skipped", "h;k\n  x;  \"q\"\n", ';', {"h", "k"}, {{"x", "q"}}},
      {"tabs", "a\t\tb\n\t1\t\t2\n", '\t', {"a", "b"}, {{"1", "2"}}},
      {"mixed line ends", "a;b\r\n1;2\n3;4\r\n5;6", std::nullopt, {"a", "b"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}}},
      {"ragged", "a\n1;2;3\n", ';', {"a"}, {{"1", "2", "3"}}},
  };
  for (const Case& c : cases) {
    // Catching per case keeps one failing text from hiding the cases after it.
    try {
      Table t = Parse(c.text, c.delim, true);
      EXPECT_EQ(t.header, c.header) << c.name;
      EXPECT_EQ(t.rows, c.rows) << c.name;
      EXPECT_TRUE(t.has_header) << c.name;
    } catch (const Error& e) {
      ADD_FAILURE() << c.name << ": " << e.message();
    }
  }
  Table no_header = Parse("1;2\n3;4", std::nullopt, false);
  EXPECT_FALSE(no_header.has_header);
  EXPECT_EQ(no_header.rows, (Records{{"1", "2"}, {"3", "4"}}));
}

TEST(ImportParse, CSVErrors) {
  EXPECT_EQ(ErrorOf("a;b\nx;y\"z\n"),
            "csvimport: invalid csv: parse error on line 2, column 4: bare \" in non-quoted-field");
  EXPECT_EQ(ErrorOf("a\n\"x\" y\n"),
            "csvimport: invalid csv: parse error on line 2, column 3: extraneous or missing \" in quoted-field");
  EXPECT_EQ(ErrorOf("a\n\"open\nstill open"),
            "csvimport: invalid csv: record on line 2; parse error on line 3, column 11: extraneous or missing \" in quoted-field");
  EXPECT_EQ(ErrorOf("a;b\n\xff;1\n"), "csvimport: invalid csv: not UTF-8");
  std::string rows = "h\n";
  for (int i = 0; i < kMaxRows; ++i) rows += "r" + std::to_string(i) + "\n";
  EXPECT_EQ(Parse(rows, std::nullopt, true).rows.size(), 5000u);
  EXPECT_EQ(ErrorOf(rows + "one more\n"), "csvimport: invalid csv: more than 5000 rows");
}

std::string DataURL(const std::vector<xlsx::Sheet>& sheets) {
  std::ostringstream out;
  xlsx::Write(out, sheets);
  return std::string(kXLSXDataURLPrefix) + Base64Encode(out.str(), kBase64Std);
}

TEST(ImportParse, XLSX) {
  using xlsx::Cell;
  // Keep drops the empty row before the header and the two blank rows at the end. The name keeps
  // its blanks, since trimming is left to Row::Get.
  std::string url = DataURL({xlsx::Sheet{"S", {}, {}, {{}, {Cell::Text("name"), Cell::Text("day")},
                                                       {Cell::Text(" Rossi "), Cell::Day(calendar::Date::FromCivil(2024, 5, 1))},
                                                       {}, {Cell::Text(" ")}}}});
  Table t = Parse("  \n" + url + "\n ", ';', true);
  EXPECT_EQ(t.header, (std::vector<std::string>{"name", "day"}));
  EXPECT_EQ(t.rows, (Records{{" Rossi ", "2024-05-01"}}));

  EXPECT_EQ(ErrorOf(std::string(kXLSXDataURLPrefix) + "not*base64"), "csvimport: invalid csv: invalid base64");
  std::string not_xlsx = std::string(kXLSXDataURLPrefix) + Base64Encode("just text", kBase64Std);
  try {
    Parse(not_xlsx, std::nullopt, true);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "csvimport: invalid csv: xlsx: invalid file: zip: not a valid zip file");
    EXPECT_TRUE(errors::Is(e, kErrInvalidCSV));
    EXPECT_TRUE(errors::Is(e, xlsx::kErrInvalidFile));
  }
  // Without the exact prefix the text is CSV.
  Table csv = Parse(std::string(kXLSXDataURLPrefix.substr(1)) + "AAAA", std::nullopt, true);
  ASSERT_FALSE(csv.header.empty());
  // One semicolon and one comma tie, so the header splits at the semicolon and front() holds the
  // part before it. Calling rfind with position 0 tests for a prefix.
  EXPECT_EQ(csv.header.front().rfind("ata:application", 0), 0u);
  std::string big(kMaxWorkbookBytes + 1, 'x');
  try {
    ParseXLSX(big, true);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "csvimport: invalid csv: workbook too large");
  }
}

TEST(ImportParse, MappedRows) {
  Table t = Parse("\n\nname;city\n\n Rossi ;\t Pisa\nBianchi\n", std::nullopt, true);
  std::vector<Row> rows = Mapped(t, {{"name", 0}, {"city", 1}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Line(), 2);
  EXPECT_EQ(rows[0].Get("name"), "Rossi");
  EXPECT_EQ(rows[0].Get("city"), "Pisa");
  EXPECT_EQ(rows[0].Get("unmapped"), "");
  EXPECT_EQ(rows[1].Line(), 3);
  // Column 1 passes Mapped because the header is two wide; Get then finds the record too short.
  EXPECT_EQ(rows[1].Get("city"), "") << "short record";

  try {
    Mapped(t, {{"zip", 3}});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "csvimport: invalid csv: field zip maps to column 3 of 2");
  }
  EXPECT_EQ(Mapped(Parse("a;b\n", std::nullopt, false), {}).front().Line(), 1);
}

}  // namespace
}  // namespace vorlo::csvimport
