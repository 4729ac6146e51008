#include "backup/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  int dup = ::dup(dir_fd);
  if (dup < 0) throw SysError("open " + rel);
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    ::close(dup);
    throw SysError("open " + rel);
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) {
    errno = err;
    throw SysError("readdir " + rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Walk(int dir_fd, const std::string& rel, std::vector<File>& out) {
  for (const std::string& name : ReadNames(dir_fd, rel.empty() ? "." : rel)) {
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      throw SysError("stat " + path);
    }
    if (S_ISDIR(st.st_mode)) {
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
      size += n;
    }
    out.push_back(File{"files/" + path, size, hasher.HexDigest()});
  }
}

}  // namespace

Error SysError(std::string_view what) {
  return Error(fmt::format("{}: {}", what, std::strerror(errno)));
}

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw SysError("mkdtemp " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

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
  if (!path.starts_with(kPrefix) || CleanPath(path) != path) return false;
  std::string_view rest = path.substr(kPrefix.size());
  return !rest.empty() && rest[0] != '/' && rest != ".." && !rest.starts_with("../") &&
         rest.find("/../") == std::string_view::npos;
}

std::vector<File> ListFiles(const std::string& dir) {
  std::vector<File> files;
  if (dir.empty()) return files;
  struct stat st {};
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

int Root::OpenParent(std::string_view rel, bool create, std::string* base) const {
  std::vector<std::string> parts = Split(rel);
  for (const std::string& p : parts) {
    if (!SafeElement(p)) throw Error(fmt::format("path {} escapes {}", rel, dir_));
  }
  *base = parts.back();
  parts.pop_back();
  int cur = ::dup(fd_);
  if (cur < 0) throw SysError("open " + dir_);
  for (const std::string& p : parts) {
    if (create && ::mkdirat(cur, p.c_str(), 0700) != 0 && errno != EEXIST) {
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
  int fd = ::openat(parent.get(), base.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw SysError("open " + std::string(rel));
  return fd;
}

}  // namespace vorlo::backup
