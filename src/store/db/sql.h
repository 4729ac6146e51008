// Lexical helpers over SQL text. Each one looks only at code: string literals ('...' and
// PostgreSQL's E'...'), quoted identifiers ("..." and SQLite's `...` and [...]), PostgreSQL
// dollar-quoted bodies ($$...$$, $tag$...$tag$) and comments (-- and /* */) are skipped, so a
// "?" or ";" or the word "returning" inside them means nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/db/runner.h"
#include "store/db/value.h"

namespace vorlo::store {

// A statement ready for an engine: the text with its placeholders in the engine's form and
// the flat argument list.
struct BoundStatement {
  std::string sql;
  std::vector<Value> args;
};

// Rewrites the `?` placeholders of `sql` for `kind`: "$1", "$2", ... on PostgreSQL, "?" on
// SQLite; a List argument expands into one placeholder per element ("NULL" for an empty list,
// so `IN (?)` matches nothing). With no arguments the text is returned unchanged, so a
// statement without parameters may use PostgreSQL's own "?" operators. A placeholder count that
// differs from the argument count is a programming error (Panic).
BoundStatement Bind(Kind kind, std::string_view sql, std::span<const Value> args);
// Whether Bind hands the statement on as it is (no arguments, or SQLite without a List
// argument): the caller then runs its own text and arguments instead of Bind's copies of them.
bool BindsUnchanged(Kind kind, std::span<const Value> args);
// Calls `run(sql, args)` with the statement as the engine takes it: the caller's own text and
// arguments where Bind would hand them on unchanged, else Bind's rewritten copies.
template <class Run>
decltype(auto) WithBound(Kind kind, std::string_view sql, std::span<const Value> args, Run&& run) {
  if (BindsUnchanged(kind, args)) return run(sql, args);
  BoundStatement b = Bind(kind, sql, args);
  return run(std::string_view(b.sql), std::span<const Value>(b.args));
}

// Whether the statement has a RETURNING clause: the keyword as a whole word in code.
bool HasReturning(std::string_view sql);

// Splits a script into its statements at the semicolons in code; the pieces are trimmed and
// those holding nothing but blanks and comments are dropped.
std::vector<std::string> SplitStatements(Kind kind, std::string_view sql);

}  // namespace vorlo::store
