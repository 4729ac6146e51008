// The CSV import of customers with their boats ("customers_vessels"): one row per customer and
// boat, customers keyed in the file by fiscal code, VAT number or row, every new boat owned
// whole by its row's customer. Registered with the import registry by the wiring.
#pragma once

#include <memory>

#include "csvimport/registry.h"

namespace vorlo::customer {

class Service;

// The handler over `customers` (its rules and its clock), which must outlive it.
std::shared_ptr<csvimport::EntityHandler> ImportHandler(const Service& customers);

}  // namespace vorlo::customer
