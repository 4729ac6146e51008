// libFuzzer harness for the workbook reader on whole uploaded files: the zip layer (central
// directory, local headers, inflation within bounds, checksums) and the parts behind it. Every
// outcome is rows or one of the reader's two errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xlsx/reader.h"
#include "xlsx/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  std::string_view file(reinterpret_cast<const char*>(data), size);
  try {
    xlsx::ReadFirstSheet(file, xlsx::Limits{1 << 20, 10000, 200, 100});
  } catch (const Error& e) {
    if (!errors::Is(e, xlsx::kErrInvalidFile) && !errors::Is(e, xlsx::kErrFileTooLarge)) {
      std::abort();
    }
  }
  // The zip layer alone: every entry read within a bound.
  try {
    xlsx::zip::Reader r(file);
    for (size_t i = 0; i < r.entries().size() && i < 64; ++i) {
      try {
        if (r.Read(i, 1 << 16).size() > (1 << 16) + 1) std::abort();
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
