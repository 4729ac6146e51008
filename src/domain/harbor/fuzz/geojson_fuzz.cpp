// libFuzzer harness for the GeoJSON concession import: the exterior ring read from an outside
// text (numbers kept as their texts) and converted through a georeference into a valid outline,
// or the validation error on "geojson".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/auth/errors.h"
#include "domain/harbor/maps.h"
#include "domain/harbor/prepare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  static const geo::Georef kGeoref = harbor::GeorefOf(
      harbor::Georef{{{0, 0, 440000000, 125000000},
                      {100000, 0, 440000000, 125100000},
                      {0, 100000, 440100000, 125000000}}});
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    harbor::ExteriorRing(text);
  } catch (const Error&) {
  }
  try {
    harbor::ConcessionOutline(kGeoref, text);
  } catch (const Error& e) {
    if (errors::As<auth::ValidationError>(e) == nullptr) std::abort();
  }
  return 0;
}
