// Starting the payment of a held booking: either the desk is asked for approval, or an online
// checkout is prepared inside the booking's transaction and opened with the provider after the
// commit. The guest's browser follows the booking afterwards with the status token carried in
// the return addresses.
#include "base/url.h"
#include "domain/booking/service.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "store/occupancy_reads.h"
#include "store/online_bookings.h"
#include "store/vessels.h"

namespace vorlo::booking {

namespace {

// Upper limit only: StartPayment shortens it when the arrival day ends sooner.
constexpr auto kCheckoutValidity = std::chrono::minutes(30);

}  // namespace

// Returns the address as parsed and written out again, or the empty text when it is unusable.
// ReturnURL leaves out an empty one, so a refused address does not stop the payment; the guest
// just gets no way back to the embedding page.
std::string AllowedReturnTo(const store::Marina& m, std::string_view candidate) {
  URL u;
  try {
    u = ParseURL(TrimSpace(candidate));
  } catch (const Error&) {
    return "";
  }
  // Relative addresses have no host and fail here, as do schemes such as javascript: or data:.
  if ((u.scheme != "https" && u.scheme != "http") || u.host.empty()) return "";
  // The address goes back to the guest's browser: credentials in it would be sent along or
  // could make the page look as if it belonged to another host.
  if (u.user) return "";
  // Only scheme and host are compared, as exact text, so one allowed origin covers all its paths
  // and queries. An entry written with a trailing slash would not match.
  std::string origin = u.scheme + "://" + u.host;
  for (const std::string& allowed : m.allowed_embed_origins) {
    if (allowed == origin) return u.String();
  }
  return "";
}

// Builds the guest's way back to the booking page. The parameters follow the "#", and browsers do
// not send that part to the server, so the status token stays out of request lines. A cancelled
// return with an address ends in "#cancelled=1&rt=...&st=...".
std::string Service::ReturnURL(const MarinaCtx& mc, std::string_view booking_id,
                               std::string_view status_token, std::string_view return_to,
                               bool cancelled) const {
  std::string base = d_.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Keys in alphabetical order.
  std::string q;
  auto add = [&](std::string_view k, std::string_view v) {
    if (!q.empty()) q += "&";
    q += QueryEscape(k) + "=" + QueryEscape(v);
  };
  if (cancelled) add("cancelled", "1");
  if (!return_to.empty()) add("rt", return_to);
  add("st", status_token);
  return base + "/b/" + mc.m.slug + "/r/" + std::string(booking_id) + "#" + q;
}

// Checks the booking and its hold, works out whether approval is needed and which provider is
// available, then takes one of two ways: ask the desk, or open a checkout. Everything up to that
// choice runs outside a transaction, so the checkout path checks the status again under a lock.
PayResult Service::StartPayment(const Context& ctx, std::string_view slug, std::string_view id,
                                const Tokens& t, std::string_view return_to) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  auto [b, c] = LoadBooking(ctx, *d_.db, mc, id, false, t.booking, t.status);
  PayResult out;
  out.status = c.status;
  out.status_token = StatusToken(b.id, TokenValidUntil(c.ends_on, mc.loc.get()));
  // A repeated call after the booking has moved on is no error: it returns the current status and
  // a status token, without a redirect.
  if (c.status == "awaiting_approval" || c.status == "confirmed" || c.status == "arrived" ||
      c.status == "departed") {
    return out;
  }
  if (c.status != "held" && c.status != "pending_payment") throw Error(kErrHoldExpired);
  if (c.customer_id.empty()) ThrowRules("details", "missing");
  auto [docs, missing] = BookingDocuments(ctx, *d_.db, mc, c, b.id);
  if (!missing.empty() && !mc.set.required_fields.documents_later) {
    ThrowRules("documents", "missing");
  }
  // The hold is checked against the clock as well as the status. The active hold also names the
  // resource whose groups may require approval below.
  HoldState hold = HoldExpiry(ctx, *d_.db, mc.scope, c.id, d_.clock->Now());
  if (!hold.active) throw Error(kErrHoldExpired);
  std::map<std::string, std::vector<std::string>> groups =
      store::GroupsOfResources(ctx, *d_.db, mc.scope, "");
  store::Vessel vessel = store::GetVessel(ctx, *d_.db, mc.scope, c.vessel_id);

  const onlineconf::Approval& a = mc.set.approval;
  // The first match wins: always, then length, then group. Length must exceed the limit: with 1200
  // cm set, a 1200 cm vessel passes and 1201 cm gives "loa". An empty reason means no approval is
  // needed.
  std::string reason;
  if (a.always) {
    reason = "always";
  } else if (a.loa_over_cm && vessel.loa_cm > *a.loa_over_cm) {
    reason = "loa";
  } else if (auto g = groups.find(hold.active->resource_id); g != groups.end()) {
    for (const std::string& id_of_group : g->second) {
      if (std::find(a.group_ids.begin(), a.group_ids.end(), id_of_group) != a.group_ids.end()) {
        reason = "group";
        break;
      }
    }
  }

  std::optional<collect::OnlineProvider> provider;
  if (d_.collect != nullptr) {
    try {
      provider = d_.collect->OnlineCheckoutProvider(ctx, *d_.db, mc.scope);
    } catch (const Error&) {
      // A failed provider lookup counts as having none. The setting below then decides between
      // refusing and asking the desk.
      provider.reset();
    }
  }
  if (!provider && !mc.set.allow_without_provider) throw Error(kErrNoProvider);
  Time now = Now();
  int64_t hours = std::max<int64_t>(mc.set.approval.hold_hours, 1);
  Time deadline = now + std::chrono::hours(hours);
  std::string rt = AllowedReturnTo(mc.m, return_to);
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");

  // The desk is asked first when nobody can take the payment, or when approval is needed and the
  // provider cannot authorise without capturing. If it can, the guest goes through the checkout
  // even though approval is pending.
  if (!provider || (!reason.empty() && !provider->authorize)) {
    // A booking already in pending_payment cannot go back to asking for approval.
    if (c.status != "held") throw contract::MakeTransitionError(c.status, "request_approval");
    d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
      contract::ApprovalRequest req;
      req.who = PublicWho();
      req.contract_id = c.id;
      req.reason = provider ? reason : "no_provider";
      req.deadline = deadline;
      d_.contracts->RequestApprovalTx(cx, tx, mc.scope, req);
    });
    out.status = "awaiting_approval";
    return out;
  }

  int64_t amount = DueNow(c);
  // With 10 minutes left before ArrivalDayEnd, the checkout gets those 10 minutes and not 30.
  Time expires = std::min(now + kCheckoutValidity, ArrivalDayEnd(c.starts_on, mc.loc.get()));
  collect::OnlineCheckout checkout = d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    // The contract was read before this transaction and may have changed since. From here on,
    // status and customer come from the locked row.
    store::Contract locked = store::LockContract(cx, tx, mc.scope, c.id);
    if (!reason.empty()) {
      // Read again inside the transaction, so that the update does not write back older values
      // from b.
      store::OnlineBooking fresh = store::GetOnlineBooking(cx, tx, mc.scope, b.id);
      fresh.approval_reason = reason;
      store::UpdateOnlineBooking(cx, tx, mc.scope, fresh, now);
    }
    // Only a held contract has to move to pending_payment. One already there is a retry and just
    // gets a checkout; any other status throws, which undoes the reason saved above.
    if (locked.status == "held") {
      d_.contracts->RequestTransitPaymentTx(cx, tx, mc.scope, nullptr, c.id, 0, expires);
    } else if (locked.status != "pending_payment") {
      throw Error(kErrHoldExpired);
    }
    collect::OnlineCheckoutInput in;
    in.contract_id = c.id;
    in.customer_id = locked.customer_id;
    in.amount_cents = amount;
    in.expires_at = expires;
    // With an approval reason the amount is only authorised at checkout, and capture waits for a
    // separate step.
    in.capture_manual = !reason.empty();
    in.description = mc.m.name + " " + b.reference;
    in.locale = b.locale;
    in.success_url = ReturnURL(mc, b.id, out.status_token, rt, false);
    in.cancel_url = ReturnURL(mc, b.id, out.status_token, rt, true);
    in.actor = audit::Actor{"system", "public"};
    return d_.collect->OnlineCheckoutTx(cx, tx, mc.scope, in);
  });
  // Runs after the commit, so a provider failure leaves the contract in pending_payment. A new
  // call is accepted in that status while the hold is active.
  out.redirect_url = d_.collect->StartOnlineCheckout(ctx, mc.scope, checkout);
  out.status = "pending_payment";
  return out;
}

}  // namespace vorlo::booking
