// libFuzzer harness for the upload sniffer: the first input byte picks the declared type, the
// rest is the upload. Every outcome is an answer or one of the sniffer's own errors; the type
// named by the general sniffer and the sizes read stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/mediatype.h"
#include "filestore/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorlo;
  if (size == 0) return 0;
  static constexpr std::string_view kDeclared[] = {
      "image/png", "image/jpeg", "image/svg+xml", "application/pdf", "IMAGE/PNG; q=\"1\"",
      "text/plain", "image/svg+xml; charset=utf-8", "image/jpeg;"};
  std::string_view declared = kDeclared[data[0] % std::size(kDeclared)];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  SniffContentType(body);
  ParseMediaType(body);
  filestore::internal::Detect(body);
  int64_t w = 0, h = 0;
  filestore::internal::PNGSize(body, w, h);
  filestore::internal::JPEGSize(body, w, h);
  int sw = 0, sh = 0;
  filestore::internal::SVGSize(body, sw, sh);
  if (sw < 0 || sh < 0 || sw > 262144 || sh > 262144) std::abort();
  try {
    filestore::Sniffed got = filestore::Sniff(body, declared);
    if (got.content_type != "image/svg+xml" && got.content_type != "application/pdf" &&
        (got.width < 1 || got.height < 1 || got.width > filestore::kMaxImageSide ||
         got.height > filestore::kMaxImageSide)) {
      std::abort();
    }
  } catch (const Error&) {
  }
  return 0;
}
