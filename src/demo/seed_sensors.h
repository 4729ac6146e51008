// What the sensor steps share: the order in which the demo's berths get their sensors and the
// sensor codes made from berth codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/sensor_devices.h"

namespace vorlo::demo {

// At most `n` berths: those of the structure with the most berths (the first to reach that
// number in list order), then the others, each part in list order. Berths without a structure
// never choose one.
std::vector<store::SensorSeedBerth> seedPier(const std::vector<store::SensorSeedBerth>& berths,
                                             size_t n);

// The text in upper case, every run of characters other than A-Z, 0-9, "_" and "-" made one
// "-", cut to 32 characters: "s-a b" gives "S-A-B".
std::string seedCode(std::string_view text);

}  // namespace vorlo::demo
