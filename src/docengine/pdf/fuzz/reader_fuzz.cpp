// libFuzzer harness for the reader of outside PDFs: parsing, page counting, object reading,
// appending and PDF/A finalisation must end in an error, never in a crash, an overflow or
// unbounded memory. Seed it with PDFs the writer produced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "docengine/pdf/pdfa.h"
#include "docengine/pdf/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo::docengine::pdf;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  try {
    Document doc = Parse(raw);
    for (const auto& [num, off] : doc.offsets) {
      try {
        ReadObject(doc, num);
      } catch (const vorlo::Error&) {
      }
    }
    PageCount(raw);
  } catch (const vorlo::Error&) {
  }
  try {
    static const std::string kOnePage = [] {
      return std::string(
          "%PDF-1.7\n1 0 obj\n<< /Pages 2 0 R /Type /Catalog >>\nendobj\n2 0 obj\n<< /Count 1 "
          "/Kids [3 0 R] /Type /Pages >>\nendobj\n3 0 obj\n<< /Parent 2 0 R /Type /Page >>\n"
          "endobj\nxref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
          "0000000115 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n163\n%%EOF\n");
    }();
    AppendPages(raw, kOnePage);
  } catch (const vorlo::Error&) {
  }
  try {
    FinalizePDFA(raw, "t", "a", "it", vorlo::Time{});
  } catch (const vorlo::Error&) {
  }
  return 0;
}
