// The portable value form: JSON values that keep their number literals, the export and import
// conversions, and the time forms an archive accepts.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "base/quote.h"
#include "store/backup/backup.h"

namespace vorlo::store {
namespace {

// Malformed text and nesting beyond the limit both end in this one message, so a caller cannot
// tell them apart by it.
Error InvalidJSON() { return Error("invalid JSON"); }

// Builds a JsonValue tree from nlohmann's SAX events. Integers arrive as numbers, but their
// decimal rendering is their literal (JSON integers have no leading zeros or plus sign); other
// numbers arrive with their literal text.
class TreeBuilder {
 public:
  using number_integer_t = int64_t;
  using number_unsigned_t = uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  // The tree is written straight into *root, which the caller owns and must keep alive and in
  // place while parsing runs.
  TreeBuilder(JsonValue* root, int max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return Put(JsonValue{}); }
  bool boolean(bool v) {
    JsonValue j;
    j.type = JsonValue::Type::kBool;
    j.bool_value = v;
    return Put(std::move(j));
  }
  bool number_integer(int64_t v) { return Number(std::to_string(v)); }
  bool number_unsigned(uint64_t v) { return Number(std::to_string(v)); }
  // Keeping the literal is what lets 1.50 and 2e3 survive unchanged. Integers too large for 64
  // bits are also reported here, so their digits are not rounded through the double.
  bool number_float(double, const std::string& literal) { return Number(literal); }
  bool string(std::string& v) {
    JsonValue j;
    j.type = JsonValue::Type::kString;
    j.text = std::move(v);
    return Put(std::move(j));
  }
  // Binary events arise only in nlohmann's binary formats, not in JSON text; false would stop the
  // parse.
  bool binary(binary_t&) { return false; }
  bool start_object(size_t) { return Open(JsonValue::Type::kObject); }
  bool key(std::string& k) {
    // The key waits here until its value arrives, and Place then moves it into the new member.
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    // The object was already attached to its parent when it was opened, so closing it only makes
    // the parent the innermost container again.
    stack_.pop_back();
    return true;
  }
  bool start_array(size_t) { return Open(JsonValue::Type::kArray); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool Number(std::string literal) {
    JsonValue j;
    j.type = JsonValue::Type::kNumber;
    j.text = std::move(literal);
    return Put(std::move(j));
  }
  // Attaches a value to the innermost open container, or to the root when none is open, and
  // returns its address inside the tree. For {"a":[1]} the object becomes the root, the array
  // becomes its member "a", and 1 goes into that array's items.
  JsonValue* Place(JsonValue v) {
    if (stack_.empty()) {
      *root_ = std::move(v);
      return root_;
    }
    JsonValue* parent = stack_.back();
    if (parent->type == JsonValue::Type::kArray) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    // Members are appended without looking for an equal key, so duplicates stay in input order and
    // the readers decide which one counts. A nested object may overwrite key_ freely, since the
    // outer key has been moved out by then.
    parent->members.emplace_back(std::move(key_), std::move(v));
    return &parent->members.back().second;
  }
  bool Put(JsonValue v) {
    Place(std::move(v));
    return true;
  }
  bool Open(JsonValue::Type type) {
    // The stack size is the number of containers already open, so a limit of 64 admits the 64th
    // and refuses the 65th. Scalars do not count towards the depth.
    if (static_cast<int>(stack_.size()) >= max_depth_) return false;
    JsonValue j;
    j.type = type;
    // The address pushed must be that of the value inside the tree, not of the local j, or the
    // children would be added to an object that is about to vanish.
    stack_.push_back(Place(std::move(j)));
    return true;
  }

  JsonValue* root_;
  int max_depth_;
  std::vector<JsonValue*> stack_;  // pointers stay valid: only the innermost container grows
  std::string key_;
};

// These names end up in error messages that the tests compare word for word, as do those of
// JsonTypeName and ColumnKindName.
std::string_view CellTypeName(Cell::Type type) {
  switch (type) {
    case Cell::Type::kNull:
      return "nil";
    case Cell::Type::kInt:
      return "int64";
    case Cell::Type::kDouble:
      return "float64";
    case Cell::Type::kText:
      return "string";
    case Cell::Type::kBytes:
      return "[]uint8";
  }
  return "unknown";
}

std::string_view JsonTypeName(JsonValue::Type type) {
  switch (type) {
    case JsonValue::Type::kNull:
      return "nil";
    case JsonValue::Type::kBool:
      return "bool";
    case JsonValue::Type::kNumber:
      return "json.Number";
    case JsonValue::Type::kString:
      return "string";
    case JsonValue::Type::kBytes:
      return "[]uint8";
    case JsonValue::Type::kArray:
      return "[]interface {}";
    case JsonValue::Type::kObject:
      return "map[string]interface {}";
  }
  return "unknown";
}

Error Unexpected(std::string_view type_name, ColumnKind kind) {
  return Error(fmt::format("unexpected {} for kind {}", type_name, ColumnKindName(kind)));
}

// Reads exactly n ASCII digits, with no sign or blank allowed, and changes out only on success. It
// checks the length itself, so a caller may use it before knowing how long the text is. Callers
// ask for at most four digits, far from overflowing an int.
bool ReadDigits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

PortableValue Text(std::string s) {
  PortableValue p;
  p.type = PortableValue::Type::kText;
  p.text = std::move(s);
  return p;
}

}  // namespace

std::string_view ColumnKindName(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::kText:
      return "text";
    case ColumnKind::kInt:
      return "int";
    case ColumnKind::kBool:
      return "bool";
    case ColumnKind::kDate:
      return "date";
    case ColumnKind::kTime:
      return "time";
    case ColumnKind::kJSON:
      return "json";
    case ColumnKind::kBytes:
      return "bytes";
  }
  return "text";
}

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
// The noexcept matters: std::vector moves its elements when it grows only if moving cannot throw,
// and otherwise copies them, which here would mean copying whole subtrees.
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue* JsonValue::Find(std::string_view key) const {
  // Searching from the back makes the last of a repeated key win, in step with the sorted output
  // of AppendJsonValue. The pointer leads into this value and is good only while its members are
  // left unchanged.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

JsonValue ParseJsonValue(std::string_view text, int max_depth) {
  JsonValue root;
  TreeBuilder builder(&root, max_depth);
  bool ok = false;
  try {
    // The final true makes the parser insist on the end of the text after the first value, so "{}
    // x" is refused.
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) throw InvalidJSON();
  return root;
}

// Appends to out without clearing it. With sort_keys false, members keep their order and their
// duplicates; with true, every nested object is sorted too. It recurses once per level, so the
// depth limit applied in parsing also bounds the stack used here.
void AppendJsonValue(std::string& out, const JsonValue& value, bool sort_keys) {
  switch (value.type) {
    case JsonValue::Type::kNull:
      out += "null";
      return;
    case JsonValue::Type::kBool:
      out += value.bool_value ? "true" : "false";
      return;
    case JsonValue::Type::kNumber:
      out += value.text;
      return;
    case JsonValue::Type::kString:
      json::AppendString(out, value.text);
      return;
    case JsonValue::Type::kBytes:
      json::AppendString(out, Base64Encode(value.text, kBase64Std));
      return;
    case JsonValue::Type::kArray: {
      out += '[';
      bool first = true;
      for (const JsonValue& item : value.items) {
        if (!first) out += ',';
        first = false;
        AppendJsonValue(out, item, sort_keys);
      }
      out += ']';
      return;
    }
    case JsonValue::Type::kObject: {
      // Indexes are sorted instead of members, because the value is const and copying the members
      // would copy their subtrees.
      std::vector<size_t> order(value.members.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      if (sort_keys) {
        // The sort must be stable, so that equal keys keep their input order and the last one
        // written in the input also stands last here. For {"b":1.50,"a":0,"b":3} the order is 1,
        // 0, 2; entry 0 is then skipped because entry 2 has the same key.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
          return value.members[a].first < value.members[b].first;
        });
      }
      out += '{';
      bool first = true;
      for (size_t k = 0; k < order.size(); ++k) {
        const auto& [key, member] = value.members[order[k]];
        // Sorted output keeps the last of a repeated key, as decoding into a map does.
        if (sort_keys && k + 1 < order.size() && value.members[order[k + 1]].first == key) {
          continue;
        }
        // The comma depends on what has been written, not on k: in {"a":1,"a":2} the entry at k =
        // 0 is skipped, and the one at k = 1 must still go without a comma.
        if (!first) out += ',';
        first = false;
        json::AppendString(out, key);
        out += ':';
        AppendJsonValue(out, member, sort_keys);
      }
      out += '}';
      return;
    }
  }
}

void AppendPortableValue(std::string& out, const PortableValue& value) {
  switch (value.type) {
    case PortableValue::Type::kNull:
      out += "null";
      return;
    case PortableValue::Type::kInt:
      out += std::to_string(value.int_value);
      return;
    case PortableValue::Type::kBool:
      out += value.bool_value ? "true" : "false";
      return;
    case PortableValue::Type::kText:
      json::AppendString(out, value.text);
      return;
    case PortableValue::Type::kJSON:
      // Goes out unescaped, so the text must already be valid JSON; ExportValue ensures that by
      // parsing and rendering the document first.
      out += value.text;
      return;
    case PortableValue::Type::kBytes:
      json::AppendString(out, Base64Encode(value.text, kBase64Std));
      return;
  }
}

BackupTime::BackupTime(std::chrono::sys_time<std::chrono::microseconds> t) {
  using namespace std::chrono;
  // floor, not truncation, keeps nanos from going negative before 1970: a quarter of a second
  // before the epoch becomes seconds = -1 and nanos = 750,000,000.
  seconds = floor<std::chrono::seconds>(t);
  nanos = static_cast<int32_t>((t - seconds).count() * 1000);
}

std::chrono::sys_time<std::chrono::microseconds> BackupTime::Micros() const {
  // Digits below a microsecond are cut, not rounded: 1999 nanoseconds become 1 microsecond.
  return seconds + std::chrono::microseconds(nanos / 1000);
}

BackupTime ParseBackupTime(std::string_view s) {
  using namespace std::chrono;
  auto fail = [&]() { return Error(fmt::format("unparsable time {}", Quote(s))); };
  int y = 0, mo = 0, d = 0;
  // The order of the tests guards the indexing: s[4] and s[7] are read only once the text is known
  // to have ten characters.
  if (!ReadDigits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !ReadDigits(s, 5, 2, mo) ||
      s[7] != '-' || !ReadDigits(s, 8, 2, d)) {
    throw fail();
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok()) throw fail();
  // Whole seconds in 64 bits reach far beyond any four-digit year, so nothing below can wrap.
  sys_seconds t = sys_days(ymd);
  int32_t nanos = 0;
  size_t pos = 10;
  if (s.size() > 10) {
    int h = 0, mi = 0, sec = 0;
    // Again the length is checked before s[13] and s[16] are read. Seconds are required and stop
    // at 59, so a leap second written as 60 is refused.
    if ((s[10] != 'T' && s[10] != ' ') || !ReadDigits(s, 11, 2, h) || s.size() < 19 ||
        s[13] != ':' || !ReadDigits(s, 14, 2, mi) || s[16] != ':' || !ReadDigits(s, 17, 2, sec) ||
        h > 23 || mi > 59 || sec > 59) {
      throw fail();
    }
    t += hours(h) + minutes(mi) + std::chrono::seconds(sec);
    pos = 19;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      int digits = 0;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Stopping at a tenth digit keeps nanos within 999,999,999, which fits an int32; one more
        // multiplication by ten could overflow it.
        if (digits == 9) throw fail();
        nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
        ++pos;
      }
      if (digits == 0) throw fail();
      // Scales a short fraction up to nanoseconds: ".5" is read as 5 with one digit, and eight
      // multiplications make it 500,000,000.
      for (int k = digits; k < 9; ++k) nanos *= 10;
    }
    // The end of the text or a single closing Z means UTC. Anything else must be exactly a sign,
    // hh:mm and the end of the text, so a bare "+00" does not pass here.
    if (pos < s.size() && !(s[pos] == 'Z' && pos + 1 == s.size())) {
      int oh = 0, om = 0;
      if ((s[pos] != '+' && s[pos] != '-') || s.size() != pos + 6 ||
          !ReadDigits(s, pos + 1, 2, oh) || s[pos + 3] != ':' || !ReadDigits(s, pos + 4, 2, om) ||
          oh > 23 || om > 59) {
        throw fail();
      }
      minutes offset = hours(oh) + minutes(om);
      // A positive offset means the local clock is ahead of UTC, so it is subtracted: 10:15+02:00
      // gives 08:15. Offsets are whole minutes, so nanos needs no change.
      t = s[pos] == '+' ? t - offset : t + offset;
    }
  }
  // An offset may carry a time written in year 0001 or 9999 across the calendar's edge.
  constexpr sys_seconds kFirst = sys_days(year(1) / January / 1);
  constexpr sys_seconds kEnd = sys_days(year(10000) / January / 1);
  // The end is exclusive, so the last second of 9999 passes with any fraction.
  // 9999-12-31T23:30:00-01:00 lands in year 10000 and is refused, as is any time left in year
  // 0000.
  if (t < kFirst || t >= kEnd) throw Error(fmt::format("time out of range {}", Quote(s)));
  return BackupTime(t, nanos);
}

std::string FormatBackupTime(BackupTime t) {
  using namespace std::chrono;
  // Rounding down to the day keeps the remaining time of day between 0 and 24 hours for dates
  // before 1970 too.
  sys_days day = floor<days>(t.seconds);
  year_month_day ymd{day};
  hh_mm_ss<std::chrono::seconds> hms(t.seconds - day);
  std::string out = fmt::format(
      "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
      hms.minutes().count(), hms.seconds().count());
  if (t.nanos != 0) {
    // Padding to nine digits keeps the leading zeros that carry the scale: 500 nanoseconds become
    // 000000500 and then "0000005". The trimming below ends because nanos is not zero here.
    std::string frac = fmt::format("{:09d}", t.nanos);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

PortableValue ExportValue(ColumnKind kind, const Cell& cell, Kind engine) {
  PortableValue p;
  // A NULL is exported as null for every kind, before any type check.
  if (cell.type == Cell::Type::kNull) return p;
  // Text and bytes cells both carry their content in cell.text, so the kinds that read text accept
  // either.
  const bool textual = cell.type == Cell::Type::kText || cell.type == Cell::Type::kBytes;
  switch (kind) {
    case ColumnKind::kInt:
      if (cell.type != Cell::Type::kInt) throw Unexpected(CellTypeName(cell.type), kind);
      p.type = PortableValue::Type::kInt;
      p.int_value = cell.int_value;
      return p;
    case ColumnKind::kBool:
      p.type = PortableValue::Type::kBool;
      if (cell.type == Cell::Type::kInt) {
        p.bool_value = cell.int_value != 0;
      } else if (textual) {
        // The spelling must match exactly; any other text, such as "TRUE", counts as false and
        // raises no error.
        p.bool_value = cell.text == "t" || cell.text == "true" || cell.text == "1";
      } else {
        throw Unexpected(CellTypeName(cell.type), kind);
      }
      return p;
    case ColumnKind::kDate:
      // Only the length is checked: the first ten characters are taken as they stand, so
      // "2026-03-01T00:00:00Z" gives "2026-03-01", while the eight of "2026-3-1" are too few.
      if (!textual || cell.text.size() < 10) throw Unexpected(CellTypeName(cell.type), kind);
      return Text(cell.text.substr(0, 10));
    case ColumnKind::kTime: {
      if (!textual) throw Unexpected(CellTypeName(cell.type), kind);
      if (engine == Kind::kPostgres) {
        // PostgreSQL hands its typed timestamp over in its own text form ("+00" offsets).
        try {
          return Text(FormatBackupTime(BackupTime(ParseTime(cell.text))));
        } catch (const Error&) {
          // Fall through to the archive's own forms, which give the error text.
        }
      }
      return Text(FormatBackupTime(ParseBackupTime(cell.text)));
    }
    case ColumnKind::kJSON: {
      if (!textual) throw Unexpected(CellTypeName(cell.type), kind);
      // Parsing and rendering again drops whitespace and refuses broken documents, while key
      // order, repeated keys and literals such as 1.50 are kept.
      JsonValue doc = ParseJsonValue(cell.text);
      p.type = PortableValue::Type::kJSON;
      AppendJsonValue(p.text, doc, false);
      return p;
    }
    case ColumnKind::kBytes:
      if (!textual) throw Unexpected(CellTypeName(cell.type), kind);
      p.type = PortableValue::Type::kBytes;
      p.text = cell.text;
      return p;
    case ColumnKind::kText:
      // Leaves for the switch below, which turns any remaining cell into text. SQLite types
      // values, not columns, so a text column may well hold a number: 42 becomes "42".
      break;
  }
  switch (cell.type) {
    case Cell::Type::kInt:
      return Text(std::to_string(cell.int_value));
    case Cell::Type::kDouble:
      return Text(json::FormatDouble(cell.double_value));
    default:
      return Text(cell.text);
  }
}

// Turns a parsed archive value into one that can be bound to an insert. Null is accepted for every
// kind; otherwise a value of the wrong JSON type breaks out of the switch to the shared error at
// the end.
Value ImportValue(ColumnKind kind, const JsonValue& value) {
  using T = JsonValue::Type;
  if (value.type == T::kNull) return Value();
  switch (kind) {
    case ColumnKind::kInt: {
      if (value.type != T::kNumber) break;
      const std::string& s = value.text;
      int64_t n = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      if (ec == std::errc::result_out_of_range) {
        throw Error(fmt::format("integer out of range {}", Quote(s)));
      }
      // from_chars stops at the first character that is no digit, so the end has to be checked
      // too: for "1.5" it reads 1 and stops at the dot, which makes the literal invalid.
      if (ec != std::errc() || end != s.data() + s.size()) {
        throw Error(fmt::format("invalid integer {}", Quote(s)));
      }
      return Value(static_cast<long long>(n));
    }
    case ColumnKind::kBytes:
      // The base64 string must already have been decoded by the caller into a kBytes value; a
      // plain string is refused.
      if (value.type != T::kBytes) break;
      return Value::Bytes(value.text);
    case ColumnKind::kJSON: {
      std::string text;
      // Any JSON type is accepted here, scalars included. Sorting makes the stored text
      // independent of the order in which the archive lists the keys.
      AppendJsonValue(text, value, true);
      return Value(std::move(text));
    }
    case ColumnKind::kText:
    case ColumnKind::kDate:
      if (value.type != T::kString) break;
      return Value(value.text);
    case ColumnKind::kTime:
      if (value.type != T::kString) break;
      // The column gets microseconds, so a finer fraction in the archive is cut at this point.
      return Value(ParseBackupTime(value.text).Micros());
    case ColumnKind::kBool:
      if (value.type != T::kBool) break;
      return Value(value.bool_value);
  }
  throw Unexpected(JsonTypeName(value.type), kind);
}

}  // namespace vorlo::store
