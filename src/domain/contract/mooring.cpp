// Mooring contracts at the desk: creation (checks, policy, parties, insurance, pricing, then one
// transaction) and the desk's update of notes, billing customer and policy.
#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"

namespace vorlo::contract {

namespace {

constexpr size_t kMaxNotes = 2000;
constexpr size_t kMaxExtras = 10;
constexpr int64_t kMaxMooringNights = 400;
constexpr size_t kMaxMooringSegments = 2;

// Checks the shape only: 36 characters, hyphens at the four fixed places and hex digits of either
// case elsewhere. Whether such a resource exists is not decided here.
bool MooringUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(ch))) {
      return false;
    }
  }
  return true;
}

// The term "period" has no price type of its own and is priced as monthly, like every term not
// named here.
std::string_view PriceType(std::string_view term) {
  if (term == "annual") return "annual";
  if (term == "seasonal") return "seasonal";
  return "monthly";
}

void MooringIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

}  // namespace

// Field errors are gathered in one ValidationError and thrown together, so the desk sees them at
// once. Parties, insurance and price are looked at only after that, and the transaction opens
// last, when the price is already known.
Detail Service::CreateContract(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, MooringInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  // The override needs its own authorization besides the contract write permission; a null pointer
  // means none was asked for.
  AuthorizeOverride(ctx, p, marina_id, in.fit_override ? &*in.fit_override : nullptr);
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, *d_.db, scope, Now());

  auth::ValidationError v;
  const bool term_ok = in.term == "annual" || in.term == "seasonal" || in.term == "monthly" ||
                       in.term == "period";
  if (!term_ok) v.Add("term", "invalid");
  if (in.starts_on.IsZero()) v.Add("starts_on", "required");
  std::optional<calendar::Date> ends = in.ends_on;
  // An end date given by the caller wins. Otherwise a seasonal term takes the end of the season
  // found for the start date, and the other terms derive it from the term itself. Without a start
  // date nothing can be derived, so both dates are then reported as required.
  if (!ends && !in.starts_on.IsZero()) {
    ends = in.term == "seasonal" ? SeasonEnd(ctx, *d_.db, scope, in.starts_on)
                                 : DefaultEndsOn(in.term, in.starts_on);
  }
  if (!ends) v.Add("ends_on", "required");
  // The date and placement checks run only when nothing has failed so far: they dereference `ends`
  // and need a real start date.
  if (v.Empty()) {
    CheckStay(v, in.starts_on, *ends, "starts_on", "ends_on", kMaxMooringNights);
    CheckSegments(v, "placements", in.placements, in.starts_on, *ends, kMaxMooringSegments);
  }
  if (in.extras.size() > kMaxExtras) v.Add("extra_resources", "too_many");
  for (const ExtraLine& e : in.extras) {
    if (!MooringUUID(e.land_resource_id)) v.Add("extra_resources.land_resource_id", "invalid");
  }
  // The marina's occupancy settings form the base, and the policy sent by the caller is merged
  // over it.
  Policy base;
  base.version = kPolicyVersion;
  base.reprice_on_move = occ.reprice_on_move;
  base.release_policy = occ.release_policy;
  base.allow_segments = true;
  Policy policy = MergePolicy(v, in.policy ? &*in.policy : nullptr, base);
  // Trimming comes first, so surrounding blanks neither count towards the limit nor get stored.
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxNotes) v.Add("notes", "too_long");
  if (in.fit_override && CleanReason(*in.fit_override).empty()) {
    v.Add("fit_override.reason", "required");
  }
  if (in.customer_id.empty()) v.Add("customer_id", "required");
  // Past this point the term is one of the four accepted ones, `ends` has a value and a customer
  // is named; the code below relies on that.
  v.ThrowIfAny();

  CheckParties(ctx, *d_.db, scope, in.vessel_id, {in.customer_id, in.billing_customer_id});
  // A contract may be made without a vessel, and then there is no insurance to check.
  if (!in.vessel_id.empty()) {
    store::ContractSettings settings = SettingsTx(ctx, *d_.db, scope);
    CheckInsurance(ctx, *d_.db, scope, settings, in.vessel_id, in.starts_on);
  }
  PriceRequest pr;
  pr.contract_type = std::string(PriceType(in.term));
  pr.arrival = in.starts_on;
  pr.departure = *ends;
  // Only the first placement is priced, over the whole stay, even when a second segment follows.
  // The list must not be empty here.
  pr.placement = in.placements.front();
  pr.vessel_id = in.vessel_id;
  pr.customer_id = in.customer_id;
  pr.channel = "desk";
  pr.services = in.services;
  Priced priced = Price(ctx, *p, marina_id, pr);

  std::string id;
  try {
    // The fields are copied out of `in` rather than moved, since the catch below still reads the
    // vessel id. `n.priced` points at the local price, which outlives the transaction.
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      NewContract n;
      n.who.principal = *p;
      n.kind = "mooring";
      n.channel = "desk";
      n.arrival = true;
      n.term = in.term;
      n.customer_id = in.customer_id;
      n.billing_customer_id = in.billing_customer_id;
      n.vessel_id = in.vessel_id;
      n.starts_on = in.starts_on;
      n.ends_on = *ends;
      n.priced = &priced;
      n.policy = policy;
      n.notes = in.notes;
      n.segments = in.placements;
      n.extras = in.extras;
      n.services = in.services;
      n.fit_override = MakeFitOverride(n.who, in.fit_override ? &*in.fit_override : nullptr);
      id = CreateMooringTx(c, tx, scope, std::move(n), in.activate, occ).id;
    });
  } catch (const Error& err) {
    // Only errors raised by the transaction go through WithAlternatives; those of the checks and
    // the pricing above leave unchanged.
    throw WithAlternatives(ctx, p, marina_id, in.vessel_id, err);
  }
  return ReadDetail(ctx, *d_.db, scope, p, id);
}

// Works inside the caller's transaction: contract and allocations first, then the instalment plan,
// then audit and events, which describe what the earlier steps produced. `in` is taken by value
// because status, allocation kind and expiry are filled in here.
store::Contract Service::CreateMooringTx(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope, NewContract in,
                                         bool activate, const store::OccupancySettings& occ) const {
  // Creation is a transition from the empty status. The same row supplies the new status here and
  // the emitted event below, so the two agree.
  const Transition& row =
      FindContractTransition("", activate ? kActionCreateActive : kActionCreate);
  in.status = std::string(row.to);
  if (activate) {
    in.alloc_kind = "contract";
  } else {
    // A draft only holds its berth for a time. An expiry set by the caller is kept; otherwise 3
    // hold days, for example, give now plus 72 hours.
    in.alloc_kind = "hold";
    if (in.expires_at == Time{}) {
      in.expires_at = Now() + std::chrono::hours(24 * occ.draft_hold_days);
    }
  }
  Created created = CreateTx(ctx, tx, scope, in);
  store::Contract& c = created.contract;
  std::vector<store::Installment> plan;
  // The plan has to exist before its first instalment can be issued. A draft gets a plan but no
  // issued instalment, and `no_plan` skips both.
  if (!in.no_plan) plan = PlanOnCreateTx(ctx, tx, scope, c, in.plan);
  std::optional<store::Installment> issued;
  if (activate && !in.no_plan) issued = IssueFirstTx(ctx, tx, scope, in.who, c);

  std::vector<std::string> alloc_ids;
  for (const store::Allocation& a : created.allocations) alloc_ids.push_back(a.id);
  // The sum serves only the audit record, yet an overflow still aborts the creation rather than
  // recording a wrapped number.
  int64_t sum = 0;
  for (const store::Installment& i : plan) {
    if (__builtin_add_overflow(sum, i.amount_cents, &sum)) {
      throw Error(fmt::format("contract: instalment sum overflows on contract {}", c.id));
    }
  }
  json::Writer w;
  w.BeginObject();
  w.Key("status").String(c.status);
  w.Key("term").String(c.term);
  w.Key("from").String(c.starts_on.String());
  w.Key("to").String(c.ends_on.String());
  MooringIDs(w, "allocation_ids", alloc_ids);
  w.Key("total_cents").Int(c.total_cents);
  w.Key("fit_override").Bool(in.fit_override.has_value());
  w.Key("quote_id").String(c.quote_id);
  w.Key("installments").BeginObject();
  w.Key("plan_version").Int(c.installment_plan_version);
  w.Key("count").Int(static_cast<int64_t>(plan.size()));
  w.Key("sum_cents").Int(sum);
  w.EndObject();
  // The key is left out when no instalment was issued, instead of being written empty.
  if (issued) w.Key("issued_installment_id").String(issued->id);
  w.EndObject();
  WriteAudit(ctx, tx, scope, in.who, "contract.create", "contract", c.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.contract = &c;
  EmitTransition(ctx, tx, scope, e);
  EmitAllocated(ctx, tx, scope, created.allocations, c.id);
  return c;
}

// Locks the contract against the caller's expected version, edits a local copy and writes it back
// in the same transaction. Notes can change in every status that gets past the transition lookup,
// billing customer and policy only in a draft.
Detail Service::UpdateContract(const Context& ctx, const auth::Principal* p,
                               std::string_view marina_id, int64_t expected,
                               std::string_view contract_id, ContractPatch patch) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Contract c = LockContract(cx, tx, scope, expected, contract_id, "mooring");
    const Transition& row = FindContractTransition(c.status, kActionUpdate);
    auth::ValidationError v;
    std::vector<std::string> fields;
    // An unset field means "leave as it is", while an empty string clears the notes.
    if (patch.notes) {
      std::string notes(TrimSpace(*patch.notes));
      if (CountRunes(notes) > kMaxNotes) v.Add("notes", "too_long");
      c.notes = notes;
      fields.push_back("notes");
    }
    if (c.status == kStatusDraft) {
      if (patch.billing_customer_id) {
        CheckParties(cx, tx, scope, "", {*patch.billing_customer_id});
        c.billing_customer_id = *patch.billing_customer_id;
        fields.push_back("billing_customer_id");
      }
      if (patch.policy) {
        // The base of the merge is the policy stored on the contract, not the marina's current
        // settings, so later changes to those settings do not slip in with an edit.
        Policy current = DecodePolicy(c.policy.bytes());
        Policy merged = MergePolicy(v, &*patch.policy, current);
        c.policy = store::JSON(EncodePolicy(merged));
        fields.push_back("policy");
      }
    } else {
      // Outside a draft the mere presence of the field is an error, even when its value equals the
      // stored one.
      if (patch.billing_customer_id) v.Add("billing_customer_id", "not_editable");
      if (patch.policy) v.Add("policy", "not_editable");
    }
    // Errors must be thrown before the write: `c` may already carry notes that are too long, but
    // so far only in memory.
    v.ThrowIfAny();
    UpdateContractTx(cx, tx, scope, c.version, c, Now());
    json::Writer w;
    w.BeginObject();
    // The audit names the fields sent, not their values. A patch without fields still writes the
    // contract, an empty list and an "updated" event.
    MooringIDs(w, "fields", fields);
    w.EndObject();
    Who who;
    if (p != nullptr) who.principal = *p;
    WriteAudit(cx, tx, scope, who, "contract.update", "contract", c.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.contract = &c;
    e.change = "updated";
    EmitTransition(cx, tx, scope, e);
  });
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

}  // namespace vorlo::contract
