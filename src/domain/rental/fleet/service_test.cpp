/*
 * Runs the fleet service against a real database through the parameterised DBTest fixture, from
 * settings to units, skippers, formulas, extras and quotes. SetUp inserts a user, revenue classes
 * and items and wires one Service; each test then builds what it needs by calling the service
 * itself. Refusals are compared as text through Outcome, so expected strings pin both which errors
 * come back and in what order. Rows written early in a test stay for its later steps, and each
 * accepted write raises the row's version, so the expected versions passed along depend on the
 * order of calls.
 */
#include "domain/rental/fleet/service.h"

#include <gtest/gtest.h>

#include <functional>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/event/testing_test.h"
#include "domain/pricelist/service.h"
#include "domain/event/outbox.h"

namespace vorlo::rental::fleet {
namespace {

using calendar::Date;

// The service holds raw pointers to the clock, audit writer and key ring. The members it points to
// are declared before svc_, so they are destroyed after it; keep that order when adding a
// dependency.
class RentalFleetTest : public event::testing::DBTest {
 protected:
  // The base set-up has to come first, because the inserts here already use db() and the marina.
  // svc_ is built here rather than in a member initialiser for the same reason.
  void SetUp() override {
    DBTest::SetUp();
    std::string user = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO users (id, email, name, created_at, updated_at) VALUES "
              "(?, 'o@porto.it', 'Owner', ?, ?)",
              {user, now_, now_});
    user_id_ = user;
    // The owner role exists only in this in-memory principal; no memberships row is written. That
    // is enough for the permission checks, but a test that links the user to a skipper adds the
    // row itself.
    owner_ = auth::Principal{.kind = "user", .user_id = user,
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
    // No pre-authorisation checker is wired, which is why the settings test expects
    // preauth_available to be false even though "preauth" is among the default deposit modes.
    svc_ = std::make_unique<Service>(
        Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .keys = &keys_});
    // The class code decides which items count as rental items. BOAT and SKIP sit under "rental"
    // and are accepted for units and skippers, while ICE sits under "extras", so it can be an
    // extra but draws not_rental in the other two roles.
    rental_class_ = AddClass("rental");
    boat_item_ = AddItem("BOAT", rental_class_);
    skipper_item_ = AddItem("SKIP", rental_class_);
    ice_item_ = AddItem("ICE", AddClass("extras"));
  }

  // The code is the part that matters to the service; the Italian name is filler. It returns the
  // new id so that items can point at the class.
  std::string AddClass(std::string_view code) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, ?, '{\"it\":\"C\"}', ?, ?)",
              {id, marina_.ID(), code, now_, now_});
    return id;
  }

  std::string AddItem(std::string_view code, std::string_view class_id) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, ?, '{\"it\":\"I\"}', "
              "'service', 'piece', 2200, ?, ?, ?)",
              {id, marina_.ID(), code, class_id, now_, now_});
    return id;
  }

  // Takes the engines as raw JSON text, since the tests vary exactly that; "[]" gives a vessel
  // without engines. A vessel carries at most one rental unit, so a test needs a new one for each
  // unit it expects to succeed.
  std::string AddVessel(std::string_view engines) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO vessels (id, marina_id, name, loa_cm, beam_cm, engines, created_at, "
              "updated_at) VALUES (?, ?, 'Gabbiano', 600, 250, ?, ?, ?)",
              {id, marina_.ID(), engines, now_, now_});
    return id;
  }

  // An active list through 2025 with hourly and daily prices of the boat, an hourly skipper
  // and a flat extra.
  void ActivatePrices() {
    pricelist::Service prices(
        pricelist::Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .outbox = &outbox_});
    // The list goes through its own service in three steps: created, saved with rules, then
    // activated. Each step passes the version returned by the one before, so a step added in
    // between must hand on its own new version.
    pricelist::Document d = prices.Create(
        ctx_, owner_, marina_.ID(),
        {"R25", {"Noleggio", std::nullopt}, calendar::Parse("2025-01-01"),
         calendar::Parse("2025-12-31"), {"transit"}});
    // The save request carries the whole document, so what Create returned is copied over first
    // and only then extended with the primary item and the rules.
    pricelist::SaveRequest r{d.code, d.name, d.valid_from, d.valid_to, d.contract_types,
                             d.settings, d.periods, d.bands, d.rules};
    r.settings.primary_items["transit"] = boat_item_;
    // Appends one flat base price. The key comes from the current number of rules, so with n rules
    // present the next one is "k" followed by n, which keeps the keys distinct within the request.
    auto rule = [&](std::string item, std::string unit, int64_t cents) {
      pricing::Rule x;
      x.stage = "base";
      x.name = "R";
      x.item_id = std::move(item);
      x.basis = "flat";
      x.unit = std::move(unit);
      x.amount_cents = money::Cents(cents);
      r.rules.push_back({x, std::nullopt, "k" + std::to_string(r.rules.size())});
    };
    // These amounts are the source of the totals in the quote test: 2500 an hour or 30000 a day
    // for the boat, 1000 an hour for the skipper and 300 per stay for each extra.
    rule(boat_item_, "hour", 2500);
    rule(boat_item_, "day", 30000);
    rule(skipper_item_, "hour", 1000);
    rule(ice_item_, "stay", 300);
    auto saved = prices.Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
    prices.Activate(ctx_, &owner_, marina_.ID(), d.id, saved.document.version, {});
  }

  // Leaves licence, status and ownership empty on purpose, so that the service's own defaults are
  // exercised: the created unit reads back "threshold" and "available". The seats, tank, deposit
  // and item are valid, letting a case break one rule at a time.
  UnitInput Unit(std::string code, std::string vessel) {
    return UnitInput{.vessel_id = std::move(vessel), .code = std::move(code),
                     .category = "rib", .seats = 6, .fuel_type = "petrol",
                     .tank_milli = 60000, .deposit_cents = 50000, .item_id = boat_item_};
  }

  // Reads the settings stored now, which are the built-in defaults only until the first accepted
  // write. The initialiser is positional and most fields are int64_t, so reordering SettingsInput
  // would still compile and silently swap values here.
  SettingsInput Defaults() {
    Settings s = svc_->GetSettings(ctx_, owner_, marina_.ID());
    return SettingsInput{s.row.open_from_slot, s.row.open_to_slot, s.bands,
                         s.row.buffer_slots, s.row.desk_hold_minutes,
                         s.row.no_show_after_minutes, s.row.licence_threshold_kw_milli,
                         s.row.skipper_item_id, s.row.damage_item_id, s.checklist,
                         s.row.checkout_min_photos, s.row.checkin_min_photos, s.deposit_modes,
                         s.row.identity_retention_days, s.row.default_register_id};
  }

  // Turns a call into a comparable text: "ok", or for a validation error every field:code pair
  // joined by blanks in the order reported, or for other errors the message. Two bad fields read
  // as "seats:out_of_range vessel_id:not_found". An exception that is not an Error passes through
  // and fails the test.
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

  // Dereferences the row without a check, which holds for a COUNT(*) query because it returns one
  // row even over an empty table.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql, {})->Int(0); }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  audit::Writer audit_{clock_};
  event::Outbox outbox_{clock_};
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
  std::string user_id_, rental_class_, boat_item_, skipper_item_, ice_item_;
};

TEST_P(RentalFleetTest, SettingsDefaultsVersionsAndValidationOrder) {
  Settings s = svc_->GetSettings(ctx_, owner_, marina_.ID());
  EXPECT_EQ(s.row.version, 0);
  EXPECT_EQ(s.bands.size(), 2u);
  EXPECT_EQ(s.checklist.size(), 8u);
  EXPECT_EQ(s.deposit_modes, (std::vector<std::string>{"cash", "card_pos", "preauth"}));
  EXPECT_FALSE(s.preauth_available);

  // Version 0 stands for a marina without a stored row, so the first write must expect 0.
  // Expecting 1 is refused, the write expecting 0 creates version 1, and repeating it with 0 is
  // refused as stale.
  SettingsInput in = Defaults();
  EXPECT_EQ(Outcome([&] { svc_->PutSettings(ctx_, owner_, marina_.ID(), 1, in); }),
            "rental fleet: version mismatch");
  EXPECT_EQ(svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, in).row.version, 1);
  EXPECT_EQ(Outcome([&] { svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, in); }),
            "rental fleet: version mismatch");

  struct Case {
    const char* name;
    std::function<void(SettingsInput&)> edit;
    std::string outcome;
  };
  // The cases share one settings row, and an accepted edit remains for those after it. The third
  // case, for example, stores a buffer of 0, so later cases start from touching bands without a
  // buffer. Put a new case where the state left by the earlier ones suits it.
  const Case cases[] = {
      {"gap of one with buffer 1", [](SettingsInput& i) { i.bands[1].from_slot = 27; }, "ok"},
      {"touching bands", [](SettingsInput& i) { i.bands[1].from_slot = 26; },
       "rental fleet: band gap lower than the buffer"},
      {"touching bands, no buffer",
       [](SettingsInput& i) { i.bands[1].from_slot = 26; i.buffer_slots = 0; }, "ok"},
      {"hold and inverted window: the hold alone",
       [](SettingsInput& i) { i.desk_hold_minutes = 4; i.open_from_slot = 40; },
       "desk_hold_minutes:out_of_range"},
      {"inverted window", [](SettingsInput& i) { i.open_from_slot = 40; }, "open_window:invalid"},
      {"five bands", [](SettingsInput& i) { i.bands.resize(5, i.bands[0]); }, "bands:invalid"},
      {"same band code", [](SettingsInput& i) { i.bands[1].code = "morning"; }, "band_code:invalid"},
      {"capital band code", [](SettingsInput& i) { i.bands[0].code = "Morning"; }, "bands.code:invalid"},
      {"three-letter label key", [](SettingsInput& i) { i.bands[0].label["ita"] = "x"; }, "bands.label:invalid"},
      {"no italian label", [](SettingsInput& i) { i.bands[0].label = {{"en", "M"}}; }, "bands.label:required"},
      {"checklist label of 81", [](SettingsInput& i) { i.checklist[0].label["it"] = std::string(81, 'a'); }, "checklist.label:invalid"},
      {"checklist label of 80", [](SettingsInput& i) { i.checklist[0].label["it"] = std::string(80, 'a'); }, "ok"},
      {"checklist category", [](SettingsInput& i) { i.checklist[0].categories = {"yacht"}; }, "checklist.categories:invalid"},
      {"cash twice", [](SettingsInput& i) { i.deposit_modes = {"cash", "cash"}; }, "deposit_modes:invalid"},
      {"no deposit mode", [](SettingsInput& i) { i.deposit_modes.clear(); }, "deposit_modes:required"},
      {"no-show 0", [](SettingsInput& i) { i.no_show_after_minutes = 0; }, "ok"},
      {"no-show -1", [](SettingsInput& i) { i.no_show_after_minutes = -1; }, "no_show_after_minutes:out_of_range"},
      {"retention 29", [](SettingsInput& i) { i.identity_retention_days = 29; }, "identity_retention_days:out_of_range"},
      {"skipper item not rental",
       [this](SettingsInput& i) { i.skipper_item_id = ice_item_; i.damage_item_id = ice_item_; },
       "skipper_item_id:not_rental"},
      {"unknown register", [](SettingsInput& i) { i.default_register_id = store::NewID(); },
       "default_register_id:not_found"},
  };
  for (const Case& c : cases) {
    SettingsInput edited = Defaults();
    c.edit(edited);
    // Read again for each case because accepted cases raise the version. With a stale number the
    // version check would answer instead of the rule under test.
    int64_t version = svc_->GetSettings(ctx_, owner_, marina_.ID()).row.version;
    EXPECT_EQ(Outcome([&] { svc_->PutSettings(ctx_, owner_, marina_.ID(), version, edited); }),
              c.outcome)
        << c.name;
  }
  // Five is the first write plus the four cases with outcome "ok": the gap of one, touching bands
  // without a buffer, the 80-character label and no-show 0. Refused writes leave no audit entry,
  // and a new accepted case raises this number.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'rental_settings.update'"), 5);

  // A band stays while a half-day formula, even an inactive one, names it.
  svc_->CreateFormula(ctx_, owner_, marina_.ID(),
                      {.code = "POM", .name = {{"it", "Pomeriggio"}}, .kind = "half_day",
                       .band_code = "afternoon", .active = false});
  // Drops the last band, "afternoon", which the formula just created refers to; the rest of the
  // input is what is stored, so nothing else can be refused.
  SettingsInput one = Defaults();
  one.bands.pop_back();
  int64_t version = svc_->GetSettings(ctx_, owner_, marina_.ID()).row.version;
  EXPECT_EQ(Outcome([&] { svc_->PutSettings(ctx_, owner_, marina_.ID(), version, one); }),
            "bands:in_use");
}

TEST_P(RentalFleetTest, UnitsLicenceCodesAndPatches) {
  // The first vessel adds up to 20 + 15 = 35 kW, above the default threshold. In the second only
  // the 30 kW engine counts: 50 hp is roughly 37 kW, and if it were added the sum would pass the
  // threshold and licence_required would be true.
  std::string v35 = AddVessel(R"([{"power_kw": 20}, {"power_kw": 15}])");
  std::string v30 = AddVessel(R"([{"power_kw": 30}, {"power_hp": 50}])");
  UnitView a = svc_->CreateUnit(ctx_, owner_, marina_.ID(), Unit(" RIB-01 ", v35));
  EXPECT_EQ(a.unit.code, "RIB-01");
  EXPECT_EQ(a.unit.licence, "threshold");
  EXPECT_EQ(a.unit.status, "available");
  EXPECT_EQ(a.engine_kw_milli, 35000);
  EXPECT_TRUE(a.licence_required);
  EXPECT_EQ(a.vessel_name, "Gabbiano");
  UnitView b = svc_->CreateUnit(ctx_, owner_, marina_.ID(), Unit("RIB-02", v30));
  EXPECT_FALSE(b.licence_required);
  // The code RIB-03 is free here; it is vessel v35 that already has a unit. Both kinds of
  // duplicate come back as the same "code taken" error.
  EXPECT_EQ(Outcome([&] { svc_->CreateUnit(ctx_, owner_, marina_.ID(), Unit("RIB-03", v35)); }),
            "rental fleet: code taken");

  std::string customer = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO customers (id, marina_id, kind, last_name, created_at, updated_at) "
            "VALUES (?, ?, 'person', 'Rossi', ?, ?)",
            {customer, marina_.ID(), now_, now_});
  struct Case {
    const char* name;
    std::function<void(UnitInput&)> edit;
    std::string outcome;
  };
  // Most cases break one rule of an otherwise valid unit. The last breaks two and shows that
  // errors are collected into one reply, with the field range ahead of the vessel lookup.
  const Case cases[] = {
      {"lower-case code", [](UnitInput& u) { u.code = "rib-01"; }, "code:invalid"},
      {"electric without tank", [](UnitInput& u) { u.fuel_type = "electric"; u.tank_milli = 0; }, "ok"},
      {"petrol without tank", [](UnitInput& u) { u.tank_milli = 0; }, "tank_milli:required"},
      {"third party without owner", [](UnitInput& u) { u.ownership = "third_party"; }, "owner_customer_id:required"},
      {"marina with owner", [&](UnitInput& u) { u.owner_customer_id = customer; }, "owner_customer_id:not_allowed"},
      {"no item", [](UnitInput& u) { u.item_id.clear(); }, "item_id:required"},
      {"item not rental", [this](UnitInput& u) { u.item_id = ice_item_; }, "item_id:not_rental"},
      {"unknown vessel and seats", [](UnitInput& u) { u.vessel_id = store::NewID(); u.seats = 0; },
       "seats:out_of_range vessel_id:not_found"},
  };
  int n = 10;
  for (const Case& c : cases) {
    // Every case gets its own code, U11 to U18, and its own vessel, so that a duplicate can never
    // hide the outcome being tested.
    UnitInput in = Unit("U" + std::to_string(++n), AddVessel("[]"));
    c.edit(in);
    EXPECT_EQ(Outcome([&] { svc_->CreateUnit(ctx_, owner_, marina_.ID(), in); }), c.outcome)
        << c.name;
  }

  // Third party, then back to the marina: the owner goes with it.
  UnitView owned = svc_->UpdateUnit(ctx_, owner_, marina_.ID(), b.unit.id, 1,
                                    {.ownership = "third_party", .owner_customer_id = customer});
  EXPECT_EQ(owned.unit.owner_customer_id, customer);
  // The patch names only the ownership. If the stored owner were kept, the result would break the
  // rule that a marina unit has no owner, shown above as owner_customer_id:not_allowed, so the
  // service clears it instead.
  UnitView back = svc_->UpdateUnit(ctx_, owner_, marina_.ID(), b.unit.id, 2,
                                   {.ownership = "marina"});
  EXPECT_TRUE(back.unit.owner_customer_id.empty());
  EXPECT_EQ(back.unit.version, 3);
  // The stale version and the bad code are both wrong, and the version answers: it is checked
  // before the patched unit is validated.
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateUnit(ctx_, owner_, marina_.ID(), b.unit.id, 1, {.code = "bad code"});
            }),
            "rental fleet: version mismatch");
  EXPECT_EQ(Outcome([&] { svc_->GetUnit(ctx_, owner_, other_.ID(), b.unit.id); }),
            "auth: not found");
  EXPECT_EQ(Outcome([&] { svc_->ListUnits(ctx_, owner_, marina_.ID(), {.status = "broken"}); }),
            "status:invalid");
  // Three units exist: RIB-01, RIB-02 and the electric case. RIB-03 and the other cases were
  // refused, and the empty cursor says no page follows.
  auto [page, next] = svc_->ListUnits(ctx_, owner_, marina_.ID(), {.limit = 1000});
  EXPECT_EQ(page.size(), 3u);
  EXPECT_TRUE(next.empty());
}

TEST_P(RentalFleetTest, SkippersSealTheirContactAndKeepIt) {
  SkipperView s = svc_->CreateSkipper(
      ctx_, owner_, marina_.ID(),
      {.name = " Marco ", .phone = "+39 333 1234567", .email = "marco@porto.it"});
  EXPECT_EQ(s.skipper.name, "Marco");
  EXPECT_EQ(s.phone, "+39 333 1234567");
  EXPECT_TRUE(s.skipper.active);
  // Kept to compare byte for byte after the update under another key ring.
  const std::string sealed = s.skipper.contact_enc;
  EXPECT_EQ(sealed.find("marco"), std::string::npos);
  // The audit entry of a created skipper must not repeat the name, e-mail or phone in clear text,
  // so the diffs are searched for a piece of each.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE CAST(diff AS TEXT) LIKE '%Marco%' OR "
                  "CAST(diff AS TEXT) LIKE '%marco@%' OR CAST(diff AS TEXT) LIKE '%333%'"),
            0);

  // Without a phone or e-mail nothing is sealed and the stored text stays empty, which tells "no
  // contact" apart from a contact that cannot be opened.
  SkipperView bare = svc_->CreateSkipper(ctx_, owner_, marina_.ID(), {.name = "Anna"});
  EXPECT_TRUE(bare.skipper.contact_enc.empty());

  struct Case {
    SkipperInput in;
    std::string outcome;
  };
  const Case cases[] = {
      {{.name = "   "}, "name:invalid"},
      {{.name = std::string(80, 'n')}, "ok"},
      {{.name = std::string(81, 'n')}, "name:invalid"},
      {{.name = "P", .phone = std::string(33, '1')}, "phone:invalid"},
      {{.name = "P", .phone = "12\n3"}, "phone:invalid"},
      {{.name = "P", .email = "Marco <marco@porto.it>"}, "email:invalid"},
      {{.name = "P", .user_id = "not-a-uuid"}, "user_id:not_found"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateSkipper(ctx_, owner_, marina_.ID(), c.in); }), c.outcome)
        << c.in.name << c.in.phone << c.in.email;
  }
  // The user must belong to the marina in the tables before a skipper is linked to them. After the
  // first link the same user is refused for a second skipper as taken.
  db().Exec(ctx_,
            "INSERT INTO memberships (id, user_id, organization_id, marina_id, role, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, 'owner', ?, ?)",
            {store::NewID(), user_id_, org_id_, marina_.ID(), now_, now_});
  svc_->CreateSkipper(ctx_, owner_, marina_.ID(), {.name = "U1", .user_id = user_id_});
  EXPECT_EQ(Outcome([&] {
              svc_->CreateSkipper(ctx_, owner_, marina_.ID(), {.name = "U2", .user_id = user_id_});
            }),
            "user_id:taken");

  // A date and the clearing flag together leave no date.
  SkipperView cleared = svc_->UpdateSkipper(
      ctx_, owner_, marina_.ID(), bare.skipper.id, 1,
      {.licence_expires_on = calendar::Parse("2027-01-01"), .clear_licence = true});
  EXPECT_TRUE(cleared.skipper.licence_expires_on.IsZero());

  // Under a ring that lacks the sealing key the contact reads empty, and an update that does
  // not touch it keeps the sealed text as it was.
  crypto::KeyRing other = crypto::ParseKeyRing(crypto::GenerateKey());
  // A second service over the same database, differing only in its key ring. It stores a pointer
  // to the ring, so `other` has to outlive it.
  Service rotated(Deps{.db = &db(), .clock = &clock_, .audit = &audit_, .keys = &other});
  SkipperView unreadable =
      rotated.UpdateSkipper(ctx_, owner_, marina_.ID(), s.skipper.id, 1, {.active = false});
  EXPECT_TRUE(unreadable.phone.empty());
  EXPECT_EQ(unreadable.skipper.contact_enc, sealed);
  // Expects version 2 because the update under the other ring counted as a write. Opening the
  // contact with the original key again shows that the earlier update did not reseal or blank it.
  EXPECT_EQ(svc_->UpdateSkipper(ctx_, owner_, marina_.ID(), s.skipper.id, 2, {.sort = 3}).email,
            "marco@porto.it");

  // Weekly hours: validated in order, stored as sent, and they raise the version.
  struct Hours {
    std::vector<HoursRow> rows;
    std::string outcome;
  };
  // The end slot is exclusive: 16-26 and 26-38 may touch, while 16-27 and 26-38 share slot 26 and
  // overlap. The 57 identical rows overlap as well, so their outcome shows that the number of rows
  // is checked first.
  const Hours hours[] = {
      {{{1, 26, 38}, {1, 16, 26}}, "ok"},
      {{{1, 16, 27}, {1, 26, 38}}, "hours:overlap"},
      {{{0, 16, 20}}, "hours.weekday:out_of_range"},
      {{{2, 30, 30}}, "hours.slots:invalid"},
      {std::vector<HoursRow>(57, HoursRow{1, 0, 1}), "hours:too_many"},
  };
  // The assignment inside the lambda happens only when the call returns. A refused call throws
  // first and leaves the last good version for the next case, so the total rise is one, from the
  // single accepted list.
  int64_t version = cleared.skipper.version;
  for (const Hours& h : hours) {
    EXPECT_EQ(Outcome([&] {
                version = svc_->PutSkipperHours(ctx_, owner_, marina_.ID(), bare.skipper.id,
                                                version, h.rows)
                              .skipper.version;
              }),
              h.outcome);
  }
  EXPECT_EQ(version, cleared.skipper.version + 1);
  // An empty patch is still a write, used here to read the skipper back with its hours. The rows
  // were sent as 26-38 then 16-26 and return with 16 first.
  SkipperView after =
      svc_->UpdateSkipper(ctx_, owner_, marina_.ID(), bare.skipper.id, version, {});
  ASSERT_EQ(after.hours.size(), 2u);
  EXPECT_EQ(after.hours[0].from_slot, 16);  // read back in weekday and slot order
  EXPECT_EQ(Outcome([&] {
              svc_->PutSkipperHours(ctx_, owner_, marina_.ID(), bare.skipper.id, 1, {});
            }),
            "rental fleet: version mismatch");
}

TEST_P(RentalFleetTest, FormulaAndExtraDefaultsAndRules) {
  // Only code, name and kind are given, so the values checked below are the service's defaults. An
  // absent maximum of slots stays absent, meaning no limit, while a week gets 7 to 30 days.
  store::RentalFormula week = svc_->CreateFormula(
      ctx_, owner_, marina_.ID(), {.code = " SETT ", .name = {{"it", "Settimana"}}, .kind = "week"});
  EXPECT_EQ(week.code, "SETT");
  EXPECT_EQ(week.skipper, "none");
  EXPECT_EQ(week.fuel, "included");
  EXPECT_EQ(week.grace_minutes, 15);
  EXPECT_EQ(week.late_step_minutes, 30);
  EXPECT_EQ(week.min_slots, 2);
  EXPECT_FALSE(week.max_slots.has_value());
  EXPECT_EQ(week.min_days, 7);
  EXPECT_EQ(week.max_days, 30);
  EXPECT_TRUE(week.active);

  struct Case {
    const char* name;
    FormulaInput in;
    std::string outcome;
  };
  const std::map<std::string, std::string> it = {{"it", "F"}};
  // With an unknown kind the limits that depend on it are not judged: the third case reports code
  // and kind but says nothing of min_slots 99. The last case shows that a code is unique across
  // kinds, since SETT already belongs to a week.
  const Case cases[] = {
      {"multi 45 days", {.code = "M45", .name = it, .kind = "multi_day", .min_days = 45}, "ok"},
      {"week of 5", {.code = "W5", .name = it, .kind = "week", .min_days = 5}, "min_days:out_of_range"},
      {"bad kind only", {.code = "x", .name = it, .kind = "fortnight", .min_slots = 99}, "code:invalid kind:invalid"},
      {"band not found", {.code = "H1", .name = it, .kind = "half_day", .band_code = "evening"}, "band_code:not_found"},
      {"band required", {.code = "H2", .name = it, .kind = "half_day"}, "band_code:required"},
      {"max below min", {.code = "O1", .name = it, .kind = "hourly", .min_slots = 4, .max_slots = 3}, "max_slots:out_of_range"},
      {"metered without item", {.code = "O2", .name = it, .kind = "hourly", .fuel = "metered"}, "fuel_item_id:required"},
      {"late step 45", {.code = "O3", .name = it, .kind = "hourly", .late_step_minutes = 45}, "late_step_minutes:invalid"},
      {"code of 25", {.code = std::string(25, 'A'), .name = it, .kind = "day"}, "code:invalid"},
      {"no italian name", {.code = "O4", .name = {{"en", "F"}}, .kind = "day"}, "name:required"},
      {"duplicate code", {.code = "SETT", .name = it, .kind = "day"}, "rental fleet: code taken"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome([&] { svc_->CreateFormula(ctx_, owner_, marina_.ID(), c.in); }), c.outcome)
        << c.name;
  }
  // Values that do not apply are dropped, not refused: an hourly formula loses its band, and fuel
  // that is not metered loses its item. A grace of 0 is kept because the field is optional; only
  // an absent one becomes 15.
  store::RentalFormula hourly = svc_->CreateFormula(
      ctx_, owner_, marina_.ID(),
      {.code = "ORA", .name = it, .kind = "hourly", .band_code = "morning", .max_slots = 6,
       .fuel_item_id = ice_item_, .grace_minutes = 0});
  EXPECT_TRUE(hourly.band_code.empty());
  EXPECT_TRUE(hourly.fuel_item_id.empty());
  EXPECT_EQ(hourly.grace_minutes, 0);
  store::RentalFormula open =
      svc_->UpdateFormula(ctx_, owner_, marina_.ID(), hourly.id, 1, {.max_slots = 0});
  EXPECT_FALSE(open.max_slots.has_value());
  EXPECT_EQ(open.version, 2);

  // With no maximum given the extra gets 10000, so the later default of 12000 is out of range
  // although no maximum was sent. An item can be offered as an extra once, hence the refusal of a
  // second ICE.
  ExtraView ice = svc_->CreateExtra(ctx_, owner_, marina_.ID(),
                                    {.item_id = ice_item_, .default_qty_milli = 1000});
  EXPECT_EQ(ice.max_qty_milli, 10000);
  EXPECT_EQ(ice.charge_mode, "per_rental");
  EXPECT_EQ(ice.item_code, "ICE");
  EXPECT_EQ(Outcome([&] {
              svc_->CreateExtra(ctx_, owner_, marina_.ID(), {.item_id = ice_item_});
            }),
            "rental fleet: code taken");
  EXPECT_EQ(Outcome([&] {
              svc_->CreateExtra(ctx_, owner_, marina_.ID(),
                                {.item_id = boat_item_, .default_qty_milli = 12000});
            }),
            "default_qty_milli:out_of_range");
  EXPECT_EQ(Outcome([&] {
              svc_->UpdateExtra(ctx_, owner_, marina_.ID(), ice.id, 1,
                                {.charge_mode = "weekly", .max_qty_milli = 1'000'001});
            }),
            "charge_mode:invalid max_qty_milli:out_of_range");
}

TEST_P(RentalFleetTest, QuotePricesEveryFittingFormula) {
  ActivatePrices();
  // Puts today at 1 June 2025, within the validity of the price list and before the rental day of
  // 10 June.
  clock_.Set(Date::FromCivil(2025, 6, 1).Time(nullptr));
  std::string vessel = AddVessel(R"([{"power_kw": 20}, {"power_kw": 20}])");
  UnitView unit = svc_->CreateUnit(ctx_, owner_, marina_.ID(), Unit("RIB-01", vessel));
  const std::map<std::string, std::string> it = {{"it", "F"}};
  // The sort values differ from the order of creation on purpose: MAT 1, ORA 2, GIO 3. VELA is for
  // sailing boats only, so it does not appear for this "rib" unit unless named by id.
  svc_->CreateFormula(ctx_, owner_, marina_.ID(),
                      {.code = "ORA", .name = it, .kind = "hourly", .skipper = "optional", .sort = 2});
  svc_->CreateFormula(ctx_, owner_, marina_.ID(),
                      {.code = "MAT", .name = it, .kind = "half_day", .band_code = "morning", .sort = 1});
  svc_->CreateFormula(ctx_, owner_, marina_.ID(), {.code = "GIO", .name = it, .kind = "day", .sort = 3});
  svc_->CreateFormula(ctx_, owner_, marina_.ID(),
                      {.code = "VELA", .name = it, .kind = "day", .categories = std::vector<std::string>{"sail"}});
  ExtraView ice = svc_->CreateExtra(ctx_, owner_, marina_.ID(), {.item_id = ice_item_, .default_qty_milli = 1000});

  Date day = Date::FromCivil(2025, 6, 10);
  // A slot is half an hour, so 20 to 24 is four slots or two hours, and ORA costs 2 x 2500 = 5000.
  // The range matches neither the morning band nor a whole day.
  QuoteInput q{.unit_id = unit.unit.id, .range = {{day, 20}, {day, 24}}};
  // Writes each option as code:total or code:problem followed by a blank, so the expected texts
  // end in a blank. Options that can be priced come first, then those with a problem in sort
  // order.
  auto summary = [](const std::vector<QuoteOption>& options) {
    std::string out;
    for (const QuoteOption& o : options) {
      out += o.formula_code + ":" + (o.ok ? std::to_string(o.snapshot.Total().value()) : o.problem) + " ";
    }
    return out;
  };
  std::vector<QuoteOption> plain = svc_->Quote(ctx_, owner_, marina_.ID(), q);
  EXPECT_EQ(summary(plain), "ORA:5000 MAT:formula_range_mismatch GIO:formula_range_mismatch ");
  EXPECT_TRUE(plain[0].snapshot.licence_required);

  // ORA allows a skipper but no skipper item is configured yet, so it has no price. MAT and GIO
  // default to no skipper and report that, not their range, which does not fit either.
  QuoteInput skipper = q;
  skipper.with_skipper = true;
  skipper.extras = {{ice.id, 2000}};
  EXPECT_EQ(summary(svc_->Quote(ctx_, owner_, marina_.ID(), skipper)),
            "MAT:skipper_unavailable ORA:no_price GIO:skipper_unavailable ");
  SettingsInput s = Defaults();
  s.skipper_item_id = skipper_item_;
  svc_->PutSettings(ctx_, owner_, marina_.ID(), 0, s);
  // With the skipper item set, ORA is 5000 for the boat, 2 x 1000 for the skipper and 2 x 300 for
  // the extra: 7600. The skipper also lifts the licence requirement of the 40 kW unit.
  std::vector<QuoteOption> with = svc_->Quote(ctx_, owner_, marina_.ID(), skipper);
  EXPECT_EQ(summary(with), "ORA:7600 MAT:skipper_unavailable GIO:skipper_unavailable ");
  EXPECT_FALSE(with[0].snapshot.licence_required);
  EXPECT_TRUE(with[0].snapshot.with_skipper);

  // Slots 16 to 38 are 22 slots or eleven hours, so ORA is 11 x 2500 = 27500 beside the flat day
  // price of 30000.
  QuoteInput whole = q;
  whole.range = {{day, 16}, {day, 38}};
  EXPECT_EQ(summary(svc_->Quote(ctx_, owner_, marina_.ID(), whole)),
            "ORA:27500 GIO:30000 MAT:formula_range_mismatch ");

  struct Refusal {
    const char* name;
    QuoteInput in;
    std::string outcome;
  };
  // A bad unit, range, customer or extra refuses the whole quote with an error, unlike a formula
  // that does not fit, which is listed with its problem. The amount of 20000 exceeds the extra's
  // default maximum of 10000.
  const Refusal refusals[] = {
      {"no unit", {.range = q.range}, "unit_id:required"},
      {"bad range", {.unit_id = unit.unit.id, .range = {{day, 30}, {day, 30}}}, "end:invalid"},
      {"unknown customer before extras",
       {.unit_id = unit.unit.id, .range = q.range, .extras = {{store::NewID(), 0}},
        .customer_id = store::NewID()},
       "customer_id:not_found"},
      {"unknown extra", {.unit_id = unit.unit.id, .range = q.range, .extras = {{store::NewID(), 0}}},
       "extras.extra_id:not_found"},
      {"too many", {.unit_id = unit.unit.id, .range = q.range, .extras = {{ice.id, 20000}}},
       "extras.qty_milli:out_of_range"},
      {"unknown formula", {.unit_id = unit.unit.id, .range = q.range, .formula_id = store::NewID()},
       "auth: not found"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Outcome([&] { svc_->Quote(ctx_, owner_, marina_.ID(), r.in); }), r.outcome) << r.name;
  }

  // Named by id, a formula outside the unit's categories is listed as a mismatch; a unit in
  // maintenance lists every formula as not bookable.
  std::vector<store::RentalFormula> all = svc_->ListFormulas(ctx_, owner_, marina_.ID(), std::nullopt);
  auto vela = std::find_if(all.begin(), all.end(), [](auto& f) { return f.code == "VELA"; });
  // Uses the whole-day range, which the day formula GIO accepts, so that the mismatch reported for
  // VELA can come only from its categories.
  QuoteInput named = whole;
  named.formula_id = vela->id;
  EXPECT_EQ(summary(svc_->Quote(ctx_, owner_, marina_.ID(), named)), "VELA:formula_range_mismatch ");
  svc_->UpdateUnit(ctx_, owner_, marina_.ID(), unit.unit.id, 1, {.status = "maintenance"});
  EXPECT_EQ(summary(svc_->Quote(ctx_, owner_, marina_.ID(), q)),
            "MAT:unit_not_bookable ORA:unit_not_bookable GIO:unit_not_bookable ");

  // The reservation pricer prices in the caller's transaction.
  auto forms = svc_->ListFormulas(ctx_, owner_, marina_.ID(), true);
  auto ora = std::find_if(forms.begin(), forms.end(), [](auto& f) { return f.code == "ORA"; });
  // The unit is still in maintenance at this point and the snapshot is priced all the same: the
  // status stops a quote but not SnapshotTx. It also takes a scope instead of a principal, so
  // authorisation is left to the caller.
  price::Snapshot snap = db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    return svc_->SnapshotTx(cx, tx, marina_,
                            {.unit_id = unit.unit.id, .formula_id = ora->id, .range = q.range});
  });
  EXPECT_EQ(snap.Total().value(), 5000);
  EXPECT_EQ(snap.slots, 4);
}

// Tests written with TEST_P run only once their suite is instantiated with parameters; without
// this line the cases above would not be run.
VORLO_DB_SUITE(RentalFleetTest);

}  // namespace
}  // namespace vorlo::rental::fleet
