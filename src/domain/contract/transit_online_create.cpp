// Online transits: the price of an online stay, the creation of a held transit with its holds,
// quota claims and booking row, and the customer details attached afterwards. Every operation
// runs inside the online booking flow's or the channel's transaction.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"
#include "store/online_bookings.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// Turns an online booking request into a priced contract with a hold and later fills in its
// customer. CreateOnlineTransitTx validates, prices the stay unless a price came along, and writes
// in order of dependence: the vessel before the contract that names it, the contract before the
// quota claim and booking row that carry its id. SetOnlineCustomerTx works on the same contract
// while it is still held, completing the vessel and making the customer its owner. OnlinePrice
// carries one calculation from quote to contract, so both show the same amounts.
void OnlineIDs(json::Writer& w, std::string_view key, const std::vector<store::Allocation>& as) {
  w.Key(key).BeginArray();
  for (const store::Allocation& a : as) w.String(a.id);
  w.EndArray();
}

bool SoldOnlineChannel(std::string_view channel) {
  return channel == "online" || channel == "external";
}

// The built-in caller of online pricing: a key of the marina that may only read prices.
auth::Principal PricingReader(const store::MarinaScope& scope) {
  auth::Principal p;
  p.kind = std::string(auth::kKindAPIKey);
  // Both ids come from the scope, so the key reaches just the marina being booked.
  p.grants = {{scope.OrgID(), scope.ID(), auth::Role::kNone}};
  p.scopes = {auth::Permission::kPricingRead};
  return p;
}

}  // namespace

// Copies of an OnlinePrice share one Priced that cannot be changed, so a quote stays the same
// wherever it is handed on.
OnlinePrice::OnlinePrice(Priced priced) : p_(std::make_shared<const Priced>(std::move(priced))) {}

pricing::Breakdown OnlinePrice::Breakdown() const {
  return p_ ? p_->snapshot.breakdown : pricing::Breakdown{};
}

pricelist::Resolved OnlinePrice::Resolved() const {
  return p_ ? p_->snapshot.resolved : pricelist::Resolved{};
}

// In cents. An object without a calculation also gives 0, so zero does not prove a free stay; test
// priced() for that.
int64_t OnlinePrice::Total() const { return p_ ? p_->snapshot.breakdown.total.value() : 0; }

int64_t OnlinePrice::Deposit() const { return p_ ? p_->snapshot.breakdown.deposit.value() : 0; }

// Trims, then keeps at most n characters. DecodeRune moves i past a whole character, so the cut
// never splits one: "Città" is 6 bytes but 5 characters, so n = 5 keeps it whole and n = 4 gives
// "Citt".
std::string LimitText(std::string_view text, size_t n) {
  std::string_view t = TrimSpace(text);
  size_t i = 0;
  for (size_t count = 0; i < t.size() && count < n; ++count) DecodeRune(t, i);
  return std::string(t.substr(0, i));
}

// Collects the errors and throws them together. It also writes to its input: the placement's
// nights are set from the stay, and pricing and creation rely on that.
void CheckOnlineTransit(OnlineTransitInput& in) {
  auth::ValidationError v;
  if (!SoldOnlineChannel(in.channel)) v.Add("channel", "invalid");
  CheckNewVessel(v, "vessel", in.vessel);
  CheckStay(v, in.arrival, in.departure, "arrival", "departure", kMaxTransitNights);
  in.placement.first = in.arrival;
  // The last night is the eve of departure: arriving on the 10th and leaving on the 13th takes the
  // nights 10 to 12.
  in.placement.last = in.departure.AddDays(-1);
  // The segment check builds on a valid stay, so it waits until nothing else is wrong.
  if (v.fields.empty()) {
    CheckSegments(v, "placement", {in.placement}, in.arrival, in.departure, 1);
  }
  if (in.placement.resource_type == kResourceLandResource) {
    v.Add("placement.resource_type", "invalid");
  }
  // The three values are made by the booking flow, so one missing is reported as a single error on
  // the booking.
  if (in.booking.id.empty() || in.booking.reference.empty() || in.booking.token_nonce.empty()) {
    v.Add("booking", "required");
  }
  if (in.hold_until == Time{}) v.Add("hold_until", "required");
  v.ThrowIfAny();
}

OnlinePrice Service::PriceOnline(const Context& ctx, const store::MarinaScope& scope,
                                 const OnlinePriceInput& in, store::Runner* runner) const {
  PriceRequest pr;
  pr.contract_type = "transit";
  pr.arrival = in.arrival;
  pr.departure = in.departure;
  pr.placement.resource_type = in.placement.resource_type;
  pr.placement.resource_id = in.placement.resource_id;
  pr.vessel_id = in.vessel_id;
  // A declared vessel is priced by its measures, without needing a stored record.
  if (in.vessel) {
    pr.vessel = pricing::Vessel{.loa_cm = in.vessel->loa_cm,
                                .beam_cm = in.vessel->beam_cm,
                                .hull_type = in.vessel->hull_type};
  }
  pr.customer_id = in.customer_id;
  // Any channel other than external is priced as online, an empty one included.
  pr.channel = in.channel == "external" ? "external" : "online";
  pr.promo_code = in.promo_code;
  pr.services = in.services;
  // The call is made as the built-in reader, so the caller needs no pricing permission of its own.
  return OnlinePrice(Price(ctx, PricingReader(scope), scope.ID(), pr, runner));
}

void Service::AuditWho(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const Who& who, std::string_view action, std::string_view contract_id,
                       std::string diff) const {
  WriteAudit(ctx, tx, scope, who, action, "transit", contract_id, std::move(diff));
}

OnlineTransit Service::CreateOnlineTransitTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope, const Who& who,
                                             OnlineTransitInput in) const {
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  // Must come first: it fills in the placement's nights used below.
  CheckOnlineTransit(in);
  // A price that came along is used as it stands, so the customer gets the amount already quoted.
  if (!in.price) {
    OnlinePriceInput pi;
    pi.channel = in.channel;
    pi.arrival = in.arrival;
    pi.departure = in.departure;
    pi.placement = in.placement;
    pi.vessel = in.vessel;
    pi.services = in.services;
    pi.promo_code = in.promo_code;
    // Through the caller's transaction: on SQLite a read of its own would wait for it.
    in.price = PriceOnline(ctx, scope, pi, &tx);
  }
  std::optional<OnlinePolicy> online;
  // Decoded before the first write, so an unreadable policy fails early.
  if (!in.policy.empty()) online = DecodeOnlinePolicy(in.policy);

  // The empty status stands for a contract that does not exist yet.
  const Transition& row = FindTransitTransition("", kActionCreate);
  const Time now = Now();
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, tx, scope, now);
  const std::string vessel_id = CreateDeclaredVesselTx(ctx, tx, scope, who, in.vessel, now);

  NewContract n;
  n.who = who;
  n.kind = "transit";
  n.status = std::string(row.to);
  n.customer_id = in.customer_id;
  n.vessel_id = vessel_id;
  n.starts_on = in.arrival;
  n.ends_on = in.departure;
  n.channel = in.channel;
  n.priced = in.price->priced();
  n.policy.version = kPolicyVersion;
  // The marina's settings of this moment are copied into the contract's policy.
  n.policy.reprice_on_move = occ.reprice_on_move;
  n.policy.release_policy = occ.release_policy;
  n.policy.allow_segments = true;
  n.policy.online = online;
  n.segments = {in.placement};
  n.services = in.services;
  // Berth nights are only held, until hold_until; ExtendOnlineHoldsTx can prolong them later.
  n.alloc_kind = "hold";
  n.expires_at = in.hold_until;
  n.arrival = true;
  n.no_plan = true;
  Created created = CreateTx(ctx, tx, scope, n);
  store::Contract& c = created.contract;

  // The claim carries the contract's id, so it has to follow CreateTx; ReleaseQuotaTx later gives
  // it back by that id alone. It covers the same nights as the placement.
  d_.occupancy->ClaimQuotaTx(ctx, tx, scope, c.id, in.placement.resource_type,
                             in.placement.resource_id, in.arrival, in.departure.AddDays(-1),
                             in.channel);

  store::OnlineBooking b;
  b.id = in.booking.id;
  b.marina_id = scope.ID();
  b.contract_id = c.id;
  b.channel = in.channel;
  b.reference = in.booking.reference;
  b.token_nonce = in.booking.token_nonce;
  b.idempotency_hash = in.booking.idempotency_hash;
  b.body_sha256 = in.booking.body_sha256;
  b.embed_parent_origin = in.booking.embed_parent_origin;
  b.locale = in.booking.locale.empty() ? "it" : in.booking.locale;
  b.inquiry_id = in.booking.inquiry_id;
  b.version = 1;
  b.created_at = b.updated_at = now;
  store::InsertOnlineBooking(ctx, tx, b);

  json::Writer w;
  w.BeginObject();
  w.Key("status").String(c.status);
  w.Key("from").String(c.starts_on.String());
  w.Key("to").String(c.ends_on.String());
  OnlineIDs(w, "allocation_ids", created.allocations);
  w.Key("total_cents").Int(c.total_cents);
  w.Key("channel").String(c.channel);
  w.Key("online_booking_id").String(b.id);
  w.EndObject();
  AuditWho(ctx, tx, scope, who, "transit.create", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  EmitAllocated(ctx, tx, scope, created.allocations, c.id);
  // c refers into created, so it must not be used once the contract is moved out here.
  return OnlineTransit{std::move(created.contract), std::move(b), std::move(created.allocations)};
}

// Checks all plain fields before taking the lock and reports their errors together. The vessel,
// its parties and the contract are then saved in one transaction.
store::Contract Service::SetOnlineCustomerTx(const Context& ctx, store::Runner& tx,
                                             const store::MarinaScope& scope, const Who& who,
                                             std::string_view contract_id,
                                             OnlineCustomer in) const {
  auth::ValidationError v;
  in.vessel_name = std::string(TrimSpace(in.vessel_name));
  if (in.vessel_name.empty()) {
    v.Add("vessel.name", "required");
  } else if (CountRunes(in.vessel_name) > kMaxOnlineVesselName) {
    v.Add("vessel.name", "too_long");
  }
  if (!in.expected_arrival_time.empty() && !ValidClockTime(in.expected_arrival_time)) {
    v.Add("expected_arrival_time", "invalid");
  }
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxTransitNotes) v.Add("notes", "too_long");
  if (!in.hull_type.empty() && !TransitHullType(in.hull_type)) {
    v.Add("vessel.hull_type", "invalid");
  }
  // Zero means no draft was given and leaves the stored one alone further down; 5000 still passes,
  // 5001 does not.
  if (in.draft_cm < 0 || in.draft_cm > 5000) v.Add("vessel.draft_cm", "out_of_range");
  if (in.customer_id.empty()) v.Add("customer_id", "required");
  v.ThrowIfAny();

  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "transit");
  // Once the transit has left the held status, these details can no longer be set this way.
  if (!SoldOnlineChannel(c.channel) || c.status != kTransitHeld) {
    throw MakeTransitionError(c.status, std::string(kActionUpdate));
  }
  const Transition& row = FindTransitTransition(c.status, kActionUpdate);
  CheckParties(ctx, tx, scope, c.vessel_id, {in.customer_id});

  const Time now = Now();
  store::Vessel vessel;
  try {
    vessel = store::GetVessel(ctx, tx, scope, c.vessel_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  vessel.name = in.vessel_name;
  vessel.registration = LimitText(in.registration, 40);
  // The column holds two-letter codes: a longer flag is not kept rather than failing the
  // booking.
  vessel.flag = LimitText(in.flag, 3);
  // The limit of 3 above lets a longer flag show itself: "ITA" keeps 3 characters and is cleared,
  // "IT" is kept. A limit of 2 would have cut "ITA" to "IT" and stored it.
  if (CountRunes(vessel.flag) != 2) vessel.flag.clear();
  if (!in.hull_type.empty()) vessel.hull_type = in.hull_type;
  if (in.draft_cm > 0) vessel.draft_cm = in.draft_cm;
  vessel.updated_at = now;
  try {
    // Saved against the version read above, so a change made in between is reported and not
    // overwritten.
    store::UpdateVessel(ctx, tx, scope, vessel.version, vessel);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  store::VesselParty party;
  party.id = store::NewID();
  party.marina_id = scope.ID();
  party.vessel_id = vessel.id;
  party.customer_id = in.customer_id;
  party.role = "owner";
  party.share_millis = 1000;
  party.created_at = party.updated_at = now;
  // Replaces the vessel's whole list of parties, so repeating the call does not pile up owners.
  store::ReplaceVesselParties(ctx, tx, scope, vessel.id, {party});
  event::VesselChangedData vc;
  vc.vessel_id = vessel.id;
  vc.change = "updated";
  d_.outbox->Write(ctx, tx, scope, "vessel.changed", vc);

  // All three are taken as given: an empty time or note clears an earlier one.
  c.customer_id = in.customer_id;
  c.expected_arrival_time = in.expected_arrival_time;
  c.notes = in.notes;
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  json::Writer w;
  w.BeginObject();
  w.Key("fields").BeginArray();
  // A fixed list of names without values, which keeps the customer's notes out of the audit entry.
  for (std::string_view f : {"customer_id", "expected_arrival_time", "notes", "vessel"}) {
    w.String(f);
  }
  w.EndArray();
  w.EndObject();
  AuditWho(ctx, tx, scope, who, "transit.update", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  e.change = "updated";
  EmitTransition(ctx, tx, scope, e);
  return c;
}

}  // namespace vorlo::contract
