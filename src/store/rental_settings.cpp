/*
 * Keeps one settings row per marina and reads it back, with built-in defaults standing in while
 * there is no row. A caller loads, changes fields and saves with the version it loaded: 0 leads to
 * an insert, another number to an update that matches only that version, so a concurrent change
 * surfaces as kErrVersionMismatch. The two column lists, the scan and the value list depend on one
 * shared column order. The JSON columns are encoded here too, and an existence test covers a fixed
 * list of tables.
 */
#include "store/rental_settings.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "store/db/errors.h"
#include "store/db/value.h"

namespace vorlo::store {
namespace {

// ScanRentalSettings reads these by position and the first save lines its values up with them, so
// a column added in the middle shifts the indexes after it and both must change together.
constexpr std::string_view kRentalSettingsColumns[] = {
    "marina_id", "open_from_slot", "open_to_slot", "bands", "buffer_slots", "desk_hold_minutes",
    "no_show_after_minutes", "licence_threshold_kw_milli", "skipper_item_id", "damage_item_id",
    "checklist", "checkout_min_photos", "checkin_min_photos", "deposit_modes",
    "identity_retention_days", "default_register_id", "version", "created_at", "updated_at"};

// What a save rewrites; marina_id, version and created_at stay.
constexpr std::string_view kRentalSettingsEditable[] = {
    "open_from_slot", "open_to_slot", "bands", "buffer_slots", "desk_hold_minutes",
    "no_show_after_minutes", "licence_threshold_kw_milli", "skipper_item_id", "damage_item_id",
    "checklist", "checkout_min_photos", "checkin_min_photos", "deposit_modes",
    "identity_retention_days", "default_register_id", "updated_at"};

// The tables a request may name an entity of; fixed for the life of the process.
constexpr std::array<std::string_view, 8> kRentalTables = {
    "rental_units",    "rental_skippers", "rental_formulas", "rental_extras",
    "rental_bookings", "rental_blocks",   "rental_damages",  "rental_handovers"};

RentalSettings ScanRentalSettings(const Row& r) {
  RentalSettings s;
  s.marina_id = r.Text(0);
  s.open_from_slot = r.Int(1);
  s.open_to_slot = r.Int(2);
  s.bands = r.JsonAt(3);
  s.buffer_slots = r.Int(4);
  s.desk_hold_minutes = r.Int(5);
  s.no_show_after_minutes = r.Int(6);
  s.licence_threshold_kw_milli = r.Int(7);
  // NULL comes back as an empty string, the reverse of Value::OrNull when writing.
  s.skipper_item_id = r.Text(8);
  s.damage_item_id = r.Text(9);
  s.checklist = r.JsonAt(10);
  s.checkout_min_photos = r.Int(11);
  s.checkin_min_photos = r.Int(12);
  s.deposit_modes = r.JsonAt(13);
  s.identity_retention_days = r.Int(14);
  s.default_register_id = r.Text(15);
  s.version = r.Int(16);
  s.created_at = r.TimeAt(17);
  s.updated_at = r.TimeAt(18);
  return s;
}

// The values of the editable columns, in kRentalSettingsEditable order.
std::vector<Value> RentalSettingsEditableValues(const RentalSettings& s) {
  // Values pair with columns by position alone: swapping two integers here would still compile and
  // would write each into the other's column. updated_at must stay last, because the first save
  // pops it off the end.
  return {s.open_from_slot,
          s.open_to_slot,
          s.bands,
          s.buffer_slots,
          s.desk_hold_minutes,
          s.no_show_after_minutes,
          s.licence_threshold_kw_milli,
          Value::OrNull(s.skipper_item_id),
          Value::OrNull(s.damage_item_id),
          s.checklist,
          s.checkout_min_photos,
          s.checkin_min_photos,
          s.deposit_modes,
          s.identity_retention_days,
          Value::OrNull(s.default_register_id),
          s.updated_at};
}

// Starting from an explicit object makes an empty label come out as {} and not null. The defaults
// list "it" before "en", yet the text has "en" first.
nlohmann::ordered_json RentalLabelJSON(const std::map<std::string, std::string>& label) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [lang, text] : label) out[lang] = text;  // std::map: ascending keys
  return out;
}

}  // namespace

// ordered_json keeps keys in the order they are assigned, so the assignments below fix the stored
// text. An empty list gives []. dump throws on text that is not valid UTF-8.
JSON EncodeRentalBands(const std::vector<RentalBand>& bands) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const RentalBand& b : bands) {
    nlohmann::ordered_json o;
    o["code"] = b.code;
    o["from_slot"] = b.from_slot;
    o["to_slot"] = b.to_slot;
    o["label"] = RentalLabelJSON(b.label);
    out.push_back(std::move(o));
  }
  return JSON(out.dump());
}

JSON EncodeRentalChecklist(const std::vector<RentalChecklistItem>& items) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const RentalChecklistItem& it : items) {
    nlohmann::ordered_json o;
    o["key"] = it.key;
    o["label"] = RentalLabelJSON(it.label);
    // Without this an item with no categories would lose the key altogether, since the loop below
    // would never create it.
    o["categories"] = nlohmann::ordered_json::array();
    for (const std::string& c : it.categories) o["categories"].push_back(c);
    out.push_back(std::move(o));
  }
  return JSON(out.dump());
}

// In local time the window 16 to 38 is 08:00 to 19:00; the bands run 08:00 to 13:00 and 14:00 to
// 19:00, leaving slots 26 and 27 in neither. The item and register ids stay empty, and version
// stays 0, which is the value a first save expects.
RentalSettings DefaultRentalSettings(std::string_view marina_id) {
  RentalSettings s;
  s.marina_id = marina_id;
  s.open_from_slot = 16;
  s.open_to_slot = 38;
  s.bands = EncodeRentalBands({
      {"morning", 16, 26, {{"it", "Mattina"}, {"en", "Morning"}}},
      {"afternoon", 28, 38, {{"it", "Pomeriggio"}, {"en", "Afternoon"}}},
  });
  s.buffer_slots = 1;
  s.desk_hold_minutes = 60;
  s.no_show_after_minutes = 60;
  s.licence_threshold_kw_milli = 30000;
  s.checklist = EncodeRentalChecklist({
      {"hull", {{"it", "Scafo"}, {"en", "Hull"}}, {}},
      {"engine", {{"it", "Motore"}, {"en", "Engine"}}, {}},
      {"lifejackets", {{"it", "Giubbotti salvagente"}, {"en", "Life jackets"}}, {}},
      {"anchor", {{"it", "Ancora"}, {"en", "Anchor"}}, {}},
      {"extinguisher", {{"it", "Estintore"}, {"en", "Fire extinguisher"}}, {}},
      {"vhf", {{"it", "VHF"}, {"en", "VHF"}}, {}},
      {"documents", {{"it", "Documenti di bordo"}, {"en", "Documents on board"}}, {}},
      {"cleanliness", {{"it", "Pulizia"}, {"en", "Cleanliness"}}, {}},
  });
  s.checkout_min_photos = 2;
  s.checkin_min_photos = 1;
  s.deposit_modes = JSON(R"(["cash","card_pos","preauth"])");
  s.identity_retention_days = 365;
  return s;
}

RentalSettings LoadRentalSettings(const Context& ctx, Runner& runner, const MarinaScope& scope) {
  Statement s = Select(kRentalSettingsColumns, "rental_settings");
  s.Where("marina_id = ?", {scope.ID()});
  auto row = runner.QueryRow(ctx, s);
  if (!row) return DefaultRentalSettings(scope.ID());
  return ScanRentalSettings(*row);
}

void SaveRentalSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RentalSettings& s, int64_t expected, Time now) {
  s.marina_id = scope.ID();
  s.updated_at = UTC(now);
  if (expected != 0) {
    Statement u = Update("rental_settings", kRentalSettingsEditable,
                         RentalSettingsEditableValues(s));
    // Extends the SET list, so it has to come before the first Where. The database does the
    // increment, in the same statement that checks the version.
    u.Add(", version = version + 1");
    u.Where("marina_id = ?", {scope.ID()});
    u.Where("version = ?", {expected});
    // No row touched means either that the marina has no row or that its version has moved on;
    // both are reported alike.
    if (runner.Exec(ctx, u).rows_affected < 1) throw Error(kErrVersionMismatch);
    s.version = expected + 1;
    return;
  }
  s.created_at = UTC(now);
  std::vector<Value> values = RentalSettingsEditableValues(s);
  // The 16 editable values lose updated_at, gain marina_id in front, then version, created_at and
  // updated_at at the end: 19 values, matching the 19 columns.
  values.pop_back();  // updated_at goes last, after the key and the version
  values.insert(values.begin(), Value(s.marina_id));
  values.push_back(int64_t{1});
  values.push_back(s.created_at);
  values.push_back(s.updated_at);
  try {
    runner.Exec(ctx, Insert("rental_settings", kRentalSettingsColumns, std::move(values)));
  } catch (const Error& e) {
    // Another first save got there before: this one started from a version that is gone.
    if (IsUniqueViolation(e)) throw Error(kErrVersionMismatch);
    throw;
  }
  s.version = 1;
}

void RentalExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, std::string_view id) {
  // The table name becomes part of the SQL text, as a name cannot be bound like a value, so it
  // must be matched against the list before the statement is built.
  if (std::find(kRentalTables.begin(), kRentalTables.end(), table) == kRentalTables.end() ||
      !ValidID(id)) {
    throw Error(kErrNotFound);
  }
  Statement s("SELECT COUNT(*) FROM ");
  s.Add(table);  // one of the fixed names above
  s.Where("marina_id = ?", {scope.ID()});
  s.Where("id = ?", {id});
  auto row = runner.QueryRow(ctx, s);
  // COUNT(*) yields a row even when nothing matches, so the count has to be looked at as well.
  if (!row || row->Int(0) < 1) throw Error(kErrNotFound);
}

}  // namespace vorlo::store
