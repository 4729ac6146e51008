// libarchive, opened when the first backup archive is read.

#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>

#include "base/lazylib/lazylib.h"

namespace vorlo::lazylib {
namespace {

// Each name here becomes both a pointer field and a symbol lookup. A wrapper below whose name is
// not listed does not compile, so a new function needs an entry here and a wrapper.
#define VORLO_LAZY_ARCHIVE(X)                                                                \
  X(archive_entry_pathname) X(archive_entry_size) X(archive_entry_size_is_set)              \
  X(archive_error_string) X(archive_read_data) X(archive_read_free) X(archive_read_new)     \
  X(archive_read_next_header) X(archive_read_open) X(archive_read_support_format_tar)       \
  X(archive_set_error)

VORLO_LAZY_API(ArchiveApi, Archive, kArchive, VORLO_LAZY_ARCHIVE)

}  // namespace

// The returned reference is dropped; calling the getter is what loads the library.
void RequireArchive() { Archive(); }

}  // namespace vorlo::lazylib

using vorlo::lazylib::Archive;

extern "C" {

// Inside each wrapper the name after the dot is the pointer field, not this global function, so
// the call reaches the library instead of recursing.
const char* archive_entry_pathname(archive_entry* entry) {
  return Archive().archive_entry_pathname(entry);
}
la_int64_t archive_entry_size(archive_entry* entry) { return Archive().archive_entry_size(entry); }
int archive_entry_size_is_set(archive_entry* entry) {
  return Archive().archive_entry_size_is_set(entry);
}
const char* archive_error_string(archive* a) { return Archive().archive_error_string(a); }
// The result passes through unchanged, so the caller still has to tell a byte count from zero at
// the end and a negative error code.
la_ssize_t archive_read_data(archive* a, void* buf, size_t size) {
  return Archive().archive_read_data(a, buf, size);
}
int archive_read_free(archive* a) { return Archive().archive_read_free(a); }
archive* archive_read_new(void) { return Archive().archive_read_new(); }
int archive_read_next_header(archive* a, archive_entry** entry) {
  return Archive().archive_read_next_header(a, entry);
}
// The library receives the caller's own callbacks and client_data, so client_data must stay valid
// for as long as the archive may call them.
int archive_read_open(archive* a, void* client_data, archive_open_callback* open,
                      archive_read_callback* read, archive_close_callback* close) {
  return Archive().archive_read_open(a, client_data, open, read, close);
}
int archive_read_support_format_tar(archive* a) {
  return Archive().archive_read_support_format_tar(a);
}

// The message is formatted here and handed on as a plain string: a va_list cannot be
// forwarded to a variadic function. Longer messages are cut.
void archive_set_error(archive* a, int err, const char* format, ...) {
  // At most 1023 characters fit, as vsnprintf keeps the last byte for the terminator.
  char message[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  // The fixed "%s" keeps a percent sign in the finished text from being read as a format again, as
  // in "read failed at 42%".
  Archive().archive_set_error(a, err, "%s", message);
}

}  // extern "C"
