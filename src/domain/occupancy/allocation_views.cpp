/*
 * Turns stored allocations, releases, contracts and vessels into the views and briefs shown to
 * callers. AllocationsOf collects the ids of all its rows, makes three store reads for the whole
 * list, and then lets AllocationOf join the results to each row in memory. The other functions
 * work from their arguments alone and keep no state, so they can be called in any order.
 */
#include "domain/occupancy/allocation_views.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "store/occupancy_reads.h"

namespace vorlo::occupancy {
namespace {

// The text member `name` of `obj`; empty when missing or of another kind.
std::string ViewsTextMember(const nlohmann::ordered_json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::optional<FitOverride> FitOverrideOf(const store::JSON& stored) {
  if (stored.empty()) return std::nullopt;
  nlohmann::ordered_json doc;
  try {
    doc = json::Parse(stored.bytes());
  } catch (const Error&) {
    // Text that does not parse counts as no override, so one damaged value cannot fail a whole
    // listing.
    return std::nullopt;
  }
  // A stored override is always an object; "null" and other values mean none was given.
  if (!doc.is_object()) return std::nullopt;
  FitOverride out;
  out.user_id = ViewsTextMember(doc, "user_id");
  out.api_key_id = ViewsTextMember(doc, "api_key_id");
  out.reason = ViewsTextMember(doc, "reason");
  if (auto it = doc.find("codes"); it != doc.end() && it->is_array()) {
    for (const auto& code : *it) {
      // Elements that are not strings are skipped one by one: ["a", 3, "b"] gives a and b.
      if (code.is_string()) out.codes.push_back(code.get<std::string>());
    }
  }
  return out;
}

AllocationView AllocationOf(const store::Allocation& row, std::string resource_code,
                            std::string contract_id, const std::vector<store::Release>& releases) {
  AllocationView v;
  v.row = row;
  v.resource_code = std::move(resource_code);
  v.contract_id = std::move(contract_id);
  for (const store::Release& r : releases) {
    // The filter by id is essential, since AllocationsOf passes the releases of all its rows to
    // every call.
    if (r.allocation_id == row.id && r.status == "active") {
      v.released.push_back({r.from_night, r.to_night});
    }
  }
  return v;
}

std::vector<AllocationView> AllocationsOf(const Context& ctx, store::Runner& runner,
                                          const store::MarinaScope& scope,
                                          const std::vector<store::Allocation>& rows) {
  std::vector<AllocationView> out;
  if (rows.empty()) return out;
  std::vector<std::string> ids, resources;
  for (const store::Allocation& a : rows) {
    ids.push_back(a.id);
    resources.push_back(a.resource_id);
  }
  // Reading once per list keeps the number of reads at three however many rows there are. Two
  // allocations on one resource put its id in the list twice.
  auto refs = store::ResourceRefs(ctx, runner, scope, resources);
  auto contracts = store::ContractsOfAllocations(ctx, runner, scope, ids);
  std::vector<store::Release> releases = store::ActiveReleasesOf(ctx, runner, scope, ids);
  out.reserve(rows.size());
  for (const store::Allocation& a : rows) {
    std::string code, contract;
    if (auto it = refs.find(a.resource_id); it != refs.end()) code = it->second.code;
    if (auto it = contracts.find(a.id); it != contracts.end()) contract = it->second;
    out.push_back(AllocationOf(a, std::move(code), std::move(contract), releases));
  }
  return out;
}

// The row goes in whole, notes included; show_notes is only a flag, so code that outputs the view
// has to honour it.
ReleaseView ReleaseOf(const store::Release& row, std::string resource_code, bool show_notes) {
  return ReleaseView{row, std::move(resource_code), show_notes};
}

std::string ContractCode(std::string_view kind, int64_t year, int64_t number) {
  // The kind is matched exactly, and anything unknown falls through to ORM.
  std::string_view prefix = kind == "transit"   ? "TRN"
                            : kind == "charter" ? "CHR"
                            : kind == "storage" ? "RIM"
                                                : "ORM";
  return fmt::format("{}-{:04d}-{:04d}", prefix, year, number);
}

VesselBrief VesselBriefOf(const store::Vessel& v) {
  // The dimensions come from the fit values VesselOf works out, not straight from the row's
  // columns.
  VesselInfo info = VesselOf(v, std::nullopt);
  VesselBrief b{v.id, v.name, info.fit.loa, info.fit.beam, v.hull_type, std::nullopt};
  if (info.fit.draft && *info.fit.draft > 0) b.draft_cm = *info.fit.draft;
  return b;
}

std::optional<ContractBrief> ContractBriefOf(const store::DayAllocation& a) {
  // Returning early also avoids building a code from contract fields that do not belong to any
  // contract.
  if (a.contract_id.empty()) return std::nullopt;
  return ContractBrief{a.contract_id,
                       ContractCode(a.contract_kind, a.contract_year, a.contract_number),
                       a.contract_kind, a.contract_status, a.contract_term};
}

}  // namespace vorlo::occupancy
