// File-system helpers of backup and restore: private temporary directories, the listing of the
// stored files, and access confined beneath a directory (no path or link leads out of it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "backup/backup.h"

namespace vorlo::backup {

// A private directory (mode 0700) under the system's temporary directory, named
// "<prefix><pid>-XXXXXX" and locked while it lives, removed with everything in it when the
// object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

  // Removes the directories "<prefix>..." that a process killed before its cleanup left behind:
  // those of this user whose process is gone and whose lock nobody holds. Failures are ignored.
  static void RemoveStale(std::string_view prefix);

 private:
  std::string path_;
  int lock_ = -1;
};

// A new file that shows up under its final name only once it is complete and on disk. It is
// written under ".<name>.partial-<pid>-XXXXXX" in the same directory (locked while it lives);
// Commit syncs it and moves it to the final name without ever replacing a file there. Until
// then the final name holds nothing, so a process killed or failing part-way leaves no file
// that could pass for a finished one; the partial file goes with the object, and one that a
// killed process left behind is removed by the next AtomicFile for the same name.
class AtomicFile {
 public:
  // Refuses an existing `path` ("open <path>: File exists") before creating anything.
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The descriptor of the partial file, open for writing.
  int fd() const { return fd_; }
  const std::string& partial_path() const { return partial_; }
  // Syncs the partial file and gives it the final name; "link <path>: File exists" when a file
  // took the name meanwhile (the partial file is then removed, the other file kept).
  void Commit();

 private:
  std::string path_;
  std::string partial_;
  int fd_ = -1;
  bool committed_ = false;
};

// The lexical cleaning of a slash-separated path: repeated slashes, "." elements and ".."
// after a name are removed; "" becomes ".".
std::string CleanPath(std::string_view path);

// Whether `path` may name a stored file in an archive: "files/" followed by a non-empty
// relative path that cleaning leaves unchanged and that does not climb out.
bool ValidFilePath(std::string_view path);

// The regular files beneath `dir` in lexical walk order, each hashed and counted, with paths
// "files/<relative path>". Links and special files are skipped, and so is every file whose
// name begins with "." (the file store's temporary files); directories are descended into
// whatever their names. An empty or missing directory gives no files. Errors:
// "backup: files: <cause>".
std::vector<File> ListFiles(const std::string& dir);

// A directory opened as a confined root: every path below it is resolved one element at a
// time without following links, so nothing reached through it lies outside.
class Root {
 public:
  explicit Root(const std::string& dir);  // throws the file-system error
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // Opens `rel` for reading; returns the descriptor, which the caller closes.
  int OpenRead(std::string_view rel) const;
  // Creates or truncates `rel` (mode 0600) for writing, creating its parent directories (mode
  // 0700) as needed; returns the descriptor, which the caller closes.
  int Create(std::string_view rel) const;

 private:
  int OpenParent(std::string_view rel, bool create, std::string* base) const;
  int fd_ = -1;
  std::string dir_;
};

// A file-system error for `what` from errno, as "<what>: <reason>".
Error SysError(std::string_view what);

// A file descriptor owned by its scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a failure (a late write error surfaces here).
  void Close(std::string_view what) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw SysError(what);
  }

 private:
  int fd_;
};


}  // namespace vorlo::backup
