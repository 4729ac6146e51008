// The contract service's document data source: contract documents of every term and charter
// contracts (subject "contract") and the instalment letters (subject an instalment).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorlo::docs {
class DataSource;
}

namespace vorlo::contract {

class Service;

// The "price" object of a document from a stored price snapshot: the given total and deposit,
// the snapshot's net, VAT and lines (also written to `lines`), and its adjustments when
// `adjustments` is set, else none.
std::string PriceDocJSON(std::string_view snapshot, int64_t total_cents, int64_t deposit_cents,
                         bool adjustments, std::string& lines);

// Reads through the runner the document service hands in; `svc` must outlive it.
std::shared_ptr<const docs::DataSource> NewDocumentSource(const Service* svc);

}  // namespace vorlo::contract
