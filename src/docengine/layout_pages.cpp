/*
 * Turns measured units into finished pages and dumps those pages as text or JSON. The entry point
 * first measures header and footer to find the vertical band left for the body, then a single
 * cursor walks the body units down that band and opens pages as they fill. Only then is the page
 * count known, so header and footer are built again for each page with the real numbers and added
 * after the body boxes. The two dumps read the finished pages and change nothing.
 */
#include <algorithm>

#include <fmt/format.h>

#include "base/json.h"
#include "docengine/layout.h"
#include "docengine/layout_engine.h"

namespace vorlo::docengine::layout {
namespace internal {
namespace {

// Stops at the end of `lines`, so a caller may ask for two lines of a unit that has one or none.
int64_t Height(const std::vector<Line>& lines, size_t from, size_t count) {
  int64_t h = 0;
  for (size_t i = from; i < from + count && i < lines.size(); ++i) h += lines[i].h;
  return h;
}

// Boxes go to the last page of the output, and `y_` is the cursor on it. The constructor adds the
// first page, so there is a page to place on even when there are no units.
class Pager {
 public:
  Pager(const Engine& e, int64_t top, int64_t bottom, Layout* out)
      : e_(e), top_(top), bottom_(bottom), out_(out), y_(top) {
    out_->pages.emplace_back();
  }

  void Run(const std::vector<Unit>& units) {
    for (size_t ui = 0; ui < units.size(); ++ui) {
      const Unit& u = units[ui];
      if (u.page_break) {
        // A break on an empty page is dropped, so leading or repeated breaks add no blank pages.
        // One after the last content does leave a final page without body boxes.
        if (!Empty()) NewPage();
        continue;
      }
      int64_t total = Height(u.lines, 0, u.lines.size());
      if (u.keep_with_next && ui + 1 < units.size()) {
        const Unit& next = units[ui + 1];
        // Moves on before placing this unit unless the next unit's first two lines fit below it,
        // so a heading is not stranded at the foot of a page.
        if (y_ + total + Height(next.lines, 0, 2) > bottom_ && !Empty()) NewPage();
      }
      if (u.table_header) {
        Table(u);
      } else if (u.atomic || u.lines.size() < 4) {
        // A unit taller than the band is still placed, from the top of an empty page, and runs
        // past `bottom_`.
        if (y_ + total > bottom_ && !Empty()) NewPage();
        // Must come after the possible page change and before `Place` advances `y_`, because it
        // records the page and position where the box starts.
        if (!u.signature.empty()) {
          out_->signature_fields.push_back({u.signature, static_cast<int>(out_->pages.size()),
                                            e_.x0, y_, kSignatureWidth, kSignatureHeight});
        }
        for (const Line& l : u.lines) Place(l);
      } else {
        Split(u);
      }
      y_ += u.gap_after;
    }
  }

 private:
  // Rests on the cursor alone: `y_` returns to `top_` only in `NewPage`.
  bool Empty() const { return y_ == top_; }

  void NewPage() {
    out_->pages.emplace_back();
    y_ = top_;
  }

  void Place(const Line& line) {
    auto& boxes = out_->pages.back().boxes;
    // Works on a copy because line boxes are relative to the line's top and a table header row is
    // placed again on later pages.
    for (Box b : line.boxes) {
      b.y += y_;
      boxes.push_back(std::move(b));
    }
    y_ += line.h;
  }

  void Table(const Unit& u) {
    for (size_t r = 0; r < u.lines.size(); ++r) {
      const Line& row = u.lines[r];
      if (y_ + row.h > bottom_ && !Empty()) {
        NewPage();
        // Row 0 is the header row itself, so repeating it there would print it twice.
        if (r != 0) Place(*u.table_header);
      }
      Place(row);
    }
  }

  // A unit of four or more lines never leaves a single line at the bottom of a page that holds
  // anything else, nor a single line on the next page when it can help it.
  void Split(const Unit& u) {
    int64_t j = 0;
    const auto n = static_cast<int64_t>(u.lines.size());
    auto line = [&](int64_t i) -> const Line& { return u.lines[static_cast<size_t>(i)]; };
    while (j < n) {
      int64_t remaining = n - j;
      int64_t k = 0;
      int64_t y = y_;
      while (j + k < n && y + line(j + k).h <= bottom_) {
        y += line(j + k).h;
        ++k;
      }
      if (k == remaining) {
        for (; j < n; ++j) Place(line(j));
        return;
      }
      // Leaves two lines for the next page. With 54 lines and room for 53, one would be left over,
      // so `k` drops to 52.
      if (remaining - k < 2) k = remaining - 2;
      // On a page already in use, fewer than two lines are not worth starting and the rest moves
      // on. An empty page takes at least one line, however tall, or the loop would never advance.
      if (k >= 2 || Empty()) {
        int64_t place = std::max<int64_t>(k, 1);
        for (int64_t i = 0; i < place; ++i) Place(line(j++));
      }
      NewPage();
    }
  }

  const Engine& e_;
  int64_t top_;
  int64_t bottom_;
  Layout* out_;
  int64_t y_;
};

}  // namespace

void Paginate(const Engine& e, const std::vector<Unit>& units, int64_t top, int64_t bottom,
              Layout* out) {
  Pager(e, top, bottom, out).Run(units);
}

}  // namespace internal

namespace {

// Leaves out `gap_after` to match `Stack`, which places header and footer lines without gaps.
int64_t LinesHeight(const std::vector<internal::Unit>& units) {
  int64_t h = 0;
  for (const auto& u : units) {
    for (const auto& l : u.lines) h += l.h;
  }
  return h;
}

// Stacks every line of `units` from y without gaps.
void Stack(const std::vector<internal::Unit>& units, int64_t y, Page* page) {
  for (const auto& u : units) {
    for (const auto& l : u.lines) {
      for (Box b : l.boxes) {
        b.y += y;
        page->boxes.push_back(std::move(b));
      }
      y += l.h;
    }
  }
}

}  // namespace

Layout Lay(const std::vector<markdown::Block>& body, const std::vector<markdown::Block>& header,
           const std::vector<markdown::Block>& footer, const Options& options) {
  int64_t margin = (options.margin_mm < 5 || options.margin_mm > 50) ? 20 : options.margin_mm;
  int64_t pt = (options.font_pt < 7 || options.font_pt > 16) ? 10 : options.font_pt;
  internal::Engine e;
  e.s = 10 * pt;
  e.x0 = 100 * margin;
  e.w = kPageWidth - 200 * margin;
  e.logo = options.logo;
  e.options = &options;
  const int64_t hf_size = 8 * pt;
  const int64_t gap = LineHeight(e.s) / 2;

  // Measured with three-digit numbers, as the page count depends on the band that these heights
  // define.
  int64_t hh = LinesHeight(e.Units(header, hf_size, "999", "999"));
  int64_t hf = LinesHeight(e.Units(footer, hf_size, "999", "999"));
  // With a 20 mm margin, 10 pt text and a one-line header, this is 2000 + 381 + 238 = 2619.
  int64_t top = hh < 1 ? e.x0 : e.x0 + hh + gap;
  int64_t bottom = hf < 1 ? kPageHeight - e.x0 : kPageHeight - e.x0 - hf - gap;

  Layout out;
  // Empty page texts make page spans in the body print nothing.
  internal::Paginate(e, e.Units(body, e.s, "", ""), top, bottom, &out);
  std::string count = std::to_string(out.pages.size());
  for (size_t i = 0; i < out.pages.size(); ++i) {
    std::string number = std::to_string(i + 1);
    if (!header.empty()) Stack(e.Units(header, hf_size, number, count), e.x0, &out.pages[i]);
    if (!footer.empty()) {
      Stack(e.Units(footer, hf_size, number, count), kPageHeight - e.x0 - hf, &out.pages[i]);
    }
  }
  return out;
}

std::string Layout::Text() const {
  std::string out;
  for (size_t i = 0; i < pages.size(); ++i) {
    out += fmt::format("=== page {} ===\n", i + 1);
    std::vector<const Box*> boxes;
    for (const Box& b : pages[i].boxes) boxes.push_back(&b);
    // Sorting by position brings the header to the front, although its boxes were added after the
    // body's.
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box* a, const Box* b) {
      return a->y != b->y ? a->y < b->y : a->x < b->x;
    });
    std::string line;
    bool open = false;
    int64_t line_y = 0;
    int64_t right = 0;
    auto close = [&] {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) out += line + "\n";
      line.clear();
      open = false;
    };
    for (const Box* b : boxes) {
      std::string piece;
      if (b->kind == "text") {
        piece = b->text;
      } else if (b->kind == "rule") {
        piece = "----";
      } else if (b->kind == "image") {
        piece = "[logo]";
      } else if (b->kind == "signature") {
        piece = "[signature " + b->text + "]";
      } else {
        continue;
      }
      if (open && b->y != line_y) close();
      if (open) {
        // Touching boxes join directly, since runs carry their own spaces. A list marker ending at
        // 450 and its text starting at 600 are exactly 150 apart, which gives one space; a wider
        // gap is shown as a column break.
        if (b->x > right + 150) {
          line += " | ";
        } else if (b->x > right) {
          line += " ";
        }
      }
      line += piece;
      open = true;
      line_y = b->y;
      right = b->x + b->w;
    }
    close();
  }
  return out;
}

std::string Layout::JSON() const {
  json::Writer w;
  w.BeginObject().Key("pages").BeginArray();
  for (const Page& p : pages) {
    w.BeginObject().Key("boxes").BeginArray();
    for (const Box& b : p.boxes) {
      w.BeginObject().Key("x").Int(b.x).Key("y").Int(b.y).Key("w").Int(b.w).Key("h").Int(b.h);
      w.Key("kind").String(b.kind);
      if (!b.text.empty()) w.Key("text").String(b.text);
      w.Key("style").BeginObject();
      if (b.style.bold) w.Key("bold").Bool(true);
      if (b.style.italic) w.Key("italic").Bool(true);
      w.Key("size").Int(b.style.size).EndObject();
      if (!b.points.empty()) {
        w.Key("points").BeginArray();
        for (const auto& [px, py] : b.points) w.BeginArray().Int(px).Int(py).EndArray();
        w.EndArray();
      }
      if (b.fill != 0) w.Key("fill").Int(b.fill);
      w.EndObject();
    }
    w.EndArray().EndObject();
  }
  w.EndArray().Key("signature_fields").BeginArray();
  for (const SignatureField& f : signature_fields) {
    w.BeginObject().Key("role").String(f.role).Key("page").Int(f.page);
    w.Key("x").Int(f.x).Key("y").Int(f.y).Key("w").Int(f.w).Key("h").Int(f.h).EndObject();
  }
  w.EndArray().EndObject();
  return w.Take();
}

}  // namespace vorlo::docengine::layout
