// Charter fleets and charter contracts: a charter company's named group of vessels (a vessel is
// active in one fleet at most), and one contract putting the fleet's boats on several berths
// for a stay, priced per berth, per vessel or at an agreed flat total.
#include "domain/contract/charter.h"

#include <fmt/format.h>

#include <chrono>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "store/db/errors.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// A null principal gives a Who with no principal set, which CreateCharterTx tests for before it
// reads the principal's kind or user id.
Who CharterWho(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

// Adds one key holding an array of strings to the object the writer has open, so callers must be
// between BeginObject and EndObject. An empty list is written as [] and not left out.
void CharterIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

// The trimmed name must hold 1 to 120 characters.
void CheckFleetName(auth::ValidationError& v, std::string_view name) {
  // Length is counted in characters rather than bytes: 120 accented letters pass even though they
  // take 240 bytes in UTF-8. A name of spaces alone trims to 0 and is refused.
  size_t n = CountRunes(TrimSpace(name));
  if (n == 0 || n > kMaxFleetName) v.Add("name", "invalid");
}

// At most 200 ids, each a UUID named once.
void CheckFleetVessels(auth::ValidationError& v, const std::vector<std::string>& ids) {
  // An oversized list gets this single error and returns, so its ids are not checked one by one.
  if (ids.size() > kMaxFleetVessels) {
    v.Add("vessel_ids", "too_many");
    return;
  }
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    // The insert fails on the second sight of an id, which is how a duplicate is caught. A
    // malformed id stops at the first test and never enters the set.
    if (!store::ValidID(id) || !seen.insert(id).second) v.Add("vessel_ids", "invalid");
  }
}

// "auth: not found" unless every listed vessel is the marina's; one read for the whole list.
void CheckFleetMembers(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  // Comparing counts works only because CheckFleetVessels has already refused duplicates: 3
  // distinct ids that find 2 vessels mean one is unknown or belongs elsewhere. Keep that check
  // ahead of this one.
  if (store::VesselsByIDs(ctx, tx, scope, ids).size() != ids.size()) {
    throw Error(auth::kErrNotFound);
  }
}

// Writes the fleet's membership and turns a store conflict into the domain's "vessel in another
// fleet" error. Other errors pass through unchanged.
void SetMembers(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                std::string_view fleet_id, const std::vector<std::string>& ids, Time now) {
  try {
    store::SetFleetVessels(ctx, tx, scope, fleet_id, ids, now);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrConflict)) throw Error(kErrVesselInAnotherFleet);
    throw;
  }
}

// Loads one fleet row within the marina's scope, giving a missing row the same not-found error
// that CheckFleetMembers uses for foreign vessels. It takes a Runner so it can read inside a
// transaction or straight from the database.
store::CharterFleet ReadFleet(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, std::string_view id) {
  try {
    return store::GetCharterFleet(ctx, runner, scope, id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
}

bool ValidPricingMode(std::string_view m) {
  return m == "per_berth" || m == "per_vessel" || m == "flat";
}

// Serialises the out nights for the charter row. A zero date becomes an empty string and an absent
// berth drops its key, so an entry with nothing set is written as {"from":"","to":""}.
std::string OutNightsJSON(const std::vector<OutNight>& nights) {
  json::Writer w;
  w.BeginArray();
  for (const OutNight& n : nights) {
    w.BeginObject();
    w.Key("from").String(n.from.IsZero() ? "" : n.from.String());
    w.Key("to").String(n.to.IsZero() ? "" : n.to.String());
    if (!n.berth_id.empty()) w.Key("berth_id").String(n.berth_id);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

// Adds two amounts in cents and throws instead of wrapping around: the largest int64 plus 1 is an
// error, not a negative total.
int64_t CharterSum(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) throw Error("contract: charter total overflows");
  return out;
}

}  // namespace

// Turns fleet rows into full views, in the order given. Members, vessels and customers are each
// fetched once for the whole list and then matched up in memory, so a long list costs no extra
// reads per fleet.
std::vector<Fleet> Service::FleetViews(const Context& ctx, store::Runner& runner,
                                       const store::MarinaScope& scope, const auth::Principal* p,
                                       std::vector<store::CharterFleet> rows) const {
  std::vector<Fleet> out;
  if (rows.empty()) return out;
  std::vector<std::string> fleet_ids, customer_ids;
  for (const store::CharterFleet& f : rows) {
    fleet_ids.push_back(f.id);
    customer_ids.push_back(f.customer_id);
  }
  std::vector<store::CharterFleetVessel> members = store::FleetVessels(ctx, runner, scope, fleet_ids);
  // A set, so a vessel that appears in several membership rows is asked for once.
  std::set<std::string> vessel_ids;
  for (const store::CharterFleetVessel& m : members) vessel_ids.insert(m.vessel_id);
  std::map<std::string, store::Vessel> vessels;
  if (!vessel_ids.empty()) {
    for (store::Vessel& v : store::VesselsByIDs(
             ctx, runner, scope, std::vector<std::string>(vessel_ids.begin(), vessel_ids.end()))) {
      // The id is copied out first because the same call moves the vessel, and its id with it,
      // into the map.
      std::string id = v.id;
      vessels.emplace(std::move(id), std::move(v));
    }
  }
  // Decides whether the caller may see customer names; Parties gets the answer as a flag, so a
  // caller without the permission still gets the fleets.
  const bool names = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
  std::map<std::string, Party> parties = Parties(ctx, runner, scope, names, customer_ids);

  out.reserve(rows.size());
  for (store::CharterFleet& row : rows) {
    Fleet f;
    auto party = parties.find(row.customer_id);
    // A customer that Parties did not return still shows up by id, with an empty name.
    f.customer = party != parties.end() ? party->second : Party{row.customer_id, ""};
    for (const store::CharterFleetVessel& m : members) {
      if (m.fleet_id != row.id) continue;
      f.vessels.push_back(m);
      auto v = vessels.find(m.vessel_id);
      // The membership stays in the view even when its vessel was not found; only the entry in
      // names is missing, so readers of names must allow for that.
      if (v != vessels.end()) f.names.emplace(m.vessel_id, v->second);
    }
    // The row is moved last because the loop above still compares against row.id.
    f.row = std::move(row);
    out.push_back(std::move(f));
  }
  return out;
}

// Validates everything it can without the database first, then checks the customer and vessels,
// inserts the fleet, sets its members and writes the audit entry in one transaction. A vessel
// conflict therefore leaves no empty fleet behind.
Fleet Service::CreateCharterFleet(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view customer_id,
                                  std::string_view name, std::vector<std::string> vessel_ids) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  auth::ValidationError v;
  CheckFleetName(v, name);
  CheckFleetVessels(v, vessel_ids);
  if (!store::ValidID(customer_id)) v.Add("customer_id", "invalid");
  v.ThrowIfAny();

  Time now = Now();
  store::CharterFleet row;
  row.id = store::NewID();
  row.marina_id = scope.ID();
  row.customer_id = std::string(customer_id);
  row.name = std::string(TrimSpace(name));
  row.version = 1;
  row.created_at = row.updated_at = now;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    CheckParties(cx, tx, scope, "", {row.customer_id});
    CheckFleetMembers(cx, tx, scope, vessel_ids);
    // The fleet row goes in before its members, which refer to it by id.
    store::InsertCharterFleet(cx, tx, row);
    SetMembers(cx, tx, scope, row.id, vessel_ids, now);
    json::Writer w;
    w.BeginObject();
    CharterIDs(w, "vessel_ids", vessel_ids);
    w.EndObject();
    WriteAudit(cx, tx, scope, CharterWho(p), "fleet.create", "charter_fleet", row.id, w.Take());
  });
  // Read back once the transaction is done, so the caller gets the stored membership and not an
  // echo of the input.
  return GetCharterFleet(ctx, p, marina_id, row.id);
}

// Applies a partial change: a field missing from the patch keeps its stored value. The row is read
// inside the transaction, so the version check and the writes work from the same read.
Fleet Service::UpdateCharterFleet(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view fleet_id,
                                  int64_t expected, FleetPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::CharterFleet row = ReadFleet(cx, tx, scope, fleet_id);
    // An expected version of 0 means the caller does not ask for the check. Otherwise it must
    // match: expecting 3 when the row is at 4 is refused.
    if (expected != 0 && expected != row.version) throw Error(kErrVersionMismatch);
    auth::ValidationError v;
    const std::string name = patch.name ? *patch.name : row.name;
    CheckFleetName(v, name);
    // An absent list is checked as an empty one, which passes; the members are then left alone
    // below. A list that is present but empty also passes, but does reach SetMembers.
    CheckFleetVessels(v, patch.vessel_ids ? *patch.vessel_ids : std::vector<std::string>{});
    v.ThrowIfAny();
    row.name = std::string(TrimSpace(name));
    Time now = Now();
    if (patch.vessel_ids) {
      CheckFleetMembers(cx, tx, scope, *patch.vessel_ids);
      SetMembers(cx, tx, scope, row.id, *patch.vessel_ids, now);
    }
    try {
      // The version read above goes along with the write, and VersionErr translates the store's
      // failure. Throwing here abandons the transaction, including the membership set just before.
      store::UpdateCharterFleet(cx, tx, scope, row.version, row, now);
    } catch (const Error& err) {
      throw VersionErr(err);
    }
    json::Writer w;
    w.BeginObject();
    if (patch.vessel_ids) {
      CharterIDs(w, "vessel_ids", *patch.vessel_ids);
    } else {
      // Null records that the members were not part of the change, which differs from [], a change
      // to no members.
      w.Key("vessel_ids").Null();
    }
    w.Key("renamed").Bool(patch.name.has_value());
    w.EndObject();
    WriteAudit(cx, tx, scope, CharterWho(p), "fleet.update", "charter_fleet", row.id, w.Take());
  });
  return GetCharterFleet(ctx, p, marina_id, fleet_id);
}

Fleet Service::GetCharterFleet(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, std::string_view fleet_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  store::CharterFleet row = ReadFleet(ctx, *d_.db, scope, fleet_id);
  // FleetViews returns one view per row, so a single row always makes front() valid.
  return std::move(FleetViews(ctx, *d_.db, scope, p, {std::move(row)}).front());
}

std::vector<Fleet> Service::ListCharterFleets(const Context& ctx, const auth::Principal* p,
                                              std::string_view marina_id,
                                              std::string_view customer_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  return FleetViews(ctx, *d_.db, scope, p,
                    store::ListCharterFleets(ctx, *d_.db, scope, customer_id));
}

// Runs in three stages: collect all input errors and throw them together, check the vessels
// against the fleet and work out the total, then hand a complete CharterRecord to CreateCharterTx
// inside a transaction. Pricing is finished before that transaction opens.
Detail Service::CreateCharter(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, CharterInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  AuthorizeOverride(ctx, p, marina_id, in.fit_override ? &*in.fit_override : nullptr);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");

  auth::ValidationError v;
  CheckStay(v, in.starts_on, in.ends_on, "starts_on", "ends_on", kMaxCharterNights);
  // Must be taken right after CheckStay, while stay errors are the only ones v can hold. Read
  // later, it would also turn false for a bad placement count or weekday.
  const bool stay_ok = v.Empty();
  if (in.placements.empty()) {
    v.Add("placements", "required");
  } else if (in.placements.size() > kMaxCharterPlacements) {
    v.Add("placements", "too_many");
  }
  if (in.changeover_weekday < 1 || in.changeover_weekday > 7) {
    v.Add("changeover_weekday", "invalid");
  }
  if (!ValidPricingMode(in.pricing_mode)) v.Add("pricing_mode", "invalid");
  std::string flat_reason(TrimSpace(in.flat_reason));
  // A flat price needs both an amount and a reason that is not blank. Zero cents is accepted, so a
  // free charter is possible as long as a reason is given.
  if (in.pricing_mode == "flat" && (!in.flat_cents || *in.flat_cents < 0 || flat_reason.empty())) {
    v.Add("flat_cents", "required");
  }
  // Placements over the limit have already been refused as a whole, so they are not checked one by
  // one.
  if (in.placements.size() <= kMaxCharterPlacements) {
    for (size_t k = 0; k < in.placements.size(); ++k) {
      // A reference, so the dates set here stay in the input and are what gets priced and stored.
      // Each placement covers the whole stay, whatever dates it came with. The departure day is
      // not a night: 1 June to 8 June gives first 1 June and last 7 June, seven nights.
      Segment& t = in.placements[k].target;
      if (stay_ok) {
        t.first = in.starts_on;
        t.last = in.ends_on.AddDays(-1);
      }
      // Over a refused stay only the resource is checked: a stand-in night keeps the night
      // checks quiet.
      Segment probe = t;
      calendar::Date from = in.starts_on, to = in.ends_on;
      if (!stay_ok) {
        from = probe.first = probe.last = calendar::Parse("2000-01-01");
        to = from.AddDays(1);
      }
      CheckSegments(v, fmt::format("placements[{}].target", k), {probe}, from, to, 1);
    }
  }
  if (in.out_nights.size() > kMaxCharterOutNights) v.Add("out_nights", "too_many");
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, *d_.db, scope, Now());
  Policy base;
  base.version = kPolicyVersion;
  base.reprice_on_move = occ.reprice_on_move;
  base.release_policy = occ.release_policy;
  base.allow_segments = true;
  // Starts from the marina's own settings and lays the caller's policy over them. MergePolicy
  // reports into v, so it has to run before ThrowIfAny.
  Policy policy = MergePolicy(v, in.policy ? &*in.policy : nullptr, base);
  if (in.fit_override) CleanReason(*in.fit_override);
  v.ThrowIfAny();

  store::CharterFleet fleet = ReadFleet(ctx, *d_.db, scope, in.fleet_id);
  std::vector<store::CharterFleetVessel> members =
      store::FleetVessels(ctx, *d_.db, scope, {fleet.id});
  std::set<std::string> active;
  for (const store::CharterFleetVessel& m : members) {
    // The store can also return memberships that are no longer active; those vessels may not be
    // placed or priced.
    if (m.active) active.insert(m.vessel_id);
  }
  std::set<std::string> placed;
  for (const CharterPlacementInput& pl : in.placements) {
    if (!active.contains(pl.vessel_id)) throw Error(kErrVesselNotInFleet);
    // Kept for per-vessel pricing, which has to know the active vessels that have no berth in this
    // contract.
    placed.insert(pl.vessel_id);
  }

  int64_t total = 0;
  if (in.pricing_mode == "flat") {
    total = *in.flat_cents;
  } else {
    // One request is reused for every price; only the placement and vessel change from one round
    // to the next.
    PriceRequest pr;
    pr.contract_type = "seasonal";
    pr.arrival = in.starts_on;
    pr.departure = in.ends_on;
    pr.customer_id = fleet.customer_id;
    pr.channel = "desk";
    pr.services = in.services;
    for (const CharterPlacementInput& pl : in.placements) {
      pr.placement = pl.target;
      pr.vessel_id = pl.vessel_id;
      total = CharterSum(total, Price(ctx, *p, marina_id, pr).snapshot.breakdown.total.value());
    }
    // Adds the fleet's active vessels that were given no berth, each priced as if on the first
    // placement and without services. With 5 active vessels of which 3 are placed once each, the
    // total is 3 placement prices plus 2 of these.
    if (in.pricing_mode == "per_vessel") {
      pr.placement = in.placements.front().target;
      pr.services.clear();
      for (const store::CharterFleetVessel& m : members) {
        if (!m.active || placed.contains(m.vessel_id)) continue;
        pr.vessel_id = m.vessel_id;
        total = CharterSum(total, Price(ctx, *p, marina_id, pr).snapshot.breakdown.total.value());
      }
    }
  }

  CharterRecord r;
  r.who = CharterWho(p);
  r.fleet = std::move(fleet);
  r.policy = std::move(policy);
  r.total_cents = total;
  r.flat_reason = std::move(flat_reason);
  r.occ = occ;
  // Moved last, since the lines above and the pricing still read from it.
  r.in = std::move(in);
  std::string id;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    id = CreateCharterTx(cx, tx, scope, r).id;
  });
  return ReadDetail(ctx, *d_.db, scope, p, id);
}

// Writes the charter through the caller's transaction: the contract with its allocations, the
// charter row, the installment plan, the audit entry and the events. It relies on CreateCharter
// having validated the record and set the placement dates.
store::Contract Service::CreateCharterTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope,
                                         const CharterRecord& r) const {
  const CharterInput& in = r.in;
  // Looked up first because its target state becomes the new contract's status, and the same row
  // is emitted at the end, so status and event cannot disagree.
  const Transition& row =
      FindContractTransition("", in.activate ? kActionCreateActive : kActionCreate);
  NewContract n;
  n.who = r.who;
  n.kind = "charter";
  n.term = "seasonal";
  n.status = std::string(row.to);
  n.customer_id = r.fleet.customer_id;
  // The contract itself names one vessel, the first placed; the full assignment is in
  // segment_vessels.
  n.vessel_id = in.placements.empty() ? "" : in.placements.front().vessel_id;
  n.starts_on = in.starts_on;
  n.ends_on = in.ends_on;
  n.channel = "desk";
  n.policy = r.policy;
  // The two lists are parallel: entry k of segment_vessels is the vessel for entry k of segments,
  // so they must be filled together.
  for (const CharterPlacementInput& pl : in.placements) {
    n.segments.push_back(pl.target);
    n.segment_vessels.push_back(pl.vessel_id);
  }
  n.services = in.services;
  if (in.activate) {
    n.alloc_kind = "contract";
  } else {
    // A draft only holds its berths for a limited time: with draft_hold_days at 3 the hold expires
    // 72 hours from now. An activated charter sets no expiry.
    n.alloc_kind = "hold";
    n.expires_at = Now() + std::chrono::hours(24 * r.occ.draft_hold_days);
  }
  n.fit_override = MakeFitOverride(r.who, in.fit_override ? &*in.fit_override : nullptr);
  n.skip_list_check = true;
  // The total worked out by CreateCharter, whether agreed or summed, is handed over as the
  // contract's price.
  n.total_override = r.total_cents;
  Created created = CreateTx(ctx, tx, scope, n);
  // A reference into created, so later changes to c are made on that same object, while its
  // allocations stay available for the audit and the events.
  store::Contract& c = created.contract;
  c.charter = true;
  store::SetContractM4(ctx, tx, scope, c);

  Time now = Now();
  store::CharterContract cc;
  cc.contract_id = c.id;
  cc.marina_id = scope.ID();
  cc.fleet_id = r.fleet.id;
  cc.changeover_weekday = in.changeover_weekday;
  cc.pricing_mode = in.pricing_mode;
  cc.out_nights = store::JSON(OutNightsJSON(in.out_nights));
  cc.version = 1;
  cc.created_at = cc.updated_at = now;
  // Follows CreateTx because the charter row is keyed by the new contract's id.
  store::InsertCharterContract(ctx, tx, cc);

  std::vector<store::Installment> plan = PlanOnCreateTx(ctx, tx, scope, c, "standard");
  std::optional<store::Installment> issued;
  // Only an activated charter issues its first installment now; for a draft, issued stays empty
  // and the audit entry has no issued_installment_id.
  if (in.activate) issued = IssueFirstTx(ctx, tx, scope, r.who, c);

  std::vector<std::string> alloc_ids;
  for (const store::Allocation& a : created.allocations) alloc_ids.push_back(a.id);
  int64_t sum = 0;
  // The plan's sum is recorded next to total_cents, so the audit entry shows whether the
  // installments add up to the contract total.
  for (const store::Installment& i : plan) sum = CharterSum(sum, i.amount_cents);
  json::Writer w;
  w.BeginObject();
  w.Key("status").String(c.status);
  w.Key("fleet_id").String(r.fleet.id);
  w.Key("from").String(c.starts_on.String());
  w.Key("to").String(c.ends_on.String());
  CharterIDs(w, "allocation_ids", alloc_ids);
  w.Key("total_cents").Int(c.total_cents);
  w.Key("pricing_mode").String(in.pricing_mode);
  w.Key("fit_override").Bool(in.fit_override.has_value());
  w.Key("installments").BeginObject();
  w.Key("plan_version").Int(c.installment_plan_version);
  w.Key("count").Int(static_cast<int64_t>(plan.size()));
  w.Key("sum_cents").Int(sum);
  w.EndObject();
  if (in.pricing_mode == "flat") {
    // The reason itself is kept nowhere: only that one was given, and by whom.
    w.Key("flat_reason_set").Bool(!r.flat_reason.empty());
    const bool user = r.who.principal && r.who.principal->kind == "user";
    // Left empty when the principal is missing or is not of kind "user".
    w.Key("flat_by_user_id").String(user ? r.who.principal->user_id : "");
  }
  if (issued) w.Key("issued_installment_id").String(issued->id);
  w.EndObject();
  WriteAudit(ctx, tx, scope, r.who, "charter.create", "contract", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  EmitAllocated(ctx, tx, scope, created.allocations, c.id);
  return c;
}

// Returns the charter row of a contract, or nothing when the store finds none, so a caller can ask
// about any contract without treating an ordinary one as an error. Other store errors still
// propagate.
std::optional<store::CharterContract> Service::CharterInfo(const Context& ctx,
                                                           const auth::Principal* p,
                                                           std::string_view marina_id,
                                                           std::string_view contract_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  try {
    return store::GetCharterContract(ctx, *d_.db, scope, contract_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) return std::nullopt;
    throw;
  }
}

}  // namespace vorlo::contract
