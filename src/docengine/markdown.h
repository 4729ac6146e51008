// The Markdown dialect of documents and communications: paragraphs, headings of three levels,
// rules, bulleted and numbered lists with one nested level, pipe tables with alignment, bold
// and italic, and the document directives that template evaluation writes (page break, logo,
// signature box, line break, page number, page count). Anything else is paragraph text, and
// there is no raw-HTML path. Every function is pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlo::docengine::markdown {

enum class SpanKind { kText = 0, kBreak = 1, kPage = 2, kPages = 3 };

struct Span {
  SpanKind kind = SpanKind::kText;
  std::string text;  // text spans only; never empty for them
  bool bold = false;
  bool italic = false;
  bool operator==(const Span&) const = default;
};

using Inline = std::vector<Span>;

enum class BlockKind {
  kParagraph = 0,
  kHeading = 1,
  kList = 2,
  kTable = 3,
  kRule = 4,
  kPageBreak = 5,
  kLogo = 6,
  kSignature = 7,
};

enum class Align { kNone = 0, kCenter = 1, kRight = 2 };

struct Block;

struct Item {
  Inline content;
  std::vector<Block> sub;  // none, or the one nested list (kind kList) of this item
};

struct Block {
  BlockKind kind = BlockKind::kParagraph;
  int level = 0;         // headings: 1 to 3
  bool ordered = false;  // lists
  int start = 1;         // lists: the first item's number
  std::string role;      // signatures
  Inline content;        // paragraphs and headings
  std::vector<Item> items;
  std::vector<Inline> header;             // tables: one per column
  std::vector<Align> aligns;              // tables: one per column
  std::vector<std::vector<Inline>> rows;  // tables: one Inline per column
};

// The blocks of `text`. Never fails: unrecognised syntax is paragraph text.
std::vector<Block> Parse(std::string_view text);

// The inline content of one line.
Inline ParseInline(std::string_view line);

// The text of `in` without formatting: a break as a line feed, page spans as the given texts.
std::string PlainText(const Inline& in, std::string_view page, std::string_view pages);

// An HTML fragment; text is escaped, directives print nothing.
std::string HTML(const std::vector<Block>& blocks);

// Plain text ending in exactly one line feed.
std::string Text(const std::vector<Block>& blocks);

}  // namespace vorlo::docengine::markdown
