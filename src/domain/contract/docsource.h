// The contract service's document data source: contract documents of every term and charter
// contracts (subject "contract") and the instalment letters (subject an instalment).
#pragma once

#include <memory>

namespace vorlo::docs {
class DataSource;
}

namespace vorlo::contract {

class Service;

// Reads through the runner the document service hands in; `svc` must outlive it.
std::shared_ptr<const docs::DataSource> NewDocumentSource(const Service* svc);

}  // namespace vorlo::contract
