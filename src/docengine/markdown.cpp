/*
 * Splits text into lines and groups them into typed blocks. Run classifies the line at its index:
 * a plain line waits in pending_, while a recognised one first flushes the waiting lines as a
 * paragraph and then adds its own block to out_. List and Table take several lines and return the
 * index of the first line they left. Lines are views into normalized_, whereas the finished blocks
 * hold strings of their own and outlive the parser.
 */
#include "docengine/markdown.h"

#include <optional>

#include "docengine/quoted.h"
#include "docengine/text.h"

namespace vorlo::docengine::markdown {
namespace {

struct Marker {
  int indent = 0;
  bool ordered = false;
  int num = 0;
  std::string_view rest;
};

std::optional<Marker> ListMarker(std::string_view line) {
  Marker m;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  // Six leading spaces are still accepted; with seven the line is ordinary text. Tabs do not count
  // as indent.
  if (i > 6) return std::nullopt;
  m.indent = static_cast<int>(i);
  std::string_view after = line.substr(i);
  if (after.size() >= 2 && (after[0] == '-' || after[0] == '*' || after[0] == '+') &&
      after[1] == ' ') {
    m.rest = TrimSpace(after.substr(2));
    return m;
  }
  size_t d = 0;
  int num = 0;
  // Reads up to five digits so that a fifth can be seen and refused below: 1234. x is a marker,
  // while 12345. x leaves d at 5 and is not. The cap also keeps num far from overflow.
  while (d < after.size() && d < 5 && after[d] >= '0' && after[d] <= '9') {
    num = num * 10 + (after[d] - '0');
    ++d;
  }
  if (d == 0 || d > 4 || after.size() < d + 2 || after[d] != '.' || after[d + 1] != ' ') {
    return std::nullopt;
  }
  m.ordered = true;
  m.num = num;
  m.rest = TrimSpace(after.substr(d + 2));
  return m;
}

bool IsRule(std::string_view trimmed) {
  if (trimmed.size() < 3) return false;
  int dashes = 0;
  for (char c : trimmed) {
    if (c == '-') {
      ++dashes;
    } else if (c != ' ') {
      return false;
    }
  }
  return dashes >= 3;
}

int HeadingLevel(std::string_view trimmed) {
  // The space after the hashes is required, so #x and #### Title give 0 and stay paragraph text. A
  // bare # gives 0 too, since trimming has removed its space.
  if (trimmed.starts_with("### ")) return 3;
  if (trimmed.starts_with("## ")) return 2;
  if (trimmed.starts_with("# ")) return 1;
  return 0;
}

std::vector<std::string_view> SplitRow(std::string_view line) {
  std::string_view s = TrimSpace(line);
  if (s.starts_with("|")) s.remove_prefix(1);
  // A trailing pipe closes the last cell unless a backslash escapes it. Escaped pipes keep their
  // backslash here and lose it in ParseInline, so a \| b is one cell.
  if (s.ends_with("|") && !(s.size() >= 2 && s[s.size() - 2] == '\\')) s.remove_suffix(1);
  std::vector<std::string_view> cells;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '|' && !(i > 0 && s[i - 1] == '\\')) {
      cells.push_back(TrimSpace(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  cells.push_back(TrimSpace(s.substr(start)));
  return cells;
}

bool IsAlignRow(std::string_view trimmed) {
  if (!trimmed.starts_with("|")) return false;
  std::vector<std::string_view> cells = SplitRow(trimmed);
  if (cells.empty()) return false;
  for (std::string_view c : cells) {
    if (c.starts_with(":")) c.remove_prefix(1);
    if (c.ends_with(":")) c.remove_suffix(1);
    // At least three dashes must remain once the colons are off: :---: passes, :-: leaves one dash
    // and fails.
    if (c.size() < 3 || c.find_first_not_of('-') != std::string_view::npos) return false;
  }
  return true;
}

class BlockParser {
 public:
  explicit BlockParser(std::string_view text) {
    normalized_.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      normalized_.push_back(text[i]);
    }
    // normalized_ must be complete before views are taken, since a later append could move its
    // buffer and leave lines_ dangling.
    std::string_view s = normalized_;
    size_t start = 0;
    while (true) {
      size_t nl = s.find('\n', start);
      lines_.push_back(s.substr(start, nl == std::string_view::npos ? nl : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }

  std::vector<Block> Run() {
    size_t i = 0;
    while (i < lines_.size()) {
      std::string_view line = lines_[i];
      std::string_view t = TrimSpace(line);
      if (t.empty()) {
        Flush();
        ++i;
      } else if (t == "{{pagebreak}}" || t == "{{logo}}") {
        Flush();
        Block b;
        b.kind = t == "{{logo}}" ? BlockKind::kLogo : BlockKind::kPageBreak;
        out_.push_back(std::move(b));
        ++i;
      } else if (auto role = SignatureRole(t)) {
        Flush();
        Block b;
        b.kind = BlockKind::kSignature;
        b.role = std::move(*role);
        out_.push_back(std::move(b));
        // Tested before ListMarker, which would take - - - as an item holding - -.
        ++i;
      } else if (IsRule(t)) {
        Flush();
        Block b;
        b.kind = BlockKind::kRule;
        out_.push_back(std::move(b));
        ++i;
      } else if (int level = HeadingLevel(t); level > 0) {
        Flush();
        Block b;
        b.kind = BlockKind::kHeading;
        b.level = level;
        b.content = ParseInline(TrimSpace(t.substr(static_cast<size_t>(level) + 1)));
        out_.push_back(std::move(b));
        ++i;
      } else if (ListMarker(line)) {
        Flush();
        i = List(i);
      } else if (IsTableStart(i)) {
        Flush();
        i = Table(i);
      } else {
        pending_.push_back(t);
        ++i;
      }
    }
    Flush();
    return std::move(out_);
  }

 private:
  static std::optional<std::string> SignatureRole(std::string_view t) {
    // 12 is the length of the opening with its space and 14 adds the closing braces, so this size
    // check keeps the subtraction below from wrapping.
    if (t.size() < 14 || !t.starts_with("{{signature ") || !t.ends_with("}}")) {
      return std::nullopt;
    }
    return Unquote(TrimSpace(t.substr(12, t.size() - 14)));
  }

  bool IsTableStart(size_t i) const {
    return TrimSpace(lines_[i]).starts_with("|") && i + 1 < lines_.size() &&
           IsAlignRow(TrimSpace(lines_[i + 1]));
  }

  bool IsBlockStart(size_t i) const {
    std::string_view t = TrimSpace(lines_[i]);
    return IsRule(t) || HeadingLevel(t) > 0 || t.starts_with("{{") || IsTableStart(i);
  }

  void Flush() {
    if (pending_.empty()) return;
    std::string joined;
    for (size_t k = 0; k < pending_.size(); ++k) {
      if (k > 0) joined.push_back(' ');
      joined.append(pending_[k]);
    }
    pending_.clear();
    Block b;
    // The joined lines are parsed as one, so emphasis opened on one line can close on the next.
    b.content = ParseInline(joined);
    out_.push_back(std::move(b));
  }

  static Block NewList(const Marker& m) {
    Block b;
    b.kind = BlockKind::kList;
    b.ordered = m.ordered;
    b.start = (m.ordered && m.num > 0) ? m.num : 1;
    return b;
  }

  size_t List(size_t i) {
    Marker first = *ListMarker(lines_[i]);
    Block list = NewList(first);
    for (; i < lines_.size(); ++i) {
      if (auto m = ListMarker(lines_[i])) {
        // Two or more spaces beyond the first item nest the line. Deeper indents land in the same
        // sublist: with markers at 0, 2 and 4 spaces, the last two become siblings.
        if (list.items.empty() || m->indent < first.indent + 2) {
          // A change between bullets and numbers ends the list, and Run starts another at this
          // line. Nested items skip this test and keep the kind of the sublist's first item.
          if (m->ordered != list.ordered) break;
          list.items.push_back({ParseInline(m->rest), {}});
        } else {
          Item& last = list.items.back();
          if (last.sub.empty()) last.sub.push_back(NewList(*m));
          last.sub[0].items.push_back({ParseInline(m->rest), {}});
        }
        continue;
      }
      std::string_view t = TrimSpace(lines_[i]);
      if (t.empty() || IsBlockStart(i)) break;
      Item& last = list.items.back();
      // Continuation text joins the most recent item, nested or not, after a plain space. It is
      // parsed separately, so open emphasis does not carry over.
      Inline& target = last.sub.empty() ? last.content : last.sub[0].items.back().content;
      target.push_back({SpanKind::kText, " ", false, false});
      Inline more = ParseInline(t);
      target.insert(target.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
    }
    out_.push_back(std::move(list));
    return i;
  }

  size_t Table(size_t i) {
    Block b;
    b.kind = BlockKind::kTable;
    for (std::string_view cell : SplitRow(lines_[i])) b.header.push_back(ParseInline(cell));
    size_t n = b.header.size();
    std::vector<std::string_view> align_cells = SplitRow(lines_[i + 1]);
    for (size_t c = 0; c < n; ++c) {
      Align a = Align::kNone;
      if (c < align_cells.size()) {
        std::string_view cell = align_cells[c];
        bool left = cell.starts_with(":");
        bool right = cell.ends_with(":");
        if (left && right) {
          a = Align::kCenter;
        } else if (right) {
          a = Align::kRight;
        }
      }
      b.aligns.push_back(a);
    }
    i += 2;
    for (; i < lines_.size() && TrimSpace(lines_[i]).starts_with("|"); ++i) {
      std::vector<std::string_view> cells = SplitRow(lines_[i]);
      std::vector<Inline> row;
      for (size_t c = 0; c < n; ++c) {
        // Rows are padded or cut to the header's n columns, which lets the renderer index aligns
        // by cell: with two columns, a row of three loses its last.
        row.push_back(c < cells.size() ? ParseInline(cells[c]) : Inline{});
      }
      b.rows.push_back(std::move(row));
    }
    out_.push_back(std::move(b));
    return i;
  }

  std::string normalized_;
  std::vector<std::string_view> lines_;
  std::vector<std::string_view> pending_;
  std::vector<Block> out_;
};

}  // namespace

std::vector<Block> Parse(std::string_view text) { return BlockParser(text).Run(); }

}  // namespace vorlo::docengine::markdown
