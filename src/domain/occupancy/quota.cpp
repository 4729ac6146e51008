// Online and external quotas: a stay sold on those channels takes one unit of every quota group
// of its resource for each of its nights, recorded per contract so that a cancelled or shortened
// stay gives back exactly its own nights. The unit itself is taken by the store's conditional
// increment, so concurrent stays can never both take the last unit of a night.
#include "domain/occupancy/quota.h"

#include <algorithm>
#include <vector>

#include "clock/clock.h"
#include "domain/auth/errors.h"
#include "domain/occupancy/engine/solver.h"
#include "domain/occupancy/errors.h"
#include "domain/occupancy/service.h"
#include "store/db/errors.h"

namespace vorlo::occupancy {
namespace {

constexpr int64_t kMaxScopedNights = 400;

// Only the public booking search calls it; another channel is a mistake of its caller.
constexpr std::string_view kScopedChannelMessage =
    "occupancy: SearchScoped needs channel online or external";

}  // namespace

std::optional<int64_t> QuotaCapacity(const store::QuotaGroup& g) {
  if (g.kind == "count") return std::clamp<int64_t>(g.value, 0, kMaxQuotaCount);
  if (g.kind == "percent") {
    int64_t percent = std::clamp<int64_t>(g.value, 0, kMaxQuotaPercent);
    // Member berths are counted rows, far below the range where the product could overflow;
    // the cap keeps it so for any stored value.
    int64_t berths = std::clamp<int64_t>(g.member_berths, 0, INT64_MAX / kMaxQuotaPercent);
    return berths * percent / 100;
  }
  return std::nullopt;
}

bool QuotaChannel(std::string_view channel) {
  return channel == "online" || channel == "external";
}

std::set<std::string> FullQuotaGroups(const Context& ctx, store::Runner& runner,
                                      const store::MarinaScope& scope, calendar::Date first,
                                      calendar::Date last) {
  std::set<std::string> full;
  std::vector<std::string> limited;
  for (const store::QuotaGroup& g : store::QuotaGroups(ctx, runner, scope)) {
    std::optional<int64_t> cap = QuotaCapacity(g);
    if (!cap) continue;
    if (*cap == 0) {
      full.insert(g.id);
    } else {
      limited.push_back(g.id);
    }
  }
  if (limited.empty() || last < first) return full;
  for (const store::OnlineQuotaUsage& u :
       store::QuotaUsage(ctx, runner, scope, limited, first, last)) {
    if (u.used >= u.cap) full.insert(u.group_id);
  }
  return full;
}

void Service::ClaimQuotaTx(const Context& ctx, store::Runner& tx,
                           const store::MarinaScope& scope, std::string_view contract_id,
                           std::string_view resource_type, std::string_view resource_id,
                           calendar::Date first, calendar::Date last,
                           std::string_view channel) const {
  if (!QuotaChannel(channel) || last < first) return;
  // A claim row names its contract; a malformed id would only fail on the claim's insert after
  // the unit was taken, so it is refused before anything is read or written.
  if (!store::ValidID(contract_id)) throw Error(store::kErrNotFound);
  std::vector<store::QuotaGroup> groups =
      store::QuotaGroupsOfResource(ctx, tx, scope, resource_type, resource_id);
  if (groups.empty()) return;
  Time now = NowUTC();
  for (const store::QuotaGroup& g : groups) {
    std::optional<int64_t> cap = QuotaCapacity(g);
    if (!cap) continue;
    for (calendar::Date night = first; night <= last; night = night.AddDays(1)) {
      if (!store::ClaimQuotaNight(ctx, tx, scope, contract_id, g.id, night, *cap, now)) {
        throw Error(kErrOnlineQuotaExhausted);
      }
    }
  }
}

void Service::ReleaseQuotaTx(const Context& ctx, store::Runner& tx,
                             const store::MarinaScope& scope, std::string_view contract_id,
                             std::optional<calendar::Date> from) const {
  std::vector<store::OnlineQuotaClaim> claims =
      store::QuotaClaimsOf(ctx, tx, scope, contract_id, from);
  if (claims.empty()) return;
  store::ReleaseQuotaClaims(ctx, tx, scope, claims, NowUTC());
}

void Service::ReleaseQuotaNightsTx(const Context& ctx, store::Runner& tx,
                                   const store::MarinaScope& scope,
                                   std::string_view contract_id, calendar::Date night) const {
  std::vector<store::OnlineQuotaClaim> claims =
      store::QuotaClaimsOf(ctx, tx, scope, contract_id);
  std::erase_if(claims, [&](const store::OnlineQuotaClaim& c) { return !(c.night < night); });
  if (claims.empty()) return;
  store::ReleaseQuotaClaims(ctx, tx, scope, claims, NowUTC());
}

SearchResult Service::SearchScoped(const Context& ctx, const store::MarinaScope& scope,
                                   SearchInput in) const {
  if (!QuotaChannel(in.channel)) throw Error(std::string(kScopedChannelMessage));
  if (in.purpose.empty()) in.purpose = "transit";
  auth::ValidationError v;
  if (in.purpose != "transit") v.Add("purpose", "invalid");
  if (in.departure <= in.arrival) {
    v.Add("departure", "before_arrival");
  } else if (engine::Nights(in.arrival, in.departure.AddDays(-1)) > kMaxScopedNights) {
    v.Add("departure", "too_long");
  }
  if (in.vessel_id.empty() && !in.vessel) v.Add("vessel_id", "required");
  v.ThrowIfAny();
  // Places whose holders are away are offered only at the desk, and land is never sold online.
  in.consider_out = false;
  in.resource_types = {"berth", "dynamic_area"};
  return SearchIn(ctx, scope, in);
}

}  // namespace vorlo::occupancy
