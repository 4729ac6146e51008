/*
 * Builds the parts of an Office Open XML workbook as strings and adds them to a zip archive. Write
 * checks the sheet names first, then adds the fixed parts and those derived from the sheets,
 * building each worksheet just before it is added. The parts refer to one another by number: sheet
 * k is rId k and sheet{k}.xml in the content types, workbook, relationships and archive, so these
 * must change together. Names and cell texts go through Escape, whereas numbers are checked by
 * ValidDecimal and written as they are.
 */
#include "xlsx/writer.h"

#include <fmt/format.h>

#include <ostream>
#include <set>

#include "base/quote.h"
#include "base/utf8.h"
#include "xlsx/zip.h"

namespace vorlo::xlsx {
namespace internal {

namespace {
// kRootRels and kStyles repeat this text because a string_view cannot be joined to adjacent
// literals; keep the three alike.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kPkgRelNS = "http://schemas.openxmlformats.org/package/2006/relationships";
// Used both as the r namespace of the workbook and as the prefix of the relationship types
// /worksheet and /styles.
constexpr std::string_view kDocRelNS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
}  // namespace

const std::string_view kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The position of an xf in cellXfs is the s value that the cells use: 0 for text, 1 for the bold
// header, 2 for dates, 3 for numbers. Reordering the list would give cells the wrong look, and a
// date without format 164 would read as a bare number.
const std::string_view kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
    "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"4\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

std::string ContentTypes(size_t sheets) {
  std::string s(kDecl);
  s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  // Each worksheet needs its own override, because the default for the xml extension says only
  // application/xml.
  for (size_t k = 1; k <= sheets; ++k) {
    s += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
        k);
  }
  s += "</Types>";
  return s;
}

std::string Workbook(const std::vector<Sheet>& sheets) {
  std::string s(kDecl);
  s += fmt::format("<workbook xmlns=\"{}\" xmlns:r=\"{}\"><sheets>", kMainNS, kDocRelNS);
  for (size_t k = 1; k <= sheets.size(); ++k) {
    // The name stands in a double-quoted attribute, which is why Escape also replaces the quote
    // character.
    s += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>",
                     Escape(sheets[k - 1].name), k, k);
  }
  s += "</sheets></workbook>";
  return s;
}

std::string WorkbookRels(size_t sheets) {
  std::string s(kDecl);
  s += fmt::format("<Relationships xmlns=\"{}\">", kPkgRelNS);
  for (size_t k = 1; k <= sheets; ++k) {
    s += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/worksheet\" "
                     "Target=\"worksheets/sheet{}.xml\"/>",
                     k, kDocRelNS, k);
  }
  // The styles take the first Id after the sheets: with two sheets, rId1 and rId2 are taken and
  // this is rId3.
  s += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}/styles\" Target=\"styles.xml\"/>",
                   sheets + 1, kDocRelNS);
  s += "</Relationships>";
  return s;
}

// Takes the last letter first and puts each further one in front. Subtracting 1 is needed because
// no letter stands for zero: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so "AB". A position
// of 0 or less gives an empty string.
std::string ColumnLetters(int position) {
  std::string out;
  for (int n = position; n > 0; n = (n - 1) / 26) {
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return out;
}

// Accepts an optional minus, digits, and optionally a point with digits after it. The text is
// never converted, so its length and leading zeros do not matter.
bool ValidDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  // Without a point, point + 1 would wrap round to 0 and make frac the whole text, so that case is
  // handled apart.
  std::string_view frac = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty()) return false;
  if (point != std::string_view::npos && frac.empty()) return false;
  // A second point is caught here as a non-digit: "1.2.3" splits into "1" and "2.3".
  for (std::string_view part : {whole, frac}) {
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
  }
  return true;
}

// Works for element text and for double-quoted attributes; an apostrophe is left alone. Characters
// that XML 1.0 does not allow are dropped, not reported.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    // DecodeRune moves i past the character, so the bytes from start to i are its original
    // encoding and can be copied unchanged.
    char32_t c = DecodeRune(text, i);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // XML parsers turn a raw carriage return into a line feed; as a character reference it
      // survives.
      case '\r': out += "&#13;"; break;
      case '\t':
      case '\n': out.push_back(static_cast<char>(c)); break;
      default:
        // Tab, line feed and carriage return have their own cases above, so this drops just the
        // other control characters, NUL included. Bytes that are not valid UTF-8 disappear here
        // too, as U+FFFD.
        if (c < 0x20 || c == 0xFFFD || c == 0xFFFE || c == 0xFFFF) break;
        out.append(text.substr(start, i - start));
    }
  }
  return out;
}

namespace {

// xml:space="preserve" protects leading and trailing blanks, such as those of "  spazi  ". Cells
// outside the header carry no s and so take style 0.
void InlineString(std::string& s, std::string_view ref, bool header, std::string_view text) {
  s += "<c r=\"";
  s += ref;
  s += header ? "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">"
              : "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
  s += Escape(text);
  s += "</t></is></c>";
}

}  // namespace

// The format fixes the order sheetViews, cols, sheetData, so these blocks cannot be swapped. The
// first two are left out when there is no header or no widths.
std::string SheetXML(const Sheet& sheet) {
  std::string s(kDecl);
  s += fmt::format("<worksheet xmlns=\"{}\">", kMainNS);
  if (!sheet.header.empty()) {
    s += "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
         "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>";
  }
  if (!sheet.widths.empty()) {
    s += "<cols>";
    for (size_t i = 0; i < sheet.widths.size(); ++i) {
      int w = sheet.widths[i];
      if (w <= 0) w = 10;
      if (w > 255) w = 255;
      s += fmt::format("<col min=\"{}\" max=\"{}\" width=\"{}\" customWidth=\"1\"/>", i + 1, i + 1, w);
    }
    s += "</cols>";
  }
  s += "<sheetData>";
  // The number of the next sheet row: the data start in row 1, or in row 2 below a header.
  int64_t r = 1;
  if (!sheet.header.empty()) {
    s += "<row r=\"1\">";
    for (size_t i = 0; i < sheet.header.size(); ++i) {
      InlineString(s, ColumnLetters(static_cast<int>(i + 1)) + "1", true, sheet.header[i]);
    }
    s += "</row>";
    r = 2;
  }
  // With this epoch 2024-01-01 becomes 45292. Spreadsheets count a 29 February 1900 that never
  // existed, so the serials match theirs from 1900-03-01 (61) on.
  const calendar::Date epoch = calendar::Date::FromCivil(1899, 12, 30);
  for (const auto& row : sheet.rows) {
    s += fmt::format("<row r=\"{}\">", r);
    for (size_t i = 0; i < row.size(); ++i) {
      const Cell& c = row[i];
      std::string ref = ColumnLetters(static_cast<int>(i + 1)) + std::to_string(r);
      switch (c.kind) {
        case kKindString:
          InlineString(s, ref, false, c.s);
          break;
        case kKindNumber:
          // The number goes into the XML unescaped, so this check is what keeps markup characters
          // out of it.
          if (!ValidDecimal(c.n)) throw errors::Detail(Error(kErrInvalidNumber), Quote(c.n));
          s += fmt::format("<c r=\"{}\" s=\"3\"><v>{}</v></c>", ref, c.n);
          break;
        case kKindDate:
          s += fmt::format("<c r=\"{}\" s=\"2\"><v>{}</v></c>", ref, epoch.DaysUntil(c.d));
          break;
        // Nothing is written, yet later cells stay in place because each reference is computed
        // from i, not from the cells written so far.
        default:
          break;
      }
    }
    // An empty row is written as well and advances r, so the rows after it keep their numbers.
    s += "</row>";
    ++r;
  }
  s += "</sheetData></worksheet>";
  return s;
}

}  // namespace internal

namespace {

void ValidateNames(const std::vector<Sheet>& sheets) {
  if (sheets.empty()) throw errors::Detail(Error(kErrInvalidSheet), "no sheet");
  std::set<std::string> seen;
  for (const Sheet& sh : sheets) {
    auto bad = [&] { return errors::Detail(Error(kErrInvalidSheet), "name " + Quote(sh.name)); };
    size_t chars = 0;
    // Counts characters, not bytes: DecodeRune advances i by a whole character, so 31 two-byte
    // letters still fit.
    for (size_t i = 0; i < sh.name.size();) {
      DecodeRune(sh.name, i);
      ++chars;
    }
    if (chars == 0 || chars > 31) throw bad();
    if (sh.name.find_first_of("[]:*?/\\") != std::string::npos) throw bad();
    // The set holds lower-cased names, so after "Dati" the insertion of "dati" fails and the later
    // sheet is the one reported.
    std::string lower = LowerUnicode(sh.name);
    if (!seen.insert(lower).second) throw bad();
  }
}

}  // namespace

void Write(std::ostream& out, const std::vector<Sheet>& sheets) {
  // Must run before the zip writer is used, so that a refused name leaves the stream untouched.
  ValidateNames(sheets);
  zip::Writer z(out);
  z.Add("[Content_Types].xml", internal::ContentTypes(sheets.size()));
  z.Add("_rels/.rels", internal::kRootRels);
  z.Add("xl/workbook.xml", internal::Workbook(sheets));
  z.Add("xl/_rels/workbook.xml.rels", internal::WorkbookRels(sheets.size()));
  z.Add("xl/styles.xml", internal::kStyles);
  for (size_t k = 1; k <= sheets.size(); ++k) {
    std::string part = internal::SheetXML(sheets[k - 1]);
    z.Add(fmt::format("xl/worksheets/sheet{}.xml", k), part);
  }
  // Writes the central directory, without which the entries do not form a readable archive. An
  // exception in the loop skips this call.
  z.Close();
}

}  // namespace vorlo::xlsx
