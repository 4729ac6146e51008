// Re-pricing after a berth move. Each leg of a contract is priced on its old and on its new
// resource over the nights that change; the effect sums the contracts concerned. Applying it,
// inside the move's transaction, appends one "move" adjustment per leg to the contract's price
// snapshot and moves the total, provided the contract did not change since it was priced; the
// undo appends the reverse adjustments it still finds.
#include "domain/contract/move_price.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/policy.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/contracts.h"

namespace vorlo::contract {

namespace {

// One contract while a move is priced.
struct MovePriced {
  std::string contract_id;
  // The version the prices were computed for; ApplyMovePriceTx refuses to apply them to another
  // one.
  int64_t version = 0;
  bool transit = false;
  int64_t old_total = 0;
  // Sum of new minus old price over the legs priced so far; negative when the new berths are
  // cheaper.
  int64_t delta = 0;
  // False means the difference is only reported and the contract keeps its total.
  bool apply = false;
  // Filled in step with `prices`: one entry in each per priced leg.
  std::vector<PriceAdjustment> adjust;
  // The prices on the new resources, kept so that their price lists can be checked again inside
  // the transaction.
  std::vector<Priced> prices;
};

// The kind decides before the term: a storage or transit contract keeps its own price type
// whatever its term. Any other term, "period" included, is priced as monthly.
std::string_view MovePriceType(const store::Contract& c) {
  if (c.kind == "storage") return "storage";
  if (c.kind == "transit") return "transit";
  if (c.term == "annual") return "annual";
  if (c.term == "seasonal") return "seasonal";
  return "monthly";
}

// Writes the form that ReadMoveAdjustment reads back from the undo text, so a key changed here
// must change there too, and undo texts already stored still carry the old one.
void WriteMoveAdjustment(json::Writer& w, const PriceAdjustment& a) {
  w.BeginObject();
  w.Key("kind").String(a.kind);
  w.Key("allocation_id").String(a.allocation_id);
  w.Key("from").String(a.from.String());
  w.Key("to").String(a.to.String());
  w.Key("old_resource_id").String(a.old_resource_id);
  w.Key("new_resource_id").String(a.new_resource_id);
  w.Key("old_cents").Int(a.old_cents);
  w.Key("new_cents").Int(a.new_cents);
  w.Key("price_list_id").String(a.price_list_id);
  if (!a.addendum_id.empty()) w.Key("addendum_id").String(a.addendum_id);
  w.EndObject();
}

// at() throws on a missing key and get() on a wrong type; UndoMovePriceTx turns both into its
// decode error. Only `addendum_id` may be absent.
PriceAdjustment ReadMoveAdjustment(const nlohmann::json& j) {
  PriceAdjustment a;
  a.kind = j.at("kind").get<std::string>();
  a.allocation_id = j.at("allocation_id").get<std::string>();
  a.from = calendar::Parse(j.at("from").get<std::string>());
  a.to = calendar::Parse(j.at("to").get<std::string>());
  a.old_resource_id = j.at("old_resource_id").get<std::string>();
  a.new_resource_id = j.at("new_resource_id").get<std::string>();
  a.old_cents = j.at("old_cents").get<int64_t>();
  a.new_cents = j.at("new_cents").get<int64_t>();
  a.price_list_id = j.at("price_list_id").get<std::string>();
  if (j.contains("addendum_id")) a.addendum_id = j.at("addendum_id").get<std::string>();
  return a;
}

// PriceMove only reads and returns the effect, a closure for the move's transaction and a text for
// a later undo. The closure and UndoMovePriceTx both end in AdjustPriceTx, so a move and its
// reversal change the total by the same path. No state is kept between calls.
class MovePricing final : public occupancy::MovePricer {
 public:
  explicit MovePricing(const Service* svc) : svc_(svc) {}

  std::optional<occupancy::MovePrice> PriceMove(const Context& ctx, const auth::Principal& p,
                                                std::string_view marina_id,
                                                const std::vector<occupancy::MoveLeg>& legs,
                                                std::optional<bool> reprice) const override;
  void UndoMovePriceTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       const auth::Principal& p, Time now,
                       std::string_view undo) const override;

  void ApplyMovePriceTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const Who& who, Time now, const MovePriced& m) const;
  void AdjustPriceTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                     const Who& who, Time now, store::Contract& c, bool transit,
                     const std::vector<PriceAdjustment>& adjustments, bool undo) const;

 private:
  // Not owned; the service must outlive this pricer.
  const Service* svc_;
};

// Prices every leg twice, groups the results by contract and adds them up. Legs are left out when
// their contract is not found or cannot be repriced; when no contract remains, the result is empty
// rather than an effect of zero.
std::optional<occupancy::MovePrice> MovePricing::PriceMove(
    const Context& ctx, const auth::Principal& p, std::string_view marina_id,
    const std::vector<occupancy::MoveLeg>& legs, std::optional<bool> reprice) const {
  const Deps& d = svc_->deps();
  store::MarinaScope scope;
  try {
    scope = auth::Authorize(ctx, *d.db, &p, marina_id, auth::Permission::kOccupancyMove);
  } catch (const Error& err) {
    // Someone who may view the map but not move berths can still see the price effect. Only a
    // refusal leads to this second attempt; other errors pass on.
    if (!errors::Is(err, auth::kErrForbidden)) throw;
    scope = auth::Authorize(ctx, *d.db, &p, marina_id, auth::Permission::kMapView);
  }
  // The records in the order of their contract's first leg; a discarded one is reset.
  std::vector<MovePriced> priced;
  // Runs parallel to `priced`. Records are marked rather than erased, so indexes stay valid, and
  // record_of passes over discarded ones, so a later leg of the same contract opens a new record.
  std::vector<bool> live;
  auto record_of = [&](const std::string& id) -> int {
    for (size_t i = 0; i < priced.size(); ++i) {
      if (live[i] && priced[i].contract_id == id) return static_cast<int>(i);
    }
    return -1;
  };
  for (const occupancy::MoveLeg& leg : legs) {
    store::Contract c;
    try {
      c = store::ContractByLine(ctx, *d.db, scope, leg.contract_line_id);
    } catch (const Error&) {
      continue;
    }
    if (!MoveRepricable(c.status)) continue;
    int at = record_of(c.id);
    if (at < 0) {
      MovePriced m;
      m.contract_id = c.id;
      m.version = c.version;
      m.transit = c.kind == "transit";
      m.old_total = c.total_cents;
      // An explicit choice by the caller overrides the contract's own policy.
      m.apply = reprice ? *reprice : DecodePolicy(c.policy.bytes()).reprice_on_move;
      priced.push_back(std::move(m));
      live.push_back(true);
      at = static_cast<int>(priced.size()) - 1;
    }
    // The reference is taken only after the push_back above, which may move the vector's elements.
    MovePriced& m = priced[at];
    PriceRequest req;
    req.contract_type = std::string(MovePriceType(c));
    req.arrival = leg.from;
    // `leg.to` is the last night and is included, while a departure is the day after it: nights 10
    // to 12 June become arrival 10 and departure 13, three nights.
    req.departure = leg.to.AddDays(1);
    req.vessel_id = c.vessel_id;
    req.customer_id = c.customer_id;
    req.channel = c.channel;
    // Both prices are tried even when the first fails, so that a refusal can name the problems of
    // both resources. The request differs only in its placement, which ties the difference to the
    // berth.
    std::optional<Priced> before;
    std::optional<Priced> after;
    std::vector<std::string> errs;
    try {
      req.placement.resource_type = leg.resource_type;
      req.placement.resource_id = leg.resource_id;
      before = svc_->Price(ctx, p, marina_id, req);
    } catch (const Error& err) {
      errs.push_back(err.what());
    }
    try {
      req.placement.resource_type = leg.target.resource_type;
      req.placement.resource_id = leg.target.resource_id;
      after = svc_->Price(ctx, p, marina_id, req);
    } catch (const Error& err) {
      errs.push_back(err.what());
    }
    // A contract that is to be repriced cannot go on without both prices, so the whole call fails.
    // When the effect is only shown, the contract is dropped from it and the other legs continue.
    if (!errs.empty()) {
      if (m.apply) {
        std::string joined;
        for (const std::string& e : errs) joined += (joined.empty() ? "" : "\n") + e;
        throw Error(joined);
      }
      live[at] = false;
      continue;
    }
    int64_t old_cents = before->snapshot.breakdown.total.value();
    int64_t new_cents = after->snapshot.breakdown.total.value();
    int64_t leg_delta = 0;
    // An old price of 30000 and a new one of 34500 add 4500 to the contract's delta.
    if (__builtin_sub_overflow(new_cents, old_cents, &leg_delta) ||
        __builtin_add_overflow(m.delta, leg_delta, &m.delta)) {
      throw Error(kErrRepriceRefused);
    }
    PriceAdjustment adj;
    adj.kind = "move";
    adj.allocation_id = leg.allocation_id;
    adj.from = leg.from;
    adj.to = leg.to;
    adj.old_resource_id = leg.resource_id;
    adj.new_resource_id = leg.target.resource_id;
    adj.old_cents = old_cents;
    adj.new_cents = new_cents;
    adj.price_list_id = after->snapshot.resolved.price_list_id;
    m.adjust.push_back(std::move(adj));
    // `after` is emptied here, so its total and price list id have to be read before.
    m.prices.push_back(std::move(*after));
  }

  occupancy::PriceEffect effect;
  std::vector<MovePriced> to_apply;
  bool any = false;
  for (size_t i = 0; i < priced.size(); ++i) {
    if (!live[i]) continue;
    const MovePriced& m = priced[i];
    any = true;
    int64_t new_total = 0;
    // Contracts that are not repriced count in the effect too. Totals of 100000 with +4500 and
    // 50000 with -500 give old 150000, new 154000 and delta 4000.
    if (__builtin_add_overflow(effect.old_total_cents, m.old_total, &effect.old_total_cents) ||
        __builtin_add_overflow(m.old_total, m.delta, &new_total) ||
        __builtin_add_overflow(effect.new_total_cents, new_total, &effect.new_total_cents) ||
        __builtin_add_overflow(effect.delta_cents, m.delta, &effect.delta_cents)) {
      throw Error(kErrRepriceRefused);
    }
    if (m.apply) {
      effect.applied = true;
      // With a delta of 0 there is nothing to write, although the effect still counts as applied.
      if (m.delta != 0) to_apply.push_back(m);
    }
  }
  if (!any) return std::nullopt;
  occupancy::MovePrice out;
  out.effect = effect;
  if (to_apply.empty()) return out;
  // The undo text lists just the contracts that will be changed, with the adjustments exactly as
  // they are to be appended, since the undo finds them again by comparing fields.
  json::Writer w;
  w.BeginArray();
  for (const MovePriced& m : to_apply) {
    w.BeginObject();
    w.Key("contract_id").String(m.contract_id);
    w.Key("transit").Bool(m.transit);
    w.Key("adjustments").BeginArray();
    for (const PriceAdjustment& a : m.adjust) WriteMoveAdjustment(w, a);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  out.undo = w.Take();
  Who who;
  who.principal = p;
  // The closure owns copies of `who` and `to_apply` but holds `this` as a plain pointer, so the
  // pricer must still exist when the move's transaction runs it.
  out.apply_tx = [this, who, to_apply](const Context& cx, store::Runner& tx,
                                       const store::MarinaScope& sc, Time now) {
    for (const MovePriced& m : to_apply) ApplyMovePriceTx(cx, tx, sc, who, now, m);
  };
  return out;
}

void MovePricing::ApplyMovePriceTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope, const Who& who, Time now,
                                   const MovePriced& m) const {
  // No expected version is passed on; it is compared on the next line, so that a contract changed
  // since pricing is reported with the price error.
  store::Contract c = LockContract(ctx, tx, scope, 0, m.contract_id, "");
  if (c.version != m.version) throw Error(kErrPriceListChanged);
  // All price lists are checked before the first change to the contract.
  for (const Priced& priced : m.prices) svc_->CheckListStillActive(ctx, tx, scope, &priced);
  AdjustPriceTx(ctx, tx, scope, who, now, c, m.transit, m.adjust, false);
}

// Expects a contract that the caller has locked in this transaction. Everything that can refuse
// the amounts is checked before `c` is touched; after that, snapshot and total change together, so
// the adjustments always account for the difference in the total.
void MovePricing::AdjustPriceTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const Who& who, Time now,
                                store::Contract& c, bool transit,
                                const std::vector<PriceAdjustment>& adjustments,
                                bool undo) const {
  std::optional<PriceSnapshot> snap = DecodeSnapshot(c.price_snapshot.bytes());
  if (!snap) throw Error(kErrRepriceRefused);
  int64_t sum = 0;
  for (const PriceAdjustment& a : adjustments) {
    int64_t one = 0;
    if (__builtin_sub_overflow(a.new_cents, a.old_cents, &one) ||
        __builtin_add_overflow(sum, one, &sum)) {
      throw Error(kErrRepriceRefused);
    }
  }
  const int64_t old_total = c.total_cents;
  int64_t new_total = 0;
  // A total may fall to 0 but not below: 20000 with a sum of -25000 is refused.
  if (__builtin_add_overflow(old_total, sum, &new_total) || new_total < 0) {
    throw Error(kErrRepriceRefused);
  }
  // Adjustments are appended and existing ones stay as they are, which is what allows an undo to
  // look up the move's entries later.
  for (const PriceAdjustment& a : adjustments) snap->adjustments.push_back(a);
  c.price_snapshot = store::JSON(EncodeSnapshot(*snap));
  c.total_cents = new_total;
  UpdateContractTx(ctx, tx, scope, c.version, c, now);

  json::Writer w;
  w.BeginObject();
  w.Key("old_total_cents").Int(old_total);
  w.Key("new_total_cents").Int(new_total);
  w.Key("price_delta_cents").Int(sum);
  w.Key("allocation_ids").BeginArray();
  for (const PriceAdjustment& a : adjustments) w.String(a.allocation_id);
  w.EndArray();
  if (undo) w.Key("undo").Bool(true);
  w.EndObject();
  // The transit flag selects the audit names and the event type together; the change itself is the
  // same for both.
  svc_->WriteAudit(ctx, tx, scope, who, transit ? "transit.reprice" : "contract.reprice",
                   transit ? "transit" : "contract", c.id, w.Take());
  const event::Outbox& outbox = *svc_->deps().outbox;
  if (transit) {
    event::TransitChangedData d;
    d.contract_id = c.id;
    d.change = "repriced";
    outbox.Write(ctx, tx, scope, "transit.changed", d);
  } else {
    event::ContractChangedData d;
    d.contract_id = c.id;
    d.change = "repriced";
    outbox.Write(ctx, tx, scope, "contract.changed", d);
  }
  // Runs last, so it receives the contract with its new total and snapshot.
  svc_->RepricedTx(ctx, tx, scope, who, c, undo ? "move_undo" : "move");
}

// Decodes the whole undo text before touching any contract, so a broken text changes nothing.
// Unlike the apply step it does not compare versions: the contract may have changed since the
// move, and only adjustments still in its snapshot are reversed.
void MovePricing::UndoMovePriceTx(const Context& ctx, store::Runner& tx,
                                  const store::MarinaScope& scope, const auth::Principal& p,
                                  Time now, std::string_view undo) const {
  struct Entry {
    std::string contract_id;
    bool transit = false;
    std::vector<PriceAdjustment> adjustments;
  };
  std::vector<Entry> entries;
  try {
    nlohmann::json j = nlohmann::json::parse(undo);
    // Caught just below, so this gets the same error prefix as a parse failure.
    if (!j.is_array()) throw std::runtime_error("not a list");
    for (const nlohmann::json& e : j) {
      Entry entry;
      entry.contract_id = e.at("contract_id").get<std::string>();
      entry.transit = e.at("transit").get<bool>();
      for (const nlohmann::json& a : e.at("adjustments")) {
        entry.adjustments.push_back(ReadMoveAdjustment(a));
      }
      entries.push_back(std::move(entry));
    }
  } catch (const std::exception& err) {
    throw Error(std::string("decode move price undo: ") + err.what());
  }
  Who who;
  who.principal = p;
  for (const Entry& e : entries) {
    store::Contract c = LockContract(ctx, tx, scope, 0, e.contract_id, "");
    // A contract that has left the repricable statuses keeps its price, and the remaining entries
    // are still undone.
    if (!MoveRepricable(c.status)) continue;
    std::optional<PriceSnapshot> snap = DecodeSnapshot(c.price_snapshot.bytes());
    if (!snap) continue;
    std::vector<PriceAdjustment> reverses;
    for (const PriceAdjustment& a : e.adjustments) {
      for (const PriceAdjustment& s : snap->adjustments) {
        if (!SameAdjustment(a, s)) continue;
        PriceAdjustment r;
        // The separate kind keeps a reversal from matching a "move" entry in SameAdjustment.
        r.kind = "move_undo";
        r.allocation_id = s.allocation_id;
        r.from = s.from;
        r.to = s.to;
        r.price_list_id = s.price_list_id;
        // Resources and amounts trade places: a move from 30000 to 34500 is reversed as 34500 to
        // 30000, which AdjustPriceTx sums to -4500.
        r.old_resource_id = s.new_resource_id;
        r.new_resource_id = s.old_resource_id;
        r.old_cents = s.new_cents;
        r.new_cents = s.old_cents;
        reverses.push_back(std::move(r));
        // One reversal per undo entry, even if the snapshot holds several equal adjustments.
        break;
      }
    }
    // Without a match there is no new version, audit entry or event for this contract.
    if (reverses.empty()) continue;
    AdjustPriceTx(ctx, tx, scope, who, now, c, e.transit, reverses, true);
  }
}

}  // namespace

// Any status not listed is refused, so a new status has to be added here before its contracts take
// part in repricing. PriceMove and the undo both skip contracts that fail this test.
bool MoveRepricable(std::string_view status) {
  return status == "draft" || status == "active" || status == "held" ||
         status == "pending_payment" || status == "confirmed" || status == "arrived";
}

// Compares all that identifies an adjustment, amounts included, but not `addendum_id`: two that
// differ only there count as the same.
bool SameAdjustment(const PriceAdjustment& a, const PriceAdjustment& b) {
  return a.kind == b.kind && a.allocation_id == b.allocation_id &&
         a.old_resource_id == b.old_resource_id && a.new_resource_id == b.new_resource_id &&
         a.price_list_id == b.price_list_id && a.from == b.from && a.to == b.to &&
         a.old_cents == b.old_cents && a.new_cents == b.new_cents;
}

// The pricer stores the pointer without taking ownership, so the caller keeps `svc` alive as long
// as the pricer is used.
std::unique_ptr<occupancy::MovePricer> NewMovePricer(const Service* svc) {
  return std::make_unique<MovePricing>(svc);
}

}  // namespace vorlo::contract
