// How allocations and releases leave the ledger: the stored rows with the resource's code, the
// contract behind the allocation and the nights its holder has released, and the short code a
// contract is shown under beside an allocation. Plain functions; only AllocationsOf reads, and
// only through the runner it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "domain/occupancy/service.h"
#include "store/allocations.h"
#include "store/db/runner.h"
#include "store/db/types.h"
#include "store/occupancy_search.h"
#include "store/releases.h"
#include "store/vessels.h"

namespace vorlo::occupancy {

// The recorded override of a stored allocation: none for no column, "null" or anything that is
// not an object; members that do not decode stay empty.
std::optional<FitOverride> FitOverrideOf(const store::JSON& stored);

// The view of one stored allocation: `released` holds, in list order, the ranges of the active
// releases of `releases` that belong to it.
AllocationView AllocationOf(const store::Allocation& row, std::string resource_code,
                            std::string contract_id, const std::vector<store::Release>& releases);

// The views of the rows, in their order, with the codes of their resources (empty when a
// resource is gone), their contracts (through the contract line) and their active releases.
// No rows read nothing.
std::vector<AllocationView> AllocationsOf(const Context& ctx, store::Runner& runner,
                                          const store::MarinaScope& scope,
                                          const std::vector<store::Allocation>& rows);

// The view of one stored release; its notes show only with `show_notes`.
ReleaseView ReleaseOf(const store::Release& row, std::string resource_code, bool show_notes);

// The display code of a contract of `kind`, "ORM-2025-0042": the prefix ("TRN" transit, "CHR"
// charter, "RIM" storage, "ORM" any other kind), the year and the number, each of at least
// four digits. The contract service prints the same code.
std::string ContractCode(std::string_view kind, int64_t year, int64_t number);

// The brief of a vessel with its effective dimensions; the draft only when above 0.
VesselBrief VesselBriefOf(const store::Vessel& v);
// The brief of the allocation's contract; none without one.
std::optional<ContractBrief> ContractBriefOf(const store::DayAllocation& a);

}  // namespace vorlo::occupancy
