#pragma once

// Shared libraries opened on first use.
//
// Starting the server maps every library the executable names, and the client libraries of
// PostgreSQL and curl alone drag in Kerberos, LDAP, GnuTLS and a dozen more. Most runs need none
// of them: SQLite is the default store, and outgoing HTTP, SMTP, backup archives and PDF fonts
// come later, if at all. So the executable does not link them. This package defines the C
// functions the code calls (PQexec, curl_easy_perform, archive_read_new, hb_subset_or_fail, …)
// with the signatures of the libraries' own headers; the first call opens the library, resolves
// every function the code uses at once, and each wrapper then jumps straight to the real one.
//
// A library that cannot be opened, or lacks a function, makes that first call throw an Error
// that Is kErrLibraryUnavailable and names the library: the database open or the request fails
// with a clear message, the process goes on. A failed load is retried on the next call.

#include "base/error.h"

namespace vorlo::lazylib {

inline constexpr Sentinel kErrLibraryUnavailable{"lazylib: library unavailable"};

// The sonames of the installed Debian packages (libpq5, libcurl4, libarchive13,
// libharfbuzz-subset0). A new major version of one of these libraries changes its soname here.
inline constexpr const char* kPostgresClient = "libpq.so.5";
inline constexpr const char* kCurl = "libcurl.so.4";
inline constexpr const char* kArchive = "libarchive.so.13";
inline constexpr const char* kHarfBuzzSubset = "libharfbuzz-subset.so.0";

// An opened shared library, kept open for the life of the process. Not copyable.
class Library {
 public:
  // Opens `soname` (a static string). Throws kErrLibraryUnavailable with the loader's reason.
  explicit Library(const char* soname);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of `name` in the library or the libraries it depends on. Throws
  // kErrLibraryUnavailable when it has none. Safe from several threads.
  void* Symbol(const char* name) const;

 private:
  const char* soname_;
  void* handle_;
};

// Each opens its library and resolves every function the wrappers forward to, as the first call
// of a wrapper does; throws kErrLibraryUnavailable as above. For a clear failure before any work
// starts, and for the tests that check the wrappers against the installed libraries.
void RequirePostgresClient();
void RequireCurl();
void RequireArchive();
void RequireHarfBuzzSubset();

}  // namespace vorlo::lazylib

// Defines the struct `Api` with one pointer per function that `LIST` names (an X-macro list of
// the libraries' own function names) and `const Api& Getter()`, which opens `soname` and
// resolves them all at its first call. A throwing first call leaves nothing behind: the next
// call tries again.
#define VORLO_LAZY_API(Api, Getter, soname, LIST)                                          \
  struct Api {                                                                             \
    LIST(VORLO_LAZY_FIELD)                                                                 \
  };                                                                                       \
  const Api& Getter() {                                                                    \
    static const Api api = [] {                                                            \
      static const ::vorlo::lazylib::Library lib(soname);                                  \
      Api a;                                                                               \
      LIST(VORLO_LAZY_RESOLVE)                                                             \
      return a;                                                                            \
    }();                                                                                   \
    return api;                                                                            \
  }
#define VORLO_LAZY_FIELD(name) decltype(&::name) name;
#define VORLO_LAZY_RESOLVE(name) a.name = reinterpret_cast<decltype(a.name)>(lib.Symbol(#name));
