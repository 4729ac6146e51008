// The schema built with the executable (see BuiltSchema), compiled in packed (packed_pages.h),
// and the database files made from it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/embed.h"
#include "base/error.h"
#include "migrations/packed_pages.h"
#include "migrations/runner.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> sqlite_schema_image();
}  // namespace vorlo::embedded

namespace vorlo::migrations {

namespace {

// Unpacked pages are written once and then only read; mapped with huge pages where the kernel
// lends them, the megabytes of the schema cost a few page faults instead of one per 4 KiB.
char* PageBuffer(size_t length) {
  constexpr size_t kHugePage = size_t{2} << 20;
  size_t mapped = (length + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw Panic("migrations: no memory for the built schema");
  madvise(p, mapped, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

// The pages of the embedded file, unpacked once; they live as long as the process.
std::string_view Unpack(std::string_view packed) {
  uint64_t length = 0;
  std::vector<PackedRun> runs = PackedRuns(packed, &length);
  char* pages = PageBuffer(length);  // zeros already
  uint64_t at = 0;
  for (const PackedRun& run : runs) {
    at += run.zeros;
    std::memcpy(pages + at, run.literal.data(), run.literal.size());
    at += run.literal.size();
  }
  return {pages, length};
}

std::string_view Packed() { return embedded::sqlite_schema_image().front().data; }

// The file format's bytes 18 and 19 (write and read version): 2 is a database in the log
// (WAL) format, which a connection opens in WAL mode without rewriting the header first.
constexpr std::string_view kMagic{"SQLite format 3\0", 16};
constexpr size_t kFormatVersionOffset = 18;
constexpr char kWALFormat = 2;

std::string ErrnoText(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Creates the missing directories of `dir`, each with mode 0700 as the store does.
void MakeDirs(const std::string& dir) {
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Error(ErrnoText("mkdir " + part));
    }
  }
}

// Writes the pages that `runs` describe from offset 0 of `fd`: the literals from where they
// are and the zeros from one block, in as few calls as the kernel takes, so that the pages are
// never unpacked into memory of their own.
void WriteRuns(int fd, const std::vector<PackedRun>& runs) {
  static const char zeros[64 * 1024] = {};
  std::vector<iovec> iov;
  for (const PackedRun& run : runs) {
    for (uint64_t left = run.zeros; left > 0;) {
      size_t n = std::min<uint64_t>(left, sizeof zeros);
      iov.push_back({const_cast<char*>(zeros), n});
      left -= n;
    }
    if (!run.literal.empty()) {
      iov.push_back({const_cast<char*>(run.literal.data()), run.literal.size()});
    }
  }
  off_t offset = 0;
  size_t next = 0;
  while (next < iov.size()) {
    int count = static_cast<int>(std::min<size_t>(iov.size() - next, IOV_MAX));
    ssize_t w = ::pwritev(fd, iov.data() + next, count, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw Error(ErrnoText("write"));
    }
    offset += w;
    // Skips what went out, also part of a vector after a short write.
    for (auto left = static_cast<size_t>(w); left > 0;) {
      if (left >= iov[next].iov_len) {
        left -= iov[next].iov_len;
        ++next;
      } else {
        iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + left;
        iov[next].iov_len -= left;
        left = 0;
      }
    }
  }
}

// A new file beside `path`, removed again when this goes; its name ends in a random part so
// that two processes starting on one directory never share it.
class TempFile {
 public:
  explicit TempFile(const std::string& path) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != sizeof random) throw Error(ErrnoText("random"));
    name_ = path + ".new-";
    for (unsigned char c : random) name_ += fmt::format("{:02x}", c);
    fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) throw Error(ErrnoText("create " + name_));
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    ::close(fd_);
    ::unlink(name_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
};

void SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Error(ErrnoText("open " + dir));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  errno = err;
  if (rc != 0) throw Error(ErrnoText("sync " + dir));
}

bool CreateFile(const std::string& path, std::string_view packed) {
  uint64_t length = 0;
  std::vector<PackedRun> runs = PackedRuns(packed, &length);
  if (runs.empty() || runs.front().zeros != 0 || !runs.front().literal.starts_with(kMagic)) {
    return false;  // no built schema (the program that builds it)
  }

  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (slash != std::string::npos && slash > 0) MakeDirs(dir);
  // A log without its database is left to the engine, which reads it as it always has.
  if (Exists(path) || Exists(path + "-wal")) return false;
  TempFile tmp(path);
  WriteRuns(tmp.fd(), runs);
  const char wal[2] = {kWALFormat, kWALFormat};
  if (::pwrite(tmp.fd(), wal, sizeof wal, kFormatVersionOffset) != sizeof wal) {
    throw Error(ErrnoText("write"));
  }
  if (::fdatasync(tmp.fd()) != 0) throw Error(ErrnoText("sync " + tmp.name()));
  // link, unlike rename, never replaces a file that appeared meanwhile.
  if (::link(tmp.name().c_str(), path.c_str()) != 0) {
    if (errno == EEXIST || errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP ||
        errno == EMLINK) {
      return false;
    }
    throw Error(ErrnoText("link " + path));
  }
  SyncDir(dir);
  return true;
}

}  // namespace

std::string_view BuiltSchema() {
  static const std::string_view pages = Unpack(Packed());
  return pages;
}

bool CreateSQLiteFile(const std::string& path) {
  try {
    return CreateFile(path, Packed());
  } catch (const Error& e) {
    throw errors::Wrap(fmt::format("migrations: create {}", path), e);
  }
}

}  // namespace vorlo::migrations
