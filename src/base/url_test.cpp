#include "base/url.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

TEST(ParseURL, Components) {
  struct Case {
    std::string_view in;
    std::string_view scheme, user, password, host, path, query, fragment, opaque;
    std::string_view string;  // String(); empty means the input
  };
  const Case cases[] = {
      {"http://www.example.com", "http", "", "", "www.example.com", "", "", "", "", ""},
      {"HTTPS://Example.com:8443/a/b/?x=1#frag", "https", "", "", "Example.com:8443", "/a/b/",
       "x=1", "frag", "", "https://Example.com:8443/a/b/?x=1#frag"},
      {"postgres://vorlo:s3cr%40t@db.local:5432/vorlo?sslmode=disable", "postgres", "vorlo",
       "s3cr@t", "db.local:5432", "/vorlo", "sslmode=disable", "", "", ""},
      {"smtp://user@mail.example.com", "smtp", "user", "", "mail.example.com", "", "", "", "", ""},
      {"http://[::1]:8080/", "http", "", "", "[::1]:8080", "/", "", "", "", ""},
      {"http://[fe80::1%25en0]/", "http", "", "", "[fe80::1%en0]", "/", "", "", "", ""},
      {"http://x/a%20b/c%2Fd", "http", "", "", "x", "/a b/c/d", "", "", "", ""},
      {"http://x/p?", "http", "", "", "x", "/p", "", "", "", ""},
      {"mailto:a@b.c", "mailto", "", "", "", "", "", "", "a@b.c", ""},
      {"/relative/path?q", "", "", "", "", "/relative/path", "q", "", "", ""},
      {"//host/only", "", "", "", "host", "/only", "", "", "", ""},
      {"http://x#a%20b", "http", "", "", "x", "", "", "a b", "", ""},
  };
  for (const auto& c : cases) {
    URL u = ParseURL(c.in);
    EXPECT_EQ(u.scheme, c.scheme) << c.in;
    EXPECT_EQ(u.user ? u.user->username : "", c.user) << c.in;
    EXPECT_EQ(u.user ? u.user->password : "", c.password) << c.in;
    EXPECT_EQ(u.host, c.host) << c.in;
    EXPECT_EQ(u.path, c.path) << c.in;
    EXPECT_EQ(u.raw_query, c.query) << c.in;
    EXPECT_EQ(u.fragment, c.fragment) << c.in;
    EXPECT_EQ(u.opaque, c.opaque) << c.in;
    EXPECT_EQ(u.String(), c.string.empty() ? c.in : c.string) << c.in;
  }
}

TEST(ParseURL, HostnameAndPort) {
  struct Case {
    std::string_view in, hostname, port;
  };
  const Case cases[] = {
      {"http://localhost:8080", "localhost", "8080"},
      {"http://localhost", "localhost", ""},
      {"http://[::1]:9/", "::1", "9"},
      {"http://[::1]/", "::1", ""},
      {"http://127.0.0.1:/", "127.0.0.1", ""},
  };
  for (const auto& c : cases) {
    URL u = ParseURL(c.in);
    EXPECT_EQ(u.Hostname(), c.hostname) << c.in;
    EXPECT_EQ(u.Port(), c.port) << c.in;
  }
}

TEST(ParseURL, RefusalsNeverEchoTheInput) {
  for (std::string_view bad : {
           "://secret-pass@host",                 // missing scheme
           "http://user:secret-pass@host:port/",  // port not numeric
           "http://user:secret-pass@[::1",        // missing ']'
           "http://user:secret-pass@[::1]x/",     // garbage after ']'
           "http://us er:secret-pass@host/",      // invalid userinfo
           "http://user:secret-pass@ho st/",      // space in host
           "http://user:secret-pass@host/%zz",    // bad escape
           "http://user:secret-pass@host/%4",
           "http://user:secret-pass@ho%41st/",    // ASCII escaped in host
           "http://user:secret-pass\x01@host/",   // control character
           "secret-pass:x:y/z",                   // not a scheme: fine as opaque
           "a:b/c",
       }) {
    try {
      URL u = ParseURL(bad);
      // The last two parse (as an opaque URL); everything else must fail.
      EXPECT_FALSE(u.opaque.empty()) << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidURL));
      EXPECT_EQ(std::string(e.what()).find("secret-pass"), std::string::npos) << e.what();
    }
  }
}

TEST(ParseURL, ColonInFirstRelativeSegment) {
  EXPECT_THROW(ParseURL("1ab:cd"), Error);
  EXPECT_EQ(ParseURL("./1ab:cd").path, "./1ab:cd");
}

TEST(URL, Redacted) {
  EXPECT_EQ(ParseURL("postgres://vorlo:hunter2@db:5432/x").Redacted(),
            "postgres://vorlo:xxxxx@db:5432/x");
  EXPECT_EQ(ParseURL("smtp://user@mail").Redacted(), "smtp://user@mail");
  EXPECT_EQ(ParseURL("http://x/").Redacted(), "http://x/");
  EXPECT_EQ(ParseURL("smtps://a%2Fb:p%40ss@mail:465").String(), "smtps://a%2Fb:p%40ss@mail:465");
}

TEST(PathEscape, OneSegment) {
  EXPECT_EQ(PathEscape("scan 1.png"), "scan%201.png");
  EXPECT_EQ(PathEscape("a/b;c,d?e"), "a%2Fb%3Bc%2Cd%3Fe");
  EXPECT_EQ(PathEscape("AB-_.~$&+:=@"), "AB-_.~$&+:=@");
  EXPECT_EQ(PathEscape("\xc3\xa8\"%"), "%C3%A8%22%25");
}

TEST(QueryEscape, ReservedBytesAndBlanks) {
  EXPECT_EQ(QueryEscape("https://m.example:8443/x?a=b&c"),
            "https%3A%2F%2Fm.example%3A8443%2Fx%3Fa%3Db%26c");
  EXPECT_EQ(QueryEscape("AB12-CD34 _.~+@$,;"), "AB12-CD34+_.~%2B%40%24%2C%3B");
  EXPECT_EQ(QueryEscape("  \xc3\xa8"), "++%C3%A8");
  EXPECT_EQ(QueryEscape(""), "");
}

}  // namespace
}  // namespace vorlo
