#pragma once

namespace vorlo::store::internal {

// The name of the SQLite file layer that file databases are opened with (registered on the
// first call). It is the platform's own layer except for write-ahead logs: a commit's frames
// reach the log in one write instead of two system calls per page. What is on disk at every
// point another connection can look (a published commit, a released write lock, a sync, a
// read of the log, its close) is what the platform's layer alone would have written.
const char* SQLiteFileLayer();

}  // namespace vorlo::store::internal
