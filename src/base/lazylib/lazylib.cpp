#include "base/lazylib/lazylib.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace vorlo::lazylib {

Library::Library(const char* soname) : soname_(soname) {
  // RTLD_NOW: a library with unresolvable references fails here, at the first use, rather than
  // at some later call. RTLD_LOCAL keeps its symbols from satisfying anyone else's.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw Error(fmt::format("lazylib: cannot load {}: {}", soname, why ? why : "unknown reason"))
        .WithSentinel(kErrLibraryUnavailable);
  }
}

void* Library::Symbol(const char* name) const {
  // dlerror's state is per thread, and a symbol's address is never null for a function.
  void* sym = dlsym(handle_, name);
  if (sym == nullptr) {
    throw Error(fmt::format("lazylib: {} has no function {}", soname_, name))
        .WithSentinel(kErrLibraryUnavailable);
  }
  return sym;
}

}  // namespace vorlo::lazylib
