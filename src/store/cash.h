// The cash desk's data: the registers of a marina (one of them the default once the desk has
// been used), the sessions of a register (opened with a float on a business day, closed with
// the expected and counted amounts by payment method), the cash movements in and out of an open
// session, the sums behind a session's expected cash, and the display names of the users on
// sessions and movements.
//
// Every function runs on the caller's runner (the handle or its transaction) and filters by the
// scope's marina first, except the inserts (whose rows carry their marina) and UserNames (users
// belong to no marina). A closed session and every movement are guarded by triggers: a direct
// change fails in the database with "cash_session_closed" or "insert_only", which is passed on
// unchanged. An id that is not UUID text names no row: reads by it answer kErrNotFound or an
// empty result, and updates refuse it as they refuse a missing row, without a statement.
//
//   CashRegister reg = EnsureDefaultCashRegister(ctx, tx, scope, "Cassa", now);
//   InsertCashSession(ctx, tx, session);        // kErrConflict: the register is already open
//   if (!TouchOpenCashSession(ctx, tx, scope, session.id)) { ... closed meanwhile ... }
//   InsertCashMovement(ctx, tx, movement);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/payments.h"

namespace vorlo::store {

// A row of "cash_registers".
struct CashRegister {
  std::string id;
  std::string marina_id;
  std::string code;  // 1 to 32 characters, unique in the marina, fixed at creation
  std::string name;
  bool active = true;
  bool is_default = false;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CashRegister&) const = default;
};

// A row of "cash_sessions".
struct CashSession {
  std::string id;
  std::string marina_id;
  std::string register_id;
  std::string status = "open";     // "open", "closed"
  std::string opened_by_user_id;   // empty is NULL
  Time opened_at{};
  calendar::Date business_date;
  int64_t float_cents = 0;
  std::string closed_by_user_id;   // empty is NULL
  Time closed_at{};                // zero is NULL
  JSON expected{std::string("{}")};  // payment method → cents
  JSON counted{std::string("{}")};   // payment method → cents
  int64_t difference_cents = 0;
  std::string notes;
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};

  bool operator==(const CashSession&) const = default;
};

// A row of "cash_movements": cash put into ("in") or taken out of ("out") a session.
struct CashMovement {
  std::string id;
  std::string marina_id;
  std::string session_id;
  std::string kind;  // "in", "out"
  int64_t amount_cents = 0;  // above 0
  std::string reason;
  std::string created_by_user_id;  // empty is NULL
  Time created_at{};

  bool operator==(const CashMovement&) const = default;
};

// Conditions of ListCashSessions; an empty text or a zero date means none.
struct CashSessionFilter {
  std::string register_id;
  std::string status;
  calendar::Date from;  // business_date at or after
  calendar::Date to;    // business_date at or before
};

// The sums of one session. Methods without rows are absent (read as 0); every sum is positive.
struct CashTotals {
  std::map<std::string, int64_t> payments_by_method;  // every payment of the session
  std::map<std::string, int64_t> refunds_by_method;   // succeeded refunds and payouts
  int64_t cash_in = 0;
  int64_t cash_out = 0;

  bool operator==(const CashTotals&) const = default;
};

// Registers.

// The marina's default register, created as code "main" with `name` when the marina has none.
// Racing callers all get the same row: a concurrent insert is skipped, and the default is read
// again. kErrNotFound when a register coded "main" exists that is not the default and no default
// exists; an insert error comes back as "default cash register: <cause>".
CashRegister EnsureDefaultCashRegister(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, std::string_view name, Time now);
// The default register; kErrNotFound when there is none.
CashRegister DefaultCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope);
// kErrNotFound for a malformed id (without a statement) or none in the marina.
CashRegister GetCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view id);
// Every register of the marina, the default first, then by code.
std::vector<CashRegister> ListCashRegisters(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope);
// Inserts every column; kErrConflict for a code used in the marina or a second default.
void InsertCashRegister(const Context& ctx, Runner& runner, const CashRegister& reg);
// Saves name, active and default at `expected`; the code never changes. kErrConflict for a
// second default, kErrVersionMismatch when no row changed (stale, missing, foreign). The row's
// version becomes expected + 1.
void UpdateCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        CashRegister& reg, int64_t expected, Time now);
// Takes the default flag from every register but `keep_id` (raising their versions), so that
// UpdateCashRegister can then give it to `keep_id` in the same transaction.
void ClearDefaultCashRegister(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view keep_id, Time now);

// Sessions and movements.

// Inserts every column; kErrConflict when the register already has an open session.
void InsertCashSession(const Context& ctx, Runner& runner, const CashSession& session);
// kErrNotFound for a malformed id (without a statement) or none in the marina.
CashSession GetCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                           std::string_view id);
// The register's open session; kErrNotFound when it has none.
CashSession OpenCashSessionOf(const Context& ctx, Runner& runner, const MarinaScope& scope,
                              std::string_view register_id);
// Register id → id of its open session, for every open session of the marina.
std::map<std::string, std::string> OpenCashSessionIDs(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope);
// Keyset page, newest first; the limit is clamped to 1..200 (0 → 50). kErrInvalidCursor for a
// bad cursor, before any statement.
Page<CashSession> ListCashSessions(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                   const CashSessionFilter& filter, std::string_view cursor,
                                   int64_t limit);
// True while the session is open; on PostgreSQL the caller's transaction then holds the
// session's row lock, so a close in another transaction waits for the movement about to be
// inserted. False for a closed, missing or foreign session.
bool TouchOpenCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                          std::string_view id);
// Closes the open session at `expected` with the row's closing user, expected, counted,
// difference and notes. kErrVersionMismatch when no row changed (closed already, stale,
// missing). On success the row gets status "closed", closed_at and updated_at `now`, version
// expected + 1.
void CloseCashSession(const Context& ctx, Runner& runner, const MarinaScope& scope,
                      CashSession& session, int64_t expected, Time now);
// Inserts every column; database errors (a closed or foreign session, a bad amount) unchanged.
void InsertCashMovement(const Context& ctx, Runner& runner, const CashMovement& movement);
// The session's movements in creation order.
std::vector<CashMovement> ListCashMovements(const Context& ctx, Runner& runner,
                                            const MarinaScope& scope, std::string_view session_id);
// The session's payments and succeeded refunds by method, and its cash in and out, each a
// grouped sum of the database. A sum beyond 64 bits is an error, never a wrapped value. Errors
// are wrapped as "session payments: ", "session refunds: " or "session movements: ".
CashTotals SessionCashTotals(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             std::string_view session_id);
// The session's payments in creation order.
std::vector<Payment> SessionPayments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                                     std::string_view session_id);
// User id → name for the well-formed ids that name a user; no statement when none is
// well-formed.
std::map<std::string, std::string> UserNames(const Context& ctx, Runner& runner,
                                             const std::vector<std::string>& user_ids);

// The session's columns in record order and their scanner, for the row lock of locks.h.
extern const Columns kCashSessionColumns;
CashSession ScanCashSession(const Row& r);

}  // namespace vorlo::store
