/*
 * Checks App mostly through a test HTTP server, comparing status, body and headers as a client
 * receives them. The applications under test come from a literal map, a temporary directory, an
 * empty map and the embedded trees, so each way of building an App meets the same serving rules.
 * CleanName has its own table, which pins path resolution without a server.
 */
#include "http/static/static.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/middleware/testing.h"

namespace vorlo::http::webapp {
namespace {

using middleware::TestServer;

// The contents are string literals, which live for the whole program, as the views in the map
// require. The tree includes a ".vite/" file that must stay hidden and a file under "sub/", which
// makes "sub" a directory without an entry of its own.
App TestApp() {
  return App("admin", "/admin/",
             {{"index.html", "<html>admin</html>"},
              {"assets/app-1a2b.js", "console.log(1)"},
              {"sw.js", "self.x=1"},
              {"site.webmanifest", "{}"},
              {"favicon.ico", "icon"},
              {".vite/manifest.json", "{}"},
              {"sub/inner.txt", "inner"}});
}

TEST(App, FilesCachingAndFallback) {
  TestServer srv(TestApp().Handler());
  struct Case {
    std::string method, path;
    int status;
    std::string body, cache, type;
  };
  // The traversal rows show cleaning and fallback together: "../../../etc/passwd" becomes
  // "etc/passwd", which is not in the tree and has no dot, so the index page answers, while
  // "etc/hosts.txt" has a dot and gets a 404. The "%2e%2e" row expects the dots to be decoded
  // before the name is cleaned, leaving "sub/inner.txt".
  const Case cases[] = {
      {"GET", "/admin/", 200, "<html>admin</html>", "no-cache", "text/html; charset=utf-8"},
      {"GET", "/admin/customers/42", 200, "<html>admin</html>", "no-cache", "text/html; charset=utf-8"},
      {"GET", "/admin/missing.png", 404, "404 page not found\n", "", "text/plain; charset=utf-8"},
      {"GET", "/admin/assets/app-1a2b.js", 200, "console.log(1)",
       "public, max-age=31536000, immutable", "text/javascript; charset=utf-8"},
      {"GET", "/admin/sw.js", 200, "self.x=1", "no-cache", "text/javascript; charset=utf-8"},
      {"GET", "/admin/site.webmanifest", 200, "{}", "public, max-age=3600", "application/manifest+json"},
      {"GET", "/admin/.vite/manifest.json", 404, "404 page not found\n", "", ""},
      {"GET", "/admin/sub", 200, "<html>admin</html>", "no-cache", ""},  // a directory
      {"GET", "/admin/../../../etc/passwd", 200, "<html>admin</html>", "no-cache", ""},
      {"GET", "/admin/../../../etc/hosts.txt", 404, "404 page not found\n", "", ""},
      {"GET", "/admin/assets/../../sw.js", 200, "self.x=1", "no-cache", ""},
      {"GET", "/admin/%2e%2e/%2e%2e/sub/inner.txt", 200, "inner", "public, max-age=3600", ""},
      {"GET", "/admin/index.html", 200, "<html>admin</html>", "no-cache", ""},
      {"DELETE", "/admin/", 405, "method not allowed\n", "", ""},
  };
  for (const Case& c : cases) {
    auto r = srv.Do(c.method, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    // An empty `cache` or `type` in a row means that header is not checked.
    if (!c.cache.empty()) {
      EXPECT_EQ(r.headers.Get("Cache-Control"), c.cache) << c.path;
    }
    if (!c.type.empty()) {
      EXPECT_EQ(r.headers.Get("Content-Type"), c.type) << c.path;
    }
  }
  auto sw = srv.Do("GET", "/admin/sw.js");
  EXPECT_EQ(sw.headers.Get("Service-Worker-Allowed"), "/admin/");
  EXPECT_EQ(srv.Do("DELETE", "/admin/").headers.Get("Allow"), "GET, HEAD");
  // Both ends of a byte range are inclusive, so 0-6 asks for seven bytes, the length of "console".
  auto range = srv.Do("GET", "/admin/assets/app-1a2b.js", {{"Range", "bytes=0-6"}});
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.body, "console");
}

TEST(App, FromDirectory) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "webapp-from-directory";
  // Clears what an interrupted run may have left; create_symlink below would throw if the link
  // already existed.
  fs::remove_all(dir);
  fs::create_directories(dir / "admin" / "assets");
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // FromDirectory reads them.
  auto write = [](const fs::path& p, std::string_view bytes) { std::ofstream(p) << bytes; };
  write(dir / "admin" / "index.html", "<html>fresh</html>");
  write(dir / "admin" / "assets" / "app-9.js", "run()");
  // Sits beside the tree, not in it, as the target for both the link and the ".." request.
  write(dir / "secret.txt", "outside");
  fs::create_symlink(dir / "secret.txt", dir / "admin" / "assets" / "link.js");

  // The App is a temporary that is gone after this statement; the copy inside the handler keeps
  // the loaded bytes alive.
  TestServer srv(App::FromDirectory(dir / "admin", "admin", "/admin/").Handler());
  EXPECT_EQ(srv.Do("GET", "/admin/").body, "<html>fresh</html>");
  EXPECT_EQ(srv.Do("GET", "/admin/customers").body, "<html>fresh</html>");
  EXPECT_EQ(srv.Do("GET", "/admin/assets/app-9.js").body, "run()");
  // A link in the tree is not followed out of it.
  EXPECT_EQ(srv.Do("GET", "/admin/assets/link.js").status, 404);
  // The name cleans to "secret.txt", which is no key of the map, and its dot rules out the index
  // page.
  EXPECT_EQ(srv.Do("GET", "/admin/../secret.txt").status, 404);

  // A tree that is not there serves the placeholder page, as a build without the web does.
  TestServer none(App::FromDirectory(dir / "booking", "booking", "/b/").Handler());
  // "demo" has no dot, so the request falls back to the index page, and without one the
  // placeholder names the application.
  auto page = none.Do("GET", "/b/demo");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("booking"), std::string::npos);
  // Failed EXPECT checks do not leave the test, so this cleanup still runs after them.
  fs::remove_all(dir);
}

TEST(App, PlaceholderWithoutAnIndex) {
  App admin("admin", "/admin/", {});
  EXPECT_FALSE(admin.Index().has_value());
  TestServer srv(admin.Handler());
  auto r = srv.Do("GET", "/admin/");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<html lang=\"it\">"), std::string::npos);
  EXPECT_NE(r.body.find("lang=\"en\""), std::string::npos);
  EXPECT_NE(r.body.find("«admin»"), std::string::npos);
  EXPECT_EQ(r.headers.Get("Cache-Control"), "no-cache");
  // The name is escaped before it enters the page, so markup in it shows as text.
  EXPECT_NE(PlaceholderPage("<b>").find("&lt;b&gt;"), std::string::npos);
}

// The embedded trees hold the built applications, or nothing but the loader in a build
// without Node.js: either way every page of the console answers, and the loader is there.
TEST(App, EmbeddedTrees) {
  App admin = App::Load("admin", "/admin/");
  App booking = App::Load("booking", "/b/");
  TestServer srv(admin.Handler());
  auto r = srv.Do("GET", "/admin/marina/harbour");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Cache-Control"), "no-cache");
  // The expected page depends on the build. When the console has an index page the booking tree
  // must have one too; otherwise the placeholder has to answer.
  if (admin.Index()) {
    EXPECT_EQ(r.body, *admin.Index());
    EXPECT_TRUE(booking.Index().has_value());
  } else {
    EXPECT_NE(r.body.find("«admin»"), std::string::npos);
  }

  // The loader is a file of the booking tree.
  TestServer loader([booking](const Context& ctx, server::Request& req, server::ResponseWriter& w) {
    // The name is fixed and the request path ignored, because "/embed.js" lies outside the "/b/"
    // prefix that the application's own handler strips.
    booking.ServeFile(ctx, req, w, "embed.js", false);
  });
  auto get = loader.Do("GET", "/embed.js");
  EXPECT_EQ(get.status, 200);
  EXPECT_NE(get.body.find("VorloBooking"), std::string::npos);
  EXPECT_EQ(get.headers.Get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(get.headers.Get("Cross-Origin-Resource-Policy"), "cross-origin");
  EXPECT_EQ(get.headers.Get("Cache-Control"), "public, max-age=3600");
  auto head = loader.Do("HEAD", "/embed.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // HEAD sends no body but must announce the length that GET would deliver.
  EXPECT_EQ(head.headers.Get("Content-Length"), std::to_string(get.body.size()));
}

TEST(CleanName, StaysInsideTheTree) {
  struct Case {
    std::string in, out;
  };
  // In "./a//b/." the dots and the empty segment between the slashes are skipped, leaving "a/b".
  // In "/a/b/.." the last segment removes "b", and the leading slash never reaches the result.
  const Case cases[] = {{"", ""},         {"a/b", "a/b"},    {"../../x", "x"},
                        {"a/../../b", "b"}, {"./a//b/.", "a/b"}, {"/a/b/..", "a"}};
  for (const Case& c : cases) EXPECT_EQ(CleanName(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorlo::http::webapp
