// The online quotas of berth groups: the listing, their change with the re-cap of the nights to
// come, and the cap and use per night over a period.
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "base/json.h"
#include "calendar/location.h"
#include "domain/onlineconf/onlineconf.h"
#include "store/berth_groups.h"
#include "store/organizations.h"

namespace vorlo::onlineconf {

namespace {

// The group's name document as far as it reads; a malformed one leaves the rest empty.
LongText GroupName(const store::JSON& doc) {
  LongText out;
  try {
    // A parse failure is swallowed below, so one bad name cannot fail the listing of all groups.
    nlohmann::ordered_json j = json::Parse(doc.bytes());
    if (!j.is_object()) return out;
    // The languages are read apart from each other: {"it":5,"en":"Pier"} leaves the Italian name
    // empty and still gives "Pier".
    if (auto it = j.find("it"); it != j.end() && it->is_string()) out.it = it->get<std::string>();
    if (auto en = j.find("en"); en != j.end() && en->is_string()) out.en = en->get<std::string>();
  } catch (const Error&) {
  }
  return out;
}

bool ValidQuotaKind(std::string_view k) { return k == "none" || k == "count" || k == "percent"; }

}  // namespace

// The cap in berths, or -1 when the kind sets none. The percentage is rounded down: 50 percent of
// 5 berths gives 250 / 100 = 2. A small share can therefore reach 0, which is a real cap and
// differs from -1.
int64_t QuotaCap(std::string_view kind, int64_t value, int64_t member_berths) {
  if (kind == "count") return value;
  if (kind == "percent") return value * member_berths / 100;
  return -1;
}

// Joins three reads by group id and keeps the order of the group list. The runner is a parameter
// so that UpdateQuotas can read inside its own transaction.
std::vector<Quota> Service::ListQuotas(const Context& ctx, store::Runner& runner,
                                       const store::MarinaScope& scope) const {
  std::vector<store::BerthGroup> groups = store::ListBerthGroups(ctx, runner, scope);
  std::map<std::string, int64_t> berths = store::ActiveMemberBerths(ctx, runner, scope);
  std::set<std::string> with_areas = store::GroupsWithAreas(ctx, runner, scope);
  std::vector<Quota> out;
  out.reserve(groups.size());
  for (const store::BerthGroup& g : groups) {
    Quota q;
    q.group_id = g.id;
    q.group_code = g.code;
    q.group_name = GroupName(g.name);
    // An empty stored kind is read as "none", so callers need to test for one word only.
    q.kind = g.online_quota_kind.empty() ? "none" : g.online_quota_kind;
    q.value = g.online_quota_value;
    if (auto it = berths.find(g.id); it != berths.end()) q.member_berths = it->second;
    q.has_areas = with_areas.count(g.id) > 0;
    out.push_back(std::move(q));
  }
  return out;
}

std::vector<Quota> Service::Quotas(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id) const {
  // Authorization comes before the read and supplies the scope that the queries run under.
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kHarborConfigure);
  return ListQuotas(ctx, *d_.db, scope);
}

std::vector<Quota> Service::UpdateQuotas(const Context& ctx, const auth::Principal* p,
                                         std::string_view marina_id,
                                         const std::vector<QuotaSet>& items) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kHarborConfigure);
  // Checks, writes and the audit entry share one transaction, so a failure at any item leaves no
  // quota changed.
  return d_.db->RunInTx(ctx, [&](const Context& cx, store::Tx& tx) {
    std::vector<Quota> before = ListQuotas(cx, tx, scope);
    std::map<std::string, const Quota*> by_id;
    // The map points into the list above, which must stay unchanged while the map is in use.
    for (const Quota& q : before) by_id[q.group_id] = &q;

    auth::ValidationError errs;
    std::set<std::string> named;
    for (const QuotaSet& item : items) {
      auto found = by_id.find(item.group_id);
      // Recorded before the checks, so a repeat is noticed even when the first item was invalid.
      // An unknown group named twice is reported as unknown both times.
      bool repeated = !named.insert(item.group_id).second;
      if (found == by_id.end()) {
        errs.Add("items.group_id", "unknown");
      } else if (repeated) {
        errs.Add("items.group_id", "duplicate");
      } else if (!ValidQuotaKind(item.kind)) {
        errs.Add("items.kind", "invalid");
      } else if (item.value < 0 || item.value > (item.kind == "percent" ? 100 : 100000)) {
        errs.Add("items.value", "out_of_range");
      } else if (item.kind == "percent" && found->second->has_areas) {
        // A percentage is taken of the member berths alone, so it is refused for a group that also
        // has areas.
        errs.Add("items.kind", "percent_with_areas");
      }
    }
    // Throws before the first write, with the errors of all items together.
    errs.ThrowIfAny();
    if (items.empty()) return before;

    store::Marina marina = store::GetMarina(cx, tx, scope);
    std::shared_ptr<const calendar::Location> zone = calendar::LoadLocation(marina.timezone);
    Time now = Now();
    // Today is the date in the marina's own time zone. At 23:30 UTC on 14 June it is already 15
    // June in Rome, and the nights to re-cap start there.
    calendar::Date today = calendar::In(now, zone.get());
    for (const QuotaSet& item : items) {
      const Quota& q = *by_id.at(item.group_id);
      int64_t stored = item.kind == "none" ? 0 : item.value;
      store::UpdateOnlineQuota(cx, tx, scope, item.group_id, item.kind, stored, now);
      // The berth count comes from the listing read at the start of this transaction; changing a
      // quota does not alter it.
      int64_t cap = QuotaCap(item.kind, item.value, q.member_berths);
      // A cap of 0 is applied like any other. Only -1, from "none", skips the step and leaves the
      // existing nights as they are.
      if (cap >= 0) store::RecapOnlineQuotaUsage(cx, tx, scope, item.group_id, today, cap, now);
    }
    // The entry holds the values as requested, so a "none" sent with 7 is logged with 7 while 0 is
    // stored.
    if (d_.audit != nullptr) {
      json::Writer w;
      w.BeginObject();
      w.Key("items").BeginArray();
      for (const QuotaSet& item : items) {
        w.BeginObject();
        w.Key("group_id").String(item.group_id);
        w.Key("kind").String(item.kind);
        w.Key("value").Int(item.value);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
      d_.audit->Write(cx, tx,
                      audit::InMarina(scope, auth::ActorOf(p), "online_quotas.update",
                                      "online_quotas", scope.ID(), w.Take()));
    }
    // Read again through the transaction, so the answer includes the changes just made.
    return ListQuotas(cx, tx, scope);
  });
}

std::vector<GroupUsage> Service::QuotaUsage(const Context& ctx, const auth::Principal* p,
                                            std::string_view marina_id, calendar::Date from,
                                            calendar::Date to) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kHarborConfigure);
  auth::ValidationError errs;
  if (from.IsZero()) errs.Add("from", "required");
  if (to.IsZero()) errs.Add("to", "required");
  // The ends are compared only when both are given, so a missing date is not also reported as a
  // wrong order.
  if (!from.IsZero() && !to.IsZero()) {
    if (to.Before(from)) {
      errs.Add("to", "before_from");
    } else if (from.DaysUntil(to) + 1 > 92) {
      // Both ends count as nights, hence the + 1: at most 92 nights are allowed.
      errs.Add("to", "range_too_long");
    }
  }
  errs.ThrowIfAny();

  std::vector<Quota> quotas = ListQuotas(ctx, *d_.db, scope);
  std::map<std::pair<std::string, calendar::Date>, store::OnlineQuotaUsage> rows;
  for (store::OnlineQuotaUsage& u : store::OnlineQuotaUsageRange(ctx, *d_.db, scope, from, to)) {
    // The key is copied out first, because the row is moved into the map on the next line.
    auto key = std::make_pair(u.group_id, u.night);
    rows.emplace(std::move(key), std::move(u));
  }
  std::vector<GroupUsage> out;
  const int64_t nights = from.DaysUntil(to) + 1;
  for (const Quota& q : quotas) {
    // Groups without a quota are left out even if they still have stored rows from an earlier one.
    if (q.kind == "none") continue;
    GroupUsage g;
    g.group_id = q.group_id;
    g.nights.reserve(static_cast<size_t>(nights));
    const int64_t current_cap = QuotaCap(q.kind, q.value, q.member_berths);
    for (int64_t i = 0; i < nights; ++i) {
      calendar::Date night = from.AddDays(i);
      auto it = rows.find({q.group_id, night});
      if (it != rows.end()) {
        // A stored row wins over the current quota, so a past night shows the cap kept for it and
        // not today's setting.
        g.nights.push_back(QuotaNight{night, it->second.cap, it->second.used});
      } else {
        // With no stored row nothing is counted as used, and the night shows the cap that the
        // quota gives now.
        g.nights.push_back(QuotaNight{night, current_cap, 0});
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace vorlo::onlineconf
