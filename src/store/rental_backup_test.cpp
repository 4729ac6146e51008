// The rental tables survive a backup's journey between the engines: a populated database is
// copied through the portable form SQLite → PostgreSQL → SQLite and every rental table comes
// back equal.
#include <algorithm>

#include "store/backup_copy_test.h"
#include "store/rental_charges.h"
#include "store/rental_grid_fixture_test.h"
#include "store/rental_handovers.h"

namespace vorlo::store {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// Fills the rental tables with varied rows and checks that a copy from SQLite to PostgreSQL and
// back to SQLite loses nothing. The same list of tables drives both tests: one holds the backup's
// column lists against the PostgreSQL declarations, the other compares contents after the round
// trip. A table left out of the list is compared by neither. Rows go in parents first, bookings
// before their slots, charges and handovers, and the copy is made only once they are all stored.
constexpr std::string_view kRentalBackupTables[] = {
    "rental_settings",      "rental_units",          "rental_skippers",
    "rental_skipper_hours", "rental_formulas",       "rental_extras",
    "rental_bookings",      "rental_booking_extras", "rental_blocks",
    "rental_slots",         "rental_skipper_slots",  "rental_booking_charges",
    "rental_handovers",     "rental_damages",        "rental_handover_files"};

class RentalBackupTest : public RentalGridStoreTest {};

TEST_P(RentalBackupTest, BoolAndJSONListsMatchTheRentalTables) {
  if (!pg()) GTEST_SKIP() << "the lists describe the PostgreSQL declarations";
  ExpectBackupColumnLists(ctx_, db(), kRentalBackupTables);
}

TEST_P(RentalBackupTest, RentalTablesRoundTripBetweenEngines) {
  std::vector<Kind> kinds = TestKinds();
  // The journey starts from SQLite and needs PostgreSQL as its middle station, so the PostgreSQL
  // run and a run without that engine are both skipped.
  if (pg() || std::find(kinds.begin(), kinds.end(), Kind::kPostgres) == kinds.end()) {
    GTEST_SKIP() << "runs once, from SQLite, when PostgreSQL is there";
  }
  // Settings, a second unit, skipper hours and an extra.
  db().Exec(
      ctx_,
      "INSERT INTO rental_settings (marina_id, bands, checklist, deposit_modes, "
      "damage_item_id, version, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 2, ?, ?)",
      {marina_.ID(),
       JSON(
           R"([{"code":"morning","from_slot":16,"to_slot":26,"label":{"en":"Morning","it":"Mattina"}}])"),
       JSON(R"([{"key":"hull","label":{"en":"Hull","it":"Scafo"},"categories":[]}])"),
       JSON(R"(["cash","preauth"])"), rental_item_, now_, now_ + minutes(1)});
  AddGridUnit("U2");
  db().Exec(ctx_,
            "INSERT INTO rental_skipper_hours (skipper_id, weekday, from_slot, to_slot, "
            "marina_id) VALUES (?, 1, 16, 38, ?), (?, 6, 18, 30, ?)",
            {skipper_, marina_.ID(), skipper_, marina_.ID()});
  std::string extra = NewID();
  // Stored as inactive, so that a false flag makes the journey; the booking flags further down are
  // true.
  db().Exec(ctx_,
            "INSERT INTO rental_extras (id, marina_id, item_id, charge_mode, categories, active, "
            "created_at, updated_at) VALUES (?, ?, ?, 'per_day', ?, ?, ?, ?)",
            {extra, marina_.ID(), AddChargeItem("SUP"), JSON(R"(["rib"])"), false, now_, now_});

  // Bookings in every status, with extras, a skipper, flags and a snapshot.
  std::vector<std::string> bookings;
  int day = 0;
  for (std::string_view status :
       {"held", "confirmed", "checked_out", "returned", "closed", "cancelled", "no_show"}) {
    // The bookings start on days 0, 2, 4 and so on up to 12, in the order of the statuses. The
    // checked-out one therefore starts on day 4, the day its slots use below.
    bookings.push_back(AddGridBooking(status, GridDay(day), GridDay(day + 1)));
    day += 2;
  }
  // These are references into the vector, so nothing may be added to "bookings" while they are in
  // use: growth could move the strings.
  const std::string& held = bookings[0];
  const std::string& out = bookings[2];
  const std::string& closed = bookings[4];
  // The note carries angle brackets, an ampersand and double quotes, characters that a text form
  // may have to escape and must restore exactly.
  db().Exec(ctx_,
            "UPDATE rental_bookings SET skipper_id = ?, invoice_requested = ?, "
            "allow_outside_hours = ?, price_snapshot = ?, party_size = 4, total_cents = 18000, "
            "renter_enc = 'sealed-renter', note = 'Cliente <abituale> & \"puntuale\"' "
            "WHERE id = ?",
            {skipper_, true, true, JSON(R"({"lines":[{"cents":18000}],"engine":1})"), out});
  // 24 * 400 hours puts the closing 400 days before now_.
  SetGridBooking(closed, "closed_at = ?", now_ - hours(24 * 400));
  // Two rows for the same booking and extra, told apart by their source and quantity; both must
  // survive as separate rows.
  db().Exec(ctx_,
            "INSERT INTO rental_booking_extras (id, marina_id, booking_id, extra_id, qty_milli, "
            "source, created_at) VALUES (?, ?, ?, ?, 2000, 'booking', ?), "
            "(?, ?, ?, ?, 500, 'return', ?)",
            {NewID(), marina_.ID(), out, extra, now_, NewID(), marina_.ID(), out, extra, now_});
  SetRentalBookingDeposit(ctx_, db(), marina_,
                          {{"deposit_mode", "preauth"},
                           {"deposit_cents", 50000},
                           {"deposit_status", "capture_pending"},
                           {"deposit_intent_id", AddGridIntent()},
                           {"deposit_decision_cents", 0}},
                          out, now_);

  // Slots of a held and a running booking, a block with its rows.
  Time exp = now_ + hours(1);
  // The end slot is exclusive: 20 to 24 makes 4 rows. Asserting the counts matters because tables
  // left empty would also compare as equal.
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(0), 20, 24, "hold", exp)),
            4);
  // The buffer takes slot 24, the first one after the hold, so the two ranges do not overlap.
  ASSERT_EQ(
      InsertRentalSlots(ctx_, db(), marina_, GridRows(held, GridDay(0), 24, 25, "buffer", exp)), 1);
  // No expiry is passed for the running booking, unlike the hold and its buffer, so slots with and
  // without one are copied.
  ASSERT_EQ(InsertRentalSlots(ctx_, db(), marina_, GridRows(out, GridDay(4), 20, 30)), 10);
  ASSERT_EQ(InsertRentalSkipperSlots(ctx_, db(), marina_, GridSkipperRows(out, GridDay(4), 20, 30)),
            10);
  RentalBlock block = NewGridBlock("", skipper_, GridDay(20), 0, GridDay(20), 48, "day_off");
  block.note = "ferie";
  block.created_by_user_id = user_id_;
  // The block is stored before the skipper slot that carries its id.
  InsertRentalBlock(ctx_, db(), marina_, block);
  // A range of 0 to 1 yields a single row, taken by index. It has no booking; its owner is the
  // block set on the next line.
  RentalSkipperSlot off = GridSkipperRows("", GridDay(20), 0, 1, "block")[0];
  off.block_id = block.id;
  ASSERT_EQ(InsertRentalSkipperSlots(ctx_, db(), marina_, {off}), 1);

  // Charge links, a damage, both handovers of the running booking with photos, and a purged
  // identity on the closed one.
  Charge main = AddCharge(), ret = AddCharge();
  InsertRentalBookingCharge(ctx_, db(), {out, main.id, marina_.ID(), "main", now_});
  InsertRentalBookingCharge(ctx_, db(), {out, ret.id, marina_.ID(), "return", now_ + minutes(1)});
  RentalDamage damage;
  damage.id = NewID();
  damage.marina_id = marina_.ID();
  damage.booking_id = out;
  damage.description = "Elica piegata";
  damage.estimate_cents = 9000;
  damage.status = "charged";
  // The retained 4000 and the charged 5000 together make up the estimate of 9000.
  damage.retained_cents = 4000;
  damage.charged_cents = 5000;
  damage.created_at = damage.updated_at = now_;
  InsertRentalDamage(ctx_, db(), damage);
  std::vector<std::string> handovers;
  // The order fixes the positions in "handovers": 0 is the checkout and 1 the checkin, which the
  // file rows below rely on.
  for (std::string_view phase : {"checkout", "checkin"}) {
    RentalHandover h;
    h.id = NewID();
    h.marina_id = marina_.ID();
    h.booking_id = out;
    h.phase = phase;
    h.checklist = JSON(R"([{"key":"hull","ok":true,"note":"ok"}])");
    h.fuel_eighths = phase == "checkout" ? 8 : 5;
    h.engine_hours_milli = phase == "checkout" ? 1200000 : 1203500;
    // The refuel amount is set only at checkin and the sealed identity only at checkout, so each
    // column is copied both filled and unfilled.
    if (phase == "checkin") h.refuel_milli = 12500;
    if (phase == "checkout") h.identity_enc = "sealed-identity";
    h.notes = "note";
    // The odd 3 microseconds would be lost if any stage of the copy rounded times to milliseconds.
    h.actual_at = now_ + std::chrono::microseconds(3);
    h.client_ref = "dev-" + std::string(phase);
    h.device_at = now_;
    h.completed_at = now_ + minutes(5);
    h.completed_by_user_id = user_id_;
    h.created_at = h.updated_at = now_;
    InsertRentalHandover(ctx_, db(), h);
    handovers.push_back(h.id);
  }
  for (std::string_view kind : {"id_document", "licence", "boat", "damage"}) {
    RentalHandoverFile f;
    f.id = NewID();
    f.marina_id = marina_.ID();
    // The damage photo belongs to the checkin and names the damage; the other three belong to the
    // checkout and name none.
    f.handover_id = kind == "damage" ? handovers[1] : handovers[0];
    f.damage_id = kind == "damage" ? damage.id : "";
    f.kind = kind;
    f.file_id = AddGridFile();
    f.client_ref = "ph-" + std::string(kind);
    f.created_at = now_;
    InsertRentalHandoverFile(ctx_, db(), f);
  }
  RentalHandover purged;
  purged.id = NewID();
  purged.marina_id = marina_.ID();
  purged.booking_id = closed;
  purged.phase = "checkout";
  purged.checklist = JSON("[]");
  // A purged handover has the purge time and no sealed identity, the reverse of the checkout
  // above.
  purged.identity_purged_at = now_;
  purged.created_at = purged.updated_at = now_;
  InsertRentalHandover(ctx_, db(), purged);

  // Must come after the last insert, since rows added later would be missing from the copies.
  BackupRoundTrip trip(ctx_, db());
  trip.ExpectTablesEqual(ctx_, db(), kRentalBackupTables);
  // The checklist's members come back in PostgreSQL's order; the dump lines above compare it.
  RentalHandover back = GetRentalHandover(ctx_, trip.back.db(), marina_, out, "checkin");
  RentalHandover here = GetRentalHandover(ctx_, db(), marina_, out, "checkin");
  // Taking over the local checklist leaves member order out of the comparison, while every other
  // field that takes part in it, the microseconds included, still has to match.
  back.checklist = here.checklist;
  EXPECT_EQ(back, here);
  // Looks at the PostgreSQL copy in the middle, not the final one, so the slots must already be
  // readable there through the store.
  EXPECT_EQ(RentalSlotOwners(ctx_, trip.pg.db(), marina_, false, unit_, GridDay(0), GridDay(0)),
            RentalSlotOwners(ctx_, db(), marina_, false, unit_, GridDay(0), GridDay(0)));
}

VORLO_STORE_SUITE(RentalBackupTest);

}  // namespace
}  // namespace vorlo::store
