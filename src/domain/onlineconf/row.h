// The conversions between Settings and the stored row, shared by reading and saving.
#pragma once

#include "domain/onlineconf/onlineconf.h"

namespace vorlo::onlineconf {

// The row as Settings over the defaults; "onlineconf: decode <column>: <cause>" on the first
// document that does not decode.
Settings FromRow(const store::OnlineBookingSettings& row);
// The settings as a row (marina, version and times left to the caller and the store).
store::OnlineBookingSettings ToRow(const Settings& s);
// The JSON document of a text: {"it":…} with "en" only when not empty.
std::string LongTextJSON(const LongText& t);

}  // namespace vorlo::onlineconf
