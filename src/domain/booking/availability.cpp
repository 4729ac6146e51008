// Availability of the online categories for a stay and vessel, the stay rules that block a
// request before any search, the approval test, and the lost demand of searches that found
// nothing. Reads run without a transaction of their own.
#include <fmt/format.h>

#include "domain/booking/service.h"
#include "domain/contract/service.h"
#include "domain/occupancy/service.h"
#include "store/closures.h"
#include "store/inquiries.h"
#include "store/occupancy_reads.h"
#include "store/vessels.h"

namespace vorlo::booking {

namespace {

// Upper limits in centimetres, both inclusive: 100 m for length and beam, 50 m for draft.
constexpr int64_t kMaxDimensionCm = 10000;
constexpr int64_t kMaxDraftCm = 5000;
constexpr int64_t kSearchLimit = 200;

bool ValidUUID(std::string_view id) { return store::ValidID(id); }

}  // namespace

// Fills an inquiry without storing it, and sets no id. Channel bookings start from the same record
// and then overwrite channel and source.
store::Inquiry PublicInquiry(const store::MarinaScope& scope, const booking::Vessel& v,
                             calendar::Date arrival, calendar::Date departure,
                             std::string_view outcome) {
  store::Inquiry i;
  i.marina_id = scope.ID();
  i.channel = "online";
  i.source = "public";
  i.loa_cm = v.loa_cm;
  i.beam_cm = v.beam_cm;
  i.draft_cm = v.draft_cm;
  i.arrival = arrival;
  i.departure = departure;
  i.outcome = std::string(outcome);
  return i;
}

// Length and beam must lie between 1 and 10000. A draft of 0 passes, and Search then leaves the
// draft out of its question.
void CheckVessel(const booking::Vessel& v) {
  if (v.loa_cm < 1 || v.loa_cm > kMaxDimensionCm) ThrowRules("loa_cm", "too_large");
  if (v.beam_cm < 1 || v.beam_cm > kMaxDimensionCm) ThrowRules("beam_cm", "invalid");
  if (v.draft_cm > kMaxDraftCm) ThrowRules("draft_cm", "invalid");
}

// Returns the code of the first rule that forbids the stay, or an empty string when none does.
// GetAvailability hands the code to the guest, while PlanChannelBooking only looks at whether it
// is empty.
std::string Service::BlockReason(const Context& ctx, const MarinaCtx& mc, calendar::Date arrival,
                                 calendar::Date departure) const {
  // A missing date is answered here, before CheckStay has to work with it.
  if (arrival.IsZero() || departure.IsZero()) return "min_nights";
  policy::StayRules rules;
  rules.min_nights = mc.set.min_nights;
  rules.max_nights = mc.set.max_nights;
  rules.min_advance_hours = mc.set.min_advance_hours;
  rules.max_advance_days = mc.set.max_advance_days;
  for (int64_t d : mc.set.closed_weekdays) rules.closed_weekdays.push_back(static_cast<int>(d));
  rules.cutoff_minutes = policy::ParseHHMM(mc.set.arrival_to);
  std::string rule = policy::CheckStay(rules, arrival, departure, d_.clock->Now(), mc.loc.get());
  if (!rule.empty()) return rule;
  // Only the arrival day is looked up, so a closure that starts later in the stay does not block
  // it here. Both ends of a closure count: one from the 1st to the 5th blocks arrivals on the 1st
  // and the 5th, but not on the 6th. Closures of a narrower scope than the marina are passed over.
  for (const store::Closure& c : store::ListClosures(ctx, *d_.db, mc.scope, arrival, arrival)) {
    if (c.scope_type == "marina" && !(arrival < c.from_date) && !(c.to_date < arrival)) {
      return "closed";
    }
  }
  return "";
}

std::vector<occupancy::Solution> Service::Search(const Context& ctx,
                                                 const store::MarinaScope& scope,
                                                 std::string_view channel,
                                                 calendar::Date arrival, calendar::Date departure,
                                                 const booking::Vessel& v) const {
  if (d_.occupancy == nullptr) throw Error("booking: occupancy service not wired");
  occupancy::SearchInput in;
  in.purpose = "transit";
  in.channel = std::string(channel);
  in.arrival = arrival;
  in.departure = departure;
  geo::fit::Vessel fv;
  fv.loa = v.loa_cm;
  fv.beam = v.beam_cm;
  fv.hull = v.hull_type;
  // An unknown draft stays unset instead of being searched for as 0.
  if (v.draft_cm > 0) fv.draft = v.draft_cm;
  in.vessel = fv;
  // The whole stay must fit on one resource. ByCategory and its callers read segments[0] as the
  // berth of the solution.
  in.max_segments = 1;
  in.limit = kSearchLimit;
  return d_.occupancy->SearchScoped(ctx, scope, in).solutions;
}

// Sorts solutions into price classes and keeps the search order within each, so front() is the
// first solution found for that class. Resources outside the online catalogue are dropped. A class
// without solutions gets no entry, so callers must look it up with find.
std::map<std::string, std::vector<occupancy::Solution>> Service::ByCategory(
    const Catalogue& cat, const std::vector<occupancy::Solution>& solutions) {
  std::map<std::string, std::vector<occupancy::Solution>> out;
  for (const occupancy::Solution& s : solutions) {
    if (s.segments.size() != 1) continue;
    auto it = cat.class_of.find(s.segments[0].resource_id);
    if (it == cat.class_of.end()) continue;
    out[it->second].push_back(s);
  }
  return out;
}

// Any one condition is enough: the marina always asks, the vessel is longer than the limit, or the
// resource belongs to a listed group. The length limit itself is still free of approval: with
// 1200, a vessel of 1200 passes and one of 1201 needs approval. An unset limit switches that test
// off.
bool Service::NeedsApproval(const onlineconf::Settings& set, int64_t loa_cm,
                            const occupancy::Solution& s,
                            const std::map<std::string, std::vector<std::string>>& groups) {
  const onlineconf::Approval& a = set.approval;
  if (a.always) return true;
  if (a.loa_over_cm && loa_cm > *a.loa_over_cm) return true;
  if (s.segments.empty()) return false;
  // A resource missing from the map belongs to no group.
  auto it = groups.find(s.segments[0].resource_id);
  if (it == groups.end()) return false;
  for (const std::string& g : it->second) {
    if (std::find(a.group_ids.begin(), a.group_ids.end(), g) != a.group_ids.end()) return true;
  }
  return false;
}

// Finds the vessel a portal session names and the customer behind the session. A rejected token, a
// vessel of another customer and a failed vessel lookup all end in the same error, so the caller
// cannot tell them apart.
SessionVessel Service::VesselOfSession(const Context& ctx, const MarinaCtx& mc,
                                       std::string_view slug, std::string_view vessel_id,
                                       std::string_view token) const {
  // Until the portal sets a resolver no session can name a vessel.
  if (!resolve_session_ || token.empty() || !ValidUUID(vessel_id)) throw Error(kErrLinkInvalid);
  std::string customer;
  try {
    customer = resolve_session_(ctx, slug, token);
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
  // Any link between customer and vessel is enough, whatever its kind. It is checked before the
  // vessel is read.
  bool party = false;
  for (const store::VesselParty& p :
       store::PartiesOfVessels(ctx, *d_.db, mc.scope, {std::string(vessel_id)})) {
    if (p.customer_id == customer) party = true;
  }
  if (!party) throw Error(kErrLinkInvalid);
  store::Vessel v;
  try {
    v = store::GetVessel(ctx, *d_.db, mc.scope, vessel_id);
  } catch (const Error&) {
    throw Error(kErrLinkInvalid);
  }
  return SessionVessel{booking::Vessel{v.loa_cm, v.beam_cm, v.draft_cm, v.hull_type}, customer};
}

// Keeps one anonymous inquiry for a search that found nothing. A repeat of the same search inside
// the window of lost_ is skipped.
void Service::RecordLostDemand(const Context& ctx, const MarinaCtx& mc, std::string_view outcome,
                               const AvailabilityInput& in) const {
  if (in.arrival.IsZero() || in.departure.IsZero() || !(in.arrival < in.departure)) return;
  const booking::Vessel& v = in.vessel;
  if (v.loa_cm <= 0 || v.beam_cm <= 0) return;
  // The separators keep neighbouring numbers apart, so 12|3 and 1|23 give different keys. The
  // outcome is not part of the key: the same search refused for another reason still counts as a
  // repeat.
  std::string key = SHA256Hex(fmt::format("{}|{}|{}|{}|{}|{}|{}", mc.scope.ID(), in.client_key,
                                          v.loa_cm, v.beam_cm, v.draft_cm, in.arrival.String(),
                                          in.departure.String()));
  // Seen also marks the key, so it runs once, and only after unusable input has been turned away.
  if (lost_->Seen(key, d_.clock->Now())) return;
  // A guest who closes the page does not cancel the record.
  Context bg = ctx.WithoutCancel();
  // The record is a by-product of the search: a failure is logged and the guest still gets the
  // answer.
  try {
    d_.db->RunInTx(bg, [&](const Context& c, store::Tx& tx) {
      store::Inquiry i = PublicInquiry(mc.scope, v, in.arrival, in.departure, outcome);
      store::InsertAnonymousInquiry(c, tx, i, Now());
    });
  } catch (const Error& e) {
    d_.log.Warn("lost demand not recorded", {{"marina_id", mc.scope.ID()}, {"err", e.what()}});
  }
}

// Narrows the request step by step: stay rules, then size, then free space. Whichever step ends
// it, the answer lists each category of the catalogue, so the guest's page can show them all.
Availability Service::GetAvailability(const Context& ctx, std::string_view slug,
                                      const AvailabilityInput& in) const {
  MarinaCtx mc = Resolve(ctx, slug, false);
  booking::Vessel v = in.vessel;
  if (!in.vessel_id.empty()) v = VesselOfSession(ctx, mc, slug, in.vessel_id, in.session_token).vessel;
  // Runs after the session vessel has replaced the typed one, so the limits hold for both.
  CheckVessel(v);
  Catalogue cat = LoadCatalogue(ctx, *d_.db, mc.scope);
  Availability out;
  out.arrival = in.arrival;
  out.departure = in.departure;
  // Missing or reversed dates leave nights at its initial value; BlockReason deals with them
  // below.
  if (!in.arrival.IsZero() && !in.departure.IsZero() && in.arrival < in.departure) {
    out.nights = in.arrival.DaysUntil(in.departure);
  }
  auto none = [&] {
    for (const Category& c : cat.categories) {
      out.categories.push_back(CategoryAvailability{c.code, c.name, false, 0, false});
    }
  };
  // A stay refused by the rules is not recorded as lost demand.
  out.reason = BlockReason(ctx, mc, in.arrival, in.departure);
  if (!out.reason.empty()) {
    none();
    return out;
  }
  // Tells a vessel that is too big for everything from one that merely finds no free berth. A
  // limit of 0 means none, and length and beam must fit the same berth: a vessel of 1300 by 400
  // fits neither 1200 by 450 nor 1500 by 390.
  bool fits = false;
  for (const store::OnlineResource& r : cat.resources) {
    if (r.type == "dynamic_area" ||
        ((r.max_loa_cm == 0 || r.max_loa_cm >= v.loa_cm) &&
         (r.max_beam_cm == 0 || r.max_beam_cm >= v.beam_cm))) {
      fits = true;
      break;
    }
  }
  if (!fits) {
    out.reason = "too_large";
    none();
    RecordLostDemand(ctx, mc, "declined_size", in);
    return out;
  }
  std::vector<occupancy::Solution> solutions =
      Search(ctx, mc.scope, "online", in.arrival, in.departure, v);
  std::map<std::string, std::vector<std::string>> groups =
      store::GroupsOfResources(ctx, *d_.db, mc.scope, "");
  auto by_cat = ByCategory(cat, solutions);
  bool any = false;
  for (const Category& c : cat.categories) {
    CategoryAvailability ca{c.code, c.name, false, 0, false};
    auto it = by_cat.find(c.code);
    if (it != by_cat.end() && !it->second.empty()) {
      // Approval and price both come from this one solution, so they describe the same berth.
      const occupancy::Solution& first = it->second.front();
      ca.available = true;
      any = true;
      ca.approval_required = NeedsApproval(mc.set, v.loa_cm, first, groups);
      try {
        ca.from_cents =
            PriceStay(ctx, mc, "online", in.arrival, in.departure, v, first, {}, "").Total();
      } catch (const Error&) {
        // Listed as available all the same: the quote tells the guest what went wrong.
        ca.from_cents = 0;
      }
    }
    out.categories.push_back(std::move(ca));
  }
  // The reason stays empty in this case; the guest sees it from the categories, none of which is
  // available.
  if (!any) RecordLostDemand(ctx, mc, "declined_no_space", in);
  return out;
}

}  // namespace vorlo::booking
