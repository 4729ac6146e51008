// The schema built with the executable (see BuiltSchema), compiled in deflated.
#include "migrations/runner.h"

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

// The embedded file: the length of the pages (8 bytes, little-endian), then the pages deflated.
std::string Inflate(std::string_view file) {
  if (file.size() < 8) throw Panic("migrations: the built schema is truncated");
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(file[i]);
  std::string pages(length, '\0');
  uLongf size = length;
  if (uncompress(reinterpret_cast<Bytef*>(pages.data()), &size,
                 reinterpret_cast<const Bytef*>(file.data() + 8), file.size() - 8) != Z_OK ||
      size != length) {
    throw Panic("migrations: the built schema does not inflate");
  }
  return pages;
}

}  // namespace

std::string_view BuiltSchema() {
  static const std::string pages = Inflate(embedded::sqlite_schema_image().front().data);
  return pages;
}

}  // namespace vorlo::migrations
