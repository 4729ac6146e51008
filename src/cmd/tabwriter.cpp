/*
 * Turns buffered tab-separated text into padded columns. Flush splits the buffer into lines of
 * cells, kept as views into the buffer, and Formatter appends the aligned lines to one output
 * string. Format calls itself for each column block, with widths_ as a stack shared by the levels:
 * its size is both the depth and the index of the column being measured. The views need the buffer
 * unchanged until formatting ends, so it is cleared last.
 */
#include "cmd/tabwriter.h"

#include <vector>

namespace vorlo::cmd {
namespace {

int Width(std::string_view text) {
  int n = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is two bytes but counts
    // as 1.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

struct Line {
  std::vector<std::string_view> cells;  // the tab-terminated cells, then the rest
  bool newline = true;
};

class Formatter {
 public:
  Formatter(const std::vector<Line>& lines, int min_width, int padding, std::string& out)
      : lines_(lines), min_width_(min_width), padding_(padding), out_(out) {}

  // Lays out lines [line0, line1) for the columns in widths_: a column block is a run of lines
  // that all have a terminated cell in the next column; each block is formatted with that
  // column's width added, recursively.
  void Format(size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t i = line0; i < line1; ++i) {
      // A line's last cell has no tab after it, so a cell belongs to this column only when another
      // follows: for column 0, {"x"} is passed over.
      if (column + 1 >= lines_[i].cells.size()) continue;
      WriteLines(line0, i);
      line0 = i;
      int width = min_width_;
      for (; i < line1; ++i) {
        if (column + 1 >= lines_[i].cells.size()) break;
        int w = Width(lines_[i].cells[column]) + padding_;
        if (w > width) width = w;
      }
      widths_.push_back(width);
      Format(line0, i);
      widths_.pop_back();
      line0 = i;
      if (i == line1) return;
    }
    WriteLines(line0, line1);
  }

 private:
  void WriteLines(size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; ++i) {
      const Line& line = lines_[i];
      for (size_t j = 0; j < line.cells.size(); ++j) {
        out_.append(line.cells[j]);
        // Lines written at this depth have one cell more than widths_ has entries, so the last
        // cell gets no padding.
        if (j < widths_.size()) {
          int pad = widths_[j] - Width(line.cells[j]);
          if (pad > 0) out_.append(static_cast<size_t>(pad), ' ');
        }
      }
      if (line.newline) out_.push_back('\n');
    }
  }

  const std::vector<Line>& lines_;
  int min_width_;
  int padding_;
  std::string& out_;
  std::vector<int> widths_;
};

}  // namespace

std::string TabWriter::Flush() {
  std::vector<Line> lines;
  std::string_view rest = buf_;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    Line line;
    line.newline = end != std::string_view::npos;
    rest = line.newline ? rest.substr(end + 1) : std::string_view();
    size_t start = 0;
    for (size_t tab; (tab = text.find('\t', start)) != std::string_view::npos; start = tab + 1) {
      line.cells.push_back(text.substr(start, tab - start));
    }
    line.cells.push_back(text.substr(start));
    lines.push_back(std::move(line));
  }
  std::string out;
  Formatter(lines, min_width_, padding_, out).Format(0, lines.size());
  buf_.clear();
  return out;
}

}  // namespace vorlo::cmd
