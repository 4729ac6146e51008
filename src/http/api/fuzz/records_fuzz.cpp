// libFuzzer harness for the generated API record decoders: the first two input bytes pick a
// record, the rest is a request body. A body that decodes encodes to a text that decodes to
// the same record (the same encoding again); anything else is the decoder's own error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/api/codec.h"
#include "http/api/records.h"

namespace {

using namespace vorlo::http::api;

template <class R>
void RecordRoundTrips(std::string_view text) {
  std::string first;
  try {
    first = EncodeRecord(DecodeRecord<R>(text));
  } catch (const vorlo::Error&) {
    return;
  }
  if (EncodeRecord(DecodeRecord<R>(first)) != first) std::abort();
}

using RoundTrip = void (*)(std::string_view);
#define X(name) &RecordRoundTrips<name>,
constexpr RoundTrip kRecords[] = {
#include "record_table.inc"
};
#undef X

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t pick = (static_cast<size_t>(data[0]) << 8 | data[1]) % std::size(kRecords);
  kRecords[pick](std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  return 0;
}
