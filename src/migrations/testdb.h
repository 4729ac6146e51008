// Test databases with every migration applied, for the tests of every layer above the store.
#pragma once

#include <memory>

#include "store/db/testdb.h"

namespace vorlo::migrations {

// A fresh database of `kind` with every migration applied. On PostgreSQL the migrated schema is
// made once per test server and kept as a template named after the migration files, and each
// test database is a copy of it.
std::unique_ptr<store::TestDB> MigratedTestDB(store::Kind kind, bool file = false);

}  // namespace vorlo::migrations
