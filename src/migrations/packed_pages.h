// The packed form in which the executable carries the built schema (BuiltSchema in runner.h):
// a fresh database is mostly zeros (empty tables and indexes still take a page each), so only
// the bytes that are not zeros are kept, and unpacking costs a copy instead of an inflate.
//
// Layout: the length of the pages (8 bytes, little-endian), then runs up to the end, each a
// count of zero bytes and a count of literal bytes (both unsigned LEB128) followed by the
// literal bytes. The runs cover the pages exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::migrations {

struct PackedRun {
  uint64_t zeros = 0;        // zero bytes first
  std::string_view literal;  // then these, pointing into the packed text
};

// The packed form of `pages`.
std::string PackPages(std::string_view pages);

// The runs of `packed` and, in *length, the length of the pages they cover. A text that is not
// in the packed form (truncated, runs past or short of the length) throws a Panic: the only
// packed text is the one built with the executable.
std::vector<PackedRun> PackedRuns(std::string_view packed, uint64_t* length);

}  // namespace vorlo::migrations
