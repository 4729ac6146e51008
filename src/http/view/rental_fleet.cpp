/*
 * Converts the rental fleet between its stored form and the API: units, skippers, formulas,
 * extras, settings, price lines and quote options. Most functions take a view that pairs a stored
 * row with values resolved beside it, and copy both into one record. Empty optional texts become
 * absent members through one helper, and catalogue names pass through a pair of label conversions
 * that work in both directions. The label and price line converters are also used by the booking
 * views.
 */
#include "http/view/rental_fleet.h"

#include <nlohmann/json.hpp>

#include "store/db/types.h"

namespace vorlo::http::view {

namespace {

// Only the empty string counts as absent; a text of blanks is passed on unchanged.
std::optional<std::string> Present(const std::string& s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// A stored catalogue name (language → text); unreadable gives an empty object.
std::map<std::string, std::string> StoredLabel(const store::JSON& json) {
  return rental::fleet::FormulaName(json);
}

}  // namespace

// Reads just the two languages the API knows and drops others. A missing Italian text leaves the
// member at its default, while a missing or empty English one leaves it absent, so clients need
// not tell "" from nothing.
api::I18nText RentalI18n(const std::map<std::string, std::string>& label) {
  api::I18nText t;
  if (auto it = label.find("it"); it != label.end()) t.it = it->second;
  if (auto en = label.find("en"); en != label.end() && !en->second.empty()) t.en = en->second;
  return t;
}

// Inverse of RentalI18n for incoming texts. The "it" entry is always made, even when empty, while
// "en" is made only when it has text: Italian "Barca" with an empty English text gives a map with
// the single entry it = "Barca".
std::map<std::string, std::string> RentalLabel(const api::I18nText& text) {
  std::map<std::string, std::string> label{{"it", text.it}};
  if (text.en && !text.en->empty()) label["en"] = *text.en;
  return label;
}

api::RentalUnit RentalUnit(const rental::fleet::UnitView& v) {
  const store::RentalUnit& u = v.unit;
  api::RentalUnit out;
  out.id = u.id;
  out.vessel_id = u.vessel_id;
  out.vessel_name = v.vessel_name;
  out.code = u.code;
  out.category = api::RentalCategory(u.category);
  out.seats = u.seats;
  // The licence mode is the setting stored on the unit, and licence_required is the result the
  // view carries for it; the API gives both.
  out.licence = api::RentalLicenceMode(u.licence);
  out.licence_required = v.licence_required;
  out.engine_kw_milli = v.engine_kw_milli;
  out.fuel_type = api::RentalFuelType(u.fuel_type);
  out.tank_milli = u.tank_milli;
  out.deposit_cents = u.deposit_cents;
  out.status = api::RentalUnitStatus(u.status);
  out.home_berth_id = Present(u.home_berth_id);
  // The berth id is a column of the unit, but its code comes from the view; each is left out
  // separately when empty.
  out.home_berth_code = Present(v.home_berth_code);
  out.item_id = u.item_id;
  out.ownership = api::RentalOwnership(u.ownership);
  out.owner_customer_id = Present(u.owner_customer_id);
  out.engine_hours_milli = u.engine_hours_milli;
  out.note = u.note;
  out.sort = u.sort;
  out.version = u.version;
  out.created_at = store::UTC(u.created_at);
  out.updated_at = store::UTC(u.updated_at);
  return out;
}

api::RentalSkipper RentalSkipper(const rental::fleet::SkipperView& v) {
  const store::RentalSkipper& s = v.skipper;
  api::RentalSkipper out;
  out.id = s.id;
  out.name = s.name;
  // Phone and email are taken from the view and not from the skipper row, unlike the name.
  out.phone = Present(v.phone);
  out.email = Present(v.email);
  // A zero date means that no expiry is recorded, and the member is then absent.
  if (!s.licence_expires_on.IsZero()) out.licence_expires_on = s.licence_expires_on.String();
  out.user_id = Present(s.user_id);
  out.active = s.active;
  out.sort = s.sort;
  for (const store::RentalSkipperHours& h : v.hours) {
    out.hours.push_back({.from_slot = h.from_slot, .to_slot = h.to_slot, .weekday = h.weekday});
  }
  out.version = s.version;
  out.created_at = store::UTC(s.created_at);
  out.updated_at = store::UTC(s.updated_at);
  return out;
}

api::RentalFormula RentalFormula(const store::RentalFormula& f) {
  api::RentalFormula out;
  out.id = f.id;
  out.code = f.code;
  // Names are stored as JSON with one text per language, so they are decoded to a map first and
  // then reduced to the API's two languages.
  out.name = RentalI18n(rental::fleet::FormulaName(f.name));
  out.kind = api::RentalFormulaKind(f.kind);
  out.band_code = Present(f.band_code);
  out.min_slots = f.min_slots;
  out.max_slots = f.max_slots;
  out.min_days = f.min_days;
  out.max_days = f.max_days;
  out.skipper = api::RentalSkipperMode(f.skipper);
  out.fuel = api::RentalFuelMode(f.fuel);
  out.fuel_item_id = Present(f.fuel_item_id);
  out.late_item_id = Present(f.late_item_id);
  out.grace_minutes = f.grace_minutes;
  out.late_step_minutes = f.late_step_minutes;
  // The categories are also stored encoded, and are decoded here into a plain list of texts.
  out.categories = rental::fleet::DecodeStrings(f.categories);
  out.active = f.active;
  out.sort = f.sort;
  out.version = f.version;
  out.created_at = store::UTC(f.created_at);
  out.updated_at = store::UTC(f.updated_at);
  return out;
}

api::RentalExtra RentalExtra(const rental::fleet::ExtraView& e) {
  api::RentalExtra out;
  out.id = e.id;
  out.item_id = e.item_id;
  out.item_code = e.item_code;
  // The name is that of the linked catalogue item; if its stored JSON cannot be read, the answer
  // carries an empty name instead of failing.
  out.name = RentalI18n(StoredLabel(e.item_name));
  out.charge_mode = api::RentalExtraChargeMode(e.charge_mode);
  out.default_qty_milli = e.default_qty_milli;
  out.max_qty_milli = e.max_qty_milli;
  out.categories = rental::fleet::DecodeStrings(e.categories);
  out.active = e.active;
  out.sort = e.sort;
  out.version = e.version;
  return out;
}

// Single values come from the settings row, while bands, checklist, deposit modes and the
// preauthorization flag come from the struct around it, already decoded.
api::RentalSettings RentalSettings(const rental::fleet::Settings& s) {
  const store::RentalSettings& r = s.row;
  api::RentalSettings out;
  out.open_from_slot = r.open_from_slot;
  out.open_to_slot = r.open_to_slot;
  for (const store::RentalBand& b : s.bands) {
    out.bands.push_back(
        {.code = b.code, .from_slot = b.from_slot, .label = RentalI18n(b.label), .to_slot = b.to_slot});
  }
  out.buffer_slots = r.buffer_slots;
  out.desk_hold_minutes = r.desk_hold_minutes;
  out.no_show_after_minutes = r.no_show_after_minutes;
  out.licence_threshold_kw_milli = r.licence_threshold_kw_milli;
  // The default items and the register may be left unset, and an empty id is then not sent.
  out.skipper_item_id = Present(r.skipper_item_id);
  out.damage_item_id = Present(r.damage_item_id);
  for (const store::RentalChecklistItem& c : s.checklist) {
    out.checklist.push_back(
        {.categories = c.categories, .key = c.key, .label = RentalI18n(c.label)});
  }
  out.checkout_min_photos = r.checkout_min_photos;
  out.checkin_min_photos = r.checkin_min_photos;
  out.deposit_modes = s.deposit_modes;
  out.identity_retention_days = r.identity_retention_days;
  out.default_register_id = Present(r.default_register_id);
  out.preauth_available = s.preauth_available;
  out.version = r.version;
  return out;
}

api::RentalPriceLine RentalPriceLine(const pricing::RentalLine& l) {
  api::RentalPriceLine out;
  out.seq = l.seq;
  out.kind = api::RentalPriceLineKind(l.kind);
  out.item_id = l.item_id;
  out.item_code = l.item_code;
  // Quantity and amounts are wrapped number types in pricing; value() takes out the bare number,
  // which the API sends in thousandths for quantities and in cents for money.
  out.qty_milli = l.qty.value();
  out.unit_cents = l.unit_cents.value();
  out.amount_cents = l.amount.value();
  out.price_includes_vat = l.price_includes_vat;
  // A line to which no rule applied has no rule_ids member, not an empty list.
  if (!l.rule_ids.empty()) out.rule_ids = l.rule_ids;
  return out;
}

// An option that could not be priced is still returned with its formula and problem, so the client
// can show why it is not on offer.
api::RentalQuoteOption RentalQuoteOption(const rental::fleet::QuoteOption& o) {
  api::RentalQuoteOption out;
  out.formula_id = o.formula_id;
  out.formula_code = o.formula_code;
  out.kind = api::RentalFormulaKind(o.kind);
  out.ok = o.ok;
  out.problem = Present(o.problem);
  // The snapshot is read only for a priced option. Otherwise total, licence flag and engine
  // version keep the defaults of the record, and no lines are added.
  if (o.ok) {
    out.total_cents = o.snapshot.Total().value();
    out.licence_required = o.snapshot.licence_required;
    out.engine_version = o.snapshot.engine_version;
    for (const pricing::RentalLine& l : o.snapshot.breakdown.lines) {
      out.lines.push_back(RentalPriceLine(l));
    }
  }
  return out;
}

}  // namespace vorlo::http::view
