// Applying reservation messages, each exactly once: the unique keys of the event journal and
// the reservations decide which delivery applies a message and which is a duplicate. A new
// reservation becomes a channel booking or a recorded rejection, a cancellation cancels the
// booking, a modification becomes an office work item; the channel is told the outcome after
// the commit.
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "crypto/secret.h"
#include "domain/auth/errors.h"
#include "domain/booking/channel.h"
#include "domain/channel/service.h"
#include "domain/occupancy/errors.h"
#include "store/db/errors.h"
#include "store/inquiries.h"
#include "store/work_items.h"

namespace vorlo::channel {

namespace {

constexpr size_t kMaxIDBytes = 128;
// Counts the first try too: two tries may end in a retry, and a conflict on the third is final.
constexpr int kAttempts = 3;

// These errors mean the place was lost or closed between planning and booking, so a fresh plan may
// still succeed. Errors not named here are not retried by ApplyTx.
bool Conflict(const Error& e) {
  return errors::Is(e, occupancy::kErrResourceTaken) ||
         errors::Is(e, occupancy::kErrOnlineQuotaExhausted) ||
         errors::Is(e, occupancy::kErrClosedForArrivals);
}

// ChannelAck takes the reference before the reason, the reverse of this parameter order. Both are
// strings, so a swap would compile unnoticed.
ext::ChannelAck Ack(const ext::ChannelReservation& r, std::string_view outcome,
                    std::string_view reason, std::string_view reference = "") {
  return ext::ChannelAck{r.external_ref, r.event_id, std::string(outcome), std::string(reference),
                         std::string(reason)};
}

Outcome Rejected(const ext::ChannelReservation& r, std::string_view reason) {
  Outcome o;
  o.ack = Ack(r, "rejected", reason);
  return o;
}

// Carries no ack, so Apply sends the channel nothing for a repeated message.
Outcome Duplicate() {
  Outcome o;
  o.duplicate = true;
  return o;
}

std::optional<calendar::Date> DateOf(std::string_view s) {
  try {
    return calendar::Parse(s);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Gives nothing only when a date cannot be parsed. The order of the dates and the measures are
// passed on unchecked, which is why RejectTx tests them itself before using them.
std::optional<booking::ChannelBookingInput> InputOf(std::string_view code,
                                                    std::string_view category,
                                                    const ext::ChannelReservation& r) {
  std::optional<calendar::Date> arrival = DateOf(r.arrival);
  std::optional<calendar::Date> departure = DateOf(r.departure);
  if (!arrival || !departure) return std::nullopt;
  booking::ChannelBookingInput in;
  in.channel_code = std::string(code);
  in.external_ref = r.external_ref;
  in.category = std::string(category);
  in.arrival = *arrival;
  in.departure = *departure;
  in.vessel = booking::Vessel{r.loa_cm, r.beam_cm, r.draft_cm, r.hull_type};
  in.guest = booking::CustomerDetails{r.guest.first_name, r.guest.last_name, r.guest.email,
                                      r.guest.phone,      r.guest.country,   r.guest.locale};
  in.amount_cents = r.amount_cents;
  in.paid_to_channel = r.paid_to_channel;
  return in;
}

std::optional<std::string> Translate(const store::ChannelConnection& c, std::string_view code) {
  std::map<std::string, std::string> m = DecodeCategoryMap(c.category_map.bytes());
  auto it = m.find(std::string(code));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// The row starts as "applied" with no reservation id. ApplyTx and RejectTx insert it first, to
// claim the event, and then overwrite the outcome once they know it.
store::ChannelEvent EventOf(const store::MarinaScope& scope, std::string_view code,
                            const ext::ChannelReservation& r, Time now) {
  return store::ChannelEvent{store::NewID(), scope.ID(), std::string(code), r.event_id, "",
                             "applied",      now,        now};
}

store::ChannelReservation ReservationOf(const store::MarinaScope& scope, std::string_view code,
                                        const ext::ChannelReservation& r, std::string status,
                                        std::string reason, Time now) {
  return store::ChannelReservation{store::NewID(), scope.ID(),       std::string(code),
                                   r.external_ref, "",               std::move(status),
                                   std::move(reason), PayloadHash(r), now,
                                   now};
}

std::optional<store::ChannelReservation> LockReservation(const Context& ctx, store::Tx& tx,
                                                         const store::MarinaScope& scope,
                                                         std::string_view code,
                                                         std::string_view ref) {
  try {
    return store::LockChannelReservation(ctx, tx, scope, code, ref);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
}

}  // namespace

// The hash is stored with the reservation. It covers kind, category, dates, measures, amount and
// payment flag, but not the guest, the hull type or the ids. Renaming or reordering a key changes
// the hash of the same message, so it would no longer equal the values already stored.
std::string PayloadHash(const ext::ChannelReservation& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("Kind").String(r.kind);
  w.Key("Category").String(r.category_code);
  w.Key("Arrival").String(r.arrival);
  w.Key("Departure").String(r.departure);
  w.Key("LOA").Int(r.loa_cm);
  w.Key("Beam").Int(r.beam_cm);
  w.Key("Draft").Int(r.draft_cm);
  w.Key("Amount").Int(r.amount_cents);
  w.Key("Paid").Bool(r.paid_to_channel);
  w.EndObject();
  return crypto::SHA256Hex(w.Take());
}

void Service::ApplyWebhook(const Context& ctx, std::string_view code, std::string_view marina_id,
                           const std::vector<ext::ChannelReservation>& messages) const {
  store::MarinaScope scope;
  try {
    scope = store::SystemMarinaScope(ctx, *d_.db, marina_id);
  } catch (const Error&) {
    throw Error(kErrNoConnection);
  }
  std::vector<Error> failures;
  for (const ext::ChannelReservation& r : messages) {
    // Each message runs in its own transaction, so one that fails does not stop or undo the
    // others. The errors are thrown together at the end.
    try {
      Apply(ctx, scope, code, r);
    } catch (const Error& e) {
      failures.push_back(e);
    }
  }
  ThrowJoined(failures);
}

void Service::ApplyReservation(const Context& ctx, const store::MarinaScope& scope,
                               std::string_view code, const ext::ChannelReservation& r) const {
  Apply(ctx, scope, code, r);
}

Outcome Service::Apply(const Context& ctx, const store::MarinaScope& scope, std::string_view code,
                       const ext::ChannelReservation& r) const {
  std::shared_ptr<ext::BookingChannel> drv = Driver(code);
  // Both ids are keys for telling duplicates apart, so neither may be missing. The limit is in
  // bytes: 128 pass, 129 do not.
  if (r.event_id.empty() || r.event_id.size() > kMaxIDBytes || r.external_ref.empty() ||
      r.external_ref.size() > kMaxIDBytes) {
    throw errors::Wrap("channel: reservation without event id or reference",
                       Error(kErrInvalidReservation));
  }
  // Channels deliver again and again: a message whose event is journaled is a duplicate before
  // anything is planned, and a new one whose reference is known needs no plan either (the
  // transaction finds its reservation taken and records the event as ignored).
  store::ChannelMessageSeen seen =
      store::ChannelMessageSeenOf(ctx, *d_.db, scope, code, r.event_id, r.external_ref);
  if (seen.event) return Duplicate();
  Outcome out;
  std::optional<Error> last;
  try {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      std::shared_ptr<const booking::ChannelPlan> plan;
      // Planning happens outside the transaction and again on every attempt, because a retry with
      // the old plan would run into the same conflict. It sits outside the inner try, so an
      // invalid input found while planning goes straight to the outer catch.
      if (r.kind == "new" && !seen.reservation) plan = Plan(ctx, scope, code, r);
      try {
        // Retrying relies on a thrown error rolling the transaction back. If the event row stayed,
        // the next attempt would find its own event and report a duplicate.
        out = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
          return ApplyTx(cx, tx, scope, code, r, attempt == kAttempts, plan);
        });
        last.reset();
        break;
      } catch (const Error& e) {
        last = e;
        // With three attempts, conflicts on the first two throw kErrRetry and loop. On the third
        // ApplyTx throws kErrNoSolutionLeft, which ends the loop here and leads to the "no_space"
        // rejection below.
        if (!errors::Is(e, kErrRetry)) break;
      }
    }
    if (last && errors::Is(*last, kErrNoSolutionLeft)) {
      out = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
        return RejectTx(cx, tx, scope, code, r, "no_space");
      });
      last.reset();
    }
    if (last) throw *last;
  } catch (const Error& e) {
    // A new reservation the contract service refuses as invalid (an unknown hull type, a name
    // too long) can never be booked: it is recorded as rejected instead of failing for ever.
    if (r.kind != "new" || !errors::Is(e, auth::kErrInvalidInput)) throw;
    // The failed transaction left nothing behind, so RejectTx can insert the event and the
    // reservation anew. Later deliveries then end as duplicates.
    out = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      return RejectTx(cx, tx, scope, code, r, "invalid");
    });
  }
  // The work is committed by now, so nothing below may throw: a missing credential or a failed
  // call must not make an applied message look failed to the caller.
  if (out.ack && drv->Capabilities().ack) {
    Context cx;
    try {
      cx = Credentials(ctx, store::GetChannelConnection(ctx, *d_.db, scope, code));
    } catch (const Error&) {
      return out;
    }
    try {
      drv->Acknowledge(cx, *out.ack);
    } catch (const Error&) {
      d_.log.Warn("channel acknowledgement failed", {{"marina_id", scope.ID()},
                                                     {"channel", std::string(code)},
                                                     {"code", ErrorCode(std::current_exception())}});
    }
  }
  return out;
}

// A null plan is not a refusal. ApplyTx reads the connection again, repeats the category and date
// checks inside the transaction and records the rejection there, so this method can simply give
// up.
std::shared_ptr<const booking::ChannelPlan> Service::Plan(const Context& ctx,
                                                          const store::MarinaScope& scope,
                                                          std::string_view code,
                                                          const ext::ChannelReservation& r) const {
  std::optional<store::ChannelConnection> c;
  try {
    c = store::GetChannelConnection(ctx, *d_.db, scope, code);
  } catch (const Error&) {
    return nullptr;
  }
  std::optional<std::string> category = Translate(*c, r.category_code);
  if (!category) return nullptr;
  std::optional<booking::ChannelBookingInput> in = InputOf(code, *category, r);
  if (!in) return nullptr;
  return std::make_shared<const booking::ChannelPlan>(
      d_.booking->PlanChannelBooking(ctx, scope.ID(), scope.OrgID(), *in));
}

Outcome Service::ApplyTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                         std::string_view code, const ext::ChannelReservation& r, bool last,
                         std::shared_ptr<const booking::ChannelPlan> plan) const {
  Time now = Now();
  store::ChannelEvent ev = EventOf(scope, code, r, now);
  // The insert comes before any other work, so of two deliveries running at once only one goes on
  // to book.
  if (!store::InsertChannelEvent(ctx, tx, ev)) return Duplicate();
  store::ChannelConnection conn;
  try {
    conn = store::GetChannelConnection(ctx, tx, scope, code);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(kErrNoConnection);
    throw;
  }
  // Throwing, not returning, also drops the event row just inserted, so the same message can be
  // applied once the connection is enabled.
  if (!conn.enabled) throw Error(kErrNoConnection);
  contract::Who who = booking::ChannelWho(code);

  if (r.kind == "new") {
    store::ChannelReservation res = ReservationOf(scope, code, r, "received", "", now);
    // A new event for a known reference, say e2 after e1 already created it, does not book twice.
    // Returning instead of throwing commits e2 as "ignored", so its next delivery stops at the
    // journal.
    if (!store::InsertChannelReservation(ctx, tx, res)) {
      store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "ignored", "");
      return Duplicate();
    }
    store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "applied", res.id);
    // Returns an Outcome so that the transaction commits with the rejection in it. A throw would
    // lose the record and the message would be handled again.
    auto reject = [&](std::string_view reason) {
      res.status = "rejected";
      res.reject_reason = std::string(reason);
      store::UpdateChannelReservation(ctx, tx, scope, res, now);
      return Rejected(r, reason);
    };
    std::optional<std::string> category = Translate(conn, r.category_code);
    if (!category) return reject("unmapped_category");
    std::optional<booking::ChannelBookingInput> in = InputOf(code, *category, r);
    if (!in) return reject("invalid");
    in->plan = std::move(plan);
    booking::ChannelBookingResult made;
    try {
      made = d_.booking->CreateChannelBookingTx(ctx, tx, scope.ID(), scope.OrgID(), *in);
    } catch (const Error& e) {
      if (Conflict(e)) throw Error(last ? kErrNoSolutionLeft : kErrRetry);
      throw;
    }
    if (!made.booked) return reject(made.reject_reason);
    res.status = "booked";
    res.contract_id = made.contract_id;
    store::UpdateChannelReservation(ctx, tx, scope, res, now);
    Outcome o;
    o.booked = true;
    o.ack = Ack(r, "accepted", "", made.reference);
    return o;
  }

  if (r.kind == "cancel") {
    std::optional<store::ChannelReservation> res =
        LockReservation(ctx, tx, scope, code, r.external_ref);
    if (!res) {
      store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "ignored", "");
      return Rejected(r, "invalid");
    }
    store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "applied", res->id);
    // A second cancellation under another event id finds "cancelled", and one for a rejected
    // reservation finds "rejected". Either way there is no booking to cancel, and the empty
    // Outcome means no ack is sent.
    if (res->status != "booked") return Outcome{};
    d_.booking->CancelChannelBookingTx(ctx, tx, scope.ID(), scope.OrgID(), who, res->contract_id);
    res->status = "cancelled";
    store::UpdateChannelReservation(ctx, tx, scope, *res, now);
    Outcome o;
    o.ack = Ack(r, "accepted", "");
    return o;
  }

  if (r.kind == "modify") {
    std::optional<store::ChannelReservation> res;
    try {
      res = LockReservation(ctx, tx, scope, code, r.external_ref);
    } catch (const Error&) {
      res.reset();
    }
    if (res) {
      store::RaiseWorkItem(ctx, tx, scope, "channel_modify", res->id, "event:" + r.event_id, now);
    }
    // The reservation itself stays as it was: the event is journaled as "ignored" and the channel
    // gets a rejection, even when a work item was raised.
    store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "ignored", res ? res->id : "");
    return Rejected(r, "modify_unsupported");
  }

  // An unknown kind is journaled too, so a repeat of it ends as a duplicate instead of being
  // judged again.
  store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "ignored", "");
  return Rejected(r, "invalid");
}

// Runs in a transaction of its own after the booking attempt was rolled back, so it claims the
// event and the reference again. If another delivery got there first, it returns before any
// inquiry is written.
Outcome Service::RejectTx(const Context& ctx, store::Tx& tx, const store::MarinaScope& scope,
                          std::string_view code, const ext::ChannelReservation& r,
                          std::string_view reason) const {
  Time now = Now();
  store::ChannelEvent ev = EventOf(scope, code, r, now);
  if (!store::InsertChannelEvent(ctx, tx, ev)) return Duplicate();
  store::ChannelReservation res =
      ReservationOf(scope, code, r, "rejected", std::string(reason), now);
  if (!store::InsertChannelReservation(ctx, tx, res)) {
    store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "ignored", "");
    return Duplicate();
  }
  store::SetChannelEventOutcome(ctx, tx, scope, ev.id, "applied", res.id);
  std::optional<calendar::Date> arrival = DateOf(r.arrival);
  std::optional<calendar::Date> departure = DateOf(r.departure);
  // An inquiry needs a stay of at least one night and a real size: arrival and departure on the
  // same day, or a beam of 0, give a rejection only. It is built from the vessel and the dates,
  // without the guest's details.
  if (reason == "no_space" && arrival && departure && departure->After(*arrival) &&
      r.loa_cm > 0 && r.beam_cm > 0) {
    store::Inquiry i = booking::ChannelNoSpaceInquiry(
        scope, booking::Vessel{r.loa_cm, r.beam_cm, r.draft_cm, r.hull_type}, *arrival, *departure);
    store::InsertAnonymousInquiry(ctx, tx, i, now);
  }
  return Rejected(r, reason);
}

}  // namespace vorlo::channel
