// libFuzzer harness for the map document path as a save runs it, without the database: the
// save request decoded, prepared against an empty map, validated, and turned into rows. Every
// outcome is rows, a validation report or one of the system's own errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time.h"
#include "domain/harbor/document.h"
#include "domain/harbor/fuzz/prepare_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  harbor::SaveRequest req;
  try {
    req = harbor::ParseSaveRequest(text);
  } catch (const Error&) {
    return 0;
  }
  harbor::fuzz::SaveRoundTrips(req);
  harbor::fuzz::PrepareValidateRows(std::move(req), {});
  return 0;
}
