// Column-aligned text in the manner of Go's text/tabwriter with blanks as padding: cells end
// with a tab, the text after a line's last tab is not part of any column, and each column of
// consecutive lines that have a cell in it is as wide as its widest cell plus the padding.
// Widths count Unicode code points.
#pragma once

#include <string>
#include <string_view>

namespace vorlo::cmd {

class TabWriter {
 public:
  // `min_width` is the smallest column width, padding included; `padding` the blanks added to
  // the widest cell.
  TabWriter(int min_width, int padding) : min_width_(min_width), padding_(padding) {}

  // Buffers text; lines end with "\n".
  void Write(std::string_view text) { buf_.append(text); }
  // Returns the aligned text of everything written so far and empties the buffer. A last line
  // without a line break is aligned with the others and kept without one.
  std::string Flush();

 private:
  int min_width_;
  int padding_;
  std::string buf_;
};

}  // namespace vorlo::cmd
