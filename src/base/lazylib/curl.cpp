// libcurl, opened when the first outgoing HTTP request or SMTP delivery starts.

#include <curl/curl.h>

#include <cstdarg>

#include "base/lazylib/lazylib.h"

// curl.h makes curl_easy_setopt and curl_easy_getinfo function-like macros (for type checks);
// the names below are parenthesised wherever a '(' follows them so that they stay names.

namespace vorlo::lazylib {
namespace {

#define VORLO_LAZY_CURL(X)                                                                  \
  X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform)         \
  X(curl_easy_setopt) X(curl_easy_strerror) X(curl_global_init) X(curl_slist_append)       \
  X(curl_slist_free_all)

VORLO_LAZY_API(CurlApi, Curl, kCurl, VORLO_LAZY_CURL)

}  // namespace

void RequireCurl() { Curl(); }

}  // namespace vorlo::lazylib

using vorlo::lazylib::Curl;

extern "C" {

void curl_easy_cleanup(CURL* curl) { Curl().curl_easy_cleanup(curl); }
CURL* curl_easy_init(void) { return Curl().curl_easy_init(); }
CURLcode curl_easy_perform(CURL* curl) { return Curl().curl_easy_perform(curl); }
const char* curl_easy_strerror(CURLcode code) { return Curl().curl_easy_strerror(code); }
CURLcode curl_global_init(long flags) { return Curl().curl_global_init(flags); }
curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  return Curl().curl_slist_append(list, data);
}
void curl_slist_free_all(curl_slist* list) { Curl().curl_slist_free_all(list); }

// Every option takes one argument whose type its number's range names.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  const auto& api = Curl();
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long value = va_arg(ap, long);
    rc = (api.curl_easy_setopt)(curl, option, value);
  } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
    using Func = void (*)();
    Func value = va_arg(ap, Func);
    rc = (api.curl_easy_setopt)(curl, option, value);
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    curl_off_t value = va_arg(ap, curl_off_t);
    rc = (api.curl_easy_setopt)(curl, option, value);
  } else {
    void* value = va_arg(ap, void*);
    rc = (api.curl_easy_setopt)(curl, option, value);
  }
  va_end(ap);
  return rc;
}

// Every piece of information is written through one pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  const auto& api = Curl();
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return (api.curl_easy_getinfo)(curl, info, out);
}

}  // extern "C"
