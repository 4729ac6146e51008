// libFuzzer harness for import files: the first input byte picks the delimiter (or its
// detection), the header flag and a mapping; the rest is the uploaded text, CSV or an XLSX
// data URL. Every outcome is rows or the import's own error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "csvimport/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  static constexpr std::optional<char> kDelimiters[] = {std::nullopt, ',', ';', '\t'};
  const std::optional<char> delimiter = kDelimiters[mode & 3];
  const bool has_header = (mode & 4) != 0;
  csvimport::internal::DetectDelimiter(text);
  try {
    csvimport::Table t = csvimport::Parse(text, delimiter, has_header);
    if (t.rows.size() > static_cast<size_t>(csvimport::kMaxRows)) std::abort();
    csvimport::Mapping m = {{"code", (mode >> 3) & 3}, {"name", (mode >> 5) & 7}};
    for (const csvimport::Row& r : csvimport::Mapped(t, m)) {
      r.Get("code");
      r.Get("name");
      r.Get("absent");
    }
  } catch (const Error& e) {
    if (!errors::Is(e, csvimport::kErrInvalidCSV)) std::abort();
  }
  return 0;
}
