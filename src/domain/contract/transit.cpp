// Transits at the desk: the check of a creation request, desk and walk-in creation, the creation
// step shared with the acceptance of transit quotes, the QR payload and the inquiry link.
#include <fmt/format.h>

#include <cctype>
#include <chrono>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/contract/transit_table.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/pricelist/errors.h"
#include "pricing/errors.h"
#include "store/db/errors.h"
#include "store/inquiries.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// Turns a desk request or a walk-in into a transit contract. CreateTransit and UnexpectedTransit
// authorize, load the occupancy settings, check the input, price it and then open a transaction
// for CreateTransitTx, which writes the declared vessel, the contract, the audit entries and the
// events together. The check must run before the rest because it trims and defaults the shared
// TransitInput in place, and pricing and creation read those values. An inquiry link and a
// confirmation come last in the same transaction, so a failure there undoes the contract too. The
// QR pair works both ways: one puts a prefix before the contract id, the other takes the id back
// out.
constexpr size_t kTransitMaxVesselName = 120;

}  // namespace

// The length test comes first so that the fixed indexes below stay in range. "09:30" passes,
// "9:30" fails on length and "24:00" fails on the hour.
bool ValidClockTime(std::string_view t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (size_t i : {0u, 1u, 3u, 4u}) {
    // The cast matters because isdigit is undefined for negative char values, which bytes outside
    // ASCII can be.
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  int hh = (t[0] - '0') * 10 + (t[1] - '0');
  int mm = (t[3] - '0') * 10 + (t[4] - '0');
  return hh <= 23 && mm <= 59;
}

namespace {

void TransitIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

}  // namespace

// Problems are collected in `v` and not thrown, so the caller can report them with those of the
// other fields. The name is trimmed before it is tested, which makes a name of blanks count as
// missing.
void CheckNewVessel(auth::ValidationError& v, std::string_view prefix, NewVesselInput& nv) {
  auto field = [&](std::string_view name) { return fmt::format("{}.{}", prefix, name); };
  nv.name = std::string(TrimSpace(nv.name));
  if (nv.name.empty()) {
    v.Add(field("name"), "required");
  } else if (CountRunes(nv.name) > kTransitMaxVesselName) {
    v.Add(field("name"), "too_long");
  }
  if (nv.loa_cm < 1 || nv.loa_cm > 20000) v.Add(field("loa_cm"), "out_of_range");
  if (nv.beam_cm < 1 || nv.beam_cm > 20000) v.Add(field("beam_cm"), "out_of_range");
  // Draft is optional and may be 0, unlike length and beam, which must be at least 1. An absent
  // draft passes.
  if (nv.draft_cm && (*nv.draft_cm < 0 || *nv.draft_cm > 5000)) {
    v.Add(field("draft_cm"), "out_of_range");
  }
  // The default is set before the test below; otherwise an empty type would be reported as
  // invalid.
  if (nv.hull_type.empty()) nv.hull_type = "other";
  if (!TransitHullType(nv.hull_type)) v.Add(field("hull_type"), "invalid");
}

// The match is exact and case-sensitive: "rib" passes, "RIB" does not. "other" has to stay in the
// list, since CheckNewVessel puts it in place of an empty type.
bool TransitHullType(std::string_view h) {
  for (std::string_view ok :
       {"monohull_motor", "monohull_sail", "catamaran", "trimaran", "rib", "gozzo", "other"}) {
    if (h == ok) return true;
  }
  return false;
}

void CheckTransitInput(TransitInput& in, size_t max_placements) {
  auth::ValidationError v;
  // Exactly one of the two ways to name the vessel is accepted. When both are given the declared
  // vessel's own fields are not checked, and only "not_allowed" is added for it.
  if (in.vessel_id.empty() && !in.new_vessel) {
    v.Add("vessel_id", "required");
  } else if (!in.vessel_id.empty() && in.new_vessel) {
    v.Add("new_vessel", "not_allowed");
  } else if (in.new_vessel) {
    CheckNewVessel(v, "new_vessel", *in.new_vessel);
  }
  // Defaulted before the channel test, so an empty channel passes as "desk".
  if (in.channel.empty()) in.channel = "desk";
  if (in.channel != "desk" && in.channel != "api") v.Add("channel", "invalid");
  CheckStay(v, in.arrival, in.departure, "arrival", "departure", kMaxTransitNights);
  CheckSegments(v, "placements", in.placements, in.arrival, in.departure, max_placements);
  if (!in.expected_arrival_time.empty() && !ValidClockTime(in.expected_arrival_time)) {
    v.Add("expected_arrival_time", "invalid");
  }
  // Trimmed before measuring, so surrounding blanks do not count towards the limit and are not
  // stored.
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxTransitNotes) v.Add("notes", "too_long");
  if (in.fit_override && CleanReason(*in.fit_override).empty()) {
    v.Add("fit_override.reason", "required");
  }
  // This throws past the collected errors: a request with overlong notes and a confirmation
  // without customer reports just the missing customer.
  if (in.confirm && in.customer_id.empty()) throw Error(kErrCustomerRequired);
  if (in.services.size() > kMaxTransitServices) v.Add("services", "too_many");
  v.ThrowIfAny();
}

// The prefix must match in exact case, while the hex digits may be in either. Only the 8-4-4-4-12
// shape is tested, not whether such a transit exists.
std::optional<std::string> ParseTransitQr(std::string_view scanned) {
  std::string_view s = TrimSpace(scanned);
  // Asking for more characters than a short scan holds is fine: substr returns what there is,
  // which then differs from the prefix.
  if (s.substr(0, kTransitQrPrefix.size()) != kTransitQrPrefix) return std::nullopt;
  std::string id(s.substr(kTransitQrPrefix.size()));
  if (id.size() != 36) return std::nullopt;
  for (size_t i = 0; i < id.size(); ++i) {
    char& ch = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return std::nullopt;
    } else if (!std::isxdigit(static_cast<unsigned char>(ch))) {
      return std::nullopt;
    } else {
      // `ch` refers into `id`, so this lowers the result in place and "VT1:AB..." yields an id
      // starting "ab".
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  return id;
}

// Either of two permissions is enough: reading contracts, or working the transit desk. The desk
// permission is tried only after the first was refused.
std::string Service::TransitQrPayload(const Context& ctx, const auth::Principal* p,
                                      std::string_view marina_id,
                                      std::string_view contract_id) const {
  store::MarinaScope scope;
  try {
    scope = auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  } catch (const Error& err) {
    // Only a refusal leads to the second attempt; other errors go to the caller unchanged.
    if (!errors::Is(err, auth::kErrForbidden)) throw;
    scope = auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  }
  store::Contract c = store::GetContract(ctx, *d_.db, scope, contract_id);
  // A contract of another kind is answered as not found, so the caller does not learn that the id
  // belongs to one.
  if (c.kind != "transit") throw Error(store::kErrNotFound);
  return std::string(kTransitQrPrefix) + c.id;
}

// Pricing runs before the transaction opens, and the detail is read after it ends, through the id
// carried out of the lambda.
Detail Service::CreateTransit(const Context& ctx, const auth::Principal* p,
                              std::string_view marina_id, TransitInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  AuthorizeOverride(ctx, p, marina_id, in.fit_override ? &*in.fit_override : nullptr);
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, *d_.db, scope, Now());
  // One placement more than the setting is allowed: with max_segments at 2, a stay may be split
  // into 3 placements.
  CheckTransitInput(in, static_cast<size_t>(occ.max_segments) + 1);
  CheckParties(ctx, *d_.db, scope, in.vessel_id, {in.customer_id});

  PriceRequest pr;
  pr.contract_type = "transit";
  pr.arrival = in.arrival;
  pr.departure = in.departure;
  // Just the first placement goes into the price request, however many the stay has.
  pr.placement = in.placements.front();
  pr.vessel_id = in.vessel_id;
  // A declared vessel has no stored row yet, so its measurements are handed to pricing directly
  // and vessel_id stays empty.
  if (in.new_vessel) {
    pr.vessel = pricing::Vessel{.loa_cm = in.new_vessel->loa_cm,
                                .beam_cm = in.new_vessel->beam_cm,
                                .hull_type = in.new_vessel->hull_type};
  }
  pr.customer_id = in.customer_id;
  pr.channel = in.channel;
  pr.services = in.services;
  Priced priced = Price(ctx, *p, marina_id, pr);

  std::string id;
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      Who who;
      who.principal = *p;
      id = CreateTransitTx(c, tx, scope, who, in, &priced, occ, true, nullptr).id;
    });
  } catch (const Error& err) {
    // CreateTransitTx works on its own copy of the input, so for a declared vessel `in.vessel_id`
    // is still empty here; the row created for it went with the transaction.
    throw WithAlternatives(ctx, p, marina_id, in.vessel_id, err);
  }
  return ReadDetail(ctx, *d_.db, scope, p, id);
}

// Must run inside the caller's transaction. `priced` may be null, for a transit without a price,
// and `quote` is null unless the transit comes from an accepted quote.
store::Contract Service::CreateTransitTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope, const Who& who,
                                         TransitInput in, const Priced* priced,
                                         const store::OccupancySettings& occ, bool arrival,
                                         const QuoteSource* quote) const {
  // The empty status stands for a contract that does not exist yet; the row found gives the first
  // status and is reused for the event.
  const Transition& row = FindTransitTransition("", kActionCreate);
  Time now = Now();
  // The vessel is inserted first because the contract below needs its id.
  if (in.new_vessel) in.vessel_id = CreateDeclaredVesselTx(ctx, tx, scope, who, *in.new_vessel, now);

  NewContract n;
  n.who = who;
  n.kind = "transit";
  n.status = std::string(row.to);
  n.customer_id = in.customer_id;
  n.vessel_id = in.vessel_id;
  n.starts_on = in.arrival;
  n.ends_on = in.departure;
  n.channel = in.channel;
  n.notes = in.notes;
  n.expected_arrival_time = in.expected_arrival_time;
  n.priced = priced;
  // An accepted quote keeps the policy it was made with, while other transits take today's
  // occupancy settings. The list check is skipped for quotes, and also when there is no price to
  // check.
  if (quote != nullptr) {
    n.policy = quote->policy;
    n.quote_id = quote->quote_id;
    n.skip_list_check = true;
  } else {
    n.policy.version = kPolicyVersion;
    n.policy.reprice_on_move = occ.reprice_on_move;
    n.policy.release_policy = occ.release_policy;
    n.policy.allow_segments = true;
    n.skip_list_check = priced == nullptr;
  }
  n.segments = in.placements;
  n.services = in.services;
  n.alloc_kind = "hold";
  // With desk_hold_hours at 48, a transit created on Monday at 10:00 is held until Wednesday at
  // 10:00.
  n.expires_at = now + std::chrono::hours(occ.desk_hold_hours);
  n.arrival = arrival;
  n.fit_override = MakeFitOverride(who, in.fit_override ? &*in.fit_override : nullptr);
  // An override carried by the quote replaces one built from the input.
  if (quote != nullptr && quote->fit_override) n.fit_override = quote->fit_override;
  n.no_plan = true;
  Created created = CreateTx(ctx, tx, scope, n);
  // A reference, so that ConfirmTx below changes this same contract and the caller gets the status
  // after confirmation.
  store::Contract& c = created.contract;

  std::vector<std::string> alloc_ids;
  for (const store::Allocation& a : created.allocations) alloc_ids.push_back(a.id);
  json::Writer w;
  w.BeginObject();
  w.Key("status").String(c.status);
  w.Key("from").String(c.starts_on.String());
  w.Key("to").String(c.ends_on.String());
  TransitIDs(w, "allocation_ids", alloc_ids);
  w.Key("total_cents").Int(c.total_cents);
  w.Key("channel").String(c.channel);
  w.Key("fit_override").Bool(in.fit_override.has_value());
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "transit.create", "transit", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  EmitAllocated(ctx, tx, scope, created.allocations, c.id);

  // The empty argument is the quote id; LinkInquiryTx then leaves any stored one alone.
  if (!in.inquiry_id.empty()) LinkInquiryTx(ctx, tx, scope, who, in.inquiry_id, "booked", "", c.id);
  // Confirmation follows the creation audit and events because it is a second transition, starting
  // from the status just stored.
  if (in.confirm) {
    ConfirmTx(ctx, tx, scope, who, c, "manual", in.confirm->reference,
              in.confirm->pay_at_departure);
  }
  return c;
}

// Expects input that CheckNewVessel has already trimmed and defaulted. The vessel, its audit entry
// and its event share the caller's transaction, so none remains if the transit fails.
std::string Service::CreateDeclaredVesselTx(const Context& ctx, store::Runner& tx,
                                            const store::MarinaScope& scope, const Who& who,
                                            const NewVesselInput& nv, Time now) const {
  store::Vessel v;
  v.id = store::NewID();
  v.marina_id = scope.ID();
  v.name = nv.name;
  v.loa_cm = nv.loa_cm;
  v.beam_cm = nv.beam_cm;
  // An undeclared draft is stored as 0 and can no longer be told from a declared 0.
  v.draft_cm = nv.draft_cm.value_or(0);
  v.hull_type = nv.hull_type;
  v.dimensions_source = "declared";
  v.engines = store::JSON("[]");
  v.created_at = v.updated_at = now;
  store::InsertVessel(ctx, tx, v);
  WriteAudit(ctx, tx, scope, who, "vessel.create", "vessel", v.id, "");
  event::VesselChangedData vc;
  vc.vessel_id = v.id;
  vc.change = "created";
  d_.outbox->Write(ctx, tx, scope, "vessel.changed", vc);
  return v.id;
}

// A walk-in has a single placement and may go without a price. Errors leave here as they are,
// without the alternatives CreateTransit adds.
void Service::UnexpectedTransit(const Context& ctx, const auth::Principal* p,
                                std::string_view marina_id, const WalkInCallback& cb,
                                TransitInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kTransitsDesk);
  AuthorizeOverride(ctx, p, marina_id, in.fit_override ? &*in.fit_override : nullptr);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, *d_.db, scope, Now());
  CheckTransitInput(in, 1);
  CheckParties(ctx, *d_.db, scope, in.vessel_id, {});

  PriceRequest pr;
  pr.contract_type = "transit";
  pr.arrival = in.arrival;
  pr.departure = in.departure;
  pr.placement = in.placements.front();
  pr.vessel_id = in.vessel_id;
  if (in.new_vessel) {
    pr.vessel = pricing::Vessel{.loa_cm = in.new_vessel->loa_cm,
                                .beam_cm = in.new_vessel->beam_cm,
                                .hull_type = in.new_vessel->hull_type};
  }
  pr.channel = in.channel;
  std::optional<Priced> priced;
  try {
    priced = Price(ctx, *p, marina_id, pr);
  } catch (const Error& err) {
    // A missing price or price list must not stop a vessel that is already there: `priced` stays
    // empty and CreateTransitTx gets a null price. Other pricing errors still end the request.
    if (!errors::Is(err, pricing::kErrNoPrice) &&
        !errors::Is(err, pricelist::kErrNoActivePriceList)) {
      throw;
    }
  }
  d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    Who who;
    who.principal = *p;
    store::Contract created =
        CreateTransitTx(c, tx, scope, who, in, priced ? &*priced : nullptr, occ, false, nullptr);
    // CreateTransitTx returns only the contract, so the allocations are read back within the
    // transaction for the callback.
    std::vector<store::Allocation> allocs = ContractAllocs(c, tx, scope, created.id);
    if (cb) cb(c, tx, created, allocs);
  });
}

// Empty ids mean "leave as stored", so this can set or replace a link but not clear one.
void Service::LinkInquiryTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const Who& who, std::string_view inquiry_id, std::string_view outcome,
                            std::string_view quote_id, std::string_view contract_id) const {
  store::Inquiry inq;
  try {
    inq = store::GetInquiry(ctx, tx, scope, inquiry_id);
  } catch (const Error& err) {
    // The store's not-found error is exchanged for the auth one; other errors pass through.
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  inq.outcome = std::string(outcome);
  if (!quote_id.empty()) inq.quote_id = std::string(quote_id);
  if (!contract_id.empty()) inq.contract_id = std::string(contract_id);
  inq.updated_at = Now();
  try {
    store::UpdateInquiry(ctx, tx, scope, inq.version, inq);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  json::Writer w;
  w.BeginObject();
  TransitIDs(w, "fields", {"outcome"});
  w.Key("outcome").String(outcome);
  // The audit entry records the ids as passed in, so an id left alone shows as empty even if the
  // inquiry holds one.
  w.Key("quote_id").String(quote_id);
  w.Key("contract_id").String(contract_id);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "inquiry.update", "inquiry", inq.id, w.Take());
  event::InquiryChangedData d;
  d.inquiry_id = inq.id;
  d.change = "updated";
  d_.outbox->Write(ctx, tx, scope, "inquiry.changed", d);
}

}  // namespace vorlo::contract
