/*
 * Tests drawing, reading, appending and PDF/A finalisation on whole documents, mostly by building
 * a PDF and reading it back with the package's own reader. DrawMd and Pages make the input from
 * Markdown, while the position tests build layout boxes by hand and compare exact operators in the
 * page content. Command-line tools such as qpdf and pdftotext give a second opinion where they are
 * installed; without them those checks do not run. Malformed input is matched against exact error
 * messages, so rewording a message breaks a test.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "docengine/layout.h"
#include "docengine/markdown.h"
#include "docengine/pdf/draw.h"
#include "docengine/pdf/pdfa.h"
#include "docengine/pdf/reader.h"

namespace vorlo::docengine::pdf {
namespace {

// sys_days counts in UTC, so expected strings such as 09:30:00Z do not depend on the time zone of
// the machine.
Time At(int y, int mo, int d, int h, int mi) {
  return std::chrono::sys_days{std::chrono::year{y} / mo / d} + std::chrono::hours(h) +
         std::chrono::minutes(mi);
}

// Every document also gets the line "Intestazione" and a page counter, so tests can look for
// "Pagina 1 di 2" without having it in their own Markdown.
std::string DrawMd(std::string_view md, DrawOptions o = {}, layout::Options lo = {}) {
  layout::Layout l = layout::Lay(markdown::Parse(md), markdown::Parse("Intestazione"),
                                 markdown::Parse("Pagina {{page}} di {{pages}}"), lo);
  return Draw(l.pages, l.signature_fields, o);
}

std::string Pages(int n) {
  std::string md;
  // The break goes before every body but the first, so n bodies have n - 1 breaks. Bodies count
  // from 1, which lets a test look for "Page body 3" as the last of three.
  for (int i = 0; i < n; ++i) md += (i ? "\n{{pagebreak}}\n" : "") + fmt::format("Page body {}", i + 1);
  return DrawMd(md);
}

// "command -v" exits with 0 when the shell finds the tool. The name goes into the command
// unquoted, so pass plain names only.
bool HaveTool(const char* tool) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

// Holds a file for as long as the object lives, so keep it in scope while a tool reads the path.
// The process id separates test runs in parallel; within one process, files alive together need
// different names.
struct TempFile {
  explicit TempFile(std::string_view data, std::string_view name) {
    path = std::filesystem::temp_directory_path() /
           fmt::format("vorlo_pdf_{}_{}", ::getpid(), name);
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before a tool opens the file.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

// Runs `cmd`; returns its exit status and standard output.
std::pair<int, std::string> Shell(const std::string& cmd) {
  std::string out;
  // popen goes through the shell, which is why callers can add redirections such as 2>&1.
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, ""};
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Output is read to its end before this wait, so a child with much to say cannot block on a full
  // pipe.
  int status = pclose(p);
  return {WEXITSTATUS(status), out};
}

// Fails on a non-zero exit and also on the word WARNING, showing the tool's output. Without qpdf
// it returns quietly, so a pass on such a machine says nothing about qpdf.
void ExpectQpdfAccepts(std::string_view pdf, std::string_view name) {
  if (!HaveTool("qpdf")) return;
  TempFile f(pdf, name);
  auto [rc, out] = Shell("qpdf --check " + f.path.string() + " 2>&1");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

// A 30 by 10 image with every byte 0x80: uniform grey, and about half transparent when alpha is
// on.
std::string TinyPNG(bool alpha) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = 30;
  img.height = 10;
  img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<unsigned char> px(PNG_IMAGE_SIZE(img), 0x80);
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second one writes and sets
  // the size actually used.
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

TEST(Draw, StructureTheReaderReliesOn) {
  // An empty page list still has to give a document with one page.
  std::string pdf = Draw({}, {}, {});
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  EXPECT_EQ(PageCount(pdf), 1);
  EXPECT_NE(pdf.find("/MediaBox"), std::string::npos);
  // The value is in the form TextString produces: UTF-16BE in hex after the FEFF mark.
  EXPECT_NE(pdf.find("/Producer <FEFF0056006F0072006C006F>"), std::string::npos);
  ExpectQpdfAccepts(pdf, "empty.pdf");
  EXPECT_EQ(PageCount(Pages(3)), 3);
}

TEST(Draw, TextReadsBackAndRenders) {
  DrawOptions o;
  o.title = "Contratto d'ormeggio — Überprüfung";
  o.author = "Porto Azzurro";
  o.subject = "Ormeggio";
  o.lang = "it";
  o.created = At(2025, 3, 5, 9, 30);
  o.logo_data = TinyPNG(true);
  o.logo_type = "PNG";
  layout::Options lo;
  lo.logo = layout::LogoSize{30, 10};
  lo.name_caption = "Nome";
  lo.date_caption = "Data e firma";
  // The last character of the "Caratteri" line is one the fonts lack. Encode replaces it with "?"
  // in both the drawing and the ToUnicode map, hence the "ß ?" expected below.
  std::string md =
      "{{logo}}\n\n# Contratto di ormeggio\n\nIl cliente **Rossi** paga *1.234,56 €* entro il "
      "05/03/2025. Caratteri: àèéìòù ß 中.\n\n| Voce | Importo |\n|---|---:|\n| Posto barca | "
      "1.000,00 € |\n\n- uno\n- due\n\n---\n\n{{signature \"tenant\"}}\n\n{{pagebreak}}\n\nSeconda "
      "pagina";
  std::string pdf = DrawMd(md, o, lo);
  EXPECT_EQ(PageCount(pdf), 2);
  ExpectQpdfAccepts(pdf, "doc.pdf");
  // GTEST_SKIP leaves the test, so the pdfinfo and rendering checks further down also need
  // pdftotext.
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  TempFile f(pdf, "doc_text.pdf");
  auto [rc, text] = Shell("pdftotext -layout " + f.path.string() + " - 2>&1");
  ASSERT_EQ(rc, 0) << text;
  for (std::string_view want : {"Contratto di ormeggio", "Rossi", "1.234,56 €", "àèéìòù ß ?",
                                "Posto barca", "Data e firma:", "Seconda pagina",
                                "Pagina 1 di 2", "Pagina 2 di 2", "Intestazione"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  if (HaveTool("pdfinfo")) {
    auto [irc, info] = Shell("pdfinfo " + f.path.string() + " 2>&1");
    EXPECT_NE(info.find("Contratto d'ormeggio — Überprüfung"), std::string::npos) << info;
    EXPECT_NE(info.find("Porto Azzurro"), std::string::npos) << info;
  }
  if (HaveTool("pdftoppm")) {
    // Only page 1 is rendered, at a low 30 dpi, as the point is that rendering succeeds. pdftoppm
    // adds "-1.png" to the given prefix.
    auto [prc, out] = Shell("pdftoppm -r 30 -png -f 1 -l 1 " + f.path.string() + " " +
                          f.path.string() + "_img 2>&1");
    EXPECT_EQ(prc, 0) << out;
    // Setting this variable to a path keeps a copy of the rendered page for viewing.
    if (const char* keep = std::getenv("VORLO_KEEP_RENDER")) {
      std::filesystem::copy_file(f.path.string() + "_img-1.png", keep,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // The picture has its own name, which the TempFile destructor does not delete.
    std::filesystem::remove(f.path.string() + "_img-1.png");
  }
}

TEST(Draw, BadLogosAreDropped) {
  layout::Options lo;
  lo.logo = layout::LogoSize{30, 10};
  // Three different reasons to drop a logo: bytes that are no PNG, a valid PNG whose type is in
  // lower case, and a JPEG start marker followed by rubbish. The page must be drawn all the same.
  for (auto [data, type] : {std::pair<std::string, std::string>{"not a png", "PNG"},
                            {TinyPNG(false), "png"},
                            {"\xFF\xD8garbage", "JPG"}}) {
    DrawOptions o;
    o.logo_data = data;
    o.logo_type = type;
    std::string pdf = DrawMd("{{logo}}\n\nx", o, lo);
    EXPECT_EQ(pdf.find("/Im1"), std::string::npos) << type;
    EXPECT_EQ(PageCount(pdf), 1);
  }
}

// Goes from the page tree to its first kid and that page's /Contents, then inflates the stream. It
// relies on the flat tree and on /Contents being a single reference.
std::string FirstPageContent(const std::string& pdf) {
  Document d = Parse(pdf);
  Object tree = PagesObject(d);
  Object page = ReadObject(d, DictRefs(tree.dict, "/Kids")->at(0));
  Object content = ReadObject(d, *DictRef(page.dict, "/Contents"));
  // One mebibyte is the limit for the inflated content; anything larger makes uncompress fail and
  // the expectation report it. len goes in as capacity and comes back as the real length.
  std::string out(1 << 20, '\0');
  uLongf len = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                       reinterpret_cast<const Bytef*>(content.stream.data()),
                       content.stream.size()),
            Z_OK);
  out.resize(len);
  return out;
}

// "Hi" in 10 pt, in a box 5 mm by 4.76 mm at (20 mm, 20 mm).
layout::Box HiText() {
  layout::Box text;
  text.kind = "text";
  // Box coordinates are hundredths of a millimetre: 2000 is 20 mm, or 56.6929 pt.
  text.x = 2000;
  text.y = 2000;
  text.w = 500;
  text.h = 476;
  text.text = "Hi";
  // The size is in tenths of a point, so 100 becomes the 10 in "/F1 10 Tf".
  text.style.size = 100;
  return text;
}

TEST(Draw, BoxesAtTheirPositions) {
  layout::Page page;
  layout::Box text = HiText();
  page.boxes.push_back(text);
  layout::Box two;
  two.kind = "polygon";
  two.points = {{0, 0}, {100, 100}};
  page.boxes.push_back(two);
  layout::Box open = two;
  // The third point makes a real outline, which is closed and stroked with "h S". The filled copy
  // below is filled and stroked with "h B".
  open.points.push_back({0, 100});
  page.boxes.push_back(open);
  layout::Box filled = open;
  // Grey runs from 0 to 255, and 128 / 255 is written as 0.502.
  filled.fill = 128;
  page.boxes.push_back(filled);
  // Layout measures from the top and PDF from the bottom, so a baseline at 23.4383 mm lies 297 -
  // 23.4383 = 273.5617 mm up, which is 775.4504 pt.
  std::string c = FirstPageContent(Draw({page}, {}, {}));
  // Baseline 20 + (4.76 - 3.5278) / 2 + 0.8 × 3.5278 = 23.4383 mm from the top.
  EXPECT_NE(c.find("BT /F1 10 Tf 1 0 0 1 56.6929 775.4504 Tm <002B004C> Tj ET"), std::string::npos) << c;
  // In the triangles another "l" follows this point, so a closing "h" right after it could come
  // only from the two-point polygon.
  EXPECT_EQ(c.find(" m 2.8346 839.0551 l h"), std::string::npos) << c;  // two points: skipped
  EXPECT_NE(c.find("h S\n"), std::string::npos) << c;
  EXPECT_NE(c.find("0.502 0.502 0.502 rg"), std::string::npos) << c;
  EXPECT_NE(c.find("h B"), std::string::npos) << c;
}

TEST(Draw, ALandscapeSheetAndTurnedText) {
  layout::Page page;
  // Each page brings its own sheet size: 29700 by 21000 is 297 by 210 mm, and the /MediaBox has to
  // follow it.
  page.width = 29700;
  page.height = 21000;
  layout::Box text = HiText();
  // Rotation is in tenths of a degree, so 900 is a quarter turn.
  text.rotation_dd = 900;
  page.boxes.push_back(text);
  layout::Box level = text;
  level.rotation_dd = 0;
  page.boxes.push_back(level);
  std::string pdf = Draw({page}, {}, {});
  EXPECT_NE(pdf.find("/MediaBox [0 0 841.8898 595.2756]"), std::string::npos);
  std::string c = FirstPageContent(pdf);
  // Level: y measured from the top of a 210 mm sheet. Turned a quarter clockwise about the
  // box's centre (22.5, 22.38): the text runs down the page, its baseline 1.0583 mm left of
  // the centre (0.3 of the 3.5278 mm em) and starting 2.5 mm above it.
  EXPECT_NE(c.find("1 0 0 1 56.6929 528.8362 Tm"), std::string::npos) << c;
  // The start is 22.5 - 1.0583 = 21.4417 mm from the left, or 60.7795 pt, and 210 - 19.88 = 190.12
  // mm from the bottom, or 538.9228 pt. The matrix 0 -1 1 0 makes the text run downwards.
  EXPECT_NE(c.find("BT /F1 10 Tf 0 -1 1 0 60.7795 538.9228 Tm <002B004C> Tj ET"),
            std::string::npos)
      << c;
}

TEST(Reader, AppendPagesChainsUpdates) {
  std::string base = Pages(3);
  std::string one = Pages(1);
  std::string first = AppendPages(base, one);
  // An append is an incremental update: the old bytes stay untouched at the front and the changes
  // follow them.
  EXPECT_TRUE(first.starts_with(base));
  EXPECT_EQ(PageCount(first), 4);
  ExpectQpdfAccepts(first, "append1.pdf");
  std::string second = AppendPages(first, one);
  EXPECT_EQ(PageCount(second), 5);
  ExpectQpdfAccepts(second, "append2.pdf");
  Document d1 = Parse(first);
  Document d2 = Parse(second);
  ASSERT_TRUE(d1.id && d2.id);
  // ObjectWriter writes no /ID, so the first update creates one from the hash of the base. Later
  // updates keep the first half, which identifies the document, and change only the second, which
  // identifies the revision.
  EXPECT_EQ(d1.id->first, FileID(base));
  EXPECT_EQ(d2.id->first, d1.id->first);
  EXPECT_NE(d2.id->second, d1.id->second);
  Object root = PagesObject(d2);
  // Three pages plus two appended ones, all direct kids of one node: the tree stays flat.
  EXPECT_EQ(DictRefs(root.dict, "/Kids")->size(), 5u);
  if (HaveTool("pdftotext")) {
    TempFile f(second, "append_text.pdf");
    auto [rc, text] = Shell("pdftotext " + f.path.string() + " - 2>&1");
    EXPECT_NE(text.find("Page body 3"), std::string::npos) << text;
    // The appended page keeps the counter it was drawn with; appending does not renumber.
    EXPECT_NE(text.find("Pagina 1 di 1"), std::string::npos) << text;
  }
}

TEST(Reader, Lookups) {
  // The text sets traps for a plain search: a /Kids inside a literal string, a /Count in a nested
  // dictionary, and a value that touches the next key without a space.
  std::string d = "<< /A (str /Kids [9 0 R] >>) /Inner << /Count 99 >> /Count 3 /Kids [1 0 R 22 0 R]"
                  " /P 7 0 R /Neg -4/Next >>";
  EXPECT_EQ(DictInt(d, "/Count"), 3);
  EXPECT_EQ(DictInt(d, "/Neg"), -4);
  EXPECT_EQ(DictRef(d, "/P"), 7);
  // For a reference, DictInt gives the leading integer, here the object number.
  EXPECT_EQ(DictInt(d, "/P"), 7);
  EXPECT_EQ(*DictRefs(d, "/Kids"), (std::vector<int64_t>{1, 22}));
  EXPECT_FALSE(DictInt(d, "/Missing"));
  // The key goes together with its whole value, but the spaces on both sides stay, so two remain
  // in a row.
  EXPECT_EQ(RemoveKey(d, "/Kids"), "<< /A (str /Kids [9 0 R] >>) /Inner << /Count 99 >> /Count 3 "
                                   " /P 7 0 R /Neg -4/Next >>");
  EXPECT_EQ(RemoveKey(d, "/P"), "<< /A (str /Kids [9 0 R] >>) /Inner << /Count 99 >> /Count 3 "
                                "/Kids [1 0 R 22 0 R]  /Neg -4/Next >>");
  EXPECT_EQ(RemoveKey(d, "/Nothing"), d);
  // Only real references are rewritten. "(2 0 R)" is string data and stays, while 10 becomes 110
  // as a whole number.
  EXPECT_EQ(RewriteRefs("/Kids [1 0 R] (2 0 R) /X 10 0 R", [](int64_t n) { return n + 100; }),
            "/Kids [101 0 R] (2 0 R) /X 110 0 R");
}

// Returns the error message, or an empty string when the input is accepted, so a case that wrongly
// passes shows up as a mismatch. It also checks that each error belongs to the malformed kind.
std::string Reason(std::string_view raw) {
  try {
    PageCount(raw);
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrMalformed)) << e.what();
    return e.what();
  }
  return "";
}

TEST(Reader, HostileInputs) {
  std::string good = Pages(1);
  size_t sx = good.rfind("startxref");
  // "startxref" and its line break take 10 characters; the offset runs from there to the next line
  // break.
  std::string xref_at = good.substr(sx + 10, good.find('\n', sx + 10) - sx - 10);
  auto with_startxref = [&](std::string_view v) {
    return good.substr(0, sx) + "startxref\n" + std::string(v) + "\n%%EOF\n";
  };
  std::string prev_loop = good.substr(0, sx);
  // /Prev points at the table it belongs to, so a reader that followed it blindly would never
  // finish. The insertion comes after the table, which leaves the offset correct.
  prev_loop.replace(prev_loop.rfind("/Size"), 5, "/Prev " + xref_at + " /Size");
  prev_loop += "startxref\n" + xref_at + "\n%%EOF\n";
  std::string no_catalog = good;
  no_catalog.replace(no_catalog.find("xref\n0 ") + 5, 0, "");
  // One object 1 (the catalog) with a correct table and startxref.
  auto Mini = [](std::string_view obj) {
    // The header takes nine bytes, hence the fixed offset 9 for object 1. The object text has to
    // end with a line break so that "endobj" starts its own line.
    std::string f = "%PDF-1.7\n1 0 obj\n" + std::string(obj) + "endobj\n";
    size_t xref = f.size();
    f += "xref\n0 2\n0000000000 65535 f \n0000000009 00000 n \ntrailer\n"
         "<< /Size 2 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    return f;
  };
  struct Case {
    std::string in;
    std::string want;
  };
  // Each input breaks one rule and names the exact message. The literal files use startxref 9
  // because their table follows the nine-byte header directly. Offset 20 falls inside the first
  // object, and the 32-digit offset exceeds 64 bits. A /Size too large for an integer is reported
  // like a missing one. Object offsets are tried both past the end and inside the header.
  const Case cases[] = {
      {"", "pdf: malformed document: no header"},
      {"hello world", "pdf: malformed document: no header"},
      {good + "junk", "pdf: malformed document: no startxref"},
      {good.substr(0, good.size() / 2), "pdf: malformed document: no startxref"},
      {with_startxref("99999999999999999999999999999999"),
       "pdf: malformed document: bad xref offset"},
      {with_startxref("0"), "pdf: malformed document: bad xref offset"},
      {with_startxref("20"), "pdf: malformed document: no xref at 20"},
      {prev_loop, "pdf: malformed document: bad xref offset"},
      {"%PDF-1.7\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Root 1 0 R >>\nstartxref\n9\n%%EOF",
       "pdf: malformed document: trailer without /Size"},
      {"%PDF-1.7\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 >>\nstartxref\n9\n%%EOF",
       "pdf: malformed document: trailer without /Root"},
      {"%PDF-1.7\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Root 1 0 R\nstartxref\n9\n"
       "%%EOF",
       "pdf: malformed document: unterminated dictionary"},
      {"%PDF-1.7\nxref\n0 1 2 3\ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n9\n%%EOF",
       "pdf: malformed document: xref line"},
      {"%PDF-1.7\nxref\n0000000000 65535 f \ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n9\n"
       "%%EOF",
       "pdf: malformed document: xref entry outside a subsection"},
      {"%PDF-1.7\nxref\n0 2\n0000000000 65535 f \nabc 00000 n \ntrailer\n<< /Size 1 /Root 1 0 R >>"
       "\nstartxref\n9\n%%EOF",
       "pdf: malformed document: xref offset"},
      {"%PDF-1.7\nxref\n0 999999999999999999999\n0000000000 65535 f \ntrailer\n"
       "<< /Size 99999999999999999999 /Root 1 0 R >>\nstartxref\n9\n%%EOF",
       "pdf: malformed document: trailer without /Size"},
      {"%PDF-1.7\nxref\n0 2\n0000000000 65535 f \n0000999999 00000 n \ntrailer\n"
       "<< /Size 2 /Root 1 0 R >>\nstartxref\n9\n%%EOF",
       "pdf: malformed document: object 1 not in xref"},
      {"%PDF-1.7\nxref\n0 2\n0000000000 65535 f \n0000000001 00000 n \ntrailer\n"
       "<< /Size 2 /Root 1 0 R >>\nstartxref\n9\n%%EOF",
       "pdf: malformed document: object 1 not at its offset"},
      {Mini("<< /Length 99999 >>\nstream\nabc\nendstream\n"),
       "pdf: malformed document: stream length of object 1"},
      {Mini("<< /Type /Catalog >>\n"),
       "pdf: malformed document: catalog without /Pages"},
      {Mini("<< /Length 3 >>\nstream\nabc" + std::string(40, ' ') + "endstream\n"),
       "pdf: malformed document: endstream of object 1"},
      {Mini("<< /Type /Catalog /Pages 1 0 R /S (unterminated >>\n"),
       "pdf: malformed document: unterminated dictionary"},

  };
  for (const Case& c : cases) {
    // The input is cut to 200 characters to keep a failure readable.
    EXPECT_EQ(Reason(c.in), c.want) << c.in.substr(0, 200);
  }
  try {
    // The catalog names itself as /Pages, which is sound syntax. The missing /Count is therefore a
    // plain error and not one of the malformed kind.
    PageCount(Mini("<< /Type /Catalog /Pages 1 0 R >>\n"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "pdf: page tree without /Count");
    EXPECT_FALSE(errors::Is(e, kErrMalformed));
  }
  // A file may end with white space after %%EOF.
  EXPECT_EQ(PageCount(good + "\n  \n"), 1);
  try {
    // Errors in the second document get the prefix "pdf: extra: ", which tells the caller which
    // input was bad, and the malformed kind survives the wrapping.
    AppendPages(good, "nope");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "pdf: extra: pdf: malformed document: no header");
    EXPECT_TRUE(errors::Is(e, kErrMalformed));
  }
}

TEST(Reader, FileID) {
  std::string id = FileID("abc");
  // These are the first 16 bytes of the SHA-256 of "abc" in upper-case hex. Empty input also gives
  // 32 digits.
  EXPECT_EQ(id, "BA7816BF8F01CFEA414140DE5DAE2223");
  EXPECT_EQ(FileID("").size(), 32u);
}

TEST(PDFA, ProfileBytes) {
  const std::string& p = SRGBProfile();
  ASSERT_EQ(p.size(), 532u);
  // Equal addresses show that the profile is one shared string and is not rebuilt for each call.
  EXPECT_EQ(&p, &SRGBProfile());
  // ICC profiles store their numbers big-endian.
  auto u32 = [&](size_t at) {
    return (uint32_t{static_cast<unsigned char>(p[at])} << 24) |
           (uint32_t{static_cast<unsigned char>(p[at + 1])} << 16) |
           (uint32_t{static_cast<unsigned char>(p[at + 2])} << 8) |
           uint32_t{static_cast<unsigned char>(p[at + 3])};
  };
  // The profile starts with its own total size, so any change in length has to reach this field
  // too.
  EXPECT_EQ(u32(0), 532u);
  EXPECT_EQ(u32(8), 0x04200000u);
  EXPECT_EQ(p.substr(12, 12), std::string("mntrRGB XYZ "));
  EXPECT_EQ(p.substr(36, 4), "acsp");
  // The white point in 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, then 1.0 and 0.8249.
  EXPECT_EQ(u32(68), 0x0000F6D6u);
  EXPECT_EQ(u32(72), 0x00010000u);
  EXPECT_EQ(u32(76), 0x0000D32Du);
  EXPECT_EQ(p.substr(80, 4), "VRLO");
  EXPECT_EQ(u32(128), 10u);
  // Offset and length of each tag. The data starts at 132 + 10 × 12 = 252, and the three curve
  // tags share one block that ends at 500 + 32 = 532, the end of the profile.
  const std::pair<const char*, std::array<uint32_t, 2>> table[] = {
      {"desc", {252, 48}}, {"cprt", {300, 76}}, {"wtpt", {376, 20}}, {"chad", {396, 44}},
      {"rXYZ", {440, 20}}, {"gXYZ", {460, 20}}, {"bXYZ", {480, 20}}, {"rTRC", {500, 32}},
      {"gTRC", {500, 32}}, {"bTRC", {500, 32}}};
  for (size_t i = 0; i < 10; ++i) {
    // The tag count sits at 128 and the entries follow from 132, each with 12 bytes: name, offset,
    // length.
    size_t at = 132 + i * 12;
    EXPECT_EQ(p.substr(at, 4), table[i].first);
    EXPECT_EQ(u32(at + 4), table[i].second[0]) << table[i].first;
    EXPECT_EQ(u32(at + 8), table[i].second[1]) << table[i].first;
  }
  // Colour values begin 8 bytes into their tag, after its type header: 440 + 8 = 448, and likewise
  // 468 and 488. 0x6FA0 stands for 0.4360.
  const uint32_t r[] = {0x6FA0, 0x38F5, 0x0390}, g[] = {0x6297, 0xB787, 0x18D9},
                 b[] = {0x249F, 0x0F84, 0xB6C3};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(u32(448 + 4 * static_cast<size_t>(k)), r[k]);
    EXPECT_EQ(u32(468 + 4 * static_cast<size_t>(k)), g[k]);
    EXPECT_EQ(u32(488 + 4 * static_cast<size_t>(k)), b[k]);
  }
  // The matrix starts at 396 + 8 = 404. Negative entries are in two's complement: 0xFFFFF325 is
  // -3291 / 65536, about -0.0502.
  const uint32_t chad[] = {0x00010C42, 0x000005DE, 0xFFFFF325, 0x00000793, 0x0000FD90,
                           0xFFFFFBA1, 0xFFFFFDA2, 0x000003DC, 0x0000C06E};
  for (size_t k = 0; k < 9; ++k) EXPECT_EQ(u32(404 + 4 * k), chad[k]) << k;
  // The curve parameters start 12 bytes into the tag at 500. The first is the exponent: 0x26666 /
  // 65536 is 2.4.
  const uint32_t para[] = {0x00026666, 0x0000F2A7, 0x00000D59, 0x000013D0, 0x00000A5B};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(u32(512 + 4 * k), para[k]) << k;
  EXPECT_EQ(p.substr(252, 4), "mluc");
}

TEST(PDFA, XMPPacket) {
  std::string x = XMPPacket("A & <B>", "", "", At(2025, 3, 5, 9, 30));
  // The byte counts, line break included, pin down whole lines of the packet without repeating
  // them here.
  EXPECT_EQ(x.substr(0, x.find('\n') + 1).size(), 54u);
  EXPECT_NE(x.find("<rdf:li xml:lang=\"x-default\">A &amp; &lt;B&gt;</rdf:li>"), std::string::npos);
  // Empty values are treated differently: an empty author drops dc:creator, an empty language
  // becomes "x-default", and an empty title still gets its element, as checked for y below.
  EXPECT_EQ(x.find("dc:creator"), std::string::npos);
  EXPECT_NE(x.find("<dc:language><rdf:Bag><rdf:li>x-default</rdf:li>"), std::string::npos);
  EXPECT_NE(x.find("<xmp:CreateDate>2025-03-05T09:30:00Z</xmp:CreateDate>\n"), std::string::npos);
  EXPECT_TRUE(x.ends_with("</x:xmpmeta>\n<?xpacket end=\"r\"?>"));
  size_t line3 = x.find("<rdf:RDF");
  EXPECT_EQ(x.find('\n', line3) + 1 - line3, 66u);
  size_t line4 = x.find("<rdf:Description");
  EXPECT_EQ(x.find('\n', line4) + 1 - line4, 204u);
  std::string y = XMPPacket("", "Mario", "it", At(2025, 3, 5, 9, 30));
  EXPECT_NE(y.find("<dc:creator><rdf:Seq><rdf:li>Mario</rdf:li></rdf:Seq></dc:creator>\n"),
            std::string::npos);
  EXPECT_NE(y.find("<rdf:li xml:lang=\"x-default\"></rdf:li>"), std::string::npos);
}

TEST(PDFA, FinalizeAppendsAnUpdate) {
  std::string pdf = Pages(2);
  Document before = Parse(pdf);
  std::string out = FinalizePDFA(pdf, "Titolo", "Porto", "it", At(2025, 3, 5, 9, 30));
  EXPECT_TRUE(out.starts_with(pdf));
  Document after = Parse(out);
  // An update adds three objects, numbered from the old size on: the metadata, the ICC profile at
  // size + 1 and the output intent at size + 2.
  EXPECT_EQ(after.size, before.size + 3);
  ASSERT_TRUE(after.id);
  EXPECT_EQ(after.id->first, FileID(pdf));
  // The input had no /ID, so both halves are the hash of the input.
  EXPECT_EQ(after.id->second, FileID(pdf));
  Object cat = ReadObject(after, after.root);
  EXPECT_EQ(DictRef(cat.dict, "/Metadata"), before.size);
  EXPECT_EQ(*DictRefs(cat.dict, "/OutputIntents"), std::vector<int64_t>{before.size + 2});
  Object icc = ReadObject(after, before.size + 1);
  // The profile is stored without a filter, so the stream can be compared byte for byte.
  EXPECT_EQ(icc.stream, SRGBProfile());
  EXPECT_EQ(icc.dict, "<< /N 3 /Length 532 >>");
  EXPECT_EQ(PageCount(out), 2);
  ExpectQpdfAccepts(out, "pdfa.pdf");
  // Twice: the catalog keeps one /Metadata and one /OutputIntents, pointing at the new objects.
  std::string twice = FinalizePDFA(out, "Titolo", "Porto", "it", At(2025, 3, 5, 9, 30));
  Document d2 = Parse(twice);
  Object cat2 = ReadObject(d2, d2.root);
  EXPECT_EQ(DictRef(cat2.dict, "/Metadata"), after.size);
  // find and rfind agree when the key is not repeated. A second run that added the key without
  // removing the old one would make them differ.
  EXPECT_EQ(cat2.dict.find("/Metadata"), cat2.dict.rfind("/Metadata"));
  EXPECT_EQ(cat2.dict.find("/OutputIntents"), cat2.dict.rfind("/OutputIntents"));
  ExpectQpdfAccepts(twice, "pdfa2.pdf");
  // The finalised document can still take appended pages and keeps its first /ID.
  std::string appended = AppendPages(out, Pages(1));
  // The append takes the first half of the /ID from the finalised document, so it is still the
  // hash of the original input.
  EXPECT_EQ(Parse(appended).id->first, FileID(pdf));
  EXPECT_EQ(PageCount(appended), 3);
  try {
    // There is only one input here, so the message carries no prefix, unlike the one from
    // AppendPages.
    FinalizePDFA("junk", "", "", "", Time{});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "pdf: malformed document: no header");
  }
}

}  // namespace
}  // namespace vorlo::docengine::pdf
