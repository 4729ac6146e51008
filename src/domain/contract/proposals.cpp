// The life of a renewal proposal after its creation: the state table and the one move every
// action goes through, sending (document, link and mail each time), acceptance, decline and
// expiry, taking an excluded proposal back, and the moves its successor's activation and
// deposit drive.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/magiclink/magiclink.h"
#include "store/db/errors.h"
#include "store/organizations.h"
#include "store/renewals.h"

namespace vorlo::contract {

namespace {

// Each row reads: current status, action, next status, events to emit. An empty current status
// marks the ways a proposal can be created. The send row from sent back to sent is what permits a
// resend, and a signed proposal has no expire row, so it can only be completed. The list is built
// once and lives as long as the program, which lets callers keep pointers to its rows.
const std::vector<Transition>& ProposalTable() {
  static const std::vector<Transition> kRows = {
      {"", "preview", kProposalPreviewed, {"renewal_campaign.changed"}},
      {"", "propose", kProposalProposed, {"renewal.proposed"}},
      {"", "exclude", kProposalExcluded, {}},
      {kProposalPreviewed, "launch", kProposalProposed, {"renewal.proposed"}},
      {kProposalProposed, "send", kProposalSent, {}},
      {kProposalSent, "send", kProposalSent, {}},
      {kProposalSent, "accept", kProposalAccepted, {"renewal.accepted"}},
      {kProposalAccepted, "sign", kProposalSigned, {}},
      {kProposalAccepted, "complete", kProposalCompleted, {"renewal.completed"}},
      {kProposalSigned, "complete", kProposalCompleted, {"renewal.completed"}},
      {kProposalProposed, "decline", kProposalDeclined, {"renewal.declined"}},
      {kProposalSent, "decline", kProposalDeclined, {"renewal.declined"}},
      {kProposalPreviewed, "expire", kProposalExpired, {"renewal.expired"}},
      {kProposalProposed, "expire", kProposalExpired, {"renewal.expired"}},
      {kProposalSent, "expire", kProposalExpired, {"renewal.expired"}},
      {kProposalAccepted, "expire", kProposalExpired, {"renewal.expired"}},
      {kProposalExcluded, "include", kProposalPreviewed, {}},
      {kProposalExcluded, "propose", kProposalProposed, {"renewal.proposed"}},
  };
  return kRows;
}

// The row for the proposal's status, or the refusal: "proposal closed" from a closed status,
// else the transition error.
const Transition& RowOrRefuse(std::string_view status, std::string_view action) {
  if (const Transition* row = FindProposalRow(status, action)) return *row;
  if (ProposalClosed(status)) throw Error(kErrProposalClosed);
  throw MakeTransitionError(std::string(status), std::string(action));
}

// Saves p with its own version as the expected one. Callers may save the same p more than once in
// a transaction, so p.version has to stay in step with the stored row.
void UpdateProposal(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    store::RenewalProposal& p, Time now) {
  try {
    store::UpdateRenewalProposal(ctx, tx, scope, p.version, p, now);
  } catch (const Error& err) {
    // A store conflict means something other than a stale version here, so it is told apart before
    // the remaining errors go through VersionErr.
    if (errors::Is(err, store::kErrConflict)) throw Error(kErrRenewalExists);
    throw VersionErr(err);
  }
}

// Locks the proposal and returns the locked copy, which is the one callers must change and save.
// An expected version of 0 skips the version check; with expected 3 and a stored version of 4 the
// call throws kErrVersionMismatch.
store::RenewalProposal LockProposal(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope, std::string_view id,
                                    int64_t expected) {
  store::RenewalProposal p;
  try {
    p = store::LockRenewalProposal(ctx, tx, scope, id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  // Compared after the lock is taken, so the version cannot move between this check and the
  // caller's save.
  if (expected != 0 && expected != p.version) throw Error(kErrVersionMismatch);
  return p;
}

// Copies the principal into the audit actor; a null pointer leaves the actor without one.
Who WhoOf(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

std::span<const Transition> ProposalTransitions() { return ProposalTable(); }

// Looks for an exact match of status and action and returns null when there is none, leaving the
// choice of error to the caller. The pointer refers to the static table and stays valid.
const Transition* FindProposalRow(std::string_view from, std::string_view action) {
  for (const Transition& t : ProposalTable()) {
    if (t.from == from && t.action == action) return &t;
  }
  return nullptr;
}

// An excluded proposal is neither open nor closed: RowOrRefuse therefore answers an unsupported
// action on it with a transition error, not with "proposal closed".
bool ProposalOpen(std::string_view s) {
  return s == kProposalPreviewed || s == kProposalProposed || s == kProposalSent ||
         s == kProposalAccepted || s == kProposalSigned;
}

bool ProposalClosed(std::string_view s) {
  return s == kProposalCompleted || s == kProposalDeclined || s == kProposalExpired;
}

// Looks up the row, sets the new status, lets change fill in further fields, saves, then writes
// the audit entry and the row's events, all in the caller's transaction. p is altered in place, so
// a caller can chain moves by testing p.status again. Both callbacks may be null. If the save
// throws, p already holds the new status and must be dropped along with the transaction.
void Service::MoveProposalTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const Who& who,
                             store::RenewalProposal& p, std::string_view action,
                             std::string_view audit_action,
                             const std::function<void(json::Writer&)>& diff,
                             const std::function<void(store::RenewalProposal&)>& change) const {
  // Throws before p is touched, so a refused action leaves the caller's copy as it was.
  const Transition& row = RowOrRefuse(p.status, action);
  // Kept as a copy because the next line overwrites the status that the audit entry has to report.
  std::string from = p.status;
  p.status = std::string(row.to);
  if (change) change(p);
  UpdateProposal(ctx, tx, scope, p, Now());
  json::Writer w;
  w.BeginObject();
  // The caller's keys are written inside the object opened here, so diff must add only key and
  // value pairs and must not open or close the outer object.
  if (diff) diff(w);
  w.Key("from_status").String(from);
  w.Key("status").String(p.status);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, audit_action, "renewal_proposal", p.id, w.Take());
  // The event list may be empty: a send, for example, leaves an audit entry but emits nothing from
  // its row.
  EmitProposal(ctx, tx, scope, row.events, p);
}

// Composes the document, creates the link, queues the mail and then moves the proposal to sent.
// With require_email false, a customer without an address does not stop the send: the mail is
// skipped and the audit entry records no_email.
void Service::SendProposalTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, const Who& who,
                             store::RenewalProposal& p, bool require_email) const {
  // The row is not used here. The check refuses a wrong status before a document, link or mail is
  // made; MoveProposalTx looks the row up again for the actual move.
  RowOrRefuse(p.status, "send");
  store::Contract source = store::GetContract(ctx, tx, scope, p.source_contract_id);
  std::string email;
  // A source contract without a customer leaves the address empty, which is then treated like a
  // customer who has none.
  if (!source.customer_id.empty()) email = CustomerEmail(ctx, tx, scope, source.customer_id).first;
  if (email.empty() && require_email) throw Error(kErrCustomerEmailMissing);
  std::string document_id =
      ComposeTx(ctx, tx, scope, who, "renewal_proposal", "renewal_proposal", p.id, false);
  std::string link, link_id;
  // The link service is optional. Without it both link and link_id stay empty, and the proposal
  // keeps whatever link id it already had.
  if (d_.links != nullptr) {
    auto zone = Location(ctx, tx, scope);
    // The time handed over is the end of the deadline day in the marina's own time zone, so the
    // link follows the same day as the deadline shown in the mail.
    auto [token, id] =
        d_.links->CreateTx(ctx, tx, scope, magiclink::kPurposeRenewal, "renewal_proposal", p.id,
                           source.customer_id, EndOfDay(p.deadline_on, zone.get()));
    link_id = id;
    store::Marina m = store::GetMarina(ctx, tx, scope);
    link = d_.links->URL(m.slug, magiclink::kPurposeRenewal, token);
  }
  // Computed once so that the mail key, the audit entry and the stored counter agree.
  const int64_t count = p.sent_count + 1;
  if (!email.empty()) {
    Mail mail;
    mail.template_name = "renewal_proposal";
    mail.customer_id = source.customer_id;
    // The counter makes the key different for each send: a proposal with sent_count 1 gets a key
    // ending in sent:2, so a resend is not taken for a duplicate of the first mail.
    mail.dedupe_key = fmt::format("renewal:{}:sent:{}", p.id, count);
    mail.values["contract_code"] = ContractCode(CodeKind(source.kind), source.year, source.number);
    mail.values["deadline_on"] = p.deadline_on.String();
    mail.values["link"] = link;
    mail.values["old_total"] = FormatCents(p.old_total_cents);
    // The new total is optional, and the template value is left out when there is none.
    if (p.new_total_cents) mail.values["new_total"] = FormatCents(*p.new_total_cents);
    if (!document_id.empty()) mail.document_ids.push_back(document_id);
    mail.source_type = "renewal_proposal";
    mail.source_id = p.id;
    QueueMailTx(ctx, tx, scope, std::move(mail));
  }
  const bool no_email = email.empty();
  Time now = Now();
  MoveProposalTx(
      ctx, tx, scope, who, p, "send", "renewal_proposal.send",
      [&](json::Writer& w) {
        w.Key("sent_count").Int(count);
        w.Key("document_id").String(document_id);
        w.Key("link_id").String(link_id);
        w.Key("no_email").Bool(no_email);
      },
      [&](store::RenewalProposal& r) {
        r.sent_count = count;
        r.sent_at = now;
        if (!link_id.empty()) r.link_id = link_id;
      });
}

// Sends by hand from the panel, where a customer address is required. The proposal stays locked
// from the version check to the save, so two sends cannot both work from the same sent_count. The
// returned view is read after the transaction has finished.
Proposal Service::SendRenewalProposal(const Context& ctx, const auth::Principal* p,
                                      std::string_view marina_id, std::string_view proposal_id,
                                      int64_t expected) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalProposal r = LockProposal(cx, tx, scope, proposal_id, expected);
    SendProposalTx(cx, tx, scope, WhoOf(p), r, true);
  });
  return ProposalView(ctx, *d_.db, scope, proposal_id);
}

// Accepts on the customer's behalf from the panel. The plan is passed on unchecked, because
// AcceptProposalTx validates it for every channel.
Proposal Service::AcceptRenewalProposal(const Context& ctx, const auth::Principal* p,
                                        std::string_view marina_id, std::string_view proposal_id,
                                        int64_t expected, std::string_view plan) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalProposal r = LockProposal(cx, tx, scope, proposal_id, expected);
    AcceptProposalTx(cx, tx, scope, WhoOf(p), r, plan, "panel");
  });
  return ProposalView(ctx, *d_.db, scope, proposal_id);
}

// Records the acceptance, applies the chosen plan to the successor contract and, where signatures
// are set up, requests one. Returns the result of that request, or an empty string when signing is
// on paper or no signature service is wired. An empty plan means standard.
std::string Service::AcceptProposalTx(const Context& ctx, store::Runner& tx,
                                      const store::MarinaScope& scope, const Who& who,
                                      store::RenewalProposal& p, std::string_view plan,
                                      std::string_view channel) const {
  std::string chosen = plan.empty() ? "standard" : std::string(plan);
  if (chosen != "standard" && chosen != "early_payment") {
    throw auth::MakeValidationError("plan", "invalid");
  }
  // The deadline day itself still counts: with a deadline of 30 June, acceptance works on 30 June
  // and is refused from 1 July. This comes before the status check, so a late call gets "proposal
  // closed" whatever the status.
  if (p.deadline_on.Before(Today(ctx, tx, scope))) throw Error(kErrProposalClosed);
  Time now = Now();
  MoveProposalTx(
      ctx, tx, scope, who, p, "accept", "renewal_proposal.accept",
      [&](json::Writer& w) {
        w.Key("plan").String(chosen);
        w.Key("via").String(channel);
      },
      [&](store::RenewalProposal& r) {
        r.accepted_at = now;
        r.accepted_via = std::string(channel);
        r.accepted_plan = chosen;
        r.decided_at = now;
      });
  // Reached only once the move has succeeded, so a refused acceptance never gets as far as the
  // successor contract.
  store::Contract c = LockContract(ctx, tx, scope, 0, p.new_contract_id, "mooring");
  // The standard plan leaves the contract as it is. For early payment the plan is first changed on
  // c, then c is saved, and only then is the repricing step run.
  if (chosen == "early_payment") {
    ReplanTx(ctx, tx, scope, who, c, chosen);
    UpdateContractTx(ctx, tx, scope, c.version, c, Now());
    RepricedTx(ctx, tx, scope, who, c, "early_payment");
  }
  store::ContractSettings settings = SettingsTx(ctx, tx, scope);
  if (settings.signature_driver == "paper" || d_.signatures == nullptr) return "";
  return RequestContractSignatureTx(ctx, tx, scope, who, c, SignatureInput{});
}

// Declines from the panel. The reason is optional: it is trimmed first, so surrounding blanks do
// not count towards the limit, and an empty one passes.
Proposal Service::DeclineRenewalProposal(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         std::string_view proposal_id, int64_t expected,
                                         std::string reason) const {
  reason = std::string(TrimSpace(reason));
  if (CountRunes(reason) > kMaxProposalReason) {
    throw auth::MakeValidationError("reason", "too_long");
  }
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::RenewalProposal r = LockProposal(cx, tx, scope, proposal_id, expected);
    DeclineProposalTx(cx, tx, scope, WhoOf(p), r, reason, "panel");
  });
  return ProposalView(ctx, *d_.db, scope, proposal_id);
}

// Marks the proposal declined, then releases its successor in the same transaction, so neither
// happens without the other. The table allows this only from proposed or sent; after acceptance
// the move throws and the successor is left alone.
void Service::DeclineProposalTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const Who& who,
                                store::RenewalProposal& p, std::string_view reason,
                                std::string_view channel) const {
  Time now = Now();
  MoveProposalTx(
      ctx, tx, scope, who, p, "decline", "renewal_proposal.decline",
      [&](json::Writer& w) { w.Key("via").String(channel); },
      [&](store::RenewalProposal& r) {
        r.decline_reason = std::string(reason);
        r.decided_at = now;
      });
  ReleaseSuccessorTx(ctx, tx, scope, who, p, "renewal declined");
}

// Works like a decline but is also allowed from previewed and accepted. It has no details to add,
// so the audit entry holds just the two statuses.
void Service::ExpireProposalTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, const Who& who,
                               store::RenewalProposal& p) const {
  Time now = Now();
  MoveProposalTx(ctx, tx, scope, who, p, "expire", "renewal_proposal.expire", nullptr,
                 [&](store::RenewalProposal& r) { r.decided_at = now; });
  ReleaseSuccessorTx(ctx, tx, scope, who, p, "renewal expired");
}

// Brings an excluded proposal back with a freshly prepared draft and a new successor contract. The
// draft is prepared before the transaction from unlocked reads, so the proposal is locked and its
// status tested again inside. Unlike a decline, a reason is mandatory.
Proposal Service::IncludeRenewalProposal(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         std::string_view proposal_id, int64_t expected,
                                         std::string reason) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  reason = std::string(TrimSpace(reason));
  if (reason.empty() || CountRunes(reason) > kMaxProposalReason) {
    throw auth::MakeValidationError("reason", "required");
  }
  store::RenewalProposal read;
  try {
    read = store::GetRenewalProposal(ctx, *d_.db, scope, proposal_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  if (expected != 0 && expected != read.version) throw Error(kErrVersionMismatch);
  // Two exclusion reasons cannot be overridden by hand: a berth that is unavailable and a source
  // that is already renewed.
  if (read.status != kProposalExcluded || read.exclusion_reason == "berth_unavailable" ||
      read.exclusion_reason == "already_renewed") {
    throw MakeTransitionError(read.status, "include");
  }
  store::Contract source;
  try {
    source = store::GetContract(ctx, *d_.db, scope, read.source_contract_id);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  RenewalDraft draft = PrepareRenewal(ctx, *d_.db, scope, *p, source, std::nullopt, "");
  try {
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      Who who = WhoOf(p);
      LockSourceActive(cx, tx, scope, source);
      store::RenewalProposal r = LockProposal(cx, tx, scope, proposal_id, 0);
      // A proposal without a campaign, or in one still in draft, goes back to previewed. Once the
      // campaign has left draft, the proposal goes straight to proposed and emits that row's
      // event. A campaign that is not found counts like none.
      std::string_view action = "include";
      if (!r.campaign_id.empty()) {
        try {
          store::RenewalCampaign camp = store::GetRenewalCampaign(cx, tx, scope, r.campaign_id);
          if (camp.status != "draft") action = "propose";
        } catch (const Error& err) {
          if (!errors::Is(err, store::kErrNotFound)) throw;
        }
      }
      // Uses the plain lookup, so a status changed since the first read gives a transition error
      // even when it is a closed one.
      const Transition* row = FindProposalRow(r.status, action);
      if (row == nullptr) throw MakeTransitionError(r.status, std::string(action));
      std::string from = r.status;
      r.status = std::string(row->to);
      r.included_reason = reason;
      r.new_total_cents = draft.price ? draft.price->snapshot.breakdown.total.value() : 0;
      Time now = Now();
      // Saved before the successor is created, so a conflict with another renewal stops the work
      // here.
      UpdateProposal(cx, tx, scope, r, now);
      auto zone = Location(cx, tx, scope);
      store::Contract successor = CreateSuccessorTx(
          cx, tx, scope, who, draft, EndOfDay(r.deadline_on, zone.get()), false, "standard");
      // The contract id exists only now, hence the second save. The audit entry and the events
      // follow it so that both carry the id.
      r.new_contract_id = successor.id;
      UpdateProposal(cx, tx, scope, r, now);
      json::Writer w;
      w.BeginObject();
      w.Key("from_status").String(from);
      w.Key("status").String(r.status);
      w.Key("exclusion_reason").String(r.exclusion_reason);
      w.Key("new_contract_id").String(r.new_contract_id);
      w.EndObject();
      WriteAudit(cx, tx, scope, who, "renewal_proposal.include", "renewal_proposal", r.id,
                 w.Take());
      EmitProposal(cx, tx, scope, row->events, r);
    });
  } catch (const Error& err) {
    // Covers every failure of the transaction, which has been rolled back by then; the vessel is
    // passed along to look for alternatives.
    throw WithAlternatives(ctx, p, marina_id, source.vessel_id, err);
  }
  return ProposalView(ctx, *d_.db, scope, proposal_id);
}

// Brings the proposal up to date when its successor is activated directly. Each move updates
// p.status, so the checks run on from one to the next: a previewed proposal passes through
// proposed, sent and accepted in one call, each step with its own audit entry. Does nothing when
// the contract has no open proposal.
void Service::OnSuccessorActivatedTx(const Context& ctx, store::Runner& tx,
                                     const store::MarinaScope& scope, const Who& who,
                                     const store::Contract& c,
                                     const store::Installment* issued) const {
  std::optional<store::RenewalProposal> found = store::OpenProposalOfSuccessor(ctx, tx, scope, c.id);
  if (!found) return;
  store::RenewalProposal p = store::LockRenewalProposal(ctx, tx, scope, found->id);
  Time now = Now();
  if (p.status == kProposalPreviewed) {
    MoveProposalTx(ctx, tx, scope, who, p, "launch", "renewal_proposal.send", nullptr, nullptr);
  }
  if (p.status == kProposalProposed) {
    // Only the status and time are recorded: no mail goes out and sent_count stays the same, which
    // the manual flag makes visible in the audit.
    MoveProposalTx(
        ctx, tx, scope, who, p, "send", "renewal_proposal.send",
        [](json::Writer& w) { w.Key("manual").Bool(true); },
        [&](store::RenewalProposal& r) { r.sent_at = now; });
  }
  if (p.status == kProposalSent) {
    MoveProposalTx(
        ctx, tx, scope, who, p, "accept", "renewal_proposal.accept",
        [](json::Writer& w) { w.Key("via").String("panel"); },
        [&](store::RenewalProposal& r) {
          r.accepted_at = now;
          r.accepted_via = "panel";
          r.accepted_plan = "standard";
          r.decided_at = now;
        });
  }
  if (p.status != kProposalAccepted) return;
  // A deposit still to be paid holds the proposal at signed: an issued installment of 50000 cents
  // leads there, and CompleteProposalOnDepositTx finishes it later. With no installment, or one of
  // 0 cents, it is completed at once.
  if (issued != nullptr && issued->amount_cents > 0) {
    std::string id = issued->id;
    MoveProposalTx(
        ctx, tx, scope, who, p, "sign", "renewal_proposal.sign",
        [&](json::Writer& w) { w.Key("deposit_installment_id").String(id); }, nullptr);
  } else {
    MoveProposalTx(ctx, tx, scope, who, p, "complete", "renewal_proposal.complete", nullptr,
                   nullptr);
  }
}

// Finishes a proposal that was waiting at signed for its deposit. In any other status it returns
// without a change, so calling it for unrelated payments or twice does no harm.
void Service::CompleteProposalOnDepositTx(const Context& ctx, store::Runner& tx,
                                          const store::MarinaScope& scope, const Who& who,
                                          std::string_view contract_id) const {
  std::optional<store::RenewalProposal> found =
      store::OpenProposalOfSuccessor(ctx, tx, scope, contract_id);
  if (!found || found->status != kProposalSigned) return;
  store::RenewalProposal p = store::LockRenewalProposal(ctx, tx, scope, found->id);
  // Tested again on the locked copy, since the status may have changed after the first lookup.
  if (p.status != kProposalSigned) return;
  MoveProposalTx(
      ctx, tx, scope, who, p, "complete", "renewal_proposal.complete",
      [](json::Writer& w) { w.Key("deposit_settled").Bool(true); }, nullptr);
}

}  // namespace vorlo::contract
