// Every built-in document, rendered from the preview sample in both built-in languages, reads
// as a document a marina sends: its figures (amounts, dates, numbers, codes) stay on one line
// in their table cells, and its page head or foot names the marina with its VAT number.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "domain/docs/builtin.h"
#include "domain/docs/catalogue.h"
#include "domain/docs/fields.h"
#include "domain/docs/service.h"

namespace vorlo::docs {
namespace {

namespace layout = docengine::layout;

Time SampleAt() {
  return std::chrono::sys_days{std::chrono::year{2026} / 11 / 6} + std::chrono::hours(9);
}

// A cell that reads as one token: each of its at most four words holds a digit or is a short
// sign or unit, and one of them holds a digit.
bool IsFigure(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < text.size();) {
    size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  if (words.empty() || words.size() > 4) return false;
  bool digit = false;
  for (std::string_view w : words) {
    bool has = w.find_first_of("0123456789") != std::string_view::npos;
    size_t chars = 0;
    for (char c : w) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (!has && chars > 3) return false;
    digit = digit || has;
  }
  return digit;
}

struct Cell {
  std::string text;  // the lines joined by one space
  int lines = 0;
};

std::vector<Cell> CellsOf(const layout::Page& page) {
  std::vector<Cell> out;
  int64_t last_y = -1;
  for (const layout::Box& b : page.boxes) {
    if (b.kind == "cell") {
      out.push_back({});
      last_y = -1;
    } else if (b.kind == "text" && !out.empty()) {
      if (b.y != last_y) {
        if (out.back().lines > 0) out.back().text += ' ';
        ++out.back().lines;
        last_y = b.y;
      }
      out.back().text += b.text;
    } else if (b.kind != "text") {
      out.push_back({});  // boxes after a table belong to no cell
    }
  }
  return out;
}

TEST(BuiltinDocuments, FiguresStayOnOneLineAndTheMarinaIsNamed) {
  int rendered = 0;
  int figures = 0;
  for (const KindInfo& k : Catalogue()) {
    for (std::string_view locale : kBuiltinLocales) {
      std::optional<BuiltinSource> b = Builtin(k.kind, locale);
      std::optional<View> view = DemoView(k.kind);
      if (!b || !view) continue;
      RenderInput in;
      in.kind = k.kind;
      in.source = b->source;
      in.view = *view;
      in.locale = std::string(locale);
      in.today = "2026-11-06";
      in.at = SampleAt();
      in.title = Title(k.kind, locale);
      layout::Layout laid;
      in.decorate = [&laid](layout::Layout& l) { laid = l; };
      Rendered r = Render(in);
      ++rendered;
      std::string where = k.kind + " (" + std::string(locale) + ")";
      for (const layout::Page& page : laid.pages) {
        for (const Cell& cell : CellsOf(page)) {
          if (!IsFigure(cell.text)) continue;
          ++figures;
          EXPECT_EQ(cell.lines, 1) << where << ": \"" << cell.text << "\" wraps";
        }
      }
      EXPECT_NE(r.text.find("Porto Esempio"), std::string::npos) << where << "\n" << r.text;
      if (k.kind != "map_print") {
        EXPECT_NE(r.text.find("00000000000"), std::string::npos)
            << where << " prints no VAT number\n" << r.text;
      }
    }
  }
  EXPECT_GT(rendered, 40);
  EXPECT_GT(figures, 100);
}

TEST(BuiltinDocuments, PrintWhatTheOfficeNeedsAndNoMachineCodes) {
  struct Case {
    std::string_view kind;
    std::string_view locale;
    std::vector<std::string_view> want;
    std::vector<std::string_view> never;
  };
  const Case cases[] = {
      // The quantity of each line: 2 shower tokens.
      {"receipt", "it", {"Q.tà", "Gettone docce | 2 |"}, {}},
      {"receipt", "en", {"Qty", "Gettone docce | 2 |"}, {}},
      // The deposit says how it is held, or nothing; the return needs the contract number, not
      // the scanner's payload.
      {"rental_contract", "it", {"Cauzione 500,00 € in contanti."}, {"()", "VR1:"}},
      {"rental_contract", "en", {"Deposit €500.00 in contanti."}, {"()", "VR1:"}},
      {"rental_handover", "it", {"Cauzione 500,00 € in contanti:"}, {"()"}},
  };
  for (const Case& c : cases) {
    std::optional<View> view = DemoView(c.kind);
    ASSERT_TRUE(view.has_value()) << c.kind;
    Rendered r = RenderBuiltin(c.kind, *view, c.locale, SampleAt(), "2026-11-06");
    for (std::string_view w : c.want) {
      EXPECT_NE(r.text.find(w), std::string::npos) << c.kind << " " << c.locale << ": " << w
                                                   << "\n" << r.text;
    }
    for (std::string_view n : c.never) {
      EXPECT_EQ(r.text.find(n), std::string::npos) << c.kind << " " << c.locale << ": " << n
                                                   << "\n" << r.text;
    }
  }
}

// A place without a length (a parking space beside the berth) prints no "0,00 m".
TEST(BuiltinDocuments, APlaceWithoutALengthPrintsNone) {
  std::optional<View> sample = DemoView("contract_annual");
  ASSERT_TRUE(sample.has_value());
  nlohmann::json j = nlohmann::json::parse(SnapshotJSON(*sample));
  nlohmann::json parking = j["berths"][0];
  parking["code"] = "P01";
  parking["type"] = "land";
  parking.erase("length_cm");
  parking.erase("structure");
  j["berths"].push_back(parking);
  View view = DecodeSnapshot("ContractView", j.dump());
  for (std::string_view locale : kBuiltinLocales) {
    Rendered r = RenderBuiltin("contract_annual", view, locale, SampleAt(), "2026-11-06");
    EXPECT_NE(r.text.find("B-12 | Pontile B | 12"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("P01 | 01/01/2027 | 31/12/2027"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("0,00 m"), std::string::npos) << locale << "\n" << r.text;
    EXPECT_EQ(r.text.find("0.00 m"), std::string::npos) << locale << "\n" << r.text;
  }
}

// A name that ends with its own full stop ("S.r.l.") closes the sentence it ends: no "..".
TEST(BuiltinDocuments, ANameEndingInAFullStopEndsTheSentenceOnce) {
  for (std::string_view kind :
       {"contract_annual", "contract_seasonal", "contract_monthly", "contract_period", "charter"}) {
    std::optional<View> sample = DemoView(kind);
    if (!sample) continue;
    nlohmann::json j = nlohmann::json::parse(SnapshotJSON(*sample));
    j["marina"]["bank"]["iban"] = "IT60X0542811101000000123456";
    j["marina"]["bank"]["holder"] = "Porto Esempio S.r.l.";
    View view = DecodeSnapshot(sample->type, j.dump());
    for (std::string_view locale : kBuiltinLocales) {
      Rendered r = RenderBuiltin(kind, view, locale, SampleAt(), "2026-11-06");
      EXPECT_NE(r.text.find("Porto Esempio S.r.l."), std::string::npos) << kind << " " << locale;
      EXPECT_EQ(r.text.find("S.r.l.."), std::string::npos) << kind << " " << locale << "\n"
                                                            << r.text;
    }
  }
}

}  // namespace
}  // namespace vorlo::docs
