// The CSV import of deadlines ("deadlines"): one open deadline per row, of any kind, for a
// customer named by fiscal code and a vessel named by registration (either, both or neither).
// Registered with the import registry by the wiring.
#pragma once

#include <memory>

#include "csvimport/registry.h"

namespace vorlo::clock {
class Clock;
}

namespace vorlo::deadline {

// The handler; `clock` stamps the rows it writes and must outlive it.
std::shared_ptr<csvimport::EntityHandler> ImportHandler(const clock::Clock& clock);

}  // namespace vorlo::deadline
