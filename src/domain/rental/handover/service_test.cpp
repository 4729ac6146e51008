/*
 * Exercises the rental hand-over service from a booking's first check-out draft to its closing.
 * The rule tests call the free functions on plain values. The rest run against a database, through
 * fixtures that extend one another: each builds its collaborators first and then makes handover_
 * anew over them, so a service is set up before the one that points to it. A typical test books a
 * unit, brings the booking to the state it needs through Ready or Out, calls one service method
 * and reads the outcome back from the returned view and from the tables. Time comes from a clock
 * the tests move by hand, while now_ keeps its starting value, so limits are probed to the second
 * or the microsecond.
 */
#include "domain/rental/handover/service.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/charge/charge_fixture_test.h"
#include "domain/collect/card_fake_test.h"
#include "domain/collect/service.h"
#include "domain/docs/service.h"
#include "domain/document/errors.h"
#include "domain/signature/pixel_png_test.h"
#include "domain/signature/service.h"
#include "domain/event/testing_test.h"
#include "domain/payment/service.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/slots/slots.h"
#include "pricing/errors.h"
#include "store/deadlines.h"
#include "store/rental_charges.h"
#include "ext/errors.h"
#include "ext/payment.h"
#include "reqctx/reqctx.h"
#include "filestore/store.h"
#include "store/files.h"
#include "store/rental_fleet.h"
#include "store/rental_settings.h"

namespace vorlo::rental::handover {
namespace {

using namespace std::chrono_literals;

// Fields of a validation error as "field:code,…", or the error's text.
template <class F>
std::string Refusal(F&& fn) {
  // Turns the outcome of a call into one string, so that a table of cases can hold accepted and
  // refused input side by side. Exceptions that are not an Error are not caught here and fail the
  // test by themselves.
  try {
    fn();
    // A marker that is no error code, so a call that wrongly succeeds shows up as a readable
    // mismatch instead of an empty string.
    return "<no error>";
  } catch (const Error& e) {
    // Field errors are looked for first. They keep the order in which the check found them, so the
    // expected strings pin that order too: a negative retention and a long note read
    // "retain_cents:positive,note:too_long".
    if (const auto* v = errors::As<auth::ValidationError>(e)) {
      std::string out;
      for (const auth::FieldError& f : v->fields) {
        out += (out.empty() ? "" : ",") + f.field + ":" + f.code;
      }
      return out;
    }
    // Other errors are compared by their text, which is why the expectations use kErr….text().
    return e.what();
  }
}

// Keeps the order of the list, so comparing the result checks the sequence as well as the content;
// an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

TEST(HandoverRules, Masking) {
  // Blanks around the number are dropped before counting. Up to three characters are hidden
  // completely, and beyond that the last three stay readable: "AB12" gives one star and "B12". The
  // accented case proves that characters are counted and not bytes, since each of its five letters
  // takes two bytes in UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"AB1", "***"},           {"  AB1  ", "***"},
      {"AB12", "*B12"}, {"AB123456", "*****456"}, {"àèìòù", "**ìòù"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Mask(in), want) << in;
}

TEST(HandoverRules, ChecklistChecks) {
  // The smallest input that passes: a reference of eight characters and nothing else. Each case
  // changes a fresh copy, so no case inherits another's values.
  auto base = [] {
    ChecklistInput in;
    in.client_ref = "ref-0001";
    return in;
  };
  struct Case {
    std::string name;
    std::function<void(ChecklistInput&)> adjust;
    std::string want;
  };
  // The reference must have 8 to 64 characters once trimmed: "  1234567 " is ten characters long
  // but only seven count. The limits on items and notes are tried on both sides where the table
  // has a pair.
  const Case cases[] = {
      {"plain", [](ChecklistInput&) {}, "<no error>"},
      {"ref 7 after trim", [](ChecklistInput& in) { in.client_ref = "  1234567 "; },
       "client_ref:invalid"},
      {"ref 64", [](ChecklistInput& in) { in.client_ref = std::string(64, 'r'); }, "<no error>"},
      {"ref 65", [](ChecklistInput& in) { in.client_ref = std::string(65, 'r'); },
       "client_ref:invalid"},
      {"no ref", [](ChecklistInput& in) { in.client_ref.clear(); }, "client_ref:invalid"},
      {"30 items",
       [](ChecklistInput& in) {
         for (int i = 0; i < 30; ++i) in.items.push_back({"k" + std::to_string(i), true, ""});
       },
       "<no error>"},
      {"31 items",
       [](ChecklistInput& in) {
         for (int i = 0; i < 31; ++i) in.items.push_back({"k" + std::to_string(i), true, ""});
       },
       "items:count"},
      {"empty and repeated keys",
       [](ChecklistInput& in) {
         // Four items, three errors: the empty key is one, and the second and third "a" are each
         // refused as repeats, whatever their answer. The first "a" stands.
         in.items = {{"a", true, ""}, {"", true, ""}, {"a", false, ""}, {"a", true, ""}};
       },
       "items.key:invalid,items.key:invalid,items.key:invalid"},
      {"note of 200 characters",
       [](ChecklistInput& in) { in.items = {{"a", false, [] {
                                  // Two hundred two-byte letters make 400 bytes and still pass, so
                                  // the limit of 200 is on characters.
                                  std::string s;
                                  for (int i = 0; i < 200; ++i) s += "è";
                                  return s;
                                }()}}; },
       "<no error>"},
      {"note of 201 characters",
       [](ChecklistInput& in) { in.items = {{"a", false, std::string(201, 'x')}}; },
       "items.note:too_long"},
      {"ranges",
       [](ChecklistInput& in) {
         // Each value lies one step outside its range, and the three errors come back together:
         // the check goes on after the first fault.
         in.fuel_eighths = 9;
         in.engine_hours_milli = -1;
         in.refuel_milli = -1;
       },
       "fuel_eighths:range,engine_hours_milli:range,refuel_milli:range"},
      {"fuel 0 and 8",
       [](ChecklistInput& in) {
         // A full tank is 8 eighths and zero hours is a valid reading, so both ends of the ranges
         // are inclusive here.
         in.fuel_eighths = 8;
         in.engine_hours_milli = 0;
       },
       "<no error>"},
      {"notes", [](ChecklistInput& in) { in.notes = " " + std::string(1001, 'n') + " "; },
       "notes:too_long"},
  };
  for (const Case& c : cases) {
    ChecklistInput in = base();
    c.adjust(in);
    EXPECT_EQ(Refusal([&] { CheckChecklist(in); }), c.want) << c.name;
  }
  // The check also cleans its argument in place: the caller's reference and notes are trimmed
  // afterwards. The service depends on this for replays, where " ref-0001 " has to match
  // "ref-0001".
  ChecklistInput trimmed = base();
  trimmed.client_ref = "  ref-0001  ";
  trimmed.notes = "  note  ";
  CheckChecklist(trimmed);
  EXPECT_EQ(trimmed.client_ref, "ref-0001");
  EXPECT_EQ(trimmed.notes, "note");
}

TEST(HandoverRules, MissingItemsInTheirOrder) {
  // A draft built in memory, without a database. The settings ask for "hull" on every boat and for
  // "sails" only in the category "sail", so a "rib" has just the hull to answer.
  auto draft = [](std::string fuel) {
    Draft d;
    d.unit.category = "rib";
    d.unit.fuel_type = std::move(fuel);
    d.settings.checklist = {{"hull", {}, {}}, {"sails", {}, {"sail"}}};
    return d;
  };
  struct Case {
    std::string name;
    std::function<void(Draft&)> adjust;
    std::string phase;
    std::string want;
  };
  // Fills in what both phases ask of the boat itself: the one checklist item that applies, the
  // fuel level and the engine hours. The hull is answered with "not ok" on purpose, because an
  // answer counts whatever it says.
  auto saved = [](Draft& d) {
    store::RentalHandover h;
    h.checklist = store::JSON(R"([{"key":"hull","ok":false}])");
    h.fuel_eighths = 4;
    h.engine_hours_milli = 1000;
    d.handover = h;
  };
  // The expected strings fix the order in which missing things are listed: identity, contract,
  // deposit, checklist, fuel, engine hours. Identity, contract and deposit are asked at check-out
  // and do not appear in the check-in cases. An electric boat has no fuel level to give but still
  // has engine hours; a boat without an engine has neither.
  const Case cases[] = {
      {"nothing saved, petrol", [](Draft&) {}, "checkout",
       "identity,contract,checklist,fuel,engine_hours"},
      {"electric", [](Draft& d) { d.unit.fuel_type = "electric"; }, "checkin",
       "checklist,engine_hours"},
      {"no engine", [](Draft& d) { d.unit.fuel_type = "none"; }, "checkin", "checklist"},
      {"deposit pending",
       [](Draft& d) {
         // A deposit counts as missing while its amount is set and its status is still pending.
         // The next case has the same amount authorised, and the deposit leaves the list.
         d.booking.deposit_cents = 20000;
         d.booking.deposit_status = "pending";
       },
       "checkout", "identity,contract,deposit,checklist,fuel,engine_hours"},
      {"deposit authorised",
       [](Draft& d) {
         d.booking.deposit_cents = 20000;
         d.booking.deposit_status = "authorized";
       },
       "checkout", "identity,contract,checklist,fuel,engine_hours"},
      {"licence required, identity without licence photo",
       [&](Draft& d) {
         // Whether a licence is needed is read from the price snapshot of the booking. The number
         // and the expiry date are both given, so what is still missing is the photo of the
         // licence: the draft has just one of the document.
         d.booking.price_snapshot = store::JSON(R"({"licence_required":true})");
         saved(d);
         d.identity = Identity{.document_number = "X",
                               .licence_number = "L1",
                               .licence_expires_on = calendar::Parse("2030-01-01")};
         store::RentalHandoverFileRow f;
         f.kind = "id_document";
         d.files = {f};
         d.contract_signed = true;
       },
       "checkout", "licence"},
      {"an answered checklist, even not ok", saved, "checkin", ""},
      {"an empty saved checklist where nothing applies",
       [](Draft& d) {
         // With no item that applies and no engine, a saved draft without any answer is complete.
         // The first case has no saved draft at all and misses its checklist.
         d.unit.fuel_type = "none";
         d.settings.checklist.clear();
         d.handover = store::RentalHandover{};
       },
       "checkin", ""},
      {"photos below the minimum",
       [&](Draft& d) {
         // One boat photo against a minimum of two. In the other cases the minimum keeps its
         // default in this in-memory draft, and photos are not asked.
         saved(d);
         d.settings.row.checkin_min_photos = 2;
         store::RentalHandoverFileRow f;
         f.kind = "boat";
         d.files = {f};
       },
       "checkin", "photos"},
  };
  for (const Case& c : cases) {
    Draft d = draft("petrol");
    c.adjust(d);
    EXPECT_EQ(Joined(Missing(d, c.phase)), c.want) << c.name;
  }
}

// Prices every booking with `lines` (the unit line first), whatever is asked.
class FixedPricer final : public reservation::Pricer {
 public:
  price::Snapshot SnapshotTx(const Context&, store::Tx&, const store::MarinaScope&,
                             const fleet::SnapshotRequest& req) const override {
    // Copies what the request asks about the unit, the formula and the range, and takes the price
    // from `lines`. A booking keeps the snapshot made when it was created, so a test has to change
    // `lines` before it calls Book.
    price::Snapshot s;
    s.unit_id = req.unit_id;
    s.formula_id = req.formula_id;
    s.kind = "hourly";
    s.start = req.range.start.date;
    s.slots = slots::Count(req.range);
    s.days = slots::Days(req.range);
    s.licence_required = licence_required;
    // The total is summed from the lines, so the snapshot agrees with itself: 10000 and 500 give
    // 10500, the figure the main charge is later compared with.
    int64_t total = 0;
    for (const auto& l : lines) {
      s.breakdown.lines.push_back(l);
      total += l.amount.value();
    }
    s.breakdown.total = money::Cents(total);
    s.engine_version = 3;
    return s;
  }
  std::vector<pricing::RentalLine> lines;
  bool licence_required = false;
};

using collect::testing::CardPay;

class HandoverTest : public charge::testing::ChargeDBTest {
 protected:
  // The base fixture comes first, since it provides the database, the clock and the charge service
  // used below. The order after that follows the pointers: reservations need the fleet, and
  // BaseDeps reads the raw pointers of the services built so far, so handover_ has to come last.
  void SetUp() override {
    ChargeDBTest::SetUp();
    fleet_ = std::make_unique<fleet::Service>(
        fleet::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .keys = &keys_});
    reservations_ = std::make_unique<reservation::Service>(
        reservation::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_,
                          .keys = &keys_, .fleet = fleet_.get(), .pricer = &pricer_});
    payments_ = std::make_unique<payment::Service>(payment::Deps{.db = &db(),
                                                                .clock = &clock_,
                                                                .audit = &audit_,
                                                                .outbox = &outbox_,
                                                                .keys = &keys_,
                                                                .charges = svc_.get()});
    handover_ = Service::NewService(BaseDeps());
    unit_ = AddUnit("petrol");
    formula_ = AddFormula();
    pricing::RentalLine l;
    l.kind = "unit";
    // The line keeps the item of this first unit. Later calls of AddUnit overwrite unit_item_ but
    // leave the pricer alone, so bookings of other units are billed on this item too.
    l.item_id = unit_item_;
    // Quantities are in thousandths: 4000 is 4 units, one for each half hour from 10:00 to 12:00,
    // and 4 × 2500 cents gives the amount of 10000.
    l.qty = qty::Milli(4000);
    l.unit_cents = money::Cents(2500);
    l.amount = money::Cents(10000);
    pricer_.lines = {l};
  }

  // The collaborators every handover of these tests has; each fixture adds its own.
  Deps BaseDeps() {
    // Reads the members at the time of the call, so it is of use only after SetUp has built them.
    // The file store, the documents, the signatures and the collection service stay unset; a
    // fixture that needs one adds it to the result.
    return Deps{.db = &db(),
                .clock = &clock_,
                .audit = &audit_,
                .outbox = &outbox_,
                .keys = &keys_,
                .reservations = reservations_.get(),
                .fleet = fleet_.get(),
                .charges = svc_.get(),
                .payments = payments_.get()};
  }

  // Returns the id of the unit and leaves the id of its item in unit_item_. The vessel, the
  // revenue class and the item go in before the unit, which refers to them.
  std::string AddUnit(std::string fuel) {
    std::string vessel = store::NewID(), rc = store::NewID(), item = store::NewID();
    // The codes are made from the tail of the vessel's id, so several units can live in one marina
    // without sharing a code. This matters because tests add a unit for each further booking.
    std::string code = LowerASCII(vessel.substr(28));
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, created_at, updated_at) "
              "VALUES (?, ?, 'V', 600, 250, ?, ?)",
              {vessel, marina_.ID(), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\":\"N\"}', ?, ?)",
              {rc, marina_.ID(), "R" + code, now_, now_});
    // The price of this item includes its 22% VAT, so a rental line of 10000 makes a charge of
    // 10000. Items made by PricedItem behave otherwise: there the tests see VAT added on top.
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "price_includes_vat, revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, "
              "'{\"it\":\"I\"}', 'service', 'hour', 2200, ?, ?, ?, ?)",
              {item, marina_.ID(), "I" + code, true, rc, now_, now_});
    store::RentalUnit u;
    u.id = store::NewID();
    u.vessel_id = vessel;
    u.code = "U" + code;
    u.category = "rib";
    u.seats = 6;
    u.licence = "never";
    u.fuel_type = std::move(fuel);
    // A tank size is given only to boats that burn fuel. The metered fuel of a return is worked
    // out from it: one eighth of 60000 thousandths of a litre is 7.5 litres.
    if (u.fuel_type == "petrol" || u.fuel_type == "diesel") u.tank_milli = 60000;
    // The unit asks for no deposit. Tests about deposits set an amount themselves, and one relies
    // on the zero to be told that there is nothing to take.
    u.deposit_cents = 0;
    u.status = "available";
    u.item_id = item;
    unit_item_ = item;
    u.ownership = "marina";
    u.created_at = u.updated_at = now_;
    store::InsertRentalUnit(ctx_, db(), marina_, u);
    return u.id;
  }

  std::string AddFormula() {
    // A formula priced by the hour with fuel included. The check-in test switches it to metered
    // fuel in the table before it books.
    store::RentalFormula f;
    f.id = store::NewID();
    f.code = "ORA";
    f.name = store::JSON(R"({"it":"Ora"})");
    f.kind = "hourly";
    f.min_slots = 1;
    f.min_days = 1;
    f.max_days = 30;
    f.skipper = "optional";
    f.fuel = "included";
    // The grace time and the late step decide the billed delay: 45 minutes late, less 15 of grace,
    // is one full step of 30 minutes.
    f.grace_minutes = 15;
    f.late_step_minutes = 30;
    f.categories = store::JSON("[]");
    f.created_at = f.updated_at = now_;
    store::InsertRentalFormula(ctx_, db(), marina_, f);
    return f.id;
  }

  // A confirmed booking of the unit tomorrow, 10:00 to 12:00.
  std::string Book(const std::string& unit) {
    // The booking is made through the reservation service, so it has a number, a version and a
    // price snapshot like a real one. The hours are the same at each call, which is why a test
    // with several bookings gives each its own unit.
    reservation::CreateInput in;
    in.unit_id = unit;
    in.formula_id = formula_;
    calendar::Date d = calendar::Parse("2025-06-16");
    // Slots are half hours counted from midnight: 20 is 10:00 and 24 is 12:00.
    in.range = {{d, 20}, {d, 24}};
    return reservations_->Create(ctx_, owner_, marina_.ID(), in).booking.id;
  }

  // Everything a check-out needs: checklist, fuel, engine hours, identity (licence expiring
  // on `licence`), the identity photo, two boat photos and the signed contract.
  void Ready(const std::string& booking, calendar::Date licence = calendar::Date()) {
    // The checklist goes through the service, which creates the draft. The rest is written
    // straight to the tables, so a test can start from states the service would refuse, such as a
    // licence that expires before the rental ends.
    ChecklistInput in = Save("ready-" + booking.substr(24));
    handover_->SaveChecklist(ctx_, owner_, marina_.ID(), booking, "checkout", in);
    // Read only after the save, since the draft has no id before it exists. The identity and the
    // photos below hang on this id.
    std::string draft = Text(
        "SELECT id FROM rental_handovers WHERE booking_id = ? AND phase = 'checkout'", {booking});
    // The fields the identity is sealed with. The licence is added only when a date was passed, so
    // by default the renter has none.
    nlohmann::ordered_json id = {{"document_type", "passport"}, {"document_number", "YA1234567"},
                                 {"document_expires_on", "2030-01-01"}};
    if (!licence.IsZero()) {
      id["licence_number"] = "L99";
      id["licence_expires_on"] = licence.String();
    }
    // The context passed to the cipher is made from the draft's id, and the service opens the text
    // with the same one. Text sealed for one draft does not open under another.
    db().Exec(ctx_, "UPDATE rental_handovers SET identity_enc = ? WHERE id = ?",
              {keys_.EncryptString(id.dump(), IdentityContext(draft)), draft});
    // One photo of the identity document and two of the boat. The report test relies on these
    // numbers when it counts two photos and leaves the identity's out.
    for (std::string kind : {"id_document", "boat", "boat"}) Photo(draft, kind);
    // The contract document goes in before the signature request that names it. Marking the
    // request as signed is enough for the contract to count as signed; the document itself stays
    // pending and has no file.
    std::string doc = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO generated_documents (id, marina_id, kind, builtin_ref, locale, "
              "subject_type, subject_id, status, signed, created_at, updated_at) VALUES (?, ?, "
              "'rental_contract', 'it/rental@0', 'it', 'rental_booking', ?, 'pending', false, ?, ?)",
              {doc, marina_.ID(), booking, now_, now_});
    db().Exec(ctx_,
              "INSERT INTO signature_requests (id, marina_id, subject_type, subject_id, "
              "document_id, driver, status, signed_document_id, expires_at, created_at, "
              "updated_at) VALUES (?, ?, 'rental', ?, ?, 'screen', 'signed', ?, ?, ?, ?)",
              {store::NewID(), marina_.ID(), booking, doc, doc, now_ + 48h, now_, now_});
  }

  // A photo row of the draft over a stored file.
  void Photo(const std::string& draft, const std::string& kind) {
    // Writes the two rows and no bytes on disk. Blobs() therefore does not change when Ready or
    // Photo add pictures, and the photo test counts on that.
    store::StoredFile f;
    f.id = store::NewID();
    f.marina_id = marina_.ID();
    f.purpose = "document";
    f.content_type = "image/jpeg";
    f.size_bytes = 10;
    // All these rows share one digest. They are inserted directly, so they never meet the
    // service's rule that the same picture of the same kind is stored once.
    f.sha256 = std::string(64, 'b');
    f.storage_key = "rental/" + f.id;
    f.created_at = f.updated_at = now_;
    store::InsertStoredFile(ctx_, db(), f);
    store::RentalHandoverFile row;
    row.id = store::NewID();
    row.marina_id = marina_.ID();
    row.handover_id = draft;
    row.kind = kind;
    row.file_id = f.id;
    row.created_at = now_;
    store::InsertRentalHandoverFile(ctx_, db(), row);
  }

  // A catalogue item with one active base price of `cents`.
  std::string PricedItem(const std::string& code, int64_t cents) {
    // The validity covers all of 2025, so the price holds on the dates of the bookings. The list
    // starts as a draft, gets its rule and is then made active.
    std::string item = AddItem(marina_, code), list = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO price_lists (id, marina_id, code, name, status, valid_from, valid_to, "
              "created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"L\"}', 'draft', ?, ?, ?, ?)",
              {list, marina_.ID(), "L" + code, calendar::Parse("2025-01-01"),
               calendar::Parse("2025-12-31"), now_, now_});
    db().Exec(ctx_,
              "INSERT INTO price_rules (id, marina_id, price_list_id, seq, stage, name, item_id, "
              "priority, body, created_at, updated_at) VALUES (?, ?, ?, 1, 'base', 'R', ?, 0, ?, "
              "?, ?)",
              {store::NewID(), marina_.ID(), list, item,
               "{\"unit_cents\": " + std::to_string(cents) + "}", now_, now_});
    db().Exec(ctx_, "UPDATE price_lists SET status = 'active', content_sha256 = 'x' WHERE id = ?",
              {list});
    return item;
  }

  // The rental settings with a damage item and no photo asked at check-in.
  std::string DamageItem() {
    // Damages are billed at their estimate and not at this item's price of 100: the preview shows
    // the item with a unit price of 10000. Without photos to ask for, a check-in draft is complete
    // once its checklist, fuel and hours are saved.
    std::string item = PricedItem("DANNI", 100);
    store::RentalSettings s = store::DefaultRentalSettings(marina_.ID());
    s.damage_item_id = item;
    s.checkin_min_photos = 0;
    store::SaveRentalSettings(ctx_, db(), marina_, s, 0, now_);
    return item;
  }

  std::string AddDamage(const std::string& booking, int64_t estimate) {
    store::RentalDamage d;
    d.id = store::NewID();
    d.marina_id = marina_.ID();
    d.booking_id = booking;
    d.description = "Danno " + std::to_string(estimate);
    d.estimate_cents = estimate;
    // The clock stands still during a test, so damages would otherwise share one time of creation.
    // One microsecond more for each keeps their order fixed, and a retained deposit is spread over
    // them in that order.
    d.created_at = d.updated_at = now_ + std::chrono::microseconds(++damages_);
    store::InsertRentalDamage(ctx_, db(), d);
    return d.id;
  }

  // The booking handed over two hours ago, its check-in draft saved with `fuel` eighths and
  // `hours` on the meter.
  void Out(const std::string& booking, int64_t fuel = 4, int64_t hours = 130000) {
    // The check-out comes first, because a check-in draft can be saved only once the boat is out.
    // Version 0 goes through without the caller naming the booking's current version.
    Ready(booking);
    handover_->CheckOut(ctx_, owner_, marina_.ID(), booking, 0, now_ - 2h, "");
    ChecklistInput back = Save("back-" + booking.substr(24));
    back.fuel_eighths = fuel;
    back.engine_hours_milli = hours;
    // A failed ASSERT leaves this helper and not the test that called it. The helper returns void
    // because gtest's fatal assertions require it.
    ASSERT_EQ(Refusal([&] {
      handover_->SaveChecklist(ctx_, owner_, marina_.ID(), booking, "checkin", back);
    }), "<no error>");
  }

  ChecklistInput Save(std::string ref) {
    // Six eighths of fuel and 120.5 engine hours are the starting values the return figures refer
    // to. The reference has to be new at each save that should take effect, since a known one is
    // answered as a replay.
    ChecklistInput in;
    in.client_ref = std::move(ref);
    in.items = {{"hull", true, ""}, {"engine", false, "graffio"}};
    in.fuel_eighths = 6;
    in.engine_hours_milli = 120500;
    return in;
  }

  int64_t Rows(const std::string& sql, std::vector<store::Value> args = {}) {
    // Reads the first column of the first row as a number, so it serves for counts and for single
    // values such as a total. The query has to give a row to read from.
    return db().QueryRow(ctx_, sql, args)->Int(0);
  }
  std::string Text(const std::string& sql, std::vector<store::Value> args = {}) {
    return db().QueryRow(ctx_, sql, args)->Text(0);
  }
  store::RentalBooking Booking(const std::string& id) {
    return store::GetRentalBooking(ctx_, db(), marina_, id);
  }
  template <class F>
  auto InTx(F&& fn) {
    // Runs fn in one transaction and passes its result out. The …Tx methods of the services need
    // such a transaction from their caller; what they leave for after the commit happens before
    // this returns.
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) { return fn(c, tx); });
  }

  // A new random key for each test. It stands ahead of the services, and members are destroyed in
  // reverse order, so the key ring and the pricer outlive the services that point to them.
  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  FixedPricer pricer_;
  std::unique_ptr<fleet::Service> fleet_;
  std::unique_ptr<reservation::Service> reservations_;
  std::unique_ptr<payment::Service> payments_;
  // Declared after the services it points to and so destroyed before them. Derived fixtures
  // replace it with one that has more collaborators.
  std::unique_ptr<Service> handover_;
  // Counts the damages added so far; AddDamage turns it into distinct creation times.
  int64_t damages_ = 0;
  std::string unit_;
  std::string unit_item_;
  std::string formula_;
};

TEST_P(HandoverTest, ABookingWithoutDraftShowsABlankOne) {
  std::string b = Book(unit_);
  // Reading must not create anything: the view is made up with version 0 and no id, and the count
  // of drafts at the end is still zero. It already lists what is missing, so a client can show the
  // form before the first save.
  View v = handover_->GetHandover(ctx_, owner_, marina_.ID(), b, "checkout");
  EXPECT_EQ(v.handover.version, 0);
  EXPECT_EQ(v.handover.booking_id, b);
  EXPECT_TRUE(v.handover.id.empty());
  EXPECT_TRUE(v.checklist.empty());
  EXPECT_TRUE(v.files.empty());
  EXPECT_FALSE(v.identity);
  EXPECT_EQ(Joined(v.missing), "identity,contract,checklist,fuel,engine_hours,photos");
  // A check-in asks for less: neither identity nor contract appears in its list, although the
  // contract of this booking is not signed.
  View in = handover_->GetHandover(ctx_, owner_, marina_.ID(), b, "checkin");
  EXPECT_EQ(Joined(in.missing), "checklist,fuel,engine_hours,photos");
  EXPECT_FALSE(in.contract_signed);

  // An unknown phase, an unknown booking and an id that is not well formed get the same answer, so
  // the caller does not learn which of them was wrong.
  for (auto [booking, phase] : std::vector<std::pair<std::string, std::string>>{
           {b, "return"}, {store::NewID(), "checkout"}, {"nope", "checkout"}}) {
    EXPECT_EQ(Refusal([&] { handover_->GetHandover(ctx_, owner_, marina_.ID(), booking, phase); }),
              auth::kErrNotFound.text())
        << booking << " " << phase;
  }
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_handovers"), 0);
}

TEST_P(HandoverTest, SavesReplaysAndOlderOfflineSaves) {
  std::string b = Book(unit_);
  // A baseline taken after the booking was made, so that only the event of the save below is
  // counted and not those of the booking itself.
  int64_t changed_before =
      Rows("SELECT COUNT(*) FROM outbox_events WHERE type = 'rental.changed'");
  ChecklistInput opening = Save("ref-0001");
  // The device times of this test tell the saves apart: 3 hours ago, then 1 hour ago, then one
  // from 2 hours ago that arrives last.
  opening.device_at = now_ - 3h;
  View first = handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", opening);
  // The first save of a draft leaves it at version 2, so a client must take the version from the
  // answer and not assume 1.
  EXPECT_EQ(first.handover.version, 2);
  EXPECT_EQ(first.checklist.size(), 2u);
  EXPECT_EQ(first.checklist[1].note, "graffio");
  EXPECT_EQ(*first.handover.fuel_eighths, 6);
  EXPECT_EQ(Joined(first.missing), "identity,contract,photos");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_handover.save'"), 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM outbox_events WHERE type = 'rental.changed'"),
            changed_before + 1);

  // The replay changes nothing, for the same booking and phase only.
  ChecklistInput replay = Save(" ref-0001 ");
  replay.fuel_eighths = 1;
  View again = handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", replay);
  EXPECT_EQ(again.handover.version, 2);
  EXPECT_EQ(*again.handover.fuel_eighths, 6);
  // The reference is looked up before the state of the booking. A check-in draft of this confirmed
  // booking would be refused anyway, as the case of ref-0005 shows, but here the reuse is what is
  // reported.
  EXPECT_EQ(Refusal([&] {
              handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkin", Save("ref-0001"));
            }),
            "client_ref:reused");

  // No fuel level clears it; no engine hours keep them.
  ChecklistInput second = Save("ref-0002");
  // The two fields treat an absent value differently. An empty fuel level is stored as empty,
  // while an absent meter reading leaves the earlier 120500 in place.
  second.fuel_eighths.reset();
  second.engine_hours_milli.reset();
  second.device_at = now_ - 1h;
  View after = handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", second);
  EXPECT_FALSE(after.handover.fuel_eighths);
  EXPECT_EQ(*after.handover.engine_hours_milli, 120500);
  EXPECT_EQ(after.handover.device_at, now_ - 1h);

  // An older offline save changes nothing; a newer one applies.
  ChecklistInput older = Save("ref-0003");
  // Between the times of the first and the second save, so older than what the draft now holds. It
  // is accepted without an error and dropped, which the unchanged version proves; a late upload
  // cannot overwrite newer answers.
  older.device_at = now_ - 2h;
  EXPECT_EQ(handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", older)
                .handover.version,
            after.handover.version);

  // An unknown key leaves no draft behind where none was.
  std::string other = Book(AddUnit("none"));
  // A draft made for a refused save must not survive it, so the test uses a booking that had none
  // and counts zero rows afterwards.
  ChecklistInput unknown = Save("ref-0004");
  unknown.items = {{"periscope", true, ""}};
  EXPECT_EQ(Refusal([&] {
              handover_->SaveChecklist(ctx_, owner_, marina_.ID(), other, "checkout", unknown);
            }),
            "items.key:unknown");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_handovers WHERE booking_id = ?", {other}), 0);
  // The check-in draft of a confirmed booking cannot be changed, but reads.
  EXPECT_EQ(Refusal([&] {
              handover_->SaveChecklist(ctx_, owner_, marina_.ID(), other, "checkin", Save("ref-0005"));
            }),
            kErrInvalidTransition.text());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_handovers WHERE booking_id = ?", {other}), 0);

  // A completed draft is locked; replays of it still answer.
  db().Exec(ctx_, "UPDATE rental_handovers SET completed_at = ? WHERE booking_id = ?",
            {now_, b});
  EXPECT_EQ(Refusal([&] {
              handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", Save("ref-0006"));
            }),
            kErrLocked.text());
  EXPECT_EQ(handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", Save("ref-0002"))
                .handover.version,
            after.handover.version);
}

TEST_P(HandoverTest, DeviceTimesMustLieInTheWindow) {
  std::string b = Book(unit_);
  auto info = std::make_shared<reqctx::Info>();
  // An offline request brings the time at which the device queued it. The window is measured from
  // that moment and not from the server's clock.
  Time queued = now_ - 1h;
  info->offline_queued_at = queued;
  Context offline = reqctx::With(ctx_, info);
  struct Case {
    const Context* ctx;
    Time at;
    bool ok;
  };
  // Both ends are inclusive, and one microsecond decides. Offline: from 48 hours before the
  // queueing to 5 minutes after it. The fourth case is still about 55 minutes before now_, yet
  // refused, because it lies past the queueing time. Online: no lower limit is met even at 400
  // days, and the upper one is 5 minutes from now.
  const Case cases[] = {
      {&offline, queued - 48h, true},
      {&offline, queued - 48h - 1us, false},
      {&offline, queued + 5min, true},
      {&offline, queued + 5min + 1us, false},
      {&ctx_, now_ - 24h * 400, true},
      {&ctx_, now_ + 5min, true},
      {&ctx_, now_ + 5min + 1us, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh reference for each case; with a repeated one the answer would be a replay and the
    // time would not be tested. An accepted time older than the draft's is dropped without an
    // error, so "<no error>" means within the window, not applied.
    ChecklistInput in = Save("ref-time-" + std::to_string(++n));
    in.device_at = c.at;
    std::string got =
        Refusal([&] { handover_->SaveChecklist(*c.ctx, owner_, marina_.ID(), b, "checkout", in); });
    EXPECT_EQ(got, c.ok ? "<no error>" : kErrOfflineTimeOutOfRange.text()) << n;
  }
}

TEST_P(HandoverTest, TheMainChargeIsEnsuredOnceAndReplacedAfterACancel) {
  // A line whose quantity does not give its amount bills one unit; a zero line none.
  pricing::RentalLine odd;
  // An amount of 500 with neither quantity nor unit price, so multiplying the two would lose the
  // money. The charge has to bill it as 1 × 500.
  odd.item_id = unit_item_;
  odd.qty = qty::Milli(0);
  odd.unit_cents = money::Cents(0);
  odd.amount = money::Cents(500);
  pricing::RentalLine zero = odd;
  zero.amount = money::Cents(0);
  // Added before Book, because the booking keeps the price snapshot made at its creation. The
  // third line has an amount of zero and must not reach the charge.
  pricer_.lines.push_back(odd);
  pricer_.lines.push_back(zero);
  store::RentalBooking b = Booking(Book(unit_));
  // Called several times with the same booking: it finds the charge that exists or makes it.
  auto ensure = [&] {
    return InTx([&](const Context& c, store::Tx& tx) {
      return handover_->EnsureMainChargeTx(c, tx, marina_, owner_.Actor(), b);
    });
  };
  std::optional<store::Charge> main = ensure();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->origin_type, "rental");
  EXPECT_EQ(main->origin_id, b.id);
  EXPECT_EQ(main->fiscal_mode, "receipt");
  EXPECT_EQ(main->description, ChargeDescription(b, "main"));
  // 10000 for the unit and 500 for the odd line. The count of two lines below shows that the zero
  // line was left out.
  EXPECT_EQ(main->total_cents, 10500);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM charge_lines WHERE charge_id = ?", {main->id}), 2);
  // The second line was priced with quantity 0 and is billed with 1000 thousandths, one unit.
  EXPECT_EQ(Rows("SELECT qty_milli FROM charge_lines WHERE charge_id = ? AND seq = 2", {main->id}),
            1000);
  EXPECT_EQ(ensure()->id, main->id);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM charges WHERE origin_type = 'rental'"), 1);

  // Cancelled in the ledger: the link reads replaced and the next ensure bills anew.
  InTx([&](const Context& c, store::Tx& tx) {
    // The cancel goes through the charge service and not through handover_, and still the
    // booking's link turns from main to replaced. A link left as main would make the next ensure
    // return the cancelled charge.
    return svc_->CancelTx(c, tx, marina_, owner_.Actor(), *main, "errore");
  });
  EXPECT_EQ(Text("SELECT kind FROM rental_booking_charges WHERE charge_id = ?", {main->id}),
            "replaced");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_booking.charge_replaced'"),
            1);
  std::optional<store::Charge> again = ensure();
  ASSERT_TRUE(again);
  EXPECT_NE(again->id, main->id);

  // Nothing to bill: no charge and no link.
  pricer_.lines.clear();
  // Booked after the pricer was emptied, so its snapshot has no lines. The booking gets its own
  // unit, since Book uses the same hours each time.
  store::RentalBooking empty = Booking(Book(AddUnit("none")));
  EXPECT_FALSE(InTx([&](const Context& c, store::Tx& tx) {
    return handover_->EnsureMainChargeTx(c, tx, marina_, owner_.Actor(), empty);
  }));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_booking_charges WHERE booking_id = ?", {empty.id}),
            0);
}

TEST_P(HandoverTest, RepricingAndCancellingCorrectTheMainCharge) {
  store::RentalBooking b = Booking(Book(unit_));
  store::Charge main = *InTx([&](const Context& c, store::Tx& tx) {
    return handover_->EnsureMainChargeTx(c, tx, marina_, owner_.Actor(), b);
  });
  // Changes the price on the test's own copy of the booking and not in the table; the adjustment
  // works from the booking it is given. The copy keeps its changes, so each call starts from the
  // previous one.
  auto reprice = [&](int64_t amount, bool invoice) {
    pricing::RentalLine l = pricer_.lines[0];
    l.qty = qty::Milli(1000);
    l.unit_cents = l.amount = money::Cents(amount);
    price::Snapshot snap = Service::SnapshotOf(b);
    snap.breakdown.lines = {l};
    snap.breakdown.total = money::Cents(amount);
    b.price_snapshot = store::JSON(price::EncodeSnapshot(snap));
    b.invoice_requested = invoice;
    return InTx([&](const Context& c, store::Tx& tx) {
      return handover_->AdjustMainChargeTx(c, tx, marina_, owner_.Actor(), b);
    });
  };
  // The same total, customer and mode: nothing.
  EXPECT_FALSE(reprice(10000, false));
  // Untouched: replaced by a new main charge.
  std::optional<store::Charge> replaced = reprice(12000, false);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->total_cents, 12000);
  EXPECT_EQ(Text("SELECT payment_status FROM charges WHERE id = ?", {main.id}), "cancelled");
  EXPECT_EQ(Text("SELECT kind FROM rental_booking_charges WHERE charge_id = ?", {replaced->id}),
            "main");

  // Paid: an adjustment of the difference, either way; the mode cannot switch.
  db().Exec(ctx_,
            "UPDATE charges SET paid_amount_cents = total_cents, payment_status = 'paid' "
            "WHERE id = ?",
            {replaced->id});
  std::optional<store::Charge> up = reprice(15000, false);
  ASSERT_TRUE(up);
  // 15000 less the 12000 already billed.
  EXPECT_EQ(up->total_cents, 3000);
  EXPECT_EQ(up->corrects_charge_id, replaced->id);
  EXPECT_EQ(up->description, ChargeDescription(b, "main") + " - rettifica");
  // A switch to an invoice would change a charge that is paid, so it is refused although the
  // amount is the same.
  EXPECT_EQ(Refusal([&] { reprice(15000, true); }), "invoice_requested:charge_paid");
  // The main charge of 12000 and its adjustment of 3000 add up to 15000, so the same price again
  // finds no difference. A comparison with the main charge alone would bill 3000 a second time.
  EXPECT_FALSE(reprice(15000, false));

  // A cancelled booking: an untouched main charge is cancelled with it.
  store::RentalBooking other = Booking(Book(AddUnit("none")));
  store::Charge second = *InTx([&](const Context& c, store::Tx& tx) {
    return handover_->EnsureMainChargeTx(c, tx, marina_, owner_.Actor(), other);
  });
  InTx([&](const Context& c, store::Tx& tx) {
    handover_->CancelMainChargeTx(c, tx, marina_, owner_.Actor(), other);
    return 0;
  });
  EXPECT_EQ(Text("SELECT payment_status FROM charges WHERE id = ?", {second.id}), "cancelled");
  EXPECT_EQ(Text("SELECT cancel_reason FROM charges WHERE id = ?", {second.id}),
            "Prenotazione annullata");
  // An exported but unpaid one is offset by a negative adjustment.
  store::RentalBooking third = Booking(Book(AddUnit("none")));
  store::Charge exported = *InTx([&](const Context& c, store::Tx& tx) {
    return handover_->EnsureMainChargeTx(c, tx, marina_, owner_.Actor(), third);
  });
  // An exported charge is already known outside, so it stays as it is even without a payment, and
  // the cancellation makes a charge of −10000 that brings the sum to zero.
  db().Exec(ctx_, "UPDATE charges SET invoicing_status = 'exported' WHERE id = ?", {exported.id});
  InTx([&](const Context& c, store::Tx& tx) {
    handover_->CancelMainChargeTx(c, tx, marina_, owner_.Actor(), third);
    return 0;
  });
  EXPECT_EQ(Rows("SELECT total_cents FROM charges WHERE corrects_charge_id = ?", {exported.id}),
            -10000);
}

// The attempts below are arranged so that each fails for one reason after the earlier ones are out
// of the way or rank behind it; this pins the order of the checks as well as their outcome.
TEST_P(HandoverTest, CheckOutHandsOverACompleteDraftOnce) {
  std::string b = Book(unit_);
  auto check_out = [&](int64_t version, Time at, std::string note = {}) {
    return handover_->CheckOut(ctx_, owner_, marina_.ID(), b, version, at, note);
  };
  try {
    check_out(0, Time{});
    // Without this line, a check-out that wrongly succeeds would leave the try block and the test
    // would pass over it.
    ADD_FAILURE() << "checked out an empty draft";
  } catch (const Error& e) {
    // The error carries the list of what is missing and still matches kErrIncomplete, so a caller
    // can test for the kind without knowing the type.
    const auto* inc = errors::As<IncompleteError>(e);
    ASSERT_NE(inc, nullptr) << e.what();
    EXPECT_EQ(Joined(inc->missing), "identity,contract,checklist,fuel,engine_hours,photos");
    EXPECT_TRUE(errors::Is(e, kErrIncomplete));
  }
  // The licence is good on the day of the test but not on the 16th, when the rental ends. Ready
  // writes it past the check that would refuse it on entry.
  Ready(b, calendar::Parse("2025-06-15"));
  // One minute beyond the 5 minutes of tolerance that the tests of device times show for a clock
  // running ahead.
  EXPECT_EQ(Refusal([&] { check_out(0, now_ + 6min); }), "actual_at:in_future");
  EXPECT_EQ(Refusal([&] { check_out(0, Time{}, std::string(501, 'n')); }), "note:too_long");
  // The licence runs out the day before the rental ends.
  EXPECT_EQ(Refusal([&] { check_out(0, Time{}); }), kErrLicenceExpired.text());
  // The unit's meter is now ahead of the 120500 in the draft. Both this and the expired licence
  // stand while the wrong version is tried, and the version is what gets reported, so it is
  // checked before them.
  db().Exec(ctx_, "UPDATE rental_units SET engine_hours_milli = 130000 WHERE id = ?", {unit_});
  store::RentalBooking before = Booking(b);
  EXPECT_EQ(Refusal([&] { check_out(before.version + 1, Time{}); }),
            kErrVersionMismatch.text());
  // Replaces the identity with one that has no licence, sealed under the same draft's context.
  // With the licence out of the way, the engine hours are the next refusal. The booking has just
  // its check-out draft, so the query needs no phase.
  db().Exec(ctx_, "UPDATE rental_handovers SET identity_enc = ? WHERE booking_id = ?",
            {keys_.EncryptString(R"({"document_type":"passport","document_number":"YA1"})",
                                 IdentityContext(Text("SELECT id FROM rental_handovers WHERE "
                                                      "booking_id = ?",
                                                      {b}))),
             b});
  EXPECT_EQ(Refusal([&] { check_out(0, Time{}); }), kErrEngineHoursDecreasing.text());
  // None of the refused attempts may leave a charge behind.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM charges WHERE origin_type = 'rental'"), 0);
  // Equal to the reading in the draft, which is enough: the meter may stand still but not run
  // backwards.
  db().Exec(ctx_, "UPDATE rental_units SET engine_hours_milli = 120500 WHERE id = ?", {unit_});

  // The version read before the refused attempts is still the current one, so they did not touch
  // the booking. The hand-over is dated two hours back.
  reservation::BookingView v = check_out(before.version, now_ - 2h, "  graffio a prua ");
  EXPECT_EQ(v.booking.status, "checked_out");
  EXPECT_EQ(v.booking.checked_out_at, now_ - 2h);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_booking_charges WHERE booking_id = ? AND kind = "
                 "'main'",
                 {b}),
            1);
  store::RentalHandover h = store::GetRentalHandover(ctx_, db(), marina_, b, "checkout");
  // Two times are kept: when the boat was handed over, as the desk states it, and when the
  // check-out was recorded.
  EXPECT_EQ(h.actual_at, now_ - 2h);
  EXPECT_EQ(h.completed_at, now_);
  EXPECT_EQ(h.completed_by_user_id, owner_.user_id);
  EXPECT_EQ(h.notes, "graffio a prua");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_handover.complete'"), 1);
  // After success the booking is no longer in a state to check out, and its draft is locked even
  // for a save with a new reference.
  EXPECT_EQ(Refusal([&] { check_out(0, Time{}); }), kErrInvalidTransition.text());
  EXPECT_EQ(Refusal([&] {
              handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout", Save("late-001"));
            }),
            kErrLocked.text());
  // An empty side adds no line break; two texts are put on separate lines.
  EXPECT_EQ(AppendNote("", "x"), "x");
  EXPECT_EQ(AppendNote("a", ""), "a");
  EXPECT_EQ(AppendNote("a", "b"), "a\nb");
}

// A card deposit through the collection service, with the handover's hooks installed.
class HandoverDepositTest : public HandoverTest {
 protected:
  // Rebuilds handover_ so that it knows the collection service, then connects the services in both
  // directions. The reservation service reports a cancelled booking to the hand-over, and the
  // collection service reports what happened to a card deposit.
  void SetUp() override {
    HandoverTest::SetUp();
    card_ = std::make_shared<CardPay>();
    registry_ = paydriver::NewRegistry({card_});
    collect_ = std::make_unique<collect::Service>(collect::Deps{.db = &db(),
                                                               .clock = &clock_,
                                                               .audit = &audit_,
                                                               .outbox = &outbox_,
                                                               .keys = keys_,
                                                               .drivers = &registry_,
                                                               .base_url = "https://pay.example",
                                                               .log = log::Logger()});
    Deps deps = BaseDeps();
    deps.collect = collect_.get();
    handover_ = Service::NewService(deps);
    reservations_->SetHooks(handover_->BookingHooks());
    // The collection service gets a plain pointer, so the fixture holds the hooks for as long as
    // the test runs.
    hooks_ = handover_->DepositHooks();
    collect_->SetRentalDepositHooks(hooks_.get());
    collect::ProviderSettingsInput in;
    in.enabled = true;
    in.mode = "test";
    in.methods = {"card"};
    in.secret_key = "sk_test_1";
    in.webhook_secret = "whsec_1";
    collect_->UpdateProviderSettings(ctx_, owner_, marina_.ID(), "cardpay", 1, in);
  }

  // A confirmed booking whose card deposit of 200.00 was authorised by the renter.
  std::pair<std::string, std::string> AuthorisedDeposit() {
    // A unit without an engine, so fuel and engine hours are not asked. It is new at each call,
    // which lets a test hold several deposits at the same hours.
    std::string b = Book(AddUnit("none"));
    std::string customer = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', '[]', 'it', ?, ?)",
              {customer, marina_.ID(), now_, now_});
    store::PaymentIntent intent = InTx([&](const Context& c, store::Tx& tx) {
      // The intent and the booking's reference to it are written in one transaction, so there is
      // no moment at which one exists without the other.
      store::PaymentIntent i =
          collect_->StartRentalDepositTx(c, tx, marina_, owner_.Actor(), b, customer, 20000);
      store::SetRentalBookingDeposit(c, tx, marina_,
                                     {{"deposit_mode", store::Value("preauth")},
                                      {"deposit_cents", store::Value(int64_t{20000})},
                                      {"deposit_status", store::Value("pending")},
                                      {"deposit_intent_id", store::Value(i.id)}},
                                     b, now_);
      return i;
    });
    // Opened only after the commit, since it deals with the provider. The event then plays the
    // part of the renter's approval, and through the hooks the booking turns from pending to
    // authorized.
    collect_->OpenRentalDeposit(ctx_, marina_, intent.id);
    Apply("evt_auth_" + intent.id, "authorized", intent.id);
    return {b, intent.id};
  }
  void Apply(const std::string& event_id, const std::string& kind, const std::string& intent) {
    // An event as the provider would report it. Its id differs for each kind and intent, so an
    // event cannot be taken for the repeat of an earlier one; the metadata names the marina and
    // the intent it belongs to.
    ext::PaymentEvent e;
    e.event_id = event_id;
    e.kind = kind;
    e.payment_ref = "pi_" + intent;
    e.metadata = {{"marina_id", marina_.ID()}, {"intent_id", intent}};
    collect_->ApplyProviderEvent(ctx_, "cardpay", marina_.ID(), &e);
  }
  std::string DepositStatus(const std::string& b) { return Booking(b).deposit_status; }

  // Shared with the registry, so a test can look at the captures and voids it received and make it
  // refuse captures.
  std::shared_ptr<CardPay> card_;
  paydriver::Registry registry_;
  std::unique_ptr<collect::Service> collect_;
  std::shared_ptr<collect::RentalDepositHooks> hooks_;
};

TEST_P(HandoverDepositTest, ACancelledBookingReleasesItsCardDepositOnce) {
  auto [b, intent] = AuthorisedDeposit();
  EXPECT_EQ(DepositStatus(b), "authorized");
  store::RentalBooking before = Booking(b);
  reservation::TransitionInput cancel;
  cancel.action = "cancel";
  cancel.reason = "maltempo";
  // A single call by the user, with two steps behind it: the booking is cancelled, and the
  // installed hooks have the deposit released.
  reservations_->Transition(ctx_, owner_, marina_.ID(), b, before.version, cancel);
  // Voided after the commit; the release reached the booking in the void's transaction.
  EXPECT_EQ(card_->voids, std::vector<std::string>{intent});
  EXPECT_EQ(DepositStatus(b), "released");
  EXPECT_EQ(store::GetPaymentIntent(ctx_, db(), marina_, intent).status, "cancelled");
  // A baseline for the provider's own report of the same void. The booking is already released by
  // then, and a second audit entry would show that the release was handled twice.
  int64_t audits = Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_booking.deposit'");
  // The provider's later event changes nothing.
  Apply("evt_void_" + intent, "authorization_voided", intent);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_booking.deposit'"),
            audits);

  // A pending one is let go without asking the provider.
  std::string pending = Book(AddUnit("none"));
  std::string renter = Text("SELECT id FROM customers LIMIT 1");
  // Started but not opened at the provider and not authorised, so there is no money held that
  // would have to be released there.
  store::PaymentIntent open = InTx([&](const Context& c, store::Tx& tx) {
    store::PaymentIntent i =
        collect_->StartRentalDepositTx(c, tx, marina_, owner_.Actor(), pending, renter, 20000);
    store::SetRentalBookingDeposit(c, tx, marina_,
                                   {{"deposit_mode", store::Value("preauth")},
                                    {"deposit_cents", store::Value(int64_t{20000})},
                                    {"deposit_status", store::Value("pending")},
                                    {"deposit_intent_id", store::Value(i.id)}},
                                   pending, now_);
    return i;
  });
  reservations_->Transition(ctx_, owner_, marina_.ID(), pending, Booking(pending).version,
                            cancel);
  EXPECT_EQ(DepositStatus(pending), "released");
  EXPECT_EQ(store::GetPaymentIntent(ctx_, db(), marina_, open.id).status, "cancelled");
  // Still the one void of the first booking.
  EXPECT_EQ(card_->voids.size(), 1u);
}

TEST_P(HandoverDepositTest, TheJobSettlesWaitingDepositsAndTakesAVoidFoundAsTheRelease) {
  auto [kept, kept_intent] = AuthorisedDeposit();
  auto [freed, freed_intent] = AuthorisedDeposit();
  auto [stuck, stuck_intent] = AuthorisedDeposit();
  // Puts a booking in the state left behind when the decision is stored and the provider has not
  // been reached yet. The decision is the amount to keep: 5000 means a capture, and 0 a release.
  auto wait = [&](const std::string& b, int64_t decision) {
    store::SetRentalBookingDeposit(ctx_, db(), marina_,
                                   {{"deposit_status", store::Value("capture_pending")},
                                    {"deposit_decision_cents", store::Value(decision)}},
                                   b, now_);
  };
  wait(kept, 5000);
  wait(freed, 0);
  wait(stuck, 0);
  // Released at the provider without the booking hearing of it.
  db().Exec(ctx_, "UPDATE payment_intents SET voided_at = ?, status = 'cancelled' WHERE id = ?",
            {now_, stuck_intent});
  handover_->RunDeposits(ctx_);
  EXPECT_EQ(card_->captures, std::vector<std::string>{kept_intent});
  EXPECT_EQ(card_->voids, std::vector<std::string>{freed_intent});
  EXPECT_EQ(DepositStatus(freed), "released");
  EXPECT_EQ(DepositStatus(stuck), "released");
  EXPECT_EQ(DepositStatus(kept), "capture_pending");  // until the provider's success
  // A second run asks nothing again of the released ones.
  handover_->RunDeposits(ctx_);
  EXPECT_EQ(card_->voids.size(), 1u);
}

TEST_P(HandoverDepositTest, DepositsThatKeepFailingDoNotHoldBackANewOne) {
  auto [first, stuck_intent] = AuthorisedDeposit();
  // With the first one this makes 110 bookings at the same hours, so each has its own unit. They
  // have to outnumber what one run of the job takes on.
  for (int i = 0; i < 109; ++i) Book(AddUnit("none"));
  // All bookings so far wait on the same intent with 5000 to capture, and each capture is going to
  // fail. The fresh deposit is made after this update and is not touched by it.
  db().Exec(ctx_,
            "UPDATE rental_bookings SET deposit_mode = 'preauth', deposit_cents = 20000, "
            "deposit_status = 'capture_pending', deposit_decision_cents = 5000, "
            "deposit_intent_id = ? WHERE marina_id = ?",
            {stuck_intent, marina_.ID()});
  auto [fresh, fresh_intent] = AuthorisedDeposit();
  store::SetRentalBookingDeposit(ctx_, db(), marina_,
                                 {{"deposit_status", store::Value("capture_pending")},
                                  {"deposit_decision_cents", store::Value(int64_t{0})}},
                                 fresh, now_);
  // The fresh deposit asks for a release, so it can succeed while the others fail.
  card_->refuse = true;  // every capture fails; voids go through
  handover_->RunDeposits(ctx_);
  // The first run ends before it gets to the fresh deposit. The second has to reach it, so
  // deposits that have just failed must not stand at the head of the queue again; otherwise the
  // same ones would fill each run.
  EXPECT_EQ(DepositStatus(fresh), "capture_pending");
  handover_->RunDeposits(ctx_);
  EXPECT_EQ(DepositStatus(fresh), "released");
  EXPECT_EQ(card_->voids, std::vector<std::string>{fresh_intent});
  EXPECT_EQ(DepositStatus(first), "capture_pending");
}

TEST(HandoverRules, DocumentTexts) {
  const Time day{std::chrono::sys_days{std::chrono::year{2027} / 8 / 7}};
  // Seconds are cut off and not rounded: 07:30:59 stays 07:30. Without a location the time is
  // shown in UTC; in Rome in August the same instant reads two hours later.
  EXPECT_EQ(LocalTime(day + 7h + 30min + 59s, nullptr), "07/08/2027 07:30");
  auto rome = calendar::LoadLocation("Europe/Rome");
  EXPECT_EQ(LocalTime(day + 7h + 30min, rome.get()), "07/08/2027 09:30");
  // Thousandths become a plain number without trailing zeros: 1500 is 1.5 and 250 is 0.25. English
  // uses a point, Italian and German a comma, and the sign is kept.
  const std::tuple<int64_t, std::string_view, std::string_view> qty[] = {
      {1000, "it", "1"},  {1500, "it", "1,5"}, {1500, "en", "1.5"}, {250, "it", "0,25"},
      {2125, "de", "2,125"}, {0, "en", "0"},   {-1500, "it", "-1,5"},
  };
  for (const auto& [milli, lang, want] : qty) EXPECT_EQ(QtyText(milli, lang), want) << milli;
  EXPECT_EQ(I18n(R"({"it":"Ora","en":"Hour"})", "en"), "Hour");
  // An empty translation counts as missing and falls back to Italian. Without Italian, or when the
  // text is not an object, the result is empty; no other language is taken in its place.
  EXPECT_EQ(I18n(R"({"it":"Ora","en":""})", "en"), "Ora");
  EXPECT_EQ(I18n(R"({"en":"Hour"})", "fr"), "");
  EXPECT_EQ(I18n("[1]", "it"), "");
  EXPECT_EQ(PhaseWord("checkout", "it"), "consegna");
  EXPECT_EQ(PhaseWord("checkin", "en"), "check-in");
  // A language without words of its own gets the Italian one.
  EXPECT_EQ(PhaseWord("checkin", "de"), "riconsegna");
}

TEST(HandoverRules, SignInputChecks) {
  // Only a signature on screen needs an image. Here its size is checked, with 204801 bytes being
  // one more than 200 KiB, and not its content: a single letter passes. A device label that is too
  // long is reported under the name of the signer field.
  const std::pair<SignInput, std::string> cases[] = {
      {{.driver = "paper"}, ""},
      {{.driver = "fax"}, "driver:invalid"},
      {{.driver = "screen"}, "signature_png:invalid"},
      {{.driver = "screen", .png = std::string(204801, 'x')}, "signature_png:invalid"},
      {{.driver = "screen", .png = "p", .signer_name = "  " + std::string(120, 'a') + " "}, ""},
      {{.driver = "otp", .signer_name = std::string(121, 'a')}, "signer_name:too_long"},
      {{.driver = "otp", .device_label = std::string(81, 'd')}, "signer_name:too_long"},
  };
  // The pair is copied, so the check may tidy its argument without touching the table.
  for (auto [in, want] : cases) {
    // The name of 120 letters passes with three blanks around it, so its length is taken after
    // trimming.
    std::string got = Refusal([&] { CheckSignInput(in); });
    EXPECT_EQ(got, want.empty() ? "<no error>" : want) << in.driver << " " << in.signer_name;
  }
}

TEST(HandoverRules, IdentityChecks) {
  calendar::Date today = calendar::Parse("2025-06-15");
  auto base = [&] {
    // The number has blanks around it and the document expires on the very day given as today, so
    // the plain case already covers trimming and the last valid day.
    return IdentityInput{.document_type = "passport",
                         .document_number = " YA1234567 ",
                         .document_expires_on = today};
  };
  struct Case {
    std::string name;
    std::function<void(IdentityInput&)> adjust;
    std::string want;
  };
  // The number of a licence and its date go together: either one alone is refused for the other,
  // while a category alone is accepted. An expired document is a field error, but an expired
  // licence is an error of its own, the same one the check-out gives.
  const Case cases[] = {
      {"expiring today", [](IdentityInput&) {}, "<no error>"},
      {"expired yesterday",
       [](IdentityInput& in) { in.document_expires_on = calendar::Parse("2025-06-14"); },
       "document_expires_on:expired"},
      {"no expiry", [](IdentityInput& in) { in.document_expires_on = calendar::Date(); },
       "document_expires_on:required"},
      {"number of 32", [](IdentityInput& in) { in.document_number = std::string(32, 'N'); },
       "<no error>"},
      {"number of 33 or blanks, unknown type",
       [](IdentityInput& in) {
         in.document_type = "badge";
         in.document_number = std::string(33, 'N');
       },
       "document_type:invalid,document_number:invalid"},
      {"long fields",
       [](IdentityInput& in) {
         in.document_issuer = std::string(81, 'i');
         in.licence_category = std::string(33, 'c');
       },
       "document_issuer:too_long,licence_category:too_long"},
      {"licence number without date", [](IdentityInput& in) { in.licence_number = "L1"; },
       "licence_expires_on:required"},
      {"licence date without number",
       [](IdentityInput& in) { in.licence_expires_on = calendar::Parse("2030-01-01"); },
       "licence_number:required"},
      {"category alone", [](IdentityInput& in) { in.licence_category = "C"; }, "<no error>"},
      {"licence expired",
       [](IdentityInput& in) {
         in.licence_number = "L1";
         in.licence_expires_on = calendar::Parse("2025-06-14");
       },
       std::string(kErrLicenceExpired.text())},
  };
  for (const Case& c : cases) {
    IdentityInput in = base();
    c.adjust(in);
    EXPECT_EQ(Refusal([&] { CheckIdentity(in, today); }), c.want) << c.name;
  }
  // The cleaned values come back in the result, which is what should be stored.
  EXPECT_EQ(CheckIdentity(base(), today).document_number, "YA1234567");
}

TEST(HandoverRules, CheckInChecks) {
  struct Case {
    std::string name;
    std::function<void(CheckInInput&)> adjust;
    std::string want;
  };
  // Different ids, so the cases about the count do not also run into the rule against duplicates.
  auto extras = [](int n) {
    std::vector<ExtraQty> out;
    for (int i = 0; i < n; ++i) out.push_back({"e" + std::to_string(i), 1000});
    return out;
  };
  // Twenty extras are the most allowed, and a quantity has to be at least one thousandth: of 0, −5
  // and 1 the first two are refused. Several faults are reported together, in the order decision,
  // retention, extras, note.
  const Case cases[] = {
      {"plain", [](CheckInInput&) {}, "<no error>"},
      {"no decision", [](CheckInInput& in) { in.deposit_decision.clear(); },
       "deposit_decision:invalid"},
      {"negative retention", [](CheckInInput& in) { in.retain_cents = -1; },
       "retain_cents:positive"},
      {"20 extras", [&](CheckInInput& in) { in.extras = extras(20); }, "<no error>"},
      {"21 extras", [&](CheckInInput& in) { in.extras = extras(21); }, "extras:count"},
      {"quantities below a thousandth",
       [](CheckInInput& in) { in.extras = {{"a", 0}, {"b", -5}, {"c", 1}}; },
       "extras.qty_milli:positive,extras.qty_milli:positive"},
      {"one extra twice", [](CheckInInput& in) { in.extras = {{"a", 1000}, {"a", 2000}}; },
       "extras.extra_id:duplicate"},
      {"waived without reason",
       [](CheckInInput& in) {
         // A reason made of blanks is trimmed to nothing and counts as missing.
         in.waive_damage_ids = {"d"};
         in.waive_reason = "   ";
       },
       "waive_reason:required"},
      {"21 waived, long reason",
       [](CheckInInput& in) {
         // The same id 21 times is reported for the count and not as a repeat.
         in.waive_damage_ids = std::vector<std::string>(21, "d");
         in.waive_reason = std::string(201, 'r');
       },
       "waive_damage_ids:count,waive_reason:too_long"},
      {"note of 501", [](CheckInInput& in) { in.note = std::string(501, 'n'); },
       "note:too_long"},
      {"everything at once",
       [](CheckInInput& in) {
         in.deposit_decision = "keep";
         in.retain_cents = -1;
         in.extras = {{"a", 0}};
         in.note = std::string(501, 'n');
       },
       "deposit_decision:invalid,retain_cents:positive,extras.qty_milli:positive,note:too_long"},
  };
  for (const Case& c : cases) {
    CheckInInput in;
    in.deposit_decision = "release";
    c.adjust(in);
    EXPECT_EQ(Refusal([&] { CheckCheckIn(in); }), c.want) << c.name;
  }
  // Shows that the texts are trimmed in the caller's input, as with the checklist.
  CheckInInput trimmed{.deposit_decision = "retain_all", .waive_reason = "  r ", .note = " n "};
  CheckCheckIn(trimmed);
  EXPECT_EQ(trimmed.waive_reason, "r");
  EXPECT_EQ(trimmed.note, "n");
}

TEST_P(HandoverTest, CheckInBillsTheReturnSettlesDamagesAndCloses) {
  // Prices for a late hour, a litre of fuel and a life jacket per day. Round numbers keep the sums
  // below easy to follow.
  std::string late = PricedItem("RITARDO", 2000), fuel = PricedItem("BENZINA", 200);
  std::string per_day = PricedItem("GIUBBOTTO", 500);
  std::string damage_item = DamageItem();
  // Set before the booking is made: a late item to bill the delay with, and fuel paid by the litre
  // instead of included.
  db().Exec(ctx_,
            "UPDATE rental_formulas SET late_item_id = ?, fuel = 'metered', fuel_item_id = ? "
            "WHERE id = ?",
            {late, fuel, formula_});
  store::RentalExtra extra;
  extra.id = store::NewID();
  extra.item_id = per_day;
  extra.charge_mode = "per_day";
  extra.default_qty_milli = 1000;
  extra.max_qty_milli = 5000;
  extra.categories = store::JSON("[]");
  extra.created_at = extra.updated_at = now_;
  store::InsertRentalExtra(ctx_, db(), marina_, extra);
  std::string b = Book(unit_);
  // No decision on the deposit yet. The preview accepts that and the check-in does not, so the
  // decision is added further down.
  CheckInInput in{.extras = {{extra.id, 2000}}};
  auto preview = [&](CheckInInput i) {
    return handover_->PreviewCheckIn(ctx_, owner_, marina_.ID(), b, std::move(i));
  };
  auto check_in = [&](CheckInInput i, int64_t version = 0) {
    return handover_->CheckIn(ctx_, owner_, marina_.ID(), b, version, std::move(i));
  };
  // There is nothing to preview while the boat has not been handed over.
  EXPECT_EQ(Refusal([&] { preview(in); }), kErrInvalidTransition.text());
  // Handed over on the 15th; back 45 minutes after the scheduled end on the 16th.
  db().Exec(ctx_, "UPDATE rental_units SET engine_hours_milli = 120500 WHERE id = ?", {unit_});
  Ready(b);
  handover_->CheckOut(ctx_, owner_, marina_.ID(), b, 0, now_ - 2h, "");
  // Slot 24 is noon in the marina's own time zone, so the instant has to be worked out with its
  // location.
  Time due = slots::Instant(calendar::Parse("2025-06-16"), 24,
                            store::MarinaLocation(ctx_, db(), marina_).get());
  // Moves the service's clock and leaves now_ alone. Times below that are built on now_ therefore
  // lie before the return, around the check-out.
  clock_.Set(due + 45min);
  try {
    check_in(CheckInInput{.deposit_decision = "release"});
    ADD_FAILURE() << "checked in without a check-in draft";
  } catch (const Error& e) {
    const auto* inc = errors::As<IncompleteError>(e);
    ASSERT_NE(inc, nullptr) << e.what();
    // No photos in the list, since DamageItem set their minimum at check-in to zero.
    EXPECT_EQ(Joined(inc->missing), "checklist,fuel,engine_hours");
  }
  ChecklistInput back = Save("back-0001");
  back.fuel_eighths = 4;
  // Lower than the 120500 at check-out. The preview still works with such a reading; the check-in
  // refuses it until it is corrected below.
  back.engine_hours_milli = 100000;
  handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkin", back);
  std::string charged = AddDamage(b, 8000), waived = AddDamage(b, 2000);

  CheckInPreview pv = preview(in);  // no decision: released
  // Of the 45 minutes, 15 are grace, which leaves one step of 30. Half an hour at 2000 an hour is
  // 1000.
  EXPECT_EQ(pv.late_minutes, 30);
  EXPECT_EQ(pv.late_fee_cents, 1000);
  // The boat left with 6 eighths and came back with 4. A quarter of 60000 is 15000 thousandths,
  // and 15 litres at 200 make 3000.
  EXPECT_EQ(pv.fuel_litres_milli, 15000);  // 2 eighths of 60 litres
  EXPECT_EQ(pv.fuel_cents, 3000);
  EXPECT_EQ(pv.extras_cents, 1000);  // per day, but an hourly rental is one day
  EXPECT_EQ(pv.damage_estimate_cents, 10000);
  // There is no deposit to set against the damages of 8000 and 2000, so the excess is their whole
  // sum. With 1000 late, 3000 fuel and 1000 extras the return comes to 15000.
  EXPECT_EQ(pv.damage_excess_cents, 10000);
  EXPECT_EQ(pv.return_total_cents, 15000);
  EXPECT_EQ(pv.deposit_cents, 0);
  EXPECT_EQ(pv.deposit_proposal_cents, 0);
  std::vector<PreviewLine> want = {
      {"late_fee", late, "RITARDO", 500, 2000, 1000},
      {"fuel", fuel, "BENZINA", 15000, 200, 3000},
      {"extra", per_day, "GIUBBOTTO", 2000, 500, 1000},
      {"damage", damage_item, "DANNI", 1000, 10000, 10000},
  };
  EXPECT_EQ(pv.lines, want);

  in.deposit_decision = "release";
  in.waive_damage_ids = {waived};
  in.waive_reason = "cliente abituale";
  in.note = "rientro regolare";
  struct Refused {
    std::string name;
    std::function<void(CheckInInput&)> adjust;
    std::string want;
  };
  // Each case starts from an input that is otherwise acceptable, so the change it makes is the one
  // reason for its refusal.
  const Refused refused[] = {
      {"keeping a deposit there is not",
       [](CheckInInput& i) {
         i.deposit_decision = "retain";
         i.retain_cents = 100;
       },
       std::string(kErrRetentionExceedsDeposit.text())},
      {"waiving a damage of another booking",
       [](CheckInInput& i) { i.waive_damage_ids = {store::NewID()}; }, "waive_damage_ids:unknown"},
      {"back before the check-out minute",
       [&](CheckInInput& i) { i.returned_at = now_ - 3h; }, "returned_at:before_check_out"},
      {"back in the future", [&](CheckInInput& i) { i.returned_at = due + 51min; },
       "returned_at:in_future"},
      {"an unknown extra", [](CheckInInput& i) { i.extras = {{store::NewID(), 1000}}; },
       std::string(auth::kErrNotFound.text())},
  };
  // Tried before the meter is corrected: with the low reading in the draft, each of the cases
  // below would risk being refused for the hours instead.
  EXPECT_EQ(Refusal([&] { check_in(in); }), kErrEngineHoursDecreasing.text());
  // A new reference is needed, or the save would be answered as a replay and the reading would
  // stay at 100000.
  back.client_ref = "back-0002";
  back.engine_hours_milli = 130000;
  handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkin", back);
  for (const Refused& r : refused) {
    CheckInInput i = in;
    r.adjust(i);
    EXPECT_EQ(Refusal([&] { check_in(i); }), r.want) << r.name;
  }
  // The extras are refused in the order given: an unpriced one ahead of an unknown one is
  // refused for its price, and the other way round for the unknown one.
  store::RentalExtra unpriced = extra;
  unpriced.id = store::NewID();
  // An item without a price list, so looking up its price fails with the reason "no_rule".
  unpriced.item_id = AddItem(marina_, "SENZAPREZZO");
  store::InsertRentalExtra(ctx_, db(), marina_, unpriced);
  const std::string unknown = store::NewID();
  try {
    CheckInInput i = in;
    i.extras = {{extra.id, 1000}, {unpriced.id, 1000}, {unknown, 1000}};
    check_in(i);
    ADD_FAILURE() << "checked in an extra without a price";
  } catch (const Error& e) {
    const auto* none = errors::As<pricing::NoPriceError>(e);
    ASSERT_NE(none, nullptr) << e.what();
    // The error names the item and not the extra, since it comes from the pricing of the item.
    EXPECT_EQ(none->item_id, unpriced.item_id);
    EXPECT_EQ(none->reason, "no_rule");
  }
  {
    CheckInInput i = in;
    i.extras = {{unknown, 1000}, {unpriced.id, 1000}};
    EXPECT_EQ(Refusal([&] { check_in(i); }), auth::kErrNotFound.text());
  }
  // None of the refusals left a return charge or settled a damage, although some of them come up
  // only while the return is being priced.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_booking_charges WHERE booking_id = ? AND kind = "
                 "'return'",
                 {b}),
            0);
  EXPECT_EQ(Text("SELECT status FROM rental_damages WHERE id = ?", {charged}), "open");

  int64_t version = Booking(b).version;
  EXPECT_EQ(Refusal([&] { check_in(in, version + 1); }), kErrVersionMismatch.text());
  reservation::BookingView v = check_in(in, version);
  EXPECT_EQ(v.booking.status, "closed");  // nothing held: final at once
  // Without a time in the input, the return is dated by the clock.
  EXPECT_EQ(v.booking.returned_at, due + 45min);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_booking_charges l JOIN charges c ON c.id = "
                 "l.charge_id WHERE l.booking_id = ? AND l.kind = 'return'",
                 {b}),
            1);
  // Late fee, fuel, extra and damage. The waived damage is not part of the fourth line.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM charge_lines WHERE charge_id = (SELECT charge_id FROM "
                 "rental_booking_charges WHERE booking_id = ? AND kind = 'return')",
                 {b}),
            4);
  store::RentalDamage d1 = store::GetRentalDamage(ctx_, db(), marina_, charged);
  EXPECT_EQ(d1.status, "charged");
  // Nothing was held, so nothing is covered by a deposit and the full 8000 is charged.
  EXPECT_EQ(d1.retained_cents, 0);
  EXPECT_EQ(d1.charged_cents, 8000);
  store::RentalDamage d2 = store::GetRentalDamage(ctx_, db(), marina_, waived);
  EXPECT_EQ(d2.status, "waived");
  EXPECT_EQ(d2.waive_reason, "cliente abituale");
  // The meter of the unit moves on to the reading at the return; the next hand-over is compared
  // with it.
  EXPECT_EQ(Rows("SELECT engine_hours_milli FROM rental_units WHERE id = ?", {unit_}), 130000);
  // Extras added at the return are kept with the booking and marked with their source.
  EXPECT_EQ(Rows("SELECT qty_milli FROM rental_booking_extras WHERE booking_id = ? AND source = "
                 "'return'",
                 {b}),
            2000);
  store::RentalHandover h = store::GetRentalHandover(ctx_, db(), marina_, b, "checkin");
  EXPECT_EQ(h.completed_at, store::UTC(due + 45min));
  EXPECT_EQ(h.notes, "rientro regolare");
  EXPECT_EQ(Refusal([&] { check_in(in); }), kErrInvalidTransition.text());
  // The booking was closed by the check-in itself, so closing it by hand comes too late.
  EXPECT_EQ(Refusal([&] { handover_->Close(ctx_, owner_, marina_.ID(), b, 0); }),
            kErrInvalidTransition.text());
}

TEST_P(HandoverDepositTest, ACardDepositIsCapturedAfterTheCheckIn) {
  DamageItem();
  auto [kept, kept_intent] = AuthorisedDeposit();
  auto [freed, freed_intent] = AuthorisedDeposit();
  // Both boats are out, each with a complete check-in draft. The formula includes fuel, so the
  // returns bill damages and nothing else.
  for (const std::string& b : {kept, freed}) Out(b);
  std::string first = AddDamage(kept, 8000), second = AddDamage(kept, 5000);
  CheckInInput keep{.deposit_decision = "retain", .retain_cents = 10000};
  EXPECT_EQ(Refusal([&] {
              CheckInInput over = keep;
              // One cent more than the 20000 authorised.
              over.retain_cents = 20001;
              handover_->CheckIn(ctx_, owner_, marina_.ID(), kept, 0, over);
            }),
            kErrRetentionExceedsDeposit.text());
  reservation::BookingView v = handover_->CheckIn(ctx_, owner_, marina_.ID(), kept, 0, keep);
  // The provider has not confirmed the capture yet: the booking waits for it.
  EXPECT_EQ(v.booking.status, "returned");
  store::RentalBooking after = Booking(kept);
  EXPECT_EQ(after.deposit_status, "capture_pending");
  EXPECT_EQ(after.deposit_decision_cents, std::optional<int64_t>(10000));
  // A single capture: the refused attempt before it did not reach the provider.
  EXPECT_EQ(card_->captures, std::vector<std::string>{kept_intent});
  // 100.00 kept spread over the damages in creation order; the rest billed.
  store::RentalDamage d1 = store::GetRentalDamage(ctx_, db(), marina_, first);
  store::RentalDamage d2 = store::GetRentalDamage(ctx_, db(), marina_, second);
  // The first damage of 8000 is covered in full, and the remaining 2000 go to the second, which
  // leaves 3000 of its 5000 to bill. The suffix l gives the pair the type of the stored fields
  // where int64_t is a long.
  EXPECT_EQ(std::make_pair(d1.retained_cents, d1.charged_cents), std::make_pair(8000l, 0l));
  EXPECT_EQ(std::make_pair(d2.retained_cents, d2.charged_cents), std::make_pair(2000l, 3000l));
  // The 3000 left over with 22% VAT, that is 3660. The part covered by the deposit is not in this
  // charge.
  EXPECT_EQ(Rows("SELECT c.total_cents FROM rental_booking_charges l JOIN charges c ON c.id = "
                 "l.charge_id WHERE l.booking_id = ? AND l.kind = 'return'",
                 {kept}),
            3000 * 122 / 100);
  try {
    handover_->Close(ctx_, owner_, marina_.ID(), kept, 0);
    ADD_FAILURE() << "closed with the deposit unsettled";
  } catch (const Error& e) {
    const auto* inc = errors::As<IncompleteError>(e);
    ASSERT_NE(inc, nullptr) << e.what();
    // Closing by hand is refused for as long as the capture is not confirmed, with the deposit
    // named as what is missing.
    EXPECT_EQ(Joined(inc->missing), "deposit");
  }

  // A release voids the authorisation after the commit; its confirmation closes the booking.
  card_->refuse = true;  // captures fail, voids go through
  v = handover_->CheckIn(ctx_, owner_, marina_.ID(), freed, 0,
                         CheckInInput{.deposit_decision = "release"});
  EXPECT_EQ(card_->voids, std::vector<std::string>{freed_intent});
  EXPECT_EQ(DepositStatus(freed), "released");
  // The view returned by the check-in already shows the booking closed, so the void and its
  // effects were dealt with before the call came back.
  EXPECT_EQ(v.booking.status, "closed");
}

TEST_P(HandoverDepositTest, TheDeskTakesEachDepositOnce) {
  std::string b = Book(AddUnit("none"));
  std::string customer = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
            "created_at, updated_at) VALUES (?, ?, 'person', 'Bea', 'Neri', '[]', 'it', ?, ?)",
            {customer, marina_.ID(), now_, now_});
  auto start = [&](DepositInput in) {
    return handover_->StartDeposit(ctx_, owner_, marina_.ID(), b, std::move(in));
  };
  EXPECT_EQ(handover_->GetDeposit(ctx_, owner_, marina_.ID(), b).status, "none");
  struct Case {
    std::string name;
    DepositInput in;
    std::string want;
  };
  // Checks of the input and of the booking in one table, with the booking unchanged after all of
  // them. Without an amount the unit's own deposit is used; it is zero here, so there is nothing
  // to take.
  const Case cases[] = {
      {"unknown mode", {.mode = "cheque"}, "mode:invalid"},
      {"waived without reason", {.mode = "waived", .reason = "   "}, "reason:required"},
      {"waived, reason of 201", {.mode = "waived", .reason = std::string(201, 'r')},
       "reason:too_long"},
      {"negative amount", {.mode = "card_pos", .amount = -1}, "amount_cents:positive"},
      {"malformed register", {.mode = "card_pos", .register_id = "till-1"},
       "register_id:invalid"},
      {"nothing to take: the unit asks no deposit", {.mode = "card_pos"},
       "amount_cents:positive"},
      {"pre-authorisation without customer", {.mode = "preauth", .amount = 20000},
       std::string(kErrCustomerRequired.text())},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal([&] { start(c.in); }), c.want) << c.name;
  EXPECT_EQ(DepositStatus(b), "none");

  // Asked online first, then paid at the desk: the renter's page is closed, and an
  // authorisation arriving for it all the same is let go.
  db().Exec(ctx_, "UPDATE rental_bookings SET customer_id = ? WHERE id = ?", {customer, b});
  DepositView pending = start({.mode = "preauth", .amount = 20000});
  EXPECT_EQ(pending.status, "pending");
  EXPECT_FALSE(pending.checkout_url.empty());
  // Asking again while one is pending gives the same intent, even with another amount, so the
  // renter does not end up with two pages to pay on.
  EXPECT_EQ(start({.mode = "preauth", .amount = 9900}).intent_id, pending.intent_id);
  // Paying at the desk takes the place of the online request: the booking drops its reference to
  // the intent, and the intent is cancelled.
  DepositView held = start({.mode = "card_pos", .amount = 20000});
  EXPECT_EQ(held.status, "held");
  EXPECT_TRUE(held.intent_id.empty());
  EXPECT_EQ(store::GetPaymentIntent(ctx_, db(), marina_, pending.intent_id).status, "cancelled");
  // A repeated request gives the payment already taken, and the count below confirms that there is
  // just one.
  EXPECT_EQ(start({.mode = "card_pos", .amount = 20000}).payment_id, held.payment_id);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM payments WHERE kind = 'deposit'"), 1);
  EXPECT_EQ(Refusal([&] { start({.mode = "waived", .reason = "socio"}); }),
            kErrInvalidTransition.text());
  // Plays out a race: the renter approved on the page just as the desk took the money. The hook is
  // called directly for the intent that was given up; it has to void the authorisation and leave
  // the deposit at the desk as it is.
  db().Exec(ctx_, "UPDATE payment_intents SET authorized_at = ?, provider_payment_ref = ? WHERE id = ?",
            {now_, "pi_" + pending.intent_id, pending.intent_id});
  InTx([&](const Context& c, store::Tx& tx) {
    hooks_->OnRentalDepositAuthorizedTx(
        c, tx, marina_, audit::Actor{"system", "provider:cardpay"},
        store::GetPaymentIntent(c, tx, marina_, pending.intent_id));
  });
  EXPECT_EQ(card_->voids, std::vector<std::string>{pending.intent_id});
  EXPECT_EQ(DepositStatus(b), "held");

  // Kept in part at check-in: a retention and the refund of the rest, and closed at once.
  DamageItem();
  Out(b);
  reservation::BookingView v = handover_->CheckIn(
      ctx_, owner_, marina_.ID(), b, 0,
      CheckInInput{.deposit_decision = "retain", .retain_cents = 5000});
  // Money taken at the desk needs no confirmation from a provider, so the booking does not stop at
  // returned as it does with a card capture.
  EXPECT_EQ(v.booking.status, "closed");
  store::RentalBooking after = Booking(b);
  EXPECT_EQ(after.deposit_status, "partially_retained");
  EXPECT_EQ(after.deposit_retained_cents, 5000);
  // Of the 20000 taken, 5000 become a retention charge and 15000 are paid back against the
  // original payment. The two must add up to what was held.
  EXPECT_EQ(Rows("SELECT SUM(total_cents) FROM charges WHERE origin_type = 'deposit_retention'"),
            5000);
  EXPECT_EQ(Rows("SELECT amount_cents FROM refunds WHERE payment_id = ?", {held.payment_id}),
            15000);
  EXPECT_EQ(Text("SELECT reason FROM refunds WHERE payment_id = ?", {held.payment_id}),
            "Restituzione cauzione noleggio");
}

TEST_P(HandoverTest, DamagesAreRecordedWhileTheBoatIsOut) {
  std::string b = Book(unit_);
  auto create = [&](std::string text, int64_t estimate) {
    return handover_->CreateDamage(ctx_, owner_, marina_.ID(), b, {std::move(text), estimate});
  };
  // Damages cannot be recorded before the boat has left.
  EXPECT_EQ(Refusal([&] { create("graffio", 100); }), kErrInvalidTransition.text());
  db().Exec(ctx_, "UPDATE rental_units SET engine_hours_milli = 120500 WHERE id = ?", {unit_});
  Out(b);
  std::string long_text;
  // Five hundred two-byte letters: the limit is on characters, and one more letter crosses it.
  for (int i = 0; i < 500; ++i) long_text += "è";
  struct Case {
    std::string name;
    std::string text;
    int64_t estimate;
    std::string want;
  };
  const Case cases[] = {
      {"blanks", "   ", 100, "description:invalid"},
      {"501 characters", long_text + "x", 100, "description:invalid"},
      {"negative estimate", "graffio", -1, "estimate_cents:positive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { create(c.text, c.estimate); }), c.want) << c.name;
  }
  // Blanks around a text of the full length do not count, and an estimate of zero is allowed.
  DamageView free = create("  " + long_text + "  ", 0);
  EXPECT_EQ(free.damage.description, long_text);
  EXPECT_EQ(free.damage.status, "open");
  EXPECT_EQ(free.damage.created_by_user_id, owner_.user_id);
  DamageView v = create("elica piegata", 8000);

  auto update = [&](const std::string& id, int64_t version, DamagePatch patch) {
    return handover_->UpdateDamage(ctx_, owner_, marina_.ID(), id, version, std::move(patch));
  };
  // The version is right here, so the blank reason is what is refused. The next call has a valid
  // change and the wrong version.
  EXPECT_EQ(Refusal([&] { update(v.damage.id, 1, {.waived = true, .waive_reason = "  "}); }),
            "waive_reason:required");
  EXPECT_EQ(Refusal([&] { update(v.damage.id, 2, {.estimate_cents = 9000}); }),
            kErrVersionMismatch.text());
  // A reason without a waiver is dropped, so an open damage has no reason stored.
  DamageView kept = update(v.damage.id, 1, {.estimate_cents = 9000, .waived = false,
                                            .waive_reason = "dropped"});
  EXPECT_EQ(kept.damage.status, "open");
  EXPECT_EQ(kept.damage.waive_reason, "");
  EXPECT_EQ(kept.damage.version, 2);
  // The estimate and the waiver may change together. The audit entry has to show both, as the
  // query below checks.
  DamageView waived = update(v.damage.id, 2, {.estimate_cents = 7000, .waived = true,
                                              .waive_reason = " cliente abituale "});
  EXPECT_EQ(waived.damage.status, "waived");
  EXPECT_EQ(waived.damage.estimate_cents, 7000);
  EXPECT_EQ(waived.damage.waive_reason, "cliente abituale");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_damage.update' AND "
                 "CAST(diff AS TEXT) LIKE '%7000%' AND CAST(diff AS TEXT) LIKE '%waived%'"),
            1);
  // A waived damage is final: it can be neither changed nor deleted, even with its current
  // version.
  EXPECT_EQ(Refusal([&] { update(v.damage.id, 3, {.estimate_cents = 1}); }),
            kErrInvalidTransition.text());
  EXPECT_EQ(Refusal([&] { handover_->DeleteDamage(ctx_, owner_, marina_.ID(), v.damage.id, 3); }),
            kErrInvalidTransition.text());

  // A damage with its photo goes with its photo links.
  std::string back = Text("SELECT id FROM rental_handovers WHERE booking_id = ? AND phase = "
                          "'checkin'",
                          {b});
  Photo(back, "boat");
  // Photo cannot set the damage, so the link is added here. The check-in draft has just this one
  // photo, and those of the check-out belong to another draft.
  db().Exec(ctx_,
            "UPDATE rental_handover_files SET kind = 'damage', damage_id = ? WHERE handover_id = ?",
            {free.damage.id, back});
  DamageView shown = update(free.damage.id, 1, {.description = "scafo"});
  ASSERT_EQ(shown.files.size(), 1u);
  EXPECT_EQ(shown.files[0].content_type, "image/jpeg");
  EXPECT_EQ(Refusal([&] {
              handover_->DeleteDamage(ctx_, owner_, marina_.ID(), free.damage.id, 1);
            }),
            kErrVersionMismatch.text());
  // Version 2, because the change of the description raised it by one. The photo's row has to go
  // as well, or it would point to a damage that is gone.
  handover_->DeleteDamage(ctx_, owner_, marina_.ID(), free.damage.id, 2);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_handover_files WHERE handover_id = ?", {back}), 0);
  EXPECT_EQ(Refusal([&] { update(free.damage.id, 2, {}); }), auth::kErrNotFound.text());
  // Two created, three updates that went through and one deletion. Refused calls leave no entry.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action LIKE 'rental_damage.%'"), 6);
}

// JPEG headers of `w` × `h` pixels; `tail` makes the bytes differ.
std::string JPEG(uint16_t w, uint16_t h, std::string_view tail = "") {
  // The lengths are given explicitly because the bytes contain zeros, at which a string made from
  // a plain literal would end.
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  // The height comes before the width, each with its high byte first: for 800 × 600 the bytes are
  // 02 58 and then 03 20. There is no picture data, so this is enough only for checks that read
  // the headers.
  s.push_back(static_cast<char>(h >> 8));
  s.push_back(static_cast<char>(h & 0xff));
  s.push_back(static_cast<char>(w >> 8));
  s.push_back(static_cast<char>(w & 0xff));
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  s += std::string(tail);
  return s + "\xFF\xD9";
}

// The handover over an encrypted file store in a directory of its own.
class HandoverPhotoTest : public HandoverTest {
 protected:
  void SetUp() override {
    HandoverTest::SetUp();
    // mkdtemp replaces the X's in the string itself, so dir_ holds the real name afterwards. A
    // directory for each test keeps the counts of files independent.
    dir_ = (std::filesystem::temp_directory_path() / "vorlo-rh-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir_.data()), nullptr);
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    // handover_ is made again, since the one from the base fixture has no file store.
    Deps deps = BaseDeps();
    deps.files = files_.get();
    handover_ = Service::NewService(deps);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    HandoverTest::TearDown();
  }
  size_t Blobs() const {
    // Counts the files actually on disk, in subdirectories too. Compared with the rows of
    // stored_files it shows whether a refused or purged photo left bytes behind.
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file()) ++n;
    }
    return n;
  }
  FileView Upload(const std::string& b, std::string phase, PhotoInput in,
                  const Context* ctx = nullptr) {
    // Without a context of its own the call is made online with ctx_.
    return handover_->UploadPhoto(ctx ? *ctx : ctx_, owner_, marina_.ID(), b, phase,
                                  std::move(in));
  }

  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
};

TEST_P(HandoverPhotoTest, PhotosAreCheckedStoredOnceAndNeverLeftBehind) {
  std::string b = Book(unit_);
  auto info = std::make_shared<reqctx::Info>();
  info->offline_queued_at = now_ - 1h;
  Context offline = reqctx::With(ctx_, info);
  const std::string jpeg = JPEG(800, 600);
  struct Case {
    std::string name;
    std::string phase;
    PhotoInput in;
    const Context* ctx;
    std::string want;
  };
  // The first cases have no body at all and are refused for their kind or damage, so those rules
  // come before the look at the picture. The later ones show that the declared type has to match
  // the bytes and that a width of 16385 is too much. The last has a good picture and fails on the
  // state of the booking.
  const Case cases[] = {
      {"damage at check-out", "checkout", {.kind = "damage", .damage_id = store::NewID()},
       nullptr, "kind:invalid"},
      {"offline identity", "checkout", {.kind = "id_document"}, &offline, "kind:online_only"},
      {"boat with a damage", "checkout", {.kind = "boat", .damage_id = store::NewID()}, nullptr,
       "damage_id:invalid"},
      {"GIF", "checkout", {.kind = "boat", .content_type = "image/gif", .body = "GIF89a"},
       nullptr, std::string(document::kErrUnsupportedMediaType.text())},
      {"empty", "checkout", {.kind = "boat", .content_type = "image/jpeg"}, nullptr,
       "body:required"},
      {"8 MiB + 1", "checkout",
       {.kind = "boat", .content_type = "image/jpeg", .body = std::string(kMaxPhotoBytes + 1, 'x')},
       nullptr, std::string(document::kErrFileTooLarge.text())},
      {"a JPEG declared PNG", "checkout",
       {.kind = "boat", .content_type = "image/png", .body = jpeg}, nullptr, "body:invalid"},
      {"too wide", "checkout",
       {.kind = "boat", .content_type = "image/jpeg", .body = JPEG(16385, 10)}, nullptr,
       "body:invalid"},
      {"phase", "return", {.kind = "boat"}, nullptr, std::string(auth::kErrNotFound.text())},
      {"check-in before the boat is out", "checkin",
       {.kind = "boat", .content_type = "image/jpeg", .body = jpeg}, nullptr,
       std::string(kErrInvalidTransition.text())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] { Upload(b, c.phase, c.in, c.ctx); }), c.want) << c.name;
  }
  // Checked after all the refusals together: neither a file nor a row may remain from them.
  EXPECT_EQ(Blobs(), 0u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM stored_files"), 0);

  // The type comes with a parameter, which is dropped before it is compared and stored.
  PhotoInput boat{.kind = "boat", .client_ref = "cam-0001", .content_type = "image/jpeg; q=1",
                  .body = jpeg};
  FileView first = Upload(b, "checkout", boat, &offline);
  EXPECT_EQ(first.content_type, "image/jpeg");
  // The width is read from the header of the picture itself.
  EXPECT_EQ(Rows("SELECT width_px FROM stored_files WHERE id = ?", {first.file.file_id}), 800);
  // A replay of the reference gives the file without looking at the body.
  EXPECT_EQ(Upload(b, "checkout", {.kind = "boat", .client_ref = "cam-0001"}).file.id,
            first.file.id);
  // The same picture again is the same file; as another kind it is a file of its own.
  EXPECT_EQ(Upload(b, "checkout", {.kind = "boat", .content_type = "image/jpeg", .body = jpeg})
                .file.id,
            first.file.id);
  FileView id_doc =
      Upload(b, "checkout", {.kind = "id_document", .content_type = "image/jpeg", .body = jpeg});
  EXPECT_NE(id_doc.file.id, first.file.id);
  std::string too_long(65, 'r');
  // A reference that is too long is ignored here and the photo still stored, unlike the checklist,
  // which refuses it. The extra byte makes the picture differ from the first; otherwise it would
  // be taken for the same file.
  FileView other = Upload(b, "checkout", {.kind = "boat", .client_ref = too_long,
                                          .content_type = "image/jpeg",
                                          .body = JPEG(800, 600, "x")});
  EXPECT_TRUE(other.file.client_ref.empty());
  // One boat picture, the same bytes again as an identity document, and the altered one.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM stored_files"), 3);
  EXPECT_EQ(Blobs(), 3u);
  // The bytes lie in a directory named after the marina, under the id of the file.
  EXPECT_NE(std::filesystem::file_size(std::filesystem::path(dir_) / marina_.ID() /
                                       (first.file.file_id + ".bin")),
            0u);

  // Check-in damage photos name a damage of this very booking.
  db().Exec(ctx_, "UPDATE rental_units SET engine_hours_milli = 120500 WHERE id = ?", {unit_});
  Out(b);
  std::string other_booking = Book(AddUnit("none"));
  // Set directly, so that the other damage belongs to a boat that is out as well and just the
  // wrong booking can be the reason for the refusal.
  db().Exec(ctx_, "UPDATE rental_bookings SET status = 'checked_out' WHERE id = ?",
            {other_booking});
  std::string foreign = AddDamage(other_booking, 100), own = AddDamage(b, 100);
  EXPECT_EQ(Refusal([&] {
              Upload(b, "checkin", {.kind = "damage", .damage_id = foreign,
                                    .content_type = "image/jpeg", .body = JPEG(10, 10)});
            }),
            auth::kErrNotFound.text());
  // The photos added by Ready have rows without files, so the count on disk is still that of the
  // uploads, and the refused one left nothing.
  EXPECT_EQ(Blobs(), 3u);
  FileView dmg = Upload(b, "checkin", {.kind = "damage", .damage_id = own,
                                       .content_type = "image/jpeg", .body = JPEG(10, 10)});
  EXPECT_EQ(dmg.file.damage_id, own);
  EXPECT_EQ(Blobs(), 4u);
}

TEST_P(HandoverPhotoTest, TheIdentityIsSealedAndPurgedWhenItsTimeHasCome) {
  std::string b = Book(unit_);
  auto put = [&](IdentityInput in) {
    return handover_->PutIdentity(ctx_, owner_, marina_.ID(), b, std::move(in));
  };
  IdentityInput in{.document_type = "passport",
                   .document_number = "YA1234567",
                   .document_expires_on = calendar::Parse("2030-01-01"),
                   .document_issuer = "Questura di Genova",
                   .licence_number = "GE-LIC-998877",
                   .licence_expires_on = calendar::Parse("2025-06-15")};
  // Valid today, but not on the last day of the rental.
  EXPECT_EQ(Refusal([&] { put(in); }), kErrLicenceExpired.text());
  in.licence_expires_on = calendar::Parse("2025-06-16");
  View v = put(in);
  ASSERT_TRUE(v.identity.has_value());
  // Nine characters with the last three shown, and thirteen for the licence.
  EXPECT_EQ(v.identity->document_number_masked, "******567");
  EXPECT_EQ(v.identity->licence_number_masked, "**********877");
  std::string draft = v.handover.id;
  // The stored text must not contain the number in the clear, and it opens only with the context
  // of this draft.
  std::string sealed = Text("SELECT identity_enc FROM rental_handovers WHERE id = ?", {draft});
  EXPECT_EQ(sealed.find("YA1234567"), std::string::npos);
  EXPECT_EQ(keys_.DecryptString(sealed, IdentityContext(draft)).find("YA1234567") !=
                std::string::npos,
            true);
  for (std::string kind : {"id_document", "licence", "boat"}) {
    // The name of the kind is appended to the picture, so the three files have different bytes.
    Upload(b, "checkout", {.kind = kind, .content_type = "image/jpeg",
                           .body = JPEG(20, 20, kind)});
  }
  // Neither the numbers nor the issuer may appear in the audit log, which outlives the identity
  // when that is purged.
  for (const char* secret : {"YA1234567", "GE-LIC-998877", "Questura"}) {
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE ?",
                   {"%" + std::string(secret) + "%"}),
              0)
        << secret;
  }

  // Cancelled: purged once a full year has gone by, and not a moment before.
  reservation::TransitionInput cancel{.action = "cancel", .reason = "maltempo"};
  reservations_->Transition(ctx_, owner_, marina_.ID(), b, Booking(b).version, cancel);
  // The limit itself still keeps the data: at exactly 365 days nothing happens, and one second
  // later it is purged. now_ has not moved, so both times count from the cancellation.
  clock_.Set(now_ + 24h * 365);
  handover_->RunIdentityRetention(ctx_);
  EXPECT_TRUE(handover_->GetHandover(ctx_, owner_, marina_.ID(), b, "checkout").identity);
  clock_.Set(now_ + 24h * 365 + 1s);
  handover_->RunIdentityRetention(ctx_);
  View purged = handover_->GetHandover(ctx_, owner_, marina_.ID(), b, "checkout");
  ASSERT_TRUE(purged.identity.has_value());
  // The draft still says that there was an identity and that it is gone, so the screen can tell
  // this apart from one never entered.
  EXPECT_TRUE(purged.identity->purged);
  // The photos of the document and the licence go with the identity, on disk too. The picture of
  // the boat is not personal and stays.
  ASSERT_EQ(purged.files.size(), 1u);
  EXPECT_EQ(purged.files[0].file.kind, "boat");
  EXPECT_EQ(Blobs(), 1u);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_handover.identity_purge'"),
            1);
}

TEST_P(HandoverPhotoTest, ADraftThatFailsToPurgeHoldsNoOtherBack) {
  // Three ended bookings, the first of which cannot be purged.
  std::vector<std::string> drafts;
  for (int i = 0; i < 3; ++i) {
    std::string b = Book(AddUnit("none"));
    drafts.push_back(
        handover_->SaveChecklist(ctx_, owner_, marina_.ID(), b, "checkout",
                                 Save("old-000" + std::to_string(i)))
            .handover.id);
    // Ended 400 days ago, past the year that the identity is kept. The drafts hold no identity,
    // and they are marked as purged all the same.
    db().Exec(ctx_, "UPDATE rental_bookings SET status = 'cancelled', cancelled_at = ? WHERE id = ?",
              {now_ - 24h * 400, b});
  }
  // The trigger is set on the lowest id, so a job that goes through the drafts by id meets the
  // failing one first.
  std::sort(drafts.begin(), drafts.end());
  // The same trap in the two dialects: PostgreSQL needs a function for the trigger, the other
  // engine takes the statement inline. Each makes the update of that one draft fail and lets the
  // others through.
  if (db().IsPostgres()) {
    db().Exec(ctx_,
              "CREATE FUNCTION stuck_purge() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
              "'stuck'; END; $$ LANGUAGE plpgsql");
    db().Exec(ctx_, "CREATE TRIGGER stuck_purge BEFORE UPDATE ON rental_handovers FOR EACH ROW "
                    "WHEN (OLD.id = '" + drafts[0] + "') EXECUTE FUNCTION stuck_purge()");
  } else {
    db().Exec(ctx_, "CREATE TRIGGER stuck_purge BEFORE UPDATE ON rental_handovers WHEN OLD.id = '" +
                        drafts[0] + "' BEGIN SELECT RAISE(ABORT, 'stuck'); END");
  }
  handover_->RunIdentityRetention(ctx_);
  // The two others are purged in the same run, so the failure of one must not end the loop or undo
  // work done for the rest.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_handovers WHERE identity_purged_at IS NOT NULL"),
            2);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM rental_handovers WHERE id = ? AND identity_purged_at IS "
                 "NULL",
                 {drafts[0]}),
            1);
}

TEST_P(HandoverTest, QuickCashCollectsWhatIsStillOpenOnce) {
  std::string b = Book(unit_);
  auto collect = [&](QuickCashInput in) {
    return handover_->QuickCash(ctx_, owner_, marina_.ID(), b, std::move(in));
  };
  // A bad target, method or register is refused as input. The return of a boat that never left has
  // no charge, which is a different answer: nothing to collect. None of these attempts creates the
  // main charge, as the count below shows.
  const std::pair<QuickCashInput, std::string> refused[] = {
      {{.target = "all", .method = "card_pos"}, "target:invalid"},
      {{.method = "cheque"}, "method:invalid"},
      {{.method = "card_pos", .register_id = "till"}, "register_id:invalid"},
      {{.target = "return", .method = "card_pos"}, std::string(kErrNothingToCollect.text())},
  };
  for (const auto& [in, want] : refused) EXPECT_EQ(Refusal([&] { collect(in); }), want) << want;
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM charges WHERE origin_type = 'rental'"), 0);

  // Paid in advance: the main charge is made and collected in full.
  QuickCashResult paid = collect({.target = "main", .method = "card_pos"});
  ASSERT_EQ(paid.charges.size(), 1u);
  EXPECT_EQ(paid.charges[0].kind, "main");
  EXPECT_EQ(paid.charges[0].status, "paid");
  EXPECT_EQ(paid.charges[0].paid_cents, paid.charges[0].total_cents);
  EXPECT_EQ(paid.receipt_url,
            "/api/admin/v1/marinas/" + marina_.ID() + "/payments/" + paid.payment_id + "/receipt");
  EXPECT_EQ(Rows("SELECT amount_cents FROM payments WHERE id = ?", {paid.payment_id}),
            paid.charges[0].total_cents);
  // A second attempt, this time without a target, finds the charge paid and takes no more money.
  EXPECT_EQ(Refusal([&] { collect({.method = "card_pos"}); }), kErrNothingToCollect.text());
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM payments"), 1);
}

using signature::testing::PixelPNG;

// The handover with its documents and the signature service: contracts and reports are
// composed, rendered and signed for real.
class HandoverDocsTest : public HandoverPhotoTest {
 protected:
  void SetUp() override {
    // The file store of the base fixture is shared by all three services, so a document rendered
    // by one can be read by the others.
    HandoverPhotoTest::SetUp();
    docs::Deps dd;
    dd.db = &db();
    dd.clock = &clock_;
    dd.keys = keys_;
    dd.audit = &audit_;
    dd.outbox = &outbox_;
    dd.files = files_.get();
    docs_ = std::make_unique<docs::Service>(std::move(dd));
    signature::Deps sd;
    sd.db = &db();
    sd.clock = &clock_;
    sd.audit = &audit_;
    sd.outbox = &outbox_;
    sd.keys = keys_;
    sd.files = files_.get();
    // The signature service works on the documents, so docs_ has to exist by now; the hand-over
    // then needs both.
    sd.docs = docs_.get();
    signatures_ = std::make_unique<signature::Service>(std::move(sd));
    Deps deps = BaseDeps();
    deps.files = files_.get();
    deps.docs = docs_.get();
    deps.signatures = signatures_.get();
    handover_ = Service::NewService(deps);
    // The reverse direction: the signature service gets from the hand-over what it needs to deal
    // with rental contracts. It has to be done with the final handover_, after the one of the base
    // fixture was replaced.
    signatures_->RegisterSubject(handover_->SignatureSubject());
  }
  void TearDown() override {
    // Taken down from the user to the used. Left to the destructors, signatures_ and docs_ would
    // go first, because handover_ is a member of a base class and still points to them.
    handover_.reset();
    signatures_.reset();
    docs_.reset();
    HandoverPhotoTest::TearDown();
  }
  nlohmann::json ContractView(const std::string& booking, std::string_view locale = "it") {
    return nlohmann::json::parse(handover_->ContractViewJSON(ctx_, db(), marina_,
                                                             Booking(booking), locale));
  }
  std::string Customer() {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO customers (id, marina_id, kind, first_name, last_name, emails, locale, "
              "created_at, updated_at) VALUES (?, ?, 'person', 'Ada', 'Rossi', ?, 'it', ?, ?)",
              {id, marina_.ID(), "[{\"value\":\"ada@example.org\"}]", now_, now_});
    return id;
  }
  SignatureView Sign(const std::string& booking, SignInput in) {
    return handover_->SignContract(ctx_, owner_, marina_.ID(), booking, std::move(in));
  }
  int64_t Audits(std::string_view action) {
    return Rows("SELECT COUNT(*) FROM audit_log WHERE action = ?", {std::string(action)});
  }
  // The query of a link: its expiry and signature.
  static std::pair<int64_t, std::string> LinkParts(const std::string& url) {
    // Both markers are five characters long, hence the offsets. The signature runs to the end of
    // the link, so "&sig=" has to be the last part.
    size_t exp = url.find("?exp="), sig = url.find("&sig=");
    return {std::stoll(url.substr(exp + 5, sig - exp - 5)), url.substr(sig + 5)};
  }

  std::unique_ptr<docs::Service> docs_;
  std::unique_ptr<signature::Service> signatures_;
};

TEST_P(HandoverDocsTest, TheContractViewNamesTheRenterTheBoatAndThePrice) {
  std::string b = Book(unit_);
  db().Exec(ctx_, "UPDATE rental_units SET deposit_cents = 30000 WHERE id = ?", {unit_});
  // A renter known only by name and telephone, sealed under a context made from the booking's id.
  // It is used as long as the booking has no customer.
  db().Exec(ctx_, "UPDATE rental_bookings SET renter_enc = ?, note = 'Porto a sinistra' "
                  "WHERE id = ?",
            {keys_.EncryptString(R"({"name":"Gino Passante","phone":"+39 1"})", RenterContext(b)),
             b});
  nlohmann::json v = ContractView(b, "en");
  EXPECT_EQ(v["renter"]["kind"], "person");
  EXPECT_EQ(v["renter"]["display_name"], "Gino Passante");
  EXPECT_EQ(v["renter"]["phone"], "+39 1");
  EXPECT_EQ(v["vessel"]["loa_cm"], 600);
  EXPECT_EQ(v["vessel"]["draft_cm"], 0);
  const store::RentalBooking row = Booking(b);
  // The year with four digits and the number with six: number 7 of 2025 reads NL2025-000007.
  EXPECT_EQ(v["rental"]["number"], fmt::format("NL{:04d}-{:06d}", row.year, row.number));
  EXPECT_EQ(v["rental"]["formula"], "Ora") << "Italian when the formula has no English name";
  EXPECT_EQ(v["rental"]["qr"], "VR1:" + b);
  EXPECT_EQ(v["rental"]["notes"], "Porto a sinistra");
  EXPECT_EQ(v["rental"]["grace_minutes"], 15);
  ASSERT_EQ(v["lines"].size(), 1u);
  EXPECT_EQ(v["lines"][0]["seq"], 1);
  // The quantity of 4000 thousandths written as text, without decimals.
  EXPECT_EQ(v["lines"][0]["qty"], "4");
  EXPECT_EQ(v["lines"][0]["amount_cents"], 10000);
  EXPECT_EQ(v["lines"][0]["description"], "I") << "the item's Italian name";
  EXPECT_EQ(v["total_cents"], 10000);
  EXPECT_EQ(v["deposit_cents"], 30000) << "no deposit on the booking: the unit's";

  // A waived deposit shows as 0, although the unit still asks for 30000.
  db().Exec(ctx_, "UPDATE rental_bookings SET deposit_mode = 'waived' WHERE id = ?", {b});
  db().Exec(ctx_, "UPDATE rental_formulas SET name = '{}' WHERE id = ?", {formula_});
  v = ContractView(b);
  EXPECT_EQ(v["deposit_cents"], 0);
  EXPECT_EQ(v["rental"]["formula"], "ORA") << "no name at all: the code";

  // A customer takes precedence over the sealed renter, which is still stored.
  db().Exec(ctx_, "UPDATE rental_bookings SET customer_id = ? WHERE id = ?", {Customer(), b});
  EXPECT_EQ(ContractView(b)["renter"]["display_name"], "Ada Rossi");
  // Changed on a copy only, so the row keeps its real customer. A contract can still be composed
  // when the customer cannot be read.
  store::RentalBooking unknown = Booking(b);
  unknown.customer_id = store::NewID();
  EXPECT_EQ(nlohmann::json::parse(handover_->ContractViewJSON(ctx_, db(), marina_, unknown,
                                                              "it"))["renter"],
            nlohmann::json::object())
      << "a customer that cannot be read leaves the renter empty";

  EXPECT_THROW(handover_->ContractViewJSON(ctx_, db(), other_, Booking(b), "it"), Error)
      << "another marina's unit cannot be read";
}

TEST_P(HandoverDocsTest, TheContractIsSignedOnceOnScreenAndServedThroughTheCallersLink) {
  std::string b = Book(unit_);
  db().Exec(ctx_, "UPDATE rental_bookings SET renter_enc = ? WHERE id = ?",
            {keys_.EncryptString(R"({"name":"Gino Passante"})", RenterContext(b)), b});
  // A signature by code needs a customer, and this booking has just a renter's name. Signing on
  // the screen works without one, as shown below.
  EXPECT_EQ(Refusal([&] { Sign(b, {.driver = "otp"}); }), kErrCustomerRequired.text());
  // The plain check of the input lets such bytes through; the content is looked at here, and the
  // error has the same code.
  EXPECT_EQ(Refusal([&] { Sign(b, {.driver = "screen", .png = "not a png"}); }),
            "signature_png:invalid");

  // Downloaded before any signature: composed and rendered on demand, once.
  PDFLinkView link = handover_->PDFLink(ctx_, owner_, marina_.ID(), b, "contract");
  EXPECT_EQ(link.url.rfind("/api/admin/v1/marinas/" + marina_.ID() + "/rental/bookings/" + b +
                               "/contract/pdf?exp=",
                           0),
            0u);
  // The link carries its expiry in whole seconds, so the fraction is cut off.
  EXPECT_EQ(link.expires_at, std::chrono::floor<std::chrono::seconds>(now_ + 5min));
  auto [exp, sig] = LinkParts(link.url);
  PDF unsigned_pdf = handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, exp, sig);
  EXPECT_EQ(unsigned_pdf.name, "contratto-noleggio.pdf");
  EXPECT_EQ(unsigned_pdf.bytes.rfind("%PDF-", 0), 0u);
  // The second download must use the document that the first one made, hence the count of one.
  handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, exp, sig);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM generated_documents WHERE kind = 'rental_contract'"), 1);

  SignatureView signed_view = Sign(b, {.driver = "screen", .png = PixelPNG()});
  EXPECT_EQ(signed_view.status, "signed");
  EXPECT_EQ(signed_view.driver, "screen");
  EXPECT_FALSE(signed_view.signed_document_id.empty());
  EXPECT_EQ(Audits("rental_booking.contract_sign"), 1);
  EXPECT_EQ(Audits("rental_booking.contract_signed"), 1);
  // Signed already: the same request, nothing written.
  SignatureView again = Sign(b, {.driver = "paper"});
  EXPECT_EQ(again.request_id, signed_view.request_id);
  EXPECT_EQ(Audits("rental_booking.contract_sign"), 1);
  EXPECT_TRUE(handover_->GetHandover(ctx_, owner_, marina_.ID(), b, "checkout").contract_signed);

  // The same link as before the signature. It names the contract and not a particular file, so it
  // now gives the signed version.
  PDF signed_pdf = handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, exp, sig);
  EXPECT_GT(signed_pdf.bytes.size(), unsigned_pdf.bytes.size()) << "with its evidence page";

  // The link serves its caller, its document and its time only.
  auth::Principal other = owner_;
  other.user_id = store::NewID();
  // The link is given out although the check-in has not happened. Whether there is a report is
  // decided when it is opened, and then the answer is not found instead of invalid.
  PDFLinkView checkin = handover_->PDFLink(ctx_, owner_, marina_.ID(), b, "checkin");
  auto [in_exp, in_sig] = LinkParts(checkin.url);
  const std::string invalid(document::kErrLinkInvalid.text());
  EXPECT_EQ(Refusal([&] { handover_->ContractPDF(ctx_, other, marina_.ID(), b, exp, sig); }),
            invalid);
  EXPECT_EQ(Refusal([&] { handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, exp, ""); }),
            invalid);
  EXPECT_EQ(Refusal([&] { handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, exp + 1, sig); }),
            invalid);
  EXPECT_EQ(Refusal([&] {
    handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, in_exp, in_sig);
  }), invalid) << "a check-in link opens no contract";
  EXPECT_EQ(Refusal([&] {
    handover_->HandoverPDF(ctx_, owner_, marina_.ID(), b, in_exp, "checkout", in_sig);
  }), invalid) << "nor the check-out report";
  EXPECT_EQ(Refusal([&] {
    handover_->HandoverPDF(ctx_, owner_, marina_.ID(), b, in_exp, "checkin", in_sig);
  }), auth::kErrNotFound.text()) << "no check-in yet";
  EXPECT_EQ(Refusal([&] { handover_->PDFLink(ctx_, owner_, marina_.ID(), b, "invoice"); }),
            auth::kErrNotFound.text());
  // The expiry is exclusive: at that very instant the link is already refused.
  clock_.Set(link.expires_at);
  EXPECT_EQ(Refusal([&] { handover_->ContractPDF(ctx_, owner_, marina_.ID(), b, exp, sig); }),
            invalid) << "from the instant of its expiry on";
}

TEST_P(HandoverDocsTest, PaperAndCodeSignaturesReplaceTheOpenRequest) {
  std::string b = Book(unit_);
  // Signing on paper needs neither an image nor a customer. The request stays open, since nobody
  // has confirmed a signature yet.
  SignatureView paper = Sign(b, {.driver = "paper"});
  EXPECT_EQ(paper.driver, "paper");
  EXPECT_NE(paper.status, "signed");
  EXPECT_TRUE(paper.signed_document_id.empty());
  // The customer is added for the code, which would otherwise be refused.
  db().Exec(ctx_, "UPDATE rental_bookings SET customer_id = ? WHERE id = ?", {Customer(), b});
  SignatureView otp = Sign(b, {.driver = "otp"});
  // The new request takes the place of the old one on the same document. A booking has one open
  // request at most, and the query below counts it.
  EXPECT_NE(otp.request_id, paper.request_id);
  EXPECT_EQ(otp.document_id, paper.document_id) << "one contract document";
  EXPECT_EQ(Text("SELECT status FROM signature_requests WHERE id = ?", {paper.request_id}),
            "cancelled");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM signature_requests WHERE subject_id = ? AND status NOT "
                 "IN ('cancelled', 'signed')",
                 {b}),
            1);
  EXPECT_EQ(Audits("rental_booking.contract_sign"), 2);
  // A booking that is only held may still lapse, so no contract is signed for it.
  db().Exec(ctx_, "UPDATE rental_bookings SET status = 'held', hold_expires_at = ? WHERE id = ?",
            {now_ + 1h, b});
  EXPECT_EQ(Refusal([&] { Sign(b, {.driver = "paper"}); }), kErrInvalidTransition.text());
}

TEST_P(HandoverDocsTest, TheReportsShowEachHandOverAsItWasCompleted) {
  std::string item = DamageItem();
  (void)item;
  std::string b = Book(unit_);
  Out(b);
  std::string damage = AddDamage(b, 8000);
  std::string waived = AddDamage(b, 500);
  std::string gone = AddDamage(b, 700);
  InTx([&](const Context& c, store::Tx& tx) {
    // Deleted from the table before the return, so it must not turn up in the report.
    store::DeleteRentalDamage(c, tx, marina_, gone);
    return 0;
  });
  (void)damage;
  // Returned 59 seconds after the planned end: not late.
  const store::RentalBooking before = Booking(b);
  auto zone = store::MarinaLocation(ctx_, db(), marina_);
  Time planned = slots::Instant(before.ends_on, before.end_slot, zone.get());
  // The clock has to pass the return first; a return on the next day would be refused as lying in
  // the future.
  clock_.Set(planned + 2min);
  CheckInInput in;
  in.returned_at = planned + 59s;
  in.deposit_decision = "release";
  in.waive_damage_ids = {waived};
  in.waive_reason = "Usura";
  ASSERT_EQ(Refusal([&] { handover_->CheckIn(ctx_, owner_, marina_.ID(), b, 0, in); }),
            "<no error>");

  // The deposit as the desk or the card would have left it.
  auto report = [&](std::string_view phase, std::string_view mode = "") {
    store::RentalHandover h = store::GetRentalHandover(ctx_, db(), marina_, b, phase);
    store::GeneratedDocument doc = store::RentalDocument(ctx_, db(), marina_, "rental_handover",
                                                         h.id);
    EXPECT_EQ(doc.subject_id, h.id);
    store::RentalBooking row = Booking(b);
    if (!mode.empty()) {
      row.deposit_mode = std::string(mode);
      row.deposit_cents = 20000;
      row.deposit_retained_cents = 5000;
    }
    return nlohmann::json::parse(handover_->HandoverViewJSON(ctx_, db(), marina_, row, h, "it"));
  };
  // The check-out report is read after the return and must still show the state at the check-out:
  // no damages, nothing to pay and nothing about the deposit.
  nlohmann::json out = report("checkout");
  EXPECT_EQ(out["handover"]["phase"], "consegna");
  EXPECT_EQ(out["handover"]["photos"], 2) << "boat photos, not the identity's";
  EXPECT_EQ(out["handover"]["engine_hours"], "120,5");
  EXPECT_EQ(out["checklist"][0]["label"], "Scafo") << "the settings' label";
  EXPECT_TRUE(out["damages"].empty());
  EXPECT_EQ(out["return_total_cents"], 0);
  EXPECT_EQ(out["deposit_released_cents"], 0);

  nlohmann::json back = report("checkin");
  EXPECT_EQ(back["handover"]["phase"], "riconsegna");
  EXPECT_EQ(back["late_minutes"], 0);
  ASSERT_EQ(back["damages"].size(), 2u) << back.dump();
  EXPECT_EQ(back["damages"][0]["status"], "charged");
  EXPECT_EQ(back["damages"][1]["status"], "waived");
  // The charged 8000 with 22% VAT is 9760. The waived 500 is listed without being billed.
  EXPECT_EQ(back["return_total_cents"], 9760) << "the damage, VAT added";
  EXPECT_EQ(back["deposit_released_cents"], 0);
  back = report("checkin", "cash");
  EXPECT_EQ(back["deposit_retained_cents"], 5000);
  // Of 20000 taken in cash, 5000 are kept and 15000 given back. For a card authorisation the
  // released part is 0, since no money had been taken that could be returned.
  EXPECT_EQ(back["deposit_released_cents"], 15000);
  EXPECT_EQ(report("checkin", "preauth")["deposit_released_cents"], 0);
  EXPECT_EQ(report("checkout", "cash")["deposit_retained_cents"], 0);

  // A checklist key the settings no longer have is shown as it is.
  store::RentalHandover gone_key = store::GetRentalHandover(ctx_, db(), marina_, b, "checkin");
  // Changed in memory only. The settings may change after a hand-over, and the key stands in for a
  // label that no longer exists, so the answer is not lost from the report.
  gone_key.checklist = EncodeChecklist({{"old_anchor", true, ""}});
  EXPECT_EQ(nlohmann::json::parse(handover_->HandoverViewJSON(ctx_, db(), marina_, Booking(b),
                                                              gone_key, "en"))["checklist"][0]
                                                             ["label"],
            "old_anchor");

  PDFLinkView link = handover_->PDFLink(ctx_, owner_, marina_.ID(), b, "checkin");
  auto [exp, sig] = LinkParts(link.url);
  PDF pdf = handover_->HandoverPDF(ctx_, owner_, marina_.ID(), b, exp, "checkin", sig);
  EXPECT_EQ(pdf.name, "verbale-checkin.pdf");
  EXPECT_EQ(pdf.bytes.rfind("%PDF-", 0), 0u);
}

// A TEST_P runs only for a fixture that is instantiated, so each fixture with such tests is listed
// here. Tests are not inherited: a derived fixture runs its own and not those of HandoverTest
// again. The HandoverRules tests need no database and no entry.
VORLO_DB_SUITE(HandoverTest);
VORLO_DB_SUITE(HandoverPhotoTest);
VORLO_DB_SUITE(HandoverDepositTest);
VORLO_DB_SUITE(HandoverDocsTest);

}  // namespace
}  // namespace vorlo::rental::handover
