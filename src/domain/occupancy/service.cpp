/*
 * Carries out the marina operations on occupancy settings, closures, blocks and releases of nights
 * held under contract. Entry points that take a marina id first turn the principal into an
 * authorized marina scope, and later store calls work through that scope. Writes check their
 * input, then open one transaction in which the rows, an audit entry and an outbox event are
 * written together, so subscribers hear only of changes that belong to the same unit of work.
 * Nights are inclusive ranges, and "today" is the marina's local date, which decides what can
 * still be freed or restored. Callers pass an expected version when changing existing settings,
 * closures, blocks or releases, and a stale one is reported as this domain's version mismatch.
 */
#include "domain/occupancy/service.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "geo/geo_json.h"
#include "domain/event/outbox.h"
#include "domain/occupancy/errors.h"
#include "store/db/errors.h"
#include "store/map_rows.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"

namespace vorlo::occupancy {
namespace {

using calendar::Date;

// Counts nights inclusively, so a block whose first and last night are the same uses up 1 of the
// 400.
constexpr int64_t kMaxBlockNights = 400;
// This limit and the next are in characters as CharCount counts them, not in bytes, so accented
// text gets the same allowance as plain ASCII.
constexpr size_t kMaxReasonChars = 200;
constexpr size_t kMaxReleaseNotesChars = 2000;

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx. "è" is
// stored as C3 A8: C3 is counted, A8 is not, giving 1. The text is not checked for being valid
// UTF-8.
size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Strips only space, tab, newline and carriage return at both ends. Text made up of these alone
// comes back empty, which is how the callers' empty-reason checks also catch blank reasons.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) {
    --e;
  }
  return std::string(s.substr(b, e - b));
}

// Maps the stored row to the domain struct field by field. A new setting has to be added here as
// well as in UpdateSettings, or readers will see its default instead of the stored value.
Settings SettingsOf(const store::OccupancySettings& s) {
  Settings out;
  out.safety_clearance_cm = s.safety_clearance_cm;
  out.waste_threshold_bp = s.waste_threshold_bp;
  out.draft_hold_days = s.draft_hold_days;
  out.desk_hold_hours = s.desk_hold_hours;
  out.quote_validity_days = s.quote_validity_days;
  out.max_segments = s.max_segments;
  out.absent_days_threshold = s.absent_days_threshold;
  out.arrival_grace_minutes = s.arrival_grace_minutes;
  out.default_arrival_time = s.default_arrival_time;
  out.default_departure_time = s.default_departure_time;
  out.reprice_on_move = s.reprice_on_move;
  out.release_policy = s.release_policy;
  out.version = s.version;
  return out;
}

// Writes the entry through the runner it is given. The callers here pass their open transaction,
// which ties the audit entry to the change it describes.
void WriteAudit(const Context& ctx, store::Runner& tx, const audit::Writer& w,
                const store::MarinaScope& scope, const auth::Principal& p, std::string action,
                std::string entity_type, std::string entity_id, std::string diff) {
  audit::Entry e;
  e.organization_id = scope.OrgID();
  e.marina_id = scope.ID();
  e.actor = p.Actor();
  e.action = std::move(action);
  e.entity_type = std::move(entity_type);
  e.entity_id = std::move(entity_id);
  e.diff = std::move(diff);
  w.Write(ctx, tx, e);
}

// Translates the store's version conflict into the occupancy one, so callers handle a single error
// whether the mismatch was found by the store or by a comparison in this service. Other errors
// pass through with their meaning unchanged.
Error VersionMismatchOf(const Error& e) {
  if (errors::Is(e, store::kErrVersionMismatch)) return Error(kErrVersionMismatch);
  return e;
}

}  // namespace

// Accepts exactly "HH:MM" and returns minutes since midnight, or -1 for anything else. "14:30"
// gives 14 * 60 + 30 = 870; "9:30" fails on length and "24:00" on the hour. Since 0 is a valid
// result for "00:00", callers must test for a negative value, not for zero.
int ParseMinutes(std::string_view t) {
  // The length test comes first because the fixed indexes used below are only valid for five
  // characters.
  if (t.size() != 5 || t[2] != ':') return -1;
  for (size_t i : {0, 1, 3, 4}) {
    if (t[i] < '0' || t[i] > '9') return -1;
  }
  int h = (t[0] - '0') * 10 + (t[1] - '0');
  int m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return -1;
  return h * 60 + m;
}

// Does no permission check of its own; the caller must already hold an authorized scope. It
// accepts any runner, so it can read inside a transaction as well as directly on the database.
Settings Service::LoadSettings(const Context& ctx, store::Runner& runner,
                               const store::MarinaScope& scope, Time now) {
  return SettingsOf(store::ContractOccupancySettings(ctx, runner, scope, now));
}

// Gives the calendar date at the marina for the instant now. Near midnight this can differ from
// the UTC date: 23:30 UTC is already the next day in Rome. Comparisons with night ranges must
// therefore use this and not the date of now.
calendar::Date Service::Today(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, Time now) const {
  store::Marina m = store::GetMarina(ctx, runner, scope);
  std::shared_ptr<const calendar::Location> loc;
  try {
    // A marina with no timezone is treated as being in Europe/Rome, while a name that cannot be
    // loaded falls back to UTC, so a bad setting does not stop bookings from being handled.
    loc = calendar::LoadLocation(m.timezone.empty() ? "Europe/Rome" : m.timezone);
  } catch (const Error&) {
    loc = calendar::LoadLocation("UTC");
  }
  return calendar::In(now, loc.get());
}

Settings Service::GetSettings(const Context& ctx, const auth::Principal& p,
                              std::string_view marina_id) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return LoadSettings(ctx, *d_.db, scope, d_.clock->Now());
}

// Replaces the whole set of settings rather than patching it: each editable field is overwritten
// from s, so callers must send the unchanged values too. The version to check comes from
// expected_version; s.version is ignored.
Settings Service::UpdateSettings(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, int64_t expected_version,
                                 const Settings& s) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  auth::ValidationError ve;
  // Both bounds are inclusive. Failures are collected rather than thrown at once, so one response
  // can name all the bad fields; ThrowIfAny must run before the transaction starts.
  auto range = [&](std::string field, int64_t v, int64_t lo, int64_t hi) {
    if (v < lo || v > hi) ve.Add(std::move(field), "out_of_range");
  };
  range("safety_clearance_cm", s.safety_clearance_cm, 0, 300);
  range("waste_threshold_bp", s.waste_threshold_bp, 0, 10000);
  range("draft_hold_days", s.draft_hold_days, 1, 60);
  range("desk_hold_hours", s.desk_hold_hours, 1, 168);
  range("quote_validity_days", s.quote_validity_days, 1, 120);
  range("max_segments", s.max_segments, 0, 2);
  range("absent_days_threshold", s.absent_days_threshold, 1, 365);
  range("arrival_grace_minutes", s.arrival_grace_minutes, 0, 1440);
  if (ParseMinutes(s.default_arrival_time) < 0) ve.Add("default_arrival_time", "invalid");
  if (ParseMinutes(s.default_departure_time) < 0) ve.Add("default_departure_time", "invalid");
  if (s.release_policy != "never" && s.release_policy != "with_consent") {
    ve.Add("release_policy", "invalid");
  }
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    store::OccupancySettings row;
    try {
      row = store::GetOccupancySettings(c, tx, scope);
    } catch (const Error& e) {
      // Only a missing row is recovered from. The defaults are inserted first so that the update
      // below has a row to work on, and the caller's expected_version applies to that fresh row as
      // it does to an existing one.
      if (!errors::Is(e, store::kErrNotFound)) throw;
      row = store::DefaultOccupancySettings(scope.ID(), now);
      store::InsertOccupancySettings(c, tx, scope, row);
    }
    row.safety_clearance_cm = s.safety_clearance_cm;
    row.waste_threshold_bp = s.waste_threshold_bp;
    row.draft_hold_days = s.draft_hold_days;
    row.desk_hold_hours = s.desk_hold_hours;
    row.quote_validity_days = s.quote_validity_days;
    row.max_segments = s.max_segments;
    row.absent_days_threshold = s.absent_days_threshold;
    row.arrival_grace_minutes = s.arrival_grace_minutes;
    row.default_arrival_time = s.default_arrival_time;
    row.default_departure_time = s.default_departure_time;
    row.reprice_on_move = s.reprice_on_move;
    row.release_policy = s.release_policy;
    row.updated_at = now;
    try {
      store::UpdateOccupancySettings(c, tx, scope, row, expected_version);
    } catch (const Error& e) {
      throw VersionMismatchOf(e);
    }
    json::Writer diff;
    diff.BeginObject().Key("version").Int(row.version).EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "occupancy_settings.update", "occupancy_settings",
               scope.ID(), diff.Take());
    // Settings and closure changes share one event name; change tells them apart, with version
    // filled in for settings and closure_id for closures.
    event::OccupancyConfigChangedData data;
    data.version = row.version;
    data.change = "settings";
    d_.outbox->Write(c, tx, scope, "config.occupancy_changed", data);
    return SettingsOf(row);
  });
}

std::vector<store::Closure> Service::ListClosures(const Context& ctx, const auth::Principal& p,
                                                  std::string_view marina_id, Date from,
                                                  Date to) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  return store::ListClosures(ctx, *d_.db, scope, from, to);
}

// Takes the input by value because it normalizes it before use: the reason is trimmed and a
// resource type that does not apply is cleared. The range is inclusive, so equal from and to dates
// make a one-day closure.
store::Closure Service::CreateClosure(const Context& ctx, const auth::Principal& p,
                                      std::string_view marina_id, ClosureInput in) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  in.reason = Trim(in.reason);
  auth::ValidationError ve;
  const std::string& st = in.scope_type;
  // A marina-wide closure must not name a target, since the scope already identifies the marina;
  // the narrower types must name one.
  if (st == "marina") {
    if (!in.scope_id.empty()) ve.Add("scope_id", "not_allowed");
  } else if (st == "map" || st == "group" || st == "structure" || st == "resource") {
    if (in.scope_id.empty()) ve.Add("scope_id", "required");
  } else {
    ve.Add("scope_type", "invalid");
  }
  if (st == "resource") {
    if (in.resource_type != "berth" && in.resource_type != "dynamic_area" &&
        in.resource_type != "land_resource") {
      ve.Add("resource_type", "required");
    }
  } else {
    // For other scope types the resource type has no meaning, so whatever the caller sent is
    // dropped and reaches neither the existence check nor the stored row.
    in.resource_type.clear();
  }
  if (in.reason.empty() || CharCount(in.reason) > kMaxReasonChars) ve.Add("reason", "invalid");
  if (in.to < in.from) ve.Add("to_date", "before_from");
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    // The target is looked up within the caller's scope and inside the transaction, so an id that
    // does not exist there ends as not found before anything is inserted. Marina closures skip
    // this because they have no target id.
    if (st != "marina" &&
        !store::ClosureScopeExists(c, tx, scope, st, in.scope_id, in.resource_type)) {
      throw Error(store::kErrNotFound);
    }
    store::Closure row;
    row.id = store::NewID();
    row.scope_type = st;
    row.scope_id = st == "marina" ? "" : in.scope_id;
    row.resource_type = in.resource_type;
    row.from_date = in.from;
    row.to_date = in.to;
    row.reason = in.reason;
    row.created_by_user_id = p.user_id;
    row.created_at = row.updated_at = now;
    store::InsertClosure(c, tx, scope, row);
    json::Writer diff;
    diff.BeginObject()
        .Key("scope_type").String(row.scope_type)
        .Key("from").String(row.from_date.String())
        .Key("to").String(row.to_date.String())
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "closure.create", "closure", row.id, diff.Take());
    event::OccupancyConfigChangedData data;
    data.closure_id = row.id;
    data.change = "closure";
    d_.outbox->Write(c, tx, scope, "config.occupancy_changed", data);
    return row;
  });
}

void Service::DeleteClosure(const Context& ctx, const auth::Principal& p,
                            std::string_view marina_id, std::string_view closure_id,
                            int64_t expected_version) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kHarborConfigure);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The version check is left to the store's delete. A failure leaves this block by exception,
    // so no audit entry or event is written for a closure that was not removed.
    try {
      store::DeleteClosure(c, tx, scope, closure_id, expected_version);
    } catch (const Error& e) {
      throw VersionMismatchOf(e);
    }
    WriteAudit(c, tx, *d_.audit, scope, p, "closure.delete", "closure", std::string(closure_id),
               "");
    event::OccupancyConfigChangedData data;
    data.closure_id = std::string(closure_id);
    data.change = "closure";
    d_.outbox->Write(c, tx, scope, "config.occupancy_changed", data);
  });
}

// Takes a resource out of use by creating an allocation of kind "block" through AllocateTx, the
// common allocation path, instead of writing rows itself. Both in.from and in.to are blocked
// nights.
AllocationView Service::CreateBlock(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, BlockInput in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  in.reason = Trim(in.reason);
  auth::ValidationError ve;
  if (in.reason.empty() || CharCount(in.reason) > kMaxReasonChars) ve.Add("reason", "required");
  if (in.to < in.from) {
    // The length is checked only when the range is in order. The + 1 makes the count inclusive:
    // from night 1 to night 400 is 399 days apart but 400 nights, which is the longest block
    // allowed; ending on night 401 is rejected.
    ve.Add("to", "before_from");
  } else if (in.from.DaysUntil(in.to) + 1 > kMaxBlockNights) {
    ve.Add("to", "too_long");
  }
  // A dynamic area needs a footprint to place the block, so length and beam must both be positive.
  // Either one missing is reported under loa_cm. For other resource types the sizes are ignored.
  bool area = in.resource_type == "dynamic_area";
  if (area && (in.loa_cm <= 0 || in.beam_cm <= 0)) ve.Add("loa_cm", "required");
  ve.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    NewAllocation na;
    na.kind = "block";
    na.spec.resource_type = in.resource_type;
    na.spec.resource_id = in.resource_id;
    na.spec.placement = in.placement;
    na.spec.first = in.from;
    na.spec.last = in.to;
    na.block_reason = in.reason;
    if (area) na.block_size = geo::Vessel{in.loa_cm, in.beam_cm};
    na.user_id = p.user_id;
    store::Allocation a = AllocateTx(c, tx, scope, now, na);
    json::Writer diff;
    diff.BeginObject()
        .Key("resource_id").String(in.resource_id)
        .Key("from").String(in.from.String())
        .Key("to").String(in.to.String())
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "block.create", "allocation", a.id, diff.Take());
    event::OccupancyAllocatedData data;
    data.allocation_ids = {a.id};
    data.resource_type = a.resource_type;
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.kind = "block";
    data.from = a.first_night;
    data.to = a.last_night;
    d_.outbox->Write(c, tx, scope, "occupancy.allocated", data);
    AllocationView v;
    v.row = a;
    auto refs = store::ResourceRefs(c, tx, scope, {a.resource_id});
    // The code is only for display, so a resource without a reference leaves it empty rather than
    // failing the block that was just made.
    if (auto it = refs.find(a.resource_id); it != refs.end()) v.resource_code = it->second.code;
    return v;
  });
}

// Ends a block without rewriting its past: one that has already begun is cut at today, and one
// that has not is cancelled whole. For nights 5 to 12 with today being 8, nights 8 to 12 are
// announced as free; with today being 5 or earlier, the full range is.
void Service::DeleteBlock(const Context& ctx, const auth::Principal& p,
                          std::string_view marina_id, std::string_view allocation_id,
                          int64_t expected_version) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    // The row is locked before its state and version are read, so the checks below still hold when
    // the block is changed later in this transaction.
    auto locked = store::LockAllocations(c, tx, scope, {std::string(allocation_id)});
    store::Allocation a = locked.at(0);
    if (a.kind != "block" || a.status != "active") throw Error(kErrAllocationNotActive);
    if (a.version != expected_version) throw Error(kErrVersionMismatch);
    Date today = Today(c, tx, scope, now);
    // A block whose last night is today can still be ended; one that finished earlier has nothing
    // left to free and is treated as not active.
    if (a.last_night < today) throw Error(kErrAllocationNotActive);
    // The range is copied before the allocation is handed to TruncateTx or CancelTx, so the event
    // reports the nights as they stood beforehand.
    Date freed_from = a.first_night, freed_to = a.last_night;
    // The comparison is strict: a block starting today has no past night to keep, so it goes down
    // the cancel path.
    if (today > a.first_night) {
      freed_from = today;
      TruncateTx(c, tx, scope, a, today, now);
    } else {
      CancelTx(c, tx, scope, a, "cancelled", now);
    }
    json::Writer diff;
    diff.BeginObject()
        .Key("status").String(a.status)
        .Key("last_night").String(a.last_night.String())
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "block.delete", "allocation", a.id, diff.Take());
    event::OccupancyReleasedData data;
    data.allocation_ids = {a.id};
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.from = freed_from;
    data.to = freed_to;
    data.reason = "block_removed";
    d_.outbox->Write(c, tx, scope, "occupancy.released", data);
  });
}

// Frees part of a contract allocation while the contract stays in place: the nights' rows are
// deleted so that others can use them, and a release records what was given up so that
// RevokeRelease can restore it. Unlike the settings and closure checks, input errors here are
// thrown one at a time.
ReleaseView Service::CreateRelease(const Context& ctx, const auth::Principal& p,
                                   std::string_view marina_id, std::string_view allocation_id,
                                   Date from, Date to, std::string_view source,
                                   std::string_view notes) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  if (source != "customer_phone" && source != "customer_desk" && source != "dock" &&
      source != "office") {
    throw auth::MakeValidationError("source", "invalid");
  }
  if (to < from) throw auth::MakeValidationError("to_night", "before_from");
  if (CharCount(notes) > kMaxReleaseNotesChars) throw auth::MakeValidationError("notes", "too_long");
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    Date today = Today(c, tx, scope, now);
    // The checks that follow run on the locked row, so two requests for the same allocation are
    // handled in turn and the second sees the first one's release in the overlap test.
    store::Allocation a =
        store::LockAllocations(c, tx, scope, {std::string(allocation_id)}).at(0);
    if (a.status != "active") throw MakeReleaseError("not_active");
    if (a.kind != "contract") throw MakeReleaseError("not_contract");
    // Tonight can still be released, but no earlier night can.
    if (from < today) throw MakeReleaseError("past_night");
    if (from < a.first_night || to > a.last_night) throw MakeReleaseError("outside_allocation");
    for (const store::Release& r : store::ActiveReleasesOf(c, tx, scope, {a.id})) {
      // Two inclusive ranges overlap when each one ends no earlier than the other starts. With an
      // active release on nights 5 to 8, a request for 8 to 10 is refused because they share night
      // 8, while 9 to 10 is accepted.
      if (r.to_night >= from && r.from_night <= to) throw MakeReleaseError("overlapping");
    }
    // The release stores the contract id, so an allocation with no linked contract is refused even
    // though its kind passed the earlier test. This happens before any night is deleted.
    auto contracts = store::ContractsOfAllocations(c, tx, scope, {a.id});
    auto it = contracts.find(a.id);
    if (it == contracts.end()) throw MakeReleaseError("not_contract");
    store::DeleteAllocationRows(c, tx, scope, a, from, to);
    // The version passed is the one just read under the lock, as the caller supplies none for the
    // allocation.
    store::UpdateAllocation(c, tx, scope, a, a.version, now);
    store::Release r;
    r.id = store::NewID();
    r.allocation_id = a.id;
    r.contract_id = it->second;
    r.resource_type = a.resource_type;
    r.resource_id = a.resource_id;
    r.from_night = from;
    r.to_night = to;
    r.status = "active";
    r.source = std::string(source);
    r.notes = std::string(notes);
    r.created_by_user_id = p.user_id;
    r.created_at = r.updated_at = now;
    store::InsertRelease(c, tx, scope, r);
    json::Writer diff;
    diff.BeginObject()
        .Key("allocation_id").String(a.id)
        .Key("from").String(from.String())
        .Key("to").String(to.String())
        .Key("source").String(r.source)
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "release.create", "release", r.id, diff.Take());
    event::ReleaseData rd;
    rd.release_id = r.id;
    rd.allocation_id = a.id;
    rd.resource_ids = {a.resource_id};
    rd.map_id = a.map_id;
    rd.from = from;
    rd.to = to;
    // Two events leave for one release: this one identifies the release itself, and the next
    // reports the freed nights under the same event name that block removal uses, told apart by
    // its reason.
    d_.outbox->Write(c, tx, scope, "release.created", rd);
    event::OccupancyReleasedData od;
    od.allocation_ids = {a.id};
    od.resource_ids = {a.resource_id};
    od.map_id = a.map_id;
    od.from = from;
    od.to = to;
    od.reason = "release";
    d_.outbox->Write(c, tx, scope, "occupancy.released", od);
    // The notes are not blanked here. The view carries them together with show_notes, so code that
    // outputs the view has to respect the flag.
    ReleaseView v{r, {}, show_notes};
    auto refs = store::ResourceRefs(c, tx, scope, {a.resource_id});
    if (auto ref = refs.find(a.resource_id); ref != refs.end()) v.resource_code = ref->second.code;
    return v;
  });
}

// Gives released nights back to the contract holder, for the whole release or for the part set by
// from_in and to_in. The work is done in RevokeReleaseTx; this wrapper adds other places to a
// conflict when the nights have since been taken.
RevokeResult Service::RevokeRelease(const Context& ctx, const auth::Principal& p,
                                    std::string_view marina_id, std::string_view release_id,
                                    int64_t expected_version, std::optional<Date> from_in,
                                    std::optional<Date> to_in) {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kOccupancyMove);
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  std::string vessel_id;  // of the holder, to offer other places when its nights are taken
  // The search for alternatives happens out here, after RunInTx has been left by the exception, so
  // it does not run inside the failed transaction. vessel_id is filled in by reference because a
  // return value would be lost when the conflict is thrown.
  try {
    return RevokeReleaseTx(ctx, scope, release_id, expected_version, from_in, to_in, show_notes,
                           p, vessel_id);
  } catch (const Error& e) {
    const auto* conflict = errors::As<ConflictError>(e);
    // The error is passed on as it is when it is not a conflict, when no vessel is known to search
    // for, or when alternatives are already attached.
    if (conflict == nullptr || vessel_id.empty() || !conflict->alternatives.empty()) throw;
    ConflictError with = *conflict;
    with.alternatives = Alternatives(ctx, p, marina_id, vessel_id, with.from, with.to);
    throw MakeConflictError(std::move(with));
  }
}

// Expects a scope the caller has already authorized. It restores the nights first and then
// shrinks, splits or closes the release, all in one transaction, so a conflict on the nights
// leaves the release as it was.
RevokeResult Service::RevokeReleaseTx(const Context& ctx, const store::MarinaScope& scope,
                                      std::string_view release_id, int64_t expected_version,
                                      std::optional<Date> from_in, std::optional<Date> to_in,
                                      bool show_notes, const auth::Principal& p,
                                      std::string& vessel_id) {
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Time now = store::UTC(d_.clock->Now());
    Date today = Today(c, tx, scope, now);
    store::Release r = store::GetRelease(c, tx, scope, release_id);
    if (r.version != expected_version) throw Error(kErrVersionMismatch);
    if (r.status != "active") throw MakeReleaseError("not_active");
    Date from;
    // An explicit start in the past is an error, but a missing one is moved up to today. For a
    // release of nights 5 to 12 with today being 8 and no bounds given, nights 8 to 12 are
    // restored.
    if (from_in) {
      if (*from_in < today) throw MakeReleaseError("past_nights");
      from = *from_in;
    } else {
      from = std::max(r.from_night, today);
    }
    Date to = to_in ? *to_in : r.to_night;
    // Also catches a release that has fully passed when no bounds are given: from has then been
    // moved up to today, while to is still the old last night.
    if (to < today) throw MakeReleaseError("past_nights");
    if (to < from || from < r.from_night || to > r.to_night) {
      throw MakeReleaseError("outside_release");
    }
    store::Allocation a = store::LockAllocations(c, tx, scope, {r.allocation_id}).at(0);
    if (a.status != "active") throw MakeReleaseError("not_active");
    // Must be set before InsertPlan, the step that takes the nights back, because the wrapper
    // needs it when that step reports a conflict.
    vessel_id = a.vessel_id;
    InsertPlan(c, tx, scope, a, now, PlanOf(c, tx, scope, a, from, to));
    std::optional<store::Release> remaining;
    // Kept because r.to_night may be overwritten below, and the old end is still needed to tell
    // whether a tail is left over.
    Date old_to = r.to_night;
    // Takes the restored nights out of the release. For a release of nights 5 to 12: restoring 5
    // to 12 revokes it, restoring 5 to 9 leaves 10 to 12, restoring 8 to 12 leaves 5 to 7, and
    // restoring 8 to 10 leaves 5 to 7 plus a second release for 11 to 12. In the partial cases the
    // original stays active.
    if (from == r.from_night && to == r.to_night) {
      r.status = "revoked";
      r.revoked_at = now;
    } else if (from == r.from_night) {
      r.from_night = to.AddDays(1);
    } else {
      r.to_night = from.AddDays(-1);
      if (to < old_to) {
        // Copied after r has been shortened, so both ends of the range must be set again. The
        // resale and credit figures stay with the original release only; carrying them over would
        // count them twice.
        store::Release rest = r;
        rest.id = store::NewID();
        rest.from_night = to.AddDays(1);
        rest.to_night = old_to;
        rest.version = 1;
        rest.created_at = rest.updated_at = now;
        rest.resold_allocation_id.clear();
        rest.resold_nights = 0;
        rest.credit_cents = 0;
        remaining = rest;
      }
    }
    try {
      store::UpdateRelease(c, tx, scope, r, expected_version, now);
    } catch (const Error& e) {
      throw VersionMismatchOf(e);
    }
    // Inserted after the update, so a stale version fails before the second release is written.
    if (remaining) store::InsertRelease(c, tx, scope, *remaining);
    store::UpdateAllocation(c, tx, scope, a, a.version, now);
    json::Writer diff;
    diff.BeginObject()
        .Key("from").String(from.String())
        .Key("to").String(to.String())
        .Key("status").String(r.status)
        .EndObject();
    WriteAudit(c, tx, *d_.audit, scope, p, "release.revoke", "release", r.id, diff.Take());
    event::OccupancyAllocatedData data;
    data.allocation_ids = {a.id};
    data.resource_type = a.resource_type;
    data.resource_ids = {a.resource_id};
    data.map_id = a.map_id;
    data.kind = a.kind;
    data.from = from;
    data.to = to;
    d_.outbox->Write(c, tx, scope, "occupancy.allocated", data);
    std::string code;
    auto refs = store::ResourceRefs(c, tx, scope, {a.resource_id});
    if (auto ref = refs.find(a.resource_id); ref != refs.end()) code = ref->second.code;
    RevokeResult out;
    out.release = ReleaseView{r, code, show_notes};
    // Inclusive count: nights 8 to 12 are 4 days apart and give 5 restored nights.
    out.restored_nights = from.DaysUntil(to) + 1;
    if (remaining) out.remaining = ReleaseView{*remaining, code, show_notes};
    return out;
  });
}

// Returns one page, with the cursor from the store passed through unchanged. Reading needs the
// contracts permission, while the notes flag depends separately on the customers permission.
ReleasePage Service::ListReleases(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id, std::string_view cursor,
                                  int64_t limit, Date from, Date to,
                                  std::string_view resource_id, std::string_view status) {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kContractsRead);
  bool show_notes = p.Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  auto page =
      store::ListReleases(ctx, *d_.db, scope, from, to, resource_id, status, cursor, limit);
  // Resource ids are gathered first so that one lookup serves the whole page instead of one query
  // per release.
  std::vector<std::string> ids;
  for (const store::Release& r : page.items) ids.push_back(r.resource_id);
  auto refs = store::ResourceRefs(ctx, *d_.db, scope, ids);
  ReleasePage out;
  out.next_cursor = page.next_cursor;
  for (store::Release& r : page.items) {
    std::string code;
    // The code must be looked up before r is moved into the view, since the lookup reads
    // r.resource_id. An unknown resource leaves the code empty and the release still listed.
    if (auto it = refs.find(r.resource_id); it != refs.end()) code = it->second.code;
    out.items.push_back(ReleaseView{std::move(r), std::move(code), show_notes});
  }
  return out;
}

}  // namespace vorlo::occupancy
