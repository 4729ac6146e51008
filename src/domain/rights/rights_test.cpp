/*
 * Exercises the creation and reading of rights, from plain checks of shares, errors and titles up
 * to whole calls on a database. The database tests start from a valid input, change one thing and
 * then look at the returned right, the rows, the audit log and the outbox. Their expected dates
 * rest on a clock that stands at 2025-06-15. Within a test the steps build on each other: rights
 * created early occupy berths and are counted later.
 */
#include <gtest/gtest.h>

#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"

namespace vorlo::rights {
namespace {

using testing::D;

TEST(RightsSharesTest, EveryShareFaultIsOneSumErrorWithTheSumGiven) {
  struct Case {
    std::vector<Share> holders;
    bool ok;
    int64_t sum;
  };
  // Four of the refused lists do add up to 1000: the repeated customer, the zero share, 1001 with
  // -1 and the empty customer id. A check of the sum alone would let them through.
  const std::vector<Case> cases = {
      {{{"a", 600}, {"b", 400}}, true, 1000},
      {{{"a", 600}, {"b", 300}}, false, 900},
      {{{"a", 1000}}, true, 1000},
      {{}, false, 0},
      {{{"a", 500}, {"a", 500}}, false, 1000},
      {{{"a", 0}, {"b", 1000}}, false, 1000},
      {{{"a", 1001}, {"b", -1}}, false, 1000},
      {{{"", 1000}}, false, 1000},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    if (k.ok) {
      EXPECT_NO_THROW(Service::CheckShares(k.holders)) << i;
      continue;
    }
    try {
      Service::CheckShares(k.holders);
      // Reached only if nothing was thrown; without it a wrongly accepted list would pass
      // unnoticed.
      ADD_FAILURE() << i << ": accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrSharesInvalid)) << i;
      const auto* s = errors::As<SumError>(e);
      // Asserted rather than expected, because the lines below dereference it.
      ASSERT_NE(s, nullptr) << i;
      EXPECT_EQ(s->SumMillis, k.sum) << i;
      EXPECT_EQ(s->Err, &kErrSharesInvalid);
      EXPECT_EQ(std::string(e.what()),
                "rights: holder shares do not sum to 1000 (sum " + std::to_string(k.sum) + ")");
    }
  }
}

// Callers can match the sentinel with Is when the kind of failure is enough, or take the typed
// error with As to read the issues; both must work on the same error.
TEST(RightsErrorsTest, RequirementsErrorCountsItsIssuesAndIsTheSentinel) {
  Error e = MakeRequirementsError({{"unsettled_fees", "c", {"h1"}, 1200}});
  EXPECT_TRUE(errors::Is(e, kErrRequirementsNotMet));
  EXPECT_EQ(std::string(e.what()), "rights: transfer requirements not met: 1 issue(s)");
  ASSERT_NE(errors::As<RequirementsError>(e), nullptr);
  EXPECT_EQ(errors::As<RequirementsError>(e)->Issues.size(), 1u);
}

TEST(RightsTitleTest, EmptyPartsAreLeftOutAndBadTextDecodesEmpty) {
  EXPECT_EQ(EncodeTitle({}).bytes(), "{}");
  // The notary is left empty, so its key must be missing from the text and still come back empty
  // after the round trip.
  Title t{"Rogito", "12", "", D("2024-03-01")};
  EXPECT_EQ(EncodeTitle(t).bytes(), R"({"deed":"Rogito","number":"12","date":"2024-03-01"})");
  EXPECT_EQ(DecodeTitle(EncodeTitle(t)), t);
  EXPECT_EQ(DecodeTitle(store::JSON("{not json")), Title{});
}

// The empty subclass gives these tests a suite name of their own on top of the shared fixture.
class RightsCreateTest : public testing::RightsTest {};
VORLO_DB_SUITE(RightsCreateTest);

// Follows one harbour through several steps: B1 is taken by the first right, B2 by the second, and
// the later refusal and listing depend on both.
TEST_P(RightsCreateTest, CreatesAnActiveRightAllocatedToTheOwnerFromToday) {
  Right r = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input());
  EXPECT_EQ(r.Status, "active");
  EXPECT_EQ(r.Version, 1);
  EXPECT_EQ(r.BerthCode, "B1");
  EXPECT_EQ(r.Title.Deed, "Rogito");
  ASSERT_EQ(r.Holders.size(), 2u);
  EXPECT_EQ(r.Holders[0], (Holder{a_, "Rossi Anna", 600}));
  EXPECT_EQ(r.Holders[1], (Holder{b_, "Bianchi Bruno", 400}));
  ASSERT_EQ(r.Vessels.size(), 1u);
  EXPECT_EQ(r.Vessels[0].Name, "Aurora");
  EXPECT_TRUE(r.Vessels[0].Primary);
  // The right began before today: only the nights from today on are allocated.
  ASSERT_EQ(r.Allocations.size(), 1u);
  EXPECT_EQ(r.Allocations[0].kind, "owner");
  EXPECT_EQ(r.Allocations[0].first_night, D("2025-06-15"));
  EXPECT_EQ(r.Allocations[0].last_night, D("2030-12-31"));
  EXPECT_EQ(r.Allocations[0].vessel_id, v1_);
  // The right is announced before its allocation, in the order in which CreateRightTx adds them.
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"right.created", "occupancy.allocated"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'right.create'"), 1);

  // A reader without customers.read sees no names; no vessels is allowed, with no vessel on
  // the allocation.
  RightInput bare = Input(1);
  bare.Vessels.clear();
  Right r2 = svc_->CreateRight(ctx_, key_, marina_.ID(), bare);
  EXPECT_EQ(r2.Holders[0].DisplayName, "");
  EXPECT_TRUE(r2.Vessels.empty());
  ASSERT_EQ(r2.Allocations.size(), 1u);
  EXPECT_EQ(r2.Allocations[0].vessel_id, "");
  // The same right shows the name to the owner, so names are looked up for each reader and not
  // stored with the right.
  EXPECT_EQ(svc_->GetRight(ctx_, owner_, marina_.ID(), r2.ID).Holders[0].DisplayName,
            "Rossi Anna");

  // The nights are taken: a second right on B1 fails in the ledger and leaves nothing.
  const int64_t rights = Count("SELECT COUNT(*) FROM berth_rights");
  // CreateRightTx inserts the right before it asks for the nights, so the unchanged count shows
  // that the transaction was rolled back.
  EXPECT_THROW(svc_->CreateRight(ctx_, owner_, marina_.ID(), Input()), Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), rights);

  // A limit of 0 falls back to the default page size; the berth filter must leave only the right
  // on B2.
  RightPage page = svc_->ListRights(ctx_, owner_, marina_.ID(), "", 0, {.BerthID = harbour_.berths[1]});
  ASSERT_EQ(page.Items.size(), 1u);
  EXPECT_EQ(page.Items[0].ID, r2.ID);
  EXPECT_EQ(Fields([&] { svc_->ListRights(ctx_, owner_, marina_.ID(), "", 0, {.Status = "gone"}); }),
            (std::vector<std::string>{"status/invalid"}));
}

// The expected lists are compared whole, so each case also proves that its edit causes no other
// fault.
TEST_P(RightsCreateTest, InputFaultsAreRefusedAndWriteNothing) {
  std::vector<Share> twenty_one;
  // One share of 0 and twenty of 50 add up to 1000. The zero share would be a fault too, but the
  // number of holders is checked first and is the only one reported.
  for (int i = 0; i < 21; ++i) twenty_one.push_back({store::NewID(), i == 0 ? 0 : 50});
  struct Case {
    std::string name;
    std::function<void(RightInput&)> edit;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"kind", [](RightInput& in) { in.Kind = "lease"; }, {"kind/invalid"}},
      {"no end, no concession", [](RightInput& in) { in.ToOn = {}; }, {"to_on/required"}},
      {"end before start and past", [](RightInput& in) { in.ToOn = D("2024-12-31"); },
       {"to_on/before_from_on", "to_on/in_the_past"}},
      {"ended yesterday", [](RightInput& in) { in.ToOn = D("2025-06-14"); }, {"to_on/in_the_past"}},
      {"too many holders", [&](RightInput& in) { in.Holders = twenty_one; }, {"holders/too_many"}},
      {"long deed", [](RightInput& in) { in.Title.Deed = std::string(201, 'x'); },
       {"title.deed/too_long"}},
      {"shares", [](RightInput& in) { in.Holders[1].Millis = 399; },
       {"rights: holder shares do not sum to 1000 (sum 999)"}},
      {"two primaries", [&](RightInput& in) { in.Vessels = {{v1_, true}, {v2_, true}}; },
       {"vessels/primary_not_unique"}},
      {"no primary", [&](RightInput& in) { in.Vessels = {{v1_, false}, {v2_, false}}; },
       {"vessels/primary_required"}},
      {"eleven vessels",
       [&](RightInput& in) {
         // One known vessel and ten made-up ids make eleven. The unknown ids are never looked up,
         // since the count is refused first.
         in.Vessels = {{v1_, true}};
         for (int i = 0; i < 10; ++i) in.Vessels.push_back({store::NewID(), false});
       },
       {"vessels/too_many"}},
      {"malformed vessel", [](RightInput& in) { in.Vessels = {{"nope", true}}; },
       {"store: not found"}},
      {"unknown customer", [](RightInput& in) { in.Holders = {{store::NewID(), 1000}}; },
       {"store: not found"}},
      {"malformed customer", [](RightInput& in) { in.Holders = {{"x", 1000}}; },
       {"store: not found"}},
      {"unknown berth", [](RightInput& in) { in.BerthID = store::NewID(); }, {"store: not found"}},
  };
  // Each case edits a fresh input, so no fault carries over to the next.
  for (const Case& k : cases) {
    RightInput in = Input();
    k.edit(in);
    EXPECT_EQ(Fields([&] { svc_->CreateRight(ctx_, owner_, marina_.ID(), in); }), k.want) << k.name;
  }
  // Counted once after all cases, as a single row left by one of them would show here.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations"), 0);
  EXPECT_TRUE(EventTypes().empty());

  // A fit override needs occupancy.override_fit, checked before anything is read.
  RightInput over = Input();
  // Any text that isn't empty asks for the override. The key passes the check for managing rights
  // and fails on this second one.
  over.FitOverride = "owner's boat";
  EXPECT_EQ(Fields([&] { svc_->CreateRight(ctx_, key_, marina_.ID(), over); }),
            (std::vector<std::string>{"auth: forbidden"}));
}

TEST_P(RightsCreateTest, WithoutAnEndTheRightEndsTheDayBeforeTheConcession) {
  // The expiry day itself is not part of the right, hence the end on 31 December 2029.
  db().Exec(ctx_, "UPDATE marinas SET concession_expires_on = ? WHERE id = ?",
            {D("2030-01-01"), marina_.ID()});
  RightInput in = Input();
  in.ToOn = {};
  EXPECT_EQ(svc_->CreateRight(ctx_, owner_, marina_.ID(), in).ToOn, D("2029-12-31"));

  // The default end becomes 2025-06-13, two days before today, and goes through the same check as
  // an end given by the caller.
  db().Exec(ctx_, "UPDATE marinas SET concession_expires_on = ? WHERE id = ?",
            {D("2025-06-14"), marina_.ID()});
  RightInput late = Input(1);
  late.ToOn = {};
  EXPECT_EQ(Fields([&] { svc_->CreateRight(ctx_, owner_, marina_.ID(), late); }),
            (std::vector<std::string>{"to_on/in_the_past"}));
}

// Calls the shared creation path directly, with no principal and a transfer id, inside a
// transaction the test opens itself because CreateRightTx opens none.
TEST_P(RightsCreateTest, ARightOfATransferAnnouncesOnlyItsAllocation) {
  RightInput in = Input();
  const std::string transfer = store::NewID();
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    svc_->CreateRightTx(c, tx, marina_, nullptr, in, transfer);
  });
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"occupancy.allocated"}));
  auto row = db().QueryRow(ctx_, "SELECT actor_type, diff FROM audit_log WHERE action = 'right.create'", {});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Text(0), "system");
  // With no right.created event, the audit entry is where the link to the transfer can be found.
  EXPECT_NE(row->Text(1).find(transfer), std::string::npos);
  // A missing principal sets an empty creator, which must reach the table as NULL.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM berth_rights WHERE created_by_user_id IS NULL"), 1);
}

}  // namespace
}  // namespace vorlo::rights
