/*
 * Checks the workbook writer at two levels: Write as a whole, through the bytes it produces or the
 * error it throws, and the internal builders directly. WriteToString captures an archive in memory
 * and ArchiveParts unpacks it again, so the tests can look at single parts. Much of the expected
 * XML is compared literally, so a change in attribute order or spacing in the writer shows up
 * here.
 */
#include "xlsx/writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "xlsx/zip.h"

namespace vorlo::xlsx {
namespace {

using calendar::Date;

std::string WriteToString(const std::vector<Sheet>& sheets) {
  std::ostringstream out;
  Write(out, sheets);
  return out.str();
}

// The parts of a written workbook by name, in archive order.
std::vector<std::pair<std::string, std::string>> ArchiveParts(const std::string& archive) {
  zip::Reader r(archive);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < r.entries().size(); ++i) {
    out.emplace_back(r.entries()[i].name, r.Read(i, 1 << 30));
  }
  return out;
}

TEST(XLSXWriter, SheetNamesAreCheckedBeforeWriting) {
  struct Case {
    std::vector<std::string> names;
    std::string want;  // empty: accepted
  };
  // Two names show that repeats are found without regard to case, also beyond ASCII, and that the
  // error quotes the later one. The lengths 31 and 32 lie on either side of the limit.
  const Case cases[] = {
      {{}, "xlsx: invalid sheet: no sheet"},
      {{"Dati", "dati"}, "xlsx: invalid sheet: name \"dati\""},
      {{"Città", "CITTÀ"}, "xlsx: invalid sheet: name \"CITTÀ\""},
      {{std::string(31, 'a')}, ""},
      {{"àààààààààààààààààààààààààààààà\u00e0"}, ""},  // 31 characters, 62 bytes
      {{std::string(32, 'a')}, "xlsx: invalid sheet: name \"" + std::string(32, 'a') + "\""},
      {{""}, "xlsx: invalid sheet: name \"\""},
      {{"a/b"}, "xlsx: invalid sheet: name \"a/b\""},
      {{"a[1]"}, "xlsx: invalid sheet: name \"a[1]\""},
      {{"why?"}, "xlsx: invalid sheet: name \"why?\""},
  };
  for (const Case& c : cases) {
    std::vector<Sheet> sheets;
    for (const auto& n : c.names) sheets.push_back(Sheet{n, {}, {}, {}});
    std::ostringstream out;
    try {
      Write(out, sheets);
      // Reached only when Write accepted the names; a case that expected an error then fails here,
      // since want is not empty.
      EXPECT_EQ(c.want, "") << testing::PrintToString(c.names);
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.want);
      EXPECT_TRUE(errors::Is(e, kErrInvalidSheet));
      // Holds because the names are checked before the first entry is added.
      EXPECT_TRUE(out.str().empty()) << "bytes written before the check";
    }
  }
}

TEST(XLSXWriter, ArchiveLayoutAndFixedParts) {
  // One sheet with a header and one without, so that numbering and part names are tested beyond
  // the first sheet.
  auto parts = ArchiveParts(WriteToString({Sheet{"Uno", {"A"}, {}, {}}, Sheet{"Due", {}, {}, {}}}));
  std::vector<std::string> names;
  for (const auto& [n, body] : parts) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                             "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
  // The sizes pin the two constant parts, kRootRels and kStyles; a deliberate change to their text
  // usually needs a new number here.
  EXPECT_EQ(parts[1].second.size(), 296u);
  EXPECT_EQ(parts[4].second.size(), 1047u);
  // The indexes into parts follow the archive order compared above: 0 content types, 2 workbook, 3
  // its relationships.
  EXPECT_NE(parts[2].second.find(R"(<sheet name="Due" sheetId="2" r:id="rId2"/>)"), std::string::npos);
  // Two sheets take rId1 and rId2, so the styles must get rId3.
  EXPECT_NE(parts[3].second.find(R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"),
            std::string::npos);
  EXPECT_NE(parts[0].second.find(R"(<Override PartName="/xl/worksheets/sheet2.xml")"), std::string::npos);
  for (const auto& [n, body] : parts) {
    EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u) << n;
  }
}

TEST(XLSXWriter, SheetXML) {
  // The widths cover zero, a negative value, a normal one and one above the limit; they must come
  // out as 10, 10, 12 and 255. There may be more widths than header cells.
  Sheet with_header{"S", {"Nome", "Data"}, {0, -3, 12, 300}, {{Cell::Text("x")}}};
  std::string xml = internal::SheetXML(with_header);
  EXPECT_NE(xml.find(R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<cols><col min="1" max="1" width="10" customWidth="1"/><col min="2" max="2" width="10" customWidth="1"/><col min="3" max="3" width="12" customWidth="1"/><col min="4" max="4" width="255" customWidth="1"/></cols>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<row r="1"><c r="A1" t="inlineStr" s="1"><is><t xml:space="preserve">Nome</t></is></c>)"),
            std::string::npos);
  EXPECT_NE(xml.find(R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">x</t></is></c></row>)"),
            std::string::npos);

  Cell odd;
  // No Kind has the value 9, so the cell writes nothing, but the number after it must still land
  // in C1 and not in B1.
  odd.kind = 9;
  // The empty second row must still appear as row 2, so that the dates come out in row 3.
  // 1899-12-31 is one day after the epoch and gives serial 1.
  Sheet plain{"S", {}, {}, {{Cell::Text("a"), odd, Cell::Number("-0.50")}, {}, {Cell::Day(Date::FromCivil(2024, 1, 1)), Cell::Day(Date::FromCivil(1899, 12, 31))}}};
  xml = internal::SheetXML(plain);
  EXPECT_EQ(xml.find("sheetViews"), std::string::npos);
  EXPECT_EQ(xml.find("<cols>"), std::string::npos);
  EXPECT_NE(xml.find(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">a</t></is></c><c r="C1" s="3"><v>-0.50</v></c></row><row r="2"></row><row r="3"><c r="A3" s="2"><v>45292</v></c><c r="B3" s="2"><v>1</v></c></row></sheetData></worksheet>)"),
            std::string::npos)
      << xml;
}

TEST(XLSXWriter, InvalidNumberFailsTheCall) {
  std::ostringstream out;
  try {
    // The sheet name is valid, so the error comes from building the sheet; a decimal comma is not
    // accepted.
    Write(out, {Sheet{"S", {}, {}, {{Cell::Number("1,5")}}}});
    FAIL() << "written";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrInvalidNumber));
    EXPECT_EQ(e.message(), "xlsx: invalid number: \"1,5\"");
  }
}

TEST(XLSXWriter, ValidDecimal) {
  // "007" and the 30-digit number pass because only the form of the text is checked; no numeric
  // type limits it.
  for (std::string_view ok : {"-0.50", "007", "12", "0", "123456789012345678901234567890.1"}) {
    EXPECT_TRUE(internal::ValidDecimal(ok)) << ok;
  }
  for (std::string_view bad : {"", "-", "+1", ".5", "5.", "1.2.3", "1,5", "1e5", " 1", "--1", "1-"}) {
    EXPECT_FALSE(internal::ValidDecimal(bad)) << bad;
  }
}

TEST(XLSXWriter, EscapeAndColumnLetters) {
  // The length 9 is given because the text contains a NUL, at which the string would otherwise
  // end. The NUL is dropped and the apostrophe stays as it is.
  EXPECT_EQ(internal::Escape(std::string("&<>\"\r\0\t'\n", 9)), "&amp;&lt;&gt;&quot;&#13;\t'\n");
  // Drops a stray byte FF, U+FFFE and U+FFFD. The literal is split because a hex escape takes in
  // all hex digits that follow, so "\xff" directly before b would be read as one longer number.
  EXPECT_EQ(internal::Escape("a\xff" "b\xef\xbf\xbe" "c\xef\xbf\xbd" "dè"), "abcdè");
  EXPECT_EQ(internal::ColumnLetters(1), "A");
  EXPECT_EQ(internal::ColumnLetters(26), "Z");
  EXPECT_EQ(internal::ColumnLetters(27), "AA");
  // 702 = 26 + 26 * 26 is the last position with at most two letters, so 703 starts the
  // three-letter names.
  EXPECT_EQ(internal::ColumnLetters(702), "ZZ");
  EXPECT_EQ(internal::ColumnLetters(703), "AAA");
}

TEST(XLSXWriter, SameSheetsSameBytes) {
  std::vector<Sheet> sheets = {Sheet{"Dati", {"a", "b"}, {5}, {{Cell::Text("x"), Cell::Number("1.5")}}}};
  // Two separate calls are compared, so anything that varied between them, such as a time of
  // writing, would fail the test.
  EXPECT_EQ(WriteToString(sheets), WriteToString(sheets));
}

}  // namespace
}  // namespace vorlo::xlsx
