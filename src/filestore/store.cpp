/*
 * Seals the bytes of a stream into one file per key and reads them back. Put reads under a size
 * limit, hashes and encrypts in memory, then writes a temporary file, syncs it and renames it onto
 * the final path. Open checks that scope, name and key agree, reads the whole file and decrypts
 * it. Both build the same encryption context from scope and name, and Put, Open and Remove all
 * take the file's location from Path, which refuses malformed keys.
 */
#include "filestore/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "crypto/secret.h"

namespace vorlo::filestore {
namespace {

constexpr std::string_view kSuffix = ".bin";

Error SysError(std::string_view op, const std::string& path, int err) {
  return Error(std::string(op) + " " + path + ": " + std::strerror(err));
}

// mkdir -p with `mode` for every directory it creates.
void MkdirAll(const std::string& path, mode_t mode) {
  // The loop includes path.size() so that the last component is created too, and starts at 1 so
  // that a leading "/" is not passed on its own: "/srv/files" gives "/srv", then "/srv/files".
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string sub = path.substr(0, at);
    if (::mkdir(sub.c_str(), mode) != 0 && errno != EEXIST) throw SysError("mkdir", sub, errno);
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the end result is checked
  // here.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw SysError("stat", path, errno);
  if (!S_ISDIR(st.st_mode)) throw Error("mkdir " + path + ": not a directory");
}

// Put and Open must build identical contexts, so a change of format makes stored files
// undecryptable. Valid parts hold no colon, which keeps the pairs apart: "a" and "b" give
// "file:a:b".
std::string ContextOf(std::string_view scope, std::string_view name) {
  std::string c = "file:";
  c.append(scope).append(":").append(name);
  return c;
}

std::string_view TrimASCIISpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Removes the temporary file on every way out unless it was renamed.
struct TempFile {
  std::string path;
  int fd = -1;
  bool renamed = false;
  ~TempFile() {
    // Put sets fd to -1 before closing the file itself, so the descriptor is not closed twice.
    if (fd >= 0) ::close(fd);
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

bool ValidKeyPart(std::string_view part) {
  if (part.empty() || part.size() > 64) return false;
  for (char c : part) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Store Store::New(std::string dir, crypto::KeyRing keys) {
  try {
    MkdirAll(dir, 0700);
  } catch (const Error&) {
    // Reported by the first Put, which creates the directories again.
  }
  return Store(std::move(dir), std::move(keys));
}

std::string Store::Path(std::string_view key) const {
  // The split is at the first slash, so a further one lands in the name and fails there:
  // "a/b/c.bin" leaves "b/c" as the name.
  size_t slash = key.find('/');
  if (slash == std::string_view::npos) throw Error(kErrInvalidKey);
  std::string_view scope = key.substr(0, slash);
  std::string_view rest = key.substr(slash + 1);
  // The length test refuses a bare ".bin" and keeps the subtractions below from wrapping around on
  // a shorter rest.
  if (!ValidKeyPart(scope) || rest.size() <= kSuffix.size() ||
      rest.substr(rest.size() - kSuffix.size()) != kSuffix ||
      !ValidKeyPart(rest.substr(0, rest.size() - kSuffix.size()))) {
    throw Error(kErrInvalidKey);
  }
  std::string path = dir_;
  path.append("/").append(scope).append("/").append(rest);
  return path;
}

Blob Store::Put(const Context& ctx, std::string_view scope, std::string_view name,
                std::istream& content, int64_t limit) const {
  if (!ValidKeyPart(scope) || !ValidKeyPart(name)) throw Error(kErrInvalidKey);
  std::string plain;
  // One byte beyond the limit tells an exact fit from an excess: with limit 100, up to 101 bytes
  // are read and the 101st means too large. A negative limit reads nothing and still ends in
  // kErrTooLarge.
  const int64_t cap = limit < 0 ? 0 : limit + 1;
  try {
    char buf[64 * 1024];
    while (static_cast<int64_t>(plain.size()) < cap) {
      int64_t want = std::min<int64_t>(sizeof buf, cap - static_cast<int64_t>(plain.size()));
      content.read(buf, want);
      std::streamsize got = content.gcount();
      plain.append(buf, static_cast<size_t>(got));
      // Tested before the short read below, or a failing stream would pass for one that ended and
      // its partial content would be stored.
      if (content.bad()) throw Error("stream failed");
      if (got < want) break;
    }
  } catch (const Error& e) {
    throw errors::Wrap("filestore: read", e);
  } catch (const std::ios_base::failure& e) {
    throw errors::Wrap("filestore: read", Error(e.what()));
  }
  if (static_cast<int64_t>(plain.size()) > limit) throw Error(kErrTooLarge);
  // The only look at the context, taken before the disk is touched; a cancellation after this
  // point does not stop the write.
  ctx.ThrowIfDone();

  Blob blob;
  blob.size = static_cast<int64_t>(plain.size());
  blob.sha256 = crypto::SHA256Hex(plain);
  std::string sealed;
  try {
    sealed = keys_.EncryptString(plain, ContextOf(scope, name));
  } catch (const Error& e) {
    throw errors::Wrap("filestore: encrypt", e);
  }
  blob.storage_key.append(scope).append("/").append(name).append(kSuffix);
  std::string path = Path(blob.storage_key);
  std::string scope_dir = dir_ + "/" + std::string(scope);
  try {
    MkdirAll(scope_dir, 0700);
  } catch (const Error& e) {
    throw errors::Wrap("filestore: mkdir", e);
  }

  TempFile tmp;
  // The same directory keeps the rename within one file system. The leading dot is refused in key
  // parts, so this name cannot clash with a stored file.
  std::string tmpl = scope_dir + "/.tmp-XXXXXX";
  tmp.fd = ::mkstemp(tmpl.data());
  if (tmp.fd < 0) throw errors::Wrap("filestore: create", SysError("open", tmpl, errno));
  // mkstemp has replaced the X's by now. Until this assignment the path is empty and the
  // destructor has nothing to unlink.
  tmp.path = tmpl;
  for (size_t at = 0; at < sealed.size();) {
    ssize_t n = ::write(tmp.fd, sealed.data() + at, sealed.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Wrap("filestore: write", SysError("write", tmp.path, errno));
    }
    at += static_cast<size_t>(n);
  }
  // Synced before the rename, so that a crash cannot leave the final name on content that never
  // reached the disk.
  if (::fsync(tmp.fd) != 0) throw errors::Wrap("filestore: sync", SysError("sync", tmp.path, errno));
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) throw errors::Wrap("filestore: close", SysError("close", tmp.path, errno));
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) {
    throw errors::Wrap("filestore: rename", SysError("rename", tmp.path, errno));
  }
  tmp.renamed = true;
  return blob;
}

std::string Store::Open(const Context& ctx, std::string_view scope, std::string_view name,
                        std::string_view key) const {
  std::string want(scope);
  want.append("/").append(name).append(kSuffix);
  if (key != want) throw Error(kErrInvalidKey);
  std::string path = Path(key);
  ctx.ThrowIfDone();

  std::string text;
  {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The sentinel lets callers test for kErrCorrupt while the message keeps the system's cause.
    if (fd < 0) throw errors::Wrap(kErrCorrupt.text(), SysError("open", path, errno)).WithSentinel(kErrCorrupt);
    char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first because close may overwrite errno.
        int err = errno;
        ::close(fd);
        throw errors::Wrap(kErrCorrupt.text(), SysError("read", path, err)).WithSentinel(kErrCorrupt);
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  }
  try {
    return keys_.DecryptString(TrimASCIISpace(text), ContextOf(scope, name));
  } catch (const Error&) {
    // The cause is dropped, so a wrong key and damaged content give the same message.
    throw Error(kErrCorrupt);
  }
}

void Store::Remove(std::string_view key) const {
  std::string path = Path(key);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw errors::Wrap("filestore: remove", SysError("remove", path, errno));
  }
}

// An exception leaving a destructor would end the program, so an Error from Remove stops here. The
// store is held by reference and must outlive the guard.
BlobGuard::~BlobGuard() {
  if (committed_) return;
  try {
    files_.Remove(key_);
  } catch (const Error&) {
  }
}

}  // namespace vorlo::filestore
