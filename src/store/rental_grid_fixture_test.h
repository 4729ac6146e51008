// The fixture of the rental charge, handover and slot-grid store tests: the charge fixture
// (customers, vessels, charges, catalogue items) plus a rental unit, a skipper, a formula and
// factories for bookings, slot rows, stored files and payment intents, written with plain
// statements so the tests depend on nothing but the schema.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "store/charges_fixture_test.h"
#include "store/files.h"
#include "store/rental_slots.h"

namespace vorlo::store {

class RentalGridStoreTest : public ChargeStoreTest {
 protected:
  void SetUp() override {
    ChargeStoreTest::SetUp();
    rental_item_ = AddChargeItem("RENT");
    unit_ = AddGridUnit("U1");
    skipper_ = AddGridSkipper("Marco");
    formula_ = NewID();
    db().Exec(ctx_,
              "INSERT INTO rental_formulas (id, marina_id, code, name, kind, created_at, "
              "updated_at) VALUES (?, ?, 'DAY', ?, 'day', ?, ?)",
              {formula_, marina_.ID(), JSON(R"({"it":"Giornata"})"), now_, now_});
  }

  // A unit of the default marina on a vessel of its own, with 1,200 engine hours.
  std::string AddGridUnit(std::string_view code) {
    std::string vessel = NewID(), id = NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, "
              "updated_at) VALUES (?, ?, ?, 600, 250, ?, ?)",
              {vessel, marina_.ID(), code, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO rental_units (id, marina_id, vessel_id, code, category, seats, "
              "fuel_type, tank_milli, item_id, engine_hours_milli, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'rib', 6, 'petrol', 60000, ?, 1200000, ?, ?)",
              {id, marina_.ID(), vessel, code, rental_item_, now_, now_});
    return id;
  }

  std::string AddGridSkipper(std::string_view name) {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO rental_skippers (id, marina_id, name, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?)",
              {id, marina_.ID(), name, now_, now_});
    return id;
  }

  // A booking of the unit from `from` slot 20 to `to` slot 30; held bookings expire at
  // `expires` (now + 1 h when zero).
  std::string AddGridBooking(std::string_view status = "confirmed", calendar::Date from = {},
                             calendar::Date to = {}, Time expires = {}) {
    if (from.IsZero()) from = GridDay(0);
    if (to.IsZero()) to = from;
    if (status == "held" && expires == Time{}) expires = now_ + std::chrono::hours(1);
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO rental_bookings (id, marina_id, number, year, unit_id, formula_id, "
              "starts_on, start_slot, ends_on, end_slot, status, hold_expires_at, customer_id, "
              "created_at, updated_at) VALUES (?, ?, ?, 2026, ?, ?, ?, 20, ?, 30, ?, ?, ?, ?, ?)",
              {id, marina_.ID(), ++grid_numbers_, unit_, formula_, from, to, status,
               status == "held" ? Value(expires) : Value(), customer_, now_, now_});
    return id;
  }

  // Sets columns of a booking directly, e.g. "closed_at = ?".
  void SetGridBooking(std::string_view id, std::string_view assignment, Value v) {
    db().Exec(ctx_, fmt::format("UPDATE rental_bookings SET {} WHERE id = ?", assignment),
              {std::move(v), id});
  }

  // Rows of the owner (unit or skipper) for the booking's slots `from` to `to` of the day.
  template <class SlotRow, std::string SlotRow::*kOwner>
  static std::vector<SlotRow> GridSlotRows(const std::string& owner, std::string_view booking,
                                           calendar::Date day, int64_t from, int64_t to,
                                           std::string_view kind, Time expires) {
    std::vector<SlotRow> out;
    for (int64_t s = from; s < to; ++s) {
      SlotRow r;
      r.*kOwner = owner;
      r.date = day;
      r.slot = s;
      r.booking_id = booking;
      r.kind = kind;
      r.expires_at = expires;
      out.push_back(r);
    }
    return out;
  }
  std::vector<RentalSlot> GridRows(std::string_view booking, calendar::Date day, int64_t from,
                                   int64_t to, std::string_view kind = "booked",
                                   Time expires = {}) {
    return GridSlotRows<RentalSlot, &RentalSlot::unit_id>(unit_, booking, day, from, to, kind,
                                                          expires);
  }
  std::vector<RentalSkipperSlot> GridSkipperRows(std::string_view booking, calendar::Date day,
                                                 int64_t from, int64_t to,
                                                 std::string_view kind = "booked",
                                                 Time expires = {}) {
    return GridSlotRows<RentalSkipperSlot, &RentalSkipperSlot::skipper_id>(skipper_, booking, day,
                                                                           from, to, kind, expires);
  }

  // A block of the unit (or of the skipper when `unit` is empty), not yet inserted.
  RentalBlock NewGridBlock(std::string unit, std::string skipper, calendar::Date from_on,
                           int64_t from_slot, calendar::Date to_on, int64_t to_slot,
                           std::string reason) {
    RentalBlock b;
    b.id = NewID();
    b.unit_id = std::move(unit);
    b.skipper_id = std::move(skipper);
    b.from_on = from_on;
    b.from_slot = from_slot;
    b.to_on = to_on;
    b.to_slot = to_slot;
    b.reason = std::move(reason);
    b.created_at = b.updated_at = now_;
    return b;
  }

  // A live stored file of the default marina.
  std::string AddGridFile() {
    StoredFile f;
    f.id = NewID();
    f.marina_id = marina_.ID();
    f.purpose = "document";
    f.content_type = "image/jpeg";
    f.size_bytes = 4096;
    f.sha256 = std::string(64, 'b');
    f.storage_key = "rental/" + f.id;
    f.created_at = f.updated_at = now_;
    InsertStoredFile(ctx_, db(), f);
    return f.id;
  }

  // A card pre-authorisation intent of the default customer.
  std::string AddGridIntent() {
    std::string id = NewID();
    db().Exec(ctx_,
              "INSERT INTO payment_intents (id, marina_id, purpose, provider_code, customer_id, "
              "amount_cents, idempotency_key, checkout_url, created_at, updated_at) VALUES "
              "(?, ?, 'rental_deposit', 'fake', ?, 50000, ?, 'https://pay.example/x', ?, ?)",
              {id, marina_.ID(), customer_, id, now_, now_});
    return id;
  }

  int64_t GridCount(std::string_view sql, std::initializer_list<Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }

  static calendar::Date GridDay(int offset) {
    return calendar::Date::FromCivil(2026, 7, 1).AddDays(offset);
  }

  std::string rental_item_, unit_, skipper_, formula_;
  int64_t grid_numbers_ = 0;
};

}  // namespace vorlo::store
