/*
 * Drives the reservation service through its public methods against a database, with a settable
 * clock, a pricer of fixed arithmetic and hooks that record what they are told. The fixture builds
 * one unit, skipper, formula and extra for a test; the test then books, moves the clock and checks
 * both the returned view and the stored rows, read back by SQL. Refusals are compared as text and,
 * where nothing may be written, by row counts taken before and after. Races between creations,
 * confirmation and the expiry job run on real threads. Pure functions are tested at the end
 * without a database.
 */
#include "domain/rental/reservation/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "calendar/location.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/notify/service.h"
#include "domain/notify/transport.h"
#include "store/deadlines.h"
#include "store/rental_fleet.h"
#include "store/rental_settings.h"

namespace vorlo::rental::reservation {
namespace {

using calendar::Date;
using namespace std::chrono_literals;

// Prices 1000 cents per half hour plus 100 cents per whole unit of each extra.
class CountingPricer final : public Pricer {
 public:
  // Builds the whole price from the request, so a test can work out totals by hand: four slots
  // with an extra of 2000 thousandths give 4 * 1000 + 100 * 2 = 4200 cents. The integer division
  // drops part units, so 1500 thousandths cost the same as 1000.
  price::Snapshot SnapshotTx(const Context&, store::Tx&, const store::MarinaScope&,
                             const fleet::SnapshotRequest& req) const override {
    ++calls;
    price::Snapshot s;
    s.unit_id = req.unit_id;
    s.formula_id = req.formula_id;
    s.kind = "hourly";
    s.start = req.range.start.date;
    s.slots = slots::Count(req.range);
    s.days = slots::Days(req.range);
    s.with_skipper = !req.skipper_id.empty();
    int64_t total = 1000 * s.slots + per_slot_extra * s.slots;
    for (const auto& e : req.extras) total += 100 * (e.qty_milli / 1000);
    s.breakdown.total = money::Cents(total);
    s.engine_version = 3;
    return s;
  }
  // Lets a test prove that a change did not re-price. It is mutable because the pricer's method is
  // const, and atomic because the concurrency tests price from two threads at once.
  mutable std::atomic<int> calls{0};
  // Raised in the middle of a test to make the same booking cost more, so that a re-price has a
  // difference to report.
  int64_t per_slot_extra = 0;
};

// Records each call; fails for the booking named in `fail_for`.
class RecordingHooks final : public Hooks {
 public:
  void RentalConfirmedTx(const Context&, store::Tx&, const store::MarinaScope&, const Actor&,
                         const store::RentalBooking& b) override {
    Record("confirmed", b.id);
  }
  // Keeps the actor's type in the entry, so a booking ended by the expiry job (ended:system) can
  // be told from one ended at the desk (ended:user).
  void RentalEndedTx(const Context&, store::Tx&, const store::MarinaScope&, const Actor& a,
                     const store::RentalBooking& b) override {
    Record("ended:" + a.type, b.id);
  }
  void RentalRepricedTx(const Context&, store::Tx&, const store::MarinaScope&, const Actor&,
                        const RepriceResult& r) override {
    Record("repriced:" + std::to_string(r.delta_cents), r.booking.id);
  }
  // Throws before it appends, so a refused call leaves no entry in the list. The error leaves
  // through the service's transaction, which must then roll back the step that called the hook.
  // With an empty `fail_for` no booking matches, since a stored booking has an id.
  void Record(std::string what, const std::string& id) {
    if (id == fail_for) throw Error("hook refused");
    calls.push_back(std::move(what));
  }
  std::vector<std::string> calls;
  std::string fail_for;
};

// Shared set-up of the database tests. Its helpers write rows straight through the store, past the
// service, so they add no booking, slot, audit or event rows to the counts the tests compare.
class RentalReservationTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first: the lines below use its organisation, marina and database.
    DBTest::SetUp();
    owner_ = auth::Principal{.kind = "user", .user_id = AddUser(),
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // The mail service gets a key ring of its own, apart from the one that seals renters. Tests
    // look at the queued rows in message_log and not at a delivery.
    mail_ = std::make_unique<notify::Service>(
        db(), clock_, crypto::ParseKeyRing(crypto::GenerateKey()),
        std::make_shared<notify::LogTransport>(log::Logger()), "https://x", log::Logger());
    hooks_ = std::make_shared<RecordingHooks>();
    // The dependencies are handed over as plain pointers to fixture members, so those members must
    // outlive the service. No fleet service is given; prices come from the counting pricer.
    svc_ = std::make_unique<Service>(Deps{.db = &db(), .clock = &clock_, .audit = &audit_,
                                          .outbox = &outbox_, .keys = &keys_,
                                          .notify = mail_.get(), .pricer = &pricer_});
    svc_->SetHooks(hooks_);
    unit_ = AddUnit("RIB-1", 6);
    skipper_ = AddSkipper("Marco");
    formula_ = AddFormula("ORA", "optional");
    extra_ = AddExtra();
  }

  // The address is built from the new id, so two users of one test do not share an email.
  std::string AddUser() {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES (?, ?, 'O', ?, ?)",
              {id, id + "@porto.it", now_, now_});
    return id;
  }

  // Inserts the revenue class before the item, because the item row refers to it by id. The two
  // codes are derived from one argument: "RIB-1" gives "RRIB-1" and "IRIB-1".
  std::string AddItem(std::string code) {
    std::string rc = store::NewID(), item = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\":\"N\"}', ?, ?)",
              {rc, marina_.ID(), "R" + code, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"I\"}', "
              "'service', 'hour', 2200, ?, ?, ?)",
              {item, marina_.ID(), "I" + code, rc, now_, now_});
    return item;
  }

  // A unit needs a vessel and a catalogue item, so both are inserted first and their ids put on
  // the unit. The number of seats later bounds the party size, and the deposit of 50000 cents is
  // the one a new booking is expected to copy.
  std::string AddUnit(std::string code, int64_t seats) {
    std::string vessel = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
              "VALUES (?, ?, 'V', 600, 250, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    store::RentalUnit u;
    u.id = store::NewID();
    u.vessel_id = vessel;
    u.code = code;
    u.category = "rib";
    u.seats = seats;
    u.licence = "never";
    u.fuel_type = "electric";
    u.deposit_cents = 50000;
    u.status = "available";
    u.item_id = AddItem(code);
    u.ownership = "marina";
    u.created_at = u.updated_at = now_;
    store::InsertRentalUnit(ctx_, db(), marina_, u);
    return u.id;
  }

  // Sets no weekly hours, which counts as available at all times, and no licence expiry. Tests
  // that need a lapsed licence write the date into the row afterwards.
  std::string AddSkipper(std::string name) {
    store::RentalSkipper s;
    s.id = store::NewID();
    s.name = std::move(name);
    s.created_at = s.updated_at = now_;
    store::InsertRentalSkipper(ctx_, db(), marina_, s);
    return s.id;
  }

  // The argument `skipper` takes "optional", "required" or "none" and decides whether a booking
  // may or must name one. The empty category list does not shut out the "rib" units: the
  // availability test finds this formula for such a unit.
  std::string AddFormula(std::string code, std::string skipper) {
    store::RentalFormula f;
    f.id = store::NewID();
    f.code = std::move(code);
    f.name = store::JSON(R"({"it":"Ora"})");
    f.kind = "hourly";
    f.min_slots = 1;
    f.min_days = 1;
    f.max_days = 30;
    f.skipper = std::move(skipper);
    f.fuel = "included";
    f.grace_minutes = 15;
    f.late_step_minutes = 30;
    f.categories = store::JSON("[]");
    f.created_at = f.updated_at = now_;
    store::InsertRentalFormula(ctx_, db(), marina_, f);
    return f.id;
  }

  // A request for quantity 0 takes the default of 2000 thousandths, which is two units or 200
  // cents with the test pricer. The maximum of 5000 is what makes a request for 6000 out of range.
  std::string AddExtra() {
    store::RentalExtra e;
    e.id = store::NewID();
    e.item_id = AddItem("ICE");
    e.charge_mode = "per_rental";
    e.default_qty_milli = 2000;
    e.max_qty_milli = 5000;
    e.categories = store::JSON("[]");
    e.created_at = e.updated_at = now_;
    store::InsertRentalExtra(ctx_, db(), marina_, e);
    return e.id;
  }

  // An empty email leaves the stored list empty, which gives a customer without an address. The
  // locale is the one the confirmation mail is expected to use.
  std::string AddCustomer(std::string locale, std::string email) {
    std::string id = store::NewID();
    nlohmann::json emails = nlohmann::json::array();
    if (!email.empty()) emails.push_back({{"label", "home"}, {"value", email}});
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, locale, "
              "emails, created_at, updated_at) VALUES (?, ?, 'person', 'Anna', 'Rossi', ?, ?, "
              "?, ?)",
              {id, marina_.ID(), locale, emails.dump(), now_, now_});
    return id;
  }

  // The wall-clock time of tomorrow (16 June 2025) in the marina's zone.
  Time Local(int hour, int minute, int second = 0) {
    // Falls back to UTC when the marina has no zone. The lookup reads the database, so call this
    // before a transaction is opened, not inside one.
    auto zone = store::MarinaLocation(ctx_, db(), marina_);
    calendar::CivilTime c{2025, 6, 16, hour, minute, second, 0};
    return zone ? zone->FromCivil(c) : calendar::Location::UTC().FromCivil(c);
  }

  // Tomorrow (16 June 2025) from slot `from` to slot `to`.
  static slots::Range Tomorrow(int64_t from, int64_t to) {
    // Slot n starts n * 30 minutes after local midnight and the end is exclusive: 20 to 24 is
    // 10:00 to 12:00, four slots. Both points lie on the same day.
    const Date d = calendar::Parse("2025-06-16");
    return {{d, from}, {d, to}};
  }

  // The smallest valid request: no skipper, customer, renter or extras. With `hold` the booking
  // starts as held; without it, it is confirmed at once and the hook runs during creation.
  CreateInput Input(int64_t from, int64_t to, bool hold) {
    CreateInput in;
    in.unit_id = unit_;
    in.formula_id = formula_;
    in.range = Tomorrow(from, to);
    in.hold = hold;
    return in;
  }

  // Turns a call into text that can be compared. Field errors become "field:code" pairs joined by
  // blanks, in the order the service reports them, as in "unit_id:required formula_id:required
  // end:invalid"; other errors give their message. The validation check comes first, since the
  // plain message would not be in that form. An exception that is not an Error passes through and
  // fails the test.
  template <class F>
  std::string Outcome(F&& fn) {
    try {
      fn();
      return "ok";
    } catch (const Error& e) {
      if (auto* v = errors::As<auth::ValidationError>(e)) {
        std::string out;
        for (const auth::FieldError& f : v->fields) {
          out += (out.empty() ? "" : " ") + f.field + ":" + f.code;
        }
        return out;
      }
      return e.what();
    }
  }

  // Reads the first column of the first row, so the query must return a row. COUNT and MIN without
  // GROUP BY do so even when nothing matches.
  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }

  // Booking, extra, slot, audit, event and mail rows together: what a refused request must
  // leave untouched.
  std::string Footprint() {
    // Gives seven counts in one string. It notices rows added or removed, but not a row changed in
    // place or one swapped for another.
    std::string out;
    for (const char* t : {"rental_bookings", "rental_booking_extras", "rental_slots",
                          "rental_skipper_slots", "audit_log", "outbox_events", "message_log"}) {
      out += std::to_string(Count(std::string("SELECT COUNT(*) FROM ") + t)) + " ";
    }
    return out;
  }

  // Lists events as "type:change". Events of the same instant are sorted by type, not by the order
  // they were written, so a test that cares about order moves the clock between steps.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const store::Row& r : db().Query(
             ctx_, "SELECT type, payload FROM outbox_events ORDER BY occurred_at, type", {})) {
      // With exceptions turned off, a payload that does not parse gives a value that is not an
      // object, and the change part stays empty. An event without a "change" member ends in a bare
      // colon too, as "rental.confirmed:" does.
      nlohmann::json p = nlohmann::json::parse(r.Text(1), nullptr, false);
      out.push_back(r.Text(0) + ":" + (p.is_object() ? p.value("change", "") : ""));
    }
    return out;
  }

  // Writes a booking's rows as slot number and the first two letters of the kind: "ho" for hold,
  // "bo" for booked, "bu" for buffer. A hold from 10:00 to 11:00 with its buffer reads "20ho 21ho
  // 22bu". Rows are sorted by date, but the date is not printed.
  std::string SlotKinds(std::string_view booking_id, bool skipper = false) {
    std::string out;
    for (const store::Row& r : db().Query(
             ctx_,
             std::string("SELECT slot, kind FROM ") +
                 (skipper ? "rental_skipper_slots" : "rental_slots") +
                 " WHERE booking_id = ? ORDER BY date, slot",
             {std::string(booking_id)})) {
      out += (out.empty() ? "" : " ") + std::to_string(r.Int(0)) + r.Text(1).substr(0, 2);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the service declared further down goes before the
  // key ring, writer, outbox, pricer and mail service it points to. Keep it below them.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  CountingPricer pricer_;
  std::unique_ptr<notify::Service> mail_;
  std::shared_ptr<RecordingHooks> hooks_;
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string unit_, skipper_, formula_, extra_;
};

// Follows one booking from hold to confirmation. The hold must already carry its price, deposit
// and slot rows, but send no mail and call no hook; the confirmation adds those and leaves the
// number of slot rows as it was.
TEST_P(RentalReservationTest, CreateHeldThenConfirmedWithMailHookAndEvents) {
  CreateInput in = Input(20, 24, true);
  in.skipper_id = skipper_;
  in.customer_id = AddCustomer("en", "anna@example.org");
  in.extras = {{extra_, 0}};
  in.party_size = 4;
  in.renter = Renter{"  ", "", " "};
  BookingView v = svc_->Create(ctx_, owner_, marina_.ID(), in);
  const store::RentalBooking& b = v.booking;
  EXPECT_EQ(b.status, "held");
  EXPECT_EQ(b.hold_expires_at, store::UTC(now_ + 60min));
  EXPECT_EQ(BookingNumber(b.year, b.number), "NL2025-000001");
  EXPECT_EQ(b.channel, "desk");
  EXPECT_EQ(b.deposit_cents, 50000);
  EXPECT_EQ(b.deposit_status, "none");
  EXPECT_TRUE(b.renter_enc.empty());  // only white space: no renter
  EXPECT_EQ(b.total_cents, 4 * 1000 + 200);  // the default quantity of the extra is priced
  EXPECT_EQ(b.engine_version, 3);
  ASSERT_EQ(v.extras.size(), 1u);
  EXPECT_EQ(v.extras[0].qty_milli, 2000);
  EXPECT_FALSE(v.extra_items[extra_].empty());
  EXPECT_EQ(v.unit_code, "RIB-1");
  EXPECT_EQ(v.formula_code, "ORA");
  EXPECT_EQ(v.kind, "hourly");
  EXPECT_EQ(v.fiscal_mode, "receipt");
  // The booked end is slot 24, so 24 itself is the unit's buffer of one slot. The skipper gets no
  // buffer and is free from 12:00.
  EXPECT_EQ(SlotKinds(b.id), "20ho 21ho 22ho 23ho 24bu");
  EXPECT_EQ(SlotKinds(b.id, true), "20ho 21ho 22ho 23ho");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log"), 0);
  EXPECT_TRUE(hooks_->calls.empty());

  // The minute puts the confirmation's event after the creation's in time; at one instant the two
  // would be sorted by type.
  clock_.Set(now_ + 1min);
  BookingView c = svc_->Transition(ctx_, owner_, marina_.ID(), b.id, b.version, {"confirm"});
  EXPECT_EQ(c.booking.status, "confirmed");
  EXPECT_TRUE(IsZero(c.booking.hold_expires_at));
  EXPECT_EQ(c.booking.version, b.version + 1);
  EXPECT_EQ(SlotKinds(b.id), "20bo 21bo 22bo 23bo 24bu");
  // A confirmed booking must not keep an expiry on its slot rows: FreeFor treats a row whose
  // expiry has passed as free, and the slots could be given away.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots WHERE expires_at IS NOT NULL"), 0);
  EXPECT_EQ(hooks_->calls, std::vector<std::string>{"confirmed"});
  EXPECT_EQ(Events(), (std::vector<std::string>{"rental.changed:created", "rental.confirmed:"}));
  // The mail follows the customer's locale, as there is no walk-in renter. The dedupe key holds
  // the booking id, which ties the mail to this one booking.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE template = 'rental_confirmed' AND "
                  "locale = 'en' AND dedupe_key = ?",
                  {"rental_confirmed:" + b.id}),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_id = ? AND action IN "
                  "('rental_booking.create', 'rental_booking.confirm')",
                  {b.id}),
            2);

  // A second booking of the marina draws the next number.
  BookingView next = svc_->Create(ctx_, owner_, marina_.ID(), Input(30, 32, false));
  EXPECT_EQ(BookingNumber(next.booking.year, next.booking.number), "NL2025-000002");
  EXPECT_EQ(next.booking.status, "confirmed");
  EXPECT_EQ(hooks_->calls, (std::vector<std::string>{"confirmed", "confirmed"}));
}

// Checks that the renter is trimmed, stored sealed, and absent in clear from the audit entries and
// the events. The view still returns it opened.
TEST_P(RentalReservationTest, RenterIsSealedToItsBookingAndKeptOutOfAuditAndEvents) {
  CreateInput in = Input(20, 22, false);
  in.renter = Renter{" Zoë Bianchi ", "+39 333", "zoe@example.org"};
  BookingView v = svc_->Create(ctx_, owner_, marina_.ID(), in);
  ASSERT_TRUE(v.renter.has_value());
  EXPECT_EQ(*v.renter, (Renter{"Zoë Bianchi", "+39 333", "zoe@example.org"}));
  EXPECT_EQ(v.booking.renter_enc.find("Bianchi"), std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE '%Bianchi%' OR "
                  "CAST(diff AS TEXT) LIKE '%example.org%'"),
            0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE CAST(payload AS TEXT) LIKE '%Bianchi%'"), 0);
  // The walk-in renter's address wins, in Italian.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM message_log WHERE locale = 'it'"), 1);

  // Moved onto another booking, the ciphertext no longer opens.
  BookingView other = svc_->Create(ctx_, owner_, marina_.ID(), Input(30, 32, false));
  // The seal is bound to the booking's id, so a value copied to another row must fail to open. The
  // read then shows no renter instead of throwing, and the booking stays readable.
  db().Exec(ctx_, "UPDATE rental_bookings SET renter_enc = ? WHERE id = ?",
            {v.booking.renter_enc, other.booking.id});
  EXPECT_FALSE(svc_->Get(ctx_, owner_, marina_.ID(), other.booking.id).renter.has_value());

  // Without a key ring a renter cannot be stored.
  Service bare(Deps{.db = &db(), .clock = &clock_, .pricer = &pricer_});
  EXPECT_EQ(Outcome([&] { bare.Create(ctx_, owner_, marina_.ID(), in); }),
            "rental reservation: no key ring");
}

// Runs a table of bad requests. A case starts from the same valid request for 10:00 to 12:00 and
// spoils one thing, then both the error text and the row counts are compared. The counts are taken
// after the extra formulas, unit and customer are in place.
TEST_P(RentalReservationTest, RefusedCreationsLeaveNothing) {
  std::string inactive = AddFormula("OFF", "optional");
  db().Exec(ctx_, "UPDATE rental_formulas SET active = ? WHERE id = ?", {false, inactive});
  std::string required = AddFormula("SKP", "required");
  std::string none = AddFormula("NOS", "none");
  std::string small = AddUnit("SUP-1", 2);
  std::string customer = AddCustomer("it", "");
  const std::string before = Footprint();
  struct Case {
    std::string name;
    std::function<void(CreateInput&)> change;
    std::string want;
  };
  // The first case shows that field errors are gathered and reported together. For extras the
  // error names the position: of two equal entries the second, extras[1], is the duplicate.
  const std::vector<Case> cases = {
      {"nothing", [](CreateInput& in) { in = CreateInput{}; },
       "unit_id:required formula_id:required end:invalid"},
      {"party size 0", [](CreateInput& in) { in.party_size = 0; }, "party_size:invalid"},
      {"party size 100", [](CreateInput& in) { in.party_size = 100; }, "party_size:invalid"},
      {"long name", [](CreateInput& in) { in.renter = Renter{std::string(81, 'a'), "", ""}; },
       "renter.name:too_long"},
      {"bad email", [](CreateInput& in) { in.renter = Renter{"A", "", "nowhere"}; },
       "renter.email:invalid"},
      {"long note", [](CreateInput& in) { in.note = std::string(501, 'n'); }, "note:too_long"},
      {"unknown customer", [](CreateInput& in) { in.customer_id = store::NewID(); },
       "customer_id:not_found"},
      {"invoice without customer", [](CreateInput& in) { in.invoice_requested = true; },
       "rental reservation: customer required"},
      {"unknown unit", [](CreateInput& in) { in.unit_id = store::NewID(); }, "unit_id:not_found"},
      {"inactive formula", [&](CreateInput& in) { in.formula_id = inactive; },
       "formula_id:inactive"},
      {"skipper not allowed",
       [&](CreateInput& in) {
         in.formula_id = none;
         in.skipper_id = skipper_;
       },
       "skipper_id:not_allowed"},
      {"skipper required", [&](CreateInput& in) { in.formula_id = required; },
       "rental reservation: skipper required"},
      {"unknown skipper", [](CreateInput& in) { in.skipper_id = store::NewID(); },
       "skipper_id:not_found"},
      {"too many persons",
       [&](CreateInput& in) {
         in.unit_id = small;
         in.party_size = 3;
       },
       "party_size:exceeds_seats"},
      {"outside hours", [](CreateInput& in) { in.range = Tomorrow(2, 4); },
       "slots: outside_rental_hours"},
      {"duplicate extra", [&](CreateInput& in) { in.extras = {{extra_, 1000}, {extra_, 1000}}; },
       "extras[1].extra_id:duplicate"},
      {"too much of an extra", [&](CreateInput& in) { in.extras = {{extra_, 6000}}; },
       "extras[0].qty_milli:out_of_range"},
      {"unknown extra", [](CreateInput& in) { in.extras = {{store::NewID(), 0}}; },
       "extras[0].extra_id:not_found"},
      // A confirmed creation whose hook fails is rolled back whole.
      {"hook fails", [&](CreateInput& in) { in.customer_id = customer; }, "hook refused"},
  };
  hooks_->fail_for = "";
  for (const Case& c : cases) {
    CreateInput in = Input(20, 24, false);
    c.change(in);
    // The recording hooks refuse by booking id, which is not known before the creation, so this
    // case installs hooks that refuse whatever booking they get. They stay installed, so the case
    // must be the last of the table.
    if (c.name == "hook fails") {
      struct Refusing final : Hooks {
        void RentalConfirmedTx(const Context&, store::Tx&, const store::MarinaScope&,
                               const Actor&, const store::RentalBooking&) override {
          throw Error("hook refused");
        }
        void RentalEndedTx(const Context&, store::Tx&, const store::MarinaScope&, const Actor&,
                           const store::RentalBooking&) override {}
        void RentalRepricedTx(const Context&, store::Tx&, const store::MarinaScope&,
                              const Actor&, const RepriceResult&) override {}
      };
      svc_->SetHooks(std::make_shared<Refusing>());
    }
    EXPECT_EQ(Outcome([&] { svc_->Create(ctx_, owner_, marina_.ID(), in); }), c.want) << c.name;
    EXPECT_EQ(Footprint(), before) << c.name;
  }
  // The request is a hold, which does not call the confirmation hook, so the refusal can only come
  // from the unit's status and not from the refusing hooks left by the table.
  db().Exec(ctx_, "UPDATE rental_units SET status = 'maintenance' WHERE id = ?", {unit_});
  EXPECT_EQ(Outcome([&] { svc_->Create(ctx_, owner_, marina_.ID(), Input(20, 24, true)); }),
            "rental reservation: unit not bookable");
  EXPECT_EQ(Footprint(), before);
}

// Covers both kinds of conflict. The first booking takes unit slots 20 to 23 with buffer 24, and
// the skipper for 20 to 23.
TEST_P(RentalReservationTest, OverlapsAreRefusedWithTheirOwners) {
  CreateInput first = Input(20, 24, true);
  first.skipper_id = skipper_;
  BookingView a = svc_->Create(ctx_, owner_, marina_.ID(), first);
  const std::string before = Footprint();

  // 12:00 is the first one's buffer.
  Error err("none");
  // The error is caught here instead of going through Outcome, because the test needs its typed
  // part: the conflict lists the bookings in the way and the slots they hold. Slot 24 is the one
  // slot the two requests share.
  try {
    svc_->Create(ctx_, owner_, marina_.ID(), Input(24, 26, true));
  } catch (const Error& e) {
    err = e;
  }
  EXPECT_TRUE(errors::Is(err, kErrSlotTaken));
  const SlotConflict* c = errors::As<SlotConflict>(err);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->booking_ids, std::vector<std::string>{a.booking.id});
  EXPECT_EQ(c->slots, std::vector<int64_t>{24});
  EXPECT_EQ(Footprint(), before);

  // The skipper on another unit at 11:00.
  CreateInput other = Input(22, 23, true);
  // A second, free unit leaves the skipper as the single cause of the refusal.
  other.unit_id = AddUnit("RIB-2", 6);
  other.skipper_id = skipper_;
  const std::string before2 = Footprint();
  EXPECT_EQ(Outcome([&] { svc_->Create(ctx_, owner_, marina_.ID(), other); }),
            "rental reservation: skipper busy");
  EXPECT_EQ(Footprint(), before2);
}

// One thread asks for slots 20 and 21 with buffer 22, the other for 21 and 22 with buffer 23, so
// they meet at 21 and 22. One creation must win and the other must fail as slot taken; a different
// error is not counted and fails the test. The winner leaves two booked rows and a buffer.
TEST_P(RentalReservationTest, ConcurrentCreationsOverOneHalfHourLeaveOneBooking) {
  std::atomic<int> ok{0}, taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      try {
        svc_->Create(ctx_, owner_, marina_.ID(), Input(20 + i, 22 + i, false));
        ++ok;
      } catch (const Error& e) {
        if (errors::Is(e, kErrSlotTaken)) ++taken;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(taken.load(), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_bookings"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots"), 3);
  // The join repeats the count over rows whose booking exists, so a slot row left behind by the
  // losing creation would show.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots s JOIN rental_bookings b ON "
                  "b.id = s.booking_id"),
            3);
}

// A hold that ran out stays "held" until the expiry job cancels it, but its slots may be given to
// others meanwhile. Confirming it then depends on whether its slots can still be had.
TEST_P(RentalReservationTest, ConfirmReallocatesLostOrChangedHolds) {
  BookingView a = svc_->Create(ctx_, owner_, marina_.ID(), Input(20, 24, true));
  // The hold runs out and another booking takes its slots.
  clock_.Set(now_ + 2h);
  // Takes slot 22 with buffer 23 from the middle of the expired hold. The older booking keeps its
  // status and gets a mark that its slots are lost, which the confirmation below clears again.
  BookingView b = svc_->Create(ctx_, owner_, marina_.ID(), Input(22, 23, true));
  EXPECT_FALSE(IsZero(svc_->Get(ctx_, owner_, marina_.ID(), a.booking.id).booking.slots_lost_at));
  EXPECT_EQ(Outcome([&] { svc_->Transition(ctx_, owner_, marina_.ID(), a.booking.id, 0, {"confirm"}); }),
            "rental reservation: hold expired");
  EXPECT_EQ(Outcome([&] {
              svc_->Transition(ctx_, owner_, marina_.ID(), a.booking.id, 0,
                               {"extend_hold"});
            }),
            "rental reservation: hold expired");
  // Once the other hold is cancelled, the confirmation allocates fresh rows.
  svc_->Transition(ctx_, owner_, marina_.ID(), b.booking.id, 0, {"cancel", "changed mind"});
  BookingView c = svc_->Transition(ctx_, owner_, marina_.ID(), a.booking.id, 0, {"confirm"});
  EXPECT_EQ(c.booking.status, "confirmed");
  EXPECT_TRUE(IsZero(c.booking.slots_lost_at));
  EXPECT_EQ(SlotKinds(a.booking.id), "20bo 21bo 22bo 23bo 24bu");

  // A larger buffer between hold and confirmation is allocated at confirmation.
  BookingView d = svc_->Create(ctx_, owner_, marina_.ID(), Input(30, 32, true));
  // The hold was made with one buffer slot, 32. With two configured, the confirmation must also
  // take 33, so it cannot just turn the held rows into booked ones.
  store::RentalSettings s = store::LoadRentalSettings(ctx_, db(), marina_);
  s.buffer_slots = 2;
  store::SaveRentalSettings(ctx_, db(), marina_, s, 0, now_);
  svc_->Transition(ctx_, owner_, marina_.ID(), d.booking.id, 0, {"confirm"});
  EXPECT_EQ(SlotKinds(d.booking.id), "30bo 31bo 32bu 33bu");
}

// Checks the order of refusals too: a malformed request is reported by field even where the
// booking's status would forbid the action. On this held booking "extend" without an end gives
// "end:required", and with an end an invalid transition.
TEST_P(RentalReservationTest, TransitionTableVersionsAndFieldErrors) {
  BookingView a = svc_->Create(ctx_, owner_, marina_.ID(), Input(20, 24, true));
  const std::string& id = a.booking.id;
  auto run = [&](TransitionInput in, int64_t version = 0) {
    return Outcome([&] { svc_->Transition(ctx_, owner_, marina_.ID(), id, version, in); });
  };
  EXPECT_EQ(run({"fly"}), "action:invalid");
  EXPECT_EQ(run({"extend"}), "end:required");
  EXPECT_EQ(run({"cancel", std::string(201, 'r')}), "reason:too_long");
  EXPECT_EQ(run({"confirm"}, a.booking.version + 5), "rental reservation: version mismatch");
  EXPECT_EQ(run({"no_show"}), "rental reservation: invalid transition");
  EXPECT_EQ(run({"extend", "", {}, slots::Point{calendar::Parse("2025-06-16"), 30}}),
            "rental reservation: invalid transition");

  // extend_hold: the default, the limit of seven days, and the past.
  EXPECT_EQ(run({"extend_hold"}), "ok");
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), id).booking.hold_expires_at,
            store::UTC(now_ + 60min));
  // Exactly seven days ahead is still accepted; one second more is not. The new expiry must reach
  // the four hold rows and the buffer row as well as the booking, or the slots would run out
  // before the hold does.
  EXPECT_EQ(run({"extend_hold", "", now_ + 7 * 24h}), "ok");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots WHERE booking_id = ? AND expires_at = ?",
                  {id, store::UTC(now_ + 7 * 24h)}),
            5);
  EXPECT_EQ(run({"extend_hold", "", now_ + 7 * 24h + 1s}), "until:out_of_range");
  EXPECT_EQ(run({"extend_hold", "", now_ - 1s}), "until:out_of_range");

  // No-show only from the start instant: 10:00 tomorrow.
  EXPECT_EQ(run({"confirm"}), "ok");
  // The start instant itself counts as started: one second before 10:00 the no-show is refused, at
  // 10:00 it is accepted. It then frees the slot rows, the buffer among them.
  clock_.Set(Local(9, 59, 59));
  EXPECT_EQ(run({"no_show"}), "action:not_started");
  clock_.Set(Local(10, 0));
  EXPECT_EQ(run({"no_show"}), "ok");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots"), 0);
  EXPECT_EQ(run({"cancel"}), "rental reservation: invalid transition");
  EXPECT_EQ(hooks_->calls, (std::vector<std::string>{"confirmed", "ended:user"}));

  EXPECT_EQ(Outcome([&] {
              svc_->Transition(ctx_, owner_, marina_.ID(), store::NewID(), 0, {"confirm"});
            }),
            "auth: not found");
  EXPECT_EQ(NextStatus("", "create_hold"), "held");
  EXPECT_EQ(Outcome([] { NextStatus("closed", "cancel"); }),
            "rental reservation: invalid transition");
}

// Takes a booking through the handover's path: check-out, an extension while out, an early return,
// a re-price and the close. The refused calls in between show that a step cannot be skipped or
// repeated once the status has moved on.
TEST_P(RentalReservationTest, HandoverEntryPointsCheckOutReturnEarlyAndClose) {
  CreateInput in = Input(20, 24, false);
  in.skipper_id = skipper_;
  BookingView a = svc_->Create(ctx_, owner_, marina_.ID(), in);
  const std::string id = a.booking.id;
  const Actor desk{"user", owner_.user_id};
  // Read before any transaction: a read on the handle inside one would wait for it.
  const Time ten = Local(10, 0), eleven = Local(11, 0), back = Local(11, 10);
  // Runs one step in a transaction of its own, as the handover would. The error is turned into
  // text outside the transaction, so it passes through RunInTx first and rolls the step back.
  auto tx = [&](auto fn) {
    return Outcome([&] { db().RunInTx(ctx_, [&](const Context& c, store::Tx& t) { fn(c, t); }); });
  };
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              svc_->ReturnTx(c, t, marina_, desk, id, 0, eleven);
            }),
            "rental reservation: invalid transition");
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              svc_->CheckOutTx(c, t, marina_, desk, id, a.booking.version + 1, ten);
            }),
            "rental reservation: version mismatch");
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              svc_->CheckOutTx(c, t, marina_, desk, id, a.booking.version, ten);
            }),
            "ok");
  // Extending the running rental to 13:00 re-prices it and tells the hook.
  BookingView e = svc_->Transition(ctx_, owner_, marina_.ID(), id, 0,
                                   {"extend", "", {}, slots::Point{calendar::Parse("2025-06-16"), 26}});
  EXPECT_EQ(e.booking.end_slot, 26);
  EXPECT_EQ(e.booking.total_cents, 6000);
  // The old buffer at 24 becomes part of the rental and the new one sits at 26. Six slots cost
  // 6000 instead of 4000, hence the hook's difference of 2000.
  EXPECT_EQ(SlotKinds(id), "20bo 21bo 22bo 23bo 24bo 25bo 26bu");
  EXPECT_EQ(hooks_->calls.back(), "repriced:2000");
  EXPECT_EQ(Outcome([&] {
              svc_->Transition(ctx_, owner_, marina_.ID(), id, 0,
                               {"extend", "", {}, slots::Point{calendar::Parse("2025-06-16"), 26}});
            }),
            "end:not_after_end");

  // Back at 11:10: rows to 11:30 stay, 11:30 becomes the buffer, the skipper is free.
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              // The return time is rounded up to the next half hour: 11:10 becomes slot 23. Slots
              // 20 to 22 stay booked, 23 turns into the buffer, and 24 to 26 are released.
              svc_->ReturnTx(c, t, marina_, desk, id, 0, back);
            }),
            "ok");
  EXPECT_EQ(SlotKinds(id), "20bo 21bo 22bo 23bu");
  EXPECT_EQ(SlotKinds(id, true), "20bo 21bo 22bo");
  store::RentalBooking r = svc_->Get(ctx_, owner_, marina_.ID(), id).booking;
  EXPECT_EQ(r.status, "returned");
  EXPECT_EQ(r.end_slot, 26);  // the booked end stays
  std::optional<store::Row> diff = db().QueryRow(
      ctx_, "SELECT CAST(diff AS TEXT) FROM audit_log WHERE action = 'rental_booking.return'", {});
  ASSERT_TRUE(diff.has_value());
  EXPECT_EQ(nlohmann::json::parse(diff->Text(0)).value("early", false), true);

  // Re-pricing without a change writes nothing.
  const int64_t version = r.version;
  RepriceResult rr;
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              rr = svc_->RepriceTx(c, t, marina_, desk, id);
            }),
            "ok");
  EXPECT_EQ(rr.delta_cents, 0);
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), id).booking.version, version);
  // The booked end did not move with the early return, so the price still covers six slots: 6 * 10
  // gives the difference of 60. The step before had the same price and so left the version alone;
  // this one raises it by one.
  pricer_.per_slot_extra = 10;
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              rr = svc_->RepriceTx(c, t, marina_, desk, id);
            }),
            "ok");
  EXPECT_EQ(rr.delta_cents, 60);
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), id).booking.version, version + 1);

  // After the close the price is fixed and the booking can no longer be cancelled, so both calls
  // below are refused.
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) { svc_->CloseTx(c, t, marina_, desk, id); }),
            "ok");
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              svc_->RepriceTx(c, t, marina_, desk, id);
            }),
            "rental reservation: invalid transition");
  EXPECT_EQ(tx([&](const Context& c, store::Tx& t) {
              svc_->CancelTx(c, t, marina_, desk, id, "x");
            }),
            "rental reservation: invalid transition");
}

// Compares the slot rows left by different return times on the same booking of 10:00 to 12:00. A
// return before the start still keeps the first slot, and a late one does not lengthen the
// occupied stretch.
TEST_P(RentalReservationTest, ReturnPointsTable) {
  struct Case {
    Time back;
    std::string unit_rows;
    std::string skipper_rows;
  };
  const std::vector<Case> cases = {
      {Local(9, 40), "20bo 21bu", "20bo"},               // before the start
      {Local(12, 0), "20bo 21bo 22bo 23bo 24bu", "20bo 21bo 22bo 23bo"},  // on time
      {Local(12, 5), "20bo 21bo 22bo 23bo 24bu", "20bo 21bo 22bo 23bo"},  // late
  };
  const Actor desk{"user", owner_.user_id};
  const Time ten = Local(10, 0);
  for (const Case& c : cases) {
    CreateInput in = Input(20, 24, false);
    in.skipper_id = skipper_;
    std::string id = svc_->Create(ctx_, owner_, marina_.ID(), in).booking.id;
    // Both steps share one transaction, and the check-out must come first: a booking that is
    // merely confirmed cannot be returned.
    db().RunInTx(ctx_, [&](const Context& ctx, store::Tx& tx) {
      svc_->CheckOutTx(ctx, tx, marina_, desk, id, 0, ten);
      svc_->ReturnTx(ctx, tx, marina_, desk, id, 0, c.back);
    });
    EXPECT_EQ(SlotKinds(id), c.unit_rows);
    EXPECT_EQ(SlotKinds(id, true), c.skipper_rows);
    // A returned booking keeps its rows, so they are removed here; otherwise the next case could
    // not book the same unit and skipper.
    db().Exec(ctx_, "DELETE FROM rental_slots", {});
    db().Exec(ctx_, "DELETE FROM rental_skipper_slots", {});
  }
}

// The holds are made one minute apart and so expire at 60, 61 and 62 minutes. The hook refuses the
// earliest, so a job that stopped at its first failure would leave the other two held.
TEST_P(RentalReservationTest, HoldsExpireAndOneFailingHoldStopsNoOther) {
  std::vector<std::string> held;
  for (int i = 0; i < 3; ++i) {
    clock_.Set(now_ + std::chrono::minutes(i));
    held.push_back(svc_->Create(ctx_, owner_, marina_.ID(), Input(20 + 4 * i, 22 + 4 * i, true))
                       .booking.id);
  }
  clock_.Set(now_ + 3min);
  std::string confirmed =
      svc_->Create(ctx_, owner_, marina_.ID(), Input(34, 36, true)).booking.id;
  svc_->Transition(ctx_, owner_, marina_.ID(), confirmed, 0, {"confirm"});
  hooks_->calls.clear();
  hooks_->fail_for = held[0];  // the earliest expiry fails every time

  clock_.Set(now_ + 2h);
  Error err("none");
  try {
    svc_->RunHoldsExpire(ctx_);
  } catch (const Error& e) {
    err = e;
  }
  // The job reports the failure after its last hold, so the error and the two cancelled bookings
  // are expected together. The refused hold is still "held", because its own transaction was
  // rolled back.
  EXPECT_NE(std::string(err.what()).find("expire rental hold"), std::string::npos);
  auto status = [&](const std::string& id) {
    return svc_->Get(ctx_, owner_, marina_.ID(), id).booking;
  };
  EXPECT_EQ(status(held[0]).status, "held");
  for (int i = 1; i < 3; ++i) {
    store::RentalBooking b = status(held[i]);
    EXPECT_EQ(b.status, "cancelled");
    EXPECT_EQ(b.cancel_reason, "hold_expired");
    EXPECT_EQ(SlotKinds(b.id), "");
  }
  EXPECT_EQ(status(confirmed).status, "confirmed");
  EXPECT_EQ(hooks_->calls, (std::vector<std::string>{"ended:system", "ended:system"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'rental.cancelled' AND "
                  "CAST(payload AS TEXT) LIKE '%hold_expired%'"),
            2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_booking.hold_expire' "
                  "AND actor_type = 'system'"),
            2);

  // Once the hook accepts it, the next run expires the last one and reports nothing.
  hooks_->fail_for.clear();
  // A failed hold is picked up again by a later run, so no repair is needed. This run must not
  // throw, as nothing catches an error here.
  svc_->RunHoldsExpire(ctx_);
  EXPECT_EQ(status(held[0]).status, "cancelled");
}

// Two creations and the expiry job go for the slots of one expired hold. The creations take slot
// 20 with buffer 21 and slots 22 and 23 with buffer 24, so they do not touch each other and both
// must succeed. The old hold ends without rows, whether the job has cancelled it or it has just
// lost its slots.
TEST_P(RentalReservationTest, ReclaimingOneExpiredHoldTwiceLeavesOneOwner) {
  std::string expired =
      svc_->Create(ctx_, owner_, marina_.ID(), Input(20, 24, true)).booking.id;
  clock_.Set(now_ + 2h);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      try {
        CreateInput in = Input(20, 21, false);  // its buffer ends where the other starts
        if (i == 1) in.range = Tomorrow(22, 24);
        svc_->Create(ctx_, owner_, marina_.ID(), in);
        ++ok;
      } catch (const Error&) {
      }
    });
  }
  // Meanwhile the expiry job runs.
  svc_->RunHoldsExpire(ctx_);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots WHERE booking_id = ?", {expired}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_bookings WHERE id = ? AND status IN "
                  "('held', 'cancelled')",
                  {expired}),
            1);
}

// Lets a late confirmation run against the expiry job. Either may win, since an expired hold can
// be confirmed while its slots are free, but status and rows must agree: confirmed with two booked
// slots and a buffer, or cancelled with none.
TEST_P(RentalReservationTest, ConfirmationRacingTheExpiryJobEndsOneWayOnly) {
  for (int round = 0; round < 4; ++round) {
    clock_.Set(now_);
    // A round uses its own stretch of the day, starting at slots 20, 24, 28 and 32, so rows of an
    // earlier confirmed round are not in the way.
    std::string id =
        svc_->Create(ctx_, owner_, marina_.ID(), Input(20 + 4 * round, 22 + 4 * round, true))
            .booking.id;
    clock_.Set(now_ + 2h);
    std::thread confirm([&] {
      try {
        svc_->Transition(ctx_, owner_, marina_.ID(), id, 0, {"confirm"});
      } catch (const Error&) {
      }
    });
    svc_->RunHoldsExpire(ctx_);
    confirm.join();
    store::RentalBooking b = svc_->Get(ctx_, owner_, marina_.ID(), id).booking;
    const int64_t rows =
        Count("SELECT COUNT(*) FROM rental_slots WHERE booking_id = ?", {id});
    if (b.status == "confirmed") {
      EXPECT_EQ(rows, 3) << round;
      EXPECT_EQ(SlotKinds(id), std::to_string(20 + 4 * round) + "bo " +
                                   std::to_string(21 + 4 * round) + "bo " +
                                   std::to_string(22 + 4 * round) + "bu");
    } else {
      EXPECT_EQ(b.status, "cancelled") << round;
      EXPECT_EQ(rows, 0) << round;
    }
  }
}

// Checks paging, filters and the border between marinas. Of the three bookings the first is a hold
// and the others are confirmed.
TEST_P(RentalReservationTest, ListAndGetStayInTheMarina) {
  for (int i = 0; i < 3; ++i) {
    svc_->Create(ctx_, owner_, marina_.ID(), Input(20 + 4 * i, 22 + 4 * i, i == 0));
  }
  auto [all, next] = svc_->List(ctx_, owner_, marina_.ID(), {});
  EXPECT_EQ(all.size(), 3u);
  EXPECT_TRUE(next.empty());
  // A page shorter than the result comes with a cursor; passing it back continues after the second
  // booking. An empty cursor, as in the call before, means there is no further page.
  auto [page, cursor] = svc_->List(ctx_, owner_, marina_.ID(), {.limit = 2});
  EXPECT_EQ(page.size(), 2u);
  auto [rest, end] = svc_->List(ctx_, owner_, marina_.ID(), {.cursor = cursor, .limit = 2});
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_EQ(svc_->List(ctx_, owner_, marina_.ID(), {.status = "held"}).first.size(), 1u);
  // The filter is compared as a plain value, so quotes and SQL words in it match no unit and
  // change nothing in the query.
  EXPECT_TRUE(svc_->List(ctx_, owner_, marina_.ID(), {.unit_id = "1' OR '1'='1"}).first.empty());
  EXPECT_EQ(Outcome([&] { svc_->List(ctx_, owner_, marina_.ID(), {.status = "lost"}); }),
            "status:invalid");
  EXPECT_EQ(Outcome([&] { svc_->List(ctx_, owner_, marina_.ID(), {.cursor = "??"}); }),
            "cursor:invalid");
  auth::Principal stranger{.kind = "user", .user_id = AddUser(),
                           .grants = {{org_id_, other_.ID(), auth::Role::kOwner}}};
  // The caller owns the other marina and asks there for this marina's booking. The answer is "not
  // found" and not "forbidden", so it does not reveal that the id exists.
  EXPECT_EQ(Outcome([&] { svc_->Get(ctx_, stranger, other_.ID(), all[0].booking.id); }),
            "auth: not found");

  // A booking whose formula row is gone shows the snapshot's kind.
  db().Exec(ctx_, "UPDATE rental_bookings SET formula_id = ? WHERE id = ?",
            {AddFormula("DAY", "optional"), all[0].booking.id});
  db().Exec(ctx_, "UPDATE rental_formulas SET kind = 'day' WHERE code = 'DAY'", {});
  // The view takes the kind from the formula row the booking points to now. The stored snapshot
  // still says "hourly", yet the read gives "day".
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID(), all[0].booking.id).kind, "day");

  // The copied service keeps a pointer to this clock, so the clock is declared first and outlives
  // it. The copy shares the database and therefore finds the same booking.
  clock::Fake later_clock(now_ - 24h);
  std::unique_ptr<Service> later = svc_->WithClock(later_clock);
  EXPECT_EQ(later->Get(ctx_, owner_, marina_.ID(), all[1].booking.id).booking.id,
            all[1].booking.id);
}

// Checks that an update redoes just what the change calls for: new slot rows for a new range, a
// new price where an input of the price changed, the hook after a re-price. The count of pricer
// calls shows when no price was taken.
TEST_P(RentalReservationTest, UpdateDecidesWhatToRedoFromWhatChanged) {
  BookingView a = svc_->Create(ctx_, owner_, marina_.ID(), Input(20, 24, true));
  const std::string id = a.booking.id;
  hooks_->calls.clear();
  auto update = [&](int64_t version, Patch patch, const auth::Principal* who = nullptr) {
    return Outcome([&] {
      svc_->Update(ctx_, who != nullptr ? *who : owner_, marina_.ID(), id, version, patch);
    });
  };
  // Here version 0 is a mismatch, while the transitions in the tests above pass 0 to skip the
  // check. A caller of Update must send the version it read.
  EXPECT_EQ(update(0, {}), "rental reservation: version mismatch");
  EXPECT_EQ(update(a.booking.version, {.party_size = 0}), "party_size:invalid");
  EXPECT_EQ(update(a.booking.version, {.range = Tomorrow(24, 24)}), "end:invalid");

  // An empty patch still writes, audits and announces.
  const int calls = pricer_.calls.load();
  EXPECT_EQ(update(a.booking.version, {}), "ok");
  BookingView v = svc_->Get(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(v.booking.version, a.booking.version + 1);
  EXPECT_EQ(pricer_.calls.load(), calls);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'rental.changed' AND "
                  "CAST(payload AS TEXT) LIKE '%rescheduled%'"),
            1);
  // The stored unit again is no change; so is the outside-hours flag without a skipper.
  EXPECT_EQ(update(v.booking.version, {.unit_id = unit_, .allow_outside_hours = true}), "ok");
  EXPECT_EQ(pricer_.calls.load(), calls);
  EXPECT_TRUE(hooks_->calls.empty());

  // A new range: new hold rows with the same expiry, a new price, the hook told.
  v = svc_->Get(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(update(v.booking.version, {.range = Tomorrow(28, 32)}), "ok");
  BookingView moved = svc_->Get(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(moved.booking.hold_expires_at, a.booking.hold_expires_at);
  EXPECT_EQ(SlotKinds(id), "28ho 29ho 30ho 31ho 32bu");
  // The moved booking has four slots as before and costs the same, yet the hook is called with a
  // difference of 0. It follows the re-pricing, not a change of the total.
  EXPECT_EQ(hooks_->calls, std::vector<std::string>{"repriced:0"});
  EXPECT_EQ(moved.booking.total_cents, 4000);

  // Keeping the price needs the configuration right; with it the slots move, the price stays.
  auth::Principal desk{.kind = "user", .user_id = AddUser(),
                       .grants = {{org_id_, marina_.ID(), auth::Role::kRental}}};
  // The refusal leaves the version as it was, so the owner's call below succeeds with the same
  // number. Six slots would cost 6000; the kept price stays at 4000.
  EXPECT_EQ(update(moved.booking.version, {.range = Tomorrow(28, 34), .keep_price = true}, &desk),
            "auth: forbidden");
  EXPECT_EQ(update(moved.booking.version, {.range = Tomorrow(28, 34), .keep_price = true}), "ok");
  BookingView kept = svc_->Get(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(kept.booking.total_cents, 4000);
  EXPECT_EQ(SlotKinds(id), "28ho 29ho 30ho 31ho 32ho 33ho 34bu");

  // Extras replaced re-price; an empty list removes them.
  EXPECT_EQ(update(kept.booking.version, {.extras = {{extra_, 3000}}, .extras_set = true}), "ok");
  BookingView extra = svc_->Get(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(extra.booking.total_cents, 6300);
  // The flag is what tells "remove the extras" from "leave them": an empty list without it would
  // change nothing.
  EXPECT_EQ(update(extra.booking.version, {.extras_set = true}), "ok");
  EXPECT_TRUE(svc_->Get(ctx_, owner_, marina_.ID(), id).extras.empty());

  // The invoice needs a customer; a hold that ran out cannot be changed.
  BookingView last = svc_->Get(ctx_, owner_, marina_.ID(), id);
  EXPECT_EQ(update(last.booking.version, {.invoice_requested = true}),
            "rental reservation: customer required");
  // The updates did not extend the hold, which still ends 60 minutes after creation. Once it is
  // over even a note is refused.
  clock_.Set(now_ + 3h);
  EXPECT_EQ(update(last.booking.version, {.note = "later"}), "rental reservation: hold expired");
}

// Follows a block through creation, two updates and deletion, beside a booking on the same unit.
// Blocks and bookings share the slot rows, so either one keeps the other out.
TEST_P(RentalReservationTest, BlocksOccupySlotsLikeBookings) {
  const Date d = calendar::Parse("2025-06-16");
  auto block = [&](BlockInput in) {
    return Outcome([&] { svc_->CreateBlock(ctx_, owner_, marina_.ID(), in); });
  };
  const std::string before = Footprint();
  // The first case names both targets and the second names neither; both give the same error. As
  // with bookings, further field errors are reported with it.
  EXPECT_EQ(block({unit_, skipper_, Tomorrow(20, 22), "nap", ""}),
            "unit_id:exactly_one_target reason:invalid");
  EXPECT_EQ(block({"", "", Tomorrow(20, 20), "other", std::string(201, 'n')}),
            "unit_id:exactly_one_target note:too_long to:invalid");
  EXPECT_EQ(block({unit_, "", {{d, 0}, {d.AddDays(366), 48}}, "closure", ""}),
            "to:out_of_range");
  EXPECT_EQ(block({store::NewID(), "", Tomorrow(20, 22), "closure", ""}), "unit_id:not_found");
  EXPECT_EQ(Footprint(), before);

  CreateInput in = Input(20, 24, false);
  in.skipper_id = skipper_;
  BookingView b = svc_->Create(ctx_, owner_, marina_.ID(), in);
  const std::string booked = Footprint();
  EXPECT_EQ(block({unit_, "", Tomorrow(24, 26), "maintenance", ""}),
            "rental reservation: rental slot taken");  // the buffer
  EXPECT_EQ(block({"", skipper_, Tomorrow(22, 23), "day_off", ""}),
            "rental reservation: skipper busy");
  EXPECT_EQ(Footprint(), booked);

  // A unit block with a day off and a 200-character note of accented letters.
  std::string note;
  // The accented letter takes two bytes in UTF-8, so the note is 400 bytes long but 200
  // characters. It must pass, since the limit of 200 counts characters; the 201 letters above were
  // refused.
  for (int i = 0; i < 200; ++i) note += "è";
  store::RentalBlock k = svc_->CreateBlock(ctx_, owner_, marina_.ID(),
                                           {unit_, "", Tomorrow(30, 34), "day_off", " " + note});
  EXPECT_EQ(k.note, note);
  EXPECT_EQ(k.version, 1);
  // A block of four slots writes four rows: it gets no buffer after its end.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots WHERE block_id = ? AND kind = 'block'",
                  {k.id}),
            4);
  EXPECT_EQ(Outcome([&] { svc_->Create(ctx_, owner_, marina_.ID(), Input(33, 35, false)); }),
            "rental reservation: rental slot taken");

  // Updates: a note rewrites no rows; an overlapping range moves them; a stale version fails.
  store::RentalBlock u =
      svc_->UpdateBlock(ctx_, owner_, marina_.ID(), k.id, 1, {.note = "oil change"});
  EXPECT_EQ(u.version, 2);
  // The new range shares slots 32 and 33 with the block's own old rows. These must not count as a
  // conflict, so a block can be shifted by less than its length.
  u = svc_->UpdateBlock(ctx_, owner_, marina_.ID(), k.id, 2, {.range = Tomorrow(32, 36)});
  EXPECT_EQ(Count("SELECT MIN(slot) FROM rental_slots WHERE block_id = ?", {k.id}), 32);
  EXPECT_EQ(Outcome([&] { svc_->UpdateBlock(ctx_, owner_, marina_.ID(), k.id, 2, {}); }),
            "rental reservation: version mismatch");
  EXPECT_EQ(Outcome([&] { svc_->DeleteBlock(ctx_, owner_, marina_.ID(), k.id, 1); }),
            "rental reservation: version mismatch");
  EXPECT_EQ(Outcome([&] { svc_->DeleteBlock(ctx_, owner_, marina_.ID(), store::NewID(), 1); }),
            "auth: not found");

  EXPECT_EQ(svc_->ListBlocks(ctx_, owner_, marina_.ID(), {d, d, unit_, ""}).size(), 1u);
  // The filter expects a unit's id, so its code finds nothing. Empty dates leave the period open.
  EXPECT_TRUE(svc_->ListBlocks(ctx_, owner_, marina_.ID(), {{}, {}, "RIB-1", ""}).empty());
  EXPECT_TRUE(svc_->ListBlocks(ctx_, owner_, marina_.ID(), {d.AddDays(1), {}, "", ""}).empty());

  svc_->DeleteBlock(ctx_, owner_, marina_.ID(), k.id, 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM rental_slots WHERE block_id = ?", {k.id}), 0);
  EXPECT_EQ(Outcome([&] { svc_->Create(ctx_, owner_, marina_.ID(), Input(33, 35, false)); }),
            "ok");
  // One entry each for the creation, the two updates and the deletion; refused calls add none. The
  // note's text must stay out of the entries, which the last count checks.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'rental_block'"), 4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE CAST(payload AS TEXT) LIKE "
                  "'%block%'"),
            4);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE entity_type = 'rental_block' AND "
                  "CAST(diff AS TEXT) LIKE '%oil%'"),
            0);
  EXPECT_FALSE(b.booking.id.empty());
}

// Checks three readings of the same slot rows. They treat an expired hold that is not yet
// cancelled differently: the planner still draws it, availability counts its slots as free, and
// the day board lists it among the pickups.
TEST_P(RentalReservationTest, PlannerAvailabilityAndDayBoard) {
  const Date d = calendar::Parse("2025-06-16");
  auto planner = [&](PlannerQuery q) {
    return Outcome([&] { svc_->Planner(ctx_, owner_, marina_.ID(), q); });
  };
  EXPECT_EQ(planner({{}, d, "weeks"}), "from:required view:invalid");
  EXPECT_EQ(planner({d, d.AddDays(63)}), "to:out_of_range");
  EXPECT_EQ(planner({d, d.AddDays(-1)}), "to:out_of_range");
  // A period may end up to 62 days after its start, and 62 itself is accepted; 63 is refused, as
  // is an end before the start.
  EXPECT_EQ(planner({d, d.AddDays(62)}), "ok");

  // A confirmed booking with the skipper, a hold that ran out, a maintenance unit.
  CreateInput in = Input(20, 24, false);
  in.skipper_id = skipper_;
  BookingView booked = svc_->Create(ctx_, owner_, marina_.ID(), in);
  std::string spare = AddUnit("RIB-2", 4);
  CreateInput hold = Input(21, 23, true);
  hold.unit_id = spare;
  BookingView held = svc_->Create(ctx_, owner_, marina_.ID(), hold);
  std::string broken = AddUnit("RIB-3", 4);
  db().Exec(ctx_, "UPDATE rental_units SET status = 'maintenance' WHERE id = ?", {broken});
  clock_.Set(now_ + 2h);

  PlannerView pv = svc_->Planner(ctx_, owner_, marina_.ID(), {d, d});
  EXPECT_EQ(pv.view, "days");
  ASSERT_EQ(pv.rows.size(), 4u);  // three units, one skipper
  const PlannerRow& first = pv.rows[0];
  EXPECT_EQ(first.code, "RIB-1");
  ASSERT_EQ(first.segments.size(), 2u);
  // A segment's end is exclusive: the booked stretch runs to slot 24, and the buffer, a segment of
  // its own, from 24 to 25.
  EXPECT_EQ(first.segments[0],
            (Segment{booked.booking.id, "", "NL2025-000001", "confirmed", "booked", "",
                     {d, 20}, {d, 24}}));
  EXPECT_EQ(first.segments[1].kind, "buffer");
  EXPECT_EQ(first.segments[1].to, (slots::Point{d, 25}));
  EXPECT_EQ(pv.rows[1].segments[0].kind, "hold");  // expired but not yet cancelled
  EXPECT_EQ(pv.rows[2].status, "maintenance");
  EXPECT_EQ(pv.rows[3].kind, "skipper");
  EXPECT_EQ(pv.rows[3].segments.size(), 1u);

  // Availability over 10:00-11:00: the booked unit is taken, the expired hold is free, the
  // unit in maintenance is left out; the skipper is busy.
  AvailabilityView av =
      svc_->Availability(ctx_, owner_, marina_.ID(), {Tomorrow(20, 22), "", "", true});
  ASSERT_EQ(av.units.size(), 1u);
  EXPECT_EQ(av.units[0].unit_id, spare);
  EXPECT_EQ(av.units[0].formula_ids, std::vector<std::string>{formula_});
  EXPECT_TRUE(av.skippers.empty());
  // Right before the booking: the unit's buffer would touch it, the skipper's would not.
  av = svc_->Availability(ctx_, owner_, marina_.ID(), {Tomorrow(18, 20), "", "", true});
  ASSERT_EQ(av.units.size(), 1u);
  EXPECT_EQ(av.units[0].unit_id, spare);
  ASSERT_EQ(av.skippers.size(), 1u);
  EXPECT_TRUE(av.skippers[0].within_hours);
  // From 8:30 to 9:30 the buffer is slot 19 and ends at 10:00, just as the booking starts, so the
  // booked unit is offered as well. Half an hour later it was not.
  av = svc_->Availability(ctx_, owner_, marina_.ID(), {Tomorrow(17, 19), "", "", false});
  EXPECT_EQ(av.units.size(), 2u);
  EXPECT_EQ(Outcome([&] {
              svc_->Availability(ctx_, owner_, marina_.ID(), {Tomorrow(20, 20)});
            }),
            "ends_on:invalid");
  EXPECT_EQ(Outcome([&] {
              svc_->Availability(ctx_, owner_, marina_.ID(), {Tomorrow(26, 28), store::NewID()});
            }),
            "formula_id:not_found");
  // A licence that ends the day before the rental takes the skipper out of the list, though the
  // hours of 15:00 to 16:00 are free.
  db().Exec(ctx_, "UPDATE rental_skippers SET licence_expires_on = ? WHERE id = ?",
            {d.AddDays(-1), skipper_});
  EXPECT_TRUE(svc_->Availability(ctx_, owner_, marina_.ID(), {Tomorrow(30, 32), "", "", true})
                  .skippers.empty());

  // The day board: pickups of the date, late 61 minutes after the start with 60 allowed.
  clock_.Set(Local(11, 1));
  DayView day = svc_->Day(ctx_, owner_, marina_.ID(), d);
  ASSERT_EQ(day.pickups.size(), 2u);
  EXPECT_EQ(day.pickups[0].unit_code, "RIB-1");
  // Being late is marked on the pickup itself and does not put the booking in the `late` list. The
  // confirmed booking shows its full total as unpaid; a hold owes nothing yet.
  EXPECT_TRUE(day.pickups[0].late);
  EXPECT_EQ(day.pickups[0].late_minutes, 61);
  EXPECT_EQ(day.pickups[0].unpaid_cents, booked.booking.total_cents);
  EXPECT_EQ(day.pickups[1].unpaid_cents, 0);  // held
  EXPECT_TRUE(day.late.empty());
  EXPECT_TRUE(day.out.empty());
}

// Rows join into one segment while owner and kind stay the same and the slots follow on, also past
// midnight: slot 47 and slot 0 of the next day are neighbours. Here the kind changes at slot 1,
// the owner at 2, and slot 3 is missing, which gives four segments.
TEST(RentalReservationPure, SegmentsSplitAtGapsOwnersAndKinds) {
  const Date d = calendar::Parse("2025-06-16"), e = d.AddDays(1);
  auto row = [](Date date, int64_t slot, std::string booking, std::string kind) {
    store::RentalWindowRow r;
    r.date = date;
    r.slot = slot;
    r.booking_id = std::move(booking);
    r.kind = std::move(kind);
    r.status = "confirmed";
    r.number = 7;
    r.year = 2025;
    return r;
  };
  std::vector<Segment> s = Segments({row(d, 46, "a", "booked"), row(d, 47, "a", "booked"),
                                     row(e, 0, "a", "booked"), row(e, 1, "a", "buffer"),
                                     row(e, 2, "b", "booked"), row(e, 4, "b", "booked")});
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].from, (slots::Point{d, 46}));
  EXPECT_EQ(s[0].to, (slots::Point{e, 1}));
  EXPECT_EQ(s[0].number, "NL2025-000007");
  EXPECT_EQ(s[1].kind, "buffer");
  EXPECT_EQ(s[2].booking_id, "b");
  EXPECT_EQ(s[3].from, (slots::Point{e, 4}));
  EXPECT_TRUE(Segments({}).empty());

  const Time now = Time(std::chrono::sys_days(std::chrono::year{2025} / 6 / 15));
  const std::vector<slots::Key> keys = {{d, 20}, {d, 21}};
  EXPECT_TRUE(FreeFor({{d, 22, "x", "", "booked", {}}}, keys, now));
  EXPECT_FALSE(FreeFor({{d, 21, "x", "", "booked", {}}}, keys, now));
  EXPECT_TRUE(FreeFor({{d, 21, "x", "", "hold", now - 1s}}, keys, now));
  // An expiry equal to now still occupies the slot; it must lie before now to free it. A zero
  // expiry, as on the booked rows above, means the row does not run out.
  EXPECT_FALSE(FreeFor({{d, 21, "x", "", "hold", now}}, keys, now));
}

TEST(RentalReservationPure, NumbersHoursAndCodes) {
  EXPECT_EQ(BookingNumber(2025, 42), "NL2025-000042");
  EXPECT_EQ(QRPayload("0b5c2d9e-0000-4000-8000-000000000001"),
            "VR1:0b5c2d9e-0000-4000-8000-000000000001");
  const Date monday = calendar::Parse("2025-06-16");
  const slots::Range r{{monday, 20}, {monday, 24}};
  EXPECT_TRUE(WithinHours({}, r));
  EXPECT_TRUE(WithinHours({{"", 1, 16, 30, ""}}, r));
  // The hours must cover the whole range: 16 to 23 leaves slot 23, the half hour from 11:30,
  // uncovered. Hours of another weekday do not help, even when they span the full day.
  EXPECT_FALSE(WithinHours({{"", 1, 16, 23, ""}}, r));
  EXPECT_FALSE(WithinHours({{"", 2, 0, 48, ""}}, r));
}

// Gives the TEST_P cases above the parameters they run with; GoogleTest runs such a case only for
// a suite that has been instantiated. The two pure tests use plain TEST and do not depend on it.
VORLO_DB_SUITE(RentalReservationTest);

}  // namespace
}  // namespace vorlo::rental::reservation
