// The rental store's shared ground: the marina's rental settings (stored once saved, defaults
// until then), the existence test the rental services authorise with and the read of one
// rental row by id that every rental row type goes through.
//
// Slots: the marina's local day is cut into 48 half-hour slots, slot n starting n × 30 minutes
// after midnight and 48 standing for the end of the day. The store keeps them as plain integers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A half-day band of the rental day, as stored in rental_settings.bands.
struct RentalBand {
  std::string code;
  int64_t from_slot = 0;
  int64_t to_slot = 0;
  std::map<std::string, std::string> label;  // language code → text
};

// An item of the handover checklist, as stored in rental_settings.checklist. An empty category
// list applies to every unit.
struct RentalChecklistItem {
  std::string key;
  std::map<std::string, std::string> label;
  std::vector<std::string> categories;
};

// The compact column forms: members in declaration order, label keys ascending, categories
// always an array.
JSON EncodeRentalBands(const std::vector<RentalBand>& bands);
JSON EncodeRentalChecklist(const std::vector<RentalChecklistItem>& items);

struct RentalSettings {
  std::string marina_id;
  int64_t open_from_slot = 0;
  int64_t open_to_slot = 0;
  JSON bands;
  int64_t buffer_slots = 0;
  int64_t desk_hold_minutes = 0;
  int64_t no_show_after_minutes = 0;
  int64_t licence_threshold_kw_milli = 0;
  std::string skipper_item_id;  // empty is NULL
  std::string damage_item_id;   // empty is NULL
  JSON checklist;
  int64_t checkout_min_photos = 0;
  int64_t checkin_min_photos = 0;
  JSON deposit_modes;
  int64_t identity_retention_days = 0;
  std::string default_register_id;  // empty is NULL
  int64_t version = 0;              // 0 for settings never saved
  Time created_at{};
  Time updated_at{};

  bool operator==(const RentalSettings&) const = default;
};

// The settings of a marina that never saved any: window 16–38, the morning and afternoon
// bands, the eight checklist items, every deposit mode, version 0 and zero times.
RentalSettings DefaultRentalSettings(std::string_view marina_id);

// The stored settings of the scope's marina, or its defaults when it has none (nothing is
// written). Database errors pass unchanged.
RentalSettings LoadRentalSettings(const Context& ctx, Runner& runner, const MarinaScope& scope);

// Stores `s` when the marina's row is at `expected` (0: no row yet, the first save inserts it)
// and sets s.version to the new version. A stale version, a row where none was expected, or
// none where one was (also when two first saves race on the key) is kErrVersionMismatch with
// nothing written. created_at is written by the first save only.
void SaveRentalSettings(const Context& ctx, Runner& runner, const MarinaScope& scope,
                        RentalSettings& s, int64_t expected, Time now);

// Succeeds when `table` (one of the rental tables a request may name: rental_units,
// rental_skippers, rental_formulas, rental_extras, rental_bookings, rental_blocks,
// rental_damages, rental_handovers) holds the row `id` in the scope's marina; kErrNotFound
// otherwise. Another table name or a malformed id runs no statement.
void RentalExists(const Context& ctx, Runner& runner, const MarinaScope& scope,
                  std::string_view table, std::string_view id);

}  // namespace vorlo::store
