/*
 * Checks the creation of contracts and the helpers around it. The first tests call plain functions
 * on values built in memory: the ends of allocation chains, the number in a search text, and price
 * adjustments with their snapshots. The others run the contract service on a database through the
 * annual-list fixture, then read the outcome back from the service, from row counts, from the
 * outbox and from the mailer that keeps its mails. Tests of refusals take the counts first and
 * expect them unchanged afterwards.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "domain/pricelist/service.h"
#include "store/customers.h"
#include "store/installments.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

calendar::Date CD(std::string_view s) { return calendar::Parse(s); }

// Sets only the fields LapsedChainEnds reads; kind, resource and expiry stay at their defaults
// because they have no say in it.
store::Allocation Alloc(std::string id, std::string status, std::string line, calendar::Date first,
                        calendar::Date last, std::string moved = "") {
  store::Allocation a;
  a.id = std::move(id);
  a.status = std::move(status);
  a.contract_line_id = std::move(line);
  a.first_night = first;
  a.last_night = last;
  a.moved_from_id = std::move(moved);
  return a;
}

TEST(ContractChainTest, LapsedChainEndsAreTheLastLinks) {
  // The comparison is by id and in order, so it also holds LapsedChainEnds to the order of its
  // input.
  auto ids = [](const std::vector<store::Allocation>& v) {
    std::vector<std::string> out;
    for (const auto& a : v) out.push_back(a.id);
    return out;
  };
  // b continues a on or before a's last night: only b is an end.
  EXPECT_EQ(ids(LapsedChainEnds({Alloc("a", "expired", "l", CD("2025-06-01"), CD("2025-06-10")),
                                 Alloc("b", "expired", "l", CD("2025-06-05"), CD("2025-06-10"),
                                       "a")})),
            (std::vector<std::string>{"b"}));
  // A continuation after the last night does not count: both are ends.
  EXPECT_EQ(ids(LapsedChainEnds({Alloc("a", "expired", "l", CD("2025-06-01"), CD("2025-06-04")),
                                 Alloc("b", "expired", "l", CD("2025-06-05"), CD("2025-06-10"),
                                       "a")})),
            (std::vector<std::string>{"a", "b"}));
  // Without a contract line, or still active: never an end.
  EXPECT_TRUE(LapsedChainEnds({Alloc("a", "expired", "", CD("2025-06-01"), CD("2025-06-04")),
                               Alloc("b", "active", "l", CD("2025-06-01"), CD("2025-06-04"))})
                  .empty());
}

// 0 stands for "no number to search by". The digits at the end are read as a decimal, so 0042
// gives 42 and blanks around them do not matter. Twenty nines exceed 64 bits and must give 0
// rather than a wrapped number that could match some other contract.
TEST(ContractSearchTest, TrailingDigitsAreTheNumber) {
  EXPECT_EQ(SearchNumber("ORM-2027-0042"), 42);
  EXPECT_EQ(SearchNumber(" 12 "), 12);
  EXPECT_EQ(SearchNumber("Aurora"), 0);
  EXPECT_EQ(SearchNumber("0"), 0);
  EXPECT_EQ(SearchNumber("99999999999999999999"), 0);
}

TEST(ContractAdjustmentTest, TotalsAreCheckedAndSnapshotsKeepAdjustments) {
  PriceSnapshot s;
  s.engine_version = 3;
  s.request.contract_type = "annual";
  s.request.arrival = CD("2025-06-01");
  s.request.departure = CD("2026-06-01");
  s.resolved.price_list_id = "pl";
  store::Contract c;
  c.total_cents = 10000;
  c.price_snapshot = store::JSON(EncodeSnapshot(s));
  // The adjustment is applied as a difference: 10000 + (9500 - 10000) = 9500. It is also appended
  // to the stored snapshot, which is where HasEarlyPayment finds it afterwards.
  ApplyAdjustment(c, PriceAdjustment{.kind = "early_payment", .old_cents = 10000,
                                     .new_cents = 9500});
  EXPECT_EQ(c.total_cents, 9500);
  EXPECT_TRUE(HasEarlyPayment(c));
  auto back = DecodeSnapshot(c.price_snapshot.bytes());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->adjustments.size(), 1u);
  EXPECT_EQ(back->adjustments[0].new_cents, 9500);
  EXPECT_EQ(back->request.arrival, CD("2025-06-01"));
  // Decoding and encoding again must give the same bytes, so a contract whose snapshot is
  // rewritten for one adjustment loses nothing else from it.
  EXPECT_EQ(EncodeSnapshot(*back), c.price_snapshot.bytes());

  const int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t total, old_cents, new_cents;
  };
  // In order: adding 5 to max - 1 overflows the total; 10 - 20 would leave a total of -10; max -
  // (-max) overflows in the difference itself; and so does 0 - min, because the negated minimum
  // does not fit in 64 bits.
  for (const Case& k : std::vector<Case>{{max - 1, 0, 5}, {10, 20, 0}, {0, -max, max},
                                         {max, std::numeric_limits<int64_t>::min(), 0}}) {
    store::Contract x;
    x.total_cents = k.total;
    // EXPECT_THROW looks only at the type, so the inner catch checks which error it is and throws
    // it on for the outer check.
    EXPECT_THROW(
        {
          try {
            ApplyAdjustment(x, PriceAdjustment{.old_cents = k.old_cents, .new_cents = k.new_cents});
          } catch (const Error& e) {
            EXPECT_TRUE(errors::Is(e, kErrRepriceRefused)) << e.what();
            throw;
          }
        },
        Error);
    // A refused adjustment must leave the total as it was, so the range checks have to come before
    // the assignment.
    EXPECT_EQ(x.total_cents, k.total);
  }
  // A snapshot that cannot be read gives an empty optional instead of an exception. That covers
  // broken JSON, a version of 0, and valid JSON with a wrong type inside, here a line's seq given
  // as text.
  for (std::string_view raw : {"", "null", "{\"version\":0}", "{not json",
                               "{\"version\":1,\"breakdown\":{\"lines\":[{\"seq\":\"1\"}]}}"}) {
    EXPECT_FALSE(DecodeSnapshot(raw)) << raw;
  }
}

class ContractCreateTest : public testing::ContractFixture {
 protected:
  // An annual mooring with a free choice of start, so that two of them can be made to overlap on
  // one berth. The blanks around the notes are there for the draft test, which expects them
  // trimmed.
  MooringInput Input(int berth, std::string_view from = "2025-07-01") {
    MooringInput in;
    in.term = "annual";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = CD(from);
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.starts_on;
    // Twelve months from 2025-07-01 is 2026-07-01, the day of leaving; one day less gives the last
    // night, 2026-06-30.
    s.last = AddMonthsClamped(in.starts_on, 12).AddDays(-1);
    in.placements = {s};
    in.notes = "  first notes  ";
    return in;
  }

  // A table name cannot be bound as a parameter, so it is joined into the SQL; pass literals only.
  // The count covers the whole table, not one marina.
  int64_t Count(std::string_view table) {
    return db().QueryRow(ctx_, "SELECT COUNT(*) FROM " + std::string(table), {})->Int(0);
  }

  // Ordering by id stands for the order of writing, which the draft test compares exactly.
  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const store::Row& row : db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(row.Text(0));
    }
    return out;
  }
};
// Tests written with TEST_P run only for a suite that has been instantiated, so this line has to
// stay with the class.
VORLO_DB_SUITE(ContractCreateTest);

TEST_P(ContractCreateTest, DraftHoldsItsBerthWithAPlanAndNoIssue) {
  // Setting up the fixture can write events of its own, for instance when it activates the price
  // list, so only those added after this point are compared.
  int64_t events_before = static_cast<int64_t>(EventTypes().size());
  Detail d = svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(0));
  EXPECT_EQ(d.row.status, "draft");
  EXPECT_EQ(d.code, "ORM-2025-0001");
  EXPECT_EQ(d.row.notes, "first notes");
  EXPECT_EQ(d.row.ends_on, CD("2026-07-01"));
  EXPECT_GT(d.row.total_cents, 0);
  ASSERT_TRUE(d.snapshot);
  EXPECT_EQ(d.row.total_cents, d.snapshot->breakdown.total.value());
  EXPECT_EQ(d.snapshot->request.price_list_id, d.row.price_list_id);
  ASSERT_EQ(d.allocations.size(), 1u);
  EXPECT_EQ(d.allocations[0].kind, "hold");
  // Seven days, or 168 hours, after the fixture's time. The exact comparison works because the
  // service reads the fixture's clock.
  EXPECT_EQ(d.hold_expires_at, now_ + std::chrono::hours(24 * 7));
  // CreateTx inserts lines with an amount of 0, so this shows that the price has been spread over
  // them, to the cent, by the time the creation returns.
  int64_t lines = 0;
  for (const auto& l : d.lines) lines += l.amount_cents;
  EXPECT_EQ(lines, d.row.total_cents);

  PlanView plan = svc_->ContractInstallments(ctx_, &owner_, marina_.ID(), d.row.id);
  EXPECT_EQ(plan.plan_version, 1);
  EXPECT_EQ(plan.sum, d.row.total_cents);
  for (const auto& i : plan.items) EXPECT_EQ(i.status, "scheduled");
  Policy stored = DecodePolicy(d.row.policy.bytes());
  EXPECT_EQ(stored.version, 2);
  EXPECT_TRUE(stored.allow_segments);
  EXPECT_TRUE(stored.payment.has_value());  // the effective clause written by the planning

  std::vector<std::string> types = EventTypes();
  std::vector<std::string> mine(types.begin() + events_before, types.end());
  EXPECT_EQ(mine, (std::vector<std::string>{"installment.changed", "contract.created",
                                            "occupancy.allocated"}));
  // A draft's instalments are only scheduled, and it is the issuing of one that sends a payment
  // request.
  EXPECT_TRUE(mailer_.mails.empty());
  EXPECT_EQ(db().QueryRow(ctx_, "SELECT COUNT(*) FROM audit_log WHERE action = 'contract.create'",
                          {})
                ->Int(0),
            1);
}

TEST_P(ContractCreateTest, ActiveContractIssuesItsFirstInstalmentAndMailsIt) {
  MooringInput in = Input(1);
  in.activate = true;
  Detail d = svc_->CreateContract(ctx_, &owner_, marina_.ID(), in);
  EXPECT_EQ(d.row.status, "active");
  EXPECT_TRUE(d.row.signed_on_paper);
  ASSERT_EQ(d.allocations.size(), 1u);
  EXPECT_EQ(d.allocations[0].kind, "contract");
  // An active contract's allocation is of kind "contract", not "hold", so HoldExpiry finds nothing
  // to report and returns the zero time.
  EXPECT_EQ(d.hold_expires_at, Time{});
  PlanView plan = svc_->ContractInstallments(ctx_, &owner_, marina_.ID(), d.row.id);
  ASSERT_FALSE(plan.items.empty());
  EXPECT_EQ(plan.items[0].status, "issued");
  ASSERT_EQ(mailer_.mails.size(), 1u);
  const Mail& m = mailer_.mails[0];
  EXPECT_EQ(m.template_name, "installment_payment_request");
  // The key is made of the instalment and what happened to it, so a second mail for the same issue
  // would carry the same key.
  EXPECT_EQ(m.dedupe_key, "installment:" + plan.items[0].id + ":issued");
  // The fixture stores this address with blanks around it; the mail must carry it trimmed.
  EXPECT_EQ(m.to, "anna@example.org");
  EXPECT_EQ(m.values.at("contract_code"), d.code);
  EXPECT_EQ(m.values.at("amount"), money::Cents(plan.items[0].amount_cents).String());
  std::vector<std::string> types = EventTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), "contract.activated"), types.end());
}

TEST_P(ContractCreateTest, RefusalsLeaveNothingBehind) {
  svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(0));
  int64_t contracts = Count("contracts"), lines = Count("contract_lines"),
          allocs = Count("allocations"), insts = Count("installments"),
          audits = Count("audit_log"), events = Count("outbox_events");
  try {
    // The first contract holds the berth from July 2025 to June 2026, so a start in August
    // overlaps it. The conflict shows up only when CreateTx allocates, after the contract and its
    // lines are inserted; equal counts below therefore prove that the transaction was rolled back.
    svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(0, "2025-08-01"));
    ADD_FAILURE() << "no conflict";
  } catch (const Error& e) {
    EXPECT_NE(errors::As<occupancy::ConflictError>(e), nullptr) << e.what();
  }
  EXPECT_EQ(Count("contracts"), contracts);
  EXPECT_EQ(Count("contract_lines"), lines);
  EXPECT_EQ(Count("allocations"), allocs);
  EXPECT_EQ(Count("installments"), insts);
  EXPECT_EQ(Count("audit_log"), audits);
  EXPECT_EQ(Count("outbox_events"), events);

  MooringInput weekly = Input(2);
  weekly.term = "weekly";
  weekly.placements.clear();
  EXPECT_EQ(Refusal([&] { svc_->CreateContract(ctx_, &owner_, marina_.ID(), weekly); }),
            (std::vector<std::string>{"term/invalid", "ends_on/required"}));
  MooringInput bad = Input(2);
  bad.customer_id.clear();
  bad.notes = std::string(2001, 'x');
  bad.extras = std::vector<ExtraLine>(11, ExtraLine{"nope", ""});
  auto fields = Refusal([&] { svc_->CreateContract(ctx_, &owner_, marina_.ID(), bad); });
  // One error for too many extras, one for each of the eleven extras, one for notes longer than
  // 2000 characters and one for the missing customer: 1 + 11 + 1 + 1 = 14. All faults are gathered
  // in one answer instead of stopping at the first.
  EXPECT_EQ(fields.size(), 14u);
  EXPECT_EQ(fields.front(), "extra_resources/too_many");
  EXPECT_EQ(fields.back(), "customer_id/required");
  MooringInput period = Input(2);
  period.term = "period";
  EXPECT_EQ(Refusal([&] { svc_->CreateContract(ctx_, &owner_, marina_.ID(), period); }),
            (std::vector<std::string>{"ends_on/required"}));

  auth::Principal reader{.kind = "user", .user_id = user_id_,
                         .grants = {{org_id_, marina_.ID(), auth::Role::kViewer}}};
  MooringInput fit = Input(2);
  fit.fit_override = FitOverrideInput{"  "};
  EXPECT_THROW(svc_->CreateContract(ctx_, &reader, marina_.ID(), fit), Error);
  // The owner may override the fit, so the request gets as far as its reason, and two blanks trim
  // to nothing.
  EXPECT_EQ(Refusal([&] { svc_->CreateContract(ctx_, &owner_, marina_.ID(), fit); }),
            (std::vector<std::string>{"fit_override.reason/required"}));
  // Covers all the refusals since the first count, not just the last one.
  EXPECT_EQ(Count("contracts"), contracts);
}

TEST_P(ContractCreateTest, PlanSumsNeverWrap) {
  Detail d = svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(0));
  PlanView plan = svc_->ContractInstallments(ctx_, &owner_, marina_.ID(), d.row.id);
  ASSERT_GE(plan.items.size(), 1u);
  // Two rows whose amounts add up past the 64-bit range: an error, never a wrapped sum.
  store::Installment extra = plan.items[0];
  extra.id = store::NewID();
  extra.seq = 99;
  extra.amount_cents = std::numeric_limits<int64_t>::max();
  store::InsertInstallments(ctx_, db(), {extra});
  EXPECT_THROW(svc_->ContractInstallments(ctx_, &owner_, marina_.ID(), d.row.id), Error);
}

TEST_P(ContractCreateTest, InsuranceWarnsOrBlocks) {
  // Without an insurance policy document the vessel is not insured: "warn" creates.
  EXPECT_EQ(svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(0)).row.status, "draft");
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    store::ContractSettings s = store::GetContractSettings(c, tx, marina_, now_);
    s.insurance_policy = "block";
    store::SaveContractSettings(c, tx, marina_, 0, s, now_);
  });
  int64_t contracts = Count("contracts");
  try {
    // Uses another berth, because the draft above still holds the first one and a conflict there
    // could hide the insurance refusal.
    svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(1));
    ADD_FAILURE() << "created without insurance";
  } catch (const Error& e) {
    auto* ins = errors::As<InsuranceError>(e);
    ASSERT_NE(ins, nullptr) << e.what();
    EXPECT_EQ(ins->vessel_id, vessel_);
    EXPECT_EQ(std::string(e.what()), "contract: insurance required: vessel " + vessel_);
  }
  EXPECT_EQ(Count("contracts"), contracts);
}

TEST_P(ContractCreateTest, UpdateListAndLock) {
  Detail d = svc_->CreateContract(ctx_, &owner_, marina_.ID(), Input(0));
  ContractPatch p;
  p.notes = "changed";
  EXPECT_THROW(
      {
        try {
          // Stands for a caller with an outdated copy. The update after it succeeds with the
          // version first read, which shows that the refused one changed nothing.
          svc_->UpdateContract(ctx_, &owner_, marina_.ID(), d.row.version + 5, d.row.id, p);
        } catch (const Error& e) {
          EXPECT_TRUE(errors::Is(e, kErrVersionMismatch)) << e.what();
          throw;
        }
      },
      Error);
  Detail u = svc_->UpdateContract(ctx_, &owner_, marina_.ID(), d.row.version, d.row.id, p);
  EXPECT_EQ(u.row.notes, "changed");
  EXPECT_EQ(u.row.version, d.row.version + 1);

  // The search text ends in digits, so it is matched as contract number 1, leading zeros aside.
  SummaryPage page = svc_->ListContracts(ctx_, &owner_, marina_.ID(), "", 0, {.search = "0001"});
  ASSERT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.items[0].code, "ORM-2025-0001");
  ASSERT_EQ(page.items[0].resources.size(), 1u);
  EXPECT_EQ(page.items[0].resources[0].code, "B1");
  ASSERT_TRUE(page.items[0].customer);
  EXPECT_EQ(page.items[0].customer->name, "Rossi Anna");
  // The two lists treat a foreign kind differently: the contract list refuses "transit" as an
  // invalid filter, while the transit list accepts "mooring" and simply finds nothing.
  EXPECT_EQ(Refusal([&] {
              svc_->ListContracts(ctx_, &owner_, marina_.ID(), "", 0, {.kind = "transit"});
            }),
            (std::vector<std::string>{"kind/invalid"}));
  EXPECT_TRUE(svc_->ListTransits(ctx_, &owner_, marina_.ID(), "", 0, {.kind = "mooring"})
                  .items.empty());

  // The lock needs a transaction. Version 0 turns the version check off, so what is tested here is
  // the family and the unknown id alone.
  db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    EXPECT_THROW(LockContract(c, tx, marina_, 0, d.row.id, "transit"), Error);
    EXPECT_EQ(LockContract(c, tx, marina_, 0, d.row.id, "mooring").id, d.row.id);
    EXPECT_THROW(LockContract(c, tx, marina_, 0, "not-an-id", ""), Error);
  });
}

}  // namespace
}  // namespace vorlo::contract
