/*
 * Runs the charter operations of the contract service against a real database, from fleets through
 * charter creation to rotation. The fixture prepares an active seasonal price list and three
 * boats; each test then builds a fleet, places boats on berths and compares the returned records
 * with literal values. Refusals are compared as lists of texts, either field/code pairs or one
 * error message, and row counts show that a refused creation left nothing behind. Versions are
 * passed as literal numbers, so the calls inside a test depend on their order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/auth/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "store/charter.h"
#include "store/customers.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

calendar::Date CHD(std::string_view s) { return calendar::Parse(s); }

// The boats keep the order of their names: index 0 is Alfa, 1 is Beta and 2 is Gamma. None is in a
// fleet until a test puts it there, and the base fixture's vessel_ is a further boat that serves
// as an outsider.
class CharterTest : public testing::ContractFixture {
 protected:
  // The base set-up has to run first, since the rows below need its marina and clock time.
  void SetUp() override {
    ContractFixture::SetUp();
    ActivateSeasonal();
    for (std::string_view name : {"Alfa", "Beta", "Gamma"}) {
      store::Vessel v;
      v.id = store::NewID();
      v.marina_id = marina_.ID();
      v.name = std::string(name);
      v.hull_type = "other";
      v.loa_cm = 900;
      v.beam_cm = 300;
      v.dimensions_source = "declared";
      v.engines = store::JSON("[]");
      v.created_at = v.updated_at = now_;
      store::InsertVessel(ctx_, db(), v);
      boats_.push_back(v.id);
    }
  }

  // A seasonal list of 1,000.00 a season, April to October 2025.
  void ActivateSeasonal() {
    // The rows build on each other: the item points to this revenue class, and the price list
    // below points to the item.
    std::string rc = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO revenue_classes (id, marina_id, code, name, created_at, updated_at) "
              "VALUES (?, ?, 'sea', '{\"it\":\"Stagionali\"}', ?, ?)",
              {rc, marina_.ID(), now_, now_});
    std::string item = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO items (id, marina_id, code, name, item_type, unit, vat_rate_bp, "
              "revenue_class_id, created_at, updated_at) VALUES (?, ?, 'SEASON', "
              "'{\"it\":\"Stagionale\"}', 'berth_fee', 'season', 2200, ?, ?, ?)",
              {item, marina_.ID(), rc, now_, now_});
    pricelist::Document d = prices_->Create(
        ctx_, owner_, marina_.ID(),
        {"SEA", {"Stagionale", std::nullopt}, CHD("2025-01-01"), CHD("2025-12-31"), {"seasonal"}});
    // Saving takes the complete document, so the created one is copied field by field and only the
    // settings and the rule are changed.
    pricelist::SaveRequest r{d.code,     d.name,           d.valid_from,
                             d.valid_to, d.contract_types, d.settings,
                             d.periods,  d.bands,          d.rules};
    // The list's main item for seasonal contracts is the same item the rule below prices; the two
    // must agree for a charter, whose term is seasonal, to find its price.
    r.settings.primary_items["seasonal"] = item;
    // The window covers every July and August stay used in the tests.
    r.settings.season_window = pricing::DateRange{CHD("2025-04-01"), CHD("2025-10-31")};
    pricing::Rule rule;
    rule.stage = "base";
    rule.name = "Notte";
    rule.item_id = item;
    rule.basis = "flat";
    rule.unit = "season";
    rule.amount_cents = money::Cents(100000);
    r.rules.push_back({rule, std::nullopt, "season"});
    auto saved = prices_->Save(ctx_, owner_, marina_.ID(), d.id, d.version, r);
    // Activation takes the version the save returned, not the one from creation, which the save
    // has made stale.
    prices_->Activate(ctx_, &owner_, marina_.ID(), d.id, saved.document.version, {});
  }

  Fleet NewFleet(std::vector<std::string> vessels, std::string name = "Vela Blu") {
    return svc_->CreateCharterFleet(ctx_, &owner_, marina_.ID(), customer_, name,
                                    std::move(vessels));
  }

  // Both arguments are indexes, into the harbour's berths and into boats_. The target's nights
  // stay unset, because the service fills in the whole stay.
  CharterPlacementInput Place(int berth, int boat) {
    CharterPlacementInput pl;
    pl.target.resource_type = "berth";
    pl.target.resource_id = harbour_.berths[berth];
    pl.vessel_id = boats_[boat];
    return pl;
  }

  // A valid charter that tests bend to their needs: seven nights, 1 to 7 July, with Alfa and Beta
  // on the first two berths and Saturday as changeover day. activate stays false, so the result is
  // a draft with holds unless a test sets it.
  CharterInput Input(const Fleet& f, std::string mode = "per_berth") {
    CharterInput in;
    in.fleet_id = f.row.id;
    in.starts_on = CHD("2025-07-01");
    in.ends_on = CHD("2025-07-08");
    in.placements = {Place(0, 0), Place(1, 1)};
    in.pricing_mode = std::move(mode);
    in.changeover_weekday = 6;
    return in;
  }

  // Marks inactive members with " off", so one comparison checks the order, the membership and the
  // state together.
  std::vector<std::string> Members(const Fleet& f) {
    std::vector<std::string> out;
    for (const auto& m : f.vessels) out.push_back(m.vessel_id + (m.active ? "" : " off"));
    return out;
  }

  // Picks the newest entry by its time, so a test that writes the same action twice must advance
  // the clock in between, or the two entries tie. An entry must exist, as the row is read without
  // a check.
  nlohmann::json LastAudit(std::string_view action) {
    auto row = db().QueryRow(
        ctx_, "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at DESC LIMIT 1",
        {std::string(action)});
    return nlohmann::json::parse(row->Text(0));
  }

  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, std::string(sql), {})->Int(0); }

  std::vector<std::string> boats_;
};
VORLO_DB_SUITE(CharterTest);

TEST_P(CharterTest, FleetInputIsCheckedBeforeAnythingIsRead) {
  // An empty customer stands for the fixture's customer. want holds one text per field error, in
  // the order reported, or the single message of another error.
  struct Case {
    std::string name;
    std::string customer;
    std::string fleet_name;
    std::vector<std::string> vessels;
    std::vector<std::string> want;
  };
  // Well formed but belonging to no vessel, so it passes the format check and fails only when it
  // is looked up. The 201 copies of it give just too_many, which shows that an oversized list is
  // not also searched for repeats. In {a, a, "x"} the second a and the x give one error each.
  const std::string a = store::NewID();
  const std::vector<Case> cases = {
      {"spaces only", "", "   ", {}, {"name/invalid"}},
      {"121 characters", "", std::string(121, 'n'), {}, {"name/invalid"}},
      {"201 vessels", "", "F", std::vector<std::string>(201, a), {"vessel_ids/too_many"}},
      {"repeated and malformed", "", "F", {a, a, "x"}, {"vessel_ids/invalid", "vessel_ids/invalid"}},
      {"customer no UUID", "c-1", "F", {}, {"customer_id/invalid"}},
      {"unknown customer", store::NewID(), "F", {}, {"auth: not found"}},
      {"unknown vessel", "", "F", {a}, {"auth: not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal([&] {
                svc_->CreateCharterFleet(ctx_, &owner_, marina_.ID(),
                                         c.customer.empty() ? customer_ : c.customer, c.fleet_name,
                                         c.vessels);
              }),
              c.want);
  }
  // The cases that fail only at a lookup must not leave a fleet row either.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charter_fleets"), 0);
}

TEST_P(CharterTest, AVesselIsActiveInOneFleetAndKeepsItsRow) {
  // 123 characters with the spaces, 120 without: the limit applies to the trimmed name, which is
  // also what is stored.
  Fleet a = NewFleet({boats_[0], boats_[1]}, "  " + std::string(120, 'A') + " ");
  EXPECT_EQ(a.row.name, std::string(120, 'A'));
  EXPECT_EQ(Members(a), (std::vector<std::string>{boats_[0], boats_[1]}));
  EXPECT_EQ(a.customer.name, "Rossi Anna");
  EXPECT_EQ(a.names.at(boats_[1]).name, "Beta");
  EXPECT_EQ(LastAudit("fleet.create"),
            nlohmann::json({{"vessel_ids", {boats_[0], boats_[1]}}}));
  // Kept to prove later that a returning vessel gets its old membership row back and not a second
  // one.
  const std::string beta_row = a.vessels[1].id;

  // Beta is active in A: B is refused whole.
  EXPECT_EQ(Refusal([&] { NewFleet({boats_[2], boats_[1]}, "B"); }),
            std::vector<std::string>{"contract: vessel in another fleet"});
  // Gamma was free, yet it is not taken alone: one refused vessel stops the whole fleet.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM charter_fleets"), 1);

  // Beta leaves A and comes back in its own row, before Gamma.
  auto update = [&](int64_t version, FleetPatch patch) {
    clock_.Advance(std::chrono::seconds(1));  // orders the audit entries
    return svc_->UpdateCharterFleet(ctx_, &owner_, marina_.ID(), a.row.id, version, patch);
  };
  // A new fleet has version 1 and each successful update adds one, which is why the calls below
  // pass 2, 3 and 4.
  Fleet a2 = update(1, {.vessel_ids = std::vector<std::string>{boats_[0]}});
  EXPECT_EQ(Members(a2), (std::vector<std::string>{boats_[0], boats_[1] + " off"}));
  // Given as Gamma, Beta, Alfa but answered as Alfa, Beta, Gamma: members come in the order their
  // rows were created, not in the order of the request.
  Fleet a3 = update(2, {.vessel_ids = std::vector<std::string>{boats_[2], boats_[1], boats_[0]}});
  EXPECT_EQ(Members(a3), (std::vector<std::string>{boats_[0], boats_[1], boats_[2]}));
  EXPECT_EQ(a3.vessels[1].id, beta_row);

  // Gamma leaves A, so B may take it; A taking Gamma back is refused and A stays as it was.
  Fleet a4 = update(3, {.vessel_ids = std::vector<std::string>{boats_[0], boats_[1]}});
  Fleet b = NewFleet({boats_[2]}, "B");
  EXPECT_EQ(Members(b), std::vector<std::string>{boats_[2]});
  // The patch also carries a new name, so comparing the whole row afterwards shows that neither
  // the name nor the version was saved when the vessel was refused.
  EXPECT_EQ(Refusal([&] {
              update(4, {.name = "Nuovo", .vessel_ids = std::vector<std::string>{boats_[2]}});
            }),
            std::vector<std::string>{"contract: vessel in another fleet"});
  Fleet still = svc_->GetCharterFleet(ctx_, &owner_, marina_.ID(), a.row.id);
  EXPECT_EQ(still.row, a4.row);
  EXPECT_EQ(Members(still), Members(a4));

  // An empty patch raises the version; a stale one is refused.
  Fleet a5 = update(4, {});
  EXPECT_EQ(a5.row.version, 5);
  // null means the list was absent from the patch; an empty list would instead have emptied the
  // fleet.
  EXPECT_EQ(LastAudit("fleet.update"), nlohmann::json::parse(R"({"vessel_ids":null,"renamed":false})"));
  EXPECT_EQ(Refusal([&] { update(4, {.name = "X"}); }),
            std::vector<std::string>{"contract: version mismatch"});
  // Both the version and the name are wrong here, and only the name is reported: the input is
  // checked before the version.
  EXPECT_EQ(Refusal([&] { update(0, {.name = " "}); }), std::vector<std::string>{"name/invalid"});

  // Lists by name; another customer has none; without customers.read no name.
  std::vector<Fleet> all = svc_->ListCharterFleets(ctx_, &owner_, marina_.ID(), "");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].row.id, a.row.id);
  EXPECT_EQ(svc_->ListCharterFleets(ctx_, &owner_, marina_.ID(), store::NewID()).size(), 0u);
  // This key has no role and only the scope to read contracts. It still gets the fleet and the
  // customer's id, but the name stays empty.
  auth::Principal key{.kind = "api_key", .api_key_id = "k-1",
                      .grants = {{org_id_, marina_.ID(), auth::Role::kNone}},
                      .scopes = {auth::Permission::kContractsRead}};
  Fleet hidden = svc_->GetCharterFleet(ctx_, &key, marina_.ID(), b.row.id);
  EXPECT_EQ(hidden.customer.id, customer_);
  EXPECT_EQ(hidden.customer.name, "");
}

// Each case changes one valid input, so the listed errors come from that change alone. Field
// errors are collected, so a case with several faults expects them all in the order they are
// checked.
TEST_P(CharterTest, CreationRefusesBadInput) {
  Fleet f = NewFleet({boats_[0], boats_[1], boats_[2]});
  struct Case {
    std::string name;
    std::function<void(CharterInput&)> edit;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"no placements, weekday 0, mode",
       [](CharterInput& in) {
         // Three unrelated fields go wrong at once; weekday 0 lies just below the ISO range of 1
         // to 7 and is also the struct's default, so a caller who leaves it out is refused.
         in.placements.clear();
         in.changeover_weekday = 0;
         in.pricing_mode = "per_night";
       },
       {"placements/required", "changeover_weekday/invalid", "pricing_mode/invalid"}},
      {"weekday 8", [](CharterInput& in) { in.changeover_weekday = 8; },
       {"changeover_weekday/invalid"}},
      {"flat without reason",
       [](CharterInput& in) {
         in.pricing_mode = "flat";
         in.flat_cents = 100;
         // Only spaces count as no reason, and the missing reason is reported under flat_cents
         // although the amount itself is set.
         in.flat_reason = "  ";
       },
       {"flat_cents/required"}},
      {"401 nights", [](CharterInput& in) { in.ends_on = in.starts_on.AddDays(401); },
       {"ends_on/too_long"}},
      {"101 placements and 201 out nights",
       [&](CharterInput& in) {
         // Both lists are one over their limits of 100 and 200. Their entries are repeated or
         // blank, yet only the counts are reported.
         in.placements.assign(101, Place(0, 0));
         in.out_nights.assign(201, OutNight{});
       },
       {"placements/too_many", "out_nights/too_many"}},
      {"bad target",
       [](CharterInput& in) {
         // Indexes in the error paths start at 0, so this is the second placement; its single
         // target is reported as target[0]. A berth target takes no coordinates, so x is refused
         // as well.
         in.placements[1].target.resource_id = "b";
         in.placements[1].target.x = 10;
       },
       {"placements[1].target[0].resource_id/invalid", "placements[1].target[0].x_cm/not_allowed"}},
      {"inactive or foreign vessel",
       [](CharterInput& in) { in.placements[0].vessel_id = store::NewID(); },
       {"contract: vessel not in fleet"}},
      {"fleet no UUID", [](CharterInput& in) { in.fleet_id = "f"; }, {"auth: not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's change can't reach the next.
    CharterInput in = Input(f);
    c.edit(in);
    EXPECT_EQ(Refusal([&] { svc_->CreateCharter(ctx_, &owner_, marina_.ID(), in); }), c.want);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts"), 0);
}

// Creates one charter per pricing mode from the same fleet, each on its own nights so that they
// don't compete for the berths, and ends with one that does.
TEST_P(CharterTest, ThreePricingModes) {
  // Gamma is an active member not placed; it only counts per vessel.
  Fleet f = NewFleet({boats_[0], boats_[1], boats_[2]});
  Detail berth = svc_->CreateCharter(ctx_, &owner_, marina_.ID(), Input(f, "per_berth"));
  ASSERT_GT(berth.row.total_cents, 0);
  // Two placements at the same price make an even total, so half of it is exactly one berth's
  // price; the per-vessel check below relies on that.
  EXPECT_EQ(berth.row.total_cents % 2, 0);
  EXPECT_EQ(berth.row.kind, "charter");
  EXPECT_EQ(berth.row.term, "seasonal");
  EXPECT_EQ(berth.row.status, "draft");
  EXPECT_TRUE(berth.row.charter);
  EXPECT_EQ(berth.row.customer_id, customer_);
  // The contract row has room for one vessel and carries that of the first placement.
  EXPECT_EQ(berth.row.vessel_id, boats_[0]);
  EXPECT_EQ(berth.code.substr(0, 4), "CHR-");
  ASSERT_TRUE(berth.charter);
  EXPECT_EQ(berth.charter->pricing_mode, "per_berth");
  EXPECT_EQ(berth.charter->changeover_weekday, 6);
  EXPECT_EQ(berth.fleet_name, "Vela Blu");
  std::optional<store::CharterContract> info =
      svc_->CharterInfo(ctx_, &owner_, marina_.ID(), berth.row.id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->fleet_id, f.row.id);
  // An unknown contract gives an empty answer here, not the error that other calls raise.
  EXPECT_EQ(svc_->CharterInfo(ctx_, &owner_, marina_.ID(), store::NewID()), std::nullopt);
  ASSERT_EQ(berth.allocations.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const store::Allocation& a = berth.allocations[k];
    EXPECT_EQ(a.vessel_id, boats_[k]);
    EXPECT_EQ(a.kind, "hold");
    // A draft only holds its berths, for seven days from creation. The clock has not moved yet, so
    // now_ is still the creation time.
    EXPECT_EQ(a.expires_at, now_ + std::chrono::hours(24 * 7));
    EXPECT_EQ(a.first_night, CHD("2025-07-01"));
    // ends_on is 8 July and exclusive, so the last night is the 7th.
    EXPECT_EQ(a.last_night, CHD("2025-07-07"));
  }
  nlohmann::json diff = LastAudit("charter.create");
  EXPECT_EQ(diff["pricing_mode"], "per_berth");
  EXPECT_EQ(diff["total_cents"], berth.row.total_cents);
  // The key is left out outside flat mode, not written as false.
  EXPECT_FALSE(diff.contains("flat_reason_set"));

  // The same stay a week later, priced per vessel: Gamma adds one more berth's price.
  CharterInput later = Input(f, "per_vessel");
  // Starts on the day the first charter leaves. Its holds end with the night of the 7th, so the
  // same berths are free.
  later.starts_on = CHD("2025-07-08");
  later.ends_on = CHD("2025-07-15");
  later.activate = true;
  clock_.Advance(std::chrono::seconds(1));
  Detail vessel = svc_->CreateCharter(ctx_, &owner_, marina_.ID(), later);
  // Two berths cost twice one price; three active members cost three times it, though only two of
  // them are placed.
  EXPECT_EQ(vessel.row.total_cents, berth.row.total_cents / 2 * 3);
  EXPECT_EQ(vessel.row.status, "active");
  // Activating at creation counts as signed on paper, and the allocations are then firm ones of
  // kind contract instead of holds.
  EXPECT_TRUE(vessel.row.signed_on_paper);
  EXPECT_EQ(vessel.allocations[0].kind, "contract");

  // Flat: zero is accepted and nothing is priced; the reason is only marked as given.
  CharterInput flat = Input(f, "flat");
  flat.starts_on = CHD("2025-08-01");
  flat.ends_on = CHD("2025-08-03");
  // A zero that is set differs from an absent amount, which flat mode would refuse.
  flat.flat_cents = 0;
  flat.flat_reason = "  accordo quadro ";
  flat.out_nights = {{CHD("2025-08-01"), CHD("2025-08-02"), harbour_.berths[0]}};
  clock_.Advance(std::chrono::seconds(1));
  Detail fl = svc_->CreateCharter(ctx_, &owner_, marina_.ID(), flat);
  EXPECT_EQ(fl.row.total_cents, 0);
  EXPECT_EQ(nlohmann::json::parse(fl.charter->out_nights.bytes()),
            nlohmann::json::parse(R"([{"from":"2025-08-01","to":"2025-08-02","berth_id":")" +
                                  harbour_.berths[0] + R"("}])"));
  diff = LastAudit("charter.create");
  EXPECT_EQ(diff["flat_reason_set"], true);
  EXPECT_EQ(diff["flat_by_user_id"], user_id_);
  // Reads every audit entry, not just the last, because the text of the reason must not appear in
  // any of them.
  for (const store::Row& row : db().Query(ctx_, "SELECT diff FROM audit_log", {})) {
    EXPECT_EQ(row.Text(0).find("accordo"), std::string::npos);
  }

  // A berth already taken rolls the whole charter back.
  size_t before = static_cast<size_t>(Count("SELECT COUNT(*) FROM contracts"));
  // These are the nights the first draft still holds. Any refusal will do, since the point is the
  // unchanged number of contracts afterwards.
  EXPECT_NE(Refusal([&] { svc_->CreateCharter(ctx_, &owner_, marina_.ID(), Input(f)); }),
            std::vector<std::string>{"<no error>"});
  EXPECT_EQ(static_cast<size_t>(Count("SELECT COUNT(*) FROM contracts")), before);
}

// One activated charter goes through a chain of rotations, each passing the version the one before
// left behind: 1, 2, then 3.
TEST_P(CharterTest, RotationMovesLinesFromANight) {
  Fleet f = NewFleet({boats_[0], boats_[1], boats_[2]});
  CharterInput in = Input(f);
  in.activate = true;
  Detail d = svc_->CreateCharter(ctx_, &owner_, marina_.ID(), in);
  const std::string line1 = d.lines[0].id, line2 = d.lines[1].id;
  // An empty night stands for a date that was not given; it becomes the zero date, which the
  // service reports as required.
  auto rotate = [&](int64_t version, std::string_view night,
                    std::vector<RotationAssignment> as) {
    clock_.Advance(std::chrono::seconds(1));  // orders the audit entries
    calendar::Date from = night.empty() ? calendar::Date() : CHD(night);
    return svc_->RotateCharter(ctx_, &owner_, marina_.ID(), d.row.id, version, from, as);
  };
  // Lists the active pieces of one line as "vessel first..last". Cancelled allocations stay in the
  // detail and are skipped here; sorting makes the result independent of the order in which they
  // were read.
  auto active_on = [](const Detail& x, const std::string& line) {
    std::vector<std::string> out;
    for (const store::Allocation& a : x.allocations) {
      if (a.contract_line_id == line && a.status == "active") {
        out.push_back(a.vessel_id + " " + a.first_night.String() + ".." + a.last_night.String());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };

  struct Case {
    std::string name;
    std::string night;
    std::vector<RotationAssignment> as;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"no assignment", "2025-07-04", {}, {"assignments/invalid"}},
      {"departure day", "2025-07-08", {{line1, boats_[2]}}, {"from_night/outside_contract"}},
      {"before the stay", "2025-06-30", {{line1, boats_[2]}}, {"from_night/outside_contract"}},
      {"not in fleet", "2025-07-04", {{line1, vessel_}}, {"contract: vessel not in fleet"}},
      {"unknown line", "2025-07-04", {{store::NewID(), boats_[2]}},
       {"assignments.line_id/invalid"}},
  };
  // Each case passes version 1 and so does the first successful rotation after them, which shows
  // that a refused one does not raise the version.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal([&] { rotate(1, c.night, c.as); }), c.want);
  }
  EXPECT_EQ(Refusal([&] { rotate(1, "", {{line1, boats_[2]}}); }),
            std::vector<std::string>{"from_night/required"});

  // Gamma takes line 1 from the 4th; Beta stays on line 2.
  Detail r1 = rotate(1, "2025-07-04", {{line1, boats_[2]}, {line2, boats_[1]}});
  EXPECT_EQ(r1.row.version, 2);
  EXPECT_EQ(r1.row.total_cents, d.row.total_cents);
  // The contract row keeps the vessel it was created with, even though Gamma now has the first
  // line from the 4th.
  EXPECT_EQ(r1.row.vessel_id, boats_[0]);
  EXPECT_EQ(active_on(r1, line1),
            (std::vector<std::string>{boats_[0] + " 2025-07-01..2025-07-03",
                                      boats_[2] + " 2025-07-04..2025-07-07"}));
  EXPECT_EQ(active_on(r1, line2), std::vector<std::string>{boats_[1] + " 2025-07-01..2025-07-07"});
  nlohmann::json diff = LastAudit("charter.rotate");
  EXPECT_EQ(diff["from_night"], "2025-07-04");
  EXPECT_EQ(diff["truncated"].size(), 1u);
  EXPECT_EQ(diff["allocated"].size(), 1u);
  EXPECT_EQ(Refusal([&] { rotate(1, "2025-07-05", {{line1, boats_[0]}}); }),
            std::vector<std::string>{"contract: version mismatch"});

  // Alfa back from the first night: its own piece stays, Gamma's is cancelled and replaced.
  Detail r2 = rotate(2, "2025-07-01", {{line1, boats_[0]}});
  // Two adjoining pieces with the same vessel stay separate; a rotation does not join them.
  EXPECT_EQ(active_on(r2, line1),
            (std::vector<std::string>{boats_[0] + " 2025-07-01..2025-07-03",
                                      boats_[0] + " 2025-07-04..2025-07-07"}));
  diff = LastAudit("charter.rotate");
  // A cancelled allocation is listed under truncated too, so the key covers every allocation the
  // rotation ended early or cancelled.
  EXPECT_EQ(diff["truncated"].size(), 1u);

  // Naming the vessels already on the lines changes nothing but the version.
  Detail r3 = rotate(3, "2025-07-07", {{line2, boats_[1]}});
  EXPECT_EQ(r3.row.version, 4);
  EXPECT_EQ(LastAudit("charter.rotate"),
            nlohmann::json::parse(R"({"from_night":"2025-07-07","truncated":[],"allocated":[]})"));

  // A mooring contract is no charter.
  EXPECT_EQ(Refusal([&] {
              svc_->RotateCharter(ctx_, &owner_, marina_.ID(), store::NewID(), 0,
                                  CHD("2025-07-04"), {{line1, boats_[2]}});
            }),
            std::vector<std::string>{"auth: not found"});
}

}  // namespace
}  // namespace vorlo::contract
