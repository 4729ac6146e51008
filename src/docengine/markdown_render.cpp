/*
 * Writes a block list as an HTML fragment or as plain text, in two separate walks over the same
 * structure. HTML hands span runs to InlineHTML, lists to the recursive ListHTML and table cells
 * to CellHTML, which append to one shared string. Text uses PlainText for the spans and ends by
 * normalising the trailing line feeds. Page breaks, logos and signatures add nothing to either
 * result.
 */
#include <string>

#include "docengine/markdown.h"
#include "docengine/text.h"

namespace vorlo::docengine::markdown {
namespace {

void InlineHTML(std::string& out, const Inline& in) {
  for (const Span& s : in) {
    if (s.kind == SpanKind::kBreak) {
      out += "<br>";
      continue;
    }
    // Strong opens outside em and closes last, so the tags nest. Page spans have no text here but
    // still get their tags: a bold page number prints an empty strong pair.
    if (s.bold) out += "<strong>";
    if (s.italic) out += "<em>";
    if (s.kind == SpanKind::kText) out += EscapeMarkup(s.text);
    if (s.italic) out += "</em>";
    if (s.bold) out += "</strong>";
  }
}

void ListHTML(std::string& out, const Block& b) {
  // The first number is not written: a list starting at 5 opens with a bare ol.
  out += b.ordered ? "<ol>\n" : "<ul>\n";
  for (const Item& item : b.items) {
    out += "<li>";
    InlineHTML(out, item.content);
    if (!item.sub.empty()) {
      out.push_back('\n');
      // Written before the item's closing tag, because HTML wants a sublist inside an li.
      ListHTML(out, item.sub[0]);
    }
    out += "</li>\n";
  }
  out += b.ordered ? "</ol>\n" : "</ul>\n";
}

void CellHTML(std::string& out, std::string_view tag, Align a, const Inline& in) {
  out.push_back('<');
  out += tag;
  if (a == Align::kCenter) out += " style=\"text-align:center\"";
  if (a == Align::kRight) out += " style=\"text-align:right\"";
  out.push_back('>');
  InlineHTML(out, in);
  out += "</";
  out += tag;
  out.push_back('>');
}

}  // namespace

std::string HTML(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    switch (b.kind) {
      case BlockKind::kParagraph:
        out += "<p>";
        InlineHTML(out, b.content);
        out += "</p>\n";
        break;
      case BlockKind::kHeading: {
        std::string level = std::to_string(b.level);
        out += "<h" + level + ">";
        InlineHTML(out, b.content);
        out += "</h" + level + ">\n";
        break;
      }
      case BlockKind::kList:
        ListHTML(out, b);
        break;
      case BlockKind::kTable:
        out += "<table>\n<thead><tr>";
        for (size_t c = 0; c < b.header.size(); ++c) CellHTML(out, "th", b.aligns[c], b.header[c]);
        out += "</tr></thead>\n<tbody>\n";
        for (const auto& row : b.rows) {
          out += "<tr>";
          // Indexes aligns by cell, so a row must not be wider than aligns; Parse keeps both at
          // the header's column count.
          for (size_t c = 0; c < row.size(); ++c) CellHTML(out, "td", b.aligns[c], row[c]);
          out += "</tr>\n";
        }
        out += "</tbody>\n</table>\n";
        break;
      case BlockKind::kRule:
        out += "<hr>\n";
        break;
      case BlockKind::kPageBreak:
      case BlockKind::kLogo:
      case BlockKind::kSignature:
        break;
    }
  }
  return out;
}

std::string Text(const std::vector<Block>& blocks) {
  std::string out;
  auto join_cells = [&](const std::vector<Inline>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out += " | ";
      out += PlainText(cells[c], "", "");
    }
    out.push_back('\n');
  };
  for (const Block& b : blocks) {
    switch (b.kind) {
      case BlockKind::kParagraph:
      case BlockKind::kHeading:
        out += PlainText(b.content, "", "");
        out += "\n\n";
        break;
      case BlockKind::kList:
        for (size_t k = 0; k < b.items.size(); ++k) {
          const Item& item = b.items[k];
          // Numbers count on from start: with start 3, the second item has k = 1 and prints 4.
          out += b.ordered ? std::to_string(static_cast<int64_t>(k) + b.start) + ". " : "- ";
          out += PlainText(item.content, "", "");
          out.push_back('\n');
          if (!item.sub.empty()) {
            for (const Item& sub : item.sub[0].items) {
              // Nested items print a dash even when their list is ordered.
              out += "  - ";
              out += PlainText(sub.content, "", "");
              out.push_back('\n');
            }
          }
        }
        out.push_back('\n');
        break;
      case BlockKind::kTable:
        join_cells(b.header);
        for (const auto& row : b.rows) join_cells(row);
        out.push_back('\n');
        break;
      case BlockKind::kRule:
        out += "----\n\n";
        break;
      case BlockKind::kPageBreak:
      case BlockKind::kLogo:
      case BlockKind::kSignature:
        break;
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The loop above removed the blank line that ends the last block, so one line feed remains. An
  // empty block list also gives a single line feed.
  out.push_back('\n');
  return out;
}

}  // namespace vorlo::docengine::markdown
