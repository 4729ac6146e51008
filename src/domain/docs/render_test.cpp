/*
 * Exercises the template layer from source text to finished PDF, without a database. Sources are
 * first validated on their own, then rendered against views decoded from JSON, and finally the
 * built-in texts are looked up, rendered and hashed. One shared JSON fixture feeds every kind of
 * the catalogue, and command-line PDF tools examine the results when they are installed. The dates
 * and the instant are fixed, so no test depends on the day it runs.
 */
#include "domain/docs/render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/error.h"
#include "crypto/secret.h"
#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/errors.h"

namespace vorlo::docs {
namespace {

Time DocsAt() { return std::chrono::sys_days{std::chrono::year{2026} / 11 / 6} + std::chrono::hours(9); }

// Turns the exception of ValidateSource into a plain list, so that a test can compare issues by
// position. An empty list means the source was accepted.
std::vector<TemplateIssue> IssuesOfValidation(std::string_view kind, std::string_view body,
                                              std::string_view header, std::string_view footer) {
  try {
    ValidateSource(kind, body, header, footer);
  } catch (const Error& e) {
    const TemplateError* te = errors::As<TemplateError>(e);
    // An Error that carries no TemplateError is passed on; swallowing it would make an unrelated
    // failure look like a list of issues.
    if (te == nullptr) throw;
    EXPECT_TRUE(errors::Is(e, kErrTemplateInvalid));
    return te->issues;
  }
  return {};
}

TEST(DocsRender, ValidateSourceSections) {
  EXPECT_TRUE(IssuesOfValidation("quote", "{{customer.display_name}}", "{{page}}", "").empty());
  // The same unknown path stands in the body and in the header. The body's issue keeps the bare
  // code, while the header's gets the section name as a prefix, which is how a caller tells the
  // two apart.
  std::vector<TemplateIssue> header = IssuesOfValidation("quote", "{{nosuch}}", "{{nosuch}}", "");
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].code, "unknown_path");
  EXPECT_EQ(header[1].code, "header.unknown_path");
  EXPECT_EQ(header[1].path, "nosuch");
  // A section that does not parse is not validated; the body's issues come first.
  std::vector<TemplateIssue> both =
      IssuesOfValidation("quote", "{{#if x}}", "", "{{nosuch}} {{signature \"marina\"}}");
  // One issue comes from the unclosed body and two from the footer, so a body that fails to parse
  // does not stop the other sections from being checked.
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0].code, "unclosed_block");
  EXPECT_TRUE(both[1].code.starts_with("footer.")) << both[1].code;
  EXPECT_TRUE(both[2].code.starts_with("footer.")) << both[2].code;
  // Roles: only the kind's own.
  EXPECT_TRUE(IssuesOfValidation("contract_annual", "{{signature \"customer\"}}", "", "").empty());
  // at(0) throws on an empty list, so a source that is wrongly accepted fails the test instead of
  // reading past the end.
  EXPECT_EQ(IssuesOfValidation("quote", "{{signature \"customer\"}}", "", "").at(0).code,
            "unknown_role");
  // A kind that cannot be published yet still validates; a text that is no kind does not.
  EXPECT_TRUE(IssuesOfValidation("rental_contract", "{{rental.number}}", "", "").empty());
  try {
    ValidateSource("nosuch", "", "", "");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrKindNotPublishable));
    EXPECT_EQ(e.message(), "docs: kind not publishable yet: unknown kind nosuch");
  }
}

// Checks the two codes that ErrorCode gives for a failed Render: one for output that grows too
// large and one for a source that does not validate.
TEST(DocsRender, LimitsAndErrorCodes) {
  RenderInput in;
  in.kind = "quote";
  in.view = DecodeView("quote", "{}");
  in.locale = "it";
  in.today = "2026-11-06";
  // The source itself is small; the nested loops make it big. With 10 options of 200 placements
  // each, the 4000 characters are repeated 2000 times, which asks for 8,000,000 characters of
  // output.
  in.source.body = "{{#each options}}{{#each this.placements}}" + std::string(4000, 'x') +
                   "{{/each}}{{/each}}";
  std::string placements = "[";
  for (int i = 0; i < 200; ++i) placements += i ? ",{}" : "{}";
  placements += "]";
  std::string opts = "[";
  for (int i = 0; i < 10; ++i) opts += (i ? "," : "") + std::string(R"({"placements":)") + placements + "}";
  opts += "]";
  in.view = DecodeView("quote", R"({"options":)" + opts + "}");
  try {
    Render(in);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrTemplateLimits)) << e.message();
    EXPECT_EQ(ErrorCode(e), "template_limits");
  }
  // Only the body changes; the large view stays in place, and the unknown path alone decides the
  // code.
  in.source.body = "{{nosuch}}";
  try {
    Render(in);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(ErrorCode(e), "template_invalid");
  }
}

TEST(DocsRender, NoteAndFingerprint) {
  std::string pdf = RenderNote("Z report", {}, "de", DocsAt());
  EXPECT_TRUE(pdf.starts_with("%PDF-"));
  Source s{.body = "a", .header = "b", .footer = "c", .page = {}};
  // The hash covers body, header and footer joined by zero bytes, so text moved from one section
  // to another changes it. The explicit length 5 is needed because a string built from the bare
  // literal would stop at the first zero byte.
  EXPECT_EQ(s.SHA256(), crypto::SHA256Hex(std::string("a\0b\0c", 5)));
}

bool DocsHaveTool(const char* tool) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0;
}

// Returns the exit code and standard output of a command, or -1 when it cannot be started. Error
// output is captured only if the command redirects it, as the callers do with 2>&1.
std::pair<int, std::string> DocsShell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return {-1, ""};
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives a wait status, not an exit code, so the code has to be extracted from it.
  int status = pclose(p);
  return {WEXITSTATUS(status), out};
}

// One view that holds the fields of many kinds at once, so a single text can serve the whole
// catalogue. The amounts agree with each other: two installments of 175000 cents make up the line
// of 350000. The marina's name is searched for in every extracted PDF text.
constexpr std::string_view kDocsFixture = R"({
  "marina": {"name": "Marina Test", "legal_name": "Marina Test Srl", "vat_number": "IT01234",
             "address": "Molo 1", "bank": {"iban": "IT60X0542811101000000123456", "holder": "Marina Test Srl"}},
  "customer": {"display_name": "Mario Rossi", "fiscal_code": "RSSMRA80A01H501U"},
  "holder": {"display_name": "Anna Bianchi"},
  "renter": {"display_name": "Luca Verdi"},
  "vessel": {"name": "Aria", "loa_cm": 1250, "beam_cm": 420},
  "contract": {"code": "C-2027-001", "starts_on": "2027-01-01", "ends_on": "2028-01-01"},
  "berths": [{"code": "A1", "structure": "Molo A", "length_cm": 1400}],
  "lines": [{"description": "Ormeggio", "amount_cents": 350000, "qty_milli": 1000}],
  "installments": [{"seq": 1, "due_on": "2027-01-31", "amount_cents": 175000},
                   {"seq": 2, "due_on": "2027-06-30", "amount_cents": 175000}],
  "options": [{"seq": 1, "label": "Base", "placements": [{"code": "A1"}],
               "price": {"total_cents": 100000, "lines": [{"description": "Ormeggio", "amount_cents": 100000}]}}],
  "signers": [{"name": "Mario Rossi", "role": "customer", "signed_at": "2026-11-06T09:00:00Z"}],
  "map_name": "Porto", "date": "2026-11-06"
})";

TEST(DocsBuiltin, EveryKindRendersInBothLocales) {
  // Without all three tools the loop still renders every kind and checks the page count, but skips
  // the inspection of the files.
  bool tools = DocsHaveTool("qpdf") && DocsHaveTool("pdftotext") && DocsHaveTool("pdffonts");
  // The process id keeps test runs that execute side by side out of each other's directory.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("vorlo_docs_builtin_{}", ::getpid());
  std::filesystem::create_directories(dir);
  for (const KindInfo& k : Catalogue()) {
    for (std::string_view locale : kBuiltinLocales) {
      SCOPED_TRACE(fmt::format("{} {}", k.kind, locale));
      std::optional<BuiltinSource> b = Builtin(k.kind, locale);
      ASSERT_TRUE(b);
      RenderInput in;
      in.kind = k.kind;
      in.source = b->source;
      in.view = DecodeView(k.kind, kDocsFixture);
      in.locale = std::string(locale);
      in.today = "2026-11-06";
      in.at = DocsAt();
      // Kinds that somebody signs are rendered as PDF/A, which switches on the extra checks
      // further down.
      in.pdfa = !k.signature_roles.empty();
      in.title = Title(k.kind, locale);
      in.author = "Marina Test";
      Rendered r = Render(in);
      EXPECT_GE(r.pages, 1);
      if (!tools) continue;
      std::filesystem::path file = dir / fmt::format("{}_{}.pdf", k.kind, locale);
      // The temporary stream is destroyed at the end of this statement, so the file is flushed and
      // closed before the tools open it.
      std::ofstream(file, std::ios::binary).write(r.pdf.data(), static_cast<std::streamsize>(r.pdf.size()));
      auto [rc, check] = DocsShell("qpdf --check " + file.string() + " 2>&1");
      EXPECT_EQ(rc, 0) << check;
      auto [trc, text] = DocsShell("pdftotext " + file.string() + " - 2>&1");
      EXPECT_EQ(trc, 0);
      EXPECT_NE(text.find("Marina Test"), std::string::npos) << text;
      // The map has an empty footer, as LookupAndReferences asserts, and is therefore exempt from
      // the search for a page number.
      if (k.kind != "map_print") {
        std::string page = locale == "it" ? "Pagina 1 di" : "Page 1 of";
        EXPECT_NE(text.find(page), std::string::npos) << text;
      }
      if (in.pdfa) {
        EXPECT_NE(r.pdf.find("pdfaid:part"), std::string::npos);
        EXPECT_NE(r.pdf.find("/OutputIntents"), std::string::npos);
        EXPECT_NE(r.pdf.find("sRGB"), std::string::npos);
        auto [frc, fonts] = DocsShell("pdffonts " + file.string() + " 2>&1");
        EXPECT_EQ(frc, 0);
        std::istringstream lines(fonts);
        std::string line;
        int rows = 0;
        while (std::getline(lines, line)) {
          // pdffonts prints a title row and a row of dashes before the fonts; neither counts as a
          // font.
          if (line.starts_with("name") || line.starts_with("---")) continue;
          ++rows;
          EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
        }
        // Without this check an empty font list would pass, since the loop would have had nothing
        // to examine.
        EXPECT_GT(rows, 0);
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// Pins the lookup rules: an unsupported locale falls back to Italian, a locale is trimmed and its
// case ignored, and a reference reads "locale/kind@hash", where the hash is that of the source.
TEST(DocsBuiltin, LookupAndReferences) {
  std::optional<BuiltinSource> fr = Builtin("quote", "fr");
  ASSERT_TRUE(fr);
  EXPECT_TRUE(fr->ref.starts_with("it/quote@"));
  std::optional<BuiltinSource> en = Builtin("quote", " EN ");
  ASSERT_TRUE(en);
  EXPECT_TRUE(en->ref.starts_with("en/quote@"));
  EXPECT_EQ(en->ref, "en/quote@" + en->source.SHA256());
  EXPECT_FALSE(Builtin("nosuch", "it"));
  EXPECT_FALSE(Builtin("../it/_header", "it"));
  std::optional<BuiltinSource> map = Builtin("map_print", "it");
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->source.footer.empty());
  ASSERT_TRUE(BuiltinByRef(map->ref));
  // The empty footer must also survive the way back through the reference, not only the direct
  // lookup.
  EXPECT_TRUE(BuiltinByRef(map->ref)->source.footer.empty());

  std::optional<BuiltinSource> letter = Builtin("letter", "en");
  ASSERT_TRUE(letter);
  std::string sum = letter->source.SHA256();
  EXPECT_TRUE(BuiltinByRef("en/letter@" + sum));
  // A reference resolves only when locale, kind and hash are all there and the hash fits the text.
  // Each of these four lacks one of them.
  EXPECT_FALSE(BuiltinByRef("en/letter@" + std::string(64, '0')));
  EXPECT_FALSE(BuiltinByRef("letter@" + sum));
  EXPECT_FALSE(BuiltinByRef("en/letter"));
  EXPECT_FALSE(BuiltinByRef("en/letter@"));
  try {
    RenderBuiltin("nosuch", View{}, "it", DocsAt(), "2026-11-06");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "docs: no built-in for nosuch");
  }
  Rendered r = RenderBuiltin("signature_evidence", DecodeView("signature_evidence", kDocsFixture),
                             "en", DocsAt(), "2026-11-06");
  // The rendering also returns its plain text, so the wording can be checked without pdftotext.
  EXPECT_TRUE(r.text.find("Signature evidence") != std::string::npos) << r.text;
}

// The texts of the built-ins are part of every reference a queued document keeps: changing a
// word makes those references unresolvable. This pins all 60 fingerprints at once; update it
// only together with a deliberate change of wording.
TEST(DocsBuiltin, FingerprintsArePinned) {
  // The references are joined in catalogue and locale order, so reordering kinds changes the hash
  // as well. On failure the whole list is printed, which shows the reference that moved.
  std::string all;
  for (const KindInfo& k : Catalogue()) {
    for (std::string_view locale : kBuiltinLocales) all += Builtin(k.kind, locale)->ref + "\n";
  }
  EXPECT_EQ(crypto::SHA256Hex(all),
            "cfbbc7ad6e9e854658ef99497a05d566056a020a902830535c2ce83a78b29fe0")
      << all;
}

}  // namespace
}  // namespace vorlo::docs
