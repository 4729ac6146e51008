/*
 * Turns the pages of a database into alternating runs of zeros and literal bytes, and reads such
 * text back. PackPages scans from left to right and writes two counts and a literal for each run;
 * PackedRuns walks the same sequence after the 8-byte length and checks each run against that
 * length before keeping it. The literals it returns are views, so the packed text must outlive
 * them.
 */
#include "migrations/packed_pages.h"

#include "base/error.h"

namespace vorlo::migrations {
namespace {

// Zeros shorter than this stay in the literal: a run costs two counts.
constexpr size_t kMinZeroRun = 16;

// Seven bits to a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02.
void PutCount(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

uint64_t GetCount(std::string_view packed, size_t* pos) {
  uint64_t n = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*pos >= packed.size()) throw Panic("migrations: the built schema is truncated");
    auto byte = static_cast<unsigned char>(packed[(*pos)++]);
    n |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return n;
  }
  throw Panic("migrations: the built schema holds a bad count");
}

}  // namespace

std::string PackPages(std::string_view pages) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<char>((static_cast<uint64_t>(pages.size()) >> (8 * i)) & 0xff);
  }
  size_t pos = 0;
  while (pos < pages.size()) {
    size_t zeros = 0;
    while (pos + zeros < pages.size() && pages[pos + zeros] == '\0') ++zeros;
    // The literal ends where a run of zeros long enough to pay for itself starts.
    size_t start = pos + zeros;
    size_t end = start;
    while (end < pages.size()) {
      if (pages[end] != '\0') {
        ++end;
        continue;
      }
      // Counting stops at 16, which is enough to decide. Fifteen zeros before another byte join
      // the literal; zeros that reach the end of the pages, however few, do not.
      size_t gap = end;
      while (gap < pages.size() && gap - end < kMinZeroRun && pages[gap] == '\0') ++gap;
      if (gap == pages.size() || gap - end >= kMinZeroRun) break;
      end = gap;
    }
    PutCount(out, zeros);
    PutCount(out, end - start);
    out.append(pages.substr(start, end - start));
    pos = end;
  }
  return out;
}

std::vector<PackedRun> PackedRuns(std::string_view packed, uint64_t* length) {
  if (packed.size() < 8) throw Panic("migrations: the built schema is truncated");
  uint64_t total = 0;
  for (int i = 7; i >= 0; --i) total = total << 8 | static_cast<unsigned char>(packed[i]);
  std::vector<PackedRun> runs;
  uint64_t covered = 0;
  size_t pos = 8;
  while (pos < packed.size()) {
    PackedRun run;
    run.zeros = GetCount(packed, &pos);
    uint64_t n = GetCount(packed, &pos);
    // Compared by subtraction, because a sum with a huge count could wrap around. The zeros are
    // checked before they are subtracted.
    if (n > packed.size() - pos || run.zeros > total - covered ||
        n > total - covered - run.zeros) {
      throw Panic("migrations: the built schema runs past its length");
    }
    run.literal = packed.substr(pos, n);
    pos += n;
    covered += run.zeros + n;
    runs.push_back(run);
  }
  if (covered != total) throw Panic("migrations: the built schema is truncated");
  *length = total;
  return runs;
}

}  // namespace vorlo::migrations
