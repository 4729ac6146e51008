#include "migrations/testdb.h"

#include <cstdint>

#include <fmt/format.h>

#include "migrations/runner.h"

namespace vorlo::migrations {

namespace {

// Names the template after the PostgreSQL migration files, so that a test server kept between
// runs never hands out a schema older than the files.
const store::TestTemplate& MigratedTemplate() {
  static const store::TestTemplate migrated = [] {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    auto mix = [&](std::string_view bytes) {
      for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    };
    for (const EmbeddedFile& file : FS("postgres")) {
      mix(file.path);
      mix(std::string_view("\0", 1));
      mix(file.data);
    }
    return store::TestTemplate{fmt::format("vorlo_migrated_{:016x}", hash),
                               [](store::DB& db) { Migrate(Context(), db); }};
  }();
  return migrated;
}

}  // namespace

std::unique_ptr<store::TestDB> MigratedTestDB(store::Kind kind, bool file) {
  return std::make_unique<store::TestDB>(kind, MigratedTemplate(), file);
}

}  // namespace vorlo::migrations
