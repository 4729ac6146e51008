// Management mandates: creating one releases the owner's nights of its period for resale;
// ending or cancelling it gives the nights that are still free back to the owner. The accrual
// turns the nights sold on the berth into one revenue row per mandate and allocation, and the
// statement recomputes that revenue for any period.
#include "domain/rights/mandates.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/json.h"
#include "base/utf8.h"
#include "calendar/location.h"
#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/service.h"
#include "domain/rights/service.h"
#include "money/cents.h"
#include "pricing/accrual.h"
#include "store/allocations.h"
#include "store/berth_rights.h"
#include "store/db/errors.h"
#include "store/mandates.h"

namespace vorlo::rights {
namespace {

// Compared with the length in bytes, so accented text reaches the limit with fewer characters.
constexpr size_t kMandateReasonMax = 500;
// Sets the date handed to the query for mandates to accrue: on 15 June it is 16 April.
constexpr int64_t kAccrualHorizonDays = 60;
// Local hour of the marina before which the scheduled accrual does not start.
constexpr int kAccrualHour = 2;

// Takes the array by reference so that its length N is deduced and the search covers exactly its
// elements.
template <size_t N>
bool OneOf(const std::string_view (&set)[N], std::string_view v) {
  return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// The berth is passed in because a mandate row names only its right.
std::shared_ptr<const event::Payload> MandateEvent(const store::ManagementMandate& m,
                                                   std::string_view berth_id) {
  auto e = std::make_shared<event::MandateData>();
  e->mandate_id = m.id;
  e->right_id = m.right_id;
  e->berth_id = std::string(berth_id);
  e->from = m.from_on;
  e->to = m.to_on;
  return e;
}

// The dates are passed separately because a release may cover only part of the allocation.
std::shared_ptr<const event::Payload> OwnerReleased(const store::Allocation& a,
                                                    calendar::Date from, calendar::Date to) {
  auto d = std::make_shared<event::OccupancyReleasedData>();
  d->allocation_ids = {a.id};
  d->resource_ids = {a.resource_id};
  d->map_id = a.map_id;
  d->from = from;
  d->to = to;
  d->reason = "release";
  return d;
}

std::shared_ptr<const event::Payload> OwnerAllocated(const store::Allocation& a) {
  auto d = std::make_shared<event::OccupancyAllocatedData>();
  d->allocation_ids = {a.id};
  d->resource_type = a.resource_type;
  d->resource_ids = {a.resource_id};
  d->map_id = a.map_id;
  d->kind = a.kind;
  d->from = a.first_night;
  d->to = a.last_night;
  return d;
}

// Gathers all faults before throwing, so the caller sees them together. Both dates are nights of
// the mandate, so equal dates are allowed. The owner's share runs from 0 to 10000 basis points,
// that is up to 100%.
void ValidateMandate(const MandateInput& in) {
  auth::ValidationError v;
  if (in.FromOn.IsZero() || in.ToOn.IsZero() || in.ToOn < in.FromOn) {
    v.Add("to_on", "before_from_on");
  }
  if (in.OwnerShareBP < 0 || in.OwnerShareBP > 10000) v.Add("owner_share_bp", "out_of_range");
  if (in.MinGuaranteedCents < 0) v.Add("min_guaranteed_cents", "out_of_range");
  if (in.Channels.empty()) v.Add("channels", "required");
  for (const std::string& c : in.Channels) {
    if (!OneOf(kMandateChannels, c)) v.Add("channels", "invalid");
  }
  if (!OneOf(kMandateSettlements, in.Settlement)) v.Add("settlement", "invalid");
  v.ThrowIfAny();
}

}  // namespace

// Empty for a missing principal and for one that is not a user, so the user columns hold only real
// user ids.
std::string UserOf(const Principal* p) {
  if (p == nullptr || p->kind != "user") return {};
  return p->user_id;
}

// Pads year and number to at least four digits: a transit contract 7 of 2025 gives TRN-2025-0007,
// and a number above 9999 is printed in full. Kinds other than transit get ORM.
std::string ContractCode(std::string_view kind, int64_t year, int64_t number) {
  return fmt::format("{}-{:04d}-{:04d}", kind == "transit" ? "TRN" : "ORM", year, number);
}

// Clips each sold allocation to both the asked period and the mandate, then takes that part of the
// contract's total. It reads no database, so accrual and statement share it and agree on the same
// nights. A cancelled mandate earns nothing, which makes a later accrual set its rows to zero.
std::vector<RevenueLine> RevenueLines(const store::ManagementMandate& m,
                                      const std::vector<store::SoldAllocation>& sold,
                                      calendar::Date from, calendar::Date to) {
  std::vector<RevenueLine> out;
  if (m.status == "cancelled") return out;
  const calendar::Date start = std::max(from, m.from_on);
  const calendar::Date end = std::min(to, m.to_on);
  for (const store::SoldAllocation& s : sold) {
    const calendar::Date first = std::max(start, s.first);
    const calendar::Date last = std::min(end, s.last);
    if (last < first) continue;
    // The contract's end date is the day after its last night, while the basis wants the last
    // night. A contract from 1 to 11 July is therefore spread over 1 to 10 July.
    pricing::accrual::Line basis{s.contract_id, money::Cents(s.total_cents), s.starts_on,
                                 s.ends_on.AddDays(-1)};
    // Without days there is nothing to spread the total over, so the allocation gives no line.
    if (pricing::accrual::Days(basis) == 0) continue;
    RevenueLine line;
    line.Sold = s;
    line.First = first;
    line.Last = last;
    // Both ends are nights, so the same first and last date count as 1.
    line.Nights = first.DaysUntil(last) + 1;
    line.Revenue = pricing::accrual::Within(basis, first, last).value();
    // The share is taken from the clipped revenue, not from the contract total: 12200 cents at
    // 7000 basis points give 8540.
    line.OwnerShare = money::Cents(line.Revenue).MulRatChecked(m.owner_share_bp, 10000).value();
    out.push_back(std::move(line));
  }
  return out;
}

// --- Views.

std::vector<Mandate> Service::MandateViews(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           std::vector<store::ManagementMandate> rows) const {
  // The ids are collected first so that one query fetches the revenue of the whole page.
  std::vector<std::string> ids;
  for (const auto& m : rows) ids.push_back(m.id);
  std::map<std::string, std::pair<int64_t, int64_t>> sums;
  if (!ids.empty()) {
    for (const store::MandateRevenue& rev : store::RevenuesOfMandates(ctx, r, scope, ids)) {
      // The pair holds the mandate's revenue first and the owner's share second.
      auto& s = sums[rev.mandate_id];
      s.first = AddCents(s.first, rev.revenue_cents);
      s.second = AddCents(s.second, rev.owner_share_cents);
    }
  }
  // Mandates of the same right share one lookup of its berth.
  std::map<std::string, std::string> berths;
  std::vector<Mandate> out;
  out.reserve(rows.size());
  for (auto& m : rows) {
    auto b = berths.find(m.right_id);
    if (b == berths.end()) {
      b = berths.emplace(m.right_id, store::GetBerthRight(ctx, r, scope, m.right_id).berth_id)
              .first;
    }
    Mandate v;
    v.BerthID = b->second;
    // A mandate that has not accrued yet has no entry and keeps the view's initial amounts.
    if (auto s = sums.find(m.id); s != sums.end()) {
      v.RevenueCents = s->second.first;
      v.OwnerShareCents = s->second.second;
    }
    // Moved last, because the lookups above still read the row's ids.
    v.Row = std::move(m);
    out.push_back(std::move(v));
  }
  return out;
}

// The page and its revenue sums are read in one transaction, so they belong together. An unknown
// status is refused up front instead of giving an empty page.
MandatePage Service::ListMandates(const Context& ctx, const Principal& p,
                                  std::string_view marina_id, std::string_view cursor,
                                  int64_t limit, std::string_view right_id,
                                  std::string_view status) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  if (!status.empty() && !OneOf(kMandateStatuses, status)) {
    throw auth::MakeValidationError("status", "invalid");
  }
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    store::MandateFilter f{std::string(right_id), std::string(status)};
    auto page = store::ListMandates(c, tx, scope, f, limit, cursor);
    return MandatePage{MandateViews(c, tx, scope, std::move(page.items)), page.next_cursor};
  });
}

Mandate Service::GetMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    // One row in gives one view out, so front is valid here.
    return MandateViews(c, tx, scope, {store::GetMandate(c, tx, scope, id)}).front();
  });
}

// --- Create, end and cancel.

ChangeEvents Service::RemoveOwnerNights(
    const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
    const store::BerthRight& right, calendar::Date from, calendar::Date to, Time now) const {
  // Takes the nights from..to out of the right's owner allocations and returns the events for the
  // caller to write with its own change.
  ChangeEvents out;
  auto linked = store::AllocationsOfRights(ctx, tx, scope, {right.id}, true);
  auto it = linked.find(right.id);
  if (it == linked.end()) return out;
  for (const store::Allocation& a : it->second) {
    if (a.last_night < from || a.first_night > to) continue;
    // Removing nights from the middle splits an allocation. If the owner holds 1 to 30 June and 10
    // to 20 June go, the returned tail is 21 to 30 June.
    std::optional<store::Allocation> tail =
        d_.occupancy->RemoveOwnerNightsTx(ctx, tx, scope, now, a.id, from, to);
    // Uses the allocation as it was read before the removal, cut to the nights actually released.
    out.emplace_back("occupancy.released",
                     OwnerReleased(a, std::max(from, a.first_night), std::min(to, a.last_night)));
    if (tail) {
      // The tail is a new allocation. Without this link, later searches by right would not find
      // it.
      store::LinkRightAllocation(ctx, tx, scope, right.id, tail->id, now);
      out.emplace_back("occupancy.allocated", OwnerAllocated(*tail));
    }
  }
  return out;
}

// Finds the free nights of the period on the berth, gives them to the owner and returns how many
// nights stay occupied. With 1 to 10 asked and 3 to 5 occupied, the owner gets 1 to 2 and 6 to 10,
// and 3 is returned.
int64_t Service::RestoreOwnerNights(const Context& ctx, store::Runner& tx,
                                    const store::MarinaScope& scope,
                                    const store::BerthRight& right, calendar::Date from,
                                    calendar::Date to, Time now, std::string_view user_id,
                                    ChangeEvents& events) const {
  store::AllocationFilter f;
  f.resource_type = "berth";
  f.resource_ids = std::vector<std::string>{right.berth_id};
  f.status = "active";
  f.from = from;
  f.to = to;
  std::vector<std::pair<calendar::Date, calendar::Date>> spans;
  for (const store::Allocation& a : store::ListAllocations(ctx, tx, scope, f)) {
    // A hold past its expiry no longer keeps its nights, so they count as free.
    if (a.kind == "hold" && a.expires_at != Time{} && a.expires_at <= now) continue;
    spans.emplace_back(std::max(from, a.first_night), std::min(to, a.last_night));
  }
  // The sweep below moves forward only and needs the spans in order of first night.
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<calendar::Date, calendar::Date>> gaps;
  int64_t kept = 0;
  // The cursor is the first night not yet dealt with: nights before it are either counted as
  // occupied or part of a gap.
  calendar::Date cursor = from;
  for (const auto& [first, last] : spans) {
    if (last < cursor) continue;
    if (cursor < first) gaps.emplace_back(cursor, first.AddDays(-1));
    // Counting from the cursor keeps overlapping spans from being counted twice. Spans 3 to 5 and
    // 4 to 7 give 3 nights and then 2 more, and the cursor moves to 8.
    kept += std::max(first, cursor).DaysUntil(last) + 1;
    cursor = last.AddDays(1);
  }
  // The nights after the last span; with no spans at all this is the whole period.
  if (cursor <= to) gaps.emplace_back(cursor, to);
  if (gaps.empty()) return kept;
  const std::string vessel = PrimaryOf(ctx, tx, scope, right.id);
  for (const auto& [first, last] : gaps) {
    // When no allocation comes back there is nothing to announce.
    if (auto a = AllocateOwner(ctx, tx, scope, right, vessel, first, last, nullptr, user_id)) {
      events.emplace_back("occupancy.allocated", OwnerAllocated(*a));
    }
  }
  return kept;
}

// Checks the input before opening the transaction, and checks it against the right once that is
// locked. Releasing the owner's nights, inserting the mandate and writing the audit entry succeed
// or fail together.
Mandate Service::CreateMandate(const Context& ctx, const Principal& p,
                               std::string_view marina_id, MandateInput in) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  ValidateMandate(in);
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The lock makes concurrent mandates on the same right wait for each other, so the overlap
    // check below still holds at the insert.
    store::BerthRight right = store::LockBerthRight(c, tx, scope, in.RightID);
    if (right.status != "active") throw Error(kErrInvalidTransition);
    const calendar::Date today = Today(c, tx, scope);
    auth::ValidationError v;
    if (in.FromOn < today) v.Add("from_on", "in_the_past");
    if (in.FromOn < right.from_on || in.ToOn > right.to_on) v.Add("to_on", "outside_right");
    v.ThrowIfAny();
    for (const auto& o : store::OverlappingMandates(c, tx, scope, right.id, in.FromOn, in.ToOn)) {
      // ended_on is the first night no longer managed. After a mandate ended on 1 September a new
      // one may start that day, but not on 31 August.
      if (o.status == "ended" && !o.ended_on.IsZero() && o.ended_on <= in.FromOn) continue;
      throw Error(kErrMandateOverlap);
    }
    const Time now = Now();
    auto events = RemoveOwnerNights(c, tx, scope, right, in.FromOn, in.ToOn, now);
    store::ManagementMandate m;
    m.id = store::NewID();
    m.marina_id = scope.ID();
    m.right_id = right.id;
    m.from_on = in.FromOn;
    m.to_on = in.ToOn;
    m.owner_share_bp = in.OwnerShareBP;
    m.min_guaranteed_cents = in.MinGuaranteedCents;
    m.channels = store::Strings(in.Channels);
    m.settlement = in.Settlement;
    m.status = "active";
    m.created_by_user_id = UserOf(&p);
    m.version = 1;
    m.created_at = m.updated_at = now;
    store::InsertMandate(c, tx, scope, m);
    right.updated_at = now;
    // The right is written back although only its timestamp changed, with the version read under
    // the lock.
    store::UpdateBerthRight(c, tx, scope, right, right.version);
    nlohmann::ordered_json data;
    data["right_id"] = m.right_id;
    data["from_on"] = m.from_on.String();
    data["to_on"] = m.to_on.String();
    data["owner_share_bp"] = m.owner_share_bp;
    Change ch{"mandate.create", "mandate", m.id, json::Encode(data), {}};
    // The released nights are announced before the mandate that caused the release.
    ch.Events = std::move(events);
    ch.Events.emplace_back("mandate.created", MandateEvent(m, right.berth_id));
    Write(c, tx, scope, auth::ActorOf(&p), ch);
    // Built directly and not through MandateViews, since a new mandate has no accrued revenue to
    // add up.
    Mandate out;
    out.Row = std::move(m);
    out.BerthID = right.berth_id;
    return out;
  });
}

Mandate Service::EndMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                            std::string_view id, int64_t version, calendar::Date on,
                            std::string_view reason) const {
  return CloseMandate(ctx, p, marina_id, id, version, on, reason, false);
}

Mandate Service::CancelMandate(const Context& ctx, const Principal& p,
                               std::string_view marina_id, std::string_view id, int64_t version,
                               std::string_view reason) const {
  // Cancelling needs no date; CloseMandate takes the mandate's own start instead.
  return CloseMandate(ctx, p, marina_id, id, version, {}, reason, true);
}

// Common path of ending and cancelling. Ending stops the mandate from a chosen night, while
// cancelling goes back to its start. Both return only nights from today on that are still free,
// and leave sold nights as they are.
Mandate Service::CloseMandate(const Context& ctx, const Principal& p, std::string_view marina_id,
                              std::string_view id, int64_t version, calendar::Date on,
                              std::string_view reason_in, bool cancel) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  const std::string reason(TrimSpace(reason_in));
  auth::ValidationError v;
  if (reason.size() > kMandateReasonMax) v.Add("reason", "too_long");
  if (!cancel && on.IsZero()) v.Add("on", "required");
  v.ThrowIfAny();
  return d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
    // The mandate is read first because it names the right to lock.
    store::ManagementMandate m = store::GetMandate(c, tx, scope, id);
    store::BerthRight right = store::LockBerthRight(c, tx, scope, m.right_id);
    if (version != m.version) throw Error(kErrVersionMismatch);
    if (m.status != "active") throw Error(kErrInvalidTransition);
    // An end on the first night is refused because it would leave the mandate no night; cancelling
    // covers that case. The last night is still a valid end.
    if (!cancel && !(m.from_on < on && on <= m.to_on)) {
      throw auth::MakeValidationError("on", "out_of_period");
    }
    const calendar::Date start = cancel ? m.from_on : on;
    const calendar::Date today = Today(c, tx, scope);
    // Past nights are not given back. For a mandate from 1 July to 31 August and today 15 July,
    // ending on 1 August returns from 1 August, and cancelling returns from 15 July.
    const calendar::Date give_from = std::max(start, today);
    // The owner cannot get nights beyond the end of the right.
    const calendar::Date give_to = std::min(m.to_on, right.to_on);
    const Time now = Now();
    ChangeEvents events;
    int64_t kept = 0;
    // If the right is no longer active or no night remains, nothing is returned and the kept count
    // stays 0.
    if (right.status == "active" && give_from <= give_to) {
      kept = RestoreOwnerNights(c, tx, scope, right, give_from, give_to, now, UserOf(&p), events);
    }
    m.status = cancel ? "cancelled" : "ended";
    // A mandate cancelled before it began takes its own first night here, so the date never falls
    // before the period.
    m.ended_on = cancel ? std::max(m.from_on, today) : on;
    m.updated_at = now;
    store::UpdateMandate(c, tx, scope, m, m.version);
    nlohmann::ordered_json data;
    data["status"] = m.status;
    data["to_on"] = m.to_on.String();
    data["sold_nights_kept"] = kept;
    // The office's reason is the only record of why the mandate stopped.
    if (!reason.empty()) data["reason"] = reason;
    Change ch{cancel ? "mandate.cancel" : "mandate.end", "mandate", m.id, json::Encode(data), {}};
    ch.Events = std::move(events);
    ch.Events.emplace_back("mandate.ended", MandateEvent(m, right.berth_id));
    Write(c, tx, scope, auth::ActorOf(&p), ch);
    // Built after the update, so the view shows the new status.
    Mandate out = MandateViews(c, tx, scope, {m}).front();
    // The count is set by hand because it comes from this operation and not from the stored rows.
    out.SoldNightsKept = kept;
    return out;
  });
}

// --- Accrual.

int64_t Service::AccrueTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const audit::Actor& actor, const store::ManagementMandate& m) const {
  // Recomputes the whole period of the mandate on every run and does not add to earlier amounts,
  // so a repeated run without new sales changes nothing.
  store::BerthRight right = store::GetBerthRight(ctx, tx, scope, m.right_id);
  auto sold = store::SoldAllocationsOn(ctx, tx, scope, right.berth_id, m.from_on, m.to_on);
  auto lines = RevenueLines(m, sold, m.from_on, m.to_on);
  // Read before the upserts, so the second loop looks only at rows from earlier runs.
  auto existing = store::RevenuesOfMandates(ctx, tx, scope, {m.id});
  const Time now = Now();
  int64_t changed = 0, revenue = 0, share = 0;
  calendar::Date through = m.from_on;
  bool any = false;
  std::set<std::string> counted;
  for (const RevenueLine& l : lines) {
    store::MandateRevenue row;
    row.id = store::NewID();  // kept only when the pair is new
    row.marina_id = scope.ID();
    row.mandate_id = m.id;
    row.allocation_id = l.Sold.allocation_id;
    row.contract_id = l.Sold.contract_id;
    row.nights = l.Nights;
    row.revenue_cents = l.Revenue;
    row.owner_share_cents = l.OwnerShare;
    row.through_on = l.Last;
    row.created_at = row.updated_at = now;
    // Only upserts that report a change are counted; the count decides below whether anything is
    // recorded.
    if (store::UpsertMandateRevenue(ctx, tx, scope, row)) ++changed;
    counted.insert(l.Sold.allocation_id);
    revenue = AddCents(revenue, l.Revenue);
    share = AddCents(share, l.OwnerShare);
    through = any ? std::max(through, l.Last) : l.Last;
    any = true;
  }
  for (store::MandateRevenue row : existing) {
    // What remains are allocations that no longer earn for this mandate, for example after a
    // cancellation.
    if (counted.count(row.allocation_id) != 0) continue;
    // A row already at zero is left alone, or each run would count it as changed again.
    if (row.nights == 0 && row.revenue_cents == 0) continue;
    // The row is set to zero and kept, so the sums drop its amount while the allocation stays on
    // record.
    row.nights = 0;
    row.revenue_cents = 0;
    row.owner_share_cents = 0;
    row.updated_at = now;
    if (store::UpsertMandateRevenue(ctx, tx, scope, row)) ++changed;
  }
  // Without a change there is no audit entry and no event, which keeps repeated runs silent.
  if (changed == 0) return 0;
  nlohmann::ordered_json data;
  data["rows"] = changed;
  // These are the mandate's totals after the run, not the difference from the run before; only
  // rows counts changes.
  data["revenue_cents"] = revenue;
  data["owner_share_cents"] = share;
  auto e = std::make_shared<event::MandateRevenueData>();
  e->mandate_id = m.id;
  e->rows = changed;
  e->revenue_cents = revenue;
  e->owner_share_cents = share;
  e->through = through;
  Change ch{"mandate.accrue", "mandate", m.id, json::Encode(data), {}};
  ch.Events.emplace_back("mandate.revenue_accrued", std::move(e));
  Write(ctx, tx, scope, actor, ch);
  return changed;
}

// Each mandate accrues in its own transaction. A failure ends the loop but leaves the mandates
// already done committed.
int64_t Service::AccrueMarina(const Context& ctx, const store::MarinaScope& scope,
                              const audit::Actor& actor) const {
  const calendar::Date today = Today(ctx, *d_.db, scope);
  auto mandates =
      store::MandatesToAccrue(ctx, *d_.db, scope, today.AddDays(-kAccrualHorizonDays));
  int64_t total = 0;
  for (const store::ManagementMandate& listed : mandates) {
    total += d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Read again inside the transaction, because the listed copy may have changed since the
      // query.
      return AccrueTx(c, tx, scope, actor, store::GetMandate(c, tx, scope, listed.id));
    });
  }
  return total;
}

// Runs at once on request: neither the hour nor the once-a-day mark of RunAccrual applies here.
int64_t Service::AccrueMandates(const Context& ctx, const Principal& p,
                                std::string_view marina_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  return AccrueMarina(ctx, scope, auth::ActorOf(&p));
}

// Meant to be called repeatedly: each marina is accrued once per local day after the set hour, and
// further calls that day pass over it.
void Service::RunAccrual(const Context& ctx) const {
  for (const std::string& id : store::MarinasWithMandates(ctx, *d_.db)) {
    store::MarinaScope scope;
    try {
      scope = store::SystemMarinaScope(ctx, *d_.db, id);
    } catch (const Error&) {
      // A marina whose scope cannot be loaded is skipped so that the others still accrue.
      continue;
    }
    const Time now = Now();
    auto zone = Location(ctx, *d_.db, scope);
    // A marina without a known zone is timed by UTC.
    const calendar::CivilTime local =
        zone ? zone->ToCivil(now) : calendar::Location::UTC().ToCivil(now);
    if (local.hour < kAccrualHour) continue;
    const calendar::Date today = calendar::In(now, zone.get());
    {
      // The lock covers only the lookup in accrued_ and is released before the database work,
      // which may take long.
      std::lock_guard<std::mutex> lock(mu_);
      if (auto it = accrued_.find(id); it != accrued_.end() && it->second == today) continue;
    }
    try {
      AccrueMarina(ctx, scope, audit::SystemActor());
      std::lock_guard<std::mutex> lock(mu_);
      // Marked only after success, so a marina that failed is tried again on the next call.
      accrued_[id] = today;
    } catch (const Error& e) {
      d_.log.Warn("mandates.accrue", {{"marina_id", id}, {"error", std::string(e.what())}});
    }
  }
}

// --- Statement.

Statement Service::StatementTx(const Context& ctx, store::Runner& tx,
                               const store::MarinaScope& scope, std::string_view mandate_id,
                               calendar::Date from, calendar::Date to) const {
  // Recomputes the revenue from the sold allocations, so the totals do not depend on when the last
  // accrual ran. The amounts inside s.Mandate, by contrast, are the accrued ones.
  store::ManagementMandate m = store::GetMandate(ctx, tx, scope, mandate_id);
  // An open start or end falls back to the mandate's own. The order is checked afterwards, so a
  // start given alone after the mandate's end is refused too.
  if (from.IsZero()) from = m.from_on;
  if (to.IsZero()) to = m.to_on;
  if (to < from) throw auth::MakeValidationError("to", "before_from");
  Statement s;
  s.Mandate = MandateViews(ctx, tx, scope, {m}).front();
  s.From = from;
  s.To = to;
  const calendar::Date lo = std::max(from, m.from_on);
  const calendar::Date hi = std::min(to, m.to_on);
  std::vector<store::SoldAllocation> sold;
  // A period wholly outside the mandate skips the query and gives a statement without lines.
  if (lo <= hi) sold = store::SoldAllocationsOn(ctx, tx, scope, s.Mandate.BerthID, lo, hi);
  for (const RevenueLine& l : RevenueLines(m, sold, from, to)) {
    StatementLine line;
    line.AllocationID = l.Sold.allocation_id;
    line.ContractID = l.Sold.contract_id;
    line.ContractKind = l.Sold.contract_kind;
    line.ContractTerm = l.Sold.term;
    line.ContractStatus = l.Sold.contract_stat;
    line.ContractCode = ContractCode(l.Sold.contract_kind, l.Sold.contract_year,
                                     l.Sold.contract_no);
    line.FirstNight = l.First;
    line.LastNight = l.Last;
    line.Nights = l.Nights;
    line.RevenueCents = l.Revenue;
    line.OwnerShareCents = l.OwnerShare;
    s.RevenueCents = AddCents(s.RevenueCents, l.Revenue);
    s.OwnerShareCents = AddCents(s.OwnerShareCents, l.OwnerShare);
    s.Lines.push_back(std::move(line));
  }
  // What is missing between the owner's share and the guaranteed minimum. With 50000 guaranteed
  // and a share of 42000 it is 8000; with a share of 60000 it is 0, not negative.
  s.GuaranteedTopUpCents = std::max<int64_t>(0, m.min_guaranteed_cents - s.OwnerShareCents);
  return s;
}

Statement Service::MandateStatement(const Context& ctx, const Principal& p,
                                    std::string_view marina_id, std::string_view mandate_id,
                                    calendar::Date from, calendar::Date to) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, &p, marina_id, auth::Permission::kRightsManage);
  // One read transaction, so the mandate, its accrued sums and the sold nights come from the same
  // transaction.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return StatementTx(c, tx, scope, mandate_id, from, to);
  });
}

}  // namespace vorlo::rights
