// libFuzzer harness for the map export import without the database: the export decoded, its
// JSON form decoded again to the same form, and its map prepared and validated as an import
// does with the groups it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "domain/harbor/fuzz/prepare_fuzz.h"
#include "domain/harbor/maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  harbor::Export e;
  try {
    e = harbor::ParseExport(text);
  } catch (const Error&) {
    return 0;
  }
  std::string again = harbor::ExportJSON(e);
  if (harbor::ExportJSON(harbor::ParseExport(again)) != again) std::abort();
  std::set<std::string> groups;
  for (const harbor::ExportGroup& g : e.groups) groups.insert(g.code);
  harbor::fuzz::PrepareValidateRows(std::move(e.map), groups);
  return 0;
}
