/*
 * Checks ReadFirstSheet and its internal helpers on workbooks built in memory, so no fixture files
 * are needed. Zip packs named parts into an archive, SheetXML wraps row markup in a worksheet, and
 * Book joins such rows with fixed workbook, relationship and style parts. Read and ErrorOf then
 * run the reader and give back the rows or the error's message. Many checks compare the whole
 * message, so a change of wording in the reader shows up here. The tests share only constants; one
 * that needs other limits works on its own copy.
 */
#include "xlsx/reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "xlsx/writer.h"
#include "xlsx/zip.h"

namespace vorlo::xlsx {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Parts = std::vector<std::pair<std::string, std::string>>;

// The order is max_bytes, max_cells, max_ratio, max_parts: 50 MiB in all, 100000 cells, 200 times
// the compressed size, 2000 entries. Expected messages such as "row 100002" and "2001 parts"
// follow from these numbers, so changing a value here means changing them too.
constexpr Limits kImport{52428800, 100000, 200, 2000};

// Parts become entries in the order given, which ZipBombs relies on when it patches the last one.
// Close must come before str(), because a zip archive ends with its central directory.
std::string Zip(const Parts& parts) {
  std::ostringstream out;
  zip::Writer w(out);
  for (const auto& [name, body] : parts) w.Add(name, body);
  w.Close();
  return out.str();
}

// The data goes in unescaped, so a test can pass row markup, or plain blanks as ZipBombs does to
// make a large part.
std::string SheetXML(std::string_view data) {
  return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         std::string(data) + "</sheetData></worksheet>";
}

// The r:id must equal the Id in kWorkbookRels; that link is how the reader gets from the sheet to
// its part.
const std::string kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="A" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The target is relative to the workbook's directory xl/, so it gives xl/worksheets/sheet1.xml,
// the name under which Book stores the sheet.
const std::string kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
// A cell's s attribute is a 0-based index into cellXfs: s="1" means the built-in date format 14
// and s="2" the custom format 164. The "dates by style" case depends on this order.
const std::string kStyles14 =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)";

// A minimal workbook around one sheet's rows (and optional shared strings).
std::string Book(std::string_view rows, std::string shared = {}) {
  Parts p = {{"xl/workbook.xml", kWorkbook},
             {"xl/_rels/workbook.xml.rels", kWorkbookRels},
             {"xl/styles.xml", kStyles14},
             {"xl/worksheets/sheet1.xml", SheetXML(rows)}};
  // Without shared strings the part is left out altogether, so the books that pass none also show
  // that it is optional.
  if (!shared.empty()) p.emplace_back("xl/sharedStrings.xml", shared);
  return Zip(p);
}

Rows Read(const std::string& data, Limits limits = kImport) { return ReadFirstSheet(data, limits); }

// Gives "" when the read succeeds, so comparing with an expected message also fails if nothing was
// thrown.
std::string ErrorOf(const std::string& data, Limits limits = kImport) {
  try {
    Read(data, limits);
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

// Dates make the full trip: the writer stores a serial number with style 2, and the reader must
// recognise that style's format to give back an ISO date. The empty row in the middle survives
// because every row is written with its number, "-12.50" keeps its last zero because the text is
// never converted, and the second sheet must not show up.
TEST(XLSXReader, RoundTripWithWriter) {
  std::vector<xlsx::Sheet> sheets = {
      xlsx::Sheet{"Dati", {"Nome", "Importo", "Giorno"}, {20},
                  {{Cell::Text("Rossi & <figli>"), Cell::Number("-12.50"), Cell::Day(calendar::Date::FromCivil(2024, 1, 1))},
                   {},
                   {Cell::Text("  spazi  "), Cell::Number("7"), Cell::Day(calendar::Date::FromCivil(1900, 3, 1))}}},
      xlsx::Sheet{"Altro", {}, {}, {{Cell::Text("no")}}}};
  std::ostringstream out;
  Write(out, sheets);
  Rows got = Read(out.str());
  EXPECT_EQ(got, (Rows{{"Nome", "Importo", "Giorno"},
                       {"Rossi & <figli>", "-12.50", "2024-01-01"},
                       {},
                       {"  spazi  ", "7", "1900-03-01"}}));
}

TEST(XLSXReader, Placement) {
  // With an empty err the rows must equal want; otherwise want is ignored and the message must
  // equal err.
  struct Case {
    std::string name;
    std::string rows;
    Rows want;
    std::string err;
  };
  // A row or cell without r takes the place after the previous one, while an explicit r may leave
  // a gap but not go back: after B1, a cell without r lands in column C, but A1 fails. XFE is
  // column 16385, one past the last column XFD. Among the dates, 45292.75 loses its time of day,
  // t="str" keeps a styled cell as text, and 0 and -1 are no valid serial days, so they stay as
  // written.
  const Case cases[] = {
      {"rows 1 3 4", R"(<row r="1"><c><v>a</v></c></row><row r="3"><c><v>b</v></c></row><row r="4"><c><v>c</v></c></row>)",
       {{"a"}, {}, {"b"}, {"c"}}, ""},
      {"row backwards", R"(<row r="3"><c><v>b</v></c></row><row r="2"><c><v>a</v></c></row>)", {}, "xlsx: invalid file: row 2"},
      {"unnumbered rows follow", R"(<row><c><v>a</v></c></row><row><c><v>b</v></c></row>)", {{"a"}, {"b"}}, ""},
      {"gap in row", R"(<row r="1"><c r="A1"><v>a</v></c><c r="D1"><v>d</v></c></row>)", {{"a", "", "", "d"}}, ""},
      {"cell without r", R"(<row><c r="B1"><v>b</v></c><c><v>c</v></c></row>)", {{"", "b", "c"}}, ""},
      {"cell backwards", R"(<row><c r="B1"><v>b</v></c><c r="A1"><v>a</v></c></row>)", {}, "xlsx: invalid file: cell \"A1\""},
      {"lower-case ref", R"(<row><c r="a1"><v>a</v></c></row>)", {}, "xlsx: invalid file: cell \"a1\""},
      {"beyond XFD", R"(<row><c r="XFE1"><v>a</v></c></row>)", {}, "xlsx: invalid file: cell \"XFE1\""},
      {"trailing empties", R"(<row><c><v>a</v></c><c t="inlineStr"><is><t></t></is></c></row><row><c/></row><row/>)", {{"a"}}, ""},
      {"only empty cells", R"(<row><c/><c><v></v></c></row>)", {}, ""},
      {"non-integer r", R"(<row r="x"><c><v>a</v></c></row>)", {}, "xlsx: invalid file: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"dates by style", R"(<row><c s="1"><v>45292</v></c><c s="2"><v>45292.75</v></c><c s="1" t="str"><v>45292</v></c><c s="0"><v>45292</v></c><c s="1"><v>0</v></c><c s="1"><v>-1</v></c><c s="1"><v>2958465</v></c></row>)",
       {{"2024-01-01", "2024-01-01", "45292", "45292", "0", "-1", "9999-12-31"}}, ""},
      {"booleans", R"(<row><c t="b"><v>1</v></c><c t="b"><v> 1 </v></c><c t="b"><v>0</v></c><c t="b"/><c><v>x</v></c></row>)",
       {{"TRUE", "TRUE", "FALSE", "", "x"}}, ""},
      {"inline rich text", R"(<row><c t="inlineStr"><is><t>a</t><r><t>b</t></r><r><rPr/><t> c</t></r></is></c></row>)", {{"ab c"}}, ""},
      {"numbers trimmed", R"(<row><c><v> 12 </v></c></row>)", {{"12"}}, ""},
  };
  for (const Case& c : cases) {
    if (c.err.empty()) {
      // Catching the error here turns it into a failure that names the case, and the remaining
      // cases still run.
      try {
        EXPECT_EQ(Read(Book(c.rows)), c.want) << c.name;
      } catch (const Error& e) {
        ADD_FAILURE() << c.name << ": " << e.message();
      }
    } else {
      EXPECT_EQ(ErrorOf(Book(c.rows)), c.err) << c.name;
    }
  }
}

TEST(XLSXReader, SharedStrings) {
  // Index 0 is plain, index 1 keeps its outer blanks, and index 2 is joined from two runs, "tr"
  // and "e". In the row below, the index text " 1 " is trimmed before use, and the last cell has
  // no value, so its empty text is dropped from the end of the row.
  std::string sst = R"(<sst><si><t>uno</t></si><si><t xml:space="preserve"> due </t></si><si><r><t>tr</t></r><r><t>e</t></r></si></sst>)";
  EXPECT_EQ(Read(Book(R"(<row><c t="s"><v>0</v></c><c t="s"><v> 1 </v></c><c t="s"><v>2</v></c><c t="s"/></row>)", sst)),
            (Rows{{"uno", " due ", "tre"}}));
  // Three strings allow the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(ErrorOf(Book(R"(<row><c t="s"><v>3</v></c></row>)", sst)), "xlsx: invalid file: shared string \"3\"");
  EXPECT_EQ(ErrorOf(Book(R"(<row><c t="s"><v>-1</v></c></row>)", sst)), "xlsx: invalid file: shared string \"-1\"");
  // The sheet has no cells at all, so it is the table of three strings by itself that exceeds the
  // limit of 2.
  Limits two = kImport;
  two.max_cells = 2;
  EXPECT_EQ(ErrorOf(Book(R"(<row/>)", sst), two), "xlsx: file too large: 3 shared strings");
}

TEST(XLSXReader, WorkbookDiscovery) {
  const std::string sheet1 = SheetXML(R"(<row><c><v>first</v></c></row>)");
  const std::string sheet2 = SheetXML(R"(<row><c><v>second</v></c></row>)");
  // The first tab points to rId7 and sheet2.xml. A reader going by relationship order, by Id or by
  // part name would pick sheet1.xml and return "first".
  const std::string two_sheets =
      R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="H" state="hidden" r:id="rId7"/><sheet name="V" r:id="rId1"/></sheets></workbook>)";
  const std::string rels =
      R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId7" Target="../xl/worksheets/sheet2.xml"/></Relationships>)";
  // The first sheet in tab order, hidden or not, through a relative target with "..".
  EXPECT_EQ(Read(Zip({{"xl/workbook.xml", two_sheets}, {"xl/_rels/workbook.xml.rels", rels},
                      {"xl/worksheets/sheet1.xml", sheet1}, {"xl/worksheets/sheet2.xml", sheet2}})),
            (Rows{{"second"}}));
  // A package relationship pointing elsewhere, and an absolute target.
  const std::string root_rels =
      R"(<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/book/main.xml"/></Relationships>)";
  const std::string abs_rels = R"(<Relationships><Relationship Id="rId7" Target="/sheets/s.xml"/></Relationships>)";
  EXPECT_EQ(Read(Zip({{"_rels/.rels", root_rels}, {"book/main.xml", two_sheets},
                      {"book/_rels/main.xml.rels", abs_rels}, {"sheets/s.xml", sheet2}})),
            (Rows{{"second"}}));
  // Without the sheet's relationship: the workbook's directory + worksheets/sheet1.xml.
  EXPECT_EQ(Read(Zip({{"xl/workbook.xml", two_sheets}, {"xl/worksheets/sheet1.xml", sheet1}})),
            (Rows{{"first"}}));
  // The next three fail at successive stages: no workbook part, a workbook that lists no sheet,
  // and a listed sheet whose part is not there, not even under the fallback name.
  EXPECT_EQ(ErrorOf(Zip({{"xl/worksheets/sheet1.xml", sheet1}})), "xlsx: invalid file: missing workbook");
  EXPECT_EQ(ErrorOf(Zip({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}})), "xlsx: invalid file: no sheet");
  EXPECT_EQ(ErrorOf(Zip({{"xl/workbook.xml", kWorkbook}})), "xlsx: invalid file: missing worksheet");
  std::string not_zip = ErrorOf("plain text, no archive");
  EXPECT_EQ(not_zip, "xlsx: invalid file: zip: not a valid zip file");
}

TEST(XLSXReader, Limits) {
  // Rows: with 100000 cells the row index may reach 100000 (r = 100001).
  EXPECT_EQ(Read(Book(R"(<row r="100001"><c><v>x</v></c></row>)")).size(), 100001u);
  // A row number out of range makes the file invalid, unlike too many cells, which make it too
  // large.
  EXPECT_EQ(ErrorOf(Book(R"(<row r="100002"><c><v>x</v></c></row>)")), "xlsx: invalid file: row 100002");
  // Cells: the gap filled inside a row counts.
  Limits three = kImport;
  three.max_cells = 3;
  EXPECT_EQ(Read(Book(R"(<row><c r="C1"><v>x</v></c></row>)"), three), (Rows{{"", "", "x"}}));
  // D1 also fills A1 to C1, which makes 4 positions against a limit of 3.
  EXPECT_EQ(ErrorOf(Book(R"(<row><c r="D1"><v>x</v></c></row>)"), three),
            "xlsx: file too large: more than 3 cells");
  // The count runs on across rows: neither row exceeds 3 alone, but 2 + 2 does.
  EXPECT_EQ(ErrorOf(Book(R"(<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c><c><v>4</v></c></row>)"), three),
            "xlsx: file too large: more than 3 cells");
  // The byte budget is charged over every part read.
  Limits tiny = kImport;
  // The ratio rule is switched off so that only the total of 400 bytes can stop the read.
  tiny.max_bytes = 400;
  tiny.max_ratio = 0;
  std::string err = ErrorOf(Book(R"(<row><c><v>x</v></c></row>)"), tiny);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // part's name is left open because it depends on the order in which the reader takes the parts.
  EXPECT_EQ(err.rfind("xlsx: file too large: part ", 0), 0u) << err;
}

TEST(XLSXReader, ZipBombs) {
  // 5 MiB of one byte deflate to a few KiB: far beyond 200 times.
  std::string bomb = Zip({{"xl/workbook.xml", kWorkbook},
                          {"xl/worksheets/sheet1.xml", SheetXML(std::string(5 << 20, ' '))}});
  // The archive itself must be small, so that what is refused is the inflated size. As 5 MiB is
  // also well under the 50 MiB total, the ratio rule is the one that applies.
  EXPECT_LT(bomb.size(), 64u << 10);
  EXPECT_EQ(ErrorOf(bomb), "xlsx: file too large: part xl/worksheets/sheet1.xml");

  // A central directory that understates the entry's size: inflating stops at the allowance.
  std::string big_sheet = SheetXML(std::string(3 << 20, ' '));
  std::string liar = Zip({{"xl/workbook.xml", kWorkbook}, {"xl/worksheets/sheet1.xml", big_sheet}});
  // Opened before the patch to make sure the second entry is the sheet, since the search below
  // takes the last directory record.
  zip::Reader zr(liar);
  ASSERT_EQ(zr.entries()[1].name, "xl/worksheets/sheet1.xml");
  // Patch the declared uncompressed size in the central directory record of the sheet.
  size_t cd = liar.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(cd, std::string::npos);
  // The uncompressed size is a 4-byte little-endian number at offset 24 of the record, so with the
  // upper bytes cleared it claims 10 bytes for more than 3 MiB.
  liar[cd + 24] = 10;
  liar[cd + 25] = liar[cd + 26] = liar[cd + 27] = 0;
  // With the ratio rule off, the 1 MiB total is the allowance that the 3 MiB sheet runs into.
  Limits no_ratio = kImport;
  no_ratio.max_ratio = 0;
  no_ratio.max_bytes = 1 << 20;
  EXPECT_EQ(ErrorOf(liar, no_ratio), "xlsx: file too large: part xl/worksheets/sheet1.xml");
  // Within the allowance the lie is a damaged archive.
  EXPECT_EQ(ErrorOf(liar, Limits{52428800, 0, 0, 0}), "xlsx: invalid file: zip: not a valid zip file");

  // 2001 entries fail before any part is read.
  Parts many;
  for (int i = 0; i < 2001; ++i) many.emplace_back("f" + std::to_string(i), "");
  EXPECT_EQ(ErrorOf(Zip(many)), "xlsx: file too large: 2001 parts");
  // Exactly 2000 entries are still allowed, so the reader gets as far as looking for the workbook.
  many.pop_back();
  EXPECT_EQ(ErrorOf(Zip(many)), "xlsx: invalid file: missing workbook");
}

TEST(XLSXReader, HostileXMLIsRefused) {
  // Each entity repeats the previous one ten times, so &lol9; would stand for 10^9 copies of "lol"
  // if it were expanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
      "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
      "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
      "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
      "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
      "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>"
      "<sst><si><t>&lol9;</t></si></sst>";
  // A parser that resolves external entities would put a local file's text into the string; the
  // search for "root:" below looks for it in the message.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<sst><si><t>&x;</t></si></sst>";
  // Here only the declaration says UTF-16 while the bytes are ASCII. The next input is real
  // little-endian UTF-16: a zero byte after every ASCII byte and the byte order mark FF FE in
  // front.
  const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst><si><t>a</t></si></sst>";
  std::string utf16_bytes;
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><sst/>")) {
    utf16_bytes.push_back(c);
    utf16_bytes.push_back('\0');
  }
  utf16_bytes.insert(0, "\xFF\xFE");
  // XML predefines only amp, lt, gt, quot and apos; nbsp comes from HTML and is unknown without a
  // declaration.
  const std::string undefined_entity = "<sst><si><t>&nbsp;</t></si></sst>";
  for (const std::string& sst : {laughs, external, utf16, utf16_bytes, undefined_entity}) {
    std::string err = ErrorOf(Book("<row/>", sst));
    // Only the prefix is compared, since the inputs are refused for different reasons.
    EXPECT_EQ(err.rfind("xlsx: invalid file: xml: ", 0), 0u) << err;
    EXPECT_EQ(err.find("root:"), std::string::npos) << err;
  }
  // The same declarations in the worksheet itself.
  std::string sheet_doctype = ErrorOf(Zip({{"xl/workbook.xml", kWorkbook},
                                           {"xl/worksheets/sheet1.xml", "<!DOCTYPE w><worksheet/>"}}));
  EXPECT_EQ(sheet_doctype, "xlsx: invalid file: xml: document type declarations are not allowed");
}

TEST(XLSXReader, PureFunctions) {
  for (std::string_view date : {"dd/mm/yyyy", "mmm-yy", "yyyy", "d-m", "[$-410]dd mmm"}) {
    EXPECT_TRUE(internal::IsDateFormat(date)) << date;
  }
  // An m alone does not make a date: in h:mm it means minutes, and in the code with "d" the d's
  // are quoted literal text.
  for (std::string_view not_date : {"0.00", "h:mm", "[h]:mm:ss", "[$-410]mmm yy", "\"d\"0\"d\" m", "General"}) {
    EXPECT_FALSE(internal::IsDateFormat(not_date)) << not_date;
  }
  // Starts at -1, a value no column has, so a call that returned true without setting it would be
  // noticed. AA gives 26, right after Z at 25, and is accepted without row digits.
  int col = -1;
  EXPECT_TRUE(internal::ColIndex("A1", col));
  EXPECT_EQ(col, 0);
  EXPECT_TRUE(internal::ColIndex("AA", col));
  EXPECT_EQ(col, 26);
  EXPECT_TRUE(internal::ColIndex("XFD99", col));
  EXPECT_EQ(col, 16383);
  for (std::string_view bad : {"", "1", "a1", "A1B", "XFE1", "A-1"}) {
    EXPECT_FALSE(internal::ColIndex(bad, col)) << bad;
  }
  // Counted from 1899-12-30, day 61 is 1900-03-01. 2958466 is one day past 9999-12-31, the last
  // serial accepted.
  std::string iso;
  EXPECT_TRUE(internal::SerialToISO("61", iso));
  EXPECT_EQ(iso, "1900-03-01");
  EXPECT_FALSE(internal::SerialToISO("2958466", iso));
  EXPECT_FALSE(internal::SerialToISO("abc", iso));
  EXPECT_FALSE(internal::SerialToISO(".5", iso));
}

}  // namespace
}  // namespace vorlo::xlsx
