// The spine every contract operation shares: creation with lines and allocations, the
// conversion of holds, the cancelling and announcing of allocations, the locked read and the
// versioned write of a contract row, and the party and insurance checks of new contracts.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/contract/errors.h"
#include "domain/contract/service.h"
#include "domain/event/outbox.h"
#include "domain/event/payloads.h"
#include "domain/occupancy/resources.h"
#include "domain/occupancy/service.h"
#include "store/customers.h"
#include "store/db/errors.h"
#include "store/numbering.h"
#include "store/occupancy_reads.h"
#include "store/vessels.h"

namespace vorlo::contract {

namespace {

// Called first in the methods below that go to the occupancy service, so a contract service built
// without one throws a readable error before a row is written or the null pointer is used.
void RequireAllocator(const Deps& d) {
  if (d.occupancy == nullptr) throw Error("contract: occupancy service not wired");
}

// Empty when there is no principal or when its kind is not "user", so created_by_user_id and the
// allocation's user_id carry an id only for a user acting directly.
std::string UserOf(const Who& who) {
  if (who.principal && who.principal->kind == "user") return who.principal->user_id;
  return "";
}

}  // namespace

// CodeKind maps the kind to its series here and in CreateTx, where the number is drawn; both must
// use the same mapping or codes would show a series the number was not counted in.
std::string Code(const store::Contract& c) {
  return ContractCode(CodeKind(c.kind), c.year, c.number);
}

// The earliest expiry among the active holds, so the contract lapses with its first hold: expiries
// on 8 and 6 July give 6 July. Holds without an expiry are passed over, and Time{} means that no
// hold with an expiry was found.
Time HoldExpiry(const std::vector<store::Allocation>& allocations) {
  Time best{};
  for (const store::Allocation& a : allocations) {
    if (a.status != "active" || a.kind != "hold" || a.expires_at == Time{}) continue;
    if (best == Time{} || a.expires_at < best) best = a.expires_at;
  }
  return best;
}

// Finds the expired allocations that would have to be made again to restore the contract's nights.
// An allocation that was moved is linked from its successor by moved_from_id, and only the last
// link counts, otherwise the same nights would be requested twice. The result keeps the order of
// the input.
std::vector<store::Allocation> LapsedChainEnds(const std::vector<store::Allocation>& allocations) {
  std::vector<store::Allocation> out;
  for (const store::Allocation& a : allocations) {
    if (a.status != "expired" || a.contract_line_id.empty()) continue;
    bool continued = false;
    for (const store::Allocation& b : allocations) {
      // The successor must start on or before a's last night. If a ends on 4 June and b starts on
      // 5 June, b took over none of a's nights, so a stays an end. The status of b plays no part.
      if (b.id != a.id && b.moved_from_id == a.id && b.first_night <= a.last_night) {
        continued = true;
        break;
      }
    }
    if (!continued) out.push_back(a);
  }
  return out;
}

std::vector<store::Allocation> ContractAllocs(const Context& ctx, store::Runner& runner,
                                              const store::MarinaScope& scope,
                                              std::string_view contract_id) {
  std::vector<store::Allocation> out;
  for (store::ContractAllocation& ca :
       store::AllocationsOfContracts(ctx, runner, scope, {std::string(contract_id)})) {
    out.push_back(std::move(ca.allocation));
  }
  return out;
}

// Reads the row under a lock, then checks the family, then the version. A contract of the wrong
// family is reported as not found, just like an unknown id, and this comes before the version
// check, so a caller of the wrong family learns nothing about the version. An expected version of
// 0 skips that check.
store::Contract LockContract(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                             int64_t expected, std::string_view id, std::string_view family) {
  store::Contract c;
  try {
    c = store::LockContract(ctx, tx, scope, id);
  } catch (const Error& err) {
    if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
    throw;
  }
  // An empty family accepts every kind. Otherwise only "transit" is told apart: "mooring" with a
  // mooring contract compares false with false and passes, "transit" with a mooring compares true
  // with false and is refused.
  if (!family.empty() && (family == "transit") != (c.kind == "transit")) {
    throw Error(auth::kErrNotFound);
  }
  if (expected != 0 && expected != c.version) throw Error(kErrVersionMismatch);
  return c;
}

// Writes the row in two steps. SetContractM4 gets no expected version, so it has to follow
// UpdateContract, which does: when that throws, the second write is not reached. The caller's c
// has its updated_at changed even then.
void UpdateContractTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                      int64_t expected, store::Contract& c, Time now) {
  c.updated_at = now;
  try {
    store::UpdateContract(ctx, tx, scope, expected, c);
  } catch (const Error& err) {
    throw VersionErr(err);
  }
  store::SetContractM4(ctx, tx, scope, c);
}

void CheckParties(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                  std::string_view vessel_id, const std::vector<std::string>& customer_ids) {
  if (!vessel_id.empty()) {
    try {
      store::GetVessel(ctx, runner, scope, vessel_id);
    } catch (const Error& err) {
      if (errors::Is(err, store::kErrNotFound)) throw Error(auth::kErrNotFound);
      throw;
    }
  }
  // The set drops empty ids and duplicates, because the check below compares counts. A customer
  // who is also the billing customer is wanted once and found once; counted twice, the pair would
  // be refused as not found.
  std::set<std::string> wanted;
  for (const std::string& id : customer_ids) {
    if (!id.empty()) wanted.insert(id);
  }
  if (wanted.empty()) return;
  std::vector<std::string> ids(wanted.begin(), wanted.end());
  std::vector<store::Customer> found = store::CustomersByIDs(ctx, runner, scope, ids);
  if (found.size() != wanted.size()) throw Error(auth::kErrNotFound);
}

// Trims the reason in the input itself, so what is stored later is the trimmed text, and returns
// it so that the caller can test a reason made of blanks as empty.
std::string CleanReason(FitOverrideInput& input) {
  input.reason = std::string(TrimSpace(input.reason));
  return input.reason;
}

// Cover that ends on the given day still counts, as only an end before it fails. No vessel, or a
// vessel without a known end of cover, is not insured.
bool InsuranceValid(const Context& ctx, store::Runner& runner, const store::MarinaScope& scope,
                    std::string_view vessel_id, calendar::Date day) {
  if (vessel_id.empty()) return false;
  auto until = store::InsuranceUntil(ctx, runner, scope, {std::string(vessel_id)});
  auto it = until.find(std::string(vessel_id));
  return it != until.end() && !(it->second < day);
}

// Only the policy "block" refuses; any other value lets the contract through with a warning code
// for the caller to pass on. An empty vessel id counts as uninsured and so also throws under
// "block".
std::vector<std::string> CheckInsurance(const Context& ctx, store::Runner& runner,
                                        const store::MarinaScope& scope,
                                        const store::ContractSettings& settings,
                                        std::string_view vessel_id, calendar::Date day) {
  if (InsuranceValid(ctx, runner, scope, vessel_id, day)) return {};
  if (settings.insurance_policy == "block") throw MakeInsuranceError(std::string(vessel_id));
  return {"insurance_missing"};
}

store::Allocation Service::AllocateLine(const Context& ctx, store::Runner& tx,
                                        const store::MarinaScope& scope, const Who& who, Time now,
                                        const LineRequest& req) const {
  RequireAllocator(d_);
  occupancy::NewAllocation n;
  n.contract_line_id = req.line_id;
  n.vessel_id = req.vessel_id;
  n.kind = req.kind;
  n.spec.resource_type = req.seg.resource_type;
  n.spec.resource_id = req.seg.resource_id;
  n.spec.first = req.seg.first;
  n.spec.last = req.seg.last;
  // Only a dynamic area needs a position within the resource. Coordinates or a rotation that were
  // not given are taken as 0.
  if (req.seg.resource_type == kResourceDynamicArea) {
    n.spec.placement = geo::Placement{req.seg.x.value_or(0), req.seg.y.value_or(0),
                                      static_cast<geo::Angle>(req.seg.rotation_dd.value_or(0))};
  }
  n.expires_at = req.expires_at;
  n.fit_override = req.fit_override;
  n.moved_from_id = req.moved;
  n.user_id = UserOf(who);
  n.arrival = req.arrival;
  return d_.occupancy->AllocateTx(ctx, tx, scope, now, std::move(n));
}

// Writes the contract, then its lines, then the allocations, since each refers to the id of the
// one before. An allocation can still be refused at the very end, when the number is drawn and the
// rows are inserted, so the caller must let the error roll the whole transaction back.
Created Service::CreateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                          const NewContract& in) const {
  RequireAllocator(d_);
  if (!in.skip_list_check) CheckListStillActive(ctx, tx, scope, in.priced);
  Time now = Now();
  // The series runs by the year of the marina's current day, not of the start: a contract made in
  // December 2025 for a stay in 2026 takes a 2025 number.
  int year = Today(ctx, tx, scope).Year();
  std::string series(CodeKind(in.kind));

  store::Contract c;
  c.id = store::NewID();
  c.marina_id = scope.ID();
  c.kind = in.kind;
  c.term = in.term;
  c.status = in.status;
  c.customer_id = in.customer_id;
  c.billing_customer_id = in.billing_customer_id;
  c.vessel_id = in.vessel_id;
  c.starts_on = in.starts_on;
  c.ends_on = in.ends_on;
  c.quote_id = in.quote_id;
  c.notes = in.notes;
  c.expected_arrival_time = in.expected_arrival_time;
  c.number = store::NextNumber(ctx, tx, scope, year, series);
  c.year = year;
  c.channel = in.channel.empty() ? "desk" : in.channel;
  if (in.priced != nullptr) {
    c.price_list_id = in.priced->snapshot.resolved.price_list_id;
    c.engine_version = in.priced->snapshot.engine_version;
    c.total_cents = in.priced->snapshot.breakdown.total.value();
    c.deposit_cents = in.priced->snapshot.breakdown.deposit.value();
    c.price_snapshot = store::JSON(in.priced->raw);
  }
  // Has to come after the priced block, which would overwrite it. Only the total changes; the
  // deposit and the snapshot keep the calculated figures.
  if (in.total_override) c.total_cents = *in.total_override;
  c.policy = store::JSON(EncodePolicy(in.policy));
  if (c.status == kStatusActive) {
    c.activated_at = now;
    c.signed_on_paper = true;
  }
  c.created_by_user_id = UserOf(in.who);
  c.version = 1;
  c.created_at = c.updated_at = now;
  try {
    store::InsertContract(ctx, tx, c);
  } catch (const Error& err) {
    throw errors::Wrap("insert contract", err);
  }

  // Lines go in as one batch before any allocation is made, and they carry no nights, so the
  // nights and the moved-from id wait here beside the line id.
  struct Pending {
    std::string line_id;
    Segment seg;
    std::string moved;
  };
  std::vector<store::ContractLine> lines;
  std::vector<Pending> pending;
  // The returned reference points into the vector and is valid only until the next line is added,
  // so callers copy the id at once. Sequence numbers start at 1 and amounts at 0.
  auto add_line = [&](std::string kind, std::string item, std::string rtype, std::string rid,
                      int64_t qty) -> const store::ContractLine& {
    store::ContractLine l;
    l.id = store::NewID();
    l.marina_id = scope.ID();
    l.contract_id = c.id;
    l.seq = static_cast<int64_t>(lines.size()) + 1;
    l.line_kind = std::move(kind);
    l.item_id = std::move(item);
    l.resource_type = std::move(rtype);
    l.resource_id = std::move(rid);
    l.qty_milli = qty;
    l.amount_cents = 0;
    l.created_at = l.updated_at = now;
    lines.push_back(std::move(l));
    return lines.back();
  };
  for (size_t i = 0; i < in.segments.size(); ++i) {
    const Segment& s = in.segments[i];
    const auto& l = add_line("resource", "", s.resource_type, s.resource_id, 1000);
    // moved_from may be shorter than segments; a segment without an entry counts as not moved.
    pending.push_back({l.id, s, i < in.moved_from.size() ? in.moved_from[i] : ""});
  }
  for (const ExtraLine& e : in.extras) {
    const auto& l = add_line("resource", e.item_id, std::string(kResourceLandResource),
                             e.land_resource_id, 1000);
    Segment s;
    s.resource_type = kResourceLandResource;
    s.resource_id = e.land_resource_id;
    s.first = c.starts_on;
    // ends_on is the day of leaving, not a night: a contract from 2025-07-01 to 2026-07-01 keeps
    // the land resource up to the night of 2026-06-30.
    s.last = c.ends_on.AddDays(-1);
    pending.push_back({l.id, s, ""});
  }
  // Service lines occupy nothing, so they get no pending entry and no allocation.
  for (const ServiceRequest& sv : in.services) add_line("service", sv.item_id, "", "", sv.qty_milli);
  try {
    store::InsertContractLines(ctx, tx, lines);
  } catch (const Error& err) {
    throw errors::Wrap("insert contract lines", err);
  }

  Created out;
  for (size_t i = 0; i < pending.size(); ++i) {
    LineRequest req;
    req.line_id = pending[i].line_id;
    // Pending entries keep the order of the segments, with the extras behind them, so the index
    // still fits segment_vessels. Entries past its end use the contract's own vessel.
    req.vessel_id = i < in.segment_vessels.size() ? in.segment_vessels[i] : in.vessel_id;
    req.kind = in.alloc_kind;
    req.seg = pending[i].seg;
    req.expires_at = in.expires_at;
    req.fit_override = in.fit_override;
    req.moved = pending[i].moved;
    req.arrival = i == 0 && in.arrival;
    out.allocations.push_back(AllocateLine(ctx, tx, scope, in.who, now, req));
  }
  out.contract = std::move(c);
  return out;
}

// Keeps live holds by converting them and books lapsed ones anew. The list is taken by value
// because holds found expired are marked in it for LapsedChainEnds; the caller's list keeps the
// old statuses and must be read again if they matter.
Reallocated Service::ConvertOrReallocate(const Context& ctx, store::Runner& tx,
                                         const store::MarinaScope& scope, const Who& who, Time now,
                                         const store::Contract& c,
                                         std::vector<store::Allocation> allocations,
                                         std::string_view kind) const {
  RequireAllocator(d_);
  Reallocated out;
  std::vector<std::string> holds;
  for (store::Allocation& a : allocations) {
    if (a.status != "active" || a.kind != "hold") continue;
    // A hold that expires exactly now has lapsed; one without an expiry does not lapse. It is
    // cancelled first so that its row no longer stands active when the same nights are requested
    // again below.
    if (a.expires_at != Time{} && a.expires_at <= now) {
      d_.occupancy->CancelTx(ctx, tx, scope, a.id, "expired");
      a.status = "expired";
    } else {
      holds.push_back(a.id);
    }
  }
  if (!holds.empty()) {
    d_.occupancy->ConvertTx(ctx, tx, scope, now, holds, kind, Time{});
    out.converted = holds;
  }
  for (const store::Allocation& end : LapsedChainEnds(allocations)) {
    LineRequest req;
    req.line_id = end.contract_line_id;
    req.vessel_id = c.vessel_id;
    req.kind = std::string(kind);
    req.seg.resource_type = end.resource_type;
    req.seg.resource_id = end.resource_id;
    req.seg.x = end.x_cm;
    req.seg.y = end.y_cm;
    req.seg.rotation_dd = end.rotation_dd;
    req.seg.first = end.first_night;
    req.seg.last = end.last_night;
    req.fit_override = end.fit_override.empty()
                           ? std::nullopt
                           : occupancy::DecodeFitOverride(end.fit_override.bytes());
    // The link to the lapsed allocation makes the new one its successor with the same first night,
    // so a later call does not see the old one as a chain end again. If the nights have been taken
    // meanwhile, the allocation throws.
    req.moved = end.id;
    out.allocations.push_back(AllocateLine(ctx, tx, scope, who, now, req));
  }
  return out;
}

// Entries that are not active are skipped, so a contract's whole list can be passed. Without a
// reason the cancelling is silent; with one, each cancelled allocation gets its own event, as map
// and nights can differ between them.
void Service::CancelAllocs(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                           const std::vector<store::Allocation>& allocations,
                           std::string_view status, std::string_view reason) const {
  RequireAllocator(d_);
  for (const store::Allocation& a : allocations) {
    if (a.status != "active") continue;
    d_.occupancy->CancelTx(ctx, tx, scope, a.id, status);
    if (reason.empty()) continue;
    event::OccupancyReleasedData d;
    d.allocation_ids = {a.id};
    d.resource_ids = {a.resource_id};
    d.map_id = a.map_id;
    d.from = a.first_night;
    d.to = a.last_night;
    d.reason = std::string(reason);
    d_.outbox->Write(ctx, tx, scope, "occupancy.released", d);
  }
}

// Announces every allocation it is given, whatever its status, so the caller passes only new ones.
// The events are written through the same runner as the rows, and "to" is the last night, not the
// day of leaving.
void Service::EmitAllocated(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                            const std::vector<store::Allocation>& allocations,
                            std::string_view contract_id) const {
  for (const store::Allocation& a : allocations) {
    event::OccupancyAllocatedData d;
    d.allocation_ids = {a.id};
    d.resource_type = a.resource_type;
    d.resource_ids = {a.resource_id};
    d.map_id = a.map_id;
    d.kind = a.kind;
    d.from = a.first_night;
    d.to = a.last_night;
    d.contract_id = std::string(contract_id);
    d_.outbox->Write(ctx, tx, scope, "occupancy.allocated", d);
  }
}

}  // namespace vorlo::contract
