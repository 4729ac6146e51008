/*
 * Draws a number in two statements: an insert that creates the series row if missing, then an
 * update that advances it and returns the value before the step.
 */
#include "store/numbering.h"

#include <string>

#include "store/db/errors.h"

namespace vorlo::store {

int64_t NextNumber(const Context& ctx, Runner& runner, const MarinaScope& scope, int year,
                   std::string_view series) {
  try {
    // A series that has never drawn stands for next number 1; an existing row stays as it is.
    runner.Exec(ctx,
                "INSERT INTO number_sequences (marina_id, series, year, next_number) "
                "VALUES (?, ?, ?, 1) ON CONFLICT DO NOTHING",
                {scope.ID(), std::string(series), year});
  } catch (const Error& e) {
    throw errors::Wrap("number sequence seed", e);
  }
  std::optional<Row> row;
  try {
    // The row holds the number to hand out next, so RETURNING subtracts the step just made: a
    // fresh row goes from 1 to 2 and yields 1.
    row = runner.QueryRow(ctx,
                          "UPDATE number_sequences SET next_number = next_number + 1 "
                          "WHERE marina_id = ? AND series = ? AND year = ? "
                          "RETURNING next_number - 1",
                          {scope.ID(), std::string(series), year});
  } catch (const Error& e) {
    throw errors::Wrap("number sequence next", e);
  }
  if (!row) throw errors::Wrap("number sequence next", Error(kErrNotFound));
  return row->Int(0);
}

}  // namespace vorlo::store
