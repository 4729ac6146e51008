// Changes of an active allocation inside the caller's transaction: conversion of kind and hold
// expiry, truncation, cancellation, a new night range, and the expiry of lapsed holds. Each
// keeps the night rows and the allocation's active releases in step with its range.
#include <algorithm>

#include "domain/auth/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Passed as the limit to ExpiredHoldIDs, so one ExpireHoldsTx call takes on a bounded number of
// holds and a larger backlog needs further calls.
constexpr int64_t kExpireHoldsBatch = 500;

// Orders by resource first, then night, then cell, so the rows of one night stay together with
// their cells ascending.
bool SortedByNightThenCell(const store::OccRow& x, const store::OccRow& y) {
  return std::tie(x.resource, x.night, x.cell) < std::tie(y.resource, y.night, y.cell);
}

}  // namespace

// Locks all the ids first, then converts them one by one. A throw on a later allocation comes
// after earlier ones were written, so the caller's transaction has to roll back as a whole.
void Service::ConvertTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        Time now, std::vector<std::string> ids, std::string_view kind,
                        Time expires_at) const {
  if (ids.empty()) return;
  for (store::Allocation& a : store::LockAllocations(ctx, tx, scope, ids)) {
    if (a.status != "active") {
      throw Error(a.status == "expired" ? kErrHoldExpired : kErrAllocationNotActive);
    }
    // The comparison is strict: a hold that expires exactly at now can still be converted, and a
    // hold with a zero expiry does not lapse here.
    if (a.kind == "hold" && a.expires_at != Time{} && a.expires_at < now) {
      throw Error(kErrHoldExpired);
    }
    // Taken before kind is overwritten, because the resale step below needs to know what the
    // allocation was.
    bool was_hold = a.kind == "hold";
    a.kind = std::string(kind);
    a.expires_at = expires_at;
    // A hold must carry an expiry. For other kinds a zero expires_at is accepted and clears the
    // old one.
    if (a.kind == "hold" && expires_at == Time{}) {
      throw auth::MakeValidationError("expires_at", "required");
    }
    store::UpdateAllocation(ctx, tx, scope, a, a.version, now);
    store::SetRowsKind(ctx, tx, scope, a);
    // Only a hold turning into another kind reaches MarkResold; extending a hold with a new expiry
    // does not.
    if (was_hold && a.kind != "hold") {
      MarkResold(ctx, tx, scope, now, a, store::RowsOfAllocation(ctx, tx, scope, a),
                 a.created_by_user_id);
    }
  }
}

// from is the first night given up. For an allocation of nights 10 to 15, from 13 leaves 10 to 12,
// from 10 or earlier cancels it, and from 16 changes nothing.
void Service::TruncateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         std::string_view allocation_id, Date from) const {
  Time now = NowUTC();
  store::Allocation a = LockActive(ctx, tx, scope, allocation_id);
  if (from > a.last_night) return;
  if (from > a.first_night) {
    TruncateLocked(ctx, tx, scope, a, now, from);
  } else {
    CancelLocked(ctx, tx, scope, now, a, "cancelled");
  }
}

// Same rules for an allocation the caller has already loaded. The caller's object is changed in
// place, so it shows the new last night or status afterwards.
void Service::TruncateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                         store::Allocation& a, Date night, Time now) const {
  if (night > a.last_night) return;
  if (night > a.first_night) {
    TruncateLocked(ctx, tx, scope, a, now, night);
  } else {
    CancelLocked(ctx, tx, scope, now, a, "cancelled");
  }
}

void Service::CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       std::string_view allocation_id, std::string_view status) const {
  // Cancelling deletes every night row, so keeping the status active would leave an active
  // allocation that occupies nothing.
  if (status == "active") throw auth::MakeValidationError("status", "invalid");
  store::Allocation a = LockActive(ctx, tx, scope, allocation_id);
  CancelLocked(ctx, tx, scope, NowUTC(), a, status);
}

void Service::CancelTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       store::Allocation& a, std::string_view status, Time now) const {
  CancelLocked(ctx, tx, scope, now, a, status);
}

void Service::TruncateLocked(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, store::Allocation& a, Time now,
                             Date from) const {
  // The empty upper bound leaves the deletion open-ended, so every row from that night on goes.
  // With nights 10 to 15 and from 13, rows 13, 14 and 15 are removed and last_night becomes 12.
  store::DeleteAllocationRows(ctx, tx, scope, a, from, {});
  ClipReleases(ctx, tx, scope, now, a.id, a.first_night, from.AddDays(-1));
  a.last_night = from.AddDays(-1);
  store::UpdateAllocation(ctx, tx, scope, a, a.version, now);
}

void Service::CancelLocked(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           Time now, store::Allocation& a, std::string_view status) const {
  // Both bounds are empty, so all nights are freed. first_night and last_night stay as they were
  // and still record the range that was cancelled.
  store::DeleteAllocationRows(ctx, tx, scope, a, {}, {});
  a.status = std::string(status);
  store::UpdateAllocation(ctx, tx, scope, a, a.version, now);
}

// Fits the allocation's active releases into first to last, and can only shrink them. With a range
// of 10 to 14, a release of 8 to 11 becomes 10 to 11, one of 15 to 18 is revoked, and one of 11 to
// 12 is left alone.
void Service::ClipReleases(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, Time now,
                           std::string_view allocation_id, Date first, Date last) {
  for (store::Release& r :
       store::ActiveReleasesOf(ctx, tx, scope, {std::string(allocation_id)})) {
    if (r.to_night < first || r.from_night > last) {
      r.status = "revoked";
      r.revoked_at = now;
    } else if (r.from_night < first || r.to_night > last) {
      r.from_night = std::max(r.from_night, first);
      r.to_night = std::min(r.to_night, last);
    } else {
      // A release already inside the range is not written, so only real changes reach
      // UpdateRelease.
      continue;
    }
    store::UpdateRelease(ctx, tx, scope, r, r.version, now);
  }
}

// Keeps a chain of moves in date order: the allocation must start after its active predecessor's
// last night and end before the first night of each active successor.
void Service::CheckChainOrder(const Context& ctx, store::Runner& tx,
                              const store::MarinaScope& scope, const store::Allocation& a,
                              Date first, Date last) {
  if (!a.moved_from_id.empty()) {
    // The catch lets a missing predecessor count as no constraint. Any other Error is rethrown,
    // including one raised inside this try block.
    try {
      store::Allocation prev = store::GetAllocation(ctx, tx, scope, a.moved_from_id);
      if (prev.status == "active" && first <= prev.last_night) {
        throw auth::MakeValidationError("first_night", "before_predecessor");
      }
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  for (const store::Allocation& next : store::ActiveSuccessors(ctx, tx, scope, a.id)) {
    if (next.first_night <= last) throw auth::MakeValidationError("last_night", "after_successor");
  }
}

// Checks the new range first, then frees the nights that fall away, clips the releases, plans the
// nights that are gained and inserts them last. Nights common to both ranges keep their rows.
void Service::ResizeTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       Time now, std::string_view allocation_id, Date first, Date last) const {
  if (last < first) throw auth::MakeValidationError("last_night", "before_first_night");
  store::Allocation a = LockActive(ctx, tx, scope, allocation_id);
  if (a.first_night == first && a.last_night == last) return;
  // A lapsed hold would be reclaimed by its own new nights' insert and end up expired with
  // rows; like a conversion, a resize refuses it until the expiry run has taken it.
  if (a.kind == "hold" && a.expires_at != Time{} && a.expires_at < now) {
    throw Error(kErrHoldExpired);
  }
  // With a contract line, any other active allocation of that line in the new range is refused.
  // With just a vessel, only a direct neighbour in the move chain is refused.
  if (!a.contract_line_id.empty() || !a.vessel_id.empty()) {
    store::AllocationFilter f;
    f.status = "active";
    f.from = first;
    f.to = last;
    if (!a.contract_line_id.empty()) {
      f.contract_line_ids = std::vector<std::string>{a.contract_line_id};
    } else {
      f.vessel_id = a.vessel_id;
    }
    for (const store::Allocation& o : store::ListAllocations(ctx, tx, scope, f)) {
      if (o.id == a.id) continue;
      bool chained = o.moved_from_id == a.id || a.moved_from_id == o.id;
      if (!a.contract_line_id.empty() || chained) {
        throw auth::MakeValidationError("last_night", "overlaps_line");
      }
    }
  }
  // Catches what the overlap test cannot: with a predecessor on nights 10 to 12, a resize to 5 to
  // 8 overlaps nothing but would run ahead of it.
  CheckChainOrder(ctx, tx, scope, a, first, last);
  if (first > a.first_night) {
    store::DeleteAllocationRows(ctx, tx, scope, a, {}, first.AddDays(-1));
  }
  if (last < a.last_night) {
    store::DeleteAllocationRows(ctx, tx, scope, a, last.AddDays(1), {});
  }
  ClipReleases(ctx, tx, scope, now, a.id, first, last);
  SpecInputs in = SpecInputsOf(ctx, tx, scope, a);
  // Releases are read again after clipping, so the plan sees their new ranges.
  engine::AllocSpec spec = SpecOf(a, store::ActiveReleasesOf(ctx, tx, scope, {a.id}));
  std::vector<store::OccRow> added;
  auto plan = [&](Date from, Date to) {
    // An empty stretch means nothing was gained on that side.
    if (to < from) return;
    engine::AllocSpec part = spec;
    part.first = from;
    part.last = to;
    try {
      auto rows = engine::Plan(in.resource.area ? &*in.resource.area : nullptr, in.footprint.loa,
                               in.footprint.beam, part);
      added.insert(added.end(), rows.begin(), rows.end());
    } catch (const Error& e) {
      // Known placement failures are rethrown with this allocation's id; an error without a
      // placement reason passes through unchanged.
      std::string reason = PlacementReasonOf(e);
      if (reason.empty()) throw;
      throw MakePlacementError(reason, a.id);
    }
  };
  // Both calls compare with the old nights, so they must run before a is updated. Going from 10 to
  // 14 to 8 to 16 plans 8 to 9 and 15 to 16; shrinking to 11 to 13 gives two empty stretches;
  // moving to 20 to 22 plans just 20 to 22.
  plan(first, std::min(last, a.first_night.AddDays(-1)));
  plan(std::max(first, a.last_night.AddDays(1)), last);
  a.first_night = first;
  a.last_night = last;
  store::UpdateAllocation(ctx, tx, scope, a, a.version, now);
  // A pure shrink adds no rows and is finished here.
  if (!added.empty()) {
    std::sort(added.begin(), added.end(), SortedByNightThenCell);
    InsertPlan(ctx, tx, scope, a, now, added);
    MarkResold(ctx, tx, scope, now, a, added, "");
  }
}

std::vector<store::Allocation> Service::ExpireHoldsTx(const Context& ctx, store::Runner& tx,
                                                      const store::MarinaScope& scope,
                                                      Time now) const {
  std::vector<std::string> ids = store::ExpiredHoldIDs(ctx, tx, scope, kExpireHoldsBatch, now);
  if (ids.empty()) return {};
  return store::ExpireAllocations(ctx, tx, scope, ids, now);
}

}  // namespace vorlo::occupancy
