#include "store/db/sqlite_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>

#include "base/error.h"

namespace vorlo::store::internal {
namespace {

// SQLite writes a log frame as two calls, its 24-byte header and then the page, and a commit
// of n pages as 2n calls. Frames are buffered while they follow one another and written
// together: when the buffer is full, before anything reads, syncs, sizes or truncates the log,
// after the page of a commit frame, and whenever the connection takes or releases a lock on
// the shared index (so a rolled-back writer's spilled frames are out before the next writer
// can start). Readers only look at frames a published commit covers, and a commit is
// published after its last frame is written, so no reader ever misses a buffered frame.
constexpr size_t kLogBufferBytes = 1 << 20;
constexpr int kFrameHeaderBytes = 24;
// The platform layer writes at most 128 KiB - 1 bytes per call (the length is masked, so a
// multiple of 128 KiB would write nothing): the buffer goes out in pieces below that.
constexpr size_t kWriteChunkBytes = 0x1f000;

struct LogBuffer {
  std::string bytes;
  sqlite3_int64 offset = 0;
  bool commit_page_next = false;  // the last write was a commit frame's header
};

struct File {
  sqlite3_file base;  // first: SQLite sees a File as its sqlite3_file
  sqlite3_file* real;
  File* peer;          // a database file's open log, or a log's database file
  LogBuffer* log;      // logs only
};

sqlite3_vfs* Platform() {
  static sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return vfs;
}

File* Cast(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* Real(sqlite3_file* f) { return Cast(f)->real; }

// Writes `amount` bytes in pieces the platform layer writes whole.
int WriteInChunks(sqlite3_file* real, const void* data, size_t amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const char*>(data);
  int rc = SQLITE_OK;
  for (size_t done = 0; done < amount && rc == SQLITE_OK; done += kWriteChunkBytes) {
    size_t n = std::min(kWriteChunkBytes, amount - done);
    rc = real->pMethods->xWrite(real, bytes + done, static_cast<int>(n),
                                offset + static_cast<sqlite3_int64>(done));
  }
  return rc;
}

int Flush(File* f) {
  if (f == nullptr || f->log == nullptr || f->log->bytes.empty()) return SQLITE_OK;
  LogBuffer& b = *f->log;
  int rc = WriteInChunks(f->real, b.bytes.data(), b.bytes.size(), b.offset);
  // Cleared even when the write failed: the error reaches SQLite now, and stale frames must
  // never be written later over someone else's.
  b.bytes.clear();
  b.commit_page_next = false;
  return rc;
}

// Forwarders shared by both kinds of file ---------------------------------------------------

int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

// Database and other files: passed through, but the shared-index calls first write out what
// the database's log holds.

int PlainClose(sqlite3_file* f) {
  File* file = Cast(f);
  if (file->peer != nullptr) file->peer->peer = nullptr;
  return file->real->pMethods->xClose(file->real);
}
int PlainRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), out, amount, offset);
}
// A statement journal spilling from memory writes its whole buffer in one call.
int PlainWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return WriteInChunks(Real(f), data, static_cast<size_t>(amount), offset);
}
int PlainTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int PlainSync(sqlite3_file* f, int flags) {
  int rc = Flush(Cast(f)->peer);
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int PlainFileSize(sqlite3_file* f, sqlite3_int64* out) {
  return Real(f)->pMethods->xFileSize(Real(f), out);
}
int PlainFileControl(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int PlainShmLock(sqlite3_file* f, int offset, int n, int flags) {
  int rc = Flush(Cast(f)->peer);
  int locked = Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
  return rc != SQLITE_OK && (flags & SQLITE_SHM_LOCK) != 0 ? rc : locked;
}
void PlainShmBarrier(sqlite3_file* f) {
  Flush(Cast(f)->peer);
  Real(f)->pMethods->xShmBarrier(Real(f));
}

const sqlite3_io_methods kPlainMethods = {
    3,           PlainClose,   PlainRead,   PlainWrite,        PlainTruncate, PlainSync,
    PlainFileSize, Lock,       Unlock,      CheckReservedLock, PlainFileControl,
    SectorSize,  DeviceCharacteristics,     ShmMap,            PlainShmLock,  PlainShmBarrier,
    ShmUnmap,    Fetch,        Unfetch,
};

// Write-ahead logs ----------------------------------------------------------------------------

int LogClose(sqlite3_file* f) {
  File* file = Cast(f);
  int rc = Flush(file);
  if (file->peer != nullptr) file->peer->peer = nullptr;
  delete file->log;
  file->log = nullptr;
  int closed = file->real->pMethods->xClose(file->real);
  return rc != SQLITE_OK ? rc : closed;
}
int LogRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  int rc = Flush(Cast(f));
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xRead(Real(f), out, amount, offset);
}
int LogWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  File* file = Cast(f);
  LogBuffer& b = *file->log;
  bool follows = !b.bytes.empty() &&
                 offset == b.offset + static_cast<sqlite3_int64>(b.bytes.size()) &&
                 b.bytes.size() + static_cast<size_t>(amount) <= kLogBufferBytes;
  if (!follows) {
    int rc = Flush(file);
    if (rc != SQLITE_OK) return rc;
    if (static_cast<size_t>(amount) >= kWriteChunkBytes) {
      return WriteInChunks(file->real, data, static_cast<size_t>(amount), offset);
    }
    b.offset = offset;
  }
  bool commit_page = b.commit_page_next;
  b.bytes.append(static_cast<const char*>(data), static_cast<size_t>(amount));
  // A frame header carries the database size after the commit in bytes 4–7, zero elsewhere.
  const auto* p = static_cast<const unsigned char*>(data);
  b.commit_page_next = amount == kFrameHeaderBytes && (p[4] | p[5] | p[6] | p[7]) != 0;
  return commit_page ? Flush(file) : SQLITE_OK;
}
int LogTruncate(sqlite3_file* f, sqlite3_int64 size) {
  int rc = Flush(Cast(f));
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int LogSync(sqlite3_file* f, int flags) {
  int rc = Flush(Cast(f));
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int LogFileSize(sqlite3_file* f, sqlite3_int64* out) {
  int rc = Flush(Cast(f));
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xFileSize(Real(f), out);
}
int LogFileControl(sqlite3_file* f, int op, void* arg) {
  int rc = Flush(Cast(f));
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int LogShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void LogShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }

const sqlite3_io_methods kLogMethods = {
    3,           LogClose,     LogRead,     LogWrite,          LogTruncate,   LogSync,
    LogFileSize, Lock,         Unlock,      CheckReservedLock, LogFileControl,
    SectorSize,  DeviceCharacteristics,     ShmMap,            LogShmLock,    LogShmBarrier,
    ShmUnmap,    Fetch,        Unfetch,
};

// The layer ----------------------------------------------------------------------------------

constexpr int RealOffset() {
  return static_cast<int>((sizeof(File) + alignof(std::max_align_t) - 1) /
                          alignof(std::max_align_t) * alignof(std::max_align_t));
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = Cast(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + RealOffset());
  file->peer = nullptr;
  file->log = nullptr;
  int rc = Platform()->xOpen(Platform(), name, file->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  if (file->real->pMethods == nullptr) return SQLITE_OK;
  if (file->real->pMethods->iVersion < 3) {  // the forwarders call the shared-index methods
    file->real->pMethods->xClose(file->real);
    return SQLITE_CANTOPEN;
  }
  if ((flags & SQLITE_OPEN_WAL) == 0 || name == nullptr) {
    file->base.pMethods = &kPlainMethods;
    return SQLITE_OK;
  }
  file->log = new (std::nothrow) LogBuffer;
  if (file->log == nullptr) {
    file->real->pMethods->xClose(file->real);
    return SQLITE_NOMEM;
  }
  // The database file is ours too (opened through this layer before its log): link the two
  // so that its shared-index calls write the log out first.
  sqlite3_file* db = sqlite3_database_file_object(name);
  if (db != nullptr && db->pMethods == &kPlainMethods) {
    file->peer = Cast(db);
    Cast(db)->peer = file;
  }
  file->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int sync) {
  return Platform()->xDelete(Platform(), name, sync);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return Platform()->xAccess(Platform(), name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return Platform()->xFullPathname(Platform(), name, n, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Platform()->xDlOpen(Platform(), name); }
void DlError(sqlite3_vfs*, int n, char* out) { Platform()->xDlError(Platform(), n, out); }
void (*DlSym(sqlite3_vfs*, void* lib, const char* name))(void) {
  return Platform()->xDlSym(Platform(), lib, name);
}
void DlClose(sqlite3_vfs*, void* lib) { Platform()->xDlClose(Platform(), lib); }
int Randomness(sqlite3_vfs*, int n, char* out) {
  return Platform()->xRandomness(Platform(), n, out);
}
int Sleep(sqlite3_vfs*, int us) { return Platform()->xSleep(Platform(), us); }
int CurrentTime(sqlite3_vfs*, double* out) { return Platform()->xCurrentTime(Platform(), out); }
int GetLastError(sqlite3_vfs*, int n, char* out) {
  return Platform()->xGetLastError != nullptr ? Platform()->xGetLastError(Platform(), n, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return Platform()->xCurrentTimeInt64(Platform(), out);
}

}  // namespace

const char* SQLiteFileLayer() {
  static constexpr const char* kName = "vorlo-log-batch";
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* platform = Platform();
    if (platform == nullptr || platform->iVersion < 2 || platform->xCurrentTimeInt64 == nullptr) {
      throw Panic("store: SQLite has no usable default file layer");
    }
    static sqlite3_vfs layer{};
    layer.iVersion = 2;
    layer.szOsFile = RealOffset() + platform->szOsFile;
    layer.mxPathname = platform->mxPathname;
    layer.zName = kName;
    layer.xOpen = Open;
    layer.xDelete = Delete;
    layer.xAccess = Access;
    layer.xFullPathname = FullPathname;
    layer.xDlOpen = DlOpen;
    layer.xDlError = DlError;
    layer.xDlSym = DlSym;
    layer.xDlClose = DlClose;
    layer.xRandomness = Randomness;
    layer.xSleep = Sleep;
    layer.xCurrentTime = CurrentTime;
    layer.xGetLastError = GetLastError;
    layer.xCurrentTimeInt64 = CurrentTimeInt64;
    if (sqlite3_vfs_register(&layer, 0) != SQLITE_OK) {
      throw Panic("store: cannot register the SQLite file layer");
    }
  });
  return kName;
}

}  // namespace vorlo::store::internal
