/*
 * Runs the instalment job, issuing by hand and reminders against a database and checks them from
 * the outside. Each test creates a contract through the service, sets its own plan aside, inserts
 * rows with chosen days and states, and compares the returned counts with row statuses, recorded
 * mails and outbox events. The dates are read against the fixture's clock, which stands on
 * 2025-06-15, so a row's issue and due days decide what the run does with it.
 */
#include <gtest/gtest.h>

#include "crypto/keyring.h"
#include "domain/contract/contract_fixture_test.h"
#include "store/installments.h"

namespace vorlo::contract {
namespace {

calendar::Date RunDay(std::string_view s) { return calendar::Parse(s); }

// Throws on every call, so a test can see what is left of a marina's run when the step after the
// issue batch fails.
class FailingHolders final : public HolderIssuer {
 public:
  int64_t IssueDueTx(const Context&, store::Runner&, const store::MarinaScope&, calendar::Date,
                     int64_t) override {
    throw Error("holders down");
  }
};

class InstallmentRunTest : public testing::ContractFixture {
 protected:
  // An annual contract on a berth from July, its own plan set aside so each test lays its
  // own rows.
  store::Contract Contract(int berth, bool activate) {
    MooringInput in;
    in.term = "annual";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = RunDay("2025-07-01");
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.starts_on;
    // The last night is inclusive: a term from 2025-07-01 with its last night on 2026-06-30 ends
    // on 2026-07-01.
    s.last = RunDay("2026-06-30");
    in.placements = {s};
    in.activate = activate;
    store::Contract c = svc_->CreateContract(ctx_, &owner_, marina_.ID(), in).row;
    // The update filters on the contract alone, so it also covers a first instalment that
    // activation has already issued. The rows stay in the table as cancelled ones, which the runs
    // pass over.
    db().Exec(ctx_, "UPDATE installments SET status = 'cancelled', cancelled_at = ? WHERE "
                    "contract_id = ?",
              {now_, c.id});
    return c;
  }

  store::Installment Row(const store::Contract& c, int64_t seq, std::string_view issue_on,
                         std::string_view due_on, int64_t amount,
                         std::string_view status = "scheduled") {
    store::Installment i;
    i.id = store::NewID();
    i.marina_id = marina_.ID();
    i.contract_id = c.id;
    i.plan_version = 9;
    i.seq = seq;
    i.kind = "installment";
    i.issue_on = RunDay(issue_on);
    i.due_on = RunDay(due_on);
    i.amount_cents = amount;
    i.status = std::string(status);
    // A row past "scheduled" needs an issue time, and a paid one its settlement fields too, so
    // that it looks as if it had gone through the earlier steps.
    if (i.status != "scheduled") i.issued_at = now_;
    if (i.status == "paid") {
      i.settlement_source = "manual";
      i.settlement_method = "other";
      i.settled_on = RunDay("2025-06-10");
      i.settled_at = now_;
    }
    i.created_at = i.updated_at = now_;
    store::InsertInstallments(ctx_, db(), {i});
    return i;
  }

  std::string Status(const store::Installment& i) {
    return store::GetInstallment(ctx_, db(), marina_, i.id).status;
  }

  // Counts over the whole outbox, not one contract or marina, so events of the setup are included
  // where they share the type.
  int64_t Events(std::string_view type) {
    return db()
        .QueryRow(ctx_, "SELECT COUNT(*) FROM outbox_events WHERE type = ?", {std::string(type)})
        ->Int(0);
  }
};
VORLO_DB_SUITE(InstallmentRunTest);

TEST_P(InstallmentRunTest, TheJobIssuesDueRowsOfRunningContractsOnce) {
  store::Contract a = Contract(0, true);
  store::Contract draft = Contract(1, false);
  // Seen from 2025-06-15: late is ready to issue and past its due day, today reaches its issue day
  // exactly, zero is ready but has no amount, and later waits until July.
  store::Installment late = Row(a, 1, "2025-06-01", "2025-06-10", 1000);
  store::Installment today = Row(a, 2, "2025-06-15", "2025-07-01", 2000);
  store::Installment zero = Row(a, 3, "2025-06-01", "2025-06-20", 0);
  store::Installment later = Row(a, 4, "2025-07-01", "2025-07-10", 3000);
  store::Installment unsigned_row = Row(draft, 1, "2025-06-01", "2025-06-10", 1000);
  // Drops what the setup queued, so the loop below sees only the run's mails.
  mailer_.mails.clear();

  IssueRun run = svc_->RunInstallmentsIssueCount(ctx_);
  ASSERT_FALSE(run.err.has_value()) << run.err->what();
  // late, today and zero make 3 issued. Only late is past its due day, and it counts as overdue in
  // the same run that issued it.
  EXPECT_EQ(run.totals, (IssueRunCounts{.issued = 3, .overdue = 1, .holder = 0}));
  EXPECT_EQ(Status(late), "issued");
  EXPECT_EQ(Status(today), "issued");
  EXPECT_EQ(Status(zero), "issued");
  EXPECT_EQ(Status(later), "scheduled");
  EXPECT_EQ(Status(unsigned_row), "scheduled") << "a draft is not billed";
  // A payment request per issued row of a positive amount.
  std::vector<std::string> keys;
  for (const Mail& m : mailer_.mails) {
    EXPECT_EQ(m.template_name, "installment_payment_request");
    keys.push_back(m.dedupe_key);
  }
  // Both lists are sorted because the test does not fix the order in which the mails are queued.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> want = {"installment:" + late.id + ":issued",
                                   "installment:" + today.id + ":issued"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
  EXPECT_EQ(Events("installment.overdue"), 1);

  // Nothing is issued or announced twice.
  run = svc_->RunInstallmentsIssueCount(ctx_);
  EXPECT_EQ(run.totals, IssueRunCounts{});
  EXPECT_EQ(Events("installment.overdue"), 1);

  // By hand the issue day and the contract's status are not looked at; repeats, ids of no
  // instalment and rows no longer scheduled are skipped.
  IssueCounts hand = svc_->IssueInstallments(
      ctx_, &owner_, marina_.ID(),
      {unsigned_row.id, later.id, unsigned_row.id, late.id, store::NewID(), "not-an-id"});
  // Six ids go in but five are counted, 2 issued and 3 skipped, so the counts can add up to less
  // than the number of ids sent.
  EXPECT_EQ(hand, (IssueCounts{.issued = 2, .skipped = 3}));
  EXPECT_EQ(Status(later), "issued");
  EXPECT_EQ(Status(unsigned_row), "issued");

  EXPECT_EQ(Refusal([&] { svc_->IssueInstallments(ctx_, &owner_, marina_.ID(), {}); }),
            std::vector<std::string>{"ids/required"});
  // 501 copies of one id are still too many: the limit of 500 applies to the list as sent, before
  // repeats are dropped.
  EXPECT_EQ(Refusal([&] {
              svc_->RemindInstallments(ctx_, &owner_, marina_.ID(),
                                       std::vector<std::string>(501, late.id));
            }),
            std::vector<std::string>{"ids/too_many"});
}

TEST_P(InstallmentRunTest, RemindersGoOncePerDayToIssuedRowsOnly) {
  store::Contract a = Contract(0, true);
  store::Installment issued = Row(a, 1, "2025-06-01", "2025-06-10", 1000, "issued");
  store::Installment scheduled = Row(a, 2, "2025-06-01", "2025-06-10", 1000);
  store::Installment paid = Row(a, 3, "2025-06-01", "2025-06-10", 1000, "paid");
  mailer_.mails.clear();

  RemindCounts r = svc_->RemindInstallments(ctx_, &owner_, marina_.ID(),
                                            {issued.id, scheduled.id, paid.id, store::NewID()});
  // The scheduled row, the paid row and the unknown id are the 3 skipped; only the issued row is
  // mailed.
  EXPECT_EQ(r, (RemindCounts{.queued = 1, .skipped_no_email = 0, .skipped = 3}));
  ASSERT_EQ(mailer_.mails.size(), 1u);
  EXPECT_EQ(mailer_.mails[0].template_name, "installment_reminder");
  // The key ends in the day of the run, so a second reminder for the row on the same day carries
  // the same key.
  EXPECT_EQ(mailer_.mails[0].dedupe_key, "installment:" + issued.id + ":reminder:2025-06-15");
  EXPECT_EQ(mailer_.mails[0].to, "anna@example.org");
  EXPECT_EQ(mailer_.mails[0].values.at("amount"), "10.00");
  EXPECT_EQ(Events("installment.changed") > 0, true);

  // With the marina's bank details stored, the reminder carries them.
  crypto::KeyRing keys = crypto::ParseKeyRing(crypto::GenerateKey());
  // Works on a copy of the fixture's dependencies, so svc_ itself keeps running without the key
  // ring. The copy holds plain pointers, so keys has to outlive keyed.
  Deps deps = svc_->deps();
  deps.keys = &keys;
  deps.mailer = &mailer_;
  Service keyed(deps);
  SettingsPatch bank;
  bank.bank_details = BankDetails{.iban = "IT60X0542811101000000123456", .holder = "Porto",
                                  .bank = "Banca", .bic = "BPPIITRRXXX"};
  keyed.UpdateContractSettings(ctx_, &owner_, marina_.ID(), 0, bank);
  mailer_.mails.clear();
  keyed.RemindInstallments(ctx_, &owner_, marina_.ID(), {issued.id});
  ASSERT_EQ(mailer_.mails.size(), 1u);
  EXPECT_EQ(mailer_.mails[0].values.at("iban"), "IT60X0542811101000000123456");
  EXPECT_EQ(mailer_.mails[0].values.at("bank_holder"), "Porto");
  EXPECT_EQ(mailer_.mails[0].values.at("bic"), "BPPIITRRXXX");

  db().Exec(ctx_, "UPDATE customers SET emails = '[]' WHERE id = ?", {customer_});
  // A row that is fit for a reminder but has nowhere to send it is counted apart from the rows
  // skipped for their state.
  r = svc_->RemindInstallments(ctx_, &owner_, marina_.ID(), {issued.id});
  EXPECT_EQ(r, (RemindCounts{.queued = 0, .skipped_no_email = 1, .skipped = 0}));
  // Three reminder calls leave two audit rows: the last one queued nothing and wrote none.
  EXPECT_EQ(db().QueryRow(ctx_,
                          "SELECT COUNT(*) FROM audit_log WHERE action = 'installment.remind'", {})
                ->Int(0),
            2);
}

TEST_P(InstallmentRunTest, AFailingHolderIssueRollsTheOverdueNoticesBack) {
  store::Contract a = Contract(0, true);
  store::Installment due = Row(a, 1, "2025-06-01", "2025-06-10", 1000);
  FailingHolders holders;
  Deps deps = svc_->deps();
  deps.holders = &holders;
  deps.mailer = &mailer_;
  Service svc(deps);

  // IssueMarina hands the error back in its result instead of throwing, so the counts of the work
  // already committed are not lost.
  IssueMarinaResult r = svc.IssueMarina(ctx_, marina_.ID());
  ASSERT_TRUE(r.err.has_value());
  EXPECT_EQ(std::string(r.err->what()), "holder instalments: holders down");
  // The issue batch committed; the overdue notice went with the failed transaction.
  EXPECT_EQ(r.counts, (IssueRunCounts{.issued = 1, .overdue = 0, .holder = 0}));
  EXPECT_EQ(Status(due), "issued");
  // The notice mark is rolled back together with its event, so the row is not left marked as
  // notified without an event to show for it.
  EXPECT_EQ(store::GetInstallment(ctx_, db(), marina_, due.id).overdue_notified_at, Time{});
  EXPECT_EQ(Events("installment.overdue"), 0);

  IssueRun run = svc.RunInstallmentsIssueCount(ctx_);
  ASSERT_TRUE(run.err.has_value());
  // The job joins the errors of the marinas into one text, so the message is searched for rather
  // than compared whole.
  EXPECT_NE(std::string(run.err->what()).find("holders down"), std::string::npos);
}

}  // namespace
}  // namespace vorlo::contract
