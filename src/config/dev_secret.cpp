// The development key file: created once in the data directory, reused by every later start.
// Deleting it makes the data encrypted with it unreadable.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "config/config.h"
#include "config/text.h"

namespace vorlo::config {
namespace {

// "<op> <path>: <reason>", the reason in lower case as the system's tools print it.
Error PathError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] + 32);
  return Error(fmt::format("{} {}: {}", op, path, reason));
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents with permissions 0700.
void MkdirAll(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw PathError("mkdir", path, ENOTDIR);
  }
  std::filesystem::path p(path);
  std::filesystem::path parent = p.parent_path();
  if (!parent.empty() && parent != p) MkdirAll(parent.string());
  if (::mkdir(path.c_str(), 0700) != 0) {
    int err = errno;
    if (IsDir(path)) return;
    throw PathError("mkdir", path, err);
  }
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool Config::EnsureDevSecret() {
  if (keys || !dev) return false;
  std::string dir = data_dir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  try {
    MkdirAll(dir);
  } catch (const Error& e) {
    throw errors::Wrap("config: create data dir", e);
  }
  std::string path = (std::filesystem::path(dir) / "secret.key").lexically_normal().string();

  bool created = false;
  std::string text;
  Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd >= 0) {
    std::string content;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(in.fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw errors::Wrap("config: read dev secret", PathError("read", path, errno));
      }
      if (n == 0) break;
      content.append(buf, static_cast<size_t>(n));
    }
    text = TrimSpace(content);
  } else if (errno == ENOENT) {
    text = crypto::GenerateKey();
    std::string line = text + "\n";
    Fd out{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0) throw errors::Wrap("config: write dev secret", PathError("open", path, errno));
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(out.fd, line.data() + done, line.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw errors::Wrap("config: write dev secret", PathError("write", path, errno));
      }
      done += static_cast<size_t>(n);
    }
    if (::close(out.fd) != 0) {
      out.fd = -1;
      throw errors::Wrap("config: write dev secret", PathError("close", path, errno));
    }
    out.fd = -1;
    created = true;
  } else {
    throw errors::Wrap("config: read dev secret", PathError("open", path, errno));
  }

  try {
    keys = crypto::ParseKeyRing(text);
  } catch (const Error& e) {
    // The parser's detail is kept as the cause, but not in the message: the file is a secret.
    throw Error(fmt::format("config: {} is not a valid key", path), {e});
  }
  secret_key = text;
  return created;
}

}  // namespace vorlo::config
