// The signature header of outgoing webhooks: "t=<unix seconds>" followed by ",v1=<hex>" for
// each valid secret, the current one first. A signature is HMAC-SHA256 keyed with the whole
// secret text over "<seconds>.<body>", so a subscriber accepts a call when any v1 value matches
// the one it computes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace vorlo::webhook {

std::string SignAll(const std::vector<std::string>& secrets, std::string_view body, Time at);
// One signature: 64 lower-case hex digits.
std::string Mac(std::string_view secret, std::string_view seconds, std::string_view body);

}  // namespace vorlo::webhook
