// The booking hold: a chosen category becomes a held online transit on a concrete berth or
// area, with its booking row and the guest's booking token. Each attempt is one transaction,
// so a lost race leaves nothing behind; up to three placements are tried. Also the guest's
// view of a booking, giving a hold up, and following its status after the payment provider.
#include <algorithm>

#include "domain/booking/service.h"
#include "domain/collect/service.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/snapshot.h"
#include "ext/bot.h"
#include "store/db/errors.h"
#include "store/inquiries.h"
#include "store/occupancy_reads.h"
#include "store/online_bookings.h"
#include "store/payment_intents.h"
#include "store/vessels.h"

namespace vorlo::booking {

namespace {

// Both bounds are inclusive and count bytes after trimming.
constexpr size_t kMinKey = 8;
constexpr size_t kMaxKey = 128;
constexpr size_t kMaxAttempts = 3;

// A placement lost to another booking, a full quota or an arrival closure: try the next one.
bool LostPlacement(const Error& e) {
  return errors::Is(e, occupancy::kErrResourceTaken) ||
         errors::Is(e, occupancy::kErrOnlineQuotaExhausted) ||
         errors::Is(e, occupancy::kErrClosedForArrivals);
}

// Follows the catalogue's order, not the map's. Categories with no entry or an empty list of
// placements are left out.
std::vector<std::string> FreeCategories(
    const Catalogue& cat, const std::map<std::string, std::vector<occupancy::Solution>>& by) {
  std::vector<std::string> out;
  for (const Category& c : cat.categories) {
    if (auto f = by.find(c.code); f != by.end() && !f->second.empty()) out.push_back(c.code);
  }
  return out;
}

}  // namespace

// Rebuilds the answer of an earlier request with the same key, or returns nothing if there was
// none. Status and hold expiry are as they stand now, and the token comes out the same as long as
// nonce and keys are unchanged.
std::optional<Created> Service::Replay(const Context& ctx, const MarinaCtx& mc,
                                       std::string_view hash,
                                       std::string_view body_sha256) const {
  store::OnlineBooking b;
  try {
    b = store::OnlineBookingByIdempotency(ctx, *d_.db, mc.scope, hash);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) return std::nullopt;
    throw;
  }
  // The same key with another body is a different request, so it is refused instead of being
  // answered with the earlier booking.
  if (b.body_sha256 != body_sha256) throw Error(kErrIdempotencyMismatch);
  store::Contract c = store::GetContract(ctx, *d_.db, mc.scope, b.contract_id);
  Booking v = View(ctx, *d_.db, mc, b, c);
  Created out;
  out.booking_id = b.id;
  out.reference = b.reference;
  out.booking_token = BookingToken(b.id, b.token_nonce);
  out.status = c.status;
  out.hold_expires_at = v.hold_expires_at;
  out.quote = v.quote;
  out.approval_required = v.approval_required;
  out.amount_due_now = v.amount_due_now;
  return out;
}

// The replay comes before the other checks, so a retry gets its booking back even if the dates
// have since filled up. Checks on the input, the provider and the number of holds follow, and the
// search for placements runs once they have passed.
Created Service::Create(const Context& ctx, std::string_view slug, const CreateInput& in,
                        const CreateOptions& opts) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  std::string_view key = TrimSpace(in.idempotency_key);
  if (key.size() < kMinKey || key.size() > kMaxKey) ThrowRules("idempotency_key", "invalid");
  // The marina's id is part of the hashed text, so two marinas can receive the same key without
  // meeting each other's bookings.
  std::string hash = SHA256Hex(mc.scope.ID() + "|" + std::string(key));
  if (std::optional<Created> r = Replay(ctx, mc, hash, in.body_sha256)) return *r;

  booking::Vessel v = in.vessel;
  // A saved vessel replaces the typed one entirely, and the result goes through the same check
  // either way.
  if (!in.vessel_id.empty()) v = VesselOfSession(ctx, mc, slug, in.vessel_id, in.session_token).vessel;
  CheckVessel(v);
  std::string rule = BlockReason(ctx, mc, in.arrival, in.departure);
  if (!rule.empty()) ThrowRules("arrival", rule);
  // Calls from within the process skip this, as do services without bot protection. If the
  // verification itself throws, the guest counts as not passed.
  if (d_.bot_protection != nullptr && !opts.in_process) {
    bool passed = false;
    try {
      passed = d_.bot_protection->Verify(ctx, in.bot_token, in.remote_ip);
    } catch (const Error&) {
      passed = false;
    }
    if (!passed) ThrowRules("bot_token", "invalid");
  }
  // Checked before anything is held, so that a guest does not get a hold with no way to pay. A
  // failure of the lookup counts as having no provider.
  if (!mc.set.allow_without_provider) {
    if (d_.collect == nullptr) throw Error(kErrNoProvider);
    try {
      d_.collect->OnlineCheckoutProvider(ctx, *d_.db, mc.scope);
    } catch (const Error&) {
      throw Error(kErrNoProvider);
    }
  }
  // The limit is the number allowed, so with a limit of 10 the request passes at 9 live holds and
  // is refused at 10.
  if (store::CountLiveOnlineHolds(ctx, *d_.db, mc.scope) >= mc.set.max_live_holds) {
    throw Error(kErrBusy);
  }
  std::vector<ServiceRequest> services = CheckServices(ctx, mc.scope, in.services);
  // Anything other than exactly "en" becomes Italian, including an empty or unknown locale.
  std::string locale = in.locale == "en" ? "en" : "it";

  Catalogue cat = LoadCatalogue(ctx, *d_.db, mc.scope);
  auto by_cat =
      ByCategory(cat, Search(ctx, mc.scope, "online", in.arrival, in.departure, v));
  auto it = by_cat.find(in.category);
  // The category may be unknown or merely full; both give the same error, which names the
  // categories that are still free.
  if (it == by_cat.end() || it->second.empty()) throw MakeUnavailable(FreeCategories(cat, by_cat));
  std::map<std::string, std::vector<std::string>> groups =
      store::GroupsOfResources(ctx, *d_.db, mc.scope, "");
  std::string origin(TrimSpace(in.embed_parent_origin));
  const auto& allowed = mc.m.allowed_embed_origins;
  // The origin must match an allowed one character for character. Otherwise it is dropped and the
  // booking goes on without it.
  if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) origin.clear();

  contract::OnlineBookingRow row;
  row.idempotency_hash = hash;
  row.body_sha256 = in.body_sha256;
  row.locale = locale;
  row.embed_parent_origin = origin;
  const std::vector<occupancy::Solution>& solutions = it->second;
  // Each placement is quoted anew, since the quote and the need for approval are worked out from
  // that placement. Attempts are numbered from 1.
  for (size_t i = 0; i < solutions.size() && i < kMaxAttempts; ++i) {
    const occupancy::Solution& s = solutions[i];
    auto [quote, price] = QuoteOf(ctx, mc, "online", in.arrival, in.departure, v, s, in.category,
                                  services, in.promo_code);
    quote.approval_required = NeedsApproval(mc.set, v.loa_cm, s, groups);
    try {
      Created c = CreateAttempt(ctx, mc, v, in, s, price, services, row, static_cast<int>(i + 1));
      c.quote = quote;
      c.approval_required = quote.approval_required;
      return c;
    } catch (const Error& e) {
      if (LostPlacement(e)) continue;
      // Other errors end the request. A unique violation for which no earlier booking is found did
      // not come from this key, so the loop goes on with the next placement.
      if (!store::IsUniqueViolation(e)) throw;
      // A concurrent request with the same key may have won.
      if (std::optional<Created> r = Replay(ctx, mc, hash, in.body_sha256)) return *r;
    }
  }
  // The first search is out of date once placements have been lost, so the free categories are
  // looked up again for the answer.
  auto now_by = ByCategory(cat, Search(ctx, mc.scope, "online", in.arrival, in.departure, v));
  throw MakeUnavailable(FreeCategories(cat, now_by));
}

// The row is taken by value, so each attempt sets its own id and nonce and leaves the caller's row
// as it was. Quote and approval flag of the result stay unset; Create fills them in.
Created Service::CreateAttempt(const Context& ctx, const MarinaCtx& mc, const booking::Vessel& v,
                               const CreateInput& in, const occupancy::Solution& s,
                               const contract::OnlinePrice& price,
                               const std::vector<ServiceRequest>& services,
                               contract::OnlineBookingRow row, int attempt) const {
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  row.id = store::NewID();
  row.token_nonce = NewNonce();
  Time now = Now();
  Time hold_until = now + std::chrono::duration_cast<std::chrono::microseconds>(d_.hold_ttl);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // Drawn inside the transaction, so the lookup for a free reference and the insert that uses it
    // share the same runner.
    row.reference = NewReference(c, tx, mc.scope);
    // The inquiry goes in first because the booking row carries its id. The contract's id does not
    // exist yet and is written back to the inquiry below.
    store::Inquiry inq = PublicInquiry(mc.scope, v, in.arrival, in.departure, "open");
    store::InsertAnonymousInquiry(c, tx, inq, now);
    contract::OnlineBookingRow r = row;
    r.inquiry_id = inq.id;

    contract::OnlineTransitInput t;
    t.channel = "online";
    t.vessel = NewVesselOf(v);
    t.arrival = in.arrival;
    t.departure = in.departure;
    t.placement = PlacementOf(s);
    t.services = services;
    t.promo_code = in.promo_code;
    t.hold_until = hold_until;
    t.policy = OnlinePolicy(mc);
    t.booking = r;
    t.price = price;
    contract::OnlineTransit made =
        d_.contracts->CreateOnlineTransitTx(c, tx, mc.scope, PublicWho(), std::move(t));

    inq.contract_id = made.contract.id;
    inq.updated_at = now;
    store::UpdateInquiry(c, tx, mc.scope, inq.version, inq);
    // Runs after the last write, so an error thrown here still undoes the whole attempt.
    if (before_commit_) before_commit_(attempt);

    Created out;
    out.booking_id = r.id;
    out.reference = r.reference;
    out.booking_token = BookingToken(r.id, r.token_nonce);
    out.status = made.contract.status;
    out.hold_expires_at = hold_until;
    out.amount_due_now = DueNow(made.contract);
    return out;
  });
}

// Prices come from the contract's snapshot and are not calculated again, so the guest sees the
// agreed amounts after a change of tariff. Without a snapshot the quote keeps its default sums and
// has no lines.
Booking Service::View(const Context& ctx, store::Runner& runner, const MarinaCtx& mc,
                      const store::OnlineBooking& b, const store::Contract& c) const {
  Booking v;
  v.booking_id = b.id;
  v.reference = b.reference;
  v.status = c.status;
  v.arrival = c.starts_on;
  v.departure = c.ends_on;
  HoldState hold = HoldExpiry(ctx, runner, mc.scope, c.id, Now());
  v.hold_expires_at = hold.expires_at;
  v.amount_due_now = DueNow(c);
  // Later sources win: this default, then the category in the price snapshot, then the price class
  // of the resource now allocated. A booking moved to another berth is thus shown under that
  // berth's class if it has one.
  std::string category = "standard";
  booking::Quote& q = v.quote;
  q.currency = mc.m.currency.empty() ? "EUR" : mc.m.currency;
  if (std::optional<contract::PriceSnapshot> snap =
          contract::DecodeSnapshot(c.price_snapshot.bytes())) {
    const pricing::Breakdown& bd = snap->breakdown;
    q.nights = bd.nights;
    q.total_cents = bd.total.value();
    q.net_cents = bd.net.value();
    q.vat_cents = bd.vat.value();
    // A code alone is not enough: one that took nothing off the price is not shown as applied.
    q.promo_applied = !snap->request.promo_code.empty() && bd.discount_total.value() != 0;
    for (const pricing::Line& l : bd.lines) {
      // Every kind other than a berth is shown as a service. The name stays empty, so a reader has
      // the item id to go by.
      q.lines.push_back(PriceLine{l.kind == "berth" ? "berth" : "service", Name{}, l.item_id,
                                  l.qty.value(), l.gross.value()});
    }
    if (!snap->resolved.category.empty()) category = snap->resolved.category;
  }
  if (std::optional<contract::OnlinePolicy> p = SnapshotPolicy(c)) {
    q.payment_mode = p->payment_mode;
    q.cancellation_tiers = SnapshotTiers(c);
  }
  q.due_now_cents = v.amount_due_now;
  if (hold.active) {
    std::string cls = store::ResourcePriceClass(ctx, runner, mc.scope,
                                                hold.active->resource_type,
                                                hold.active->resource_id);
    if (!cls.empty()) category = cls;
  }
  v.category = category;
  q.category = category;
  // True for a recorded reason even after the contract has left the waiting status.
  v.approval_required = !b.approval_reason.empty() || c.status == "awaiting_approval";
  v.approval_deadline = b.approval_deadline;
  v.details_complete = !c.customer_id.empty();
  if (!c.vessel_id.empty()) {
    try {
      store::Vessel vs = store::GetVessel(ctx, runner, mc.scope, c.vessel_id);
      // A lone dash stands for a vessel without a name and is shown as an empty one.
      v.vessel = VesselView{vs.name == "—" ? "" : vs.name, vs.loa_cm, vs.beam_cm, vs.draft_cm,
                            vs.hull_type};
    } catch (const Error&) {
      // Shown without a vessel.
    }
  }
  auto [docs, missing] = BookingDocuments(ctx, runner, mc, c, b.id);
  v.documents = std::move(docs);
  v.missing_documents = std::move(missing);
  return v;
}

Booking Service::Get(const Context& ctx, std::string_view slug, std::string_view id,
                     const Tokens& t) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  // The status token is passed along but not allowed here, so the full view needs the booking
  // token.
  auto [b, c] = LoadBooking(ctx, *d_.db, mc, id, false, t.booking, t.status);
  return View(ctx, *d_.db, mc, b, c);
}

void Service::Abandon(const Context& ctx, std::string_view slug, std::string_view id,
                      const Tokens& t) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  auto [b, c] = LoadBooking(ctx, *d_.db, mc, id, false, t.booking, t.status);
  // An early answer from the row already read; it spares a transaction but does not settle the
  // matter.
  if (c.status != "held") throw contract::MakeTransitionError(c.status, "cancel");
  if (d_.contracts == nullptr) throw Error("booking: contract service not wired");
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract locked = store::LockContract(cx, tx, mc.scope, c.id);
    // The status is tested again on the locked row, because a payment may have moved the contract
    // on since the first reading. Without this a booking no longer held could be cancelled as
    // abandoned.
    if (locked.status != "held") throw contract::MakeTransitionError(locked.status, "cancel");
    d_.contracts->CancelOnlineTransitTx(cx, tx, mc.scope, PublicWho(), c.id, 0, "abandoned");
  });
}

StatusView Service::Status(const Context& ctx, std::string_view slug, std::string_view id,
                           const Tokens& t) const {
  // Marinas with booking switched off are let through and the status token is accepted, so a guest
  // back from paying can still follow the booking.
  MarinaCtx mc = Resolve(ctx, slug, true);
  auto [b, c] = LoadBooking(ctx, *d_.db, mc, id, true, t.booking, t.status);
  StatusView out;
  out.booking_id = b.id;
  out.reference = b.reference;
  out.status = c.status;
  out.hold_expires_at = HoldExpiry(ctx, *d_.db, mc.scope, c.id, Now()).expires_at;
  // Only a contract waiting for payment can be under verification, and then only while its intent
  // is processing. A failed lookup, such as no live intent, reads as not verifying and leaves the
  // rest of the answer intact.
  if (c.status == "pending_payment") {
    try {
      out.verifying = store::LiveTransitIntent(ctx, *d_.db, mc.scope, c.id).status == "processing";
    } catch (const Error&) {
      out.verifying = false;
    }
  }
  return out;
}

}  // namespace vorlo::booking
