/*
 * Decides which vessel state follows an event, and digests a recording's input. Neither touches
 * the store or the clock, so equal input gives equal results. InputHash relies on FormatInstant
 * for its time, which ties the digest to that text form.
 */
#include "domain/presence/rules.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/json.h"
#include "crypto/secret.h"

namespace vorlo::presence {

bool KnownEvent(std::string_view event) {
  return event == "arrived" || event == "departed" || event == "hauled_out" ||
         event == "launched";
}

std::optional<std::string> NextState(std::string_view event, std::string_view state) {
  // A vessel in port cannot arrive again; one that is away (out or ashore) cannot leave again.
  if (event == "arrived" || event == "launched") {
    if (state == "in_port") return std::nullopt;
    return "in_port";
  }
  if (event == "departed" || event == "hauled_out") {
    if (state == "out" || state == "ashore") return std::nullopt;
    return event == "departed" ? "out" : "ashore";
  }
  return std::nullopt;
}

std::string FormatInstant(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  // Flooring keeps the remainder between 0 and 999999 even before 1970.
  int64_t micros = (t - secs).count();
  std::string out = fmt::format("{:%Y-%m-%dT%H:%M:%S}", secs);
  if (micros != 0) {
    // Padded to six digits before trimming zeros: 1234 microseconds become "001234", so the
    // fraction reads ".001234".
    std::string frac = fmt::format("{:06d}", micros);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  return out + "Z";
}

std::string InputHash(const Input& in) {
  json::Writer w;
  // Key names and their order are part of the digest; changing them would make a retry mismatch
  // the hash stored with its key.
  w.BeginObject();
  w.Key("VesselID").String(in.vessel_id);
  w.Key("Event").String(in.event);
  w.Key("AllocationID").String(in.allocation_id);
  w.Key("Notes").String(in.notes);
  w.Key("ExpectedResourceID").String(in.expected_resource_id);
  w.Key("At");
  if (in.at) {
    w.String(FormatInstant(std::chrono::floor<std::chrono::microseconds>(*in.at)));
  } else {
    w.Null();
  }
  w.Key("ExpectedReturnOn");
  if (in.expected_return_on) {
    w.String(in.expected_return_on->String());
  } else {
    w.Null();
  }
  w.EndObject();
  return crypto::SHA256Hex(w.Take());
}

}  // namespace vorlo::presence
