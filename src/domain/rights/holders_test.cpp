/*
 * Checks holder plans and holder instalments from the plan text to the issued row. The plan tests
 * call the pure functions directly and need no database: text goes through ParsePlan, the policy
 * through PlanHolder, and the parts through HolderRowsOf. The database tests insert rows straight
 * into the store with chosen statuses and dates, then read or issue them through the service.
 * Issuing runs in a transaction opened by the test, because IssueDueTx leaves commit and rollback
 * to its caller. A billing hook that records its calls, and can throw, shows the order of issue
 * and the effect of a failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/rights/holders.h"
#include "domain/rights/rights_fixture_test.h"
#include "store/db/errors.h"
#include "store/holder_installments.h"

namespace vorlo::rights {
namespace {

using testing::D;

// Turns success and refusal into one string so that a single table can hold both: the normalised
// text, or "field/code" for a validation error with exactly one field. Any other error yields its
// message, which then shows up in the failed comparison.
std::string PlanOutcome(std::string_view text) {
  try {
    return ParsePlan(text).Text;
  } catch (const Error& e) {
    if (auto* v = errors::As<auth::ValidationError>(e)) {
      if (v->fields.size() == 1) return v->fields[0].field + "/" + v->fields[0].code;
    }
    return e.what();
  }
}

// The accepted cases pin the exact stored text: member order, lower-case names, dropped unknown
// and null members, and the default schedule added to a plan that has none. Among the refusals,
// shares of 5000 and 4000 bp fail because they add up to 9000, while the accepted pair of 5000 and
// 5000 makes 10000.
TEST(HolderPlanTest, ParsesNormalisesAndRefuses) {
  const std::string def(kDefaultPlan);
  struct Case {
    std::string_view in;
    std::string want;
  } cases[] = {
      {"", def},
      {"  \n", def},
      {"{}", def},
      {"null", def},
      {R"({"deposit":{"bp":1000}})",
       R"({"deposit":{"bp":1000},"schedule":{"mode":"single","due_offset_days":30}})"},
      {R"({"Schedule":{"MODE":"interval","count":12,"every_months":1},"typo_member":5})",
       R"({"schedule":{"mode":"interval","every_months":1,"count":12}})"},
      {R"({"rounding_unit_cents":100,"issue_days_before_due":null,"deposit":{"cents":0}})",
       R"({"deposit":{"cents":0},"schedule":{"mode":"single","due_offset_days":30},"rounding_unit_cents":100})"},
      {R"({"schedule":{"mode":"fixed_dates","dates":[{"due_on":"02-29","bp":5000},{"due_on":"2025-09-01","bp":5000}]}})",
       R"({"schedule":{"mode":"fixed_dates","dates":[{"due_on":"02-29","bp":5000},{"due_on":"2025-09-01","bp":5000}]}})"},
      // Refusals.
      {R"({"schedule":{"mode":"interval","count":25,"every_months":1}})", "plan/invalid"},
      {R"({"schedule":{"mode":"interval","count":2,"every_months":0}})", "plan/invalid"},
      {R"({"schedule":{"mode":"interval","count":2,"every_months":13}})", "plan/invalid"},
      {R"({"schedule":{"mode":"interval","count":2,"every_months":1,"first_due_offset_months":25}})",
       "plan/invalid"},
      {R"({"schedule":{"mode":"fixed_dates","dates":[{"due_on":"03-01","bp":5000},{"due_on":"09-01","bp":4000}]}})",
       "plan/invalid"},
      {R"({"schedule":{"mode":"fixed_dates","dates":[{"due_on":"02-30","bp":10000}]}})",
       "plan/invalid"},
      {R"({"schedule":{"mode":"fixed_dates","dates":[{"due_on":"2025-02-30","bp":10000}]}})",
       "plan/invalid"},
      {R"({"rounding_unit_cents":50})", "plan/invalid"},
      {R"({"deposit_due_days":367})", "plan/invalid"},
      {R"({"deposit":{"bp":1000,"cents":500}})", "plan/invalid"},
      {R"({"issue_days_before_due":-1})", "plan/invalid"},
      {R"({"schedule":{"mode":"weekly"}})", "plan/invalid"},
      {R"({"schedule":{"mode":"single","due_offset_days":"30"}})", "plan/invalid"},
      {"[1,2]", "plan/invalid"},
      {"{not json", "plan/invalid"},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the rest; the input is printed to
  // identify it.
  for (const Case& c : cases) EXPECT_EQ(PlanOutcome(c.in), c.want) << c.in;
}

TEST(HolderPlanTest, PlansHoldersAndBuildsRows) {
  const auto single = ParsePlan("").Policy;
  const calendar::Date today = D("2026-03-10");

  // A credit: one part, issued today, due on the later of the window start and today.
  auto credit = PlanHolder(-1500, D("2026-04-01"), D("2026-05-01"), single, today);
  // Must be an ASSERT, since the next lines index the first element.
  ASSERT_EQ(credit.size(), 1u);
  EXPECT_EQ(credit[0].due_on, D("2026-04-01"));
  EXPECT_EQ(credit[0].issue_on, today);
  // The window began before today, so the due date moves up to today instead of lying in the past.
  EXPECT_EQ(PlanHolder(-1, D("2026-01-01"), D("2026-02-01"), single, today)[0].due_on, today);

  // A zero amount is not a credit; it goes to the planner, which returns no parts, so no row would
  // be built for it.
  EXPECT_TRUE(PlanHolder(0, D("2026-01-01"), D("2027-01-01"), single, today).empty());

  // A run of the past year issued in March: the window ends the day after today.
  auto late = PlanHolder(37058, D("2025-01-01"), D("2026-01-01"), single, today);
  ASSERT_EQ(late.size(), 1u);
  // The whole amount falls due at once, even though the window began more than a year before
  // today.
  EXPECT_EQ(late[0].due_on, today);
  EXPECT_EQ(late[0].issue_on, today);
  EXPECT_EQ(late[0].amount.value(), 37058);

  // 100001 cents do not divide evenly by four, nor into whole units of 100. The test fixes the
  // number of parts and the exact total, not which part carries the remainder.
  auto quarterly = ParsePlan(
      R"({"schedule":{"mode":"interval","count":4,"every_months":3},"rounding_unit_cents":100})");
  auto parts = PlanHolder(100001, D("2026-04-01"), D("2027-04-01"), quarterly.Policy, today);
  ASSERT_EQ(parts.size(), 4u);
  int64_t sum = 0;
  for (const auto& it : parts) sum += it.amount.value();
  EXPECT_EQ(sum, 100001);

  HolderSource src{"common_advance", "run-1", "run-1", "", "cust-1"};
  // The credit's own seq is 1, yet as the fifth part it must come out as 7 when counting starts at
  // 3. That proves the numbering goes by position, and the mixed list also shows the kind
  // following the sign.
  parts.push_back(credit[0]);
  auto rows = HolderRowsOf(parts, src, 3, Time{});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].seq, 3);
  EXPECT_EQ(rows[4].seq, 7);
  EXPECT_EQ(rows[0].kind, "installment");
  EXPECT_EQ(rows[4].kind, "credit");
  EXPECT_EQ(rows[4].amount_cents, -1500);
  EXPECT_EQ(rows[0].status, "scheduled");
  // Each row draws a new id, even when the source is shared.
  EXPECT_NE(rows[0].id, rows[1].id);
}

// Today is 2025-06-15.
class HolderInstallmentsTest : public testing::RightsTest {
 protected:
  // Inserts one row directly, bypassing planning and issuing, so a test can start from any status.
  // The returned copy is the row as built, not as read back; tests use it mainly for its id.
  store::HolderInstallment Add(const std::string& right_id, const std::string& customer,
                               std::string status, std::string_view issue, std::string_view due,
                               int64_t cents, std::string source_type = "management_fee") {
    store::HolderInstallment h;
    h.id = store::NewID();
    h.source_type = std::move(source_type);
    h.source_id = store::NewID();
    h.right_id = right_id;
    h.customer_id = customer;
    h.seq = 1;
    h.kind = cents < 0 ? "credit" : "installment";
    h.issue_on = D(issue);
    h.due_on = D(due);
    h.amount_cents = cents;
    h.status = std::move(status);
    // Keeps the row consistent with its status: anything past "scheduled" has an issue time, and a
    // paid row also has its settlement fields.
    if (h.status != "scheduled") h.issued_at = now_;
    if (h.status == "paid") {
      h.settlement_source = "manual";
      h.settlement_method = "cash";
      h.settled_on = h.due_on;
      h.settled_at = now_;
    }
    h.created_at = h.updated_at = now_;
    std::vector<store::HolderInstallment> rows{h};
    store::InsertHolderInstallments(ctx_, db(), marina_, rows);
    return h;
  }

  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (const store::Row& row : db().Query(
             ctx_, "SELECT status FROM holder_installments ORDER BY due_on, id", {})) {
      out.push_back(row.Text(0));
    }
    return out;
  }
};
VORLO_DB_SUITE(HolderInstallmentsTest);

// Five rows around today, 2025-06-15, cover both sides of the overdue rule. Only the issued row
// due on 1 June and the partly paid one due on 14 June qualify. The transfer fee has no right and
// the earliest due date, so it leads the unfiltered list.
TEST_P(HolderInstallmentsTest, ListsWithBerthNamesAndOverdue) {
  Right r = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input());
  auto late = Add(r.ID, a_, "issued", "2025-05-01", "2025-06-01", 1000);
  Add(r.ID, b_, "partially_paid", "2025-05-01", "2025-06-14", 2000);
  Add(r.ID, a_, "scheduled", "2025-05-01", "2025-06-02", 3000);  // never overdue
  Add(r.ID, b_, "issued", "2025-06-01", "2025-06-15", 4000);     // due today: not overdue
  Add("", c_, "paid", "2025-01-01", "2025-01-31", 5000, "transfer_fee");

  store::HolderInstallmentFilter overdue;
  overdue.status = "overdue";
  // The limit of 0 selects the default page size, so both matches fit on one page.
  auto page = svc_->ListHolderInstallments(ctx_, owner_, marina_.ID(), "", 0, overdue);
  ASSERT_EQ(page.Items.size(), 2u);
  EXPECT_EQ(page.Items[0].Row.id, late.id);
  EXPECT_TRUE(page.Items[0].Overdue);
  EXPECT_EQ(page.Items[0].BerthID, r.BerthID);
  EXPECT_EQ(page.Items[0].DisplayName, "Rossi Anna");

  // Paged by due date; the key may not read customers: no names, but berths.
  auto first = svc_->ListHolderInstallments(ctx_, key_, marina_.ID(), "", 2, {});
  ASSERT_EQ(first.Items.size(), 2u);
  EXPECT_EQ(first.Items[0].Row.source_type, "transfer_fee");
  EXPECT_EQ(first.Items[0].BerthID, "");
  EXPECT_EQ(first.Items[1].BerthID, r.BerthID);
  for (const auto& v : first.Items) EXPECT_EQ(v.DisplayName, "");
  // By due date the pages hold 31 January and 1 June, then 2 and 14 June. The row due on 15 June
  // is still to come, which is why the second page must return a cursor.
  auto rest = svc_->ListHolderInstallments(ctx_, key_, marina_.ID(), first.NextCursor, 2, {});
  EXPECT_EQ(rest.Items.size(), 2u);
  EXPECT_FALSE(rest.NextCursor.empty());

  EXPECT_EQ(svc_->AllHolderInstallments(ctx_, owner_, marina_.ID(), {}).size(), 5u);
  // Customer a_ holds the issued row due on 1 June and the scheduled one due on 2 June.
  store::HolderInstallmentFilter of_a;
  of_a.customer_id = a_;
  EXPECT_EQ(svc_->AllHolderInstallments(ctx_, owner_, marina_.ID(), of_a).size(), 2u);

  store::HolderInstallmentFilter bad;
  // Not one of the accepted filter words; both the paged and the full list must refuse it.
  bad.status = "late";
  EXPECT_EQ(Fields([&] { svc_->ListHolderInstallments(ctx_, owner_, marina_.ID(), "", 0, bad); }),
            std::vector<std::string>{"status/invalid"});
  EXPECT_EQ(Fields([&] { svc_->AllHolderInstallments(ctx_, owner_, marina_.ID(), bad); }),
            std::vector<std::string>{"status/invalid"});
}

// Records the ids in the order of the calls and throws on call number fail_at. With 0 it does not
// throw, because the list already holds at least one id when the comparison is made.
class FailingBilling : public BillingHooks {
 public:
  explicit FailingBilling(int fail_at) : fail_at_(fail_at) {}
  void OnHolderInstallmentIssuedTx(const Context&, store::Runner&, const store::MarinaScope&,
                                   const audit::Actor& actor,
                                   const store::HolderInstallment& inst) override {
    // Recorded before the throw, so the failing row is in the list too.
    seen.push_back(inst.id);
    EXPECT_EQ(actor.type, "system");
    if (static_cast<int>(seen.size()) == fail_at_) throw Error(store::kErrConflict);
  }
  std::vector<std::string> seen;

 private:
  int fail_at_;
};

TEST_P(HolderInstallmentsTest, IssuesDueRowsInRightOrderAllOrNone) {
  Right r1 = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input(0));
  Right r2 = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input(1));
  // The test does not rely on the order in which ids are generated: it sorts the two rights itself
  // and attaches the rows to the lower or higher one.
  const std::string lo = std::min(r1.ID, r2.ID), hi = std::max(r1.ID, r2.ID);
  // The rows are added in an order that differs from the expected one, so a pass cannot come from
  // insertion order. This row has the earliest issue date but the higher right id, and must still
  // be issued last.
  auto h1 = Add(hi, a_, "scheduled", "2025-06-01", "2025-06-30", 100);
  auto h2 = Add(lo, b_, "scheduled", "2025-06-10", "2025-06-30", 200);
  auto h3 = Add("", c_, "scheduled", "2025-06-14", "2025-06-30", 300, "transfer_fee");
  auto h4 = Add(lo, a_, "scheduled", "2025-06-02", "2025-06-30", 400);
  Add(lo, a_, "scheduled", "2025-06-16", "2025-06-30", 500);  // not yet
  // Creating the rights may already have written audit entries, so the check after the rollback
  // compares with this count instead of zero.
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");

  // A hook failing on the third row: after the rollback nothing is issued.
  FailingBilling failing(3);
  svc_->SetBilling(&failing);
  // Two rows pass through completely before the hook throws on the third, so the rollback has real
  // updates and audit entries to undo.
  EXPECT_THROW(db().RunInTx(ctx_,
                            [&](const Context& c, store::Tx& tx) {
                              return svc_->IssueDueTx(c, tx, marina_, D("2025-06-15"), 0);
                            }),
               Error);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM holder_installments WHERE status = 'issued'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);

  // The rows without a right first, then by right id; within a right by issue date.
  FailingBilling ok(0);
  svc_->SetBilling(&ok);
  int64_t n = db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
    return svc_->IssueDueTx(c, tx, marina_, D("2025-06-15"), 0);
  });
  // The fifth row has the issue date 16 June, one day after the day passed in, and stays
  // scheduled.
  EXPECT_EQ(n, 4);
  // h3 has no right and comes first. On the lower right, h4 (2 June) precedes h2 (10 June), and h1
  // on the higher right follows.
  EXPECT_EQ(ok.seen, (std::vector<std::string>{h3.id, h4.id, h2.id, h1.id}));
  auto issued = store::GetHolderInstallment(ctx_, db(), marina_, h1.id);
  EXPECT_EQ(issued.status, "issued");
  EXPECT_EQ(issued.issued_at, now_);
  EXPECT_EQ(issued.version, 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'holder_installment.issue'"), 4);
  auto row = db().QueryRow(ctx_,
                           "SELECT diff FROM audit_log WHERE entity_id = ? AND "
                           "action = 'holder_installment.issue'",
                           {h2.id});
  // Compared as parsed JSON, so the order of the members in the stored text does not matter.
  EXPECT_EQ(nlohmann::json::parse(row->Text(0)),
            nlohmann::json::parse(
                R"({"source_type":"management_fee","due_on":"2025-06-30","amount_cents":200})"));
  auto events = EventTypes();
  // Only a lower bound: the four issues write one such event each, and further events of the same
  // type do not fail the test.
  EXPECT_EQ(std::count(events.begin(), events.end(), "rights.changed") >= 4, true);

  // Nothing is left due.
  EXPECT_EQ(db().RunInTx(ctx_,
                         [&](const Context& c, store::Tx& tx) {
                           return svc_->IssueDueTx(c, tx, marina_, D("2025-06-15"), 10);
                         }),
            0);
}

// Three runs in separate transactions use up 205 due rows. Limit 0 stands for 200, the second run
// takes exactly 3 of the remaining 5, and the third finds just 2 although 500 are allowed. Rows
// issued by one run must not be counted again by the next.
TEST_P(HolderInstallmentsTest, IssueHonoursTheLimit) {
  Right r = svc_->CreateRight(ctx_, owner_, marina_.ID(), Input());
  std::vector<store::HolderInstallment> rows;
  for (int i = 0; i < 205; ++i) {
    store::HolderInstallment h;
    h.id = store::NewID();
    h.source_type = "management_fee";
    h.source_id = store::NewID();
    h.right_id = r.ID;
    h.customer_id = a_;
    h.seq = 1;
    h.kind = "installment";
    h.issue_on = D("2025-06-01");
    h.due_on = D("2025-07-01");
    h.amount_cents = 10 + i;
    h.status = "scheduled";
    h.created_at = h.updated_at = now_;
    rows.push_back(h);
  }
  store::InsertHolderInstallments(ctx_, db(), marina_, rows);
  auto issue = [&](int64_t limit) {
    return db().RunInTx(ctx_, [&](const Context& c, store::Tx& tx) {
      return svc_->IssueDueTx(c, tx, marina_, D("2025-06-15"), limit);
    });
  };
  EXPECT_EQ(issue(0), 200);
  EXPECT_EQ(issue(3), 3);
  EXPECT_EQ(issue(500), 2);
}

}  // namespace
}  // namespace vorlo::rights
