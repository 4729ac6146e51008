/*
 * Turns the bytes of an xlsx workbook into the text of its first sheet, as rows of cell strings.
 * Reader opens the zip, follows the relationships from the package to the workbook and on to the
 * sheet, and fetches parts through Part, which charges their inflated size to one shared budget.
 * The XML of a part goes through ParsePart into a handler that tracks element depth and keeps only
 * what is needed. Shared strings and date styles must be loaded before the sheet, because cells
 * are resolved to text while the sheet is being scanned.
 */
#include "xlsx/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/quote.h"
#include "calendar/date.h"
#include "base/utf8.h"
#include "xlsx/xml.h"
#include "xlsx/zip.h"

namespace vorlo::xlsx {
namespace {

constexpr std::string_view kReaderDocRelNS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr int64_t kMaxRows = 1048576;
// Zero-based, so the sheet has 16384 columns, A to XFD.
constexpr int kMaxColumn = 16383;  // XFD

// Joins the sentinel with the cause, so that callers can test for kErrInvalidFile while the
// message still tells what went wrong below.
Error Invalid(const Error& cause) {
  return errors::Join(std::string(kErrInvalidFile.text()) + ": " + cause.message(),
                      {Error(kErrInvalidFile), cause});
}
Error Invalid(std::string_view detail) { return errors::Detail(Error(kErrInvalidFile), detail); }
Error TooLarge(std::string_view detail) { return errors::Detail(Error(kErrFileTooLarge), detail); }

// An integer attribute as Go's XML decoder reads one: surrounding blanks ignored, empty is 0.
int64_t IntAttr(std::string_view v) {
  v = TrimSpace(v);
  if (v.empty()) return 0;
  std::string_view digits = v;
  // from_chars does not accept a plus sign, so it is removed first. That would let "+-5" through
  // as -5, hence the extra sign test in the condition below.
  if (digits.front() == '+') digits.remove_prefix(1);
  int64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() ||
      (digits.front() == '-' && v.front() == '+')) {
    throw Error(fmt::format("strconv.ParseInt: parsing {}: invalid syntax", Quote(v)));
  }
  return n;
}

// Returns the first attribute with this local name, whatever its namespace unless need_ns is set.
// A missing attribute and an empty one both give an empty view; `present` tells them apart. The
// view points into `attrs` and must be copied to outlive the call of the handler.
std::string_view AttrOf(const std::vector<xml::Attr>& attrs, std::string_view local,
                        bool* present = nullptr, std::string_view ns = {}, bool need_ns = false) {
  for (const auto& a : attrs) {
    if (a.local == local && (!need_ns || a.ns == ns)) {
      if (present) *present = true;
      return a.value;
    }
  }
  if (present) *present = false;
  return {};
}

// Parses a part with `h`; any XML or decoding failure is the file's fault.
void ParsePart(std::string_view doc, xml::Handler& h) {
  try {
    xml::Parse(doc, h);
  } catch (const Error& e) {
    // Handlers throw these two themselves, for example the row callback of Sheet when a limit is
    // passed. They go on unchanged; wrapping them would turn "too large" into "invalid".
    if (errors::Is(e, kErrInvalidFile) || errors::Is(e, kErrFileTooLarge)) throw;
    throw Invalid(e);
  }
}

// Tracks element depth for the small fixed-shape parts.
class DepthHandler : public xml::Handler {
 public:
  void End() override { --depth_; }

 protected:
  // Has to be called exactly once in every Start, before any test on the element, because End
  // always counts down. The root element is at depth 1.
  int Enter() { return ++depth_; }
  int depth_ = 0;
};

struct Rel {
  std::string id, type, target;
};

class RelsHandler final : public DepthHandler {
 public:
  std::vector<Rel> rels;
  void Start(std::string_view, std::string_view local, const std::vector<xml::Attr>& a) override {
    if (Enter() == 2 && local == "Relationship") {
      rels.push_back({std::string(AttrOf(a, "Id")), std::string(AttrOf(a, "Type")),
                      std::string(AttrOf(a, "Target"))});
    }
  }
  void Text(std::string_view) override {}
};

class WorkbookHandler final : public DepthHandler {
 public:
  std::vector<std::string> sheet_ids;
  void Start(std::string_view, std::string_view local, const std::vector<xml::Attr>& a) override {
    int d = Enter();
    // Set anew at each child of the root, so a sheet element under some other section is not taken
    // for a sheet of the workbook.
    if (d == 2) in_sheets_ = local == "sheets";
    if (d == 3 && in_sheets_ && local == "sheet") {
      // The id must be in the relationships namespace, since it is matched against the Id of a
      // relationship later. Without one an empty string is stored, which keeps the sheet's place
      // in the order.
      sheet_ids.emplace_back(AttrOf(a, "id", nullptr, kReaderDocRelNS, true));
    }
  }
  void Text(std::string_view) override {}

 private:
  bool in_sheets_ = false;
};

class StylesHandler final : public DepthHandler {
 public:
  std::map<int64_t, std::string> formats;
  // The format id of each xf in document order; the s attribute of a cell is an index into this
  // list.
  std::vector<int64_t> xfs;
  void Start(std::string_view, std::string_view local, const std::vector<xml::Attr>& a) override {
    int d = Enter();
    // xf elements also occur under cellStyleXfs. Without the section test they would be added to
    // xfs and shift the indexes that cells use.
    if (d == 2) section_ = std::string(local);
    if (d != 3) return;
    if (section_ == "numFmts" && local == "numFmt") {
      formats[IntAttr(AttrOf(a, "numFmtId"))] = std::string(AttrOf(a, "formatCode"));
    } else if (section_ == "cellXfs" && local == "xf") {
      xfs.push_back(IntAttr(AttrOf(a, "numFmtId")));
    }
  }
  void Text(std::string_view) override {}

 private:
  std::string section_;
};

// A string item: the text of its direct t child followed by the texts of its runs.
struct RichText {
  std::string t;
  std::string runs;
  // The direct text comes first even if the runs stood before it in the document.
  std::string String() const { return t + runs; }
};

// Collects a RichText rooted at a given depth: t at base + 1, r at base + 1 with t at base + 2.
class RichCollector {
 public:
  void Begin(int base) {
    base_ = base;
    value_ = RichText{};
    run_t_.clear();
    text_depth_ = 0;
    in_run_ = false;
  }
  void Start(int depth, std::string_view local) {
    if (depth == base_ + 1 && local == "t") {
      // A repeated t replaces the earlier one instead of adding to it; the same holds for a second
      // t within a run.
      value_.t.clear();
      text_depth_ = depth;
      target_ = &value_.t;
    } else if (depth == base_ + 1 && local == "r") {
      in_run_ = true;
      run_t_.clear();
    } else if (depth == base_ + 2 && in_run_ && local == "t") {
      run_t_.clear();
      text_depth_ = depth;
      target_ = &run_t_;
    }
  }
  void End(int depth) {
    if (depth == text_depth_) text_depth_ = 0;
    if (depth == base_ + 1 && in_run_) {
      // A run is added only when its r closes, so value() is complete once the root element has
      // ended.
      value_.runs += run_t_;
      in_run_ = false;
    }
  }
  void Text(int depth, std::string_view text) {
    // The depth must match exactly, so text in an element nested inside t is left out.
    if (text_depth_ != 0 && depth == text_depth_) target_->append(text);
  }
  const RichText& value() const { return value_; }

 private:
  int base_ = 0;
  RichText value_;
  std::string run_t_;
  int text_depth_ = 0;
  // Points to value_.t or run_t_ of this same object, so a collector must not be copied or moved
  // while a text is open.
  std::string* target_ = nullptr;
  bool in_run_ = false;
};

class SharedStringsHandler final : public xml::Handler {
 public:
  // A max_items of 0 or less means no limit.
  explicit SharedStringsHandler(int64_t max_items) : max_(max_items) {}
  std::vector<std::string> items;
  int64_t count = 0;

  void Start(std::string_view, std::string_view local, const std::vector<xml::Attr>&) override {
    ++depth_;
    if (depth_ == 2 && local == "si") {
      in_si_ = true;
      // si stands at depth 2, so its t and r are expected at 3 and the t of a run at 4.
      rich_.Begin(2);
    } else if (in_si_) {
      rich_.Start(depth_, local);
    }
  }
  void End() override {
    if (in_si_) {
      if (depth_ == 2) {
        in_si_ = false;
        // Counts items without text too, because cells refer to strings by position.
        ++count;
        // Past the limit only the count matters: the read fails once it is known.
        if (max_ <= 0 || count <= max_) items.push_back(rich_.value().String());
      } else {
        rich_.End(depth_);
      }
    }
    --depth_;
  }
  void Text(std::string_view text) override {
    if (in_si_) rich_.Text(depth_, text);
  }

 private:
  int64_t max_;
  int depth_ = 0;
  bool in_si_ = false;
  RichCollector rich_;
};

struct CellIn {
  // The raw attributes: r is the reference such as "B7", t the type, s the style index.
  std::string r, t;
  int64_t s = 0;
  // Keeps a cell without a v element apart from one whose v is empty: for type "b" the first gives
  // an empty text, the second "FALSE".
  bool has_v = false;
  std::string v;
  bool has_is = false;
  RichText is;
};

struct RowIn {
  int64_t r = 0;
  std::vector<CellIn> cells;
};

// Scans the worksheet token by token, decoding one row element at a time.
class SheetHandler final : public xml::Handler {
 public:
  using RowFn = std::function<void(RowIn&)>;
  explicit SheetHandler(RowFn fn) : fn_(std::move(fn)) {}

  void Start(std::string_view, std::string_view local, const std::vector<xml::Attr>& a) override {
    ++depth_;
    if (row_depth_ == 0) {
      if (local == "row") {
        row_depth_ = depth_;
        row_ = RowIn{};
        row_.r = IntAttr(AttrOf(a, "r"));
      }
      return;
    }
    if (cell_depth_ == 0) {
      // Only a c directly under the row is a cell; deeper ones and other children are skipped.
      if (depth_ == row_depth_ + 1 && local == "c") {
        cell_depth_ = depth_;
        CellIn c;
        c.r = std::string(AttrOf(a, "r"));
        c.t = std::string(AttrOf(a, "t"));
        c.s = IntAttr(AttrOf(a, "s"));
        row_.cells.push_back(std::move(c));
      }
      return;
    }
    // Valid because a cell was added when cell_depth_ was set, and no other is added until that
    // cell closes.
    CellIn& c = row_.cells.back();
    if (depth_ == cell_depth_ + 1) {
      in_is_ = false;
      if (local == "v") {
        c.has_v = true;
        c.v.clear();
        v_depth_ = depth_;
      } else if (local == "is") {
        c.has_is = true;
        in_is_ = true;
        rich_.Begin(depth_);
      }
    } else if (in_is_) {
      rich_.Start(depth_, local);
    }
  }

  void End() override {
    if (row_depth_ != 0) {
      // depth_ still is the depth of the closing element here; it is lowered at the very end of
      // the method. Moving that line up would break all these comparisons.
      if (depth_ == row_depth_) {
        row_depth_ = 0;
        fn_(row_);
      } else if (depth_ == cell_depth_) {
        cell_depth_ = 0;
      } else if (cell_depth_ != 0) {
        if (depth_ == v_depth_) v_depth_ = 0;
        if (in_is_) {
          if (depth_ == cell_depth_ + 1) {
            row_.cells.back().is = rich_.value();
            in_is_ = false;
          } else {
            rich_.End(depth_);
          }
        }
      }
    }
    --depth_;
  }

  void Text(std::string_view text) override {
    if (cell_depth_ == 0) return;
    if (v_depth_ != 0 && depth_ == v_depth_) row_.cells.back().v.append(text);
    if (in_is_) rich_.Text(depth_, text);
  }

 private:
  RowFn fn_;
  int depth_ = 0;
  int row_depth_ = 0;
  int cell_depth_ = 0;
  int v_depth_ = 0;
  bool in_is_ = false;
  RowIn row_;
  RichCollector rich_;
};

std::string PathDir(std::string_view p) {
  size_t slash = p.rfind('/');
  // For a workbook at the top of the package the directory is "."; PathClean removes it again
  // after joining, so "./_rels/workbook.xml.rels" becomes "_rels/workbook.xml.rels".
  if (slash == std::string_view::npos) return ".";
  return std::string(p.substr(0, slash));
}

std::string PathBase(std::string_view p) {
  size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Go's path.Clean for the relative and absolute slash paths of a package.
std::string PathClean(std::string_view p) {
  bool rooted = !p.empty() && p.front() == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." kept for a relative path
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      // A ".." removes the segment before it, but never a ".." that was kept: "a/../../b" gives
      // "../b". At the root of an absolute path it is dropped, so "/../b" gives "/b".
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
        ++dotdots;
      }
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string PathJoin(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  return joined.empty() ? std::string() : PathClean(joined);
}

class Reader {
 public:
  Reader(std::string_view data, const Limits& limits) : limits_(limits) {
    try {
      if (limits_.max_parts > 0) {
        // The count the archive declares is checked before the directory is read, so a huge one is
        // refused early. The entries really found are counted again after opening, as the two need
        // not agree.
        uint64_t declared = zip::DeclaredEntries(data);
        if (declared > static_cast<uint64_t>(limits_.max_parts)) {
          throw TooLarge(fmt::format("{} parts", declared));
        }
      }
      zip_.emplace(data);
    } catch (const Error& e) {
      if (errors::Is(e, kErrFileTooLarge)) throw;
      throw Invalid(e);
    }
    if (limits_.max_parts > 0 &&
        zip_->entries().size() > static_cast<uint64_t>(limits_.max_parts)) {
      throw TooLarge(fmt::format("{} parts", zip_->entries().size()));
    }
  }

  // Inflates the first entry with this exact name, or returns nullopt if there is none; a leading
  // slash is ignored. Every call reads and charges the part anew, so callers fetch each part once.
  std::optional<std::string> Part(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const auto& entries = zip_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name != path) continue;
      // What is left of the budget for all parts together. Unlike the other limits, a max_bytes of
      // 0 does not mean unlimited: any part with content is then refused.
      int64_t allowance = std::max<int64_t>(0, limits_.max_bytes - consumed_);
      if (limits_.max_ratio > 0) {
        uint64_t compressed = std::max<uint64_t>(1, entries[i].compressed_size);
        uint64_t ratio = static_cast<uint64_t>(limits_.max_ratio);
        // The division guards the product against overflow. With a ratio of 200, a part of 100
        // compressed bytes would get 20000, which the next line raises to 65536, so that small,
        // very repetitive parts are not refused.
        uint64_t by_ratio = compressed > UINT64_MAX / ratio ? UINT64_MAX : compressed * ratio;
        by_ratio = std::max<uint64_t>(by_ratio, 65536);
        if (by_ratio < static_cast<uint64_t>(allowance)) allowance = static_cast<int64_t>(by_ratio);
      }
      std::string bytes;
      try {
        bytes = zip_->Read(i, static_cast<uint64_t>(allowance));
      } catch (const Error& e) {
        throw Invalid(e);
      }
      // Read is given the allowance as its bound, and a result longer than that shows that the
      // part did not fit.
      if (static_cast<int64_t>(bytes.size()) > allowance) {
        throw TooLarge("part " + std::string(path));
      }
      consumed_ += static_cast<int64_t>(bytes.size());
      return bytes;
    }
    return std::nullopt;
  }

  // A missing relationships part counts as an empty list, so that callers fall back on the usual
  // paths.
  std::vector<Rel> Rels(std::string_view path) {
    auto doc = Part(path);
    if (!doc) return {};
    RelsHandler h;
    ParsePart(*doc, h);
    return std::move(h.rels);
  }

  std::string WorkbookPath() {
    for (const Rel& r : Rels("_rels/.rels")) {
      std::string_view type = r.type;
      // Only the end of the type is compared, so the namespace in front of it does not matter.
      if (type.size() >= 15 && type.substr(type.size() - 15) == "/officeDocument") {
        std::string_view target = r.target;
        if (!target.empty() && target.front() == '/') target.remove_prefix(1);
        return std::string(target);
      }
    }
    return "xl/workbook.xml";
  }

  // For "xl/workbook.xml" the relationships are looked up in "xl/_rels/workbook.xml.rels", and a
  // target "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". A target with a leading
  // slash is taken from the package root instead. If no relationship has the sheet's id, the usual
  // name is tried.
  std::string FirstSheetPath() {
    std::string wb = WorkbookPath();
    auto doc = Part(wb);
    if (!doc) throw Invalid("missing workbook");
    WorkbookHandler h;
    ParsePart(*doc, h);
    if (h.sheet_ids.empty()) throw Invalid("no sheet");
    const std::string& rid = h.sheet_ids.front();
    std::string dir = PathDir(wb);
    for (const Rel& r : Rels(PathJoin({dir, "_rels", PathBase(wb) + ".rels"}))) {
      if (r.id != rid) continue;
      if (!r.target.empty() && r.target.front() == '/') return r.target.substr(1);
      return PathJoin({dir, r.target});
    }
    return PathJoin({dir, "worksheets/sheet1.xml"});
  }

  std::vector<std::string> SharedStrings() {
    auto doc = Part("xl/sharedStrings.xml");
    if (!doc) return {};
    // Uses the cell limit for the strings as well; the handler stops storing beyond it but goes on
    // counting, so the error can name the full number.
    SharedStringsHandler h(limits_.max_cells);
    ParsePart(*doc, h);
    if (limits_.max_cells > 0 && h.count > limits_.max_cells) {
      throw TooLarge(fmt::format("{} shared strings", h.count));
    }
    return std::move(h.items);
  }

  std::vector<bool> DateStyles() {
    auto doc = Part("xl/styles.xml");
    if (!doc) return {};
    StylesHandler h;
    ParsePart(*doc, h);
    std::vector<bool> out;
    for (int64_t id : h.xfs) {
      // These built-in ids count as dates without a look at their code. Others need a numFmt entry
      // in the file whose code passes IsDateFormat.
      bool date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
      if (!date) {
        auto it = h.formats.find(id);
        date = it != h.formats.end() && internal::IsDateFormat(it->second);
      }
      out.push_back(date);
    }
    return out;
  }

  std::vector<std::vector<std::string>> Sheet(std::string_view path,
                                              const std::vector<std::string>& shared,
                                              const std::vector<bool>& dates) {
    auto doc = Part(path);
    if (!doc) throw Invalid("missing worksheet");
    // Limits the row index separately, because max_cells counts cells and not the empty rows that
    // a gap creates: a single row with a huge r would otherwise make resize allocate them all.
    const int64_t bound =
        limits_.max_cells >= 1 && limits_.max_cells <= kMaxRows ? limits_.max_cells : kMaxRows;
    std::vector<std::vector<std::string>> rows;
    int64_t next = 0;
    int64_t cells = 0;
    SheetHandler h([&](RowIn& in) {
      // A row without a number, or with one below 1, follows the previous row. Numbers must rise:
      // after row 3, next is 3, so r="6" gives index 5 and two empty rows before it, while r="2"
      // is refused.
      int64_t index = in.r >= 1 ? in.r - 1 : next;
      if (index < next || index > bound) throw Invalid(fmt::format("row {}", in.r));
      rows.resize(static_cast<size_t>(index));
      std::vector<std::string> out;
      int col = 0;
      for (CellIn& c : in.cells) {
        // Without a reference the cell stands right after the previous one.
        int at = col;
        if (!c.r.empty()) {
          if (!internal::ColIndex(c.r, at) || at < col || at > kMaxColumn) {
            throw Invalid("cell " + Quote(c.r));
          }
        }
        // Skipped columns are charged like cells since they take up space in the row: a first cell
        // "D1" adds 4 and is preceded by three empty strings. The check comes before the resize,
        // so nothing is allocated beyond the limit.
        int64_t add = at - col + 1;
        if (limits_.max_cells > 0 && cells + add > limits_.max_cells) {
          throw TooLarge(fmt::format("more than {} cells", limits_.max_cells));
        }
        cells += add;
        out.resize(static_cast<size_t>(at));
        out.push_back(Value(c, shared, dates));
        col = at + 1;
      }
      while (!out.empty() && out.back().empty()) out.pop_back();
      rows.push_back(std::move(out));
      next = index + 1;
    });
    ParsePart(*doc, h);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

 private:
  // Turns a cell into text by its type. Types not named here, such as formula strings and errors,
  // give their trimmed v as it stands.
  static std::string Value(CellIn& c, const std::vector<std::string>& shared,
                           const std::vector<bool>& dates) {
    if (c.t == "b") {
      if (!c.has_v) return "";
      return TrimSpace(c.v) == "1" ? "TRUE" : "FALSE";
    }
    if (c.t == "s") {
      if (!c.has_v) return "";
      std::string_view v = TrimSpace(c.v);
      int64_t idx = -1;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), idx);
      // The whole text must be a number within the list, so a bad index is reported as a fault of
      // the file and never reads outside the vector.
      if (v.empty() || ec != std::errc() || p != v.data() + v.size() || idx < 0 ||
          static_cast<uint64_t>(idx) >= shared.size()) {
        throw Invalid("shared string " + Quote(c.v));
      }
      return shared[static_cast<size_t>(idx)];
    }
    if (c.t == "inlineStr") return c.has_is ? c.is.String() : "";
    if (!c.has_v) return "";
    std::string text(TrimSpace(c.v));
    // Only numbers can be dates. A style index outside the list, as when the workbook has no
    // styles part, leaves the number as it is.
    if ((c.t.empty() || c.t == "n") && c.s >= 0 && static_cast<uint64_t>(c.s) < dates.size() &&
        dates[static_cast<size_t>(c.s)]) {
      std::string iso;
      // A value that is no valid serial, such as the time 0.5, falls through and is returned as
      // its text.
      if (internal::SerialToISO(text, iso)) return iso;
    }
    return text;
  }

  Limits limits_;
  std::optional<zip::Reader> zip_;
  int64_t consumed_ = 0;
};

}  // namespace

namespace internal {

// Works on the lower-case code without its quoted parts, so the d in 0 "days" does not count. True
// for d together with m, or for yy: "dd/mm/yyyy" and "mmm yy" are dates, "mm:ss" is not. Square
// brackets without a d, as in "[h]:mm", mark a duration.
bool IsDateFormat(std::string_view code) {
  std::string lower = LowerUnicode(code);
  std::string rest;
  bool quoted = false;
  for (char c : lower) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted) rest.push_back(c);
  }
  size_t open = rest.find('[');
  bool bracketed = open != std::string::npos && rest.find(']', open + 1) != std::string::npos;
  bool has_d = rest.find('d') != std::string::npos;
  if (bracketed && !has_d) return false;
  return (has_d && rest.find('m') != std::string::npos) || rest.find("yy") != std::string::npos;
}

// Reads the letters as a number in base 26 with A as 1, then subtracts 1: "AA" is 27 and gives 26,
// "XFD" is 16384 and gives 16383. Testing the limit in the loop also keeps long input from
// overflowing. Only capitals count, and what follows must be digits, though their value is not
// used. `col` is left alone on failure.
bool ColIndex(std::string_view ref, int& col) {
  size_t i = 0;
  int64_t value = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
    value = value * 26 + (ref[i] - 'A' + 1);
    if (value > 16384) return false;
    ++i;
  }
  if (i == 0) return false;
  for (size_t j = i; j < ref.size(); ++j) {
    if (ref[j] < '0' || ref[j] > '9') return false;
  }
  col = static_cast<int>(value - 1);
  return true;
}

// The part from the decimal point on, the time of day, is cut off: "45000.75" gives 2023-03-15.
// The upper limit 2958465 is 9999-12-31. `out` is set only on success.
bool SerialToISO(std::string_view text, std::string& out) {
  std::string_view whole = text.substr(0, text.find('.'));
  std::string_view digits = whole;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return false;
  if (n < 1 || n > 2958465) return false;
  // Counting from 1899-12-30 makes up for the 29 February 1900 that the spreadsheet calendar
  // contains but which never existed; serial 61 thus gives 1900-03-01.
  out = calendar::Date::FromCivil(1899, 12, 30).AddDays(n).String();
  return true;
}

}  // namespace internal

// One Reader serves the whole call, so the parts share a single byte budget in the order they are
// read here.
std::vector<std::vector<std::string>> ReadFirstSheet(std::string_view data, const Limits& limits) {
  Reader r(data, limits);
  std::string path = r.FirstSheetPath();
  std::vector<std::string> shared = r.SharedStrings();
  std::vector<bool> dates = r.DateStyles();
  return r.Sheet(path, shared, dates);
}

}  // namespace vorlo::xlsx
