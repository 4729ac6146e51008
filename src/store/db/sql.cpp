#include "store/db/sql.h"

#include <charconv>
#include <cctype>

#include <fmt/format.h>

#include "base/error.h"

namespace vorlo::store {
namespace {

bool IsIdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Calls on_code(i) for every position of `sql` that is code; returns early when on_code
// returns false.
template <class F>
void ScanCode(Kind kind, std::string_view sql, F&& on_code) {
  const bool pg = kind == Kind::kPostgres;
  const size_t n = sql.size();
  size_t i = 0;
  auto skip_quoted = [&](char close, bool backslash_escapes) {
    // i is at the opening quote.
    ++i;
    while (i < n) {
      if (backslash_escapes && sql[i] == '\\') {
        i += 2;
        continue;
      }
      if (sql[i] == close) {
        if (i + 1 < n && sql[i + 1] == close && close != ']') {
          i += 2;  // doubled quote
          continue;
        }
        ++i;
        return;
      }
      ++i;
    }
  };
  while (i < n) {
    char c = sql[i];
    if (c == '\'') {
      bool escapes = pg && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                     (i < 2 || !IsIdentChar(sql[i - 2]));
      skip_quoted('\'', escapes);
      continue;
    }
    if (c == '"') {
      skip_quoted('"', false);
      continue;
    }
    if (!pg && c == '`') {
      skip_quoted('`', false);
      continue;
    }
    if (!pg && c == '[') {
      skip_quoted(']', false);
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      int depth = 0;
      while (i < n) {
        if (sql[i] == '/' && i + 1 < n && sql[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (sql[i] == '*' && i + 1 < n && sql[i + 1] == '/') {
          --depth;
          i += 2;
          if (depth == 0 || !pg) break;  // SQLite's block comments do not nest
        } else {
          ++i;
        }
      }
      continue;
    }
    if (pg && c == '$' && (i == 0 || !IsIdentChar(sql[i - 1]))) {
      // $tag$ opens a dollar-quoted body; $1 is a parameter.
      size_t j = i + 1;
      if (j < n && !std::isdigit(static_cast<unsigned char>(sql[j]))) {
        while (j < n && IsIdentChar(sql[j])) ++j;
        if (j < n && sql[j] == '$') {
          std::string_view tag = sql.substr(i, j - i + 1);
          size_t end = sql.find(tag, j + 1);
          i = end == std::string_view::npos ? n : end + tag.size();
          continue;
        }
      }
    }
    if (!on_code(i)) return;
    ++i;
  }
}

void AppendPlaceholder(Kind kind, std::string& out, size_t& number) {
  ++number;
  if (kind == Kind::kPostgres) {
    char digits[24];
    digits[0] = '$';
    const auto end = std::to_chars(digits + 1, digits + sizeof digits, number).ptr;
    out.append(digits, end);
  } else {
    out += '?';
  }
}

}  // namespace

bool BindsUnchanged(Kind kind, std::span<const Value> args) {
  if (args.empty()) return true;
  if (kind != Kind::kSQLite) return false;
  for (const Value& v : args) {
    if (v.type() == Value::Type::kList) return false;
  }
  return true;
}

BoundStatement Bind(Kind kind, std::string_view sql, std::span<const Value> args) {
  BoundStatement out;
  if (args.empty()) {
    out.sql = sql;
    return out;
  }
  bool has_list = false;
  for (const Value& v : args) has_list = has_list || v.type() == Value::Type::kList;
  if (kind == Kind::kSQLite && !has_list) {
    // SQLite takes "?" as it is and checks the count itself.
    out.sql = sql;
    out.args.assign(args.begin(), args.end());
    return out;
  }
  out.sql.reserve(sql.size() + 16);
  out.args.reserve(args.size());
  size_t copied = 0;  // sql[0, copied) is in out.sql
  size_t index = 0;   // next argument
  size_t number = 0;  // placeholders written
  ScanCode(kind, sql, [&](size_t i) {
    if (sql[i] != '?') return true;
    out.sql.append(sql.substr(copied, i - copied));
    copied = i + 1;
    if (index >= args.size()) {
      ++index;
      return true;
    }
    const Value& arg = args[index++];
    if (arg.type() != Value::Type::kList) {
      AppendPlaceholder(kind, out.sql, number);
      out.args.push_back(arg);
      return true;
    }
    if (arg.list().empty()) {
      out.sql += "NULL";
      return true;
    }
    for (size_t k = 0; k < arg.list().size(); ++k) {
      if (k > 0) out.sql += ", ";
      AppendPlaceholder(kind, out.sql, number);
      out.args.push_back(arg.list()[k]);
    }
    return true;
  });
  out.sql.append(sql.substr(copied));
  if (index != args.size()) {
    throw Panic(fmt::format("store: statement has {} placeholders for {} arguments: {}", index,
                            args.size(), sql));
  }
  return out;
}

namespace {

// Whether `word` (lower case) occurs anywhere in `text`, in any case: a cheap test that spares
// most statements, which never hold the word, the lexical scan.
bool ContainsFolded(std::string_view text, std::string_view word) {
  const char first_lower = word[0];
  const char first_upper = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (text[i] != first_lower && text[i] != first_upper) continue;
    size_t k = 1;
    while (k < word.size() &&
           std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) {
      ++k;
    }
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

bool HasReturning(std::string_view sql) {
  constexpr std::string_view kWord = "returning";
  if (!ContainsFolded(sql, kWord)) return false;
  bool found = false;
  // SQLite is the only engine whose writes go through the queue, so its lexical rules apply.
  ScanCode(Kind::kSQLite, sql, [&](size_t i) {
    if (i + kWord.size() > sql.size() || (i > 0 && IsIdentChar(sql[i - 1]))) return true;
    for (size_t k = 0; k < kWord.size(); ++k) {
      if (std::tolower(static_cast<unsigned char>(sql[i + k])) != kWord[k]) return true;
    }
    size_t after = i + kWord.size();
    if (after < sql.size() && IsIdentChar(sql[after])) return true;
    found = true;
    return false;
  });
  return found;
}

std::vector<std::string> SplitStatements(Kind kind, std::string_view sql) {
  std::vector<std::string> out;
  size_t start = 0;
  bool has_code = false;
  auto flush = [&](size_t end) {
    if (has_code) {
      std::string_view piece = sql.substr(start, end - start);
      size_t b = piece.find_first_not_of(" \t\r\n");
      size_t e = piece.find_last_not_of(" \t\r\n");
      out.emplace_back(piece.substr(b, e - b + 1));
    }
    has_code = false;
  };
  ScanCode(kind, sql, [&](size_t i) {
    if (sql[i] == ';') {
      flush(i);
      start = i + 1;
    } else if (!std::isspace(static_cast<unsigned char>(sql[i]))) {
      has_code = true;
    }
    return true;
  });
  // A statement may end in a literal or a comment, which ScanCode does not report; the last
  // piece counts when it holds any code.
  flush(sql.size());
  return out;
}

}  // namespace vorlo::store
