#include "docengine/layout.h"

#include <algorithm>

#include "docengine/fonts.h"
#include "docengine/layout_engine.h"
#include "docengine/text.h"

namespace vorlo::docengine::layout {

using markdown::Align;
using markdown::Block;
using markdown::BlockKind;
using markdown::Inline;
using markdown::SpanKind;

int64_t TextWidth(std::string_view text, bool bold, bool italic, int64_t size) {
  const Face& face = FaceFor(bold, italic);
  int64_t a = 0;
  size_t i = 0;
  while (i < text.size()) a += face.Advance(DecodeRune(text, &i));
  return size * a * 254 / (int64_t{face.units_per_em()} * 72);
}

namespace internal {
namespace {

struct Word {
  std::string text;
  bool bold = false;
  bool ita = false;
  bool space = false;  // a space precedes the word
  bool brk = false;    // a forced line break precedes the word
};

std::vector<Word> Words(const Inline& in, std::string_view page, std::string_view pages) {
  std::vector<Word> out;
  bool space = false;
  bool brk = false;
  for (const auto& span : in) {
    if (span.kind == SpanKind::kBreak) {
      brk = true;
      continue;
    }
    std::string_view text = span.kind == SpanKind::kPage    ? page
                            : span.kind == SpanKind::kPages ? pages
                                                            : std::string_view(span.text);
    if (text.empty()) continue;
    std::string_view trimmed = TrimSpace(text);
    if (trimmed.empty() || trimmed.data() != text.data()) space = true;
    std::vector<std::string_view> pieces = Fields(text);
    for (size_t k = 0; k < pieces.size(); ++k) {
      out.push_back({std::string(pieces[k]), span.bold, span.italic, space || k > 0, brk});
      space = false;
      brk = false;
    }
    if (trimmed.empty() || trimmed.data() + trimmed.size() != text.data() + text.size()) {
      space = true;
    }
  }
  return out;
}

// Cuts words wider than `avail` into pieces that fit, each at least one character.
std::vector<Word> SplitLong(std::vector<Word> words, int64_t size, int64_t avail) {
  std::vector<Word> out;
  for (Word& w : words) {
    size_t runes = 0;
    for (size_t i = 0; i < w.text.size();) {
      DecodeRune(w.text, &i);
      ++runes;
    }
    if (runes < 2 || TextWidth(w.text, w.bold, w.ita, size) <= avail) {
      out.push_back(std::move(w));
      continue;
    }
    size_t start = 0;
    bool first = true;
    while (start < w.text.size()) {
      size_t end = start;
      DecodeRune(w.text, &end);  // at least one character
      while (end < w.text.size()) {
        size_t next = end;
        DecodeRune(w.text, &next);
        if (TextWidth(std::string_view(w.text).substr(start, next - start), w.bold, w.ita,
                      size) > avail) {
          break;
        }
        end = next;
      }
      out.push_back({w.text.substr(start, end - start), w.bold, w.ita, first && w.space,
                     first && w.brk});
      first = false;
      start = end;
    }
  }
  return out;
}

Line BoxLine(const std::vector<Word>& words, int64_t size, int64_t x, int64_t avail,
             Align align) {
  Line line;
  line.h = LineHeight(size);
  int64_t used = 0;
  size_t i = 0;
  while (i < words.size()) {
    bool bold = words[i].bold;
    bool ita = words[i].ita;
    std::string text;
    for (; i < words.size() && words[i].bold == bold && words[i].ita == ita; ++i) {
      if (words[i].space) text.push_back(' ');
      text += words[i].text;
    }
    int64_t w = TextWidth(text, bold, ita, size);
    Box b;
    b.x = used;
    b.w = w;
    b.h = line.h;
    b.kind = "text";
    b.text = std::move(text);
    b.style = {bold, ita, size};
    line.boxes.push_back(std::move(b));
    used += w;
  }
  int64_t free = avail - used;
  int64_t shift = align == Align::kRight ? free : align == Align::kCenter ? free / 2 : 0;
  shift = std::max<int64_t>(shift, 0);
  for (Box& b : line.boxes) b.x += x + shift;
  return line;
}

std::vector<Line> Wrap(std::vector<Word> words, int64_t size, int64_t x, int64_t avail,
                       Align align) {
  words = SplitLong(std::move(words), size, avail);
  std::vector<Line> lines;
  std::vector<Word> cur;
  int64_t cur_w = 0;
  for (Word& word : words) {
    int64_t w = TextWidth(word.text, word.bold, word.ita, size);
    int64_t sp = (!cur.empty() && word.space) ? TextWidth(" ", word.bold, word.ita, size) : 0;
    if (!cur.empty() && (word.brk || cur_w + sp + w > avail)) {
      lines.push_back(BoxLine(cur, size, x, avail, align));
      cur.clear();
      cur_w = 0;
    }
    if (cur.empty()) {
      word.space = false;
      sp = 0;
    }
    cur_w += sp + w;
    cur.push_back(std::move(word));
  }
  lines.push_back(BoxLine(cur, size, x, avail, align));
  return lines;
}

int64_t Height(const std::vector<Line>& lines) {
  int64_t h = 0;
  for (const Line& l : lines) h += l.h;
  return h;
}

// A figure is a cell that reads as one token and must stay on one line: an amount, a
// number, a date, a time, a document number or a code ("1.886,94 €", "A2026-000045",
// "05/01/2026 10:30", "22 %", "B-12"). Each of its at most four words holds a digit or is a
// short sign or unit of at most three characters; at least one word holds a digit.
bool IsFigure(std::string_view plain) {
  std::vector<std::string_view> words = Fields(plain);
  if (words.empty() || words.size() > 4) return false;
  bool digit = false;
  for (std::string_view w : words) {
    bool has = std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
    size_t runes = 0;
    for (size_t i = 0; i < w.size();) {
      DecodeRune(w, &i);
      ++runes;
    }
    if (!has && runes > 3) return false;
    digit = digit || has;
  }
  return digit;
}

// An amount or a plain number: digits with grouping and decimal marks, an optional sign, and
// optionally a currency or percent sign ("1.886,94 €", "-12,50 €", "€1,234.56", "22 %", "3").
bool IsAmount(std::string_view plain) {
  std::vector<std::string_view> words = Fields(plain);
  if (words.empty() || words.size() > 2) return false;
  bool digit = false;
  for (std::string_view w : words) {
    if (w == "\u20AC" || w == "%" || w == "\u2030") continue;
    std::string_view core = w;
    for (bool again = true; again;) {
      again = false;
      for (std::string_view sign : {"\u20AC", "\u2212", "-", "+"}) {
        if (core.substr(0, sign.size()) == sign) {
          core.remove_prefix(sign.size());
          again = true;
        }
      }
    }
    for (std::string_view sign : {"\u20AC", "%"}) {
      if (core.size() >= sign.size() && core.substr(core.size() - sign.size()) == sign) {
        core.remove_suffix(sign.size());
      }
    }
    if (core.empty()) return false;
    for (char c : core) {
      if (c >= '0' && c <= '9') {
        digit = true;
      } else if (c != '.' && c != ',') {
        return false;
      }
    }
  }
  return digit;
}

// The room between a cell's side and its text: narrow, so that a table of eight columns of
// figures still fits a portrait page.
constexpr int64_t kCellPadX = 100;

// What one table column needs, each width with the cell padding: the widest figure (kept on
// one line), the widest word of its other cells and the widest cell set on one line.
struct ColumnNeed {
  int64_t whole = 0;
  int64_t word = 0;
  int64_t natural = 0;
};

// Column widths that add up to `total`. Every column gets at least its widest figure and its
// widest word; the rest goes first to the columns that need more to set each cell on one line,
// in proportion to that need, and what is left after that in proportion to their widths. When
// the minimums do not fit, words give way first (they break inside), figures only when the
// figures alone are as wide as the table.
std::vector<int64_t> ColumnWidths(const std::vector<ColumnNeed>& need, int64_t total) {
  size_t n = need.size();
  // Four widths per column, each at least the one before: the widest figure, that at least
  // 1 cm, with the widest word too, and every cell on one line.
  std::vector<int64_t> hard(n);
  std::vector<int64_t> floor(n);
  std::vector<int64_t> min(n);
  std::vector<int64_t> nat(n);
  int64_t sum_hard = 0;
  int64_t sum_floor = 0;
  int64_t sum_min = 0;
  int64_t sum_nat = 0;
  for (size_t i = 0; i < n; ++i) {
    hard[i] = need[i].whole;
    floor[i] = std::max<int64_t>(hard[i], 1000);
    min[i] = std::max(floor[i], need[i].word);
    nat[i] = std::max(need[i].natural, min[i]);
    sum_hard += hard[i];
    sum_floor += floor[i];
    sum_min += min[i];
    sum_nat += nat[i];
  }
  // Between two of these widths, the columns share what the table has in proportion to
  // what each needs more.
  auto between = [&](const std::vector<int64_t>& lo, int64_t sum_lo, const std::vector<int64_t>& hi,
                     int64_t sum_hi) {
    std::vector<int64_t> w(n);
    int64_t free = total - sum_lo;
    int64_t want = sum_hi - sum_lo;
    for (size_t i = 0; i < n; ++i) w[i] = lo[i] + (want < 1 ? 0 : (hi[i] - lo[i]) * free / want);
    return w;
  };
  std::vector<int64_t> width(n);
  if (sum_nat <= total) {
    int64_t free = total - sum_nat;
    for (size_t i = 0; i < n; ++i) width[i] = nat[i] + free * nat[i] / sum_nat;
  } else if (sum_min <= total) {
    width = between(min, sum_min, nat, sum_nat);
  } else if (sum_floor <= total) {
    // The columns whose words are shortest keep them whole, as many as fit; the others
    // share what is left, so that one long word breaks rather than every column's.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return min[a] - floor[a] < min[b] - floor[b];
    });
    std::vector<int64_t> lo = floor;
    int64_t sum_lo = sum_floor;
    for (size_t i : order) {
      if (sum_lo + (min[i] - floor[i]) > total) break;
      sum_lo += min[i] - floor[i];
      lo[i] = min[i];
    }
    width = between(lo, sum_lo, min, sum_min);
  } else if (sum_hard < total) {
    width = between(hard, sum_hard, floor, sum_floor);
  } else {
    for (size_t i = 0; i < n; ++i) width[i] = floor[i] * total / sum_floor;
  }
  int64_t others = 0;
  for (size_t i = 0; i + 1 < n; ++i) others += width[i];
  width[n - 1] = total - others;
  return width;
}

Box TextBox(int64_t x, int64_t y, std::string text, bool bold, int64_t size) {
  Box b;
  b.x = x;
  b.y = y;
  b.w = TextWidth(text, bold, false, size);
  b.h = LineHeight(size);
  b.kind = "text";
  b.text = std::move(text);
  b.style = {bold, false, size};
  return b;
}

class Builder {
 public:
  Builder(const Engine& e, int64_t t, std::string_view page, std::string_view pages)
      : e_(e), t_(t), l_(LineHeight(t)), g_(l_ / 2), q_(g_ / 2), page_(page), pages_(pages) {}

  void Add(const Block& b) {
    switch (b.kind) {
      case BlockKind::kParagraph: {
        Unit u;
        u.lines = Wrap(Words(b.content, page_, pages_), t_, e_.x0, e_.w, Align::kNone);
        u.gap_after = g_;
        out_.push_back(std::move(u));
        break;
      }
      case BlockKind::kHeading: {
        int64_t size = b.level == 1 ? t_ * 16 / 10 : b.level == 2 ? t_ * 13 / 10 : t_ * 11 / 10;
        std::vector<Word> words = Words(b.content, page_, pages_);
        for (Word& w : words) w.bold = true;
        Unit u;
        u.lines = Wrap(std::move(words), size, e_.x0, e_.w, Align::kNone);
        u.keep_with_next = true;
        u.gap_after = q_;
        out_.push_back(std::move(u));
        break;
      }
      case BlockKind::kList:
        List(b, e_.x0);
        out_.back().gap_after = g_;
        break;
      case BlockKind::kTable:
        Table(b);
        break;
      case BlockKind::kRule: {
        Box r;
        r.x = e_.x0;
        r.y = q_;
        r.w = e_.w;
        r.kind = "rule";
        Unit u;
        u.lines.push_back({g_, {std::move(r)}});
        u.atomic = true;
        u.gap_after = q_;
        out_.push_back(std::move(u));
        break;
      }
      case BlockKind::kPageBreak: {
        Unit u;
        u.page_break = true;
        out_.push_back(std::move(u));
        break;
      }
      case BlockKind::kLogo:
        Logo();
        break;
      case BlockKind::kSignature:
        Signature(b.role);
        break;
    }
  }

  std::vector<Unit> Take() { return std::move(out_); }

 private:
  void List(const Block& b, int64_t x) {
    if (b.items.empty()) {
      out_.push_back(Unit{});  // keeps "the last unit of the list" well defined
      return;
    }
    for (size_t k = 0; k < b.items.size(); ++k) {
      const markdown::Item& item = b.items[k];
      Unit u;
      u.lines = Wrap(Words(item.content, page_, pages_), t_, x + 600, (e_.x0 + e_.w) - (x + 600),
                     Align::kNone);
      std::string marker =
          b.ordered ? std::to_string(static_cast<int64_t>(b.start) + static_cast<int64_t>(k)) + "."
                    : "\u2022";
      Box m = TextBox(0, 0, std::move(marker), false, t_);
      m.x = x - m.w + 450;
      u.lines.front().boxes.insert(u.lines.front().boxes.begin(), std::move(m));
      out_.push_back(std::move(u));
      if (!item.sub.empty()) List(item.sub[0], x + 600);
    }
  }

  void Table(const Block& b) {
    size_t n = b.header.size();
    if (n == 0) return;
    std::vector<ColumnNeed> need(n);
    std::vector<bool> numeric(n, false);
    std::vector<bool> other(n, false);  // a body cell of the column holds more than a figure
    auto measure = [&](const std::vector<Inline>& row, bool header) {
      for (size_t i = 0; i < n && i < row.size(); ++i) {
        std::string plain = markdown::PlainText(row[i], page_, pages_);
        int64_t whole = TextWidth(plain, header, false, t_) + 2 * kCellPadX;
        need[i].natural = std::max(need[i].natural, whole);
        if (!header && IsFigure(plain)) {
          need[i].whole = std::max(need[i].whole, whole);
        } else {
          int64_t widest = 0;
          for (std::string_view word : Fields(plain)) {
            widest = std::max(widest, TextWidth(word, header, false, t_));
          }
          need[i].word = std::max(need[i].word, widest + 2 * kCellPadX);
        }
        if (header || TrimSpace(plain).empty()) continue;
        if (IsAmount(plain)) {
          numeric[i] = true;
        } else {
          other[i] = true;
        }
      }
    };
    measure(b.header, true);
    for (const auto& row : b.rows) measure(row, false);
    std::vector<int64_t> width = ColumnWidths(need, e_.w);
    std::vector<Align> aligns(n, Align::kNone);
    for (size_t i = 0; i < n; ++i) {
      aligns[i] = i < b.aligns.size() ? b.aligns[i] : Align::kNone;
      // Amounts read down the column by their last digit, whatever the template asked for
      // when it asked nothing.
      if (aligns[i] == Align::kNone && numeric[i] && !other[i]) aligns[i] = Align::kRight;
    }

    auto row_line = [&](const std::vector<Inline>& cells, bool header) {
      std::vector<std::vector<Line>> wrapped(n);
      int64_t content = l_;
      for (size_t i = 0; i < n; ++i) {
        std::vector<Word> words =
            i < cells.size() ? Words(cells[i], page_, pages_) : std::vector<Word>{};
        if (header) {
          for (Word& w : words) w.bold = true;
        }
        int64_t left = e_.x0;
        for (size_t k = 0; k < i; ++k) left += width[k];
        wrapped[i] =
            Wrap(std::move(words), t_, left + kCellPadX, width[i] - 2 * kCellPadX, aligns[i]);
        content = std::max(content, Height(wrapped[i]));
      }
      Line row;
      row.h = content + 300;
      int64_t left = e_.x0;
      for (size_t i = 0; i < n; ++i) {
        Box cell;
        cell.x = left;
        cell.w = width[i];
        cell.h = row.h;
        cell.kind = "cell";
        row.boxes.push_back(std::move(cell));
        int64_t y = 150;
        for (Line& l : wrapped[i]) {
          for (Box& bx : l.boxes) {
            bx.y += y;
            row.boxes.push_back(std::move(bx));
          }
          y += l.h;
        }
        left += width[i];
      }
      return row;
    };
    Unit u;
    u.lines.push_back(row_line(b.header, true));
    for (const auto& row : b.rows) u.lines.push_back(row_line(row, false));
    u.table_header = u.lines.front();
    u.gap_after = g_;
    out_.push_back(std::move(u));
  }

  void Logo() {
    if (!e_.logo || e_.logo->width < 1 || e_.logo->height < 1) return;
    int64_t pw = e_.logo->width;
    int64_t ph = e_.logo->height;
    Box img;
    img.kind = "image";
    img.x = e_.x0;
    img.h = 2000;
    img.w = pw * 2000 / ph;
    if (img.w >= 6001) {
      img.w = 6000;
      img.h = ph * 6000 / pw;
    }
    Unit u;
    u.lines.push_back({img.h, {img}});
    u.atomic = true;
    u.gap_after = g_;
    out_.push_back(std::move(u));
  }

  void Signature(const std::string& role) {
    Box box;
    box.kind = "signature";
    box.x = e_.x0;
    box.w = kSignatureWidth;
    box.h = kSignatureHeight;
    box.text = role;
    Line line{kSignatureHeight, {std::move(box)}};
    auto label = e_.options->role_labels.find(role);
    std::string caption =
        (label == e_.options->role_labels.end() || label->second.empty()) ? role : label->second;
    line.boxes.push_back(TextBox(e_.x0 + 150, 150, std::move(caption), true, t_));
    line.boxes.push_back(TextBox(e_.x0 + 150, 150 + l_, e_.options->name_caption + ":", false, t_));
    line.boxes.push_back(
        TextBox(e_.x0 + 150, 150 + 2 * l_, e_.options->date_caption + ":", false, t_));
    Unit u;
    u.lines.push_back(std::move(line));
    u.atomic = true;
    u.signature = role;
    u.gap_after = g_;
    out_.push_back(std::move(u));
  }

  const Engine& e_;
  int64_t t_;
  int64_t l_;
  int64_t g_;
  int64_t q_;
  std::string_view page_;
  std::string_view pages_;
  std::vector<Unit> out_;
};

}  // namespace

std::vector<Unit> Engine::Units(const std::vector<Block>& blocks, int64_t t,
                                std::string_view page, std::string_view pages) const {
  Builder b(*this, t, page, pages);
  for (const Block& block : blocks) b.Add(block);
  return b.Take();
}

}  // namespace internal
}  // namespace vorlo::docengine::layout
