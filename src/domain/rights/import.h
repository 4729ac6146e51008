// The CSV import of berth rights ("rights"): one row per holder of a right, the rows of one
// berth code and first night forming one right, created as the office would create it. An
// import can be undone while its rights are untouched. Registered with the import registry by
// the wiring.
#pragma once

#include <memory>

#include "csvimport/registry.h"

namespace vorlo::rights {

class Service;

// The handler over `rights`, which must outlive it.
std::shared_ptr<csvimport::EntityHandler> ImportHandler(const Service& rights);

}  // namespace vorlo::rights
