// Quotes: the state table, the input checks, creation and update with held options, and the
// steps the other quote operations share (holds, their release, the locked row and its write).
#include "domain/contract/quote.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/occupancy/resources.h"
#include "store/contracts.h"
#include "store/inquiries.h"
#include "store/numbering.h"

namespace vorlo::contract {

namespace {

// A row holds the status before, the action, the status after and the events to emit; the empty
// status is a quote not yet created. Only a draft can be updated, and accepted, declined and
// expired quotes have no way on. The table is static, so the references FindQuoteTransition
// returns stay valid.
const std::vector<Transition>& QuoteTable() {
  static const std::vector<Transition> rows = {
      {"", "create", kQuoteDraft, {"quote.changed"}},
      {kQuoteDraft, "update", kQuoteDraft, {"quote.changed"}},
      {kQuoteDraft, "send", kQuoteSent, {"quote.sent"}},
      {kQuoteDraft, "accept", kQuoteAccepted, {"quote.accepted"}},
      {kQuoteSent, "accept", kQuoteAccepted, {"quote.accepted"}},
      {kQuoteDraft, "decline", kQuoteDeclined, {"quote.changed"}},
      {kQuoteSent, "decline", kQuoteDeclined, {"quote.changed"}},
      {kQuoteDraft, "expire", kQuoteExpired, {"quote.expired", "occupancy.hold_expired"}},
      {kQuoteSent, "expire", kQuoteExpired, {"quote.expired", "occupancy.hold_expired"}},
  };
  return rows;
}

// The array is written for an empty list too, so an audit entry has the key even when no hold was
// taken.
void QuoteIDs(json::Writer& w, std::string_view key, const std::vector<std::string>& ids) {
  w.Key(key).BeginArray();
  for (const std::string& id : ids) w.String(id);
  w.EndArray();
}

std::vector<std::string> QuoteAllocIDs(const std::vector<store::Allocation>& allocs) {
  std::vector<std::string> out;
  out.reserve(allocs.size());
  for (const store::Allocation& a : allocs) out.push_back(a.id);
  return out;
}

// The base a quote's own policy is merged onto: repricing and release rules from the marina's
// occupancy settings, segments allowed, the rest at the defaults of Policy.
Policy QuoteBasePolicy(const store::OccupancySettings& occ) {
  Policy base;
  base.version = kPolicyVersion;
  base.reprice_on_move = occ.reprice_on_move;
  base.release_policy = occ.release_policy;
  base.allow_segments = true;
  return base;
}

// A null principal gives an empty Who, so the transaction steps can also run without a caller.
Who QuoteCaller(const auth::Principal* p) {
  Who who;
  if (p != nullptr) who.principal = *p;
  return who;
}

}  // namespace

std::span<const Transition> QuoteTransitions() { return QuoteTable(); }

const Transition& FindQuoteTransition(std::string_view from, std::string_view action) {
  return FindTransition(QuoteTransitions(), from, action);
}

// The kind decides first, so a transit ignores the term. "period" has no price type of its own and
// goes as "monthly"; so would an unknown term, which is why PrepareQuote runs CheckQuote before
// this.
std::string_view QuotePriceType(std::string_view kind, std::string_view term) {
  if (kind == "transit") return "transit";
  if (term == "annual") return "annual";
  if (term == "seasonal") return "seasonal";
  return "monthly";
}

// The deadline itself counts as lapsed: `expires_at` equal to `now` gives true. A quote that is no
// longer draft or sent does not lapse, however old it is.
bool QuoteLapsed(const store::Quote& q, Time now) {
  return (q.status == kQuoteDraft || q.status == kQuoteSent) && q.expires_at <= now;
}

// Collects the faults in `v` instead of stopping at the first, and completes the input on the way:
// channel, validity date, trimmed notes and labels. The caller must throw on `v` before using
// `in`, because later steps dereference `valid_until`.
void CheckQuote(auth::ValidationError& v, QuoteInput& in, calendar::Date today,
                const store::OccupancySettings& occ) {
  if (in.kind == "mooring") {
    if (in.term != "annual" && in.term != "seasonal" && in.term != "monthly" &&
        in.term != "period") {
      v.Add("term", "required");
    }
  } else if (in.kind == "transit") {
    // A term sent with a transit is refused, not silently dropped.
    if (!in.term.empty()) v.Add("term", "not_allowed");
  } else {
    v.Add("kind", "invalid");
  }
  if (in.channel.empty()) in.channel = "desk";
  if (in.channel != "desk" && in.channel != "api") v.Add("channel", "invalid");
  if (in.customer_id.empty()) v.Add("customer_id", "required");
  if (in.vessel_id.empty()) v.Add("vessel_id", "required");
  CheckStay(v, in.starts_on, in.ends_on, "starts_on", "ends_on", kMaxQuoteNights);
  // Without a date the marina's validity days are added to today: 1 June and 14 days give 15 June.
  // A given date may be today itself, as the quote then runs to the end of the day.
  if (!in.valid_until) {
    in.valid_until = today.AddDays(occ.quote_validity_days);
  } else if (*in.valid_until < today) {
    v.Add("valid_until", "in_the_past");
  }
  in.notes = std::string(TrimSpace(in.notes));
  if (CountRunes(in.notes) > kMaxQuoteNotes) v.Add("notes", "too_long");
  if (in.options.empty()) v.Add("options", "required");
  if (in.options.size() > kMaxQuoteOptions) v.Add("options", "too_many");
  for (size_t i = 0; i < in.options.size(); ++i) {
    QuoteOptionInput& o = in.options[i];
    std::string path = fmt::format("options[{}]", i);
    o.label = std::string(TrimSpace(o.label));
    if (CountRunes(o.label) > kMaxQuoteLabel) v.Add(path + ".label", "too_long");
    // Segments are measured against the stay, so they are looked at only when the dates make
    // sense; otherwise every option would add errors that stem from the dates.
    if (!in.starts_on.IsZero() && !in.ends_on.IsZero() && in.starts_on < in.ends_on) {
      CheckSegments(v, path + ".placements", o.placements, in.starts_on, in.ends_on,
                    kMaxQuotePlacements);
    }
    // The reason must still hold text after cleaning, so blanks alone do not justify an override.
    if (o.fit_override && CleanReason(*o.fit_override).empty()) {
      v.Add(path + ".fit_override.reason", "required");
    }
  }
}

// Reads the quote under a row lock for the rest of the transaction and reports a missing one with
// the auth error. `expected` 0 skips the version check; with 3 given and the row at 4 the call
// fails as a mismatch.
store::Quote LockQuote(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                       int64_t expected, std::string_view quote_id) {
  store::Quote q;
  try {
    q = store::LockQuote(ctx, tx, scope, quote_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  if (expected != 0 && expected != q.version) throw Error(kErrVersionMismatch);
  return q;
}

// The write is conditional on `q.version`, so `q` should be the row from LockQuote with its
// version untouched. VersionErr translates a failed write, and SetQuoteM4 runs only once the first
// write has passed.
void UpdateQuoteTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                   store::Quote& q, Time now) {
  q.updated_at = now;
  try {
    store::UpdateQuote(ctx, tx, scope, q.version, q);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  store::SetQuoteM4(ctx, tx, scope, q);
}

int64_t QuoteExpiry::ExpireQuotesTx(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope) {
  return svc_.ExpireQuotesTx(ctx, tx, scope);
}

// Follows the ids from options to placements to allocations. A placement without a hold stays in
// `placements` but has no entry in the map, so readers must be ready for a failed lookup.
QuoteHolds Service::ReadQuoteHolds(const Context& ctx, store::Runner& runner,
                                   const store::MarinaScope& scope,
                                   std::string_view quote_id) const {
  QuoteHolds h;
  h.options = store::OptionsOfQuotes(ctx, runner, scope, {std::string(quote_id)});
  std::vector<std::string> option_ids;
  for (const store::QuoteOption& o : h.options) option_ids.push_back(o.id);
  h.placements = store::PlacementsOfOptions(ctx, runner, scope, option_ids);
  std::vector<std::string> alloc_ids;
  for (const store::QuoteOptionPlacement& pl : h.placements) {
    if (!pl.allocation_id.empty()) alloc_ids.push_back(pl.allocation_id);
  }
  if (!alloc_ids.empty()) {
    for (store::Allocation& a : store::AllocationsByIDs(ctx, runner, scope, alloc_ids)) {
      // The key is copied first, since `a` is moved into the map as the value, id included.
      std::string id = a.id;
      h.allocations.emplace(std::move(id), std::move(a));
    }
  }
  return h;
}

// Cancels the active holds of the quote except those of option `keep`; an empty `keep` spares
// none. Returns the holds it picked, so the caller can record them.
std::vector<store::Allocation> Service::CancelQuoteHolds(const Context& ctx, store::Runner& tx,
                                                         const store::MarinaScope& scope,
                                                         const QuoteHolds& holds,
                                                         std::string_view keep,
                                                         std::string_view status,
                                                         std::string_view reason) const {
  std::vector<store::Allocation> out;
  for (const store::QuoteOptionPlacement& pl : holds.placements) {
    if (pl.allocation_id.empty() || (!keep.empty() && pl.option_id == keep)) continue;
    auto it = holds.allocations.find(pl.allocation_id);
    // A hold that is gone or has already ended is passed over, so its status is not overwritten.
    if (it == holds.allocations.end() || it->second.status != "active") continue;
    out.push_back(it->second);
  }
  CancelAllocs(ctx, tx, scope, out, status, reason);
  return out;
}

// Checks and prices the input before a transaction is open, so no lock is held while prices are
// worked out. `p` must not be null, as Price gets it dereferenced; `in` comes back completed and
// `occ` filled for the write step.
std::vector<PricedOption> Service::PrepareQuote(const Context& ctx, const auth::Principal* p,
                                                const store::MarinaScope& scope, QuoteInput& in,
                                                store::OccupancySettings& occ) const {
  for (const QuoteOptionInput& o : in.options) {
    if (o.fit_override) AuthorizeOverride(ctx, p, scope.ID(), &*o.fit_override);
  }
  occ = store::ContractOccupancySettings(ctx, *d_.db, scope, Now());
  calendar::Date today = Today(ctx, *d_.db, scope);
  auth::ValidationError v;
  CheckQuote(v, in, today, occ);
  // The loop below takes `placements.front()`, so an option without placements has to be refused
  // by this point.
  v.ThrowIfAny();
  CheckParties(ctx, *d_.db, scope, in.vessel_id, {in.customer_id});
  std::vector<PricedOption> out;
  out.reserve(in.options.size());
  for (const QuoteOptionInput& o : in.options) {
    PriceRequest pr;
    pr.contract_type = std::string(QuotePriceType(in.kind, in.term));
    pr.arrival = in.starts_on;
    pr.departure = in.ends_on;
    // An option with several placements is priced on its first one, with the arrival and departure
    // of the whole stay.
    pr.placement = o.placements.front();
    pr.vessel_id = in.vessel_id;
    pr.customer_id = in.customer_id;
    pr.channel = in.channel;
    pr.services = o.services;
    out.push_back(PricedOption{o, Price(ctx, *p, scope.ID(), pr)});
  }
  return out;
}

// Builds the option and placement rows and takes a hold for each placement of an option that asks
// for it. `q` needs its id, vessel and `expires_at` set beforehand. The result lists the new holds
// and is empty when no option wants one.
std::vector<store::Allocation> Service::WriteOptionsTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
    const store::Quote& q, const std::vector<PricedOption>& options) const {
  Time now = Now();
  std::vector<store::QuoteOption> rows;
  std::vector<store::QuoteOptionPlacement> placements;
  std::vector<store::Allocation> holds;
  int64_t seq = 0;
  for (const PricedOption& po : options) {
    // Prices were worked out before the transaction began, so the price list is checked again
    // before its figures are stored.
    CheckListStillActive(ctx, tx, scope, &po.price);
    store::QuoteOption o;
    o.id = store::NewID();
    o.marina_id = scope.ID();
    o.quote_id = q.id;
    // Numbered from 1 in input order. Placements start again in each option: two options with two
    // placements each give 1, 2 and 1, 2.
    o.seq = ++seq;
    o.label = po.in.label;
    o.hold = po.in.hold;
    o.price_list_id = po.price.snapshot.resolved.price_list_id;
    o.price_snapshot = store::JSON(po.price.raw);
    o.engine_version = po.price.snapshot.engine_version;
    o.total_cents = po.price.snapshot.breakdown.total.value();
    o.deposit_cents = po.price.snapshot.breakdown.deposit.value();
    std::optional<occupancy::FitOverride> fit;
    if (po.in.fit_override) {
      // One override serves the whole option: it is built once, stored on the option row and
      // passed along with each of its holds.
      fit = MakeFitOverride(who, &*po.in.fit_override);
      o.fit_override = store::JSON(occupancy::EncodeFitOverride(*fit));
    }
    o.created_at = o.updated_at = now;
    int64_t pseq = 0;
    for (const Segment& s : po.in.placements) {
      store::QuoteOptionPlacement pl;
      pl.id = store::NewID();
      pl.marina_id = scope.ID();
      pl.option_id = o.id;
      pl.seq = ++pseq;
      pl.resource_type = s.resource_type;
      pl.resource_id = s.resource_id;
      pl.x_cm = s.x;
      pl.y_cm = s.y;
      pl.rotation_dd = s.rotation_dd;
      pl.first_night = s.first;
      pl.last_night = s.last;
      // Without a hold the placement is just a proposal; its `allocation_id` stays empty, which is
      // what CancelQuoteHolds skips.
      if (o.hold) {
        LineRequest req;
        req.vessel_id = q.vessel_id;
        req.kind = "hold";
        req.seg = s;
        // The hold runs out at the same moment as the quote, hence the need for `expires_at`
        // before this call.
        req.expires_at = q.expires_at;
        req.fit_override = fit;
        // Only the first segment is an arrival; the later ones continue the same stay elsewhere.
        req.arrival = pseq == 1;
        store::Allocation a = AllocateLine(ctx, tx, scope, who, now, req);
        pl.allocation_id = a.id;
        holds.push_back(std::move(a));
      }
      pl.created_at = pl.updated_at = now;
      placements.push_back(std::move(pl));
    }
    rows.push_back(std::move(o));
  }
  // Options go in before the placements that name them. Both wait until the loop is done, so a
  // hold that cannot be taken throws before any of these rows is written.
  store::InsertQuoteOptions(ctx, tx, rows);
  store::InsertQuotePlacements(ctx, tx, placements);
  return holds;
}

// Pricing comes before the transaction, the writes inside it and the returned detail from a fresh
// read after the commit.
QuoteDetail Service::CreateQuote(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, QuoteInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::OccupancySettings occ;
  std::vector<PricedOption> priced = PrepareQuote(ctx, p, scope, in, occ);
  std::string id;
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    id = CreateQuoteTx(cx, tx, scope, p, in, priced, occ);
  });
  return ReadQuoteDetail(ctx, *d_.db, scope, p, id);
}

// Expects `in` and `priced` as PrepareQuote left them, with `valid_until` set. The quote row goes
// in first, then options and holds, then the audit entry and the events, which need the ids of the
// holds.
std::string Service::CreateQuoteTx(const Context& cx, store::Runner& tx,
                                   const store::MarinaScope& scope, const auth::Principal* p,
                                   const QuoteInput& in, const std::vector<PricedOption>& priced,
                                   const store::OccupancySettings& occ) const {
  const Transition& row = FindQuoteTransition("", "create");
  Time now = Now();
  auto zone = Location(cx, tx, scope);
  calendar::Date today = Today(cx, tx, scope);
  auth::ValidationError v;
  Policy policy = MergePolicy(v, in.policy ? &*in.policy : nullptr, QuoteBasePolicy(occ));
  // Policy faults stop the call here, before a number is drawn or a row written.
  v.ThrowIfAny();
  store::Quote q;
  q.id = store::NewID();
  q.marina_id = scope.ID();
  // The year follows the marina's own date, and the number below is drawn for that year, so the
  // two belong together in the quote's code.
  q.year = today.Year();
  q.number = store::NextNumber(cx, tx, scope, static_cast<int>(q.year), "quote");
  q.status = std::string(row.to);
  q.kind = in.kind;
  q.term = in.kind == "mooring" ? in.term : "";
  q.customer_id = in.customer_id;
  q.vessel_id = in.vessel_id;
  q.starts_on = in.starts_on;
  q.ends_on = in.ends_on;
  q.valid_until = *in.valid_until;
  // The validity date is inclusive: a quote valid until 15 June stays open to the end of that day
  // in the marina's time zone. QuoteLapsed compares against this moment.
  q.expires_at = EndOfDay(q.valid_until, zone.get());
  q.channel = in.channel;
  q.policy = store::JSON(EncodePolicy(policy));
  q.notes = in.notes;
  q.inquiry_id = in.inquiry_id;
  // Other kinds of caller, such as an API key, leave the creator empty.
  if (p != nullptr && p->kind == "user") q.created_by_user_id = p->user_id;
  // Versions start at 1, which leaves 0 free to mean "do not check" in LockQuote.
  q.version = 1;
  q.created_at = q.updated_at = now;
  if (!q.inquiry_id.empty()) {
    try {
      // The result is not used: the read makes sure the inquiry exists in this marina before the
      // quote stores its id.
      store::GetInquiry(cx, tx, scope, q.inquiry_id);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  }
  store::InsertQuote(cx, tx, q);
  Who who = QuoteCaller(p);
  std::vector<store::Allocation> holds = WriteOptionsTx(cx, tx, scope, who, q, priced);
  json::Writer w;
  w.BeginObject();
  w.Key("status").String(q.status);
  w.Key("kind").String(q.kind);
  w.Key("options").Int(static_cast<int64_t>(priced.size()));
  QuoteIDs(w, "hold_allocation_ids", QuoteAllocIDs(holds));
  w.Key("valid_until").String(q.valid_until.String());
  w.EndObject();
  WriteAudit(cx, tx, scope, who, "quote.create", "quote", q.id, w.Take());
  TransitionEmit e;
  e.row = &row;
  e.quote = &q;
  e.change = "created";
  EmitTransition(cx, tx, scope, e);
  EmitAllocated(cx, tx, scope, holds, "");
  if (!q.inquiry_id.empty()) LinkInquiryTx(cx, tx, scope, who, q.inquiry_id, "quoted", q.id, "");
  return q.id;
}

// Replaces the content and the options as a whole; number, year, status and creator stay. Pricing
// runs on an unlocked read, so the status, the version and the kind are tested again once the row
// is locked.
QuoteDetail Service::UpdateQuote(const Context& ctx, const auth::Principal* p,
                                 std::string_view marina_id, std::string_view quote_id,
                                 int64_t expected, QuoteInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsWrite);
  if (d_.occupancy == nullptr) throw Error("contract: occupancy service not wired");
  store::Quote current;
  try {
    current = store::GetQuote(ctx, *d_.db, scope, quote_id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // Called for its refusal alone: a quote that cannot be updated is turned away before the work of
  // pricing.
  FindQuoteTransition(current.status, "update");
  // The kind is fixed at creation: a mooring quote carries a term and a transit none, and a
  // change of kind would have to rewrite both together.
  if (in.kind != current.kind && (in.kind == "mooring" || in.kind == "transit")) {
    // An unknown kind does not get here; it goes on to CheckQuote, which reports it as invalid.
    auth::ValidationError v;
    v.Add("kind", "not_allowed");
    v.ThrowIfAny();
  }
  store::OccupancySettings occ;
  std::vector<PricedOption> priced = PrepareQuote(ctx, p, scope, in, occ);
  d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    store::Quote q = LockQuote(cx, tx, scope, expected, quote_id);
    // The quote may have been sent or accepted while prices were worked out, so this check on the
    // locked row is the one that counts.
    const Transition& row = FindQuoteTransition(q.status, "update");
    if (q.kind != in.kind) {
      auth::ValidationError v;
      v.Add("kind", "not_allowed");
      v.ThrowIfAny();
    }
    // Has to come before the options are deleted, because the placements carry the ids of the
    // holds to cancel.
    QuoteHolds holds = ReadQuoteHolds(cx, tx, scope, q.id);
    // The old holds go before new ones are taken, so an option that keeps its resource and nights
    // does not run into the quote's own hold.
    std::vector<store::Allocation> cancelled =
        CancelQuoteHolds(cx, tx, scope, holds, "", "cancelled", "cancel");
    store::DeleteQuoteOptions(cx, tx, scope, q.id);
    auth::ValidationError v;
    // Merged onto the marina's base and not onto the stored policy, so an update sent without a
    // policy drops earlier choices.
    Policy policy = MergePolicy(v, in.policy ? &*in.policy : nullptr, QuoteBasePolicy(occ));
    v.ThrowIfAny();
    auto zone = Location(cx, tx, scope);
    Time now = Now();
    q.term = in.kind == "mooring" ? in.term : "";
    q.customer_id = in.customer_id;
    q.vessel_id = in.vessel_id;
    q.starts_on = in.starts_on;
    q.ends_on = in.ends_on;
    q.valid_until = *in.valid_until;
    // Set before WriteOptionsTx, which copies it into the new holds.
    q.expires_at = EndOfDay(q.valid_until, zone.get());
    q.channel = in.channel;
    q.policy = store::JSON(EncodePolicy(policy));
    q.notes = in.notes;
    // An empty id leaves the present inquiry in place, so an update can change the inquiry but not
    // remove it.
    if (!in.inquiry_id.empty()) q.inquiry_id = in.inquiry_id;
    Who who = QuoteCaller(p);
    std::vector<store::Allocation> holds_new = WriteOptionsTx(cx, tx, scope, who, q, priced);
    UpdateQuoteTx(cx, tx, scope, q, now);
    json::Writer w;
    w.BeginObject();
    w.Key("options").Int(static_cast<int64_t>(priced.size()));
    // The entry lists the dropped holds beside the new ones, so the audit shows what the update
    // exchanged.
    QuoteIDs(w, "cancelled_hold_ids", QuoteAllocIDs(cancelled));
    QuoteIDs(w, "hold_allocation_ids", QuoteAllocIDs(holds_new));
    w.EndObject();
    WriteAudit(cx, tx, scope, who, "quote.update", "quote", q.id, w.Take());
    TransitionEmit e;
    e.row = &row;
    e.quote = &q;
    e.change = "updated";
    EmitTransition(cx, tx, scope, e);
    EmitAllocated(cx, tx, scope, holds_new, "");
  });
  return ReadQuoteDetail(ctx, *d_.db, scope, p, quote_id);
}

}  // namespace vorlo::contract
