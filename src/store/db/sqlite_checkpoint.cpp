// The background checkpointer of SQLite database files (conn.h).
#include <sqlite3.h>

#include <string>

#include "store/db/conn.h"
#include "store/db/sqlite_vfs.h"
#include "store/db/write_queue.h"

namespace vorlo::store::internal {
Checkpointer::Checkpointer(const std::string& uri, WriteQueue& queue, log::Logger log)
    : queue_(queue), log_(std::move(log)) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(uri.c_str(), &db_, flags, SQLiteFileLayer());
  // The writers' sync level, which a checkpoint's syncs follow. The file is not read here:
  // the handle opens it before the first writer has set its journal mode.
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    rc = sqlite3_exec(db_, "PRAGMA synchronous(NORMAL)", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    Error e = SQLiteError(db_, rc);
    sqlite3_close_v2(db_);
    throw e;
  }
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Checkpointer::~Checkpointer() {
  thread_.request_stop();  // wakes the wait through its stop token
  if (thread_.joinable()) thread_.join();
  sqlite3_close_v2(db_);
}

void Checkpointer::Committed(int frames) {
  if (frames < kSQLiteCheckpointFrames) return;
  // One wake-up per checkpoint: commits past the mark while one is on its way or running
  // leave it to that one (or to the first commit after it, when it fell behind).
  if (pending_.load(std::memory_order_relaxed) || pending_.exchange(true)) return;
  {
    std::lock_guard lock(mu_);
    wake_ = true;
  }
  cv_.notify_one();
}

void Checkpointer::Run(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, stop, [&] { return wake_; })) return;
      wake_ = false;
    }
    Checkpoint();
    pending_.store(false);
  }
}

void Checkpointer::Checkpoint() {
  int frames = 0, copied = 0;
  auto passive = [&] {
    // A connection finds the log when a read begins; until then a checkpoint does nothing.
    int rc = sqlite3_exec(db_, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    }
    // Busy: another connection is checkpointing (a TRUNCATE asked for by hand) and has the
    // log in hand.
    if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY) return rc == SQLITE_OK;
    log_.Error("store: sqlite checkpoint failed",
               {{"code", sqlite3_extended_errcode(db_)}, {"error", sqlite3_errmsg(db_)}});
    return false;
  };
  // The log restarts from its beginning only with the first write after a checkpoint that
  // copied all of it; one that runs beside the writers sees, at best, the log as it was when
  // it began. Once the log is long, what they appended meanwhile is copied with them waiting.
  if (!passive() || frames < kSQLiteLogLimitFrames) return;
  try {
    WriteQueue::Ticket ticket = queue_.Acquire(Context());
    passive();
  } catch (const std::exception& e) {
    log_.Error("store: sqlite checkpoint failed", {{"error", e}});
  }
}

}  // namespace vorlo::store::internal
