// The fixture of the rental store tests: the store fixture plus factories for the fleet rows
// (with the vessels and catalogue items they point at) and for bookings.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "calendar/date.h"
#include "store/db/types.h"
#include "store/fixture_test.h"
#include "store/rental_bookings.h"
#include "store/rental_fleet.h"

namespace vorlo::store {

// Builds the rows that rental store tests start from, using the context, database handle and time
// inherited from StoreTest. The New factories return a filled record that a test may still change
// before it inserts it, and the Add factories store a row. Catalogue items and vessels are written
// as raw SQL, while units, formulas, skippers and extras go through the store's own insert
// functions. NewRentalUnit is a mix: it stores the vessel and the item the unit points at, but not
// the unit itself.
class RentalStoreTest : public StoreTest {
 protected:
  // Takes month and day before the year, unlike FromCivil, so RentalDay(6, 1) is 1 June 2026.
  static calendar::Date RentalDay(int month, int day, int year = 2026) {
    return calendar::Date::FromCivil(year, month, day);
  }

  // A catalogue item of the scope's marina under a revenue class of its own named `class_code`
  // (made from the item code when empty).
  std::string AddRentalItem(const MarinaScope& scope, std::string_view code,
                            std::string_view class_code = {}) {
    std::string rc = NewID(), item = NewID();
    // The conditional yields a string_view, for an empty class_code one into a temporary string;
    // that string lives until Exec returns. Code "A1" gives class "RCA1".
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\": \"Noleggio\"}', ?, ?)",
              {rc, scope.ID(), class_code.empty() ? "RC" + std::string(code) : class_code,
               now_, now_});
    // The item refers to `rc`, so the revenue class is written before it.
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\": \"Noleggio\"}', 'service', 'piece', 2200, ?, ?, ?)",
              {item, scope.ID(), code, rc, now_, now_});
    return item;
  }

  // `engines` is JSON text as EngineKWMilli reads it: the default empty list counts as 0.
  std::string AddRentalVessel(const MarinaScope& scope, std::string_view name,
                              std::string_view engines = "[]") {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, engines, created_at, "
              "updated_at) VALUES (?, ?, ?, 600, 250, ?, ?, ?)",
              {id, scope.ID(), name, engines, now_, now_});
    return id;
  }

  // A petrol rib of the scope's marina on a vessel and an item of its own.
  RentalUnit NewRentalUnit(const MarinaScope& scope, std::string_view code) {
    RentalUnit u;
    u.id = NewID();
    u.vessel_id = AddRentalVessel(scope, "Vessel " + std::string(code));
    u.code = code;
    u.category = "rib";
    u.seats = 6;
    u.licence = "threshold";
    u.fuel_type = "petrol";
    u.tank_milli = 60000;
    u.deposit_cents = 50000;
    u.status = "available";
    // Only the tail of the ID from position 30 is kept, and substr throws if the ID is shorter
    // than that. Code "A1" gives an item code of "UA1-" and the tail.
    std::string suffix = NewID().substr(30);  // item codes are upper case and unique
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    for (char& ch : suffix) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    u.item_id = AddRentalItem(scope, "U" + std::string(code) + "-" + suffix);
    u.ownership = "marina";
    u.created_at = u.updated_at = now_;
    return u;
  }
  RentalUnit AddRentalUnit(const MarinaScope& scope, std::string_view code) {
    RentalUnit u = NewRentalUnit(scope, code);
    // The insert works on `u` by reference, so the returned record also carries the marina and
    // version 1.
    InsertRentalUnit(ctx_, db(), scope, u);
    return u;
  }

  RentalFormula NewRentalFormula(std::string_view code, std::string_view kind = "day") {
    RentalFormula f;
    f.id = NewID();
    f.code = code;
    f.name = JSON(R"({"it": "Giornata"})");  // as PostgreSQL gives it back
    f.kind = kind;
    // For other kinds band_code stays empty, which InsertRentalFormula stores as NULL.
    if (kind == "half_day") f.band_code = "morning";
    f.min_slots = 2;
    f.min_days = kind == "week" ? 7 : kind == "multi_day" ? 2 : 1;
    f.max_days = 30;
    f.skipper = "none";
    f.fuel = "included";
    f.grace_minutes = 15;
    f.late_step_minutes = 30;
    f.categories = JSON("[]");
    f.created_at = f.updated_at = now_;
    return f;
  }
  RentalFormula AddRentalFormula(const MarinaScope& scope, std::string_view code) {
    RentalFormula f = NewRentalFormula(code);
    InsertRentalFormula(ctx_, db(), scope, f);
    return f;
  }

  RentalSkipper NewRentalSkipper(std::string_view name) {
    RentalSkipper s;
    s.id = NewID();
    s.name = name;
    s.created_at = s.updated_at = now_;
    return s;
  }
  RentalSkipper AddRentalSkipper(const MarinaScope& scope, std::string_view name) {
    RentalSkipper s = NewRentalSkipper(name);
    InsertRentalSkipper(ctx_, db(), scope, s);
    return s;
  }

  RentalExtra AddRentalExtra(const MarinaScope& scope, std::string_view item_code) {
    RentalExtra e;
    e.id = NewID();
    // The item has to exist first, as the extra holds only its id.
    e.item_id = AddRentalItem(scope, item_code);
    e.charge_mode = "per_rental";
    e.default_qty_milli = 1000;
    e.max_qty_milli = 10000;
    e.categories = JSON("[]");
    e.created_at = e.updated_at = now_;
    InsertRentalExtra(ctx_, db(), scope, e);
    return e;
  }

  // A confirmed booking of the unit from 10:00 to 14:00 of 1 June 2026.
  RentalBooking NewRentalBooking(const RentalUnit& unit, const RentalFormula& formula,
                                 int64_t number) {
    RentalBooking b;
    b.id = NewID();
    b.number = number;
    b.year = 2026;
    b.unit_id = unit.id;
    b.formula_id = formula.id;
    b.starts_on = b.ends_on = RentalDay(6, 1);
    // Slots are half hours counted from midnight: 20 * 30 = 600 minutes is 10:00, and 28 * 30 =
    // 840 minutes is 14:00.
    b.start_slot = 20;
    b.end_slot = 28;
    b.status = "confirmed";
    b.channel = "desk";
    b.total_cents = 18000;
    b.created_at = b.updated_at = now_;
    return b;
  }
};

}  // namespace vorlo::store
