// Blocks: a unit out of service or a skipper's time off over a range of slots. A block holds
// slot rows like a booking, without buffer, so neither can be placed over the other.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/rental/reservation/allocate.h"
#include "domain/rental/reservation/service.h"
#include "store/rental_slots.h"

namespace vorlo::rental::reservation {

namespace {

// Both failures are reported on "to". The length is asked only of a well-formed range, and 366
// days pass while 367 are out of range.
void ValidBlockRange(auth::ValidationError& v, const slots::Range& r) {
  if (!slots::WellFormed(r)) {
    v.Add("to", "invalid");
  } else if (slots::Days(r) > 366) {
    v.Add("to", "out_of_range");
  }
}

bool ValidReason(std::string_view reason) {
  return std::find(std::begin(kBlockReasons), std::end(kBlockReasons), reason) !=
         std::end(kBlockReasons);
}

// The limit counts characters after trimming, so surrounding blanks cost nothing. A note that is
// too long still comes back uncut; callers must reach v.ThrowIfAny() before they store it.
std::string BlockNote(auth::ValidationError& v, std::string_view note) {
  std::string out(TrimSpace(note));
  if (CountRunes(out) > 200) v.Add("note", "too_long");
  return out;
}

// Fetches the row through the store's lock call first and compares versions afterwards, so the
// caller's version is checked against the row this transaction goes on to change. A stale version
// ends in kErrVersionMismatch, and a missing row becomes the auth layer's not-found error.
store::RentalBlock LockedBlock(const Context& ctx, store::Tx& tx,
                               const store::MarinaScope& scope, std::string_view id,
                               int64_t version) {
  store::RentalBlock b;
  try {
    b = store::LockRentalBlock(ctx, tx, scope, id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (b.version != version) throw Error(kErrVersionMismatch);
  return b;
}

// Translates the store's two expected errors into the ones callers of the service know. It returns
// the error instead of throwing it, so the catch block has to throw the result.
Error BlockStoreErr(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  if (errors::Is(e, store::kErrNotFound)) return Error(auth::kErrNotFound);
  return e;
}

}  // namespace

// Locks whichever resource the block is for. A filled unit_id wins and otherwise skipper_id is
// used, which relies on the check in CreateBlock that exactly one of them is set.
void Service::LockTarget(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                         const store::RentalBlock& b) const {
  const bool unit = !b.unit_id.empty();
  try {
    if (unit) {
      store::LockRentalUnit(ctx, tx, scope, b.unit_id);
    } else {
      store::LockRentalSkipper(ctx, tx, scope, b.skipper_id);
    }
  } catch (const Error& e) {
    // A missing row is turned into a validation error on the field that named it. Other store
    // errors pass through unchanged.
    if (!errors::Is(e, store::kErrNotFound)) throw;
    throw auth::MakeValidationError(unit ? "unit_id" : "skipper_id", "not_found");
  }
}

// Records the change twice through the caller's transaction: an audit entry with the block's
// values and a "rental.changed" event. The two are independent, so a null audit does not stop the
// event, and with neither configured nothing is written.
void Service::BlockChanged(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                           const Actor& actor, std::string_view action,
                           const store::RentalBlock& b) const {
  if (d_.audit != nullptr) {
    nlohmann::ordered_json diff = nlohmann::ordered_json::object();
    diff["from_on"] = b.from_on.String();
    diff["to_on"] = b.to_on.String();
    diff["from_slot"] = b.from_slot;
    diff["to_slot"] = b.to_slot;
    diff["reason"] = b.reason;
    // The diff names just the target that is set, while the event below carries both ids, one of
    // them empty.
    if (!b.unit_id.empty()) diff["unit_id"] = b.unit_id;
    if (!b.skipper_id.empty()) diff["skipper_id"] = b.skipper_id;
    d_.audit->Write(ctx, tx,
                    audit::InMarina(scope, actor, action, "rental_block", b.id, diff.dump()));
  }
  if (d_.outbox == nullptr) return;
  event::RentalData data;
  data.change = "block";
  data.entity = "block";
  data.entity_id = b.id;
  data.unit_id = b.unit_id;
  data.skipper_id = b.skipper_id;
  d_.outbox->Write(ctx, tx, scope, "rental.changed", data);
}

std::vector<store::RentalBlock> Service::ListBlocks(const Context& ctx, const Principal& p,
                                                    std::string_view marina,
                                                    const BlockFilter& f) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  return store::ListRentalBlocks(ctx, *d_.db, scope, f.from, f.to, f.unit_id, f.skipper_id);
}

store::RentalBlock Service::CreateBlock(const Context& ctx, const Principal& p,
                                        std::string_view marina, BlockInput in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina);
  auth::ValidationError v;
  // Equal emptiness means that both targets were given or neither was. Either case is refused,
  // because LockTarget and the audit diff expect a single target.
  if (in.unit_id.empty() == in.skipper_id.empty()) v.Add("unit_id", "exactly_one_target");
  if (!ValidReason(in.reason)) v.Add("reason", "invalid");
  std::string note = BlockNote(v, in.note);
  ValidBlockRange(v, in.range);
  // Problems with the target, reason, note and range are gathered first and thrown together,
  // before an id is made or a transaction opened.
  v.ThrowIfAny();
  const Time now = Now();
  store::RentalBlock base;
  base.id = store::NewID();
  base.unit_id = in.unit_id;
  base.skipper_id = in.skipper_id;
  base.from_on = in.range.start.date;
  base.from_slot = in.range.start.slot;
  base.to_on = in.range.end.date;
  base.to_slot = in.range.end.slot;
  base.reason = in.reason;
  base.note = note;
  base.created_by_user_id = p.user_id;
  base.created_at = base.updated_at = now;
  const Actor actor = auth::ActorOf(&p);
  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    // The lambda works on its own copy of base, so every run of it would start from the same
    // values and the same id.
    store::RentalBlock b = base;
    // Locking the target comes first, so an unknown unit or skipper is reported as a field error
    // before the block or its slots are written.
    LockTarget(ctx, tx, scope, b);
    store::InsertRentalBlock(ctx, tx, scope, b);
    InsertBlockTx(ctx, tx, scope, b, now);
    BlockChanged(ctx, tx, scope, actor, "rental_block.create", b);
  });
  return store::GetRentalBlock(ctx, *d_.db, scope, base.id);
}

store::RentalBlock Service::UpdateBlock(const Context& ctx, const Principal& p,
                                        std::string_view marina, std::string_view id,
                                        int64_t version, BlockPatch in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_blocks", id}});
  auth::ValidationError v;
  if (in.reason && !ValidReason(*in.reason)) v.Add("reason", "invalid");
  // An unset note means the patch did not mention it and the stored text stays. A patch with a
  // blank note sets an empty string and so clears it.
  std::optional<std::string> note;
  if (in.note) note = BlockNote(v, *in.note);
  if (in.range) ValidBlockRange(v, *in.range);
  v.ThrowIfAny();
  const Time now = Now();
  const Actor actor = auth::ActorOf(&p);
  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::RentalBlock b = LockedBlock(ctx, tx, scope, id, version);
    // The block is locked before its unit or skipper, here and in DeleteBlock. Keep that order the
    // same, or two transactions could each wait for the other's lock.
    LockTarget(ctx, tx, scope, b);
    if (in.reason) b.reason = *in.reason;
    if (note) b.note = *note;
    if (in.range) {
      const slots::Range& r = *in.range;
      // The slots are touched only if one of the four bounds differs. A patch that repeats the
      // current range still updates the row and reports the change, but skips InsertBlockTx.
      if (r.start.date != b.from_on || r.start.slot != b.from_slot || r.end.date != b.to_on ||
          r.end.slot != b.to_slot) {
        b.from_on = r.start.date;
        b.from_slot = r.start.slot;
        b.to_on = r.end.date;
        b.to_slot = r.end.slot;
        // Runs after the new bounds are in b, since it takes the range from there, and before the
        // block row itself is updated.
        InsertBlockTx(ctx, tx, scope, b, now);
      }
    }
    try {
      store::UpdateRentalBlock(ctx, tx, scope, b, version, now);
    } catch (const Error& e) {
      throw BlockStoreErr(e);
    }
    BlockChanged(ctx, tx, scope, actor, "rental_block.update", b);
  });
  return store::GetRentalBlock(ctx, *d_.db, scope, id);
}

void Service::DeleteBlock(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id, int64_t version) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, {{"rental_blocks", id}});
  const Actor actor = auth::ActorOf(&p);
  d_.db->RunInTx(ctx, [&](const Context& ctx, store::Tx& tx) {
    store::RentalBlock b = LockedBlock(ctx, tx, scope, id, version);
    LockTarget(ctx, tx, scope, b);
    try {
      store::DeleteRentalBlock(ctx, tx, scope, id, version);
    } catch (const Error& e) {
      throw BlockStoreErr(e);
    }
    // The copy read under the lock outlives the deleted row, so the audit entry and event can
    // still describe what was removed.
    BlockChanged(ctx, tx, scope, actor, "rental_block.delete", b);
  });
}

}  // namespace vorlo::rental::reservation
