// Handover records and photos, deposits and their settlement walk, identity purging, the
// contract's signature and documents, and engine hours that only rise.
#include "store/rental_handovers.h"

#include <atomic>
#include <span>
#include <thread>

#include "store/rental_charges.h"
#include "store/rental_grid_fixture_test.h"

namespace vorlo::store {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// The New helpers only fill structs, which lets a test alter a field before inserting;
// AddPendingCapture writes to the database. The database handle, the two marinas and now_ come
// from the base fixture.
class RentalHandoversTest : public RentalGridStoreTest {
 protected:
  // Leaves the optional fields empty and the version at 1. A booking takes one record per phase,
  // so a second call for the same booking needs the other phase or an expected conflict.
  RentalHandover NewHandover(const std::string& booking, std::string phase = "checkout") {
    RentalHandover h;
    h.id = NewID();
    h.marina_id = marina_.ID();
    h.booking_id = booking;
    h.phase = std::move(phase);
    h.checklist = JSON("[]");
    h.created_at = h.updated_at = now_;
    return h;
  }

  // Without a file argument a new stored file is created, because the photo queries join to it and
  // would not return the row otherwise. A "damage" photo also needs its damage_id set by the test.
  RentalHandoverFile NewPhoto(const std::string& handover, std::string kind,
                              std::string file = {}) {
    RentalHandoverFile f;
    f.id = NewID();
    f.marina_id = marina_.ID();
    f.handover_id = handover;
    f.kind = std::move(kind);
    f.file_id = file.empty() ? AddGridFile() : std::move(file);
    f.created_by_user_id = user_id_;
    f.created_at = now_;
    return f;
  }

  // A pre-authorised deposit waiting for capture.
  std::string AddPendingCapture() {
    std::string b = AddGridBooking("returned");
    // Mode, status and intent are the three conditions of the settlement query; changing any one
    // of them takes the booking out of the walk. The decided 12000 lies within the deposit of
    // 50000.
    SetRentalBookingDeposit(ctx_, db(), marina_,
                            {{"deposit_mode", "preauth"},
                             {"deposit_cents", 50000},
                             {"deposit_status", "capture_pending"},
                             {"deposit_intent_id", AddGridIntent()},
                             {"deposit_decision_cents", 12000}},
                            b, now_);
    return b;
  }
};

// Takes one booking through both phases: insert and read back, refused inserts, a locked update,
// then an update from an outdated copy and one with a taken client reference.
TEST_P(RentalHandoversTest, RecordsPerPhaseChecksAndVersions) {
  std::string booking = AddGridBooking("confirmed");
  RentalHandover out = NewHandover(booking);
  out.identity_enc = "sealed-identity";
  out.fuel_eighths = 8;
  out.engine_hours_milli = 1200000;
  out.client_ref = "dev-1";
  out.device_at = now_ - minutes(2);
  InsertRentalHandover(ctx_, db(), out);
  // The defaulted equality compares each field, so a swapped position between the insert values
  // and the scanner shows up here.
  EXPECT_EQ(GetRentalHandover(ctx_, db(), marina_, booking, "checkout"), out);
  EXPECT_EQ(RentalHandoverByID(ctx_, db(), marina_, out.id), out);
  EXPECT_EQ(RentalHandoverByClientRef(ctx_, db(), marina_, "dev-1"), out);
  EXPECT_CHARGE_ERR(RentalHandoverByClientRef(ctx_, db(), other_, "dev-1"), kErrNotFound);
  EXPECT_CHARGE_ERR(GetRentalHandover(ctx_, db(), marina_, booking, "checkin"), kErrNotFound);
  // The counter proves that "x" is refused by the id check itself; an ordinary missing row would
  // give the same error after one statement.
  CountingRunner counting(db());
  EXPECT_CHARGE_ERR(GetRentalHandover(ctx_, counting, marina_, "x", "checkout"), kErrNotFound);
  EXPECT_EQ(counting.statements, 0);

  // One record per phase; a client reference once per marina.
  EXPECT_CHARGE_ERR(InsertRentalHandover(ctx_, db(), NewHandover(booking)), kErrConflict);
  RentalHandover in = NewHandover(booking, "checkin");
  // The check-out record of the same booking already holds this reference, so uniqueness does not
  // depend on the phase.
  in.client_ref = "dev-1";
  EXPECT_CHARGE_ERR(InsertRentalHandover(ctx_, db(), in), kErrConflict);
  // The conflict is removed first, so that the next refusal can only come from the identity data
  // on a check-in.
  in.client_ref.clear();
  in.identity_enc = "sealed";
  EXPECT_THROW(InsertRentalHandover(ctx_, db(), in), Error) << "identity on a check-in";
  in.identity_enc.clear();
  // One above the top of the 0..8 range; the check-out above was stored with exactly 8.
  in.fuel_eighths = 9;
  EXPECT_THROW(InsertRentalHandover(ctx_, db(), in), Error) << "fuel 9/8";
  in.fuel_eighths = 3;
  in.refuel_milli = 12500;
  InsertRentalHandover(ctx_, db(), in);
  EXPECT_EQ(CountRentalHandovers(ctx_, db(), marina_), 2);
  EXPECT_EQ(CountRentalHandovers(ctx_, db(), other_), 0);

  // Keeps a copy at version 1, to be used once the row has moved on to version 2.
  RentalHandover stale = in;
  // Read under lock, change and write in one transaction, the sequence UpdateRentalHandover is
  // meant for.
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    RentalHandover h = LockRentalHandover(ctx, tx, marina_, booking, "checkin");
    h.notes = "rientrata in orario";
    h.checklist = JSON(R"([{"key":"hull","ok":true,"note":""}])");
    h.client_ref = "dev-2";
    h.completed_at = now_ + hours(1);
    h.completed_by_user_id = user_id_;
    UpdateRentalHandover(ctx, tx, marina_, h, now_ + hours(1));
    // The update raises the version in the caller's struct, so h describes the stored row without
    // another read.
    EXPECT_EQ(h.version, 2);
    in = h;
  });
  // PostgreSQL keeps a checklist's members in an order of its own.
  RentalHandover stored = GetRentalHandover(ctx_, db(), marina_, booking, "checkin");
  EXPECT_NE(stored.checklist.bytes().find("\"hull\""), std::string::npos);
  // The checklist was checked by its content just above; copying it over lets the full comparison
  // cover the remaining fields.
  stored.checklist = in.checklist;
  EXPECT_EQ(stored, in);
  // The row is at version 2 and the copy says 1, so the WHERE clause matches nothing and the
  // answer is kErrNotFound rather than a conflict.
  EXPECT_CHARGE_ERR(UpdateRentalHandover(ctx_, db(), marina_, stale, now_), kErrNotFound);
  // This struct has the current version, so the row does match; the write fails because the
  // check-out record owns "dev-1", and that unique violation is turned into kErrConflict.
  in.client_ref = "dev-1";
  EXPECT_CHARGE_ERR(UpdateRentalHandover(ctx_, db(), marina_, in, now_), kErrConflict);
}

// A replayed offline save racing its own first delivery leaves one row.
TEST_P(RentalHandoversTest, ReplayedHandoverWithOneClientRefIsOneRow) {
  std::string booking = AddGridBooking("confirmed");
  // Atomic because both threads may write to it.
  std::atomic<int> conflicts{0};
  auto save = [&] {
    // Each delivery makes a new id, so the primary key does not collide; the shared booking and
    // phase and the shared client reference do.
    RentalHandover h = NewHandover(booking);
    h.client_ref = "offline-7";
    try {
      db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) { InsertRentalHandover(ctx, tx, h); });
    } catch (const Error& e) {
      // Other errors are not counted, so a failure of a different sort leaves the count wrong and
      // the test fails.
      if (errors::Is(e, kErrConflict)) ++conflicts;
    }
  };
  std::thread a(save), b(save);
  a.join();
  b.join();
  // Either thread may be the one refused; only the total is fixed.
  EXPECT_EQ(conflicts.load(), 1);
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_handovers WHERE client_ref = 'offline-7'"), 1);
}

// Stores three photos of one handover, one of them for a damage, then deletes two of the stored
// files and checks that each read hides those photos while their rows remain.
TEST_P(RentalHandoversTest, PhotosHideDeletedFiles) {
  std::string booking = AddGridBooking("checked_out");
  RentalHandover out = NewHandover(booking);
  InsertRentalHandover(ctx_, db(), out);
  std::string damage = NewID();
  db().Exec(ctx_,
            "INSERT INTO rental_damages (id, marina_id, booking_id, description, estimate_cents, "
            "created_at, updated_at) VALUES (?, ?, ?, 'Elica', 9000, ?, ?)",
            {damage, marina_.ID(), booking, now_, now_});
  RentalHandoverFile id_doc = NewPhoto(out.id, "id_document");
  id_doc.client_ref = "ph-1";
  RentalHandoverFile boat = NewPhoto(out.id, "boat");
  // One minute apart, so the order by creation time is known and id_doc comes first in the list.
  boat.created_at = now_ + minutes(1);
  RentalHandoverFile dmg = NewPhoto(out.id, "damage");
  dmg.damage_id = damage;
  dmg.created_at = now_ + minutes(2);
  for (const auto* f : {&id_doc, &boat, &dmg}) InsertRentalHandoverFile(ctx_, db(), *f);
  // Differs from the first photo in id, file and kind; the repeated "ph-1" alone causes the
  // conflict.
  EXPECT_CHARGE_ERR(InsertRentalHandoverFile(ctx_, db(),
                                             [&] {
                                               RentalHandoverFile again = NewPhoto(out.id, "boat");
                                               again.client_ref = "ph-1";
                                               return again;
                                             }()),
                    kErrConflict);
  EXPECT_THROW(InsertRentalHandoverFile(ctx_, db(), NewPhoto(out.id, "damage")), Error)
      << "a damage photo without its damage";

  auto all = RentalHandoverFilesOf(ctx_, db(), marina_, {out.id});
  // The damage photo counts too, since it belongs to the handover as well as to the damage.
  ASSERT_EQ(all.size(), 3u);
  // The cast compares only the photo's own columns; the joined file columns are checked separately
  // below.
  EXPECT_EQ(static_cast<const RentalHandoverFile&>(all[0]), id_doc);
  EXPECT_EQ(all[0].content_type, "image/jpeg");
  EXPECT_EQ(all[0].storage_key, "rental/" + id_doc.file_id);
  EXPECT_EQ(RentalDamageFilesOf(ctx_, db(), marina_, {damage}).size(), 1u);
  EXPECT_EQ(RentalHandoverFileByClientRef(ctx_, db(), marina_, "ph-1").id, id_doc.id);
  CountingRunner counting(db());
  EXPECT_TRUE(RentalHandoverFilesOf(ctx_, counting, marina_, {}).empty());
  EXPECT_EQ(counting.statements, 0);

  // A photo whose stored file was deleted is gone from every read.
  SoftDeleteStoredFile(ctx_, db(), marina_, id_doc.file_id, now_);
  SoftDeleteStoredFile(ctx_, db(), marina_, dmg.file_id, now_);
  // Only the boat photo still has a live stored file.
  EXPECT_EQ(RentalHandoverFilesOf(ctx_, db(), marina_, {out.id}).size(), 1u);
  EXPECT_TRUE(RentalDamageFilesOf(ctx_, db(), marina_, {damage}).empty());
  EXPECT_CHARGE_ERR(RentalHandoverFileByClientRef(ctx_, db(), marina_, "ph-1"), kErrNotFound);

  // "junk" is dropped before the statement and does not keep the valid id beside it from being
  // deleted.
  DeleteRentalHandoverFiles(ctx_, db(), marina_, {boat.id, "junk"});
  // The id exists, but under another marina, so nothing is deleted.
  DeleteRentalHandoverFiles(ctx_, db(), other_, {dmg.id});
  // Three rows less the boat photo. The table is counted directly because the store's reads would
  // hide both remaining rows.
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_handover_files"), 2);
}

// Writes a deposit and finds the booking by its intent, then tries a column that is not a deposit
// column, a NULL value, an amount too high and an unknown booking.
TEST_P(RentalHandoversTest, DepositColumnsOnly) {
  std::string booking = AddGridBooking("confirmed");
  std::string intent = AddGridIntent();
  SetRentalBookingDeposit(ctx_, db(), marina_,
                          {{"deposit_mode", "preauth"},
                           {"deposit_cents", 30000},
                           {"deposit_status", "pending"},
                           {"deposit_intent_id", intent}},
                          booking, now_ + minutes(1));
  RentalBooking b = RentalBookingByDepositIntent(ctx_, db(), marina_, intent);
  EXPECT_EQ(b.id, booking);
  EXPECT_EQ(b.deposit_status, "pending");
  EXPECT_EQ(b.version, 1) << "the deposit write leaves the version";
  EXPECT_EQ(b.updated_at, now_ + minutes(1));
  EXPECT_CHARGE_ERR(RentalBookingByDepositIntent(ctx_, db(), other_, intent), kErrNotFound);
  EXPECT_CHARGE_ERR(RentalBookingByDepositIntent(ctx_, db(), marina_, "bad"), kErrNotFound);

  CountingRunner counting(db());
  try {
    // The map is walked by name, so the permitted deposit_cents is accepted before "status" is
    // refused. Zero statements and the unchanged 30000 show that no part of the write went
    // through.
    SetRentalBookingDeposit(ctx_, counting, marina_, {{"deposit_cents", 1}, {"status", "closed"}},
                            booking, now_);
    ADD_FAILURE() << "a foreign column was written";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "store: not a rental deposit column: status");
  }
  EXPECT_EQ(counting.statements, 0);
  EXPECT_EQ(GetRentalBooking(ctx_, db(), marina_, booking).deposit_cents, 30000);

  // A default Value writes NULL, which the booking reads back as an empty string.
  SetRentalBookingDeposit(ctx_, db(), marina_, {{"deposit_intent_id", Value()}}, booking, now_);
  EXPECT_EQ(GetRentalBooking(ctx_, db(), marina_, booking).deposit_intent_id, "");
  // The deposit is 30000. SetRentalBookingDeposit checks only column names, so the refusal of
  // 40000 comes from beneath it.
  EXPECT_THROW(SetRentalBookingDeposit(ctx_, db(), marina_, {{"deposit_retained_cents", 40000}},
                                       booking, now_),
               Error)
      << "a retention above the deposit";
  // With no columns the statement still sets updated_at, matches no booking and so reports
  // kErrNotFound.
  EXPECT_CHARGE_ERR(SetRentalBookingDeposit(ctx_, db(), marina_, {}, NewID(), now_), kErrNotFound);
}

// Captures that keep failing leave their rows in place; walking on from the last id, a deposit
// behind 110 stuck ones is reached within two runs, and the walk wraps round.
TEST_P(RentalHandoversTest, DepositsToSettleWalkOnPastStuckRows) {
  // The expected pages rely on booking ids rising in the order of creation.
  std::vector<std::string> stuck;
  for (int i = 0; i < 110; ++i) stuck.push_back(AddPendingCapture());
  std::string cleared = AddPendingCapture();
  // Still preauth and capture_pending but without an intent, so it must never appear on a page.
  SetRentalBookingDeposit(ctx_, db(), marina_, {{"deposit_intent_id", Value()}}, cleared, now_);
  std::string cash = AddGridBooking("returned");
  // Has the waiting status but the wrong mode; the settlement query has to leave this one out too.
  SetRentalBookingDeposit(ctx_, db(), marina_,
                          {{"deposit_mode", "cash"}, {"deposit_status", "capture_pending"}}, cash,
                          now_);
  std::string fresh = AddPendingCapture();

  std::string key;
  bool reached = false;
  // The first run has no key and returns the first 100 stuck bookings; the second walks on from
  // the hundredth and meets the fresh one at index 10.
  for (int run = 0; run < 2 && !reached; ++run) {
    auto page = RentalDepositsToSettle(ctx_, db(), marina_, key, 100);
    // An assertion that ends the test, because page.back() below needs a page that is not empty.
    ASSERT_EQ(page.size(), 100u);
    for (const RentalBooking& b : page) {
      EXPECT_NE(b.id, cleared);
      EXPECT_NE(b.id, cash);
      reached = reached || b.id == fresh;
    }
    key = page.back().id;
  }
  EXPECT_TRUE(reached);
  // The second page was the 10 last stuck ones, the fresh one, then the first 89 again.
  auto page = RentalDepositsToSettle(ctx_, db(), marina_, stuck[99], 100);
  EXPECT_EQ(page[0].id, stuck[100]);
  EXPECT_EQ(page[10].id, fresh);
  EXPECT_EQ(page[11].id, stuck[0]);
  // An empty key starts from the first booking, so five rows end at index 4.
  EXPECT_EQ(RentalDepositsToSettle(ctx_, db(), marina_, "", 5).back().id, stuck[4]);
  EXPECT_TRUE(RentalDepositsToSettle(ctx_, db(), other_, "", 100).empty());
}

// The retention job: due check-out records of bookings ended before the cutoff; purged, a
// record keeps no identity data and no identity photos.
TEST_P(RentalHandoversTest, IdentityIsPurgedAfterRetention) {
  Time cutoff = now_ - hours(24 * 365);
  // Adds a booking whose given time column lies that many days back, with a sealed check-out and a
  // bare check-in, and returns the check-out as inserted. The check-in is there to prove that the
  // phase filter leaves it out.
  auto ended = [&](std::string_view column, int days_ago) {
    std::string b = AddGridBooking("closed");
    SetGridBooking(b, fmt::format("{} = ?", column), now_ - hours(24 * days_ago));
    RentalHandover h = NewHandover(b);
    h.identity_enc = "sealed-" + b;
    InsertRentalHandover(ctx_, db(), h);
    InsertRentalHandover(ctx_, db(), NewHandover(b, "checkin"));
    return h;
  };
  RentalHandover old_closed = ended("closed_at", 400);
  RentalHandover recent = ended("closed_at", 300);
  RentalHandover old_cancelled = ended("cancelled_at", 400);
  RentalHandover old_no_show = ended("no_show_at", 500);
  RentalHandover purged = ended("closed_at", 600);
  // Ended 600 days ago, so only the purge time keeps this record out of the selection. The update
  // works on the struct from the insert because both are at version 1.
  purged.identity_enc.clear();
  purged.identity_purged_at = now_ - hours(24 * 200);
  UpdateRentalHandover(ctx_, db(), marina_, purged, now_);

  // With a cutoff of 365 days, the bookings ended 400, 400 and 500 days ago are due. The one of
  // 300 days is too recent and the one of 600 is already purged.
  auto due = RentalIdentityToPurge(ctx_, db(), marina_, 200, cutoff);
  std::vector<std::string> ids;
  for (const RentalHandover& h : due) {
    EXPECT_EQ(h.phase, "checkout");
    ids.push_back(h.id);
  }
  std::vector<std::string> want = {old_closed.id, old_cancelled.id, old_no_show.id};
  // The query returns records by id, so the expected ids are sorted the same way.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  EXPECT_EQ(RentalIdentityToPurge(ctx_, db(), marina_, 2, cutoff).size(), 2u);
  // Reading on after the first of the three leaves the other two; after the last, nothing is left.
  auto rest = RentalIdentityToPurge(ctx_, db(), marina_, 200, cutoff, want[0]);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].id, want[1]);
  EXPECT_TRUE(RentalIdentityToPurge(ctx_, db(), marina_, 200, cutoff, want[2]).empty());
  (void)recent;

  // The purge of one record, as the job runs it.
  RentalHandoverFile id_doc = NewPhoto(old_closed.id, "id_document");
  RentalHandoverFile licence = NewPhoto(old_closed.id, "licence");
  RentalHandoverFile boat = NewPhoto(old_closed.id, "boat");
  for (const auto* f : {&id_doc, &licence, &boat}) InsertRentalHandoverFile(ctx_, db(), *f);
  // One transaction covers the photos and the record, so a failure part way cannot leave the
  // record marked as purged with its photos still there.
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    RentalHandover h = LockRentalHandover(ctx, tx, marina_, old_closed.booking_id, "checkout");
    // Checked while the row is locked. A failed assertion leaves only this lambda, not the test.
    ASSERT_EQ(h.identity_purged_at, Time{});
    std::vector<std::string> rows;
    // The list is read once, before any file is deleted; a later read would no longer show the
    // deleted photos, and their row ids could not be collected.
    for (const auto& f : RentalHandoverFilesOf(ctx, tx, marina_, {h.id})) {
      if (f.kind == "id_document" || f.kind == "licence") {
        SoftDeleteStoredFile(ctx, tx, marina_, f.file_id, now_);
        rows.push_back(f.id);
      }
    }
    DeleteRentalHandoverFiles(ctx, tx, marina_, rows);
    // Data and mark change together: the empty string is stored as NULL, and the purge time takes
    // the record out of later selections.
    h.identity_enc.clear();
    h.identity_purged_at = now_;
    UpdateRentalHandover(ctx, tx, marina_, h, now_);
  });
  // Asks the database directly, because a record read through the store shows NULL and an empty
  // value alike.
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_handovers WHERE id = ? AND identity_enc IS "
                      "NULL AND identity_purged_at IS NOT NULL",
                      {old_closed.id}),
            1);
  auto left = RentalHandoverFilesOf(ctx_, db(), marina_, {old_closed.id});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, "boat");
  EXPECT_EQ(GridCount("SELECT COUNT(*) FROM rental_handover_files WHERE kind IN "
                      "('id_document', 'licence')"),
            0);
  // Three were due before; the one just purged is gone from the selection.
  EXPECT_EQ(RentalIdentityToPurge(ctx_, db(), marina_, 200, cutoff).size(), 2u);
}

TEST_P(RentalHandoversTest, EngineHoursOnlyRise) {
  auto hours_of = [&] {
    return GridCount("SELECT engine_hours_milli FROM rental_units WHERE id = ?", {unit_});
  };
  // The unit starts at 1200000, so this lower reading changes nothing and raises no error.
  RaiseRentalUnitEngineHours(ctx_, db(), marina_, 1150000, unit_, now_);
  EXPECT_EQ(hours_of(), 1200000);
  RaiseRentalUnitEngineHours(ctx_, db(), marina_, 1250000, unit_, now_);
  EXPECT_EQ(hours_of(), 1250000);
  // Higher than the stored value but sent for the other marina, so it must have no effect.
  RaiseRentalUnitEngineHours(ctx_, db(), other_, 1300000, unit_, now_);
  EXPECT_EQ(hours_of(), 1250000);
  EXPECT_EQ(GridCount("SELECT version FROM rental_units WHERE id = ?", {unit_}), 1);

  // Concurrent check-ins leave the highest reading.
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    // The index is captured by value because the loop changes it while the threads run; the
    // objects captured by reference outlive them, as all threads are joined below.
    threads.emplace_back([&, i] {
      db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
        // 7919 leaves 5 when divided by 6, so i from 0 to 5 gives the steps 0, 5, 4, 3, 2 and 1.
        // The highest reading, 1265000, belongs to the second thread, so lower ones are sent after
        // it and must not replace it.
        RaiseRentalUnitEngineHours(ctx, tx, marina_, 1260000 + (i * 7919 % 6) * 1000, unit_, now_);
      });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(hours_of(), 1265000);
}

TEST_P(RentalHandoversTest, ContractSignatureAndDocuments) {
  std::string booking = AddGridBooking("confirmed");
  std::string first_doc;
  // A signed document refers to first_doc, captured by reference, so that has to be set before the
  // first signed one is added.
  auto add_doc = [&](std::string_view kind, std::string_view subject, std::string_view status,
                     bool is_signed, int minute) {
    std::string id = NewID();
    db().Exec(
        ctx_,
        "INSERT INTO generated_documents (id, marina_id, kind, builtin_ref, locale, "
        "subject_type, subject_id, status, signed, signed_from_id, created_at, updated_at) "
        "VALUES (?, ?, ?, 'it/rental@0', 'it', 'rental_booking', ?, ?, ?, ?, ?, ?)",
        {id, marina_.ID(), kind, subject, status, is_signed, is_signed ? Value(first_doc) : Value(),
         now_ + minutes(minute), now_ + minutes(minute)});
    return id;
  };
  // Sets first_doc as well, for the signed document below. This call passes false for signed, so
  // first_doc is not read while still empty.
  std::string old_doc = first_doc = add_doc("rental_contract", booking, "failed", false, 0);
  // This document and the signed one are newer than the expected one, so choosing by date alone
  // would fail; the pending one of minute 3 wins over the failed one of minute 0.
  add_doc("rental_contract", booking, "superseded", false, 5);
  add_doc("rental_contract", booking, "pending", true, 6);
  std::string newest = add_doc("rental_contract", booking, "pending", false, 3);
  EXPECT_EQ(RentalDocument(ctx_, db(), marina_, "rental_contract", booking).id, newest);
  EXPECT_CHARGE_ERR(RentalDocument(ctx_, db(), marina_, "rental_handover", booking), kErrNotFound);

  // A signed request also gets a signed document; the others store NULL there.
  auto add_request = [&](std::string_view status, int minute) {
    std::string id = NewID();
    db().Exec(
        ctx_,
        "INSERT INTO signature_requests (id, marina_id, subject_type, subject_id, "
        "document_id, driver, status, signed_document_id, expires_at, created_at, "
        "updated_at) VALUES (?, ?, 'rental', ?, ?, 'screen', ?, ?, ?, ?, ?)",
        {id, marina_.ID(), booking, old_doc, status, status == "signed" ? Value(old_doc) : Value(),
         now_ + hours(48), now_ + minutes(minute), now_ + minutes(minute)});
    return id;
  };
  EXPECT_CHARGE_ERR(RentalContractSignature(ctx_, db(), marina_, booking), kErrNotFound);
  std::string declined = add_request("declined", 1);
  // A declined request is still returned as long as no better one exists.
  EXPECT_EQ(RentalContractSignature(ctx_, db(), marina_, booking).id, declined);
  std::string signed_one = add_request("signed", 2);
  add_request("expired", 3);
  // The signed request of minute 2 is chosen although the expired one of minute 3 is newer.
  EXPECT_EQ(RentalContractSignature(ctx_, db(), marina_, booking).id, signed_one);
  EXPECT_CHARGE_ERR(RentalContractSignature(ctx_, db(), other_, booking), kErrNotFound);
}

// Remembers the text of the last statement it passes on.
class RentalLastSQL final : public Runner {
 public:
  // Holds only a reference, so the inner runner has to outlive this one.
  explicit RentalLastSQL(Runner& inner) : inner_(inner) {}
  // Passed through so that the code under test sees the real database kind and decides on the row
  // lock accordingly.
  Kind kind() const override { return inner_.kind(); }
  std::string sql;

 protected:
  ExecResult DoExec(const Context& ctx, std::string_view q, std::span<const Value> args) override {
    // Copied into a string, because the view need not stay valid after the call.
    sql = q;
    return inner_.Exec(ctx, q, args);
  }
  void DoQuery(const Context& ctx, std::string_view q, std::span<const Value> args,
               const RowFunc& fn) override {
    sql = q;
    inner_.QueryEach(ctx, q, args, fn);
  }

 private:
  Runner& inner_;
};

// The handover and damage locks take the row lock on PostgreSQL only; the plain reads never.
TEST_P(RentalHandoversTest, LocksAreRowLocksOnPostgresOnly) {
  std::string booking = AddGridBooking("checked_out");
  RentalHandover h = NewHandover(booking);
  InsertRentalHandover(ctx_, db(), h);
  std::string damage = NewID();
  db().Exec(ctx_,
            "INSERT INTO rental_damages (id, marina_id, booking_id, description, estimate_cents, "
            "created_at, updated_at) VALUES (?, ?, ?, 'Parabordo', 1500, ?, ?)",
            {damage, marina_.ID(), booking, now_, now_});
  db().RunInTx(ctx_, [&](const Context& ctx, Tx& tx) {
    RentalLastSQL last(tx);
    // Looks at the last statement only, so it has to be called right after the read it judges.
    auto locked = [&] { return std::string_view(last.sql).ends_with("FOR UPDATE"); };
    EXPECT_EQ(LockRentalHandover(ctx, last, marina_, booking, "checkout").id, h.id);
    EXPECT_EQ(locked(), pg());
    // The plain read follows the locking one on purpose: it replaces the remembered text, so a
    // lock clause left over from before cannot be mistaken for its own.
    GetRentalHandover(ctx, last, marina_, booking, "checkout");
    EXPECT_FALSE(locked());
    EXPECT_EQ(LockRentalDamage(ctx, last, marina_, damage).id, damage);
    EXPECT_EQ(locked(), pg());
    GetRentalDamage(ctx, last, marina_, damage);
    EXPECT_FALSE(locked());
  });
}

VORLO_STORE_SUITE(RentalHandoversTest);

}  // namespace
}  // namespace vorlo::store
