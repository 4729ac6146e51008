#include "base/lazylib/lazylib.h"

#include <archive.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <hb.h>
#include <libpq-fe.h>

#include <cerrno>
#include <cstring>
#include <string>

// This test executable links none of the wrapped libraries: every C function below is the
// package's wrapper, which opens the library on first use.

namespace vorlo::lazylib {
namespace {

TEST(LazyLibrary, FailuresNameTheLibraryAndTheFunction) {
  struct Case {
    const char* soname;
    const char* symbol;  // null: only the load
    std::string want;
  };
  const Case cases[] = {
      {"libvorlo-absent.so.1", nullptr, "lazylib: cannot load libvorlo-absent.so.1: "},
      {"libc.so.6", "vorlo_absent_function", "lazylib: libc.so.6 has no function vorlo_absent_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soname);
    try {
      Library lib(c.soname);
      if (c.symbol != nullptr) lib.Symbol(c.symbol);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrLibraryUnavailable));
      EXPECT_EQ(std::string(e.what()).substr(0, c.want.size()), c.want) << e.what();
    }
  }
}

TEST(LazyLibrary, ResolvesAFunction) {
  Library lib("libc.so.6");
  auto* strlen_fn = reinterpret_cast<size_t (*)(const char*)>(lib.Symbol("strlen"));
  EXPECT_EQ(strlen_fn("marina"), 6u);
}

// Every function the wrappers forward to exists in the installed libraries.
TEST(LazyLibrary, InstalledLibrariesHaveEveryWrappedFunction) {
  EXPECT_NO_THROW(RequirePostgresClient());
  EXPECT_NO_THROW(RequireCurl());
  EXPECT_NO_THROW(RequireArchive());
  EXPECT_NO_THROW(RequireHarfBuzzSubset());
}

// curl's two variadic functions pass their one argument on by the type the option names.
TEST(LazyLibrary, CurlVariadicArgumentsArriveIntact) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  int marker = 0;
  // A pointer option, read back through a pointer-typed piece of information.
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_PRIVATE, &marker), CURLE_OK);
  void* back = nullptr;
  EXPECT_EQ(curl_easy_getinfo(h, CURLINFO_PRIVATE, &back), CURLE_OK);
  EXPECT_EQ(back, &marker);
  // long and curl_off_t options: curl refuses the out-of-range values, so they arrived as sent.
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXREDIRS, -2L), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40),
            CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-2)),
            CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  curl_easy_cleanup(h);
}

TEST(LazyLibrary, ArchiveErrorMessageIsFormattedOnce) {
  archive* a = archive_read_new();
  ASSERT_NE(a, nullptr);
  archive_set_error(a, EIO, "%s at %d%%", "read failed", 42);
  EXPECT_STREQ(archive_error_string(a), "read failed at 42%");
  archive_read_free(a);
}

TEST(LazyLibrary, HarfBuzzBlobKeepsItsBytes) {
  static const char kData[] = "glyf";
  hb_blob_t* blob = hb_blob_create(kData, 4, HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  unsigned int length = 0;
  EXPECT_EQ(hb_blob_get_data(blob, &length), kData);
  EXPECT_EQ(length, 4u);
  hb_blob_destroy(blob);
}

TEST(LazyLibrary, PostgresClientReportsARefusedConnection) {
  // A malformed connection string fails inside libpq without touching the network.
  PGconn* conn = PQconnectdb("vorlo_no_such_option=1");
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(PQstatus(conn), CONNECTION_BAD);
  EXPECT_NE(std::strstr(PQerrorMessage(conn), "vorlo_no_such_option"), nullptr);
  PQfinish(conn);
}

}  // namespace
}  // namespace vorlo::lazylib
