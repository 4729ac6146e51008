#include "docengine/layout.h"

#include <gtest/gtest.h>

#include "docengine/fonts.h"

namespace vorlo::docengine::layout {
namespace {

using markdown::Parse;

Layout LayMd(std::string_view body, Options o = {}, std::string_view header = "",
             std::string_view footer = "") {
  return Lay(Parse(body), Parse(header), Parse(footer), o);
}

std::vector<const Box*> Boxes(const Page& p, std::string_view kind) {
  std::vector<const Box*> out;
  for (const Box& b : p.boxes) {
    if (b.kind == kind) out.push_back(&b);
  }
  return out;
}

TEST(Fonts, AdvancesFromTheFontTables) {
  const Face& regular = FaceFor(false, false);
  EXPECT_EQ(regular.units_per_em(), 2048);
  // Liberation Sans is metric-compatible with Arial: "a" 1139, space 569, "W" 1933 units.
  EXPECT_EQ(regular.Advance('a'), 1139);
  EXPECT_EQ(regular.Advance(' '), 569);
  EXPECT_EQ(FaceFor(true, false).Advance('a'), 1139);
  EXPECT_EQ(regular.Advance('W'), 1933);
  // A character the face lacks measures as "?".
  EXPECT_EQ(regular.Glyph(0x4E2D), 0);
  EXPECT_EQ(regular.Advance(0x4E2D), regular.Advance('?'));
  EXPECT_NE(regular.Glyph(0x20AC), 0);  // €
}

TEST(Layout, TextWidthArithmetic) {
  // 100 × 1139 × 254 / (2048 × 72) = 196 (truncated).
  EXPECT_EQ(TextWidth("a", false, false, 100), 196);
  EXPECT_EQ(TextWidth("aa", false, false, 100), 392);
  EXPECT_EQ(TextWidth("", true, true, 100), 0);
  EXPECT_EQ(TextWidth("\xE4\xB8\xAD", false, false, 100), TextWidth("?", false, false, 100));
  EXPECT_EQ(LineHeight(100), 476);
}

TEST(Layout, Geometry) {
  struct Case {
    int margin;
    int pt;
    int64_t x0;
    int64_t size;
  };
  const Case cases[] = {{20, 10, 2000, 100}, {4, 6, 2000, 100}, {51, 17, 2000, 100},
                        {5, 7, 500, 70},     {50, 16, 5000, 160}};
  for (const Case& c : cases) {
    Options o;
    o.margin_mm = c.margin;
    o.font_pt = c.pt;
    Layout l = LayMd("x", o);
    ASSERT_EQ(l.pages.size(), 1u);
    const Box& b = l.pages[0].boxes.at(0);
    EXPECT_EQ(b.x, c.x0) << c.margin;
    EXPECT_EQ(b.y, c.x0) << c.margin;
    EXPECT_EQ(b.style.size, c.size) << c.pt;
    EXPECT_EQ(b.h, LineHeight(c.size));
  }
}

TEST(Layout, EmptyBodyAndPageBreaks) {
  EXPECT_EQ(LayMd("").pages.size(), 1u);
  EXPECT_EQ(LayMd("{{pagebreak}}\n{{pagebreak}}\nx").pages.size(), 1u);
  EXPECT_EQ(LayMd("a\n{{pagebreak}}\n{{pagebreak}}\nb").pages.size(), 2u);
  Layout trailing = LayMd("a\n{{pagebreak}}", {}, "", "Page {{page}} of {{pages}}");
  ASSERT_EQ(trailing.pages.size(), 2u);
  EXPECT_EQ(trailing.Text(), "=== page 1 ===\na\nPage 1 of 2\n=== page 2 ===\nPage 2 of 2\n");
}

TEST(Layout, WrapAndLongWords) {
  Options o;
  std::string word(300, 'W');
  Layout l = LayMd(word, o);
  auto texts = Boxes(l.pages[0], "text");
  ASSERT_GT(texts.size(), 1u);
  for (const Box* b : texts) EXPECT_LE(b->w, 17000);
  std::string joined;
  for (const Box* b : texts) joined += b->text;
  EXPECT_EQ(joined, word);
  // Runs: one box per style change on a line, spaces carried inside the run.
  Layout runs = LayMd("a **b c** d");
  auto r = Boxes(runs.pages[0], "text");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]->text, "a");
  EXPECT_EQ(r[1]->text, " b c");
  EXPECT_TRUE(r[1]->style.bold);
  EXPECT_EQ(r[2]->text, " d");
  EXPECT_EQ(r[1]->x, r[0]->x + r[0]->w);
  // A forced break starts a new line.
  Layout brk = LayMd("a{{br}}b");
  auto bb = Boxes(brk.pages[0], "text");
  ASSERT_EQ(bb.size(), 2u);
  EXPECT_EQ(bb[1]->y - bb[0]->y, 476);
}

TEST(Layout, ListsAndMarkers) {
  Layout l = LayMd("7. a\n8. b\n9. \n\n- x\n  - y");
  std::string dump = l.Text();
  EXPECT_NE(dump.find("7. a\n8. b\n9.\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\u2022 x\n\u2022 y\n"), std::string::npos) << dump;
  auto texts = Boxes(l.pages[0], "text");
  // The marker's right edge is 4.5 mm right of the origin; the item text starts at 6 mm.
  EXPECT_EQ(texts[0]->x + texts[0]->w, 2000 + 450);
  EXPECT_EQ(texts[1]->x, 2600);
}

TEST(Layout, TableColumnsSpanTheContentWidth) {
  std::string long_word(200, 'x');
  Layout l = LayMd("| a | b | " + long_word + " |\n|---|:---:|---:|\n| 1 | 2 | 3 |\n| 4 |");
  auto cells = Boxes(l.pages[0], "cell");
  ASSERT_EQ(cells.size(), 9u);
  int64_t sum = 0;
  for (int i = 0; i < 3; ++i) sum += cells[static_cast<size_t>(i)]->w;
  EXPECT_EQ(sum, 17000);
  EXPECT_LE(cells[2]->w, 17000 / 3 + 17000 % 3 + 17000);  // capped minimum, then grown
  EXPECT_EQ(cells[0]->x, 2000);
  EXPECT_EQ(cells[3]->y, cells[0]->y + cells[0]->h);
  std::string dump = l.Text();
  EXPECT_NE(dump.find("1 | 2 | 3\n"), std::string::npos) << dump;
}

// The text of every table cell of a page, in placing order: a cell box is followed by the
// text boxes of its content.
struct CellText {
  const Box* cell = nullptr;
  std::vector<const Box*> texts;
  std::string Joined() const {
    std::string s;
    for (const Box* t : texts) s += t->text;
    return s;
  }
  bool OneLine() const {
    for (const Box* t : texts) {
      if (t->y != texts.front()->y) return false;
    }
    return true;
  }
};

std::vector<CellText> Cells(const Page& p) {
  std::vector<CellText> out;
  for (const Box& b : p.boxes) {
    if (b.kind == "cell") {
      out.push_back({&b, {}});
    } else if (b.kind == "text" && !out.empty()) {
      out.back().texts.push_back(&b);
    }
  }
  return out;
}

TEST(Layout, FiguresInTableCellsNeverWrap) {
  // A statement of account: eight columns, long descriptions, document numbers and amounts
  // that a narrow even share of the width would break.
  std::string long_text =
      "Ormeggio annuale del posto barca B-12 comprensivo di acqua, energia elettrica e "
      "servizi di banchina per l'intera stagione";
  std::string md =
      "| Data | Tipo | Numero | Descrizione | Scadenza | Dare | Avere | Saldo |\n"
      "|---|---|---|---|---|---:|---:|---:|\n";
  for (int i = 0; i < 6; ++i) {
    md += "| 05/01/2026 | Addebito | A2026-0000" + std::to_string(40 + i) + " | " + long_text +
          " | 31/01/2026 | 1.886,94 € | 12.345,67 € | -123.456,78 € |\n";
  }
  struct Case {
    int margin;
    int pt;
  };
  const Case cases[] = {{20, 10}, {20, 11}, {30, 9}, {15, 12}, {10, 13}};
  for (const Case& c : cases) {
    Options o;
    o.margin_mm = c.margin;
    o.font_pt = c.pt;
    Layout l = LayMd(md, o);
    int figures = 0;
    for (const Page& p : l.pages) {
      std::vector<CellText> cells = Cells(p);
      for (size_t k = 8; k < cells.size(); ++k) {  // the first row is the header
        const CellText& cell = cells[k];
        std::string text = cell.Joined();
        size_t col = k % 8;
        if (col == 1 || col == 3) continue;
        ++figures;
        EXPECT_TRUE(cell.OneLine()) << text << " at " << c.margin << " mm, " << c.pt << " pt";
        ASSERT_FALSE(cell.texts.empty());
        EXPECT_LE(cell.texts.back()->x + cell.texts.back()->w, cell.cell->x + cell.cell->w)
            << text;
      }
    }
    EXPECT_EQ(figures, 6 * 6) << c.margin << " mm, " << c.pt << " pt";
    // The description takes the width the figures leave and wraps by words.
    std::string dump = l.Text();
    EXPECT_NE(dump.find("A2026-000045"), std::string::npos) << dump;
    EXPECT_NE(dump.find("-123.456,78 €"), std::string::npos) << dump;
  }
}

TEST(Layout, AmountColumnsAlignRight) {
  // The first column asks nothing and holds only amounts: it aligns right like the column
  // that asks for it. Codes and mixed columns keep the template's alignment.
  Layout l = LayMd(
      "| Importo | Codice | Totale | Misto |\n|---|---|---:|---|\n"
      "| 1.886,94 € | ORM-ANN | 12,00 € | 3 |\n"
      "| 5,00 € | B-12 | 7,50 € | tre posti |\n");
  std::vector<CellText> cells = Cells(l.pages.at(0));
  ASSERT_EQ(cells.size(), 12u);
  for (size_t row = 1; row < 3; ++row) {
    for (size_t col = 0; col < 4; ++col) {
      const CellText& c = cells[row * 4 + col];
      ASSERT_FALSE(c.texts.empty());
      int64_t right = c.cell->x + c.cell->w - 100;
      int64_t end = c.texts.back()->x + c.texts.back()->w;
      bool want_right = col == 0 || col == 2;
      if (want_right) {
        EXPECT_EQ(end, right) << c.Joined();
      } else {
        EXPECT_EQ(c.texts.front()->x, c.cell->x + 100) << c.Joined();
      }
    }
  }
}

TEST(Layout, TableHeaderRepeatsOnEveryPage) {
  std::string md = "| h1 | h2 |\n|---|---|\n";
  for (int i = 0; i < 80; ++i) md += "| r" + std::to_string(i) + " | v |\n";
  Layout l = LayMd(md);
  ASSERT_GT(l.pages.size(), 1u);
  for (const Page& p : l.pages) {
    auto texts = Boxes(p, "text");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0]->text, "h1");
    EXPECT_EQ(texts[0]->y, 2000 + 150);
  }
}

TEST(Layout, SplitKeepsTwoLinesTogether) {
  // A first paragraph of k lines (476 each, then a gap of 238) leaves 25700 - 476k - 238 of
  // the body area; the four-line paragraph after it is split by the widow rules.
  auto lines = [](int k, std::string_view prefix) {
    std::string md;
    for (int i = 0; i < k; ++i) md += (i ? "{{br}}" : "") + std::string(prefix) + std::to_string(i);
    return md;
  };
  auto count_on = [](const Page& p, char c) {
    int n = 0;
    for (const Box* b : Boxes(p, "text")) n += b->text[0] == c;
    return n;
  };
  struct Case {
    int filler;     // lines of the first paragraph
    int on_first;   // lines of the second paragraph left on page 1
  };
  // Room for 3 lines: 2 stay, 2 move. Room for 1 line: all move. Room for all: none move.
  const Case cases[] = {{50, 2}, {52, 0}, {40, 4}};
  for (const Case& c : cases) {
    Layout l = LayMd(lines(c.filler, "f") + "\n\n" + lines(4, "l"));
    EXPECT_EQ(count_on(l.pages[0], 'l'), c.on_first) << c.filler;
    int total = 0;
    for (const Page& p : l.pages) total += count_on(p, 'l');
    EXPECT_EQ(total, 4);
  }
  // 53 lines fit a page: 54 lines put 52 on the first so that two go to the next.
  Layout tall = LayMd(lines(54, "f"));
  EXPECT_EQ(count_on(tall.pages[0], 'f'), 52);
  EXPECT_EQ(count_on(tall.pages[1], 'f'), 2);
}

TEST(Layout, SignatureMovesWholeAndRecordsItsPage) {
  Options o;
  o.role_labels = {{"tenant", "The tenant"}};
  o.name_caption = "Name";
  o.date_caption = "Date and signature";
  std::string md;
  for (int i = 0; i < 34; ++i) md += "p\n\n";
  md += "{{signature \"tenant\"}}\n\n{{signature \"\"}}";
  Layout l = LayMd(md, o);
  ASSERT_EQ(l.signature_fields.size(), 1u);
  const SignatureField& f = l.signature_fields[0];
  EXPECT_EQ(f.role, "tenant");
  EXPECT_EQ(f.page, 2);
  EXPECT_EQ(f.y, 2000);
  EXPECT_EQ(f.w, 8000);
  std::string dump = l.Text();
  EXPECT_NE(dump.find("[signature tenant]"), std::string::npos);
  EXPECT_NE(dump.find("The tenant"), std::string::npos);
  EXPECT_NE(dump.find("Date and signature:"), std::string::npos);
}

TEST(Layout, LogoSizes) {
  struct Case {
    int64_t w, h, bw, bh;
  };
  const Case cases[] = {{300, 100, 6000, 2000}, {100, 300, 666, 2000}, {100, 100, 2000, 2000}};
  for (const Case& c : cases) {
    Options o;
    o.logo = LogoSize{c.w, c.h};
    Layout l = LayMd("{{logo}}", o);
    auto img = Boxes(l.pages[0], "image");
    ASSERT_EQ(img.size(), 1u);
    EXPECT_EQ(img[0]->w, c.bw);
    EXPECT_EQ(img[0]->h, c.bh);
  }
  Options none;
  none.logo = LogoSize{0, 10};
  EXPECT_TRUE(Boxes(LayMd("{{logo}}", none).pages[0], "image").empty());
  EXPECT_TRUE(Boxes(LayMd("{{logo}}").pages[0], "image").empty());
}

TEST(Layout, HeaderAndFooterPageNumbers) {
  std::string md;
  for (int i = 0; i < 60; ++i) md += "p" + std::to_string(i) + "\n\n";
  Layout l = LayMd(md, {}, "Head {{page}}/{{pages}}", "Foot");
  ASSERT_GE(l.pages.size(), 2u);
  std::string n = std::to_string(l.pages.size());
  std::string dump = l.Text();
  EXPECT_NE(dump.find("Head 1/" + n), std::string::npos);
  EXPECT_NE(dump.find("Head 2/" + n), std::string::npos);
  // Body starts below the header: x0 + header height + gap.
  auto texts = Boxes(l.pages[0], "text");
  EXPECT_EQ(texts[0]->y, 2000 + LineHeight(80) + 238);
  // Page spans print nothing in the body.
  EXPECT_EQ(LayMd("a {{page}} b").Text(), "=== page 1 ===\na b\n");
  EXPECT_NE(l.JSON().find("\"signature_fields\":[]"), std::string::npos);
}

TEST(Layout, HeadingKeepsWithNext) {
  std::string md;
  for (int i = 0; i < 35; ++i) md += "p\n\n";
  md += "# Heading\n\nbody line";
  Layout l = LayMd(md);
  ASSERT_EQ(l.pages.size(), 2u);
  auto texts = Boxes(l.pages[1], "text");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0]->text, "Heading");
}

}  // namespace
}  // namespace vorlo::docengine::layout
