/*
 * Builds errors that carry a DBError payload and sorts them into classes by reading that payload
 * back. A classifier fetches the payload through errors::As and branches on the engine, comparing
 * SQLSTATE strings for PostgreSQL and numeric result codes for SQLite. An error without a payload
 * belongs to no class, so MapImmutable returns it unchanged.
 */
#include "store/db/errors.h"

#include <fmt/format.h>

#include "store/db/conn.h"

namespace vorlo::store {
namespace {

// SQLite's extended result codes (sqlite3.h stays in the engine file).
constexpr int kSQLiteBusy = 5;
constexpr int kSQLiteLocked = 6;
constexpr int kSQLiteConstraintForeignKey = 787;
constexpr int kSQLiteConstraintPrimaryKey = 1555;
constexpr int kSQLiteConstraintTrigger = 1811;
constexpr int kSQLiteConstraintUnique = 2067;

// Matched as a substring of the engine's message, so the trigger's text has to contain it for
// MapImmutable to act.
constexpr std::string_view kPriceListGuard = "price_list_immutable";

bool IsPG(const DBError* e) { return e != nullptr && e->engine == DBError::Engine::kPostgres; }
bool IsLite(const DBError* e) { return e != nullptr && e->engine == DBError::Engine::kSQLite; }

}  // namespace

namespace internal {

Error EngineError(DBError info) {
  std::string message = info.engine == DBError::Engine::kPostgres
                            ? fmt::format("ERROR: {} (SQLSTATE {})", info.message, info.sqlstate)
                            : fmt::format("{} ({})", info.message, info.sqlite_code);
  // The text is formatted before this line because info is moved into the payload here.
  return Error(std::move(message)).WithPayload(std::make_shared<const DBError>(std::move(info)));
}

}  // namespace internal

bool IsUniqueViolation(const Error& err) {
  const auto* e = errors::As<DBError>(err);
  // PostgreSQL reports unique and primary-key duplicates under one state, while SQLite has a code
  // for each.
  if (IsPG(e)) return e->sqlstate == "23505";
  return IsLite(e) &&
         (e->sqlite_code == kSQLiteConstraintUnique || e->sqlite_code == kSQLiteConstraintPrimaryKey);
}

bool IsForeignKeyViolation(const Error& err) {
  const auto* e = errors::As<DBError>(err);
  if (IsPG(e)) return e->sqlstate == "23503";
  // Code 1811 is also what a guard trigger produces, so the message text has to tell a foreign-key
  // failure apart.
  return IsLite(e) && (e->sqlite_code == kSQLiteConstraintForeignKey ||
                       (e->sqlite_code == kSQLiteConstraintTrigger &&
                        e->message.find("FOREIGN KEY constraint failed") != std::string::npos));
}

bool IsSerializationFailure(const Error& err) {
  const auto* e = errors::As<DBError>(err);
  if (IsPG(e)) return e->sqlstate == "40001" || e->sqlstate == "40P01";
  if (!IsLite(e)) return false;
  // The low byte of an extended code is its primary code: 517 & 0xff is 5, which counts as busy.
  int primary = e->sqlite_code & 0xff;
  return primary == kSQLiteBusy || primary == kSQLiteLocked;
}

bool IsGuardViolation(const Error& err, std::string_view guard_text) {
  const auto* e = errors::As<DBError>(err);
  if (e == nullptr || e->message.find(guard_text) == std::string::npos) return false;
  if (IsPG(e)) return e->sqlstate == "P0001";
  return e->sqlite_code == kSQLiteConstraintTrigger;
}

bool IsImmutableViolation(const Error& err) { return IsGuardViolation(err, kPriceListGuard); }

Error MapImmutable(const Error& err) {
  if (!IsImmutableViolation(err)) return err;
  return errors::Join(fmt::format("{}: {}", kErrImmutable.text(), err.message()),
                      {Error(kErrImmutable), err});
}

}  // namespace vorlo::store
