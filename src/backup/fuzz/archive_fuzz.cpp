// libFuzzer harness for the archive reader: the manifest decoder and the whole extraction of an
// outside archive must end in an error, never in a crash, an overflow, or output unbounded by
// the input's size. Seed it with archives that `vorlo backup` wrote.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "backup/archive.h"
#include "backup/files.h"
#include "backup/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo::backup;
  std::string raw(reinterpret_cast<const char*>(data), size);
  try {
    Manifest m = DecodeManifest(raw);
    m.TotalRows();
    m.CreatedAtText();
  } catch (const vorlo::Error&) {
  }
  try {
    TempDir dir("vorlo-fuzz-extract-");
    std::istringstream in(raw);
    Manifest m = Extract(in, dir.path());
    m.CreatedAtText();
  } catch (const vorlo::Error&) {
  }
  return 0;
}
