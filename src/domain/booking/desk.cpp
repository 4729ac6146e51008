// The desk's review of online bookings: the list, the detail and the three decisions on a
// booking awaiting approval. The state changes are the contract service's; the decisions add
// the booking mails in the same transaction and settle the guest's card authorisation with the
// provider after the commit, on a context the end of the request does not cancel. A provider
// call that fails is only logged: the capture job settles it later.
#include <algorithm>

#include "domain/auth/principal.h"
#include "domain/booking/service.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/records.h"
#include "store/channels.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/vessels.h"
#include "store/registry_documents.h"
#include "store/work_items.h"

namespace vorlo::booking {

namespace {

// How long the guest has to pay after an approval by link, and the holds last meanwhile.
constexpr std::chrono::hours kPayLinkValidity{24};

// Carries the principal and the actor derived from it side by side: the contract service gets
// both, and ApproveWithLinkTx reads the audit actor back from it for the payment link.
contract::Who DeskWho(const auth::Principal& p) {
  return contract::Who{p, p.Actor()};
}

// The contract's online booking, or auth's kErrNotFound.
store::OnlineBooking OnlineBookingOrNotFound(const Context& ctx, store::Runner& runner,
                                             const store::MarinaScope& scope,
                                             std::string_view contract_id) {
  // The decisions call this before opening their transaction, so a contract id without an online
  // booking is refused before anything is locked.
  try {
    return store::OnlineBookingByContract(ctx, runner, scope, contract_id);
  } catch (const Error&) {
    throw Error(auth::kErrNotFound);
  }
}

// Meant for use inside a transaction: the status that Approve and SendPaymentLink test is read
// from the row locked here, so another decision cannot change it between the test and the write.
store::Contract LockOrNotFound(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, std::string_view contract_id) {
  try {
    return store::LockContract(ctx, tx, scope, contract_id);
  } catch (const Error&) {
    throw Error(auth::kErrNotFound);
  }
}

}  // namespace

// Fills the fields shared by the list and the detail. The channel code, the hold and the vessel
// are optional: each lookup has its own try block, so one that fails leaves its fields at their
// defaults and the rest of the summary still goes out. The caller passes the time, so that List
// judges the holds of a whole page at one instant.
Summary Service::SummaryOf(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, const store::OnlineBooking& b,
                           const store::Contract& c, Time now) const {
  Summary s;
  s.contract_id = c.id;
  s.reference = b.reference;
  s.code = contract::Code(c);
  s.status = c.status;
  s.channel = b.channel;
  s.arrival = c.starts_on;
  s.departure = c.ends_on;
  // This is the fallback. It is replaced further down only when an active hold exists and its
  // resource has a price class that is not empty.
  s.category = "standard";
  s.approval_reason = b.approval_reason;
  s.approval_deadline = b.approval_deadline;
  s.total = c.total_cents;
  s.due_now = DueNow(c);
  s.created_at = b.created_at;
  s.version = c.version;
  if (b.channel == "external") {
    // ChannelOfContract throws when there is no code, so the empty handler simply leaves
    // channel_code unset.
    try {
      s.channel_code = ChannelOfContract(ctx, runner, scope, c.id);
    } catch (const Error&) {
    }
  }
  try {
    HoldState hold = HoldExpiry(ctx, runner, scope, c.id, now);
    // Set before the test for an active hold, so the expiry is reported even when no hold is
    // active any more.
    s.hold_expires_at = hold.expires_at;
    if (hold.active) {
      std::string cls = store::ResourcePriceClass(ctx, runner, scope, hold.active->resource_type,
                                                  hold.active->resource_id);
      if (!cls.empty()) s.category = cls;
    }
  } catch (const Error&) {
  }
  if (!c.vessel_id.empty()) {
    try {
      store::Vessel v = store::GetVessel(ctx, runner, scope, c.vessel_id);
      s.loa_cm = v.loa_cm;
      s.beam_cm = v.beam_cm;
    } catch (const Error&) {
    }
  }
  return s;
}

// Folds an empty code and a failed lookup into one kErrNotFound, so a caller that gets a value can
// rely on it not being empty.
std::string Service::ChannelOfContract(const Context& ctx, store::Runner& runner,
                                       const store::MarinaScope& scope,
                                       std::string_view contract_id) const {
  try {
    std::string code = store::ChannelCodeOfContract(ctx, runner, scope, contract_id);
    if (!code.empty()) return code;
  } catch (const Error&) {
  }
  throw Error(store::kErrNotFound);
}

// Finds the card authorisation that a decision still has to capture or void. No live intent, an
// intent not yet authorised and one already voided all give nullopt.
std::optional<store::PaymentIntent> Service::AuthorizedIntent(
    const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
    std::string_view contract_id) const {
  store::PaymentIntent intent;
  try {
    intent = store::LiveTransitIntent(ctx, runner, scope, contract_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    // Other errors must go up. Taken for "no authorisation", a failed read would let Approve go on
    // to a payment link although the guest's card is already authorised.
    throw;
  }
  if (IsZero(intent.authorized_at) || !IsZero(intent.voided_at)) return std::nullopt;
  return intent;
}

// Builds the full view on the runner it is given, so the caller decides which transaction the
// reads share. The booking and the contract are required and their failure is reported as not
// found; a missing payment intent is an ordinary case.
booking::Detail Service::DetailOf(const Context& ctx, store::Runner& runner,
                                  const auth::Principal* p, std::string_view contract_id,
                                  const store::MarinaScope& scope) const {
  store::OnlineBooking b;
  store::Contract c;
  try {
    b = store::OnlineBookingByContract(ctx, runner, scope, contract_id);
    c = store::GetContract(ctx, runner, scope, contract_id);
  } catch (const Error&) {
    throw Error(auth::kErrNotFound);
  }
  MarinaCtx mc = Scoped(ctx, runner, scope.ID(), scope.OrgID());
  booking::Detail d;
  // Assigns only the Summary part of the detail. The fields that Detail adds are untouched by this
  // and are filled one by one below.
  static_cast<Summary&>(d) = SummaryOf(ctx, runner, scope, b, c, d_.clock->Now());
  d.transit_code = d.code;
  d.customer_id = c.customer_id;
  d.vessel_id = c.vessel_id;
  // The permission that opens the desk does not cover the guest's contact data. Without
  // kCustomersRead the contact stays at its default and the rest of the detail is still returned.
  if (auth::Can(p, scope.OrgID(), scope.ID(), auth::Permission::kCustomersRead)) {
    d.contact = ContactOf(b);
  }
  d.people_on_board = b.people_on_board;
  d.expected_arrival_time = c.expected_arrival_time;
  d.notes = c.notes;
  d.locale = b.locale;
  for (const Document& doc : BookingDocuments(ctx, runner, mc, c, "").first) {
    try {
      // The list supplies the ids; each document is read again by id for the fields the desk
      // shows, such as who verified it and when.
      store::Document full = store::GetDocument(ctx, runner, scope, doc.id);
      d.documents.push_back(DeskDocument{.id = full.id,
                                         .type = full.type,
                                         .file_name = full.file_name,
                                         .expires_on = full.expires_on,
                                         .uploaded_at = full.created_at,
                                         .verified_at = full.verified_at,
                                         .verified_by_user_id = full.verified_by_user_id});
    } catch (const Error&) {
      // A document gone since the list was read is left out.
    }
  }
  if (!c.customer_id.empty()) {
    for (const store::Consent& k : store::ListConsents(ctx, runner, scope, c.customer_id)) {
      // Consents are stored per customer, not per booking, so this keeps those with the source
      // that RecordConsentsTx writes. Consents from the same customer's other online bookings
      // appear here as well.
      if (k.source != "online") continue;
      d.consents.push_back(DeskConsent{.kind = k.kind,
                                       .version = k.policy_version,
                                       .granted = k.granted,
                                       .recorded_at = k.recorded_at});
    }
  }
  // Stays "none" when the contract has no intent, because the outer handler below swallows
  // kErrNotFound and rethrows the rest.
  d.payment.state = "none";
  try {
    store::PaymentIntent in = store::LatestTransitIntent(ctx, runner, scope, c.id);
    PaymentState& ps = d.payment;
    // The order of the tests matters. An intent with status "processing" and both authorized_at
    // and voided_at set must read "voided", not "authorized". With neither time set, the same
    // intent shows its own status, "processing".
    if (!IsZero(in.voided_at)) {
      ps.state = "voided";
    } else if (in.status == "processing" && !IsZero(in.authorized_at)) {
      ps.state = "authorized";
    } else {
      ps.state = in.status;
    }
    ps.intent_id = in.id;
    ps.provider_code = in.provider_code;
    ps.amount = in.amount_cents;
    ps.capture_method = in.capture_method;
    ps.authorized_at = in.authorized_at;
    ps.captured_at = in.captured_at;
    try {
      // The flag follows the work item filed under the intent's id: true while its status is
      // "open", false for another status, and left at its default when there is no such item.
      ps.capture_failed =
          store::GetWorkItemState(ctx, runner, scope, "capture_failed", in.id).status == "open";
    } catch (const Error& e) {
      if (!errors::Is(e, store::kErrNotFound)) throw;
    }
  } catch (const Error& e) {
    if (!errors::Is(e, store::kErrNotFound)) throw;
  }
  d.approved_at = b.approved_at;
  d.approved_by_user_id = b.approved_by_user_id;
  d.rejected_at = b.rejected_at;
  d.reject_reason = b.reject_reason;
  return d;
}

// Authorises first, then reads the rows and everything shown with them in one read transaction. A
// cursor the store refuses comes back as a field error on "cursor"; other errors pass through
// unchanged.
Page Service::List(const Context& ctx, const auth::Principal& p, std::string_view marina_id,
                   const ListFilter& f) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  store::OnlineBookingFilter sf{.status = f.status,
                                .channel = f.channel,
                                .arrival_from = f.from,
                                .arrival_to = f.to,
                                .cursor = f.cursor};
  return d_.db->ReadTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Page<store::OnlineBookingRow> rows;
    try {
      rows = store::ListOnlineBookings(cx, tx, scope, sf, f.limit);
    } catch (const Error& e) {
      if (errors::Is(e, store::kErrInvalidCursor)) ThrowRules("cursor", "invalid");
      throw;
    }
    Time now = d_.clock->Now();
    Page page;
    page.next_cursor = rows.next_cursor;
    for (const store::OnlineBookingRow& r : rows.items) {
      // Unlike the optional lookups inside SummaryOf, a contract that cannot be read here fails
      // the whole page. The lookups are repeated for each row, so the cost grows with the page
      // limit.
      store::Contract c = store::GetContract(cx, tx, scope, r.booking.contract_id);
      page.items.push_back(SummaryOf(cx, tx, scope, r.booking, c, now));
    }
    return page;
  });
}

booking::Detail Service::GetDetail(const Context& ctx, const auth::Principal& p,
                                   std::string_view marina_id,
                                   std::string_view contract_id) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  return DetailAfter(ctx, p, contract_id, scope);
}

// Approves and asks for payment inside the caller's transaction, so the approval, the link and the
// mail are kept or rolled back together. The caller must already have locked the contract and
// checked its status. One expiry serves both the approval and the link, so they cannot end at
// different times.
void Service::ApproveWithLinkTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const contract::Who& who,
                                const store::Contract& c, int64_t expected) const {
  // Tested before anything is written. Approve comes here only after finding a provider, but
  // SendPaymentLink makes no such check of its own.
  if (d_.collect == nullptr) throw Error(kErrNoProvider);
  Time expires = Now() + kPayLinkValidity;
  store::Contract approved = d_.contracts->ApproveTx(ctx, tx, scope, who, c.id, expected, expires);
  // Worked out from the contract as ApproveTx returned it, and used for both the link and the
  // mail, so the guest reads the amount the link was made for.
  int64_t amount = DueNow(approved);
  audit::Actor actor = who.AuditActor();
  std::string link = d_.collect->OnlineTransitLinkTx(
      ctx, tx, scope,
      collect::OnlineTransitLinkInput{.actor = actor,
                                      .contract_id = approved.id,
                                      .customer_id = approved.customer_id,
                                      .amount_cents = amount,
                                      .expires_at = expires});
  auto found = BookingFor(ctx, tx, scope, approved.id);
  // Without a booking to write to, the approval and the link still stand and only the mail is
  // skipped.
  if (!found) return;
  auto& [mc, b] = *found;
  // The mail shows a calendar day, so the instant is first turned into the marina's local time. An
  // expiry at 23:30 UTC on 3 June is 4 June for a marina two hours ahead.
  calendar::CivilTime t = mc.loc->ToCivil(expires);
  std::map<std::string, std::string> extra = {
      {"link", link},
      {"amount", collect::Euro(amount)},
      {"expires_at",
       DisplayDate(calendar::Date::FromCivil(t.year, t.month, t.day), b.locale)}};
  // The key ends in the contract's version, so approvals at versions 5 and 8 would give two
  // different keys. The rejection mail's key has no version and is the same for a contract each
  // time.
  QueueBookingMail(ctx, tx, mc, b, approved, extra, "booking_approved_pay",
                   "booking-approved-pay:" + approved.id + ":" +
                       std::to_string(approved.version));
}

// Rejects and, if asked, queues the mail in one transaction, then returns the id of the intent to
// void. It does not call the provider itself: the caller hands the id to SettleAfterCommit once
// this has returned.
std::string Service::RejectTx(const Context& ctx, const store::MarinaScope& scope,
                              std::string_view contract_id, const contract::Who& who,
                              int64_t expected, std::string_view action,
                              std::string_view reason, bool notify) const {
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // Read before the rejection and in the same transaction, so the id returned is that of the
    // authorisation standing when the booking was rejected.
    std::optional<store::PaymentIntent> intent = AuthorizedIntent(cx, tx, scope, contract_id);
    store::Contract c = d_.contracts->RejectTx(
        cx, tx, scope,
        contract::Rejection{.who = who,
                            .contract_id = std::string(contract_id),
                            .expected = expected,
                            .action = std::string(action),
                            .reason = std::string(reason)});
    if (notify) {
      if (auto found = BookingFor(cx, tx, scope, c.id)) {
        auto& [mc, b] = *found;
        QueueBookingMail(cx, tx, mc, b, c, {}, "booking_rejected", "booking-rejected:" + c.id);
      }
    }
    // An empty string means there is nothing to void, and SettleAfterCommit returns at once on it.
    return intent ? intent->id : std::string();
  });
}

// Call this only after the decision's transaction has returned: a rollback could not take back a
// capture or a void made at the provider. An Error is caught here because the decision is already
// committed and the desk should still get its answer.
void Service::SettleAfterCommit(const Context& ctx, const store::MarinaScope& scope,
                                std::string_view contract_id, std::string_view intent_id,
                                bool capture) const {
  if (intent_id.empty() || d_.collect == nullptr) return;
  // The desk closing its page does not stop the provider call.
  Context bg = ctx.WithoutCancel();
  try {
    if (capture) {
      d_.collect->CaptureIntent(bg, scope, intent_id);
    } else {
      d_.collect->VoidIntent(bg, scope, intent_id);
    }
  } catch (const Error& e) {
    d_.log.Warn(capture ? "booking capture failed" : "booking void failed",
                {{"marina_id", scope.ID()},
                 {"contract_id", std::string(contract_id)},
                 {"err", e.what()}});
  }
}

// Opens a new read transaction, so after a decision the answer shows the committed state,
// including what the settlement has recorded by then.
booking::Detail Service::DetailAfter(const Context& ctx, const auth::Principal& p,
                                     std::string_view contract_id,
                                     const store::MarinaScope& scope) const {
  return d_.db->ReadTx(
      ctx, [&](const Context& cx, store::Tx& tx) { return DetailOf(cx, tx, &p, contract_id, scope); });
}

// Takes one of three paths. A card already authorised is marked approved and captured after the
// commit; without one, a usable provider leads to a payment link and its mail; with no provider
// the booking is marked approved with no payment step.
booking::Detail Service::Approve(const Context& ctx, const auth::Principal& p,
                                 std::string_view marina_id, std::string_view contract_id,
                                 int64_t expected) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  OnlineBookingOrNotFound(ctx, *d_.db, scope, contract_id);
  contract::Who who = DeskWho(p);
  std::string capture = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockOrNotFound(cx, tx, scope, contract_id);
    // Of two desks deciding at once, the second gets the row only after the first has finished,
    // then sees the new status and stops here.
    if (c.status != "awaiting_approval") throw contract::MakeTransitionError(c.status, "approve");
    Time hold_until = Now() + kPayLinkValidity;
    if (auto intent = AuthorizedIntent(cx, tx, scope, c.id)) {
      d_.contracts->MarkApprovedTx(cx, tx, scope, who, c.id, expected, hold_until);
      return intent->id;
    }
    bool provider = false;
    if (d_.collect != nullptr) {
      try {
        // Called only to learn whether it throws; the provider it returns is not used. An Error
        // counts as having no online checkout.
        d_.collect->OnlineCheckoutProvider(cx, tx, scope);
        provider = true;
      } catch (const Error&) {
      }
    }
    if (!provider) {
      d_.contracts->MarkApprovedTx(cx, tx, scope, who, c.id, expected, hold_until);
    } else {
      ApproveWithLinkTx(cx, tx, scope, who, c, expected);
    }
    return std::string();
  });
  // The id is non-empty only on the path with an authorised card, so the other two paths pass
  // through here without a provider call.
  SettleAfterCommit(ctx, scope, contract_id, capture, true);
  return DetailAfter(ctx, p, contract_id, scope);
}

// Tests no status itself, unlike the other two decisions: the expected version and the action go
// to the contract service's RejectTx. A card authorisation found on the way is voided after the
// commit.
booking::Detail Service::Reject(const Context& ctx, const auth::Principal& p,
                                std::string_view marina_id, std::string_view contract_id,
                                int64_t expected, std::string_view reason, bool notify) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  OnlineBookingOrNotFound(ctx, *d_.db, scope, contract_id);
  std::string to_void =
      RejectTx(ctx, scope, contract_id, DeskWho(p), expected, "reject", reason, notify);
  SettleAfterCommit(ctx, scope, contract_id, to_void, false);
  return DetailAfter(ctx, p, contract_id, scope);
}

// Approves by link even when the guest's card is already authorised, where Approve would capture
// it. The old authorisation is voided after the commit, so that it does not stand beside the new
// request for payment.
booking::Detail Service::SendPaymentLink(const Context& ctx, const auth::Principal& p,
                                         std::string_view marina_id,
                                         std::string_view contract_id, int64_t expected) const {
  store::MarinaScope scope =
      p.Authorize(ctx, *d_.db, marina_id, auth::Permission::kTransitsDesk);
  OnlineBookingOrNotFound(ctx, *d_.db, scope, contract_id);
  contract::Who who = DeskWho(p);
  std::string to_void = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockOrNotFound(cx, tx, scope, contract_id);
    // Sending the link is itself an approval, so a wrong status is reported as a failed "approve"
    // transition.
    if (c.status != "awaiting_approval") throw contract::MakeTransitionError(c.status, "approve");
    // Read before the link is made, so the id to void is the earlier authorisation and not
    // anything the new link brings with it.
    std::optional<store::PaymentIntent> intent = AuthorizedIntent(cx, tx, scope, c.id);
    ApproveWithLinkTx(cx, tx, scope, who, c, expected);
    return intent ? intent->id : std::string();
  });
  SettleAfterCommit(ctx, scope, contract_id, to_void, false);
  return DetailAfter(ctx, p, contract_id, scope);
}

}  // namespace vorlo::booking
