// Presence recording and the presence list.
#include "domain/presence/service.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/presence/errors.h"
#include "reqctx/reqctx.h"
#include "store/allocations.h"
#include "store/contracts.h"
#include "store/db/errors.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"

namespace vorlo::presence {
namespace {

// Counted in runes after trimming, unlike the expected resource id below, which is counted in
// bytes.
constexpr size_t kMaxNotes = 1000;
constexpr size_t kMaxExpectedResource = 36;
// Allows for clocks that run ahead: at 12:00 a time of 12:10 is accepted and anything later is
// refused.
constexpr auto kFutureSlack = std::chrono::minutes(10);
constexpr int64_t kDefaultPageSize = 50;
constexpr int64_t kMaxPageSize = 200;

// "store: not found" of a read that the caller sees as a missing entity.
[[noreturn]] void NotFoundAsAuth(const Error& e) {
  if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
  throw e;
}

// The audit diff of a recording. It leaves out the notes, and from_state is empty for a vessel
// without an earlier state.
std::string AuditDiff(const store::Presence& row, std::string_view from_state) {
  json::Writer w;
  w.BeginObject();
  w.Key("event").String(row.event);
  w.Key("vessel_id").String(row.vessel_id);
  w.Key("allocation_id").String(row.allocation_id);
  w.Key("night").String(row.night.String());
  w.Key("from_state").String(from_state);
  w.EndObject();
  return w.Take();
}

}  // namespace

Time Service::Now() const { return store::UTC(d_.clock->Now()); }

// An empty or unloadable zone name falls back to UTC, so a recording still gets a night. A failure
// to read the marina itself is not caught.
std::shared_ptr<const calendar::Location> Service::Zone(const Context& ctx, store::Runner& runner,
                                                        const store::MarinaScope& scope) {
  std::string name = store::GetMarina(ctx, runner, scope).timezone;
  try {
    if (!name.empty()) return calendar::LoadLocation(name);
  } catch (const Error&) {
  }
  return calendar::LoadLocation("UTC");
}

// Finds the allocation an event belongs to when the input names none, and where the vessel lies
// now when the operator's view is out of date. Having none is a normal answer; store errors other
// than not-found pass through.
std::optional<store::Allocation> Service::CurrentAllocation(const Context& ctx,
                                                            store::Runner& tx,
                                                            const store::MarinaScope& scope,
                                                            std::string_view vessel_id,
                                                            std::string_view event,
                                                            calendar::Date night) const {
  // A departure on day D ends the stay whose last night was D - 1.
  std::vector<calendar::Date> nights;
  // Tried first, so on a changeover the ended stay wins: a departure on 2025-06-20 looks at the
  // night of the 19th and, if nothing is there, at the 20th.
  if (event == "departed") nights.push_back(night.AddDays(-1));
  nights.push_back(night);
  for (calendar::Date n : nights) {
    try {
      return store::VesselAllocationOn(ctx, tx, scope, vessel_id, n);
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  return std::nullopt;
}

// Returns quietly when the named allocation is active, lies on the resource the operator saw and
// covers the night; otherwise throws, telling the caller where the vessel lies now.
void Service::CheckExpectedResource(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const store::Allocation& a,
                                    const Input& in, calendar::Date night) const {
  // Both ends count: first night 15 and last night 19 cover the 19th but not the 20th, which is
  // why a departure may also match on the night before.
  auto covers = [&](calendar::Date n) { return a.first_night <= n && n <= a.last_night; };
  if (a.status == "active" && a.resource_id == in.expected_resource_id &&
      (covers(night) || (in.event == "departed" && covers(night.AddDays(-1))))) {
    return;
  }
  AllocationChangedError changed;
  if (std::optional<store::Allocation> now =
          CurrentAllocation(ctx, tx, scope, in.vessel_id, in.event, night)) {
    changed.current_resource_id = now->resource_id;
    std::map<std::string, store::ResourceRef> refs =
        store::ResourceRefs(ctx, tx, scope, {now->resource_id});
    // A resource without a reference leaves the code empty while its id is still reported.
    if (auto it = refs.find(now->resource_id); it != refs.end()) {
      changed.current_resource_code = it->second.code;
    }
  }
  throw MakeAllocationChangedError(std::move(changed));
}

// The one path that records an event, for staff and sensors alike, inside the caller's
// transaction. It answers a replay first, then locks the vessel's state, tests the transition,
// settles the allocation, writes the presence and the new state, moves the contract, and adds the
// audit and outbox entries. An error anywhere must leave the caller's transaction uncommitted. The
// principal is null for sensors.
Service::Recorded Service::RecordTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, const auth::Principal* p,
                                    const Input& in, std::string_view source) const {
  try {
    store::GetVessel(ctx, tx, scope, in.vessel_id);
  } catch (const Error& e) {
    NotFoundAsAuth(e);
  }
  std::string hash;
  // Must come before the state table: a retried arrival finds the vessel already in port and would
  // be refused instead of getting its first answer.
  if (!in.idempotency_key.empty()) {
    hash = InputHash(in);
    try {
      store::Presence seen = store::PresenceByIdempotencyKey(ctx, tx, scope, in.idempotency_key);
      // Thrown inside the try, but the handler below swallows not-found alone, so this error gets
      // out.
      if (seen.idempotency_hash != hash) throw Error(kErrIdempotencyKeyReused);
      // Copied before the row is moved from. A replay writes nothing and calls no contract hook.
      std::string contract_id = seen.contract_id;
      return Recorded{std::move(seen), std::move(contract_id)};
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  }
  Time now = Now();
  Time at = in.at ? store::UTC(*in.at) : now;
  std::shared_ptr<const calendar::Location> loc = Zone(ctx, tx, scope);
  // The night is the local date of the event: 22:30 UTC on 2025-06-15 in a zone two hours ahead
  // belongs to 2025-06-16.
  calendar::Date night = calendar::In(at, loc.get());

  // The state row is locked for every source, so two recordings of one vessel at the same
  // moment cannot both pass the state table on PostgreSQL.
  std::string from_state;
  // A vessel without a state row keeps the empty state, from which the four known events are
  // allowed.
  try {
    from_state = store::LockVesselPresence(ctx, tx, scope, in.vessel_id).state;
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  std::optional<std::string> next = NextState(in.event, from_state);
  if (!next) throw Error(kErrInvalidTransition);

  std::optional<store::Allocation> alloc;
  if (!in.allocation_id.empty()) {
    try {
      alloc = store::GetAllocation(ctx, tx, scope, in.allocation_id);
    } catch (const Error& e) {
      NotFoundAsAuth(e);
    }
    // Another vessel's allocation gets the same answer as a missing one.
    if (alloc->vessel_id != in.vessel_id) throw Error(auth::kErrNotFound);
    if (!in.expected_resource_id.empty()) CheckExpectedResource(ctx, tx, scope, *alloc, in, night);
  } else {
    // Finding no allocation is not an error; the event is recorded with no allocation or contract.
    alloc = CurrentAllocation(ctx, tx, scope, in.vessel_id, in.event, night);
  }

  store::Presence row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.vessel_id = in.vessel_id;
  row.event = in.event;
  row.at = at;
  row.night = night;
  row.source = std::string(source);
  // Set for users only; who acted is in any case passed to the audit entry below.
  if (p != nullptr && p->kind == "user") row.user_id = p->user_id;
  row.notes = in.notes;
  row.idempotency_key = in.idempotency_key;
  row.idempotency_hash = hash;
  row.created_at = row.updated_at = now;
  if (alloc) {
    row.allocation_id = alloc->id;
    row.contract_id = store::ContractOfAllocation(ctx, tx, scope, alloc->id);
  }
  store::InsertPresence(ctx, tx, row);
  // The new state points at the presence just inserted, so it is written after it. Without a
  // return date the default Date is passed.
  store::UpsertVesselPresence(
      ctx, tx,
      {in.vessel_id, scope.ID(), *next, at, row.allocation_id, row.id,
       in.expected_return_on.value_or(calendar::Date()), now});

  std::string contract_id;
  // Sensor events leave the contract alone. For staff, arrivals and departures reach the hooks,
  // while hauling out and launching do not; contract_id stays empty when no hook ran.
  if (source != "sensor" && d_.contracts != nullptr && !row.contract_id.empty()) {
    if (in.event == "arrived") {
      d_.contracts->OnArrivalTx(ctx, tx, scope, p, row.contract_id);
      contract_id = row.contract_id;
    } else if (in.event == "departed") {
      d_.contracts->OnDepartureTx(ctx, tx, scope, p, row.contract_id, night);
      contract_id = row.contract_id;
    }
  }

  audit::Entry entry;
  entry.organization_id = scope.OrgID();
  entry.marina_id = scope.ID();
  entry.actor = auth::ActorOf(p);
  entry.action = "presence.record";
  entry.entity_type = "presence";
  entry.entity_id = row.id;
  entry.diff = AuditDiff(row, from_state);
  d_.audit->Write(ctx, tx, entry);

  // Hauling out and launching publish no event. The outbox is written through the same transaction
  // as the presence, so the two stand or fall together.
  if (in.event == "arrived" || in.event == "departed") {
    event::PresenceData data;
    data.presence_id = row.id;
    data.vessel_id = row.vessel_id;
    data.allocation_id = row.allocation_id;
    data.contract_id = row.contract_id;
    if (alloc) {
      data.resource_ids = {alloc->resource_id};
      data.map_id = alloc->map_id;
    }
    data.night = night;
    d_.outbox->Write(ctx, tx, scope,
                     in.event == "arrived" ? "presence.arrived" : "presence.departed", data);
  }
  return Recorded{std::move(row), std::move(contract_id)};
}

// Reads the row again by id, so the answer shows what is stored, also for a replay. Views returns
// one view per row given, so front is valid for the single row passed.
Result Service::AnswerTx(const Context& ctx, store::Runner& tx, const auth::Principal& p,
                         const store::MarinaScope& scope, const Recorded& rec) const {
  store::Presence row = store::GetPresence(ctx, tx, scope, rec.row.id);
  Result r;
  r.presence = std::move(Views(ctx, tx, scope, &p, {std::move(row)}).front());
  r.contract_id = rec.contract_id;
  return r;
}

// The read transaction ends before WithContract runs, because its result is an argument of that
// call; the contract detail is read outside it.
Result Service::Answer(const Context& ctx, const auth::Principal& p,
                       const store::MarinaScope& scope, const Recorded& rec) const {
  return WithContract(ctx, p, scope, rec,
                      d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
                        return AnswerTx(c, tx, p, scope, rec);
                      }));
}

Result Service::WithContract(const Context& ctx, const auth::Principal& p,
                             const store::MarinaScope& scope, const Recorded& rec,
                             Result out) const {
  // The contract the event concerns: the one a hook moved or created, else the allocation's.
  std::string concerned = rec.contract_id.empty() ? rec.row.contract_id : rec.contract_id;
  // A caller who may record presences but not read contracts still gets the result, with the
  // contract left unset.
  if (!concerned.empty() && d_.contracts != nullptr &&
      auth::Can(&p, scope.OrgID(), scope.ID(), auth::Permission::kContractsRead)) {
    out.contract = d_.contracts->ContractDetail(ctx, p, scope.ID(), concerned);
  }
  return out;
}

// Validates the input, fills in the time of offline requests, records in a transaction, and turns
// a lost race on the idempotency key into a replay.
Result Service::Record(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       Input in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPresenceWrite);
  // Trimmed before counting and hashing, so a retry that differs just in surrounding blanks has
  // the same digest.
  in.notes = std::string(TrimSpace(in.notes));
  Time now = Now();
  // Problems are gathered and thrown together, so the caller learns of them in one answer.
  auth::ValidationError v;
  if (!KnownEvent(in.event)) v.Add("event", "invalid");
  if (CountRunes(in.notes) > kMaxNotes) v.Add("notes", "too_long");
  if (in.at && store::UTC(*in.at) > now + kFutureSlack) v.Add("at", "in_the_future");
  if (in.expected_return_on && in.event != "departed") {
    v.Add("expected_return_on", "not_allowed");
  }
  // The expected resource is compared with the named allocation, so without one there is nothing
  // to compare.
  if (!in.expected_resource_id.empty() && in.allocation_id.empty()) {
    v.Add("expected_resource_id", "requires_allocation");
  }
  if (in.expected_resource_id.size() > kMaxExpectedResource) {
    v.Add("expected_resource_id", "too_long");
  }
  v.ThrowIfAny();

  Time queued = reqctx::From(ctx)->offline_queued_at;
  if (!IsZero(queued)) {
    // A queued request may be stale by the time it arrives, so it must name the allocation and the
    // resource the operator saw; CheckExpectedResource then detects a change.
    bool allowed = !in.allocation_id.empty() && !in.expected_resource_id.empty() &&
                   (in.event == "arrived" || in.event == "departed");
    if (!allowed) throw Error(kErrNotAllowedOffline);
    // The event happened when it was queued, not when it was received. This is set before RecordTx
    // takes the hash, so a retry with the same queue time matches.
    if (!in.at) in.at = queued;
  }

  Recorded rec;
  try {
    // The answer's view is read in the recording's own transaction.
    std::pair<Recorded, Result> done = d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Recorded r = RecordTx(c, tx, scope, &p, in, "staff");
      Result view = AnswerTx(c, tx, p, scope, r);
      return std::pair<Recorded, Result>(std::move(r), std::move(view));
    });
    return WithContract(ctx, p, scope, done.first, std::move(done.second));
  } catch (const Error& e) {
    // A concurrent recording under the same key committed first: answer as its replay.
    if (in.idempotency_key.empty() || !store::IsUniqueViolation(e)) throw;
    // Read outside the failed transaction, since PostgreSQL accepts no further statements in a
    // transaction after an error.
    store::Presence seen;
    try {
      seen = store::PresenceByIdempotencyKey(ctx, *d_.db, scope, in.idempotency_key);
    } catch (const Error&) {
      // No row under this key means the violation came from something else. Naming e reports that
      // first error; a bare throw here would pass on the failed lookup instead.
      throw e;
    }
    if (seen.idempotency_hash != InputHash(in)) throw Error(kErrIdempotencyKeyReused);
    rec.contract_id = seen.contract_id;
    rec.row = std::move(seen);
  }

  // Reached just for the replay, as a fresh recording has already returned above.
  return Answer(ctx, p, scope, rec);
}

// Records the arrival of a vessel without a booking: the contract service creates the transit and,
// through the callback, the arrival is recorded with it. The caller needs both the presence and
// the transit desk permission.
Result Service::UnexpectedArrival(const Context& ctx, const auth::Principal& p,
                                  std::string_view marina_id, UnexpectedInput in) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kPresenceWrite);
  p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  if (d_.contracts == nullptr) throw Error("presence: contract hooks not wired");
  std::shared_ptr<const calendar::Location> loc = Zone(ctx, *d_.db, scope);
  calendar::Date today = calendar::In(Now(), loc.get());
  // One night is assumed when no departure is given: today 2025-06-15 gives 2025-06-16.
  calendar::Date departure = in.departure.value_or(today.AddDays(1));
  if (!in.vessel_id.empty()) {
    try {
      // An early refusal, before a transit is created for a vessel already in port. Other failures
      // of this read are ignored because RecordTx looks at the state again under its lock. A new
      // vessel has no id yet and skips the test.
      if (store::GetVesselPresence(ctx, *d_.db, scope, in.vessel_id).state == "in_port") {
        throw Error(kErrInvalidTransition);
      }
    } catch (const Error& e) {
      if (errors::Is(e, kErrInvalidTransition)) throw;
    }
  }
  // Checked here because RecordTx neither trims nor limits notes.
  std::string notes(TrimSpace(in.notes));
  if (CountRunes(notes) > kMaxNotes) {
    auth::ValidationError v;
    v.Add("notes", "too_long");
    v.ThrowIfAny();
  }

  WalkIn walk_in{in.vessel_id, in.new_vessel, today, departure, in.target, in.fit_override};
  Recorded rec;
  d_.contracts->UnexpectedTransit(
      ctx, p, marina_id, walk_in,
      [&](const Context& c, store::Tx& tx, const store::Contract& transit,
          const std::vector<store::Allocation>& allocs) {
        // Recorded through the transaction handed to the callback, so the arrival is written with
        // the transit. The vessel id is taken from the transit, which also serves a vessel that
        // had none in the input.
        Input arrival;
        arrival.vessel_id = transit.vessel_id;
        arrival.event = "arrived";
        if (!allocs.empty()) arrival.allocation_id = allocs.front().id;
        arrival.notes = notes;
        rec = RecordTx(c, tx, scope, &p, arrival, "staff");
        // Names the transit even when it came without an allocation and no contract hook ran.
        rec.contract_id = transit.id;
      });

  return Answer(ctx, p, scope, rec);
}

// Records a sensor's arrival or departure in the caller's transaction, under narrower conditions
// than staff: a named allocation whose contract is an active annual mooring. RecordTx still checks
// the vessel, the allocation's owner and the state table.
store::Presence Service::RecordSensorTx(const Context& ctx, store::Runner& tx,
                                        std::string_view marina_id, std::string_view org_id,
                                        std::string_view vessel_id,
                                        std::string_view allocation_id, std::string_view event,
                                        Time at) const {
  if (!IsZero(reqctx::From(ctx)->offline_queued_at) ||
      (event != "arrived" && event != "departed") || allocation_id.empty()) {
    throw Error(kErrSensorNotAllowed);
  }
  // There is no principal to authorize, so the scope is built directly from the ids; the caller
  // answers for the marina and organization belonging together.
  store::MarinaScope scope =
      store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  std::string contract_id;
  try {
    contract_id = store::ContractOfAllocation(ctx, tx, scope, allocation_id);
  } catch (const Error& e) {
    NotFoundAsAuth(e);
  }
  if (contract_id.empty()) throw Error(kErrSensorNotAllowed);
  store::Contract k;
  try {
    k = store::GetContract(ctx, tx, scope, contract_id);
  } catch (const Error& e) {
    NotFoundAsAuth(e);
  }
  if (k.kind != "mooring" || k.term != "annual" || k.status != "active") {
    throw Error(kErrSensorNotAllowed);
  }
  // No idempotency key is set, so a repeated arrival is stopped by the state table as an invalid
  // transition, not answered as a replay.
  Input in;
  in.vessel_id = std::string(vessel_id);
  in.event = std::string(event);
  in.at = store::UTC(at);
  in.allocation_id = std::string(allocation_id);
  return RecordTx(ctx, tx, scope, nullptr, in, "sensor").row;
}

// Turns rows into views in the order given, with one vessel read for the whole batch. A vessel
// that is not found leaves its part of the view unset.
std::vector<View> Service::Views(const Context& ctx, store::Runner& runner,
                                 const store::MarinaScope& scope, const auth::Principal* p,
                                 std::vector<store::Presence> rows) const {
  std::vector<std::string> ids;
  for (const store::Presence& r : rows) ids.push_back(r.vessel_id);
  // Sorted first because unique removes just neighbouring duplicates.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::map<std::string, store::Vessel> vessels;
  for (store::Vessel& v : store::VesselsByIDs(ctx, runner, scope, ids)) {
    std::string id = v.id;
    vessels.emplace(std::move(id), std::move(v));
  }
  bool notes = auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  std::vector<View> out;
  out.reserve(rows.size());
  for (store::Presence& r : rows) {
    View v;
    if (auto it = vessels.find(r.vessel_id); it != vessels.end()) v.vessel = it->second;
    v.has_photo = !r.photo_file_id.empty();
    // Notes are blanked in the service's own copy of the row for callers without the customer read
    // permission.
    if (!notes) r.notes.clear();
    // The row is moved last; has_photo and the vessel lookup need its fields before that.
    v.row = std::move(r);
    out.push_back(std::move(v));
  }
  return out;
}

ViewPage Service::List(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                       std::optional<calendar::Date> night, std::string_view vessel_id,
                       std::string_view cursor, int64_t limit) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kMapView);
  // A limit of 0 or less becomes 50, and 500 becomes 200.
  if (limit <= 0) limit = kDefaultPageSize;
  limit = std::min(limit, kMaxPageSize);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::PresenceFilter filter;
    // Without a night the list shows today in the marina's zone, as the movements board does.
    filter.night = night ? *night : calendar::In(Now(), Zone(c, tx, scope).get());
    filter.vessel_id = std::string(vessel_id);
    store::Page<store::Presence> page;
    try {
      page = store::ListPresences(c, tx, scope, filter, limit, cursor);
    } catch (const Error& e) {
      NotFoundAsAuth(e);
    }
    ViewPage out;
    out.items = Views(c, tx, scope, &p, std::move(page.items));
    out.next_cursor = std::move(page.next_cursor);
    return out;
  });
}

}  // namespace vorlo::presence
