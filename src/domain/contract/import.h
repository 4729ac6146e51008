// The contract import: running berth contracts brought from a file, one row per instalment,
// grouped into contracts by a reference and created active with the plan the file gives.
#pragma once

#include <memory>

namespace vorlo::csvimport {
class EntityHandler;
}

namespace vorlo::contract {

class Service;

// The handler of entity "contracts"; `svc` must outlive it. Everything it writes is done as
// the system.
std::shared_ptr<csvimport::EntityHandler> ImportHandler(const Service& svc);

}  // namespace vorlo::contract
