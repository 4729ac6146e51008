// Creating and reading rights: the creation path that the import and transfers share, the
// validations of holders and vessels, the owner allocation and the loading of rights as read.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/service.h"
#include "domain/rights/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"
#include "store/mandates.h"
#include "store/millesimal.h"
#include "store/occupancy_reads.h"
#include "store/organizations.h"
#include "store/vessels.h"

namespace vorlo::rights {
namespace {

// Checked in CreateRightTx ahead of CheckShares, so twenty-one holders are reported as
// holders/too_many whatever their shares add up to.
constexpr size_t kMaxHoldersAtCreation = 20;
constexpr size_t kMaxVessels = 10;

// Checks the shape only: 36 characters, hyphens at offsets 8, 13, 18 and 23, hex digits of either
// case elsewhere. Callers turn a malformed id into the same not-found error as an unknown one, and
// do so before any query is made with it.
bool RightsUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

bool RightsKnownKind(std::string_view kind) {
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// The limits count bytes, so a deed with accented letters in UTF-8 reaches 200 before it has 200
// characters. Faults are only added to v; the caller throws them together with its own.
void RightsCheckTitle(auth::ValidationError& v, const Title& t) {
  if (t.Deed.size() > 200) v.Add("title.deed", "too_long");
  if (t.Number.size() > 64) v.Add("title.number", "too_long");
  if (t.Notary.size() > 200) v.Add("title.notary", "too_long");
}

}  // namespace

// The ordered JSON keeps the keys as deed, number, notary, date, so equal titles give equal text.
// Empty parts are left out, and a title with no parts becomes an empty object.
store::JSON EncodeTitle(const Title& t) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!t.Deed.empty()) j["deed"] = t.Deed;
  if (!t.Number.empty()) j["number"] = t.Number;
  if (!t.Notary.empty()) j["notary"] = t.Notary;
  if (!t.Date.IsZero()) j["date"] = t.Date.String();
  return store::JSON(json::Encode(j));
}

// Reading is lenient: a missing key or one that holds something other than a string leaves its
// part empty. An exception while parsing gives a wholly empty title, dropping even the parts
// already read, so one bad title cannot fail the loading of a whole list.
Title DecodeTitle(const store::JSON& j) {
  Title t;
  if (j.empty()) return t;
  try {
    nlohmann::ordered_json o = json::Parse(j.bytes());
    if (!o.is_object()) return t;
    if (o.contains("deed") && o["deed"].is_string()) t.Deed = o["deed"].get<std::string>();
    if (o.contains("number") && o["number"].is_string()) t.Number = o["number"].get<std::string>();
    if (o.contains("notary") && o["notary"].is_string()) t.Notary = o["notary"].get<std::string>();
    if (o.contains("date") && o["date"].is_string()) {
      t.Date = calendar::Parse(o["date"].get<std::string>());
    }
  } catch (const std::exception&) {
    return Title{};
  }
  return t;
}

// Folds every fault of the shares into one error that carries the sum found. The sum alone doesn't
// tell a good list: 500 and 500 for the same customer make 1000 and are still refused. No database
// is needed, so callers can run it before their reads.
void Service::CheckShares(const std::vector<Share>& holders) {
  int64_t sum = 0;
  // An empty list is refused with a sum of 0.
  bool bad = holders.empty();
  std::set<std::string> seen;
  for (const Share& s : holders) {
    sum += s.Millis;
    // The range is checked for each holder because 1001 and -1 also add up to 1000.
    if (s.Millis < 1 || s.Millis > 1000 || s.CustomerID.empty()) bad = true;
    if (!seen.insert(s.CustomerID).second) bad = true;
  }
  if (bad || sum != 1000) throw MakeSumError(kErrSharesInvalid, sum);
}

void Service::CheckCustomers(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope,
                             const std::vector<std::string>& customer_ids) const {
  for (const std::string& id : customer_ids) {
    if (!RightsUUID(id)) throw Error(store::kErrNotFound);
  }
  // The lookup is compared by count, so repeated ids must be folded first: three ids with one
  // repeated must find two customers, not three. An empty list passes without a query.
  std::set<std::string> distinct(customer_ids.begin(), customer_ids.end());
  if (distinct.empty()) return;
  auto found = store::CustomersByIDs(ctx, r, scope, {distinct.begin(), distinct.end()});
  if (found.size() < distinct.size()) throw Error(store::kErrNotFound);
}

// The rows carry no right id; the right is named when they are handed to ReplaceRightHolders. All
// of them share the caller's time, which also stamps the right itself.
std::vector<store::BerthRightHolder> Service::HolderRows(const std::vector<Share>& holders,
                                                         Time now) const {
  std::vector<store::BerthRightHolder> rows;
  rows.reserve(holders.size());
  for (const Share& s : holders) {
    store::BerthRightHolder h;
    h.id = store::NewID();
    h.customer_id = s.CustomerID;
    h.share_millis = s.Millis;
    h.created_at = h.updated_at = now;
    rows.push_back(std::move(h));
  }
  return rows;
}

// Validates the vessels and builds their rows, returning the primary's id through primary, which
// is cleared first and stays empty for an empty list. Field faults are gathered and thrown
// together, but a malformed id throws not found at once, ahead of the faults gathered so far.
std::vector<store::BerthRightVessel> Service::VesselRows(const Context& ctx, store::Runner& r,
                                                         const store::MarinaScope& scope,
                                                         const std::vector<VesselInput>& in,
                                                         Time now, std::string& primary) const {
  primary.clear();
  auth::ValidationError v;
  std::set<std::string> seen;
  bool duplicate = false, several = false;
  for (const VesselInput& x : in) {
    if (!RightsUUID(x.VesselID)) throw Error(store::kErrNotFound);
    // The flag keeps this to one entry: three rows of the same vessel still report a single
    // duplicate. The flag for several primaries works the same way.
    if (!seen.insert(x.VesselID).second && !duplicate) {
      duplicate = true;
      v.Add("vessels", "duplicate");
    }
    if (x.Primary) {
      if (!primary.empty() && !several) {
        several = true;
        v.Add("vessels", "primary_not_unique");
      }
      primary = x.VesselID;
    }
  }
  // A right without vessels is allowed; once there is at least one, one of them must be the
  // primary.
  if (!in.empty() && primary.empty()) v.Add("vessels", "primary_required");
  if (in.size() > kMaxVessels) v.Add("vessels", "too_many");
  v.ThrowIfAny();
  // The lookup waits until the field checks have passed, and asks for the distinct ids so that the
  // counts compare.
  if (!seen.empty()) {
    auto found = store::VesselsByIDs(ctx, r, scope, {seen.begin(), seen.end()});
    if (found.size() < seen.size()) throw Error(store::kErrNotFound);
  }
  std::vector<store::BerthRightVessel> rows;
  for (const VesselInput& x : in) {
    store::BerthRightVessel row;
    row.id = store::NewID();
    row.vessel_id = x.VesselID;
    row.is_primary = x.Primary;
    row.created_at = row.updated_at = now;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The default is the day before the concession expires: an expiry on 2030-01-01 gives 2029-12-31.
// A marina without an expiry date gives nothing, and CreateRightTx then requires an explicit end.
std::optional<calendar::Date> Service::DefaultEnd(const Context& ctx, store::Runner& r,
                                                  const store::MarinaScope& scope) const {
  store::Marina m = store::GetMarina(ctx, r, scope);
  if (m.concession_expires_on.IsZero()) return std::nullopt;
  return m.concession_expires_on.AddDays(-1);
}

// Takes the nights from first to last, both included, in the occupancy ledger and links the
// allocation to the right. It works in the caller's transaction, so a failure here also undoes
// what the caller has written. An empty vessel id is passed on as an allocation without a vessel.
std::optional<store::Allocation> Service::AllocateOwner(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const store::BerthRight& right, std::string_view vessel_id, calendar::Date first,
    calendar::Date last, const occupancy::FitOverride* fit_override,
    std::string_view user_id) const {
  // Equal dates are one night; a last night before the first is an empty range, answered with no
  // allocation rather than an error.
  if (last < first) return std::nullopt;
  const Time now = Now();
  occupancy::OwnerAllocation in;
  in.berth_id = right.berth_id;
  in.vessel_id = std::string(vessel_id);
  in.first = first;
  in.last = last;
  if (fit_override != nullptr) in.fit_override = *fit_override;
  in.user_id = std::string(user_id);
  store::Allocation a = d_.occupancy->AllocateOwnerTx(ctx, tx, scope, now, in);
  store::LinkRightAllocation(ctx, tx, scope, right.id, a.id, now);
  return a;
}

// Returns an empty string when no vessel is primary, the same value that VesselRows leaves for a
// right without vessels.
std::string Service::PrimaryOf(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view right_id) const {
  for (const auto& v : store::VesselsOfRights(ctx, r, scope, {std::string(right_id)})) {
    if (v.is_primary) return v.vessel_id;
  }
  return "";
}

namespace {

// Filled from the ledger's own row rather than from the request, so the event tells what was
// really allocated. Both from and to are nights that belong to the stay.
std::shared_ptr<const event::Payload> RightsAllocatedEvent(const store::Allocation& a) {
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

}  // namespace

// Runs inside the caller's transaction and checks no permission itself, so callers authorise
// first, including for a fit override. A null principal stands for the system: the right then has
// no creator. The input is taken by value because a missing end is filled in.
store::BerthRight Service::CreateRightTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope, const Principal* p,
                                         RightInput in, std::string_view transfer_id) const {
  const Time now = Now();
  const calendar::Date today = Today(ctx, tx, scope);

  // These faults are thrown together: on 2025-06-15, a right from 2025-01-01 to 2024-12-31 reports
  // both before_from_on and in_the_past.
  auth::ValidationError v;
  if (!RightsKnownKind(in.Kind)) v.Add("kind", "invalid");
  if (in.FromOn.IsZero()) v.Add("from_on", "required");
  if (in.ToOn.IsZero()) {
    // The default is filled in before the date checks, so an end derived from an expired
    // concession is refused as in the past like one that was typed in.
    if (auto end = DefaultEnd(ctx, tx, scope)) {
      in.ToOn = *end;
    } else {
      v.Add("to_on", "required");
    }
  }
  if (!in.FromOn.IsZero() && !in.ToOn.IsZero() && in.ToOn < in.FromOn) {
    v.Add("to_on", "before_from_on");
  }
  if (!in.ToOn.IsZero() && in.ToOn < today) v.Add("to_on", "in_the_past");
  if (in.Holders.size() > kMaxHoldersAtCreation) v.Add("holders", "too_many");
  RightsCheckTitle(v, in.Title);
  v.ThrowIfAny();

  // From here on the first failing check throws by itself. All of them come before the first
  // insert.
  CheckShares(in.Holders);
  store::Berth berth = store::BerthByID(ctx, tx, scope, in.BerthID);
  std::vector<std::string> customers;
  for (const Share& s : in.Holders) customers.push_back(s.CustomerID);
  CheckCustomers(ctx, tx, scope, customers);
  std::string primary;
  std::vector<store::BerthRightVessel> vessels = VesselRows(ctx, tx, scope, in.Vessels, now, primary);

  store::BerthRight r;
  r.id = store::NewID();
  r.berth_id = berth.id;
  r.kind = in.Kind;
  r.from_on = in.FromOn;
  r.to_on = in.ToOn;
  r.title = EncodeTitle(in.Title);
  r.status = "active";
  r.created_by_user_id = p != nullptr ? p->user_id : "";
  r.version = 1;
  r.created_at = r.updated_at = now;
  // The right goes in first because the holders, the allocation link and the vessels written below
  // all refer to its id.
  store::InsertBerthRight(ctx, tx, scope, r);
  store::ReplaceRightHolders(ctx, tx, scope, r.id, HolderRows(in.Holders, now));

  std::optional<occupancy::FitOverride> ov;
  if (!in.FitOverride.empty()) {
    ov.emplace();
    if (p != nullptr) {
      ov->user_id = p->user_id;
      // The key's id is recorded beside the user's only when the principal really is an API key.
      if (p->kind == auth::kKindAPIKey) ov->api_key_id = p->api_key_id;
    }
    ov->reason = in.FitOverride;
  }
  // Past nights are not allocated: a right from 2025-01-01 created on 2025-06-15 takes the nights
  // from 15 June on. The checks above ensure that the end is neither before today nor before the
  // start, so at least one night remains.
  std::optional<store::Allocation> alloc =
      AllocateOwner(ctx, tx, scope, r, primary, std::max(in.FromOn, today), in.ToOn,
                    ov ? &*ov : nullptr, p != nullptr ? p->user_id : "");
  // The override as the ledger returned it is copied to the primary vessel's row, which is why the
  // vessels are written only after the allocation.
  if (alloc && !alloc->fit_override.empty()) {
    for (auto& row : vessels) {
      if (row.is_primary) row.fit_override = alloc->fit_override;
    }
  }
  store::ReplaceRightVessels(ctx, tx, scope, r.id, std::move(vessels));

  Change c;
  c.Action = "right.create";
  c.EntityType = "right";
  c.EntityID = r.id;
  nlohmann::ordered_json data;
  data["berth_id"] = r.berth_id;
  data["kind"] = r.kind;
  data["from_on"] = r.from_on.String();
  data["to_on"] = r.to_on.String();
  data["holders"] = in.Holders.size();
  data["transfer_id"] = std::string(transfer_id);
  c.Data = json::Encode(data);
  // With a transfer id the right gets no right.created event of its own; the audit entry is
  // written either way and names the transfer.
  if (transfer_id.empty()) {
    auto e = std::make_shared<event::RightData>();
    e->right_id = r.id;
    e->berth_id = r.berth_id;
    e->kind = r.kind;
    e->from = r.from_on;
    e->to = r.to_on;
    c.Events.emplace_back("right.created", e);
  }
  if (alloc) c.Events.emplace_back("occupancy.allocated", RightsAllocatedEvent(*alloc));
  Write(ctx, tx, scope, auth::ActorOf(p), c);
  return r;
}

// Reads each related table once for the whole list and joins the rows in memory, instead of
// querying per right. The result has one entry per input row in the same order, repeated rights
// included.
std::vector<Right> Service::LoadRights(const Context& ctx, store::Runner& r,
                                       const store::MarinaScope& scope, const Principal* p,
                                       const std::vector<store::BerthRight>& rights) const {
  std::vector<Right> out;
  if (rights.empty()) return out;
  std::vector<std::string> ids, berth_ids;
  for (const auto& x : rights) {
    ids.push_back(x.id);
    berth_ids.push_back(x.berth_id);
  }
  const calendar::Date today = Today(ctx, r, scope);
  auto holders = store::HoldersOfRights(ctx, r, scope, ids);
  auto vessels = store::VesselsOfRights(ctx, r, scope, ids);
  auto allocations = store::AllocationsOfRights(ctx, r, scope, ids, true);
  auto berths = store::RightsBerthsByIDs(ctx, r, scope, berth_ids);
  auto mandates = store::MandatesOfRights(ctx, r, scope, ids);
  auto unpaid = store::RightsWithUnpaidFees(ctx, r, scope, today);

  std::vector<std::string> customer_ids, vessel_ids;
  for (const auto& h : holders) customer_ids.push_back(h.customer_id);
  for (const auto& v : vessels) vessel_ids.push_back(v.vessel_id);
  // Without a principal there is no permission to read customers, and the holders are then shown
  // without names.
  const bool may_read =
      p != nullptr && p->Can(scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead);
  auto names = Names(ctx, r, scope, may_read, customer_ids);
  std::map<std::string, store::Vessel> vessel_records;
  if (!vessel_ids.empty()) {
    for (auto& v : store::VesselsByIDs(ctx, r, scope, vessel_ids)) vessel_records[v.id] = v;
  }

  std::map<std::string, std::vector<size_t>> index;  // a right read twice fills every copy
  for (const auto& x : rights) {
    Right o;
    o.ID = x.id;
    o.BerthID = x.berth_id;
    if (auto it = berths.find(x.berth_id); it != berths.end()) o.BerthCode = it->second.code;
    o.Kind = x.kind;
    o.FromOn = x.from_on;
    o.ToOn = x.to_on;
    o.Title = DecodeTitle(x.title);
    o.Status = x.status;
    o.EndReason = x.end_reason;
    if (auto it = allocations.find(x.id); it != allocations.end()) o.Allocations = it->second;
    o.UnpaidFees = unpaid.count(x.id) > 0;
    o.CreatedAt = x.created_at;
    o.Version = x.version;
    // Recorded before the push, so the size is the position the entry is about to take. Positions
    // stay valid while the vector grows, where pointers into it would not.
    index[x.id].push_back(out.size());
    out.push_back(std::move(o));
  }
  auto each = [&](const std::string& right_id, auto&& fn) {
    auto it = index.find(right_id);
    if (it == index.end()) return;
    for (size_t i : it->second) fn(out[i]);
  };
  for (const auto& h : holders) {
    each(h.right_id, [&](Right& o) {
      auto n = names.find(h.customer_id);
      o.Holders.push_back(
          Holder{h.customer_id, n == names.end() ? "" : n->second, h.share_millis});
    });
  }
  for (const auto& v : vessels) {
    each(v.right_id, [&](Right& o) {
      Vessel x;
      x.VesselID = v.vessel_id;
      // A vessel without a record still appears, with its id, primary flag and override but no
      // name or dimensions.
      if (auto it = vessel_records.find(v.vessel_id); it != vessel_records.end()) {
        x.Name = it->second.name;
        x.LOACm = it->second.loa_cm;
        x.BeamCm = it->second.beam_cm;
        x.DraftCm = it->second.draft_cm;
        x.HullType = it->second.hull_type;
      }
      x.Primary = v.is_primary;
      x.FitOverride = v.fit_override;
      o.Vessels.push_back(std::move(x));
    });
  }
  for (const auto& m : mandates) {
    // Both ends count: a mandate that ends today is still active. Should several match, the last
    // one read is kept.
    if (m.status != "active" || today < m.from_on || m.to_on < today) continue;
    each(m.right_id, [&](Right& o) { o.ActiveMandateID = m.id; });
  }
  return out;
}

// One right in gives exactly one out, so front() has an element to return.
Right Service::LoadRight(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                         const Principal* p, const store::BerthRight& right) const {
  return LoadRights(ctx, r, scope, p, {right}).front();
}

RightPage Service::ListRights(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view cursor, int64_t limit,
                              const ListFilter& filter) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  if (!filter.Status.empty() &&
      std::find(std::begin(kStatuses), std::end(kStatuses), filter.Status) ==
          std::end(kStatuses)) {
    throw auth::MakeValidationError("status", "invalid");
  }
  // A limit of zero or less means 50, and larger requests are cut to 200. The page and everything
  // LoadRights adds to it are read in one transaction.
  if (limit <= 0) limit = 50;
  limit = std::min<int64_t>(limit, 200);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::RightFilter f{filter.BerthID, filter.CustomerID, filter.Status, filter.ActiveOn};
    auto page = store::ListBerthRights(c, tx, scope, f, limit, cursor);
    return RightPage{LoadRights(c, tx, scope, &p, page.items), page.next_cursor};
  });
}

Right Service::GetRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                        std::string_view right_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return LoadRight(c, tx, scope, &p, store::GetBerthRight(c, tx, scope, right_id));
  });
}

// The reason itself is the signal: an empty one asks for no override and needs no further
// permission.
void Service::AuthorizeOverride(const Context& ctx, const Principal& p,
                                std::string_view marina_id, std::string_view reason) const {
  if (reason.empty()) return;
  auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kOccupancyOverrideFit);
}

// Both permissions are checked before the transaction opens. The right is loaded inside it, so the
// answer already shows the holders, vessels and allocation just written, and an exception on the
// way leaves none of them behind.
Right Service::CreateRight(const Context& ctx, const Principal& p, std::string_view marina_id,
                           RightInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  AuthorizeOverride(ctx, p, marina_id, in.FitOverride);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::BerthRight r = CreateRightTx(c, tx, scope, &p, in, "");
    return LoadRight(c, tx, scope, &p, r);
  });
}

}  // namespace vorlo::rights
