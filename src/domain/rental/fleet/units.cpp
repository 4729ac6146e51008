// Rental units: registry vessels that the marina rents out.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/rental/fleet/internal.h"
#include "domain/rental/fleet/service.h"
#include "store/customers.h"
#include "store/occupancy_reads.h"
#include "store/vessels.h"

namespace vorlo::rental::fleet {

using namespace internal;

namespace {

// These lists are the accepted values for ValidateUnit. A new licence value also needs a branch in
// LicenceRequired, which answers false for text it does not know.
constexpr std::string_view kLicences[] = {"never", "always", "threshold"};
constexpr std::string_view kFuels[] = {"petrol", "diesel", "electric", "none"};
constexpr std::string_view kStatuses[] = {"available", "maintenance", "retired"};
constexpr std::string_view kOwnerships[] = {"marina", "third_party"};

// Reads a referenced row; a missing one adds (field, "not_found"), other errors pass.
template <class F>
void MustExist(auth::ValidationError& v, const char* field, F&& read) {
  try {
    read();
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
    v.Add(field, "not_found");
  }
}

// Holds the values after the write, not a comparison with the old ones. The note and the owner are
// left out.
std::string UnitDiff(const store::RentalUnit& u) {
  nlohmann::ordered_json d;
  d["code"] = u.code;
  d["category"] = u.category;
  d["status"] = u.status;
  d["licence"] = u.licence;
  d["deposit_cents"] = u.deposit_cents;
  return d.dump();
}

}  // namespace

// The comparison is strict: with a threshold of 11000, an engine of 11000 needs no licence and one
// of 11001 does. "always" and "never" ignore the engine.
bool LicenceRequired(std::string_view licence, int64_t kw_milli, int64_t threshold_kw_milli) {
  if (licence == "always") return true;
  if (licence == "threshold") return kw_milli > threshold_kw_milli;
  return false;
}

// Collects the faults of all fields and throws them together at the end, so a form can show them
// at once. The lookups use the caller's runner, which in create and update is the open
// transaction, so they see the same state as the write.
void Service::ValidateUnit(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                           const store::RentalUnit& u, bool check_vessel) const {
  auth::ValidationError v;
  if (!IsCode(u.code, 16, true)) v.Add("code", "invalid");
  if (!OneOf(u.category, kCategories)) v.Add("category", "invalid");
  if (u.seats < 1 || u.seats > 99) v.Add("seats", "out_of_range");
  if (!OneOf(u.licence, kLicences)) v.Add("licence", "invalid");
  if (!OneOf(u.fuel_type, kFuels)) v.Add("fuel_type", "invalid");
  if (u.tank_milli < 0 || u.tank_milli > 100'000'000) {
    v.Add("tank_milli", "out_of_range");
  } else if (u.tank_milli == 0 && u.fuel_type != "none" && u.fuel_type != "electric") {
    v.Add("tank_milli", "required");
  }
  if (u.deposit_cents < 0 || u.deposit_cents > 100'000'000) v.Add("deposit_cents", "out_of_range");
  if (!OneOf(u.status, kStatuses)) v.Add("status", "invalid");
  if (!OneOf(u.ownership, kOwnerships)) v.Add("ownership", "invalid");
  // Ownership and owner go together: "third_party" needs a customer, and any other ownership must
  // not name one.
  if (u.ownership == "third_party" && u.owner_customer_id.empty()) {
    v.Add("owner_customer_id", "required");
  } else if (u.ownership != "third_party" && !u.owner_customer_id.empty()) {
    v.Add("owner_customer_id", "not_allowed");
  }
  if (CountRunes(u.note) > 500) v.Add("note", "too_long");
  if (u.sort < -100000 || u.sort > 100000) v.Add("sort", "out_of_range");
  // Create passes true and update passes false, since a patch does not change the vessel.
  if (check_vessel) {
    MustExist(v, "vessel_id", [&] { store::GetVessel(ctx, r, scope, u.vessel_id); });
  }
  // The home berth is optional; only one that is named has to exist.
  if (!u.home_berth_id.empty()) {
    MustExist(v, "home_berth_id", [&] { store::BerthByID(ctx, r, scope, u.home_berth_id); });
  }
  if (!u.owner_customer_id.empty()) {
    MustExist(v, "owner_customer_id",
              [&] { store::GetCustomer(ctx, r, scope, u.owner_customer_id); });
  }
  if (u.item_id.empty()) {
    v.Add("item_id", "required");
  } else {
    ItemCheck(ctx, r, scope, v, "item_id", u.item_id, true);
  }
  v.ThrowIfAny();
}

// Loads the vessels, engines and berths for the whole list at once, plus one threshold for the
// marina, then fills each view by id lookup. An id without an entry leaves that view field at its
// default.
std::vector<UnitView> Service::UnitViews(const Context& ctx, store::Runner& r,
                                         const store::MarinaScope& scope,
                                         std::vector<store::RentalUnit> units) const {
  std::vector<UnitView> out;
  if (units.empty()) return out;
  store::RentalUnitRefs refs = store::LoadRentalUnitRefs(ctx, r, scope, units);
  const int64_t threshold = store::LoadRentalSettings(ctx, r, scope).licence_threshold_kw_milli;
  out.reserve(units.size());
  for (store::RentalUnit& u : units) {
    UnitView v;
    if (auto it = refs.vessel_engines.find(u.vessel_id); it != refs.vessel_engines.end()) {
      v.engine_kw_milli = store::EngineKWMilli(it->second);
    }
    // Worked out on each read and not stored, so a changed threshold or engine shows in the next
    // view without touching the unit.
    v.licence_required = LicenceRequired(u.licence, v.engine_kw_milli, threshold);
    if (auto it = refs.vessel_names.find(u.vessel_id); it != refs.vessel_names.end()) {
      v.vessel_name = it->second;
    }
    if (auto it = refs.berth_codes.find(u.home_berth_id); it != refs.berth_codes.end()) {
      v.home_berth_code = it->second;
    }
    // Moved last, because the lookups above still read the ids in u.
    v.unit = std::move(u);
    out.push_back(std::move(v));
  }
  return out;
}

UnitView Service::UnitViewOf(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view id) const {
  store::RentalUnit u;
  Translate([&] { u = store::GetRentalUnit(ctx, r, scope, id); });
  // One unit in gives one view out, so front() has an element.
  return UnitViews(ctx, r, scope, {std::move(u)}).front();
}

UnitView Service::CreateUnit(const Context& ctx, const Principal& p, std::string_view marina,
                             const UnitInput& in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  store::RentalUnit u;
  u.id = store::NewID();
  u.vessel_id = in.vessel_id;
  u.code = std::string(TrimSpace(in.code));
  u.category = in.category;
  u.seats = in.seats;
  // An empty licence becomes "threshold", just as an empty status becomes "available" and an empty
  // ownership "marina" below. These defaults apply on create only; on update an empty value
  // reaches validation as it is.
  u.licence = in.licence.empty() ? "threshold" : in.licence;
  u.fuel_type = in.fuel_type;
  u.tank_milli = in.tank_milli;
  u.deposit_cents = in.deposit_cents;
  u.status = in.status.empty() ? "available" : in.status;
  u.home_berth_id = in.home_berth_id;
  u.item_id = in.item_id;
  u.ownership = in.ownership.empty() ? "marina" : in.ownership;
  u.owner_customer_id = in.owner_customer_id;
  u.note = in.note;
  u.sort = in.sort;
  u.created_at = u.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Validation runs inside the transaction, ahead of the insert; a fault thrown here leaves
    // neither a unit nor an audit entry.
    ValidateUnit(cx, tx, scope, u, true);
    Error taken(kErrCodeTaken);
    Translate([&] { store::InsertRentalUnit(cx, tx, scope, u); }, &taken);
    Audit(cx, tx, scope, &p, "rental_unit.create", "rental_unit", u.id, UnitDiff(u));
  });
  // Reads the unit back after the transaction, so the answer is built from the stored row together
  // with its names and licence result.
  return UnitViewOf(ctx, *d_.db, scope, u.id);
}

// Loads the unit, lays the patch over it and validates the merged result. A stored reference that
// has since gone, such as the home berth, can therefore refuse a patch that touches only another
// field.
UnitView Service::UpdateUnit(const Context& ctx, const Principal& p, std::string_view marina,
                             std::string_view id, int64_t expected,
                             const UnitPatch& patch) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina, auth::Permission::kRentalManage, {{"rental_units", id}});
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RentalUnit u;
    Translate([&] { u = store::GetRentalUnit(cx, tx, scope, id); });
    if (u.version != expected) throw Error(kErrVersionMismatch);
    // An absent field keeps the stored value, while a present but empty one overwrites it: an
    // empty home_berth_id takes the berth away.
    auto text = [](const std::optional<std::string>& v, std::string& out) {
      if (v) out = std::string(TrimSpace(*v));
    };
    text(patch.code, u.code);
    text(patch.category, u.category);
    if (patch.seats) u.seats = *patch.seats;
    text(patch.licence, u.licence);
    text(patch.fuel_type, u.fuel_type);
    if (patch.tank_milli) u.tank_milli = *patch.tank_milli;
    if (patch.deposit_cents) u.deposit_cents = *patch.deposit_cents;
    text(patch.status, u.status);
    text(patch.home_berth_id, u.home_berth_id);
    text(patch.item_id, u.item_id);
    text(patch.ownership, u.ownership);
    text(patch.owner_customer_id, u.owner_customer_id);
    // Going back to marina ownership drops the old owner, which would otherwise fail as
    // "not_allowed". An owner sent in the same patch is kept, so that validation reports the
    // contradiction.
    if (patch.ownership && u.ownership == "marina" && !patch.owner_customer_id) {
      u.owner_customer_id.clear();
    }
    text(patch.note, u.note);
    if (patch.sort) u.sort = *patch.sort;
    u.code = std::string(TrimSpace(u.code));
    ValidateUnit(cx, tx, scope, u, false);
    Error taken(kErrCodeTaken);
    // The version is passed again with the write, although it was compared after the read above.
    Translate([&] { store::UpdateRentalUnit(cx, tx, scope, u, expected, Now()); }, &taken);
    Audit(cx, tx, scope, &p, "rental_unit.update", "rental_unit", u.id, UnitDiff(u));
  });
  return UnitViewOf(ctx, *d_.db, scope, id);
}

UnitView Service::GetUnit(const Context& ctx, const Principal& p, std::string_view marina,
                          std::string_view id) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina, auth::Permission::kRentalManage, {{"rental_units", id}});
  return UnitViewOf(ctx, *d_.db, scope, id);
}

std::pair<std::vector<UnitView>, std::string> Service::ListUnits(const Context& ctx,
                                                                 const Principal& p,
                                                                 std::string_view marina,
                                                                 const UnitFilter& f) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  auth::ValidationError v;
  // An unknown filter value is an error, not an empty page; an empty one skips the check.
  if (!f.status.empty() && !OneOf(f.status, kStatuses)) v.Add("status", "invalid");
  if (!f.category.empty() && !OneOf(f.category, kCategories)) v.Add("category", "invalid");
  v.ThrowIfAny();
  // The same bounds as for skippers: 0 gives 50, and 1000 gives 200.
  int64_t limit = f.limit <= 0 ? 50 : std::min<int64_t>(f.limit, 200);
  store::Page<store::RentalUnit> page =
      store::ListRentalUnits(ctx, *d_.db, scope, limit, f.status, f.category, f.cursor);
  return {UnitViews(ctx, *d_.db, scope, std::move(page.items)), page.next_cursor};
}

}  // namespace vorlo::rental::fleet
