// Changes of a right after its creation: title and holders, vessels, ending and cancelling with
// the owner nights and mandates they free, the history of a berth and the map status.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/service.h"
#include "domain/rights/service.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/mandates.h"
#include "store/maps.h"
#include "store/occupancy_reads.h"
#include "store/right_transfers.h"

namespace vorlo::rights {
namespace {

// Locks the right and checks that it is active at the caller's version.
store::BerthRight ChangesLockActive(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, std::string_view id,
                                    int64_t version) {
  store::BerthRight r = store::LockBerthRight(ctx, tx, scope, id);
  // Checked before the status, so a caller with an old copy of a right that has since ended gets a
  // version mismatch, not an invalid transition.
  if (r.version != version) throw Error(kErrVersionMismatch);
  if (r.status != "active") throw Error(kErrInvalidTransition);
  return r;
}

// The right's row written at its version; a stale row is the register's version mismatch.
void ChangesSave(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                 store::BerthRight& r) {
  try {
    store::UpdateBerthRight(ctx, tx, scope, r, r.version);
  } catch (const Error& err) {
    // The store and the register each have an error of this name. Callers of the service get the
    // register's one, the same that ChangesLockActive throws; other errors go on unchanged.
    if (errors::Is(err, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }
}

std::shared_ptr<const event::Payload> ChangesRightsChanged(std::string_view id,
                                                           std::string_view change) {
  auto d = std::make_shared<event::RightsChangedData>();
  d->entity = "right";
  d->entity_id = std::string(id);
  d->change = std::string(change);
  return d;
}

// The allocation is passed as it was before truncation, while from and to give just the freed
// nights, so the event describes what was released and not the whole stay.
std::shared_ptr<const event::Payload> ChangesReleased(const store::Allocation& a,
                                                      calendar::Date from, calendar::Date to,
                                                      std::string_view reason) {
  auto d = std::make_shared<event::OccupancyReleasedData>();
  d->allocation_ids = {a.id};
  d->resource_ids = {a.resource_id};
  d->map_id = a.map_id;
  d->from = from;
  d->to = to;
  d->reason = std::string(reason);
  return d;
}

std::shared_ptr<const event::Payload> ChangesAllocated(const store::Allocation& a) {
  auto d = std::make_shared<event::OccupancyAllocatedData>();
  d->allocation_ids = {a.id};
  d->resource_type = a.resource_type;
  d->resource_ids = {a.resource_id};
  d->map_id = a.map_id;
  d->kind = a.kind;
  d->from = a.first_night;
  d->to = a.last_night;
  return d;
}

// The store answers with a map by right id; a right without active allocations has no entry and
// gives an empty list.
std::vector<store::Allocation> ChangesActiveAllocations(const Context& ctx, store::Runner& tx,
                                                        const store::MarinaScope& scope,
                                                        std::string_view right_id) {
  auto all = store::AllocationsOfRights(ctx, tx, scope, {std::string(right_id)}, true);
  auto it = all.find(std::string(right_id));
  return it == all.end() ? std::vector<store::Allocation>{} : it->second;
}

}  // namespace

// Changes the title, the holders or both; a part missing from the patch stays as it is. The right
// is saved and audited even when the patch is empty, so its version check always applies.
Right Service::UpdateRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view right_id, int64_t version, RightPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthRight r = ChangesLockActive(c, tx, scope, right_id, version);
    const Time now = Now();
    // Created as an object, because a default JSON value would be encoded as null when nothing is
    // patched.
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    if (patch.Title) {
      auth::ValidationError v;
      // Lengths are in bytes. The three title errors are collected and reported together.
      if (patch.Title->Deed.size() > 200) v.Add("title.deed", "too_long");
      if (patch.Title->Number.size() > 64) v.Add("title.number", "too_long");
      if (patch.Title->Notary.size() > 200) v.Add("title.notary", "too_long");
      v.ThrowIfAny();
      r.title = EncodeTitle(*patch.Title);
      data["title"] = true;
    }
    if (patch.Holders) {
      // Shares and customers are checked before the rows are replaced. The new list takes the
      // place of the old one as a whole, so a holder left out of the patch is no longer a holder.
      CheckShares(*patch.Holders);
      std::vector<std::string> ids;
      for (const Share& s : *patch.Holders) ids.push_back(s.CustomerID);
      CheckCustomers(c, tx, scope, ids);
      store::ReplaceRightHolders(c, tx, scope, r.id, HolderRows(*patch.Holders, now));
      data["holders"] = patch.Holders->size();
    }
    r.updated_at = now;
    // Saved after the holders are replaced, but in the same transaction: if the save fails, the
    // old holders come back.
    ChangesSave(c, tx, scope, r);
    Change ch{"right.update", "right", r.id, json::Encode(data), {}};
    ch.Events.emplace_back("rights.changed", ChangesRightsChanged(r.id, "updated"));
    Write(c, tx, scope, p.Actor(), ch);
    return LoadRight(c, tx, scope, &p, r);
  });
}

// Ends the right on a given day. A zero date is refused as missing and does not turn into a
// cancellation.
Right Service::EndRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view right_id, int64_t version, calendar::Date on,
                        std::string_view reason) const {
  return CloseRight(ctx, p, marina_id, right_id, version, on, reason);
}

// The missing date is what makes CloseRight cancel instead of end.
Right Service::CancelRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                           std::string_view right_id, int64_t version,
                           std::string_view reason) const {
  return CloseRight(ctx, p, marina_id, right_id, version, std::nullopt, reason);
}

// Shared by ending and cancelling. It settles the new status and the first day the right no longer
// covers, frees the owner nights and mandates from that day, then saves the right and writes the
// audit entry with its events. All of it is one transaction, so a right is never closed with its
// nights still held.
Right Service::CloseRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                          std::string_view right_id, int64_t version,
                          std::optional<calendar::Date> on, std::string_view reason_in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  const std::string reason(TrimSpace(reason_in));
  auth::ValidationError v;
  if (reason.empty()) v.Add("reason", "required");
  if (reason.size() > 500) v.Add("reason", "too_long");
  if (on && on->IsZero()) v.Add("on", "required");
  v.ThrowIfAny();
  const bool cancel = !on.has_value();

  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthRight r = ChangesLockActive(c, tx, scope, right_id, version);
    const Time now = Now();
    calendar::Date closing;
    std::string action;
    if (cancel) {
      // A cancelled right counts as never used, so everything from its first day is released. Its
      // to_on is kept.
      closing = r.from_on;
      r.status = "cancelled";
      action = "right.cancel";
    } else {
      // The day must fall after from_on and no later than to_on. For a right from 1 January to 31
      // December, 1 January is refused, since no day would remain, while 1 July is accepted and
      // makes 30 June the last day.
      if (!(r.from_on < *on) || r.to_on < *on) throw auth::MakeValidationError("on", "out_of_period");
      closing = *on;
      r.to_on = on->AddDays(-1);
      r.status = "ended";
      action = "right.end";
    }
    auto released = TruncateOwner(c, tx, scope, r.id, closing, "truncate");
    CloseMandatesFrom(c, tx, scope, r.id, closing, now);
    // Cancelling also drops the holder instalments that are still scheduled; ending does not touch
    // instalments here.
    if (cancel) {
      store::HolderInstallmentFilter f;
      f.right_id = r.id;
      f.status = "scheduled";
      std::vector<std::string> ids;
      for (const auto& h : store::AllHolderInstallments(c, tx, scope, f)) ids.push_back(h.id);
      // The number cancelled must match the number listed. If fewer were changed, for instance
      // because one is no longer scheduled, the error undoes the nights and mandates as well.
      if (!ids.empty() &&
          store::CancelHolderInstallments(c, tx, scope, ids, now) != static_cast<int64_t>(ids.size())) {
        throw Error(kErrVersionMismatch);
      }
    }
    r.end_reason = reason;
    r.updated_at = now;
    ChangesSave(c, tx, scope, r);

    nlohmann::ordered_json data;
    data["status"] = r.status;
    data["to_on"] = r.to_on.String();
    Change ch{action, "right", r.id, json::Encode(data), {}};
    // Released nights come before "right.ended", in the order the allocations were cut.
    for (auto& e : released) ch.Events.emplace_back("occupancy.released", std::move(e));
    auto ended = std::make_shared<event::RightData>();
    ended->right_id = r.id;
    ended->berth_id = r.berth_id;
    ended->kind = r.kind;
    ended->from = r.from_on;
    ended->to = r.to_on;
    // Sent for a cancelled right too. The event carries the period but no status; the audit data
    // above holds "ended" or "cancelled".
    ch.Events.emplace_back("right.ended", ended);
    Write(c, tx, scope, p.Actor(), ch);
    return LoadRight(c, tx, scope, &p, r);
  });
}

// Cuts the right's active allocations so that none reaches first or later, and returns one payload
// per cut for the caller to put in its own change. For nights 10 to 20, first 15 releases 15 to
// 20, first 5 releases all of them, and first 21 skips the allocation.
std::vector<std::shared_ptr<const event::Payload>> Service::TruncateOwner(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    std::string_view right_id, calendar::Date first, std::string_view reason) const {
  std::vector<std::shared_ptr<const event::Payload>> out;
  for (const store::Allocation& a : ChangesActiveAllocations(ctx, tx, scope, right_id)) {
    if (a.last_night < first) continue;
    // An allocation that starts after first is cut at its own first night, so the event never
    // lists nights it did not hold.
    const calendar::Date cut = std::max(first, a.first_night);
    d_.occupancy->TruncateTx(ctx, tx, scope, a.id, cut);
    out.push_back(ChangesReleased(a, cut, a.last_night, reason));
  }
  return out;
}

// Closes the active mandates that reach first or later; those already over by then are left alone.
// For a mandate from day 1 to 30 and first 15, it becomes ended with day 14 as its last. One
// starting on day 15 or later is cancelled and keeps its dates.
void Service::CloseMandatesFrom(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, std::string_view right_id,
                                calendar::Date first, Time now) const {
  auto mandates = store::MandatesOfRights(ctx, tx, scope, {std::string(right_id)});
  if (mandates.empty()) return;
  // Read just for the berth id that the mandate events need.
  store::BerthRight right = store::GetBerthRight(ctx, tx, scope, right_id);
  for (store::ManagementMandate& m : mandates) {
    if (m.status != "active" || m.to_on < first) continue;
    if (m.from_on < first) {
      m.status = "ended";
      m.to_on = first.AddDays(-1);
    } else {
      m.status = "cancelled";
    }
    // The first day without the mandate, also for a cancelled one; MapRightsTx compares against
    // it.
    m.ended_on = first;
    m.updated_at = now;
    store::UpdateMandate(ctx, tx, scope, m, m.version);
    nlohmann::ordered_json data;
    data["status"] = m.status;
    data["to_on"] = m.to_on.String();
    auto e = std::make_shared<event::MandateData>();
    e->mandate_id = m.id;
    e->right_id = m.right_id;
    e->berth_id = right.berth_id;
    e->from = m.from_on;
    e->to = m.to_on;
    Change ch{"mandate.end", "mandate", m.id, json::Encode(data), {}};
    ch.Events.emplace_back("mandate.ended", e);
    // Each mandate gets its own audit entry under the system actor, since it closes as a
    // consequence of the right closing. The user's own action is recorded on the right.
    Write(ctx, tx, scope, audit::SystemActor(), ch);
  }
}

// Replaces the vessels of a right. When the primary vessel changes, the owner nights from the
// chosen night on are given up and allocated again for the new one; earlier nights stay with the
// old vessel. Other vessel changes leave the allocations alone.
Right Service::SetRightVessels(const Context& ctx, const Principal& p, std::string_view marina_id,
                               std::string_view right_id, int64_t version,
                               RightVesselsInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  // Needs its own authorization on top of kRightsManage, and it comes before the transaction so
  // that a refusal locks nothing.
  AuthorizeOverride(ctx, p, marina_id, in.FitOverride);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthRight r = ChangesLockActive(c, tx, scope, right_id, version);
    const Time now = Now();
    const calendar::Date today = Today(c, tx, scope);
    // A zero date means from today. Today itself is allowed, any earlier night is refused.
    const calendar::Date from = in.FromNight.IsZero() ? today : in.FromNight;
    if (from < today) throw auth::MakeValidationError("from_night", "in_the_past");
    // Has to be read before ReplaceRightVessels below, or the new primary would be compared with
    // itself.
    const std::string old_primary = PrimaryOf(c, tx, scope, r.id);
    std::string primary;
    // Also fills in primary, which the comparison on the next line needs.
    auto rows = VesselRows(c, tx, scope, in.Vessels, now, primary);
    const bool changed = primary != old_primary;
    Change ch{"right.vessels", "right", r.id, "", {}};
    if (changed) {
      std::optional<occupancy::FitOverride> ov;
      if (!in.FitOverride.empty()) {
        ov.emplace();
        ov->user_id = p.user_id;
        if (p.kind == auth::kKindAPIKey) ov->api_key_id = p.api_key_id;
        ov->reason = in.FitOverride;
      }
      // For nights 1 to 30 and from 10, nights 10 to 30 are moved. The list was read before the
      // loop began, so the allocations created inside it are not visited.
      for (const store::Allocation& a : ChangesActiveAllocations(c, tx, scope, r.id)) {
        if (a.last_night < from) continue;
        const calendar::Date cut = std::max(from, a.first_night);
        // The old nights are freed before AllocateOwner takes the same ones; the other way round,
        // the right would compete with its own allocation.
        d_.occupancy->TruncateTx(c, tx, scope, a.id, cut);
        auto fresh = AllocateOwner(c, tx, scope, r, primary, cut, a.last_night,
                                   ov ? &*ov : nullptr, p.user_id);
        // The override kept by the new allocation is copied to the primary vessel's row, so both
        // records agree. The rows are stored only after this loop for that reason.
        if (fresh && !fresh->fit_override.empty()) {
          for (auto& row : rows) {
            if (row.is_primary) row.fit_override = fresh->fit_override;
          }
        }
        ch.Events.emplace_back("occupancy.released", ChangesReleased(a, cut, a.last_night, "truncate"));
        // Without a new allocation only the release is announced.
        if (fresh) ch.Events.emplace_back("occupancy.allocated", ChangesAllocated(*fresh));
      }
    }
    // Taken now because rows is moved away on the next line.
    const size_t count = rows.size();
    store::ReplaceRightVessels(c, tx, scope, r.id, std::move(rows));
    r.updated_at = now;
    ChangesSave(c, tx, scope, r);
    nlohmann::ordered_json data;
    data["vessels"] = count;
    data["primary_changed"] = changed;
    data["from_night"] = from.String();
    ch.Data = json::Encode(data);
    ch.Events.emplace_back("rights.changed", ChangesRightsChanged(r.id, "vessels"));
    Write(c, tx, scope, p.Actor(), ch);
    return LoadRight(c, tx, scope, &p, r);
  });
}

// Lists the rights of a berth, each with its completed transfer if there is one. The rights and
// transfers are loaded for the whole berth at once and joined by right id; a right without a
// transfer gets an empty string.
History Service::HistoryTx(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const Principal* p, std::string_view berth_id) const {
  store::Berth berth = store::BerthByID(ctx, r, scope, berth_id);
  auto rows = store::RightsOfBerth(ctx, r, scope, berth.id);
  std::vector<std::string> ids;
  for (const auto& x : rows) ids.push_back(x.id);
  // A berth without rights skips the transfer query and yields a history with no entries.
  auto transfers = ids.empty() ? std::map<std::string, std::string>{}
                               : store::CompletedTransfersOfRights(ctx, r, scope, ids);
  History h{berth.id, berth.code, {}};
  for (Right& right : LoadRights(ctx, r, scope, p, rows)) {
    auto it = transfers.find(right.ID);
    // Copied out before the right is moved into its entry, because the lookup depends on right.ID.
    std::string transfer = it == transfers.end() ? "" : it->second;
    h.Entries.push_back(HistoryEntry{std::move(right), std::move(transfer)});
  }
  return h;
}

History Service::RightHistory(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view berth_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return HistoryTx(c, tx, scope, &p, berth_id);
  });
}

// Needs only the permission to view the map, unlike the other calls here, which ask for
// kRightsManage.
MapRightsResult Service::MapRights(const Context& ctx, const Principal& p,
                                   std::string_view marina_id, std::string_view map_id,
                                   calendar::Date date) const {
  store::MarinaScope scope = auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kMapView);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return MapRightsTx(c, tx, scope, map_id, date);
  });
}

// Gives one status per berth of a map on a date: "marina" without a right, "holder" with one,
// "mandate" when that right is under a mandate on that day. Rights, mandates and unpaid fees are
// each fetched in one go and joined in memory. A zero date means today.
MapRightsResult Service::MapRightsTx(const Context& c, store::Runner& tx,
                                     const store::MarinaScope& scope, std::string_view map_id,
                                     calendar::Date date) const {
  store::Map map = store::GetMap(c, tx, scope, map_id);
  const calendar::Date today = Today(c, tx, scope);
  if (date.IsZero()) date = today;
  store::MapResources res = store::LoadMapResources(c, tx, scope, map.id, false);
  std::vector<std::string> berth_ids;
  for (const auto& b : res.berths) berth_ids.push_back(b.id);
  std::map<std::string, store::BerthRight> by_berth;  // the right starting last wins
  for (auto& r : store::RightsActiveOn(c, tx, scope, date, berth_ids)) {
    auto it = by_berth.find(r.berth_id);
    // With equal start dates the right returned later by the store replaces the earlier one.
    if (it == by_berth.end() || !(r.from_on < it->second.from_on)) by_berth[r.berth_id] = r;
  }
  std::vector<std::string> right_ids;
  for (const auto& [_, r] : by_berth) right_ids.push_back(r.id);
  std::map<std::string, std::string> mandate_of;
  if (!right_ids.empty()) {
    for (const auto& m : store::MandatesOfRights(c, tx, scope, right_ids)) {
      if (m.status == "cancelled") continue;
      // ended_on is the first day without the mandate: with ended_on 15, day 14 still counts and
      // day 15 does not.
      if (m.status == "ended" && !m.ended_on.IsZero() && !(date < m.ended_on)) continue;
      // Both ends of the mandate's period are included.
      if (date < m.from_on || m.to_on < date) continue;
      mandate_of[m.right_id] = m.id;
    }
  }
  // Unpaid fees are looked up as of today, not the requested date, so a map of another day still
  // shows the present fee state.
  auto unpaid = store::RightsWithUnpaidFees(c, tx, scope, today);
  MapRightsResult out{date, {}};
  for (const auto& b : res.berths) {
    // Berths without a right are listed too, with empty ids, so the result has as many items as
    // the map has loaded berths.
    MapRightItem item{b.id, "", "", "marina", false};
    if (auto it = by_berth.find(b.id); it != by_berth.end()) {
      item.RightID = it->second.id;
      item.Status = "holder";
      item.UnpaidFees = unpaid.count(item.RightID) > 0;
      if (auto m = mandate_of.find(item.RightID); m != mandate_of.end()) {
        item.MandateID = m->second;
        item.Status = "mandate";
      }
    }
    out.Items.push_back(std::move(item));
  }
  return out;
}

}  // namespace vorlo::rights
