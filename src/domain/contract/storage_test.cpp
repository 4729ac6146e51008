// Dry-storage contracts on both engines: the rules of their details, the arrival day, the
// preparation with its field errors, the creation with its details row and the update of the
// details under their version.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "domain/contract/storage.h"
#include "store/storage.h"

namespace vorlo::contract {
namespace {

// Checks dry storage on two levels: the free rule functions on plain values, and the Service
// methods against a database through the StorageTest fixture. The fixture activates one storage
// price list and offers a valid input, which the tests either spoil field by field or carry
// through preparation, creation and updates. Refusals are compared as lists of strings,
// "field/code" for field errors and the message for others, so the order in which the code adds
// its errors is checked too.
calendar::Date StD(std::string_view s) { return calendar::Parse(s); }

// Keeps the order in which the errors were added, so the expected lists have to name them in that
// order.
std::vector<std::string> StorageCodes(const auth::ValidationError& v) {
  std::vector<std::string> out;
  for (const auto& f : v.fields) out.push_back(f.field + "/" + f.code);
  return out;
}

TEST(StorageRulesTest, DetailsAndDates) {
  struct Case {
    std::string name;
    StorageDetailsInput in;
    std::vector<std::string> want;
  };
  const calendar::Date start = StD("2025-07-01"), end = StD("2025-09-01");
  // The values sit right at the limits: 501 runes is one over the 500 allowed, "edges" uses the
  // first and last day of the period, and "outside" lies one day beyond each. The empty input
  // fails on its support alone, because the owner has a default and the days are optional.
  std::vector<Case> cases = {
      {"plain", {.support = "cradle"}, {}},
      {"no support", {}, {"support/invalid"}},
      {"owner", {.support = "rack", .support_owner = "friend"}, {"support_owner/invalid"}},
      {"notes", {.support = "none", .notes_handling = std::string(501, 'x')},
       {"notes_handling/too_long"}},
      {"equal days",
       {.support = "trailer", .haul_out_on = StD("2025-07-05"), .launch_on = StD("2025-07-05")},
       {}},
      {"edges", {.support = "trailer", .haul_out_on = start, .launch_on = end}, {}},
      {"outside",
       {.support = "trailer", .haul_out_on = StD("2025-06-30"), .launch_on = StD("2025-09-02")},
       {"haul_out_on/out_of_period", "launch_on/out_of_period"}},
      {"launch first",
       {.support = "trailer", .haul_out_on = StD("2025-08-01"), .launch_on = StD("2025-07-20")},
       {"launch_on/before_haul_out"}},
  };
  // The cases are taken by mutable reference because CheckStorageDetails normalises its input in
  // place.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth::ValidationError v;
    CheckStorageDetails(v, c.in, start, end);
    EXPECT_EQ(StorageCodes(v), c.want);
  }
  StorageDetailsInput trimmed{.support = "none", .notes_handling = "  gently \n"};
  auth::ValidationError v;
  CheckStorageDetails(v, trimmed, start, end);
  EXPECT_EQ(trimmed.notes_handling, "gently");
  EXPECT_EQ(trimmed.support_owner, "own");

  // Goes through the outcomes in turn: no details row, a day inside the period, a day before the
  // start and the end day itself, which is pulled back to the last night.
  store::StorageContractDetails d;
  EXPECT_EQ(StorageArrivalOn(nullptr, start, end), start);
  d.haul_out_on = StD("2025-07-10");
  EXPECT_EQ(StorageArrivalOn(&d, start, end), StD("2025-07-10"));
  d.haul_out_on = StD("2025-06-01");
  EXPECT_EQ(StorageArrivalOn(&d, start, end), start);
  d.haul_out_on = end;
  EXPECT_EQ(StorageArrivalOn(&d, start, end), StD("2025-08-31"));
}

class StorageTest : public testing::ContractFixture {
 protected:
  void SetUp() override {
    ContractFixture::SetUp();
    // The list must be of type "storage", the contract type PrepareStorage puts in its price
    // request. It is set up without a season window, which the seasonal case further down depends
    // on.
    ActivateList({.class_code = "dry",
                  .class_name = "Rimessaggio",
                  .item_code = "DRY",
                  .item_name = "Rimessaggio",
                  .list_code = "DRY",
                  .list_name = "Rimessaggio",
                  .contract_type = "storage",
                  .unit = "month",
                  .amount_cents = 1000});
  }

  // A valid request whose gaps are used later: the blanks around the notes show the trimming, and
  // the missing launch day becomes the null side of an audit pair. The contract is not activated,
  // so it is created as a draft.
  StorageInput Input() {
    StorageInput in;
    in.term = "period";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = StD("2025-07-01");
    in.ends_on = StD("2025-09-01");
    in.placement = Segment{.resource_type = "dynamic_area",
                           .resource_id = harbour_.area,
                           .x = 0,
                           .y = 0,
                           .rotation_dd = 0};
    in.details = {.support = "cradle",
                  .support_owner = "marina",
                  .haul_out_on = StD("2025-07-02"),
                  .notes_handling = " keel blocks "};
    return in;
  }

  Who Owner() { return Who{.principal = owner_}; }
};

// Carries one contract through its versions: refused while unprepared, created at version 1,
// changed to 2, left at 2 by two refusals and changed to 3.
TEST_P(StorageTest, CreatedThenItsDetailsChangedUnderTheirVersion) {
  StorageInput in = Input();
  EXPECT_EQ(Refusal([&] {
              db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
                svc_->CreateStorageTx(c, tx, marina_, Owner(), in);
              });
            }),
            std::vector<std::string>{"contract: storage input not prepared"});

  svc_->PrepareStorage(ctx_, &owner_, marina_.ID(), org_id_, in);
  // An assertion that stops the test, because the next line dereferences the prepared value.
  ASSERT_TRUE(in.prepared);
  EXPECT_EQ(in.prepared->ends_on, StD("2025-09-01"));
  EXPECT_EQ(in.placement.last, StD("2025-08-31"));
  Detail made = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->CreateStorageTx(c, tx, marina_, Owner(), in);
  });
  EXPECT_EQ(made.row.kind, "storage");
  EXPECT_EQ(made.row.status, "draft");
  EXPECT_FALSE(made.code.empty());
  const std::string id = made.row.id;

  store::StorageContractDetails d = store::GetStorageDetails(ctx_, db(), marina_, id);
  EXPECT_EQ(d.support, "cradle");
  EXPECT_EQ(d.support_owner, "marina");
  EXPECT_EQ(d.notes_handling, "keel blocks");
  EXPECT_EQ(d.haul_out_on, StD("2025-07-02"));
  EXPECT_TRUE(d.launch_on.IsZero());
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(svc_->StorageDetail(ctx_, db(), marina_, &owner_, id).row.id, id);
  // A draft already occupies its place, with a single active allocation of kind "hold".
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM allocations WHERE kind = 'hold' AND status = 'active'", {})
                ->Int(0),
            1);

  // Each update runs in a transaction of its own, so a refused one cannot leave work behind for
  // the next.
  auto update = [&](int64_t expected, StorageDetailsPatch patch) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->UpdateStorageDetailsTx(c, tx, marina_, Owner(), id, expected, patch);
    });
  };
  // Sets one day and clears the other in the same patch, so the audit entry shows a change in both
  // directions.
  store::StorageContractDetails u =
      update(1, {.support = "trailer", .launch_on = StD("2025-08-30"), .clear_haul_out = true});
  EXPECT_EQ(u.version, 2);
  EXPECT_EQ(u.support, "trailer");
  EXPECT_TRUE(u.haul_out_on.IsZero());
  EXPECT_EQ(u.launch_on, StD("2025-08-30"));
  EXPECT_EQ(store::GetStorageDetails(ctx_, db(), marina_, id), u);
  auto diff = db().QueryRow(ctx_,
                            "SELECT diff FROM audit_log WHERE action = 'storage.details_update'",
                            {})
                  ->Text(0);
  // Both sides are parsed, so key order and spacing do not matter. The owner appears although it
  // stayed the same, and notes_changed is false because the patch left the notes out.
  EXPECT_EQ(nlohmann::json::parse(diff),
            nlohmann::json::parse(R"({"support":["cradle","trailer"],
              "support_owner":["marina","marina"],"haul_out_on":["2025-07-02",null],
              "launch_on":[null,"2025-08-30"],"notes_changed":false})"));
  // One event in total shows that the update wrote it and the creation added none of this type.
  EXPECT_EQ(db().QueryRow(ctx_,
                          "SELECT COUNT(*) FROM outbox_events WHERE type = 'contract.changed'",
                          {})
                ->Int(0),
            1);

  // A stale version, a day outside the contract and another kind are refused; nothing moves.
  EXPECT_EQ(Refusal([&] { update(1, {.notes_handling = "x"}); }),
            std::vector<std::string>{"contract: version mismatch"});
  // An expected version of 0 gets past the version test, so the refusal comes from the day, one
  // past the end of the contract.
  EXPECT_EQ(Refusal([&] { update(0, {.launch_on = StD("2025-09-02")}); }),
            std::vector<std::string>{"launch_on/out_of_period"});
  EXPECT_EQ(store::GetStorageDetails(ctx_, db(), marina_, id).version, 2);
  EXPECT_EQ(update(0, {.notes_handling = "x"}).version, 3);
}

TEST_P(StorageTest, PreparationCollectsItsFieldErrors) {
  struct Case {
    std::string name;
    std::function<void(StorageInput&)> edit;
    std::vector<std::string> want;
  };
  // "too long" runs 410 nights from 2025-07-01 against a limit of 400. In "parties" the support
  // error comes first because the details are checked before the ids. "unknown vessel" has a
  // well-formed id, passes the field checks and fails afterwards with an error that names no
  // field.
  std::vector<Case> cases = {
      {"term", [](StorageInput& in) { in.term = "weekly"; }, {"term/invalid"}},
      {"no end", [](StorageInput& in) { in.ends_on.reset(); }, {"ends_on/required"}},
      {"seasonal without window",
       [](StorageInput& in) {
         in.term = "seasonal";
         in.ends_on.reset();
       },
       {"ends_on/required"}},
      {"too long", [](StorageInput& in) { in.ends_on = StD("2026-08-15"); },
       {"ends_on/too_long"}},
      {"berth", [](StorageInput& in) { in.placement.resource_type = "berth"; },
       {"area_id/required"}},
      {"cradle", [](StorageInput& in) { in.cradle = StorageCradle{"nope", ""}; },
       {"cradle_resource_id/invalid"}},
      {"parties",
       [](StorageInput& in) {
         in.customer_id.clear();
         in.vessel_id.clear();
         in.details.support = "crate";
       },
       {"support/invalid", "customer_id/required", "vessel_id/required"}},
      {"unknown vessel", [](StorageInput& in) { in.vessel_id = store::NewID(); },
       {"auth: not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh input, since the preparation changes the one it is given.
    StorageInput in = Input();
    c.edit(in);
    EXPECT_EQ(Refusal([&] { svc_->PrepareStorage(ctx_, &owner_, marina_.ID(), org_id_, in); }),
              c.want);
    EXPECT_FALSE(in.prepared);
  }
  // With no end given, the annual default is 2026-07-01, which is 365 nights and within the limit.
  StorageInput annual = Input();
  annual.term = "annual";
  annual.ends_on.reset();
  annual.details.haul_out_on.reset();
  svc_->PrepareStorage(ctx_, &owner_, marina_.ID(), org_id_, annual);
  EXPECT_EQ(annual.prepared->ends_on, StD("2026-07-01"));
  // Holds after the refusals and after the successful run alike: preparing writes no contract.
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM contracts", {})->Int(0), 0);
}

// Tests written with TEST_P run only once their suite is instantiated with parameters.
VORLO_DB_SUITE(StorageTest);

}  // namespace
}  // namespace vorlo::contract
