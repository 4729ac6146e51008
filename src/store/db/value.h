// Statement arguments and result rows, the same on SQLite and PostgreSQL.
//
// A Value is one argument: NULL, an integer, a real, a text, a byte string, a boolean or a list
// (a list expands an `IN (?)` placeholder into one placeholder per element). Times are written
// as the fixed-width UTC text "YYYY-MM-DD HH:MM:SS.ffffff+00:00", which SQLite compares as
// text in time order and PostgreSQL reads as a timestamptz; dates as "YYYY-MM-DD".
//
// A Row is one result row. Its typed getters read a column by position and convert what the
// engine returned (SQLite's integer/real/text/blob, PostgreSQL's text form of its types): an
// integer from an integer or a decimal text, a boolean from 0/1 or PostgreSQL's boolean, a time
// from the fixed-width text or PostgreSQL's timestamptz text. A column of the wrong kind throws
// "store: column N: ..."; NULL reads as the empty value (0, false, "", zero time, zero date)
// unless the Opt getter is used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "calendar/date.h"

namespace vorlo::store {

class JSON;
class Strings;

class Value {
 public:
  enum class Type { kNull, kInt, kDouble, kText, kBytes, kBool, kList };

  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  Value(int v) : type_(Type::kInt), int_(v) {}
  Value(long v) : type_(Type::kInt), int_(v) {}
  Value(long long v) : type_(Type::kInt), int_(v) {}
  Value(unsigned v) : type_(Type::kInt), int_(v) {}
  Value(unsigned long v) : type_(Type::kInt), int_(static_cast<int64_t>(v)) {}
  Value(unsigned long long v) : type_(Type::kInt), int_(static_cast<int64_t>(v)) {}
  Value(double v) : type_(Type::kDouble), double_(v) {}
  Value(bool v) : type_(Type::kBool), int_(v ? 1 : 0) {}
  Value(const char* v) : type_(Type::kText), text_(v) {}
  Value(std::string_view v) : type_(Type::kText), text_(v) {}
  Value(const std::string& v) : type_(Type::kText), text_(v) {}
  Value(std::string&& v) : type_(Type::kText), text_(std::move(v)) {}
  // The fixed-width UTC text. The zero time is written as it is; use OrNull for an optional
  // column.
  Value(vorlo::Time t);
  // "YYYY-MM-DD"; the zero date is NULL.
  Value(calendar::Date d);
  // An empty JSON document is NULL; otherwise its bytes as text.
  Value(const JSON& j);
  // A JSON array of strings; never NULL (an empty list is "[]").
  Value(const Strings& s);
  template <class T>
  Value(const std::optional<T>& v) : Value(v ? Value(*v) : Value()) {}

  static Value Bytes(std::string_view bytes);
  static Value List(std::vector<Value> elements);
  // NULL for the empty value of an optional column.
  static Value OrNull(std::string_view text);
  static Value OrNull(vorlo::Time t);
  // OrNull that takes the text's storage instead of copying it; `text` is left unspecified.
  static Value TakeOrNull(std::string& text);

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  int64_t int_value() const { return int_; }  // kInt and kBool (0 or 1)
  double double_value() const { return double_; }
  const std::string& text() const { return text_; }  // kText and kBytes
  const std::vector<Value>& list() const { return *list_; }

 private:
  Type type_ = Type::kNull;
  int64_t int_ = 0;
  double double_ = 0;
  std::string text_;
  std::shared_ptr<const std::vector<Value>> list_;
};

// One cell of a result row as the engine gave it, with its own copy of the text.
struct Cell {
  enum class Type { kNull, kInt, kDouble, kText, kBytes };
  Type type = Type::kNull;
  int64_t int_value = 0;
  double double_value = 0;
  std::string text;  // kText and kBytes
};

// One cell as the connection hands it to a row: the text points into the engine's result
// (or into the row's own copy) instead of being copied out of it.
struct Field {
  Cell::Type type = Cell::Type::kNull;
  int64_t int_value = 0;
  double double_value = 0;
  std::string_view text;  // kText and kBytes
};

// A row given to a row callback borrows the engine's result: its texts stay valid only during
// the call, and reading them copies nothing until a getter returns an owned value. A copy of a
// row owns its texts (one buffer for the whole row, shared between further copies), so code
// that keeps rows (Rows, QueryRow) copies them and code that scans them into records does not.
class Row {
 public:
  Row() = default;
  // A row over `fields`, whose texts the caller keeps alive as long as this row is used.
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::span<const Field> fields)
      : columns_(std::move(columns)), fields_(fields) {}
  Row(const Row& other);
  Row& operator=(const Row& other);
  Row(Row&&) noexcept = default;
  Row& operator=(Row&&) noexcept = default;

  size_t size() const { return fields_.size(); }
  const std::string& ColumnName(size_t i) const { return (*columns_)[i]; }
  // A copy of the cell: for code that inspects the engine's kind of value itself.
  Cell cell(size_t i) const;
  const Field& field(size_t i) const;

  bool IsNull(size_t i) const { return field(i).type == Cell::Type::kNull; }
  int64_t Int(size_t i) const;
  double Double(size_t i) const;
  bool Bool(size_t i) const;
  std::string Text(size_t i) const;
  std::string Bytes(size_t i) const;
  vorlo::Time TimeAt(size_t i) const;
  calendar::Date DateAt(size_t i) const;
  JSON JsonAt(size_t i) const;
  Strings StringsAt(size_t i) const;

  std::optional<int64_t> OptInt(size_t i) const;
  std::optional<std::string> OptText(size_t i) const;
  std::optional<vorlo::Time> OptTime(size_t i) const;

 private:
  struct Owned;
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::span<const Field> fields_;
  std::shared_ptr<const Owned> owned_;  // the storage fields_ points into once copied
};

using Rows = std::vector<Row>;

// The fixed-width stored form of an instant: "2024-05-01 09:30:00.000000+00:00".
std::string FormatTime(vorlo::Time t);
// Reads the stored form and PostgreSQL's timestamptz text ("2024-05-01 09:30:00.5+00",
// also with "T", "Z" or another offset, with or without a fraction). Throws
// "store: invalid time %q" for anything else.
vorlo::Time ParseTime(std::string_view text);

}  // namespace vorlo::store
