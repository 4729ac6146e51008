/*
 * Covers a contract's way from draft to its end: the termination sum as a plain function, then
 * activation on paper, cancellation, suspension with resumption, and termination through the
 * service and a database. The service tests share one pattern: create a contract, note the number
 * of outbox events, act, then compare the returned detail with the newest audit diff and the
 * events written since. Refused calls are checked by their error texts, which also pins down which
 * check comes first.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
#include "domain/occupancy/harbour_fixture_test.h"
#include "domain/occupancy/service.h"
#include "domain/pricelist/service.h"
#include "store/contract_settings.h"
#include "store/customers.h"
#include "store/files.h"
#include "store/installments.h"
#include "store/vessels.h"

namespace vorlo::contract {
namespace {

calendar::Date LD(std::string_view s) { return calendar::Parse(s); }

// Each case gives the inputs and the signed result, where negative means money back. With all 365
// days left the whole payment returns less a tenth of the total, 12000 - 60000 = -48000. A
// negative total and payment give 0, because neither the refund nor the penalty is worked out for
// them.
TEST(TerminationAmountTest, PenaltyMinusProRataRefund) {
  struct Case {
    int64_t total, paid, days, remaining;
    std::string_view refund;
    int64_t bp, want;
  };
  for (const Case& k : std::vector<Case>{
           {120000, 60000, 365, 100, "pro_rata", 1000, -13150},  // 3288 - 16438
           {120000, 60000, 365, 100, "none", 1000, 3288},
           {120000, 0, 365, 100, "pro_rata", 0, 0},
           {120000, 60000, 365, 365, "pro_rata", 1000, 12000 - 60000},
           {120000, 60000, 365, 400, "pro_rata", 1000, 12000 - 60000},  // capped
           {120000, 60000, 0, 10, "pro_rata", 1000, 0},
           {120000, 60000, 365, 0, "pro_rata", 1000, 0},
           {-5, -5, 365, 100, "pro_rata", 1000, 0},
           // 1 × 1 / 2 rounds half to even: 0; 3 × 1 / 2: 2.
           {0, 1, 2, 1, "pro_rata", 0, 0},
           {0, 3, 2, 1, "pro_rata", 0, -2},
       }) {
    EXPECT_EQ(TerminationAmount(k.total, k.paid, k.days, k.remaining, k.refund, k.bp), k.want)
        << k.total << " " << k.paid << " " << k.remaining << " " << k.refund;
  }
}

class ContractLifecycleTest : public testing::ContractFixture {
 protected:
  // Without activate the contract stays a draft with its nights already held. Contracts in one
  // test cover the same nights, so each takes a berth of its own.
  Detail Draft(int berth, bool activate = false) {
    MooringInput in;
    in.term = "annual";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = LD("2025-07-01");
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.starts_on;
    s.last = LD("2026-06-30");
    in.placements = {s};
    in.activate = activate;
    return svc_->CreateContract(ctx_, &owner_, marina_.ID(), in);
  }

  // Inserts the database row only, with no content behind its storage key, which is enough for
  // activation since it looks up nothing but the row. The scope decides which marina owns the
  // file.
  std::string StoredFile(const store::MarinaScope& scope, bool deleted = false) {
    store::StoredFile f;
    f.id = store::NewID();
    f.marina_id = scope.ID();
    f.purpose = "document";
    f.content_type = "application/pdf";
    f.size_bytes = 10;
    f.sha256 = std::string(64, 'a');
    f.storage_key = "k/" + f.id;
    f.created_at = f.updated_at = now_;
    if (deleted) f.deleted_at = now_;
    store::InsertStoredFile(ctx_, db(), f);
    return f.id;
  }

  // Saving matters as much as the flag: the scan rule applies only to settings that have been
  // stored, so RequireScan(false) also leaves a marina with stored settings.
  void RequireScan(bool on) {
    store::ContractSettings s = store::GetContractSettings(ctx_, db(), marina_, now_);
    s.require_paper_scan = on;
    store::SaveContractSettings(ctx_, db(), marina_, 0, s, now_);
  }

  // Takes the newest row of the action over all contracts, so it must be read before another
  // contract goes through the same step. The id settles the order of rows with equal times;
  // without a row the result is a JSON null.
  nlohmann::json LastAudit(std::string_view action) {
    auto row = db().QueryRow(ctx_,
                             "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at DESC, "
                             "id DESC LIMIT 1",
                             {std::string(action)});
    if (!row) return nullptr;
    return nlohmann::json::parse(row->Text(0));
  }

  // before is an EventCount taken earlier in the same test. Rows come in id order and the first
  // ones, as many as before says, are dropped as old, which relies on later events having greater
  // ids.
  std::vector<std::string> EventsSince(size_t before) {
    std::vector<std::string> out;
    for (const store::Row& row :
         db().Query(ctx_, "SELECT type FROM outbox_events ORDER BY id", {})) {
      out.push_back(row.Text(0));
    }
    return std::vector<std::string>(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  }
  size_t EventCount() {
    return static_cast<size_t>(
        db().QueryRow(ctx_, "SELECT COUNT(*) FROM outbox_events", {})->Int(0));
  }
};
VORLO_DB_SUITE(ContractLifecycleTest);

TEST_P(ContractLifecycleTest, PaperActivationConvertsHoldsIssuesAndMailsOnce) {
  Detail d = Draft(0);
  size_t before = EventCount();
  Detail a = svc_->ActivateContract(ctx_, &owner_, marina_.ID(), d.row.version, d.row.id);
  EXPECT_EQ(a.row.status, "active");
  EXPECT_TRUE(a.row.signed_on_paper);
  EXPECT_EQ(a.row.signed_at, now_);
  EXPECT_EQ(a.row.activated_at, now_);
  ASSERT_EQ(a.allocations.size(), 1u);
  EXPECT_EQ(a.allocations[0].kind, "contract");
  // The hold keeps its id and only changes its kind, so activation converts it in place and
  // nothing is allocated anew.
  EXPECT_EQ(a.allocations[0].id, d.allocations[0].id);

  nlohmann::json diff = LastAudit("contract.activate");
  EXPECT_EQ(diff["from_status"], "draft");
  EXPECT_EQ(diff["status"], "active");
  EXPECT_EQ(diff["converted"], nlohmann::json::array({d.allocations[0].id}));
  EXPECT_EQ(diff["reallocated"], nlohmann::json::array());
  // Both fields are present although empty: no scan was given, and a draft has no signature
  // request to cancel.
  EXPECT_EQ(diff["paper_scan_file_id"], "");
  EXPECT_EQ(diff["cancelled_signature_request_id"], "");
  ASSERT_TRUE(diff.contains("issued_installment_id"));

  std::vector<std::string> events = EventsSince(before);
  // For an event that is missing this gives the length of the list. The first check below
  // therefore proves that contract.activated was written, and the second that contract.signed was
  // written too, and earlier.
  auto at = [&](std::string_view t) {
    return std::find(events.begin(), events.end(), t) - events.begin();
  };
  ASSERT_LT(at("contract.activated"), static_cast<std::ptrdiff_t>(events.size()));
  EXPECT_LT(at("contract.signed"), at("contract.activated"));

  std::vector<std::string> templates;
  for (const Mail& m : mailer_.mails) templates.push_back(m.template_name);
  // The mails are not cleared after the draft was created, so the template is counted rather than
  // the whole list.
  EXPECT_EQ(std::count(templates.begin(), templates.end(), "contract_activated"), 1);
  for (const Mail& m : mailer_.mails) {
    if (m.template_name != "contract_activated") continue;
    EXPECT_EQ(m.dedupe_key, "contract:" + d.row.id + ":activated");
    EXPECT_EQ(m.values.at("contract_code"), d.code);
    EXPECT_EQ(m.values.at("starts_on"), "2025-07-01");
    // The end is the day after the last night of 2026-06-30.
    EXPECT_EQ(m.values.at("ends_on"), "2026-07-01");
  }
  // A second activation is a transition error and writes nothing.
  size_t after = EventCount();
  try {
    // An expected version of 0 passes the version check whatever the contract's version is, so the
    // refusal comes from the status.
    svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, d.row.id);
    ADD_FAILURE() << "activated twice";
  } catch (const Error& e) {
    // Searched for with errors::As because activation passes its errors through WithAlternatives
    // before they reach the caller.
    auto* t = errors::As<TransitionError>(e);
    ASSERT_NE(t, nullptr) << e.what();
    EXPECT_EQ(t->from, "active");
    EXPECT_EQ(t->action, "activate");
  }
  // An unchanged count shows that the refused call left no event behind.
  EXPECT_EQ(EventCount(), after);
}

TEST_P(ContractLifecycleTest, PaperScanRules) {
  // Without stored settings no scan is demanded.
  Detail free = Draft(0);
  EXPECT_EQ(svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, free.row.id).row.status,
            "active");

  RequireScan(true);
  Detail d = Draft(1);
  EXPECT_EQ(Refusal([&] { svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, d.row.id); }),
            (std::vector<std::string>{"contract: paper scan required"}));
  // A deleted file, another marina's file, an unknown id and a malformed one get the same answer,
  // so the caller does not learn which of them it was.
  for (const std::string& bad :
       {StoredFile(marina_, true), StoredFile(other_), store::NewID(), std::string("nonsense")}) {
    EXPECT_EQ(Refusal([&] {
                svc_->ActivateContractWith(ctx_, &owner_, marina_.ID(), 0, d.row.id, bad);
              }),
              (std::vector<std::string>{"paper_scan_file_id/invalid"}))
        << bad;
  }
  std::string scan = StoredFile(marina_);
  Detail a = svc_->ActivateContractWith(ctx_, &owner_, marina_.ID(), 0, d.row.id, scan);
  // The four refusals before this left the contract a draft: the same one can still be activated
  // once a usable scan is given.
  EXPECT_EQ(a.row.status, "active");
  EXPECT_EQ(LastAudit("contract.activate")["paper_scan_file_id"], scan);

  RequireScan(false);
  // The settings are stored by now, so this shows that the flag decides as well, not only whether
  // settings exist.
  EXPECT_EQ(svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, Draft(2).row.id).row.status,
            "active");
}

TEST_P(ContractLifecycleTest, CancellationReleasesHoldsAndPlan) {
  Detail d = Draft(0);
  // One more than the limit of 500.
  std::string long_reason(501, 'x');
  EXPECT_EQ(Refusal([&] {
              svc_->CancelContract(ctx_, &owner_, marina_.ID(), 0, d.row.id, long_reason);
            }),
            (std::vector<std::string>{"reason/too_long"}));
  EXPECT_EQ(Refusal([&] {
              // One past the draft's real version, so the lock finds a mismatch although the
              // status would allow the cancellation.
              svc_->CancelContract(ctx_, &owner_, marina_.ID(), d.row.version + 1, d.row.id, "");
            }),
            (std::vector<std::string>{"contract: version mismatch"}));

  size_t before = EventCount();
  // 503 characters are sent and accepted: the blanks at both ends are removed before the length is
  // measured, and the stored reason is without them.
  Detail c = svc_->CancelContract(ctx_, &owner_, marina_.ID(), d.row.version, d.row.id,
                                  "  " + std::string(500, 'y') + " ");
  EXPECT_EQ(c.row.status, "cancelled");
  EXPECT_EQ(c.row.cancel_reason, std::string(500, 'y'));
  EXPECT_EQ(c.row.cancelled_at, now_);
  ASSERT_EQ(c.allocations.size(), 1u);
  EXPECT_EQ(c.allocations[0].status, "cancelled");
  for (const store::Installment& i :
       store::InstallmentsOfContracts(ctx_, db(), marina_, false, {d.row.id})) {
    EXPECT_EQ(i.status, "cancelled");
  }
  nlohmann::json diff = LastAudit("contract.cancel");
  EXPECT_EQ(diff["from_status"], "draft");
  // The draft's one allocation was active until now, so its id is listed as released.
  EXPECT_EQ(diff["allocation_ids"], nlohmann::json::array({d.allocations[0].id}));
  EXPECT_FALSE(diff["installment_ids"].empty());
  std::vector<std::string> events = EventsSince(before);
  EXPECT_NE(std::find(events.begin(), events.end(), "occupancy.released"), events.end());
  // The nights are released before the contract's own change is announced, and with no one waiting
  // for them nothing follows it.
  EXPECT_EQ(events.back(), "contract.changed");

  // An active contract cannot be cancelled.
  Detail a = Draft(1, true);
  auto refusal = Refusal([&] { svc_->CancelContract(ctx_, &owner_, marina_.ID(), 0, a.row.id, ""); });
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_NE(refusal[0].find("contract: invalid transition"), std::string::npos) << refusal[0];
}

TEST_P(ContractLifecycleTest, SuspensionAndResumption) {
  Detail draft = Draft(0);
  // The status is checked before the reason.
  auto r = Refusal([&] { svc_->SuspendContract(ctx_, &owner_, marina_.ID(), 0, draft.row.id, ""); });
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].find("invalid transition"), std::string::npos) << r[0];

  Detail a = Draft(1, true);
  // A reason of blanks counts as missing, because it is trimmed before it is checked.
  EXPECT_EQ(Refusal([&] { svc_->SuspendContract(ctx_, &owner_, marina_.ID(), 0, a.row.id, "  "); }),
            (std::vector<std::string>{"reason/required"}));
  EXPECT_EQ(Refusal([&] {
              svc_->SuspendContract(ctx_, &owner_, marina_.ID(), 0, a.row.id,
                                    std::string(501, 'z'));
            }),
            (std::vector<std::string>{"reason/too_long"}));
  // Resuming needs a suspended contract; one that is active is refused, not quietly accepted.
  r = Refusal([&] { svc_->ResumeContract(ctx_, &owner_, marina_.ID(), 0, a.row.id); });
  EXPECT_NE(r[0].find("invalid transition"), std::string::npos) << r[0];

  // 500 code points of a two-byte letter pass.
  std::string reason;
  for (int i = 0; i < 500; ++i) reason += "\xc3\xa8";
  Detail s = svc_->SuspendContract(ctx_, &owner_, marina_.ID(), a.row.version, a.row.id, reason);
  EXPECT_EQ(s.row.status, "suspended");
  EXPECT_EQ(s.row.suspend_reason, reason);
  EXPECT_EQ(s.row.suspended_at, now_);
  // The whole diff is compared, which fixes that it holds the two statuses and nothing of the
  // reason.
  EXPECT_EQ(LastAudit("contract.suspend"),
            (nlohmann::json{{"from_status", "active"}, {"status", "suspended"}}));
  Detail back = svc_->ResumeContract(ctx_, &owner_, marina_.ID(), s.row.version, a.row.id);
  EXPECT_EQ(back.row.status, "active");
  EXPECT_EQ(back.row.suspend_reason, "");
  EXPECT_EQ(back.row.suspended_at, Time{});
  // Suspension and resumption leave the berth with the contract: the allocation is still active
  // afterwards.
  EXPECT_EQ(back.allocations[0].status, "active");
}

TEST_P(ContractLifecycleTest, TerminationCutsAllocationsAndStoresTheAmount) {
  Detail a = Draft(0, true);
  // The blank reason and the zero date are reported together, so the user can mend both at once.
  EXPECT_EQ(Refusal([&] {
              svc_->TerminateContract(ctx_, &owner_, marina_.ID(), 0, a.row.id, calendar::Date{},
                                      " ");
            }),
            (std::vector<std::string>{"reason/required", "effective_on/required"}));
  // One day too far at either end: 2026-07-01 is the contract's end, which is no longer inside it,
  // and 2025-06-30 is the day before it starts.
  for (std::string_view day : {"2026-07-01", "2025-06-30"}) {
    EXPECT_EQ(Refusal([&] {
                svc_->TerminateContract(ctx_, &owner_, marina_.ID(), 0, a.row.id, LD(day), "x");
              }),
              (std::vector<std::string>{"effective_on/outside_contract"}))
        << day;
  }
  // The issued first instalment counts as paid.
  std::vector<store::Installment> plan =
      store::InstallmentsOfContracts(ctx_, db(), marina_, true, {a.row.id});
  ASSERT_FALSE(plan.empty());
  int64_t paid = 0;
  for (const store::Installment& i : plan) {
    if (i.status != "issued") continue;
    // Written straight to the table, so no settlement code runs. Without a paid row the refund,
    // and with no penalty the whole amount, would be 0.
    db().Exec(ctx_,
              "UPDATE installments SET status = 'paid', settlement_source = 'manual', "
              "settled_at = ? WHERE id = ?",
              {now_, i.id});
    paid += i.amount_cents;
  }
  ASSERT_GT(paid, 0);

  size_t before = EventCount();
  Detail t = svc_->TerminateContract(ctx_, &owner_, marina_.ID(), a.row.version, a.row.id,
                                     LD("2026-01-01"), " sold the boat ");
  EXPECT_EQ(t.row.status, "terminated");
  EXPECT_EQ(t.row.terminated_on, LD("2026-01-01"));
  EXPECT_EQ(t.row.terminate_reason, "sold the boat");
  // The term has 365 days and 181 of them are left from 2026-01-01. The contract was created
  // without a clause of its own, and what then applies is a pro rata refund and no penalty.
  int64_t want = TerminationAmount(t.row.total_cents, paid, 365, 181, "pro_rata", 0);
  EXPECT_LT(want, 0);
  EXPECT_EQ(t.row.termination_amount_cents, want);
  ASSERT_EQ(t.allocations.size(), 1u);
  // The allocation is shortened, not cancelled: its last night is now the one before the day of
  // termination.
  EXPECT_EQ(t.allocations[0].last_night, LD("2025-12-31"));
  for (const store::Installment& i :
       store::InstallmentsOfContracts(ctx_, db(), marina_, false, {a.row.id})) {
    // Rows not yet issued are withdrawn with the contract, while the paid one may keep its status;
    // hence the check is only that none is still scheduled.
    EXPECT_NE(i.status, "scheduled") << i.id;
  }
  nlohmann::json diff = LastAudit("contract.terminate");
  EXPECT_EQ(diff["effective_on"], "2026-01-01");
  EXPECT_EQ(diff["allocation_ids"], nlohmann::json::array({a.allocations[0].id}));
  EXPECT_EQ(diff["termination_amount_cents"], want);
  std::vector<std::string> events = EventsSince(before);
  EXPECT_NE(std::find(events.begin(), events.end(), "occupancy.released"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "contract.terminated"), events.end());

  // On the first day every allocation goes and the whole term remains.
  Detail b = Draft(1, true);
  Detail tb = svc_->TerminateContract(ctx_, &owner_, marina_.ID(), 0, b.row.id,
                                      LD("2025-07-01"), "gone");
  // With no night before the first day there is nothing to keep, so the allocation is cancelled
  // where the one above was cut.
  EXPECT_EQ(tb.allocations[0].status, "cancelled");
  EXPECT_EQ(tb.row.termination_amount_cents, 0);  // nothing paid, no penalty
  auto r = Refusal([&] {
    // The day lies within the term, so what is refused is ending a contract that has already been
    // terminated.
    svc_->TerminateContract(ctx_, &owner_, marina_.ID(), 0, b.row.id, LD("2025-08-01"), "x");
  });
  EXPECT_NE(r[0].find("invalid transition"), std::string::npos) << r[0];
}

}  // namespace
}  // namespace vorlo::contract
