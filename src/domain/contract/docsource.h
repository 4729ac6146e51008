// The contract service's document data source: contract documents of every term and charter
// contracts (subject "contract") and the instalment letters (subject an instalment).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "store/db/types.h"

namespace vorlo::docs {
class DataSource;
}

namespace vorlo::contract {

class Service;

// The "price" object of a document from a stored price snapshot: the given total and deposit,
// the snapshot's net, VAT and lines (also written to `lines`), and its adjustments when
// `adjustments` is set, else none. A line is described by the name `item_names` holds for its
// item id, else by its item code.
std::string PriceDocJSON(std::string_view snapshot, int64_t total_cents, int64_t deposit_cents,
                         bool adjustments, std::string& lines,
                         const std::map<std::string, std::string>& item_names);

// The printed names of the items a price snapshot bills, by item id, in `locale` (else in
// Italian); items that cannot be read or have no name are left out.
std::map<std::string, std::string> ItemNamesOf(const Context& ctx, store::Runner& runner,
                                               const store::MarinaScope& scope,
                                               std::string_view snapshot,
                                               std::string_view locale);

// The reference a customer quotes when paying an instalment: the contract's code and the
// instalment's number ("ORM-2027-0042-3"), with the plan version between them once the plan
// was replaced ("ORM-2027-0042-V2-3"), so that a reference names one instalment of one plan.
std::string InstallmentReference(std::string_view contract_code, int64_t plan_version,
                                 int64_t seq);

// The reference a customer quotes when paying an instalment: the contract's code and the
// instalment's number ("ORM-2027-0042-3"), with the plan version between them once the plan
// was replaced ("ORM-2027-0042-V2-3"), so that a reference names one instalment of one plan.
std::string InstallmentReference(std::string_view contract_code, int64_t plan_version,
                                 int64_t seq);

// Reads through the runner the document service hands in; `svc` must outlive it.
std::shared_ptr<const docs::DataSource> NewDocumentSource(const Service* svc);

}  // namespace vorlo::contract
