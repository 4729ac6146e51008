// Rental formulas (how a unit is rented: by the hour, a half-day band, the day, several days,
// the week) and extras (catalogue items added to a rental). Neither carries a price.
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "domain/rental/fleet/internal.h"
#include "domain/rental/fleet/service.h"

namespace vorlo::rental::fleet {

using namespace internal;

namespace {

// Keeps a marina's rental formulas and extras: checks them, stores them and audits each write. A
// create fills its defaults before opening the transaction, while an update patches the stored row
// inside it; both then validate, save and audit in that transaction and read the row back for the
// answer. The validators gather problems in one ValidationError, so a caller can learn of several
// fields at once. Updates carry the version the caller expects and stop when the stored row has
// another. Listing asks for kRentalManage, writing for kMarinaConfigure.
constexpr std::string_view kKinds[] = {"hourly", "half_day", "day", "multi_day", "week"};
constexpr std::string_view kSkipperModes[] = {"none", "optional", "required"};
constexpr std::string_view kFuelModes[] = {"included", "metered"};
constexpr std::string_view kChargeModes[] = {"per_rental", "per_day"};

// The lowest min_days a kind allows, used both as the default on create and as the floor in
// ValidateFormula. An unknown kind gives 1, which does no harm on create because the kind itself
// is rejected later.
int64_t MinDaysOf(std::string_view kind) {
  return kind == "week" ? 7 : kind == "multi_day" ? 2 : 1;
}

// Stops at the first unknown category, so a list with three bad names still adds one problem. An
// empty or unreadable list decodes to no strings and passes, which Fits later reads as "every
// category".
void CheckCategories(auth::ValidationError& v, const store::JSON& categories) {
  for (const std::string& c : DecodeStrings(categories)) {
    if (!OneOf(c, kCategories)) {
      v.Add("categories", "invalid");
      return;
    }
  }
}

// The audit text for create and update alike. It shows the values after the write, not what
// changed, and ordered_json keeps the keys in the order set here.
std::string FormulaDiff(const store::RentalFormula& f) {
  nlohmann::ordered_json d;
  d["code"] = f.code;
  d["kind"] = f.kind;
  d["active"] = f.active;
  d["skipper"] = f.skipper;
  d["fuel"] = f.fuel;
  return d.dump();
}

void ValidateExtra(auth::ValidationError& v, const store::RentalExtra& e) {
  if (!OneOf(e.charge_mode, kChargeModes)) v.Add("charge_mode", "invalid");
  if (e.max_qty_milli < 1 || e.max_qty_milli > 1'000'000) v.Add("max_qty_milli", "out_of_range");
  // The default is held against the maximum as given, even when that is itself bad: a maximum of
  // -1 with a default of 0 reports both fields. A default of 0 is allowed, but then a rental has
  // to name its own quantity, since LoadPricing refuses a resulting 0.
  if (e.default_qty_milli < 0 || e.default_qty_milli > e.max_qty_milli) {
    v.Add("default_qty_milli", "out_of_range");
  }
  CheckCategories(v, e.categories);
}

}  // namespace

// Also normalises f: fields that do not apply to its kind or fuel mode are cleared. It must
// therefore run before the insert or update and before FormulaDiff. It takes a Runner so that
// bands and items are read in the caller's transaction.
void Service::ValidateFormula(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope, store::RentalFormula& f) const {
  auth::ValidationError v;
  if (!IsCode(f.code, 24, true)) v.Add("code", "invalid");
  if (std::string problem = LabelProblem(FormulaName(f.name), 80); !problem.empty()) {
    v.Add("name", problem);
  }
  if (!OneOf(f.kind, kKinds)) {
    v.Add("kind", "invalid");
    // Throws at once, since a problem was just added. The checks below depend on the kind: an
    // unknown one would have its band cleared and be measured against a minimum of 1 day.
    v.ThrowIfAny();
  }
  if (f.kind == "half_day") {
    // The settings are loaded just for this kind, because no other refers to a band.
    // ValidateSettingsInput guards the other side, refusing settings that drop a band a half-day
    // formula still names.
    Settings s = LoadSettingsTx(ctx, r, scope);
    if (f.band_code.empty()) {
      v.Add("band_code", "required");
    } else if (std::none_of(s.bands.begin(), s.bands.end(),
                            [&](const store::RentalBand& b) { return b.code == f.band_code; })) {
      v.Add("band_code", "not_found");
    }
  } else {
    f.band_code.clear();
  }
  if (f.min_slots < 1 || f.min_slots > 48) v.Add("min_slots", "out_of_range");
  // An unset maximum means no upper limit is stored. A set one may equal the minimum: 4 to 4
  // passes, 4 to 3 does not.
  if (f.max_slots && (*f.max_slots < f.min_slots || *f.max_slots > 48)) {
    v.Add("max_slots", "out_of_range");
  }
  // For "week" the range is 7 to 366, for "multi_day" 2 to 366 and for the others 1 to 366. The
  // maximum below starts from the chosen minimum, so a week formula with min_days 14 needs
  // max_days of at least 14.
  if (f.min_days < MinDaysOf(f.kind) || f.min_days > 366) v.Add("min_days", "out_of_range");
  if (f.max_days < f.min_days || f.max_days > 366) v.Add("max_days", "out_of_range");
  if (!OneOf(f.skipper, kSkipperModes)) v.Add("skipper", "invalid");
  if (!OneOf(f.fuel, kFuelModes)) v.Add("fuel", "invalid");
  // Metered fuel needs an item to charge. In the other mode the item is dropped, so a formula
  // switched from "metered" to "included" does not keep a stale reference.
  if (f.fuel == "metered") {
    if (f.fuel_item_id.empty()) v.Add("fuel_item_id", "required");
  } else {
    f.fuel_item_id.clear();
  }
  // An empty id passes ItemCheck, so a missing fuel item is reported once, as "required", and the
  // late item stays optional. The false accepts items of any revenue class.
  ItemCheck(ctx, r, scope, v, "fuel_item_id", f.fuel_item_id, false);
  ItemCheck(ctx, r, scope, v, "late_item_id", f.late_item_id, false);
  if (f.grace_minutes < 0 || f.grace_minutes > 120) v.Add("grace_minutes", "out_of_range");
  if (f.late_step_minutes != 15 && f.late_step_minutes != 30 && f.late_step_minutes != 60) {
    v.Add("late_step_minutes", "invalid");
  }
  CheckCategories(v, f.categories);
  v.ThrowIfAny();
}

std::vector<store::RentalFormula> Service::ListFormulas(const Context& ctx, const Principal& p,
                                                        std::string_view marina,
                                                        std::optional<bool> active) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  return store::ListRentalFormulas(ctx, *d_.db, scope, active);
}

store::RentalFormula Service::CreateFormula(const Context& ctx, const Principal& p,
                                            std::string_view marina,
                                            const FormulaInput& in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kMarinaConfigure);
  store::RentalFormula f;
  f.id = store::NewID();
  f.code = std::string(TrimSpace(in.code));
  f.name = LabelJSON(in.name);
  f.kind = in.kind;
  f.band_code = in.band_code;
  // Empty texts and zero numbers stand for "not given" and take a default here. Fields where an
  // explicit false or 0 has a meaning, active and grace_minutes, are optionals instead, so a grace
  // of 0 stays 0.
  f.skipper = in.skipper.empty() ? "none" : in.skipper;
  f.fuel = in.fuel.empty() ? "included" : in.fuel;
  f.fuel_item_id = in.fuel_item_id;
  f.late_item_id = in.late_item_id;
  f.active = in.active.value_or(true);
  f.grace_minutes = in.grace_minutes.value_or(15);
  if (in.max_slots > 0) f.max_slots = in.max_slots;
  // The default of 2 is checked like a given value: max_slots 1 without a min_slots ends as 2 to 1
  // and is refused as out of range.
  f.min_slots = in.min_slots == 0 ? 2 : in.min_slots;
  f.min_days = in.min_days == 0 ? MinDaysOf(in.kind) : in.min_days;
  // The larger of 30 and min_days, so the default never falls below the minimum: min_days 7 gives
  // 30, min_days 45 gives 45.
  f.max_days = in.max_days == 0 ? std::max<int64_t>(30, f.min_days) : in.max_days;
  f.late_step_minutes = in.late_step_minutes == 0 ? 30 : in.late_step_minutes;
  f.categories = EncodeStrings(in.categories);
  f.sort = in.sort;
  f.created_at = f.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    ValidateFormula(cx, tx, scope, f);
    // Handed to Translate as the error for a unique-key violation, so a clash on insert reaches
    // the caller as "code taken" and not as a raw store error.
    Error taken(kErrCodeTaken);
    Translate([&] { store::InsertRentalFormula(cx, tx, scope, f); }, &taken);
    Audit(cx, tx, scope, &p, "rental_formula.create", "rental_formula", f.id, FormulaDiff(f));
  });
  store::RentalFormula out;
  // Read back once the transaction is done, so the caller gets the row as stored and not the local
  // copy.
  Translate([&] { out = store::GetRentalFormula(ctx, *d_.db, scope, f.id); });
  return out;
}

// Changes the fields present in the patch and validates the merged formula as a whole, so a patch
// can fail on a field it did not touch. The kind is not among the patched fields.
store::RentalFormula Service::UpdateFormula(const Context& ctx, const Principal& p,
                                            std::string_view marina, std::string_view id,
                                            int64_t expected, const FormulaPatch& patch) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina, auth::Permission::kMarinaConfigure, {{"rental_formulas", id}});
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RentalFormula f;
    // Authorize has already looked the row up, but outside this transaction. This read supplies
    // the values to patch and the version to compare.
    Translate([&] { f = store::GetRentalFormula(cx, tx, scope, id); });
    if (f.version != expected) throw Error(kErrVersionMismatch);
    auto text = [](const std::optional<std::string>& v, std::string& out) {
      if (v) out = std::string(TrimSpace(*v));
    };
    text(patch.code, f.code);
    text(patch.band_code, f.band_code);
    text(patch.skipper, f.skipper);
    text(patch.fuel, f.fuel);
    text(patch.fuel_item_id, f.fuel_item_id);
    text(patch.late_item_id, f.late_item_id);
    if (patch.name) f.name = LabelJSON(*patch.name);
    if (patch.max_slots) {
      // Zero or less removes the limit; an absent field leaves it as it was.
      f.max_slots = *patch.max_slots > 0 ? std::optional<int64_t>(*patch.max_slots) : std::nullopt;
    }
    // No defaults here, unlike create: a min_slots or min_days of 0 is taken literally and then
    // refused by ValidateFormula.
    if (patch.min_slots) f.min_slots = *patch.min_slots;
    if (patch.min_days) f.min_days = *patch.min_days;
    if (patch.max_days) f.max_days = *patch.max_days;
    if (patch.grace_minutes) f.grace_minutes = *patch.grace_minutes;
    if (patch.late_step_minutes) f.late_step_minutes = *patch.late_step_minutes;
    if (patch.categories) f.categories = EncodeStrings(patch.categories);
    if (patch.active) f.active = *patch.active;
    if (patch.sort) f.sort = *patch.sort;
    ValidateFormula(cx, tx, scope, f);
    Error taken(kErrCodeTaken);
    // The expected version goes to the store too, and a mismatch raised there becomes the same
    // kErrVersionMismatch as the check above.
    Translate([&] { store::UpdateRentalFormula(cx, tx, scope, f, expected, Now()); }, &taken);
    Audit(cx, tx, scope, &p, "rental_formula.update", "rental_formula", f.id, FormulaDiff(f));
  });
  store::RentalFormula out;
  Translate([&] { out = store::GetRentalFormula(ctx, *d_.db, scope, id); });
  return out;
}

ExtraView Service::ExtraByID(const Context& ctx, store::Runner& r,
                             const store::MarinaScope& scope, std::string_view id) const {
  ExtraView out;
  Translate([&] { out = store::RentalExtraByID(ctx, r, scope, id); });
  return out;
}

std::vector<ExtraView> Service::ListExtras(const Context& ctx, const Principal& p,
                                           std::string_view marina,
                                           std::optional<bool> active) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kRentalManage);
  return store::ListRentalExtras(ctx, *d_.db, scope, active);
}

// The item is fixed at creation, since UpdateExtra has no field for it. That is why the item check
// sits here and not in ValidateExtra, which both share.
ExtraView Service::CreateExtra(const Context& ctx, const Principal& p, std::string_view marina,
                               const ExtraInput& in) const {
  store::MarinaScope scope = Authorize(ctx, p, marina, auth::Permission::kMarinaConfigure);
  store::RentalExtra e;
  e.id = store::NewID();
  e.item_id = in.item_id;
  e.charge_mode = in.charge_mode.empty() ? "per_rental" : in.charge_mode;
  e.active = in.active.value_or(true);
  e.max_qty_milli = in.max_qty_milli == 0 ? 10000 : in.max_qty_milli;
  e.default_qty_milli = in.default_qty_milli;
  e.categories = EncodeStrings(in.categories);
  e.sort = in.sort;
  e.created_at = e.updated_at = Now();
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    auth::ValidationError v;
    if (e.item_id.empty()) {
      v.Add("item_id", "required");
    } else {
      ItemCheck(cx, tx, scope, v, "item_id", e.item_id, false);
    }
    ValidateExtra(v, e);
    v.ThrowIfAny();
    Error taken(kErrCodeTaken);
    Translate([&] { store::InsertRentalExtra(cx, tx, scope, e); }, &taken);
    nlohmann::ordered_json d;
    d["item_id"] = e.item_id;
    d["charge_mode"] = e.charge_mode;
    Audit(cx, tx, scope, &p, "rental_extra.create", "rental_extra", e.id, d.dump());
  });
  return ExtraByID(ctx, *d_.db, scope, e.id);
}

ExtraView Service::UpdateExtra(const Context& ctx, const Principal& p, std::string_view marina,
                               std::string_view id, int64_t expected,
                               const ExtraPatch& patch) const {
  store::MarinaScope scope =
      Authorize(ctx, p, marina, auth::Permission::kMarinaConfigure, {{"rental_extras", id}});
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RentalExtra e;
    Translate([&] { e = store::GetRentalExtra(cx, tx, scope, id); });
    if (e.version != expected) throw Error(kErrVersionMismatch);
    if (patch.charge_mode) e.charge_mode = std::string(TrimSpace(*patch.charge_mode));
    if (patch.default_qty_milli) e.default_qty_milli = *patch.default_qty_milli;
    if (patch.max_qty_milli) e.max_qty_milli = *patch.max_qty_milli;
    if (patch.categories) e.categories = EncodeStrings(patch.categories);
    if (patch.active) e.active = *patch.active;
    if (patch.sort) e.sort = *patch.sort;
    // Runs on the merged values, so lowering the maximum alone can fail: a stored default of 2000
    // with a new maximum of 1000 is reported on default_qty_milli.
    auth::ValidationError v;
    ValidateExtra(v, e);
    v.ThrowIfAny();
    Translate([&] { store::UpdateRentalExtra(cx, tx, scope, e, expected, Now()); });
    nlohmann::ordered_json d;
    d["charge_mode"] = e.charge_mode;
    d["active"] = e.active;
    Audit(cx, tx, scope, &p, "rental_extra.update", "rental_extra", e.id, d.dump());
  });
  return ExtraByID(ctx, *d_.db, scope, id);
}

}  // namespace vorlo::rental::fleet
