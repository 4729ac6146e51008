// libFuzzer harness for the XML parts of a workbook: the input is the parts' texts separated by
// lines "--part--" (workbook, its relationships, styles, first sheet, shared strings), zipped
// here, so that mutations reach the XML parser and the sheet reader rather than the checksums.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "xlsx/reader.h"
#include "xlsx/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  static constexpr std::string_view kNames[] = {
      "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
      "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"};
  static constexpr std::string_view kSeparator = "\n--part--\n";
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  xlsx::zip::Writer w(out);
  for (std::string_view name : kNames) {
    size_t end = in.find(kSeparator);
    w.Add(name, in.substr(0, end));
    if (end == std::string_view::npos) break;
    in.remove_prefix(end + kSeparator.size());
  }
  w.Close();
  try {
    xlsx::ReadFirstSheet(out.str(), xlsx::Limits{1 << 20, 10000, 0, 100});
  } catch (const Error& e) {
    if (!errors::Is(e, xlsx::kErrInvalidFile) && !errors::Is(e, xlsx::kErrFileTooLarge)) {
      std::abort();
    }
  }
  return 0;
}
