/*
 * Lists and hashes stored files, opens paths beneath a fixed directory, and manages temporary
 * directories and output files that clean up after killed runs. Directory access goes through
 * descriptors and one name at a time, so a link met on the way is skipped or refused rather than
 * followed. Temporary names carry the owner's process id and their objects try to hold a lock; the
 * clean-up asks both before it deletes. Failures become errors built from errno, so each must be
 * raised before another system call can overwrite it.
 */
#include "backup/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "crypto/sha256.h"

namespace vorlo::backup {
namespace {

constexpr size_t kFileCopyBuffer = 64 * 1024;


// Keeps empty elements: "/a/" gives "", "a", "" and an empty path gives one empty element. The
// result therefore has at least one part, which OpenParent relies on when it takes the last.
std::vector<std::string> Split(std::string_view rel) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    parts.emplace_back(rel.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool SafeElement(const std::string& e) { return !e.empty() && e != "." && e != ".."; }

// Names of a directory's entries, sorted by their bytes.
std::vector<std::string> ReadNames(int dir_fd, const std::string& rel) {
  // closedir also closes the descriptor it was given, and Walk still needs dir_fd afterwards, so a
  // duplicate is handed over. The duplicate shares its read position with the original, hence the
  // rewind.
  int dup = ::dup(dir_fd);
  if (dup < 0) throw SysError("open " + rel);
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    ::close(dup);
    throw SysError("open " + rel);
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  // Saved here because closedir may change errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) {
    errno = err;
    throw SysError("readdir " + rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Depth first, with names sorted within each directory. The order is not that of the full paths as
// strings: "a/x" comes before "a.txt", because the name "a" sorts before "a.txt". One descriptor
// stays open per level of nesting.
void Walk(int dir_fd, const std::string& rel, std::vector<File>& out) {
  for (const std::string& name : ReadNames(dir_fd, rel.empty() ? "." : rel)) {
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      throw SysError("stat " + path);
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW repeats the check of the stat above: an entry replaced by a link in between
      // makes the open fail instead of leading elsewhere.
      Fd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() < 0) throw SysError("open " + path);
      Walk(sub.get(), path, out);
      continue;
    }
    if (!S_ISREG(st.st_mode) || name[0] == '.') continue;
    Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throw SysError("open " + path);
    crypto::SHA256Hasher hasher;
    std::vector<char> buf(kFileCopyBuffer);
    int64_t size = 0;
    while (true) {
      ssize_t n = ::read(fd.get(), buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw SysError("read " + path);
      }
      if (n == 0) break;
      hasher.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
      // Counted from the bytes hashed, not taken from st_size, so size and digest agree even if
      // the file grows meanwhile.
      size += n;
    }
    out.push_back(File{"files/" + path, size, hasher.HexDigest()});
  }
}

}  // namespace

Error SysError(std::string_view what) {
  return Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

namespace {

std::filesystem::path TempBase() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return base;
}

// The process id that a leftover's name carries right after `prefix` ("<prefix><pid>-..."),
// or 0.
pid_t OwnerOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  std::string_view rest = name.substr(prefix.size());
  pid_t pid = 0;
  size_t i = 0;
  // At most nine digits are read, so the value fits a 32-bit pid_t. "<prefix>4711-ab" gives 4711;
  // a ten-digit number stops at its last digit instead of a "-" and gives 0, as does a name
  // without digits.
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 9; ++i) {
    pid = pid * 10 + (rest[i] - '0');
  }
  return i > 0 && i < rest.size() && rest[i] == '-' ? pid : 0;
}

// Whether what `fd` refers to was left behind: its owner process is gone and nobody holds its
// lock. Both are asked so that neither a recycled process id nor a process of another pid
// namespace sharing the directory makes a live file look stale. Takes the lock when true.
bool Abandoned(int fd, pid_t owner) {
  // Signal 0 only probes for the process. Success means it exists, and so does a failure such as
  // EPERM; ESRCH alone counts as gone. Zero and negative ids are turned away first because kill
  // would address process groups.
  if (owner <= 0 || (::kill(owner, 0) == 0 || errno != ESRCH)) return false;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  std::string tmpl =
      (TempBase() / fmt::format("{}{}-XXXXXX", prefix, ::getpid())).string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw SysError("mkdtemp " + tmpl);
  path_ = tmpl;
  // The lock is a second sign of life beside the process id in the name, so failing to get it is
  // not an error.
  lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (lock_ >= 0) ::close(lock_);
}

void TempDir::RemoveStale(std::string_view prefix) {
  std::filesystem::path base = TempBase();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    pid_t owner = OwnerOf(name, prefix);
    if (owner == 0) continue;
    Fd dir(::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    // The lock taken here lasts until dir closes at the end of the iteration, and so covers the
    // removal.
    if (!Abandoned(dir.get(), owner)) continue;
    // Separate from ec, which ends the loop: one directory that cannot be removed does not stop
    // the rest.
    std::error_code rm;
    std::filesystem::remove_all(it->path(), rm);
  }
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  struct stat st {};
  // lstat, not stat, so that even a dangling link under the final name counts as taken.
  if (::lstat(path_.c_str(), &st) == 0) {
    errno = EEXIST;
    throw SysError("open " + path_);
  }
  if (errno != ENOENT) throw SysError("open " + path_);
  std::filesystem::path final_path(path_);
  std::filesystem::path dir = final_path.parent_path();
  if (dir.empty()) dir = ".";
  std::string prefix = "." + final_path.filename().string() + ".partial-";

  // Leftovers of runs that were killed before they could remove their partial file.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    pid_t owner = OwnerOf(name, prefix);
    if (owner == 0) continue;
    Fd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat left {};
    if (fd.get() < 0 || ::fstat(fd.get(), &left) != 0 || !S_ISREG(left.st_mode)) continue;
    if (Abandoned(fd.get(), owner)) ::unlink(it->path().c_str());
  }

  // Same directory as the final name, because neither a rename nor a hard link can cross file
  // systems.
  std::string tmpl = (dir / fmt::format("{}{}-XXXXXX", prefix, ::getpid())).string();
  fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd_ < 0) throw SysError("create " + tmpl);
  partial_ = tmpl;
  ::fchmod(fd_, 0600);
  ::flock(fd_, LOCK_EX | LOCK_NB);
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !partial_.empty()) ::unlink(partial_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void AtomicFile::Commit() {
  // The contents must be on disk before the name appears, or a crash could leave the final name on
  // an incomplete file.
  if (::fsync(fd_) != 0) throw SysError("sync " + partial_);
  // Never replaces: renameat2 refuses an existing name; where the file system does not know
  // it, a hard link does the same, and the partial name is dropped after it.
  int rc = ::renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
    rc = ::link(partial_.c_str(), path_.c_str());
    if (rc == 0) ::unlink(partial_.c_str());
  }
  if (rc != 0) throw SysError("link " + path_);
  // Set before the directory sync: if that fails, Commit throws but the finished file stays. After
  // an earlier failure the destructor removes the partial file.
  committed_ = true;
  std::string dir = std::filesystem::path(path_).parent_path().string();
  Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0 && ::fsync(d.get()) != 0 && errno != EINVAL) throw SysError("sync " + dir);
}

// Works on the text alone, without looking at the disk. "a/./b//../c" becomes "a/c", "/../x"
// becomes "/x" since nothing lies above the root, "../x" stays as it is, and "a/.." becomes ".".
std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> out;
  for (std::string& e : Split(path)) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(e);
      }
      continue;
    }
    out.push_back(std::move(e));
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  return result.empty() ? "." : result;
}

bool ValidFilePath(std::string_view path) {
  constexpr std::string_view kPrefix = "files/";
  // Comparing with the cleaned form refuses "files/a/../b", "files//a" and "files/a/", although
  // each could be resolved.
  if (!path.starts_with(kPrefix) || CleanPath(path) != path) return false;
  std::string_view rest = path.substr(kPrefix.size());
  return !rest.empty() && rest[0] != '/' && rest != ".." && !rest.starts_with("../") &&
         rest.find("/../") == std::string_view::npos;
}

std::vector<File> ListFiles(const std::string& dir) {
  std::vector<File> files;
  if (dir.empty()) return files;
  struct stat st {};
  // Only a missing directory counts as empty; another stat failure goes on to the open below,
  // which reports it.
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) return files;
  try {
    Fd root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) throw SysError("open " + dir);
    Walk(root.get(), "", files);
  } catch (const Error& e) {
    throw errors::Wrap("backup: files", e);
  }
  return files;
}

Root::Root(const std::string& dir) : dir_(dir) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw SysError("open " + dir);
}

Root::~Root() {
  if (fd_ >= 0) ::close(fd_);
}

// For "a/b/c.txt" it opens "a", then "b" inside it, returns the descriptor of "b" and sets base to
// "c.txt". The caller owns the descriptor.
int Root::OpenParent(std::string_view rel, bool create, std::string* base) const {
  std::vector<std::string> parts = Split(rel);
  // The whole path is checked before the first mkdirat, so a refused path leaves no directories
  // behind. An absolute path fails too, through its empty first element.
  for (const std::string& p : parts) {
    if (!SafeElement(p)) throw Error(fmt::format("path {} escapes {}", rel, dir_));
  }
  *base = parts.back();
  parts.pop_back();
  // A duplicate, so the loop can close each level it leaves without closing the root's own
  // descriptor.
  int cur = ::dup(fd_);
  if (cur < 0) throw SysError("open " + dir_);
  for (const std::string& p : parts) {
    // An existing name is accepted here whatever it is; the openat below then refuses a link or a
    // plain file.
    if (create && ::mkdirat(cur, p.c_str(), 0700) != 0 && errno != EEXIST) {
      // Built before close, which could overwrite errno.
      Error err = SysError("mkdir " + std::string(rel));
      ::close(cur);
      throw err;
    }
    int next = ::openat(cur, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      Error err = SysError("open " + std::string(rel));
      ::close(cur);
      throw err;
    }
    ::close(cur);
    cur = next;
  }
  return cur;
}

int Root::OpenRead(std::string_view rel) const {
  std::string base;
  Fd parent(OpenParent(rel, false, &base));
  int fd = ::openat(parent.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw SysError("open " + std::string(rel));
  return fd;
}

int Root::Create(std::string_view rel) const {
  std::string base;
  Fd parent(OpenParent(rel, true, &base));
  // The mode applies to a newly created file; an existing one is emptied and keeps its mode.
  int fd = ::openat(parent.get(), base.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw SysError("open " + std::string(rel));
  return fd;
}

}  // namespace vorlo::backup
