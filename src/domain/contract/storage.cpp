// Dry-storage contracts: the rules of their details and dates, the default seasonal end, the
// preparation and pricing outside the transaction, the creation through the mooring path with
// the details row, the update of the details and their read.
#include "domain/contract/storage.h"


#include "base/json.h"
#include "base/utf8.h"
#include "domain/contract/errors.h"
#include "domain/contract/inputs.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "store/db/errors.h"

namespace vorlo::contract {

namespace {

// Takes a storage contract from input to stored rows in two stages that share one StorageInput.
// PrepareStorage validates it, settles the end date, prices the request and leaves the outcome in
// in.prepared; CreateStorageTx refuses an input without that outcome and writes the contract
// first, then its details row. Later edits go through UpdateStorageDetailsTx, which lays a patch
// over the stored row and runs the same CheckStorageDetails as the preparation. An unset day is an
// empty optional in the inputs and a zero Date in the row, and the code converts between the two
// at that border.
constexpr size_t kMaxStorageNotes = 2000;
constexpr size_t kMaxHandlingNotes = 500;

// The length test sits beside ValidID so that only the 36-character form passes; "nope" fails on
// its length alone.
bool StorageUUID(std::string_view s) { return s.size() == 36 && store::ValidID(s); }

void StorageDay(json::Writer& w, calendar::Date d) {
  if (d.IsZero()) {
    w.Null();
  } else {
    w.String(d.String());
  }
}

// "field": [old, new].
void StoragePair(json::Writer& w, std::string_view key, std::string_view before,
                 std::string_view after) {
  w.Key(key).BeginArray().String(before).String(after).EndArray();
}

// An unset day is written as null, so a launch day set for the first time gives [null,
// "2025-08-30"].
void StorageDayPair(json::Writer& w, std::string_view key, calendar::Date before,
                    calendar::Date after) {
  w.Key(key).BeginArray();
  StorageDay(w, before);
  StorageDay(w, after);
  w.EndArray();
}

// Turns the stored zero day back into an empty optional, so that the date checks skip it instead
// of comparing a zero date with the period.
std::optional<calendar::Date> StorageOptDay(calendar::Date d) {
  if (d.IsZero()) return std::nullopt;
  return d;
}

}  // namespace

calendar::Date StorageArrivalOn(const store::StorageContractDetails* details,
                                calendar::Date starts_on, calendar::Date ends_on) {
  calendar::Date day = starts_on;
  if (details != nullptr && !details->haul_out_on.IsZero()) day = details->haul_out_on;
  // The start is applied before the end, which relies on ends_on being later than starts_on. For
  // 2025-07-01 to 2025-09-01, a haul-out on 2025-06-01 gives 2025-07-01, and one on 2025-09-01
  // gives 2025-08-31, the last night.
  if (day.Before(starts_on)) day = starts_on;
  if (day.Before(ends_on)) return day;
  return ends_on.AddDays(-1);
}

std::optional<calendar::Date> StorageSeasonEnd(const Context& ctx, store::Runner& runner,
                                               const store::MarinaScope& scope,
                                               calendar::Date day) {
  return SeasonEnd(ctx, runner, scope, day, "storage");
}

void CheckStorageDates(auth::ValidationError& errors,
                       const std::optional<calendar::Date>& haul_out_on,
                       const std::optional<calendar::Date>& launch_on, calendar::Date start,
                       calendar::Date end) {
  // Both ends count as inside, so a launch on the end date passes although the last night is the
  // day before. An absent day skips its checks, equal days are accepted, and one launch day can
  // collect both out_of_period and before_haul_out.
  auto outside = [&](calendar::Date d) { return d.Before(start) || d.After(end); };
  if (haul_out_on && outside(*haul_out_on)) errors.Add("haul_out_on", "out_of_period");
  if (launch_on && outside(*launch_on)) errors.Add("launch_on", "out_of_period");
  if (haul_out_on && launch_on && launch_on->Before(*haul_out_on)) {
    errors.Add("launch_on", "before_haul_out");
  }
}

void CheckStorageDetails(auth::ValidationError& errors, StorageDetailsInput& in,
                         calendar::Date start, calendar::Date end) {
  // There is no default here: an empty support is refused like an unknown one.
  if (in.support != "cradle" && in.support != "trailer" && in.support != "rack" &&
      in.support != "none") {
    errors.Add("support", "invalid");
  }
  // The default is filled in before the test, so an empty owner is never an error and the caller
  // finds "own" in its input.
  if (in.support_owner.empty()) in.support_owner = "own";
  if (in.support_owner != "own" && in.support_owner != "marina") {
    errors.Add("support_owner", "invalid");
  }
  // Trimmed before counting, so blanks around the text do not use up the limit. The limit is in
  // runes, not bytes: 500 two-byte letters still pass.
  in.notes_handling = std::string(TrimSpace(in.notes_handling));
  if (CountRunes(in.notes_handling) > kMaxHandlingNotes) errors.Add("notes_handling", "too_long");
  CheckStorageDates(errors, in.haul_out_on, in.launch_on, start, end);
}

void Service::AuthorizeFitOverride(const Context& ctx, const auth::Principal* p,
                                   const store::MarinaScope& scope,
                                   const std::optional<FitOverrideInput>& input) const {
  AuthorizeOverride(ctx, p, scope.ID(), input ? &*input : nullptr);
}

// Field errors are gathered in v and thrown together by ThrowIfAny. The parties, insurance and
// price come after it because they work on ids and dates that must have passed, and each of them
// throws by itself. The input changes on the way: details are normalised, the placement gets its
// days, and prepared is set last, so a call that throws does not set it.
void Service::PrepareStorage(const Context& ctx, const auth::Principal* p,
                             std::string_view marina_id, std::string_view org_id,
                             StorageInput& in) const {
  const store::MarinaScope scope =
      store::MarinaScope::Unchecked(std::string(marina_id), std::string(org_id));
  store::OccupancySettings occ = store::ContractOccupancySettings(ctx, *d_.db, scope, Now());

  auth::ValidationError v;
  if (in.term != "annual" && in.term != "seasonal" && in.term != "monthly" &&
      in.term != "period") {
    v.Add("term", "invalid");
  }
  if (in.starts_on.IsZero()) v.Add("starts_on", "required");
  // A given end wins. Otherwise a seasonal term takes its end from the price lists and the other
  // terms use DefaultEndsOn: an annual start on 2025-07-01 ends on 2026-07-01, while "period" has
  // no default and leads to ends_on/required.
  std::optional<calendar::Date> ends = in.ends_on;
  if (!ends && !in.starts_on.IsZero()) {
    ends = in.term == "seasonal" ? StorageSeasonEnd(ctx, *d_.db, scope, in.starts_on)
                                 : DefaultEndsOn(in.term, in.starts_on);
  }
  if (!ends) v.Add("ends_on", "required");
  // Runs only when the term and both dates passed, since it dereferences ends and compares days
  // with the period. A bad term therefore leaves errors in the details unreported until it is
  // corrected.
  if (v.Empty()) {
    CheckStay(v, in.starts_on, *ends, "starts_on", "ends_on", kMaxStorageNights);
    CheckStorageDetails(v, in.details, in.starts_on, *ends);
  }
  if (in.placement.resource_type != kResourceDynamicArea &&
      in.placement.resource_type != kResourceLandResource) {
    v.Add("area_id", "required");
  }
  if (in.cradle && !StorageUUID(in.cradle->land_resource_id)) {
    v.Add("cradle_resource_id", "invalid");
  }
  // The marina's occupancy settings supply the starting values and the policy of the input is
  // merged over them. Errors of the merge join the other field errors in v.
  Policy base;
  base.version = kPolicyVersion;
  base.reprice_on_move = occ.reprice_on_move;
  base.release_policy = occ.release_policy;
  base.allow_segments = true;
  Policy policy = MergePolicy(v, in.policy ? &*in.policy : nullptr, base);
  std::string notes(TrimSpace(in.notes));
  if (CountRunes(notes) > kMaxStorageNotes) v.Add("notes", "too_long");
  if (in.fit_override && CleanReason(*in.fit_override).empty()) {
    v.Add("fit_override.reason", "required");
  }
  if (in.customer_id.empty()) v.Add("customer_id", "required");
  if (in.vessel_id.empty()) v.Add("vessel_id", "required");
  v.ThrowIfAny();

  CheckParties(ctx, *d_.db, scope, in.vessel_id, {in.customer_id, in.billing_customer_id});
  store::ContractSettings settings = SettingsTx(ctx, *d_.db, scope);
  CheckInsurance(ctx, *d_.db, scope, settings, in.vessel_id, in.starts_on);

  // The end is the departure day, so the last occupied day is one earlier: an end on 2025-09-01
  // gives a last day of 2025-08-31. The price request below takes the departure itself.
  in.placement.first = in.starts_on;
  in.placement.last = ends->AddDays(-1);
  PriceRequest pr;
  pr.contract_type = "storage";
  pr.arrival = in.starts_on;
  pr.departure = *ends;
  pr.placement = in.placement;
  pr.vessel_id = in.vessel_id;
  pr.customer_id = in.customer_id;
  pr.channel = "desk";
  pr.services = in.services;
  // Price takes the principal by reference, so a null pointer must be refused before it is
  // dereferenced.
  if (p == nullptr) throw Error(auth::kErrUnauthenticated);
  Priced priced = Price(ctx, *p, marina_id, pr);

  // The occupancy settings travel with the price, so the creation works with the same reading the
  // policy was built from.
  in.prepared = PreparedStorage{.ends_on = *ends,
                                .priced = std::move(priced),
                                .policy = std::move(policy),
                                .notes = std::move(notes),
                                .occupancy = occ};
}

Detail Service::CreateStorageTx(const Context& ctx, store::Runner& tx,
                                const store::MarinaScope& scope, const Who& who,
                                const StorageInput& in) const {
  if (!in.prepared) throw Error(kErrStorageNotPrepared);
  const PreparedStorage& prep = *in.prepared;
  NewContract n;
  n.who = who;
  n.kind = "storage";
  n.channel = "desk";
  n.arrival = true;
  n.term = in.term;
  n.customer_id = in.customer_id;
  n.billing_customer_id = in.billing_customer_id;
  n.vessel_id = in.vessel_id;
  n.starts_on = in.starts_on;
  n.ends_on = prep.ends_on;
  // Only a pointer to the snapshot inside in.prepared is kept, so the input has to stay alive and
  // unchanged until CreateMooringTx returns.
  n.priced = &prep.priced;
  n.policy = prep.policy;
  n.notes = prep.notes;
  n.segments = {in.placement};
  if (in.cradle) n.extras = {ExtraLine{in.cradle->land_resource_id, in.cradle->item_id}};
  n.services = in.services;
  n.fit_override = MakeFitOverride(who, in.fit_override ? &*in.fit_override : nullptr);
  // The contract comes first because the details row needs its id. Both use the same runner, so
  // within one transaction they are kept or dropped together.
  store::Contract c = CreateMooringTx(ctx, tx, scope, std::move(n), in.activate, prep.occupancy);

  store::StorageContractDetails d;
  d.contract_id = c.id;
  d.marina_id = scope.ID();
  d.support = in.details.support;
  d.support_owner = in.details.support_owner.empty() ? "own" : in.details.support_owner;
  d.notes_handling = in.details.notes_handling;
  d.haul_out_on = in.details.haul_out_on.value_or(calendar::Date{});
  d.launch_on = in.details.launch_on.value_or(calendar::Date{});
  d.version = 1;
  d.created_at = d.updated_at = Now();
  store::InsertStorageDetails(ctx, tx, d);

  Detail out;
  // The code is worked out before c is moved into the result; the other order would read a
  // moved-from contract.
  out.code = Code(c);
  out.row = std::move(c);
  return out;
}

store::StorageContractDetails Service::UpdateStorageDetailsTx(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope, const Who& who,
    std::string_view contract_id, int64_t expected, const StorageDetailsPatch& patch) const {
  store::Contract c = LockContract(ctx, tx, scope, 0, contract_id, "storage");
  if (c.kind != "storage") throw Error(auth::kErrNotFound);
  store::StorageContractDetails old;
  // A missing details row is reported with the same error as a contract of another kind.
  try {
    old = store::LockStorageDetails(ctx, tx, scope, contract_id);
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // An expected version of 0 skips this comparison, for callers that hold no version.
  if (expected != 0 && expected != old.version) throw Error(kErrVersionMismatch);
  if (c.status == "cancelled" || c.status == "terminated" || c.status == "expired") {
    throw Error(kErrInvalidTransition);
  }

  // The patch is laid over the stored values and the whole result is checked, so a new launch day
  // is also compared with a haul-out day already stored. A clear flag wins over a day sent in the
  // same patch.
  StorageDetailsInput in;
  in.support = patch.support.value_or(old.support);
  in.support_owner = patch.support_owner.value_or(old.support_owner);
  in.notes_handling = patch.notes_handling.value_or(old.notes_handling);
  in.haul_out_on = patch.clear_haul_out ? std::nullopt
                   : patch.haul_out_on  ? patch.haul_out_on
                                        : StorageOptDay(old.haul_out_on);
  in.launch_on = patch.clear_launch ? std::nullopt
                 : patch.launch_on  ? patch.launch_on
                                    : StorageOptDay(old.launch_on);
  auth::ValidationError v;
  CheckStorageDetails(v, in, c.starts_on, c.ends_on);
  v.ThrowIfAny();

  store::StorageContractDetails d = old;
  d.support = in.support;
  d.support_owner = in.support_owner;
  d.notes_handling = in.notes_handling;
  d.haul_out_on = in.haul_out_on.value_or(calendar::Date{});
  d.launch_on = in.launch_on.value_or(calendar::Date{});
  // The write is tied to old.version even when the caller passed 0. The call also brings d up to
  // the stored state, so the returned row carries the new version, such as 2 after 1.
  try {
    store::UpdateStorageDetails(ctx, tx, scope, d, old.version, Now());
  } catch (const Error& e) {
    if (errors::Is(e, store::kErrVersionMismatch)) throw Error(kErrVersionMismatch);
    throw;
  }

  // Each pair is written even when nothing changed in it, as in ["marina","marina"]. Of the
  // handling notes only the fact of a change is recorded, not their text.
  json::Writer w;
  w.BeginObject();
  StoragePair(w, "support", old.support, d.support);
  StoragePair(w, "support_owner", old.support_owner, d.support_owner);
  StorageDayPair(w, "haul_out_on", old.haul_out_on, d.haul_out_on);
  StorageDayPair(w, "launch_on", old.launch_on, d.launch_on);
  w.Key("notes_changed").Bool(old.notes_handling != d.notes_handling);
  w.EndObject();
  WriteAudit(ctx, tx, scope, who, "storage.details_update", "contract", c.id, w.Take());

  event::ContractChangedData ev;
  ev.contract_id = c.id;
  ev.change = "storage_details";
  d_.outbox->Write(ctx, tx, scope, "contract.changed", ev);
  return d;
}

Detail Service::StorageDetail(const Context& ctx, store::Runner& runner,
                              const store::MarinaScope& scope, const auth::Principal* p,
                              std::string_view contract_id) const {
  Detail d = ReadDetail(ctx, runner, scope, p, contract_id);
  // A contract of another kind counts as not found, as it does in UpdateStorageDetailsTx.
  if (d.row.kind != "storage") throw Error(auth::kErrNotFound);
  return d;
}

}  // namespace vorlo::contract
