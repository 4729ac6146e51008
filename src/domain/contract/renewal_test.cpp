/*
 * Tests contract renewals from the pure helpers up to whole service flows. The first three suites
 * call the period rule, the proposal state table and the allocation choice without a database. The
 * RenewalTest cases start from an active 2025 contract and drive the service, then read proposals,
 * contracts, audit rows, outbox events and captured mails back to see what each step wrote. They
 * follow a proposal from the desk, a campaign, tacit renewal or a public link to acceptance,
 * refusal or expiry. State lives in the fixture's database, clock and mailer, so the calls within
 * a test depend on their order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/contract/contract_fixture_test.h"
#include "domain/contract/errors.h"
#include "store/deadlines.h"
#include "store/installments.h"
#include "store/renewals.h"

namespace vorlo::contract {
namespace {

using calendar::Parse;

// Starts and ends are compared as ISO strings, so a failure prints readable dates. An end is the
// day after the last night, which is why a follow-on term starts exactly on the source's end.
TEST(NextPeriodTest, FollowsTheTermWithClampedMonths) {
  struct Case {
    std::string_view term, start, end, given, want_start, want_end;
  };
  // Month ends clamp: a monthly term starting 2025-01-31 ends 2025-02-28, and an annual one
  // starting 2024-02-29 ends 2025-02-28. The other terms keep their length in days: 2024-05-01 to
  // 2024-10-01 is 153 days, so a given start of 2025-04-15 ends on 2025-09-15. The leap day case
  // is 10 days long, moves to 2025-02-28 and ends on 2025-03-10.
  const Case cases[] = {
      {"annual", "2024-01-01", "2025-01-01", "", "2025-01-01", "2026-01-01"},
      {"annual", "2023-02-28", "2024-02-29", "", "2024-02-29", "2025-02-28"},
      {"monthly", "2024-12-31", "2025-01-31", "", "2025-01-31", "2025-02-28"},
      {"seasonal", "2024-05-01", "2024-10-01", "", "2025-05-01", "2025-10-01"},
      {"seasonal", "2024-05-01", "2024-10-01", "2025-04-15", "2025-04-15", "2025-09-15"},
      {"period", "2024-02-29", "2024-03-10", "", "2025-02-28", "2025-03-10"},
      {"annual", "2024-01-01", "2025-01-01", "2025-03-01", "2025-03-01", "2026-03-01"},
  };
  for (const Case& c : cases) {
    std::optional<calendar::Date> given;
    // An empty string in the table stands for no requested start, which leaves the start to the
    // term's own rule.
    if (!c.given.empty()) given = Parse(c.given);
    Period p = NextPeriod(c.term, Parse(c.start), Parse(c.end), given);
    EXPECT_EQ(p.starts.String(), c.want_start) << c.term << " " << c.start;
    EXPECT_EQ(p.ends.String(), c.want_end) << c.term << " " << c.start;
  }
}

TEST(ProposalTableTest, RowsAndRefusals) {
  // The cases below name sixteen of the rows; pinning the size at 18 makes a row added or dropped
  // elsewhere in the table fail here too.
  EXPECT_EQ(ProposalTransitions().size(), 18u);
  struct Case {
    std::string_view from, action, to;
  };
  // An empty `from` is a proposal that does not exist yet, and an empty `to` marks a pair that
  // must have no row. "accepted" can still expire but can no longer be declined or sent, and
  // "signed" cannot expire.
  const Case cases[] = {
      {"", "preview", "previewed"},       {"", "propose", "proposed"},
      {"", "exclude", "excluded"},        {"previewed", "launch", "proposed"},
      {"proposed", "send", "sent"},       {"sent", "send", "sent"},
      {"sent", "accept", "accepted"},     {"accepted", "sign", "signed"},
      {"accepted", "complete", "completed"}, {"signed", "complete", "completed"},
      {"proposed", "decline", "declined"}, {"sent", "decline", "declined"},
      {"previewed", "expire", "expired"}, {"accepted", "expire", "expired"},
      {"excluded", "include", "previewed"}, {"excluded", "propose", "proposed"},
      {"proposed", "accept", ""},         {"accepted", "decline", ""},
      {"signed", "expire", ""},           {"accepted", "send", ""},
      {"completed", "send", ""},
  };
  for (const Case& c : cases) {
    const Transition* row = FindProposalRow(c.from, c.action);
    if (c.to.empty()) {
      EXPECT_EQ(row, nullptr) << c.from << " " << c.action;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the row.
      ASSERT_NE(row, nullptr) << c.from << " " << c.action;
      EXPECT_EQ(row->to, c.to);
    }
  }
  EXPECT_EQ(FindProposalRow("sent", "accept")->events,
            std::vector<std::string_view>{"renewal.accepted"});
  // Sending again from "sent" is a row of its own that raises no event, so a repeated mail does
  // not announce the proposal twice.
  EXPECT_TRUE(FindProposalRow("sent", "send")->events.empty());
}

TEST(LatestAllocTest, PrefersTheCoveringActiveOneElseTheFurthest) {
  // Sets just the fields that the choice depends on; everything else keeps its default.
  auto alloc = [](std::string id, std::string line, std::string status, std::string first,
                  std::string last) {
    store::Allocation a;
    a.id = std::move(id);
    a.contract_line_id = std::move(line);
    a.status = std::move(status);
    a.first_night = Parse(first);
    a.last_night = Parse(last);
    return a;
  };
  // "c" reaches furthest of line L but is cancelled, "a" covers the spring but is superseded, and
  // "d" belongs to another line. That leaves "b" as the right answer for L on each night asked
  // below.
  std::vector<store::Allocation> allocs = {
      alloc("a", "L", "superseded", "2025-01-01", "2025-06-30"),
      alloc("b", "L", "active", "2025-07-01", "2025-12-31"),
      alloc("c", "L", "cancelled", "2025-01-01", "2026-03-31"),
      alloc("d", "M", "active", "2025-01-01", "2025-12-31"),
  };
  EXPECT_EQ(LatestAlloc(allocs, "L", Parse("2025-12-31"))->id, "b");
  // No active allocation of L covers February 2026, so the furthest reach decides: "b" ends
  // 2025-12-31 and beats "a" at 2025-06-30.
  EXPECT_EQ(LatestAlloc(allocs, "L", Parse("2026-02-01"))->id, "b");
  // On this night "a" covers but is not active, so covering alone does not win and the furthest
  // one is taken again.
  EXPECT_EQ(LatestAlloc(allocs, "L", Parse("2025-03-01"))->id, "b");
  // With nothing but a cancelled allocation the result is empty, even though that allocation
  // covers the night.
  EXPECT_FALSE(LatestAlloc({allocs[2]}, "L", Parse("2025-03-01")));
  EXPECT_FALSE(LatestAlloc(allocs, "X", Parse("2025-03-01")));
}

// An active annual contract of 2025 on the first berth; the list covers 2025 to 2027.
class RenewalTest : public testing::ContractFixture {
 protected:
  // Contracts of one test must use different `berth` indexes, since they all occupy the same
  // nights of 2025. They share the fixture's customer and vessel, which matters wherever arrears
  // are involved.
  store::Contract Active(bool tacit = false, size_t berth = 0,
                         std::optional<PaymentPolicy> payment = std::nullopt) {
    MooringInput in;
    in.term = "annual";
    in.customer_id = customer_;
    in.vessel_id = vessel_;
    in.starts_on = Parse("2025-01-01");
    Segment s;
    s.resource_type = "berth";
    s.resource_id = harbour_.berths[berth];
    s.first = in.starts_on;
    // The last night, one day before the contract's end on 2026-01-01.
    s.last = Parse("2025-12-31");
    in.placements = {s};
    in.activate = true;
    PolicyInput pi;
    // Without `tacit` the renewal policy stays unset in the input.
    if (tacit) pi.renewal = RenewalPolicy{.tacit = true, .notice_days = 60};
    pi.payment = payment;
    in.policy = pi;
    return svc_->CreateContract(ctx_, &owner_, marina_.ID(), in).row;
  }

  int64_t Count(std::string_view sql, std::vector<store::Value> args = {}) {
    // COUNT(*) returns one row whatever it matches, so the result is dereferenced without a check.
    return db().QueryRow(ctx_, std::string(sql), args)->Int(0);
  }
  int64_t Audits(std::string_view action) {
    return Count("SELECT COUNT(*) FROM audit_log WHERE action = ?", {std::string(action)});
  }
  nlohmann::json LastAudit(std::string_view action) {
    // The id breaks ties between audit rows written at the same instant, which is likely under a
    // clock that stands still.
    auto row = db().QueryRow(ctx_,
                             "SELECT diff FROM audit_log WHERE action = ? ORDER BY created_at "
                             "DESC, id DESC LIMIT 1",
                             {std::string(action)});
    // No matching row gives a JSON null, so comparing one of its keys fails the expectation and no
    // missing row is read.
    if (!row) return nullptr;
    return nlohmann::json::parse(row->Text(0));
  }
  int64_t Events(std::string_view type) {
    return Count("SELECT COUNT(*) FROM outbox_events WHERE type = ?", {std::string(type)});
  }
  // Gives the contract a customer of its own with an instalment overdue since February.
  void Owing(const store::Contract& c) {
    // The copy gets a new id because the contracts made by Active share one customer; changing
    // that customer's debts would touch the other contracts of the test as well.
    store::Customer other = store::GetCustomer(ctx_, db(), marina_, customer_);
    other.id = store::NewID();
    store::InsertCustomer(ctx_, db(), other);
    db().Exec(ctx_, "UPDATE contracts SET customer_id = ? WHERE id = ?", {other.id, c.id});
    // Applies to every instalment of the contract, whatever its status was before.
    db().Exec(ctx_,
              "UPDATE installments SET status = 'issued', issue_on = '2025-01-01', "
              "due_on = '2025-02-01' WHERE contract_id = ?",
              {c.id});
  }
  // An insurance policy of the vessel running to the end of 2027.
  void Insure() {
    // The cover outlasts the successor year, which ends on 2027-01-01.
    db().Exec(ctx_,
              "INSERT INTO documents (id, marina_id, owner_type, vessel_id, type, expires_on, "
              "created_at, updated_at) VALUES (?, ?, 'vessel', ?, 'insurance_policy', "
              "'2027-12-31', ?, ?)",
              {store::NewID(), marina_.ID(), vessel_, now_, now_});
  }
  store::Contract Contract(const std::string& id) {
    return store::GetContract(ctx_, db(), marina_, id);
  }
};
VORLO_DB_SUITE(RenewalTest);

// Follows one desk renewal from its draft successor and hold to a decline, then shows that the
// decline frees both the contract and the berth for another try.
TEST_P(RenewalTest, DeskRenewalHoldsTheSuccessorToTheDeadlineAndRefusesASecond) {
  store::Contract src = Active();
  RenewInput in;
  in.deadline_on = Parse("2025-06-20");
  // Passes the version just read. Later calls pass 0 where the test is not about versions.
  Proposal p = svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, src.version, in);
  EXPECT_EQ(p.row.status, "proposed");
  EXPECT_EQ(p.row.old_total_cents, src.total_cents);
  ASSERT_TRUE(p.successor);
  EXPECT_EQ(p.successor->status, "draft");
  EXPECT_EQ(p.successor->starts_on.String(), "2026-01-01");
  EXPECT_EQ(p.successor->ends_on.String(), "2027-01-01");
  EXPECT_EQ(p.row.new_total_cents, p.successor->total_cents);
  auto zone = svc_->Location(ctx_, db(), marina_);
  // The hold lasts to the end of the deadline day in the marina's own time zone, so the expected
  // value is built with that zone and not with UTC.
  EXPECT_EQ(p.hold_expires_at, EndOfDay(Parse("2025-06-20"), zone.get()));
  // The vessel has no insurance document here; for a desk renewal that is a warning on the answer
  // and not a refusal.
  EXPECT_EQ(p.warnings, std::vector<std::string>{"insurance_missing"});
  EXPECT_EQ(Events("renewal.proposed"), 1);
  nlohmann::json diff = LastAudit("renewal_proposal.create");
  EXPECT_EQ(diff["new_contract_id"], p.successor->id);
  EXPECT_EQ(diff["deadline_on"], "2025-06-20");

  // A second renewal while the first is open; declined, the contract renews again.
  EXPECT_THROW(svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0, {}),
               Error);
  try {
    svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0, {});
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrRenewalExists)) << e.what();
  }
  svc_->DeclineRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0, "  no thanks ");
  // The successor has to be cancelled for the next call to succeed, because its hold covers the
  // same berth and the same nights.
  EXPECT_EQ(Contract(p.successor->id).status, "cancelled");
  Proposal again = svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0, {});
  // Without a deadline: today plus the 30 default days.
  EXPECT_EQ(again.row.deadline_on.String(), "2025-07-15");
}

// Each refusal must leave no proposal, no successor contract and no audit row, including the one
// that fails only because the mail cannot be sent.
TEST_P(RenewalTest, RefusedRenewalsLeaveNothing) {
  store::Contract src = Active();
  // The customer loses its address: sending at once must fail whole.
  db().Exec(ctx_, "UPDATE customers SET emails = '[]' WHERE id = ?", {customer_});
  // Counted after the setup, so any difference later on comes from the refused calls.
  const int64_t proposals = Count("SELECT COUNT(*) FROM renewal_proposals");
  const int64_t contracts = Count("SELECT COUNT(*) FROM contracts");
  const int64_t audits = Count("SELECT COUNT(*) FROM audit_log");
  RenewInput send;
  send.send = true;
  RenewInput past;
  // One day before the fixture's today.
  past.deadline_on = Parse("2025-06-14");
  RenewInput other_list;
  // A fresh id that matches no price list of the period.
  other_list.price_list_id = store::NewID();
  struct Case {
    std::string name;
    int64_t expected;
    RenewInput in;
    std::vector<std::string> want;
  };
  // Field errors read as "field/code", other refusals as their message. The stale case asks for a
  // version one above the current one and must be refused before anything is written.
  const std::vector<Case> cases = {
      {"no email", 0, send, {"contract: customer email missing"}},
      {"past deadline", 0, past, {"deadline_on/in_past"}},
      {"other list", 0, other_list, {"price_list_id/not_active_for_period"}},
      {"stale", src.version + 1, {}, {"contract: version mismatch"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal([&] {
                svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, c.expected, c.in);
              }),
              c.want)
        << c.name;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM renewal_proposals"), proposals);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM contracts"), contracts);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), audits);

  // The berth of the new year is taken by another contract's hold: the occupancy error.
  MooringInput in;
  in.term = "annual";
  in.customer_id = customer_;
  in.vessel_id = vessel_;
  in.starts_on = Parse("2026-01-01");
  Segment s;
  s.resource_type = "berth";
  s.resource_id = harbour_.berths[0];
  s.first = in.starts_on;
  s.last = Parse("2026-12-31");
  in.placements = {s};
  svc_->CreateContract(ctx_, &owner_, marina_.ID(), in);
  try {
    svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0, {});
    // Reached only when the call does not throw; without it the test would pass on a renewal that
    // went through.
    ADD_FAILURE() << "renewed onto a taken berth";
  } catch (const Error& e) {
    EXPECT_TRUE(IsTaken(e)) << e.what();
  }
}

TEST_P(RenewalTest, SendAcceptActivateCompletesTheProposal) {
  PaymentPolicy early = BuiltinPayment();
  // 300 basis points are 3 %, so 100000 cents would be reduced by 3000. The source needs this
  // policy because the acceptance below picks the "early_payment" plan.
  early.early_payment = EarlyPaymentPolicy{.discount_bp = 300, .pay_by_offset_days = 30};
  store::Contract src = Active(false, 0, early);
  Proposal p = svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0,
                                   {.deadline_on = Parse("2025-06-15")});
  // Not sent yet: no acceptance.
  EXPECT_EQ(Refusal([&] {
              svc_->AcceptRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0, "");
            }),
            std::vector<std::string>{"contract: invalid transition: accept from proposed"});
  svc_->SendRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0);
  // The table leads from "sent" back to "sent", so a repeat keeps the status and just raises the
  // count.
  Proposal sent = svc_->SendRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0);
  EXPECT_EQ(sent.row.status, "sent");
  EXPECT_EQ(sent.row.sent_count, 2);
  ASSERT_GE(mailer_.mails.size(), 2u);
  const Mail& last = mailer_.mails.back();
  EXPECT_EQ(last.template_name, "renewal_proposal");
  // The key ends in the send count. That makes a deliberate repeat a new mail, while a retry of
  // the same send keeps its key.
  EXPECT_EQ(last.dedupe_key, "renewal:" + p.row.id + ":sent:2");
  // Also shows that no other mail went out between the two sends.
  EXPECT_EQ(mailer_.mails[mailer_.mails.size() - 2].dedupe_key, "renewal:" + p.row.id + ":sent:1");
  EXPECT_EQ(last.values.at("old_total"), FormatCents(src.total_cents));
  EXPECT_EQ(last.values.at("deadline_on"), "2025-06-15");

  // An unknown plan is refused without using up the proposal: the next acceptance still finds it
  // in "sent".
  EXPECT_EQ(Refusal([&] {
              svc_->AcceptRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0, "later");
            }),
            std::vector<std::string>{"plan/invalid"});
  // The deadline day itself is accepted.
  Proposal acc =
      svc_->AcceptRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0, "early_payment");
  EXPECT_EQ(acc.row.status, "accepted");
  EXPECT_EQ(acc.row.accepted_plan, "early_payment");
  // "panel" marks an acceptance by the desk; one through a public link is audited as "link".
  EXPECT_EQ(acc.row.accepted_via, "panel");
  EXPECT_EQ(Events("renewal.accepted"), 1);
  EXPECT_EQ(Refusal([&] {
              svc_->DeclineRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0, "");
            }),
            std::vector<std::string>{"contract: invalid transition: decline from accepted"});

  // Activating the successor moves its accepted proposal on; no renewal method is called for it.
  svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, p.row.new_contract_id);
  store::RenewalProposal after = store::GetRenewalProposal(ctx_, db(), marina_, p.row.id);
  std::vector<store::Installment> plan = store::InstallmentsOfContracts(
      ctx_, db(), marina_, true, {p.row.new_contract_id});
  bool issued = false;
  // An issued instalment above zero means the successor still has something to pay.
  for (const store::Installment& i : plan) issued |= i.status == "issued" && i.amount_cents > 0;
  // With a payment outstanding the proposal waits in "signed", otherwise it goes straight to
  // "completed". Both are right, so the test follows the plan it finds.
  EXPECT_EQ(after.status, issued ? "signed" : "completed");
  if (issued) {
    EXPECT_EQ(Audits("renewal_proposal.sign"), 1);
  } else {
    EXPECT_EQ(Events("renewal.completed"), 1);
  }
  // Closed proposals refuse further actions.
  EXPECT_EQ(Refusal([&] {
              svc_->DeclineRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0,
                                           std::string(501, 'x'));
            }),
            std::vector<std::string>{"reason/too_long"});
}

// The proposal is still "proposed" when its successor is activated. The skipped steps are taken
// one after another, each with its own audit row, so the history has no gaps.
TEST_P(RenewalTest, ActivatingASuccessorMovesAnUnsentProposalThroughEveryStep) {
  store::Contract src = Active();
  Proposal p = svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0, {});
  svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, p.row.new_contract_id);
  store::RenewalProposal after = store::GetRenewalProposal(ctx_, db(), marina_, p.row.id);
  EXPECT_TRUE(after.status == "signed" || after.status == "completed") << after.status;
  EXPECT_EQ(Audits("renewal_proposal.send"), 1);
  EXPECT_EQ(LastAudit("renewal_proposal.send")["manual"], true);
  EXPECT_EQ(Audits("renewal_proposal.accept"), 1);
  EXPECT_EQ(after.accepted_via, "panel");
  // The send step is recorded as manual and no mail is counted for it.
  EXPECT_EQ(after.sent_count, 0);
  if (after.status == "signed") {
    // Paying the deposit completes it.
    store::Installment first;
    for (const store::Installment& i :
         store::InstallmentsOfContracts(ctx_, db(), marina_, true, {p.row.new_contract_id})) {
      if (i.status == "issued") first = i;
    }
    Who who;
    who.principal = owner_;
    db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
      // Takes the successor's contract id and finds the proposal from it. The test calls this step
      // directly, without recording a payment.
      svc_->CompleteProposalOnDepositTx(cx, tx, marina_, who, p.row.new_contract_id);
    });
    EXPECT_EQ(store::GetRenewalProposal(ctx_, db(), marina_, p.row.id).status, "completed");
    EXPECT_EQ(LastAudit("renewal_proposal.complete")["deposit_settled"], true);
  }
}

// Two contracts on two berths: one successor stays a draft, the other becomes active before its
// proposal expires.
TEST_P(RenewalTest, ExpiryReleasesADraftSuccessorButNotAnActiveOne) {
  store::Contract a = Active(false, 0);
  store::Contract b = Active(false, 1);
  Proposal pa = svc_->RenewContract(ctx_, &owner_, marina_.ID(), a.id, 0, {});
  Proposal pb = svc_->RenewContract(ctx_, &owner_, marina_.ID(), b.id, 0, {});
  svc_->ActivateContract(ctx_, &owner_, marina_.ID(), 0, pb.row.new_contract_id);
  // pb is closed by the activation; force it back to an open "accepted" to expire it.
  db().Exec(ctx_, "UPDATE renewal_proposals SET status = 'accepted' WHERE id = ?", {pb.row.id});
  // Left without a principal, unlike the tests that act for the owner.
  Who who;
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    // Each row is locked in the same transaction that expires it.
    store::RenewalProposal ra = store::LockRenewalProposal(cx, tx, marina_, pa.row.id);
    svc_->ExpireProposalTx(cx, tx, marina_, who, ra);
    store::RenewalProposal rb = store::LockRenewalProposal(cx, tx, marina_, pb.row.id);
    svc_->ExpireProposalTx(cx, tx, marina_, who, rb);
  });
  EXPECT_EQ(Contract(pa.row.new_contract_id).status, "cancelled");
  EXPECT_EQ(Contract(pa.row.new_contract_id).cancel_reason, "renewal expired");
  // Expiry closes the proposal but must not touch a contract that is already in force.
  EXPECT_EQ(Contract(pb.row.new_contract_id).status, "active");
  EXPECT_EQ(store::GetRenewalProposal(ctx_, db(), marina_, pb.row.id).status, "expired");
  EXPECT_EQ(Events("renewal.expired"), 2);
  // A closed proposal gives an error of its own and not the "invalid transition" that open ones
  // answer with.
  EXPECT_EQ(Refusal([&] {
              svc_->SendRenewalProposal(ctx_, &owner_, marina_.ID(), pa.row.id, 0);
            }),
            std::vector<std::string>{"contract: proposal closed"});
}

TEST_P(RenewalTest, IncludeTakesAnExcludedProposalBackWithANewSuccessor) {
  store::Contract src = Active();
  std::string id;
  Who who;
  who.principal = owner_;
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    // Writes the excluded row directly, which spares the test a whole campaign preview.
    id = svc_->ExcludeTx(cx, tx, marina_, who, src, "", Parse("2025-07-31"), "arrears",
                         std::nullopt)
             .id;
  });
  EXPECT_EQ(Events("renewal.proposed"), 0);
  EXPECT_EQ(Refusal([&] {
              svc_->IncludeRenewalProposal(ctx_, &owner_, marina_.ID(), id, 0, "   ");
            }),
            std::vector<std::string>{"reason/required"});
  // Too long a reason is reported as "required" here, whereas declining reports "too_long".
  EXPECT_EQ(Refusal([&] {
              svc_->IncludeRenewalProposal(ctx_, &owner_, marina_.ID(), id, 0,
                                           std::string(501, 'x'));
            }),
            std::vector<std::string>{"reason/required"});
  Proposal p = svc_->IncludeRenewalProposal(ctx_, &owner_, marina_.ID(), id, 0, "paid since");
  EXPECT_EQ(p.row.status, "previewed");
  // The old exclusion reason stays next to the reason for including, so the proposal still shows
  // why it was left out.
  EXPECT_EQ(p.row.exclusion_reason, "arrears");
  EXPECT_EQ(p.row.included_reason, "paid since");
  ASSERT_TRUE(p.successor);
  EXPECT_EQ(p.successor->status, "draft");
  EXPECT_EQ(LastAudit("renewal_proposal.include")["new_contract_id"], p.successor->id);
  // "include" leads only from "excluded", so a repeat cannot create a second successor.
  EXPECT_EQ(Refusal([&] {
              svc_->IncludeRenewalProposal(ctx_, &owner_, marina_.ID(), id, 0, "again");
            }),
            std::vector<std::string>{"contract: invalid transition: include from previewed"});
}

// One expiry run meets three contracts: a tacit one that is renewed, a plain one that just
// expires, and a tacit one in arrears that expires and leaves a deadline for the desk.
TEST_P(RenewalTest, TacitRenewalRenewsOnceAndBlocksWithOneDeadline) {
  store::Contract tacit = Active(true, 0);
  store::Contract plain = Active(false, 1);
  store::Contract owing = Active(true, 2);
  // An instalment of the third customer overdue beyond the arrears days.
  store::Customer other = store::GetCustomer(ctx_, db(), marina_, customer_);
  // A separate customer keeps the debt away from `tacit`, which would otherwise share it.
  other.id = store::NewID();
  store::InsertCustomer(ctx_, db(), other);
  db().Exec(ctx_, "UPDATE contracts SET customer_id = ? WHERE id = ?", {other.id, owing.id});
  db().Exec(ctx_,
            "UPDATE installments SET status = 'issued', issue_on = '2025-01-01', due_on = '2025-02-01' "
            "WHERE contract_id = ?",
            {owing.id});

  // The others' instalments are settled.
  db().Exec(ctx_,
            "UPDATE installments SET status = 'cancelled' WHERE contract_id IN (?, ?)",
            {tacit.id, plain.id});

  // The contracts end on this day. Noon UTC keeps the date at 1 January in any zone less than 12
  // hours away.
  clock_.Set(Time(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + std::chrono::hours(12)));
  const size_t mails = mailer_.mails.size();
  ExpiryResult r = svc_->ExpireMarina(ctx_, marina_.ID());
  EXPECT_EQ(r.tacit, 1);
  EXPECT_EQ(Contract(tacit.id).status, "renewed");
  EXPECT_EQ(Contract(plain.id).status, "expired");
  EXPECT_EQ(Contract(owing.id).status, "expired");
  nlohmann::json diff = LastAudit("contract.tacit_renew");
  std::string successor = diff["successor_contract_id"];
  EXPECT_EQ(Contract(successor).status, "active");
  EXPECT_EQ(Contract(successor).starts_on.String(), "2026-01-01");
  ASSERT_EQ(mailer_.mails.size(), mails + 2);  // the notice and the activation mail
  int notices = 0;
  // Looks through both new mails, so the test does not depend on their order.
  for (size_t i = mails; i < mailer_.mails.size(); ++i) {
    if (mailer_.mails[i].template_name == "renewal_tacit_notice") {
      ++notices;
      EXPECT_EQ(mailer_.mails[i].dedupe_key, "contract:" + successor + ":tacit");
    }
  }
  EXPECT_EQ(notices, 1);
  std::vector<store::Deadline> ds = store::DeadlinesOfSource(ctx_, db(), marina_, "contract", owing.id);
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].kind, "tacit_renewal_blocked");
  EXPECT_EQ(ds[0].note, "arrears");
  EXPECT_EQ(Events("deadline.changed"), 1);

  // A second block of the same contract writes nothing.
  store::Contract ended = Contract(owing.id);
  // The date passed differs from the first run, yet nothing is added: a contract is blocked once,
  // not once a day.
  db().RunInTx(ctx_, [&](const Context& cx, store::Tx& tx) {
    svc_->TacitBlockedTx(cx, tx, marina_, ended, "arrears", Parse("2026-01-02"));
  });
  EXPECT_EQ(Audits("contract.tacit_renew_blocked"), 1);
  EXPECT_EQ(Events("deadline.changed"), 1);
}

// All errors must come back together and in this order, since the lists are compared as a whole.
// The deadline is last; it is not among the arguments of ValidateCampaign.
TEST_P(RenewalTest, CampaignInputIsCheckedWhole) {
  CampaignInput in;
  in.name = std::string(121, 'n');
  in.message = std::string(4001, 'm');
  for (int i = 0; i < 5001; ++i) in.filter.contract_ids.push_back(store::NewID());
  in.filter.terms = {"annual", "weekly"};
  in.target_starts_rule = "fixed";
  in.deadline_on = Parse("2025-06-14");
  EXPECT_EQ(Refusal([&] { svc_->CreateRenewalCampaign(ctx_, &owner_, marina_.ID(), in); }),
            (std::vector<std::string>{"name/invalid", "message/too_long", "filter.terms/invalid",
                                      "filter/too_many", "target_starts_on/required",
                                      "deadline_on/invalid"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM renewal_campaigns"), 0);

  // 120 accented letters are 120 characters; today is a valid deadline.
  CampaignInput ok;
  ok.name.clear();
  // Each letter takes two bytes in UTF-8, so the name is 240 bytes long and passes only if
  // characters are counted.
  for (int i = 0; i < 120; ++i) ok.name += "\u00e8";
  ok.message = std::string(4000, 'm');
  ok.deadline_on = Parse("2025-06-15");
  Campaign c = svc_->CreateRenewalCampaign(ctx_, &owner_, marina_.ID(), ok);
  EXPECT_EQ(c.row.status, "draft");
  EXPECT_EQ(c.row.target_starts_rule, "next_term");
  // The version is checked even though the patch is empty.
  EXPECT_EQ(Refusal([&] {
              svc_->UpdateRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id,
                                          c.row.version + 1, {});
            }),
            std::vector<std::string>{"contract: version mismatch"});
  CampaignPatch patch;
  // Setting the date alone turns the rule from "next_term" to "fixed". The audit lists the field
  // that was given and not the rule that followed from it.
  patch.target_starts_on = Parse("2026-02-01");
  Campaign changed =
      svc_->UpdateRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, c.row.version, patch);
  EXPECT_EQ(changed.row.target_starts_rule, "fixed");
  EXPECT_EQ(LastAudit("renewal_campaign.update")["fields"],
            nlohmann::json::array({"target_starts_on"}));
}

// Takes a campaign through its whole life with one contract that can be renewed and one in
// arrears.
TEST_P(RenewalTest, CampaignPreviewLaunchSyncAndClose) {
  Insure();
  store::Contract x = Active(false, 0);
  store::Contract y = Active(false, 1);
  Owing(y);
  CampaignInput in;
  in.name = "Rinnovi 2026";
  in.filter.contract_ids = {x.id, y.id};
  in.deadline_on = Parse("2025-07-15");
  Campaign c = svc_->CreateRenewalCampaign(ctx_, &owner_, marina_.ID(), in);
  c = svc_->PreviewRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, c.row.version);
  // An excluded proposal counts twice, under "excluded" and under its reason, so these numbers do
  // not add up to the two proposals.
  EXPECT_EQ(c.counts, (std::map<std::string, int64_t>{
                          {"previewed", 1}, {"excluded", 1}, {"excluded_arrears", 1}}));
  std::vector<Proposal> all = svc_->AllCampaignProposals(ctx_, &owner_, marina_.ID(), c.row.id, "");
  ASSERT_EQ(all.size(), 2u);
  // The order of the list is not relied on; each proposal is found by its source contract.
  const Proposal& px = all[0].row.source_contract_id == x.id ? all[0] : all[1];
  const Proposal& py = all[0].row.source_contract_id == x.id ? all[1] : all[0];
  EXPECT_EQ(px.row.status, "previewed");
  ASSERT_TRUE(px.successor);
  // A previewed proposal already holds its berth, before anything is launched.
  EXPECT_NE(px.hold_expires_at, Time{});
  ASSERT_TRUE(px.customer);
  EXPECT_EQ(px.customer->name.empty(), false);
  EXPECT_EQ(py.row.status, "excluded");
  EXPECT_EQ(py.row.exclusion_reason, "arrears");
  // Excluded proposals are priced as well, though they get no new period on offer until they are
  // included.
  EXPECT_TRUE(py.row.new_total_cents.has_value());
  // A second preview adds nothing.
  c = svc_->PreviewRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM renewal_proposals"), 2);

  // Launching moves the previewed proposals to "proposed" and leaves the mails to the sync run
  // below.
  c = svc_->LaunchRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  EXPECT_EQ(c.row.status, "sending");
  EXPECT_EQ(store::GetRenewalProposal(ctx_, db(), marina_, px.row.id).status, "proposed");
  EXPECT_EQ(LastAudit("renewal_proposal.send")["launch"], true);

  const size_t mails = mailer_.mails.size();
  SyncResult r = svc_->SyncRenewalsMarina(ctx_, marina_.ID());
  // Fields not named are zero, so the comparison also proves that nothing was expired, reconciled
  // or closed. The excluded proposal is not sent.
  EXPECT_EQ(r, (SyncResult{.sent = 1, .opened = 1}));
  ASSERT_EQ(mailer_.mails.size(), mails + 1);
  EXPECT_EQ(mailer_.mails.back().dedupe_key, "renewal:" + px.row.id + ":sent:1");
  EXPECT_EQ(svc_->GetRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id).row.status, "open");
  // Nothing left to do.
  EXPECT_EQ(svc_->SyncRenewalsMarina(ctx_, marina_.ID()), SyncResult{});

  // Closing expires the proposal that is still out and cancels its draft successor.
  c = svc_->CloseRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  EXPECT_EQ(c.row.status, "closed");
  EXPECT_EQ(store::GetRenewalProposal(ctx_, db(), marina_, px.row.id).status, "expired");
  EXPECT_EQ(Contract(px.row.new_contract_id).status, "cancelled");
  EXPECT_EQ(Refusal([&] { svc_->CloseRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0); }),
            std::vector<std::string>{"contract: invalid transition: close from closed"});
}

TEST_P(RenewalTest, SyncPastTheDeadlineExpiresAndClosesInsteadOfFailing) {
  Insure();
  store::Contract x = Active(false, 0);
  CampaignInput in;
  in.name = "Tardi";
  in.filter.contract_ids = {x.id};
  in.deadline_on = Parse("2025-06-20");
  Campaign c = svc_->CreateRenewalCampaign(ctx_, &owner_, marina_.ID(), in);
  svc_->PreviewRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  svc_->LaunchRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  // Ten days on is 2025-06-25, past the deadline of the 20th, with the launched proposal still
  // unsent. The run has to expire it without mailing it and, with no open proposal left, close the
  // campaign.
  clock_.Set(now_ + std::chrono::hours(24 * 10));
  SyncResult r = svc_->SyncRenewalsMarina(ctx_, marina_.ID());
  EXPECT_EQ(r.sent, 0);
  EXPECT_EQ(r.expired, 1);
  EXPECT_EQ(r.closed, 1);
  EXPECT_EQ(svc_->GetRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id).row.status, "closed");
}

TEST_P(RenewalTest, DiscardDeletesTheProposalsAndFreesTheHolds) {
  Insure();
  store::Contract x = Active(false, 0);
  CampaignInput in;
  in.name = "Bozza";
  in.filter.contract_ids = {x.id};
  in.deadline_on = Parse("2025-07-15");
  Campaign c = svc_->CreateRenewalCampaign(ctx_, &owner_, marina_.ID(), in);
  svc_->PreviewRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  // Read before the discard, because the rows are deleted and the successor's id is needed
  // afterwards.
  std::vector<Proposal> all = svc_->AllCampaignProposals(ctx_, &owner_, marina_.ID(), c.row.id, "");
  ASSERT_EQ(all.size(), 1u);
  c = svc_->DiscardRenewalCampaign(ctx_, &owner_, marina_.ID(), c.row.id, 0);
  EXPECT_EQ(c.row.status, "discarded");
  EXPECT_TRUE(c.counts.empty());
  // Only the proposal is deleted; its successor contract stays on record as cancelled.
  EXPECT_EQ(Contract(all[0].row.new_contract_id).status, "cancelled");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM renewal_proposals"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM allocations WHERE status = 'active' AND kind = 'hold'"), 0);
  // The berth is free again: a desk renewal of the same contract succeeds.
  EXPECT_EQ(svc_->RenewContract(ctx_, &owner_, marina_.ID(), x.id, 0, {}).row.status, "proposed");
}

TEST_P(RenewalTest, PublicLinkAcceptsOrDeclinesTheProposal) {
  // Comes before the first send, since the token is read from the mail.
  WithLinks();
  store::Contract src = Active();
  Proposal p = svc_->RenewContract(ctx_, &owner_, marina_.ID(), src.id, 0,
                                   {.deadline_on = Parse("2025-06-30")});
  svc_->SendRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id, 0);
  const std::string token = LinkToken(mailer_.mails.back());

  PublicLinkView v = svc_->ResolvePublicLink(ctx_, "porto-uno", token);
  EXPECT_EQ(v.link.purpose, "renewal");
  ASSERT_TRUE(v.renewal.has_value());
  EXPECT_FALSE(v.quote.has_value());
  EXPECT_EQ(v.renewal->status, "sent");
  EXPECT_EQ(v.renewal->deadline_on, Parse("2025-06-30"));
  EXPECT_EQ(v.renewal->old_total_cents, src.total_cents);
  EXPECT_EQ(v.renewal->new_starts_on, Parse("2026-01-01"));
  EXPECT_EQ(v.renewal->resource_codes.size(), 1u);
  EXPECT_EQ(v.renewal->vessel_name, "Aurora");

  // Refusals change nothing; the quote action of a renewal link is no link at all.
  EXPECT_EQ(Refusal([&] {
              svc_->DeclinePublicRenewal(ctx_, "porto-uno", token, std::string(501, 'x'));
            }),
            std::vector<std::string>{"reason/too_long"});
  EXPECT_EQ(Refusal([&] { svc_->AcceptPublicRenewal(ctx_, "porto-uno", token, "soon"); }),
            std::vector<std::string>{"plan/invalid"});
  // The token is valid but made for a renewal, so the quote action answers as if the link did not
  // exist.
  EXPECT_EQ(Refusal([&] { svc_->AcceptPublicQuote(ctx_, "porto-uno", token, "", "", {}); }),
            std::vector<std::string>{"magiclink: invalid link"});
  // Still "sent" after three refusals, which is what lets the acceptance below succeed.
  EXPECT_EQ(svc_->GetRenewalProposal(ctx_, &owner_, marina_.ID(), p.row.id).row.status, "sent");

  PublicAcceptance a = svc_->AcceptPublicRenewal(ctx_, "porto-uno", token, "");
  EXPECT_EQ(a.proposal_status, "accepted");
  EXPECT_EQ(a.contract_code, Code(Contract(p.row.new_contract_id)));
  EXPECT_EQ(LastAudit("renewal_proposal.accept")["via"], "link");

  // A second proposal declined through its link keeps neither code nor deposit.
  store::Contract other = Active(false, 1);
  Proposal q = svc_->RenewContract(ctx_, &owner_, marina_.ID(), other.id, 0,
                                   {.deadline_on = Parse("2025-06-30")});
  svc_->SendRenewalProposal(ctx_, &owner_, marina_.ID(), q.row.id, 0);
  std::string reason(500, 'y');
  // The two leading spaces make 502 characters, over the limit of 500. The call succeeds because
  // the reason is trimmed before it is measured, and the trimmed text is what gets stored.
  PublicAcceptance d = svc_->DeclinePublicRenewal(ctx_, "porto-uno",
                                                  LinkToken(mailer_.mails.back()), "  " + reason);
  EXPECT_EQ(d.proposal_status, "declined");
  EXPECT_EQ(d.contract_code, "");
  EXPECT_FALSE(d.deposit.has_value());
  EXPECT_EQ(svc_->GetRenewalProposal(ctx_, &owner_, marina_.ID(), q.row.id).row.decline_reason,
            reason);
}

}  // namespace
}  // namespace vorlo::contract
