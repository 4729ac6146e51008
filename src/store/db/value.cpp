/*
 * Turns C++ values into statement parameters and reads the columns of a result row back as C++
 * types. Times, dates, JSON and string lists travel as text. The Row readers get their field
 * through the bounds-checked field(), convert by its type and throw an Error for a type or text
 * they cannot read; NULL gives a zero or empty result, and the Opt readers keep it apart. A row's
 * fields may view text the row does not own, and copying such a row gathers that text into a
 * buffer of its own. FormatTime and ParseTime are the two directions of the stored form of a time.
 */
#include "store/db/value.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/quote.h"
#include "store/db/types.h"

namespace vorlo::store {

Value::Value(vorlo::Time t) : type_(Type::kText), text_(FormatTime(t)) {}

// A date that yields no text leaves the members at their defaults, which is SQL NULL.
Value::Value(calendar::Date d) {
  if (auto text = d.Value()) {
    type_ = Type::kText;
    text_ = std::move(*text);
  }
}

// An empty document becomes NULL, while the document "null" is stored as that text.
Value::Value(const JSON& j) {
  if (!j.empty()) {
    type_ = Type::kText;
    text_ = j.bytes();
  }
}

Value::Value(const Strings& s) : type_(Type::kText), text_(s.Encode()) {}

Value Value::Bytes(std::string_view bytes) {
  Value v;
  v.type_ = Type::kBytes;
  v.text_ = bytes;
  return v;
}

Value Value::List(std::vector<Value> elements) {
  Value v;
  v.type_ = Type::kList;
  // The elements sit behind a shared pointer to a const vector, so copying the pointer copies no
  // element.
  v.list_ = std::make_shared<const std::vector<Value>>(std::move(elements));
  return v;
}

Value Value::OrNull(std::string_view text) { return text.empty() ? Value() : Value(text); }
// The epoch is the zero time, so it is written as NULL here; Value(t) stores it as text.
Value Value::OrNull(vorlo::Time t) { return IsZero(t) ? Value() : Value(t); }
// Moves the text out of the caller's string when it is not empty, so the caller must not rely on
// its content afterwards.
Value Value::TakeOrNull(std::string& text) {
  return text.empty() ? Value() : Value(std::move(text));
}

namespace {

std::string_view CellTypeName(Cell::Type t) {
  switch (t) {
    case Cell::Type::kNull:
      return "NULL";
    case Cell::Type::kInt:
      return "integer";
    case Cell::Type::kDouble:
      return "real";
    case Cell::Type::kText:
      return "text";
    case Cell::Type::kBytes:
      return "bytes";
  }
  return "?";
}

// Reads exactly `n` decimal digits, with no sign or space allowed. The range is checked first, so
// a position at or past the end gives false, and `out` is written only on success.
bool ParseDigits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Storage of a copied row. The views in `fields` point into `text`, so the text must not change
// once they are set.
struct Row::Owned {
  std::vector<Field> fields;
  std::string text;
};

Row::Row(const Row& other) : columns_(other.columns_) {
  // A row that owns its storage is copied by sharing it, and one without fields has nothing to
  // gather. Otherwise the views point at memory this row does not keep alive, so the texts are
  // copied.
  if (other.owned_ != nullptr || other.fields_.empty()) {
    fields_ = other.fields_;
    owned_ = other.owned_;
    return;
  }
  // One buffer for every text of the row: a kept row costs two allocations whatever its
  // width.
  auto owned = std::make_shared<Owned>();
  size_t bytes = 0;
  for (const Field& f : other.fields_) bytes += f.text.size();
  owned->text.reserve(bytes);
  owned->fields.assign(other.fields_.begin(), other.fields_.end());
  for (const Field& f : other.fields_) owned->text.append(f.text);
  size_t at = 0;
  // The views are set once the buffer is complete, so no later append can move it under them.
  // Texts "ab", "" and "cde" make the buffer "abcde", with views at 0 and 2.
  for (Field& f : owned->fields) {
    // An empty view could still point into the source row, so it is reset.
    if (f.text.empty()) {
      f.text = {};
      continue;
    }
    size_t n = f.text.size();
    f.text = std::string_view(owned->text.data() + at, n);
    at += n;
  }
  // Moving the pointer below leaves the vector where it is, so what is taken here stays valid.
  fields_ = owned->fields;
  owned_ = std::move(owned);
}

Row& Row::operator=(const Row& other) {
  // The temporary does the copying and is then move-assigned, so a failed allocation leaves this
  // row as it was.
  if (this != &other) *this = Row(other);
  return *this;
}

const Field& Row::field(size_t i) const {
  // A wrong index is a mistake in the calling code and not in the data, hence a Panic rather than
  // an Error.
  if (i >= fields_.size()) {
    throw Panic(fmt::format("store: column {} of a row with {} columns", i, fields_.size()));
  }
  return fields_[i];
}

// The cell gets its own copy of the text, so it may outlive the row.
Cell Row::cell(size_t i) const {
  const Field& f = field(i);
  Cell c;
  c.type = f.type;
  c.int_value = f.int_value;
  c.double_value = f.double_value;
  c.text.assign(f.text);
  return c;
}

namespace {
// Being noreturn, it lets the readers end with this call and no return value.
[[noreturn]] void CannotRead(const Row& row, size_t i, std::string_view want) {
  throw Error(fmt::format("store: column {} ({}): cannot read {} as {}", i, row.ColumnName(i),
                          CellTypeName(row.field(i).type), want));
}
}  // namespace

int64_t Row::Int(size_t i) const {
  const Field& c = field(i);
  switch (c.type) {
    case Cell::Type::kNull:
      return 0;
    case Cell::Type::kInt:
      return c.int_value;
    case Cell::Type::kText: {
      // PostgreSQL's numeric and other integer-valued types arrive as decimal text.
      int64_t v = 0;
      auto [end, ec] = std::from_chars(c.text.data(), c.text.data() + c.text.size(), v);
      // The whole text must be one number in range: "12" gives 12, while "12.5", "12a" and the
      // empty text end in the error.
      if (ec == std::errc() && end == c.text.data() + c.text.size()) return v;
      break;
    }
    case Cell::Type::kDouble:
      if (c.double_value == static_cast<double>(static_cast<int64_t>(c.double_value))) {
        return static_cast<int64_t>(c.double_value);
      }
      break;
    default:
      break;
  }
  CannotRead(*this, i, "an integer");
}

double Row::Double(size_t i) const {
  const Field& c = field(i);
  switch (c.type) {
    case Cell::Type::kNull:
      return 0;
    case Cell::Type::kInt:
      return static_cast<double>(c.int_value);
    case Cell::Type::kDouble:
      return c.double_value;
    case Cell::Type::kText: {
      // strtod wants a terminated string; the field's text is a view.
      std::string text(c.text);
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      // For an empty text strtod stops at the start, which is also the end, so emptiness needs its
      // own test.
      if (!text.empty() && end == text.c_str() + text.size()) return v;
      break;
    }
    default:
      break;
  }
  CannotRead(*this, i, "a real");
}

bool Row::Bool(size_t i) const {
  const Field& c = field(i);
  switch (c.type) {
    case Cell::Type::kNull:
      return false;
    case Cell::Type::kInt:
      return c.int_value != 0;
    case Cell::Type::kText:
      // Other spellings, such as "yes" or "T", are refused and not guessed.
      if (c.text == "t" || c.text == "true" || c.text == "1") return true;
      if (c.text == "f" || c.text == "false" || c.text == "0") return false;
      break;
    default:
      break;
  }
  CannotRead(*this, i, "a boolean");
}

// NULL and an empty text both give ""; OptText tells them apart.
std::string Row::Text(size_t i) const {
  const Field& c = field(i);
  switch (c.type) {
    case Cell::Type::kNull:
      return {};
    case Cell::Type::kText:
    case Cell::Type::kBytes:
      return std::string(c.text);
    case Cell::Type::kInt:
      return std::to_string(c.int_value);
    case Cell::Type::kDouble:
      return fmt::format("{}", c.double_value);
  }
  return {};
}

std::string Row::Bytes(size_t i) const {
  const Field& c = field(i);
  if (c.type == Cell::Type::kNull) return {};
  if (c.type == Cell::Type::kBytes || c.type == Cell::Type::kText) return std::string(c.text);
  CannotRead(*this, i, "bytes");
}

vorlo::Time Row::TimeAt(size_t i) const {
  const Field& c = field(i);
  if (c.type == Cell::Type::kNull) return {};
  // A number is refused, because nothing here says which unit it would count.
  if (c.type != Cell::Type::kText) CannotRead(*this, i, "a time");
  return ParseTime(c.text);
}

calendar::Date Row::DateAt(size_t i) const {
  const Field& c = field(i);
  switch (c.type) {
    case Cell::Type::kNull:
      return calendar::Date::Scan(std::monostate{});
    case Cell::Type::kInt:
      return calendar::Date::Scan(c.int_value);
    case Cell::Type::kDouble:
      return calendar::Date::Scan(c.double_value);
    default: {
      // As Date::Scan reads a text, without copying it first: a timestamp's day part.
      std::string_view t = c.text;
      // "2024-03-01 10:00:00+00" is cut to "2024-03-01". A long text without T or a space at
      // position 10 goes to the parser whole.
      if (t.size() > 10 && (t[10] == 'T' || t[10] == ' ')) t = t.substr(0, 10);
      return calendar::Parse(t);
    }
  }
}

JSON Row::JsonAt(size_t i) const {
  const Field& c = field(i);
  if (c.type == Cell::Type::kNull) return JSON();
  if (c.type == Cell::Type::kText || c.type == Cell::Type::kBytes) {
    return JSON(std::string(c.text));
  }
  throw Error(fmt::format("store: cannot scan {} into JSON", CellTypeName(c.type)));
}

Strings Row::StringsAt(size_t i) const {
  const Field& c = field(i);
  if (c.type == Cell::Type::kNull) return Strings();
  // Only NULL skips decoding; an empty text reaches Decode and fails there.
  if (c.type == Cell::Type::kText || c.type == Cell::Type::kBytes) {
    return Strings::Decode(std::string(c.text));
  }
  throw Error(fmt::format("store: cannot scan {} into Strings", CellTypeName(c.type)));
}

std::optional<int64_t> Row::OptInt(size_t i) const {
  // Int alone gives 0 for both NULL and a stored 0; testing for NULL first keeps them apart.
  if (IsNull(i)) return std::nullopt;
  return Int(i);
}

std::optional<std::string> Row::OptText(size_t i) const {
  if (IsNull(i)) return std::nullopt;
  return Text(i);
}

std::optional<vorlo::Time> Row::OptTime(size_t i) const {
  if (IsNull(i)) return std::nullopt;
  return TimeAt(i);
}

std::string FormatTime(vorlo::Time t) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the time of day from going negative before 1970: one
  // microsecond before the epoch is 23:59:59.999999 on 1969-12-31.
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<microseconds> hms(t - day);
  const int y = int(ymd.year());
  if (y >= 0 && y <= 9999) {
    // Every stored time goes through here (each audit row and event has three): the digits are
    // written in place rather than through a format string.
    std::string out = "0000-00-00 00:00:00.000000+00:00";
    // Fills `width` places from the last digit back, with leading zeros: put(20, 6, 40) writes
    // 000040. Digits beyond the width would be lost, which is why the year is checked first.
    auto put = [&out](size_t at, size_t width, int64_t v) {
      for (size_t i = at + width; i > at; --i, v /= 10) out[i - 1] = static_cast<char>('0' + v % 10);
    };
    put(0, 4, y);
    put(5, 2, unsigned(ymd.month()));
    put(8, 2, unsigned(ymd.day()));
    put(11, 2, hms.hours().count());
    put(14, 2, hms.minutes().count());
    put(17, 2, hms.seconds().count());
    put(20, 6, hms.subseconds().count());
    return out;
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}+00:00", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

vorlo::Time ParseTime(std::string_view s) {
  using namespace std::chrono;
  auto fail = [&]() -> Error { return Error(fmt::format("store: invalid time {}", Quote(s))); };
  int y, mo, d, h, mi, sec;
  // The length test comes before the first direct index; 19 characters is the shortest form, a
  // time without fraction or offset.
  if (!ParseDigits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !ParseDigits(s, 5, 2, mo) ||
      s[7] != '-' || !ParseDigits(s, 8, 2, d) || (s[10] != ' ' && s[10] != 'T') ||
      !ParseDigits(s, 11, 2, h) || s[13] != ':' || !ParseDigits(s, 14, 2, mi) || s[16] != ':' ||
      !ParseDigits(s, 17, 2, sec)) {
    throw fail();
  }
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() refuses days such as 30 February. Second 60 is let through and carries over in the sum
  // below, so 23:59:60 becomes midnight of the next day.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) throw fail();
  size_t pos = 19;
  int64_t micros = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the sixth are read but not counted: .1234569 gives 123456.
      if (digits < 6) micros = micros * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) throw fail();
    // Scales a short fraction up to microseconds: .5 is read as 5 and becomes 500000.
    for (int k = digits; k < 6; ++k) micros *= 10;
  }
  int64_t offset_seconds = 0;
  if (pos < s.size()) {
    if (s[pos] == 'Z' && pos + 1 == s.size()) {
      pos = s.size();
    } else if (s[pos] == '+' || s[pos] == '-') {
      int sign = s[pos] == '-' ? -1 : 1;
      int oh = 0, om = 0, os = 0;
      // The hours must have two digits; minutes and seconds may follow, as in +02, +02:30 or
      // +02:30:00. `pos` moves only after the digits were found, so it does not pass the end.
      if (!ParseDigits(s, pos + 1, 2, oh)) throw fail();
      pos += 3;
      if (pos < s.size() && s[pos] == ':') {
        if (!ParseDigits(s, pos + 1, 2, om)) throw fail();
        pos += 3;
        if (pos < s.size() && s[pos] == ':') {
          if (!ParseDigits(s, pos + 1, 2, os)) throw fail();
          pos += 3;
        }
      }
      offset_seconds = sign * (oh * 3600 + om * 60 + os);
    }
    // Anything left over, such as " BC", fails the whole text.
    if (pos != s.size()) throw fail();
  }
  // The text gives local time, which is UTC plus the offset, so the offset is subtracted: 12:30 at
  // +02:30 (9000 seconds) is 10:00 UTC.
  auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) + microseconds(micros) -
           seconds(offset_seconds);
  return time_point_cast<microseconds>(t);
}

}  // namespace vorlo::store
