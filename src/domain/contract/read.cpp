// The read side of contracts: the detail of one contract and the paged lists of contracts and
// transits with their summary rows. Permission questions go through the service's own handle.
#include <fmt/format.h>

#include <set>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/auth/principal.h"
#include "domain/contract/lineshares.h"
#include "domain/contract/service.h"
#include "domain/customer/codes.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/renewals.h"
#include "store/search.h"

namespace vorlo::contract {

namespace {

// Answers contract reads for one marina: the public calls authorize the principal first, and the
// scope this yields goes into the store reads that follow. The detail path starts from one
// contract row and gathers what hangs on it, while the list path loads one page of rows and then
// fetches vessels, customers, allocations and presences in batches, joined in memory by id. Both
// paths leave customer names blank for callers without the customer read permission. ReadDetail
// does no authorization of its own, so its caller must bring a scope that already passed it.
constexpr int64_t kDefaultListLimit = 50;
constexpr int64_t kMaxListLimit = 200;

}  // namespace

int64_t SearchNumber(std::string_view search) {
  std::string_view s = TrimSpace(search);
  // Walks back from the end, so "A-2024-0042" gives 42, while "42a" gives 0 because its last
  // character is no digit.
  size_t start = s.size();
  while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9') --start;
  if (start == s.size()) return 0;
  int64_t n = 0;
  for (size_t i = start; i < s.size(); ++i) {
    // A digit run too long for int64_t gives 0, the same as no number, instead of a wrapped value
    // that could match another contract.
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, s[i] - '0', &n)) return 0;
  }
  return n;
}

bool Service::Allowed(const Context& /*ctx*/, const auth::Principal* p,
                      const store::MarinaScope& scope, auth::Permission perm) const {
  return auth::Can(p, scope.OrgID(), scope.ID(), perm);
}

std::map<std::string, Party> Service::Parties(const Context& ctx, store::Runner& runner,
                                              const store::MarinaScope& scope, bool names,
                                              const std::vector<std::string>& ids) const {
  // The set removes repeats, so a contract billed to its own customer asks for that id once.
  std::set<std::string> wanted;
  for (const std::string& id : ids) {
    // Ids that fail the check never reach the query; callers then find no entry and fall back to
    // the bare id.
    if (store::ValidID(id)) wanted.insert(id);
  }
  std::map<std::string, Party> out;
  // Without the names every party is its id alone, which the callers give a missing one too.
  if (wanted.empty() || !names) return out;
  for (const store::Customer& c : store::CustomerNamesByIDs(
           ctx, runner, scope, std::vector<std::string>(wanted.begin(), wanted.end()))) {
    out[c.id] = Party{c.id, customer::DisplayName(c)};
  }
  return out;
}

Detail Service::GetContract(const Context& ctx, const auth::Principal* p,
                            std::string_view marina_id, std::string_view contract_id) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  return ReadDetail(ctx, *d_.db, scope, p, contract_id);
}

Detail Service::ReadDetail(const Context& ctx, store::Runner& runner,
                           const store::MarinaScope& scope, const auth::Principal* p,
                           std::string_view contract_id) const {
  Detail d;
  try {
    d.row = store::GetContract(ctx, runner, scope, contract_id);
  } catch (const Error& err) {
    // Only the store's not-found is translated; other errors keep their identity for the caller.
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  const store::Contract& c = d.row;
  std::vector<store::ContractLine> lines = store::LinesOfContracts(ctx, runner, scope, {c.id});
  d.allocations = ContractAllocs(ctx, runner, scope, c.id);
  std::vector<std::string> alloc_ids;
  for (const store::Allocation& a : d.allocations) alloc_ids.push_back(a.id);
  d.releases = store::ReleasesOfAllocations(ctx, runner, scope, alloc_ids);
  d.presences = store::PresencesOfContracts(ctx, runner, scope, {c.id});
  d.vessel = store::GetVessel(ctx, runner, scope, c.vessel_id);
  // One permission governs both the notes and the customer names, so this flag is also what
  // Parties gets below.
  d.show_notes = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
  std::map<std::string, Party> parties =
      Parties(ctx, runner, scope, d.show_notes, {c.customer_id, c.billing_customer_id});

  // Ids come from lines, allocations and releases alike, because a contract may have been moved
  // and its releases or older allocations can name resources that its lines do not. Repeats are
  // not removed here.
  std::vector<std::string> resource_ids;
  for (const store::ContractLine& l : lines) {
    if (!l.resource_id.empty()) resource_ids.push_back(l.resource_id);
  }
  for (const store::Allocation& a : d.allocations) resource_ids.push_back(a.resource_id);
  for (const store::Release& r : d.releases) resource_ids.push_back(r.resource_id);
  d.resources = store::ResourceRefs(ctx, runner, scope, resource_ids);

  d.code = Code(c);
  d.snapshot = DecodeSnapshot(c.price_snapshot.bytes());
  // Without a decoded snapshot the breakdown is null, and the shares must be worked out from the
  // lines and the total alone.
  d.lines = WithLineShares(lines, d.snapshot ? &d.snapshot->breakdown : nullptr, c.total_cents);
  // Three outcomes: no id gives no party, a known id gives id and name, and an id without an entry
  // gives the id with an empty name, so the view still shows that a customer is set.
  auto party = [&](const std::string& id) -> std::optional<Party> {
    if (id.empty()) return std::nullopt;
    auto it = parties.find(id);
    return it != parties.end() ? it->second : Party{id, ""};
  };
  d.customer = party(c.customer_id);
  d.billing_customer = party(c.billing_customer_id);
  d.hold_expires_at = HoldExpiry(d.allocations);
  d.show_ref = Allowed(ctx, p, scope, auth::Permission::kContractsWrite) ||
               Allowed(ctx, p, scope, auth::Permission::kTransitsDesk);

  // From here on the reads are extras: an Error in one leaves its field empty and the rest of the
  // detail is still returned.
  try {
    d.presence_state = store::GetVesselPresence(ctx, runner, scope, c.vessel_id).state;
  } catch (const Error&) {
  }
  if (c.kind == "charter") {
    try {
      d.charter = store::GetCharterContract(ctx, runner, scope, c.id);
      // The fleet lookup has its own try so that a failure there costs only the name and keeps the
      // charter already read.
      try {
        d.fleet_name = store::GetCharterFleet(ctx, runner, scope, d.charter->fleet_id).name;
      } catch (const Error&) {
      }
    } catch (const Error&) {
      d.charter.reset();
    }
  }
  try {
    auto open = store::OpenProposalOfSource(ctx, runner, scope, c.id);
    // An open proposal to renew this contract wins; only without one is the proposal that created
    // this contract as a successor used.
    if (open) {
      d.renewal_proposal_id = open->id;
    } else if (auto succ = store::ProposalOfSuccessor(ctx, runner, scope, c.id)) {
      d.renewal_proposal_id = succ->id;
    }
  } catch (const Error&) {
    try {
      // When the lookups above fail, the successor side is tried once more on its own, so an error
      // on the source side does not hide it.
      if (auto succ = store::ProposalOfSuccessor(ctx, runner, scope, c.id)) {
        d.renewal_proposal_id = succ->id;
      }
    } catch (const Error&) {
    }
  }
  try {
    if (auto s = store::SignedSuccessorOf(ctx, runner, scope, c.id)) d.successor_id = s->id;
  } catch (const Error&) {
  }
  return d;
}

SummaryPage Service::ListContracts(const Context& ctx, const auth::Principal* p,
                                   std::string_view marina_id, std::string_view cursor,
                                   int64_t limit, ListFilter f) const {
  // Transits have their own listing, so asking for them here is a validation error, while an empty
  // kind means moorings.
  if (f.kind == "transit") throw auth::MakeValidationError("kind", "invalid");
  if (f.kind.empty()) f.kind = "mooring";
  return List(ctx, p, marina_id, cursor, limit, f);
}

SummaryPage Service::ListTransits(const Context& ctx, const auth::Principal* p,
                                  std::string_view marina_id, std::string_view cursor,
                                  int64_t limit, ListFilter f) const {
  // Overwrites whatever kind the caller sent.
  f.kind = "transit";
  return List(ctx, p, marina_id, cursor, limit, f);
}

SummaryPage Service::List(const Context& ctx, const auth::Principal* p,
                          std::string_view marina_id, std::string_view cursor, int64_t limit,
                          const ListFilter& f) const {
  store::MarinaScope scope =
      auth::Authorize(ctx, *d_.db, p, marina_id, auth::Permission::kContractsRead);
  // Out-of-range limits are adjusted, not refused: 0 or -5 becomes 50, and 500 becomes 200.
  if (limit <= 0) limit = kDefaultListLimit;
  if (limit > kMaxListLimit) limit = kMaxListLimit;
  store::ContractFilter sf;
  sf.kind = f.kind;
  sf.status = f.status;
  sf.term = f.term;
  sf.customer_id = f.customer_id;
  sf.vessel_id = f.vessel_id;
  sf.active_on = f.active_on;
  sf.arrival_from = f.arrival_from;
  sf.arrival_to = f.arrival_to;
  std::string_view trimmed = TrimSpace(f.search);
  // A search of blanks alone sets neither field and so does not filter. Otherwise the folded text
  // and the trailing number are both handed over: "Berth 42" also gives the number 42.
  if (!trimmed.empty()) {
    sf.search = store::FoldText(trimmed);
    sf.number = SearchNumber(trimmed);
  }
  store::Runner& runner = *d_.db;
  store::Page<store::Contract> page;
  try {
    page = store::ListContracts(ctx, runner, scope, limit, sf, cursor);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  SummaryPage out;
  out.next_cursor = page.next_cursor;
  // The cursor is copied before this return, and an empty page skips the batch reads.
  if (page.items.empty()) return out;

  std::vector<std::string> ids, vessel_ids, customer_ids;
  for (const store::Contract& c : page.items) {
    ids.push_back(c.id);
    vessel_ids.push_back(c.vessel_id);
    if (!c.customer_id.empty()) customer_ids.push_back(c.customer_id);
  }
  std::map<std::string, store::Vessel> vessels;
  for (store::Vessel& v : store::VesselsByIDs(ctx, runner, scope, vessel_ids)) {
    // The key is taken before the move assignment runs, so v.id is still intact here.
    vessels[v.id] = std::move(v);
  }
  bool names = Allowed(ctx, p, scope, auth::Permission::kCustomersRead);
  std::map<std::string, Party> parties = Parties(ctx, runner, scope, names, customer_ids);
  std::map<std::string, std::vector<store::Allocation>> allocs;
  std::vector<std::pair<std::string, std::string>> resources;
  for (store::ContractAllocation& ca : store::AllocationsOfContracts(ctx, runner, scope, ids)) {
    // Type and id must be copied before the next line moves the allocation away.
    resources.emplace_back(ca.allocation.resource_type, ca.allocation.resource_id);
    allocs[ca.contract_id].push_back(std::move(ca.allocation));
  }
  std::map<std::string, store::ResourceRef> refs =
      store::TypedResourceRefs(ctx, runner, scope, resources);
  std::map<std::string, store::VesselPresence> presences =
      store::VesselPresences(ctx, runner, scope, vessel_ids);

  out.items.reserve(page.items.size());
  for (store::Contract& c : page.items) {
    Summary s;
    s.code = Code(c);
    if (auto it = vessels.find(c.vessel_id); it != vessels.end()) s.vessel = it->second;
    if (!c.customer_id.empty()) {
      auto it = parties.find(c.customer_id);
      s.customer = it != parties.end() ? it->second : Party{c.customer_id, ""};
    }
    // A contract without allocations gets an empty list from operator[], which gives a zero hold
    // expiry and no resources.
    const std::vector<store::Allocation>& mine = allocs[c.id];
    s.hold_expires_at = HoldExpiry(mine);
    if (auto it = presences.find(c.vessel_id); it != presences.end()) {
      s.presence_state = it->second.state;
    }
    std::set<std::string> seen;
    for (const store::Allocation& a : mine) {
      // Lists each resource once, in allocation order: active allocations on A, B and A give A, B.
      // The status test comes first, so an inactive allocation does not mark its resource as seen.
      if (a.status != "active" || !seen.insert(a.resource_id).second) continue;
      auto it = refs.find(a.resource_id);
      // A resource without a reference is still listed, built from the allocation's own type, id
      // and map.
      s.resources.push_back(it != refs.end()
                                ? it->second
                                : store::ResourceRef{a.resource_type, a.resource_id, "", a.map_id});
    }
    // The row is moved last because the lookups above still read its ids.
    s.row = std::move(c);
    out.items.push_back(std::move(s));
  }
  return out;
}

}  // namespace vorlo::contract
