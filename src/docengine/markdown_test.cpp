/*
 * Checks the parser and both renderers against tables of input and expected output. Two Dump
 * overloads turn parsed inlines and blocks into a compact string, so one comparison covers kinds,
 * styles, nesting and column alignment. The HTML and text tests run their input through Parse
 * first, so a parser change can fail them too. The last test passes the result of ParseInline
 * straight to PlainText.
 */
#include "docengine/markdown.h"

#include <gtest/gtest.h>

namespace vorlo::docengine::markdown {
namespace {

// A compact dump of the block structure, so that golden strings show the whole tree.
std::string Dump(const Inline& in) {
  // A span prints as brackets around its style letters and content, so a bold italic x is [BI'x'].
  // An inline with no spans prints nothing.
  std::string out;
  for (const Span& s : in) {
    out += "[";
    if (s.bold) out += "B";
    if (s.italic) out += "I";
    switch (s.kind) {
      case SpanKind::kText: out += "'" + s.text + "'"; break;
      case SpanKind::kBreak: out += "br"; break;
      case SpanKind::kPage: out += "page"; break;
      case SpanKind::kPages: out += "pages"; break;
    }
    out += "]";
  }
  return out;
}

// Blocks end in a line feed, nested ones included: the dump of a sublist therefore puts a line
// feed before the parenthesis that closes its item.
std::string Dump(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    switch (b.kind) {
      case BlockKind::kParagraph: out += "P" + Dump(b.content); break;
      case BlockKind::kHeading: out += "H" + std::to_string(b.level) + Dump(b.content); break;
      case BlockKind::kRule: out += "RULE"; break;
      case BlockKind::kPageBreak: out += "BREAK"; break;
      case BlockKind::kLogo: out += "LOGO"; break;
      case BlockKind::kSignature: out += "SIG(" + b.role + ")"; break;
      case BlockKind::kList:
        out += b.ordered ? "OL" + std::to_string(b.start) + "{" : "UL{";
        for (const Item& it : b.items) {
          out += "(" + Dump(it.content);
          if (!it.sub.empty()) out += Dump(it.sub);
          out += ")";
        }
        out += "}";
        break;
      case BlockKind::kTable:
        out += "T{";
        for (size_t c = 0; c < b.header.size(); ++c) {
          // Alignment prints as the enum's number, 0 none, 1 centre, 2 right, so changing those
          // values changes the expected strings.
          out += Dump(b.header[c]) + "/" + std::to_string(static_cast<int>(b.aligns[c])) + ";";
        }
        for (const auto& row : b.rows) {
          out += "|";
          // The semicolon follows empty cells too, which makes padding visible: a row of 1 and an
          // empty cell prints |['1'];;.
          for (const Inline& cell : row) out += Dump(cell) + ";";
        }
        out += "}";
        break;
    }
    out += "\n";
  }
  return out;
}

// Several inputs sit just past a limit: seven spaces before a marker, a fifth digit, a fourth
// hash, two dashes in an alignment cell. They pin the fallback to paragraph text.
TEST(MarkdownParse, Golden) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // The order of checks is pinned as well: - - - alone is a rule, but after - a it is a list item,
  // because List looks for a marker before it looks for a block start.
  const Case cases[] = {
      {"a\r\nb", "P['a b']\n"},
      {"a\nb", "P['a b']\n"},
      {"  {{pagebreak}}  \nx {{pagebreak}}", "BREAK\nP['x {{pagebreak}}']\n"},
      {"{{logo}}", "LOGO\n"},
      {"{{signature \"tenant\"}}", "SIG(tenant)\n"},
      {"{{signature `a b`}}", "SIG(a b)\n"},
      {"{{signature 'x'}}", "SIG(x)\n"},
      {"{{signature tenant}}", "P['{{signature tenant}}']\n"},
      {"- - -", "RULE\n"},
      {"***", "P\n"},
      {"- -", "UL{(['-'])}\n"},
      {"- a\n- - -", "UL{(['a'])(['- -'])}\n"},
      {"#### Title", "P['#### Title']\n"},
      {"#x", "P['#x']\n"},
      {"### Title ", "H3['Title']\n"},
      {"# A\n## B", "H1['A']\nH2['B']\n"},
      {"- a\n  - b\n    - c\n- d", "UL{(['a']UL{(['b'])(['c'])}\n)(['d'])}\n"},
      {"1. a\n- b", "OL1{(['a'])}\nUL{(['b'])}\n"},
      {"3. x\n4. y", "OL3{(['x'])(['y'])}\n"},
      {"0. x", "OL1{(['x'])}\n"},
      {"12345. x\n1) x\n-x", "P['12345. x 1) x -x']\n"},
      {"- a\ncontinued", "UL{(['a'][' ']['continued'])}\n"},
      {"- a\n\ncontinued", "UL{(['a'])}\nP['continued']\n"},
      {"- a\n  - b\nmore", "UL{(['a']UL{(['b'][' ']['more'])}\n)}\n"},
      {"- a\n# h", "UL{(['a'])}\nH1['h']\n"},
      {"- a\n{{logo}}", "UL{(['a'])}\nLOGO\n"},
      {"       - x", "P['- x']\n"},
      {"\t- x", "P['- x']\n"},
      {"|a|\n|:--|", "P['|a| |:--|']\n"},
      {"| a | b |\n|---|:---:|\n| 1 |", "T{['a']/0;['b']/1;|['1'];;}\n"},
      {"| a | b |\n|---|---:|\n| 1 | 2 | 3 |", "T{['a']/0;['b']/2;|['1'];['2'];}\n"},
      {"| a | b |\n|---|:-:|", "P['| a | b | |---|:-:|']\n"},
      {"| a \\| b |\n|---|", "T{['a | b']/0;}\n"},
      {"| a |\n|---|---|---|\ntext", "T{['a']/0;}\nP['text']\n"},
      {"|a|b|\n|:---|:---:|", "T{['a']/0;['b']/1;}\n"},
      {"**bold *both***", "P[B'bold '][BI'both']\n"},
      {"\\*x\\*", "P['*x*']\n"},
      {"\\a", "P['\\a']\n"},
      {"Page {{page}} of {{pages}}", "P['Page '][page][' of '][pages]\n"},
      {"a{{br}}b **c{{br}}d**", "P['a'][br]['b '][B'c'][br][B'd']\n"},
      {"*open", "P[I'open']\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Streaming the input names the failing case, and EXPECT_EQ lets the remaining cases run.
    EXPECT_EQ(Dump(Parse(c.in)), c.want) << c.in;
  }
}

TEST(MarkdownHTML, Golden) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // Quotes are expected as numeric entities, 39 and 34. The page case expects an empty strong
  // pair, since page numbers have no value in HTML.
  const Case cases[] = {
      {"a < b", "<p>a &lt; b</p>\n"},
      {"a & 'b' \"c\" >", "<p>a &amp; &#39;b&#39; &#34;c&#34; &gt;</p>\n"},
      {"## T *i*", "<h2>T <em>i</em></h2>\n"},
      {"**bold *both***", "<p><strong>bold </strong><strong><em>both</em></strong></p>\n"},
      {"- a\n  1. b\n- c", "<ul>\n<li>a\n<ol>\n<li>b</li>\n</ol>\n</li>\n<li>c</li>\n</ul>\n"},
      {"5. a", "<ol>\n<li>a</li>\n</ol>\n"},
      {"| a | b | c |\n|---|:---:|---:|\n| 1 | 2 | 3 |",
       "<table>\n<thead><tr><th>a</th><th style=\"text-align:center\">b</th>"
       "<th style=\"text-align:right\">c</th></tr></thead>\n<tbody>\n<tr><td>1</td>"
       "<td style=\"text-align:center\">2</td><td style=\"text-align:right\">3</td></tr>\n"
       "</tbody>\n</table>\n"},
      {"---\n{{pagebreak}}\n{{logo}}\n{{signature \"x\"}}", "<hr>\n"},
      {"Page {{page}} of **{{pages}}**{{br}}x", "<p>Page  of <strong></strong><br>x</p>\n"},
      {"<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTML(Parse(c.in)), c.want) << c.in;
  }
}

TEST(MarkdownText, Golden) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // Empty input expects one line feed, not an empty string. The nested numbered list expects
  // dashes, while the outer one that starts at 3 keeps its numbers.
  const Case cases[] = {
      {"# Title\n---", "Title\n\n----\n"},
      {"", "\n"},
      {"3. x\n4. y", "3. x\n4. y\n"},
      {"- a\n  1. b\n  2. c\n- d", "- a\n  - b\n  - c\n- d\n"},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n\nafter", "a | b\n1 | 2\n\nafter\n"},
      {"x{{br}}y **z** {{page}}", "x\ny z \n"},
      {"p1\n\np2", "p1\n\np2\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(Parse(c.in)), c.want) << c.in;
  }
}

// Text passes empty strings for both page values, so this test is where the two substitutions are
// told apart.
TEST(MarkdownPlainText, PageTexts) {
  EXPECT_EQ(PlainText(ParseInline("p {{page}}/{{pages}}{{br}}x"), "3", "9"), "p 3/9\nx");
}

}  // namespace
}  // namespace vorlo::docengine::markdown
