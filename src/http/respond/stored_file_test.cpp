/*
 * Runs StoredFile against a recorder and checks status, body and sent headers, once for drawings
 * and once for a type that must not get the drawing policy.
 */
#include "http/respond/stored_file.h"

#include <gtest/gtest.h>

#include "http/server/recorder.h"

namespace vorlo::http::respond {
namespace {

using server::Headers;
using server::Request;
using server::ResponseRecorder;

TEST(StoredFile, DrawingsAreSandboxed) {
  // Passes the upload checks (the script address is written with character references) yet
  // would run as a page of this origin if served bare.
  const std::string svg =
      R"x(<svg xmlns="http://www.w3.org/2000/svg"><a href="&#106;avascript:alert(1)"><rect width="9" height="9" style="fill:url(https://evil.example/x)"/></a></svg>)x";
  // The second spelling matches only after BaseType cuts the parameter and lower-cases the rest,
  // yet Content-Type must come back exactly as passed in.
  for (std::string_view type : {"image/svg+xml", "IMAGE/SVG+XML; charset=utf-8"}) {
    auto req = Request::ForTest("GET", "/file", Headers(), "");
    ResponseRecorder w;
    StoredFile(Context(), *req, w, type, svg);
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.body(), svg);
    EXPECT_EQ(w.sent_headers().Get("Content-Type"), type);
    // Spelled out instead of using the constant, so that a changed policy fails here.
    EXPECT_EQ(w.sent_headers().Get("Content-Security-Policy"),
              "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    EXPECT_EQ(w.sent_headers().Get("X-Content-Type-Options"), "nosniff");
  }
}

TEST(StoredFile, OtherTypesKeepTheirTypeAndRanges) {
  Headers h;
  // Both ends are inclusive: 0-3 asks for four bytes, "%PDF", hence 206 and not 200.
  h.Set("Range", "bytes=0-3");
  auto req = Request::ForTest("GET", "/file", h, "");
  ResponseRecorder w;
  // Set before the call to check that it survives.
  w.headers().Set("ETag", "\"abc\"");
  StoredFile(Context(), *req, w, "application/pdf", "%PDF-1.7 body");
  EXPECT_EQ(w.status(), 206);
  EXPECT_EQ(w.body(), "%PDF");
  EXPECT_EQ(w.sent_headers().Get("Content-Type"), "application/pdf");
  EXPECT_EQ(w.sent_headers().Get("ETag"), "\"abc\"");
  EXPECT_FALSE(w.sent_headers().Has("Content-Security-Policy"));
}

}  // namespace
}  // namespace vorlo::http::respond
