// The schema built with the executable (see BuiltSchema), compiled in deflated.
#include "migrations/runner.h"

#include <sys/mman.h>
#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/embed.h"
#include "base/error.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> sqlite_schema_image();
}  // namespace vorlo::embedded

namespace vorlo::migrations {

namespace {

// Inflated pages are written once and then only read; mapped with huge pages where the kernel
// lends them, the megabytes of the schema cost a few page faults instead of one per 4 KiB.
char* PageBuffer(size_t length) {
  constexpr size_t kHugePage = size_t{2} << 20;
  size_t mapped = (length + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw Panic("migrations: no memory for the built schema");
  madvise(p, mapped, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

// The embedded file: the length of the pages (8 bytes, little-endian), then the pages deflated.
// The pages live as long as the process.
std::string_view Inflate(std::string_view file) {
  if (file.size() < 8) throw Panic("migrations: the built schema is truncated");
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(file[i]);
  char* pages = PageBuffer(length);
  uLongf size = length;
  if (uncompress(reinterpret_cast<Bytef*>(pages), &size,
                 reinterpret_cast<const Bytef*>(file.data() + 8), file.size() - 8) != Z_OK ||
      size != length) {
    throw Panic("migrations: the built schema does not inflate");
  }
  return {pages, length};
}

}  // namespace

std::string_view BuiltSchema() {
  static const std::string_view pages = Inflate(embedded::sqlite_schema_image().front().data);
  return pages;
}

}  // namespace vorlo::migrations
