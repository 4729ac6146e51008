/*
 * Keeps berth right transfers in their table and reads the price rules their takeover fee is based
 * on. One column list serves both the insert and the reads, and a shorter one names what an update
 * may change; values and scan positions follow these lists by order alone. Inserts and updates
 * work on the caller's object and adjust it to match the stored row. Single reads, pages and
 * updates share the internal query helpers, while the two lookups at the end run their own
 * statements.
 */
#include "store/right_transfers.h"

#include "store/db/errors.h"
#include "store/identity_sql.h"
#include "store/rights_sql.h"

namespace vorlo::store {
namespace {

// The order matters: ScanTransfer reads by index and InsertRightTransfer passes its values in the
// same sequence. "status" is index 11, for instance, so a column put in before it shifts every
// later index in both places.
constexpr std::string_view kTransferColumns[] = {
    "id",           "marina_id",          "right_id",          "effective_on",
    "to_holders",   "declared_price_cents", "takeover_item_id", "takeover_fee_cents",
    "requirement_policy", "requirement_issues", "fees_policy",   "status",
    "new_right_id", "document_id",        "signature_request_id", "completed_at",
    "cancelled_at", "created_by_user_id", "version",           "created_at",
    "updated_at"};
// What isn't named here, such as the holders, the effective day and the fee, stays as inserted.
// The value list in UpdateRightTransfer must keep this order.
constexpr std::string_view kTransferWritten[] = {
    "status",       "requirement_issues", "new_right_id", "document_id",
    "signature_request_id", "completed_at", "cancelled_at", "updated_at"};

RightTransfer ScanTransfer(const Row& r) {
  RightTransfer t;
  t.id = r.Text(0);
  t.marina_id = r.Text(1);
  t.right_id = r.Text(2);
  t.effective_on = r.DateAt(3);
  t.to_holders = r.JsonAt(4);
  // Kept optional so that no declared price stays distinct from a price of 0.
  t.declared_price_cents = r.OptInt(5);
  t.takeover_item_id = r.Text(6);
  t.takeover_fee_cents = r.Int(7);
  t.requirement_policy = r.Text(8);
  t.requirement_issues = r.JsonAt(9);
  t.fees_policy = r.Text(10);
  t.status = r.Text(11);
  t.new_right_id = r.Text(12);
  t.document_id = r.Text(13);
  t.signature_request_id = r.Text(14);
  t.completed_at = r.TimeAt(15);
  t.cancelled_at = r.TimeAt(16);
  t.created_by_user_id = r.Text(17);
  t.version = r.Int(18);
  t.created_at = r.TimeAt(19);
  t.updated_at = r.TimeAt(20);
  return t;
}

}  // namespace

void InsertRightTransfer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RightTransfer& t) {
  // The scope decides the marina and overwrites whatever the caller had set. The id, version and
  // both timestamps are taken from the caller as they are.
  t.marina_id = scope.ID();
  runner.Exec(ctx, Insert("right_transfers", kTransferColumns,
                          {t.id, t.marina_id, t.right_id, t.effective_on, t.to_holders,
                           t.declared_price_cents, Value::OrNull(t.takeover_item_id),
                           t.takeover_fee_cents, t.requirement_policy, t.requirement_issues,
                           t.fees_policy, t.status, Value::OrNull(t.new_right_id),
                           Value::OrNull(t.document_id), Value::OrNull(t.signature_request_id),
                           Value::OrNull(t.completed_at), Value::OrNull(t.cancelled_at),
                           Value::OrNull(t.created_by_user_id), t.version, t.created_at,
                           t.updated_at}));
}

RightTransfer GetRightTransfer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                               std::string_view id) {
  if (!ValidID(id)) throw Error(kErrNotFound);
  Statement s = Select(kTransferColumns, "right_transfers");
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  return internal::QueryOne(ctx, runner, s, ScanTransfer);
}

void UpdateRightTransfer(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         RightTransfer& t, int64_t expected) {
  internal::VersionedUpdate(
      ctx, runner, scope, expected, "right_transfers", t.id, kTransferWritten,
      {t.status, t.requirement_issues, Value::OrNull(t.new_right_id), Value::OrNull(t.document_id),
       Value::OrNull(t.signature_request_id), Value::OrNull(t.completed_at),
       Value::OrNull(t.cancelled_at), t.updated_at});
  // Reached only when the update didn't throw, so after a failure the caller's object still
  // carries its old version. After a success it can be passed on to a further update.
  t.version = expected + 1;
}

Page<RightTransfer> ListRightTransfers(const Context& ctx, Runner& runner,
                                       const MarinaScope& scope, const TransferFilter& filter,
                                       int64_t limit, std::string_view cursor) {
  std::string after = DecodeCursor(cursor);
  int n = ClampLimit(limit);
  Statement s = Select(kTransferColumns, "right_transfers");
  s.Where("marina_id = ?", {scope.ID()});
  if (!filter.right_id.empty()) {
    // A malformed right id can't match a row, so the list is simply empty, whereas
    // GetRightTransfer throws for a malformed id.
    if (!ValidID(filter.right_id)) return {};
    s.Where("right_id = ?", {filter.right_id});
  }
  if (!filter.status.empty()) s.Where("status = ?", {filter.status});
  if (!after.empty()) s.Where("id > ?", {after});
  // Asks for one row more than the page holds: with a limit of 50 it reads up to 51, and the extra
  // row tells PageOf that more follow. Ordering by id is what makes the "id > ?" of the cursor
  // continue without gaps or repeats.
  s.Add(" ORDER BY id LIMIT ?", {n + 1});
  return PageOf(internal::QueryAll(ctx, runner, s, ScanTransfer), n,
                [](const RightTransfer& t) { return t.id; });
}

std::map<std::string, std::string> CompletedTransfersOfRights(
    const Context& ctx, Runner& runner, const MarinaScope& scope,
    const std::vector<std::string>& right_ids) {
  std::map<std::string, std::string> out;
  std::vector<std::string> valid = ValidIDs(right_ids);
  // Returns before the query because an empty IN list has nothing to match. Rights that didn't
  // come from a completed transfer are absent from the map, not mapped to an empty string.
  if (valid.empty()) return out;
  runner.QueryEach(ctx,
                   Statement("SELECT new_right_id, id FROM right_transfers WHERE marina_id = ? "
                             "AND status = 'completed' AND new_right_id IN (?)",
                             {scope.ID(), internal::IDList(valid)}),
                   [&](const Row& r) { out[r.Text(0)] = r.Text(1); });
  return out;
}

std::vector<JSON> ItemBaseRuleBodies(const Context& ctx, Runner& runner,
                                     const MarinaScope& scope, std::string_view item_id,
                                     calendar::Date day) {
  if (!ValidID(item_id)) throw Error(kErrNotFound);
  std::vector<JSON> out;
  // Both ends of a list's validity count, so a list starting or ending on the day itself is
  // included. Several lists may overlap; their rules all come back, and none at all gives an empty
  // vector.
  runner.QueryEach(
      ctx,
      Statement("SELECT r.body FROM price_rules AS r JOIN price_lists AS l ON l.id = "
                "r.price_list_id WHERE r.marina_id = ? AND r.item_id = ? AND r.stage = 'base' "
                "AND r.active = ? AND l.status = 'active' AND l.valid_from <= ? AND "
                "l.valid_to >= ? ORDER BY l.valid_from DESC, r.seq",
                {scope.ID(), item_id, true, day, day}),
      [&](const Row& r) { out.push_back(r.JsonAt(0)); });
  return out;
}

}  // namespace vorlo::store
