// Test support for the backup round trips: a backup of one database restored into a fresh one.
#pragma once

#include <memory>
#include <sstream>

#include "backup/backup.h"
#include "base/context.h"
#include "base/time.h"
#include "clock/clock.h"
#include "migrations/testdb.h"
#include "store/db/testdb.h"

namespace vorlo::backup {

// A backup of `from`, taken at `now`, restored into a freshly migrated database of `kind`.
inline std::unique_ptr<store::TestDB> BackupThrough(const Context& ctx, store::DB& from,
                                                    store::Kind kind, Time now) {
  clock::Fake clock(now);
  std::stringstream archive;
  Backup(ctx, from, archive, "v-test", "", clock);
  auto to = migrations::MigratedTestDB(kind);
  Restore(ctx, to->db(), archive, false, "");
  return to;
}

}  // namespace vorlo::backup
