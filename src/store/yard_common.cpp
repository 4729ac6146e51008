#include "store/yard_common.h"

#include <fmt/format.h>

#include "base/base64.h"
#include "store/db/errors.h"

namespace vorlo::store::internal {
namespace {

constexpr std::string_view kYardCursorPrefix = "c1:";

}  // namespace

void YardVersionedUpdate(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         int64_t expected_version, std::string_view table,
                         std::string_view key_column, std::string_view key, Columns columns,
                         std::vector<Value> values) {
  Statement s = Update(table, columns, std::move(values));
  s.Add(", version = version + 1");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where(fmt::format("\"{}\" = ?", key_column), {key});
  s.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, s).rows_affected > 0) return;
  Statement count(fmt::format("SELECT COUNT(*) FROM {} WHERE marina_id = ? AND \"{}\" = ?", table,
                              key_column),
                  {scope.ID(), key});
  auto row = runner.QueryRow(ctx, count);
  if (row && row->Int(0) > 0) throw Error(kErrVersionMismatch);
  throw Error(kErrNotFound);
}

void YardVersionedDelete(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         std::string_view table, int64_t expected_version, std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement del = Delete(table);
  del.Where("marina_id = ?", {scope.ID()});
  del.Where("id = ?", {id});
  del.Where("version = ?", {expected_version});
  if (runner.Exec(ctx, del).rows_affected > 0) return;
  Statement get(fmt::format("SELECT 1 FROM {} WHERE marina_id = ? AND id = ?", table),
                {scope.ID(), id});
  if (!runner.QueryRow(ctx, get)) throw Error(kErrNotFound);
  throw Error(kErrVersionMismatch);
}

std::string DecodeCodeCursor(std::string_view cursor) {
  if (cursor.empty()) return {};
  auto bytes = Base64Decode(cursor, kBase64RawURL);
  if (!bytes) throw Error(kErrInvalidCursor);
  std::string raw(bytes->begin(), bytes->end());
  if (raw.size() <= kYardCursorPrefix.size() || !raw.starts_with(kYardCursorPrefix)) {
    throw Error(kErrInvalidCursor);
  }
  return raw.substr(kYardCursorPrefix.size());
}

std::string EncodeCodeCursor(std::string_view code) {
  std::string raw(kYardCursorPrefix);
  raw += code;
  return Base64Encode(raw, kBase64RawURL);
}

}  // namespace vorlo::store::internal

