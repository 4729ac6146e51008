/*
 * Verifies the SVG output by parsing it back into a matrix and comparing that with what Encode
 * returned, so the path is tested without a renderer. Further tests pin the exact document for a
 * small hand-made matrix and the error for oversized input.
 */
#include "qrsvg/qrsvg.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>

namespace vorlo::qrsvg {
namespace {

// The matrix drawn by a document, read back from its path alone.
Matrix ReadBack(const std::string& svg, size_t* side) {
  int n = 0;
  std::string d;
  EXPECT_TRUE(RE2::FullMatch(
      svg,
      R"re(<svg xmlns="http://www\.w3\.org/2000/svg" viewBox="0 0 (\d+) \d+" shape-rendering="crispEdges"><rect width="\d+" height="\d+" fill="#fff"/><path fill="#000" d="([^"]*)"/></svg>)re",
      &n, &d))
      << svg;
  *side = static_cast<size_t>(n);
  Matrix m(*side, std::vector<bool>(*side, false));
  re2::StringPiece rest(d);
  int x, y, len, back;
  // Consume matches at the front of rest and advances it, so anything left after the loop is a
  // path command of another shape.
  while (RE2::Consume(&rest, R"(M(\d+) (\d+)h(\d+)v1h-(\d+)z)", &x, &y, &len, &back)) {
    EXPECT_EQ(len, back);
    EXPECT_GT(len, 0);
    for (int i = 0; i < len; ++i) {
      EXPECT_FALSE(m[y][x + i]) << "module drawn twice";
      m[y][x + i] = true;
    }
  }
  EXPECT_TRUE(rest.empty()) << rest;
  return m;
}

TEST(Render, PathReadsBackAsTheEncodersMatrix) {
  // Short, medium and long texts exercise symbols of different sizes.
  for (std::string text : {std::string("hi"), std::string("otpauth://totp/Vorlo:ana%40example.org"
                                                          "?algorithm=SHA1&digits=6&issuer=Vorlo"
                                                          "&period=30&secret=JBFHX9CSUMMI2IFV"),
                           std::string(500, 'x')}) {
    Matrix want = Encode(text);
    std::string svg = Render(text);
    EXPECT_EQ(svg, Render(text));  // byte for byte the same every time
    EXPECT_EQ(svg.find('\n'), std::string::npos);
    size_t side = 0;
    EXPECT_EQ(ReadBack(svg, &side), want);
    EXPECT_EQ(side, want.size());
    // A symbol of version v has 4v + 17 modules a side, plus 8 for the quiet zone, so the side is
    // 4v + 25.
    EXPECT_EQ((side - 25) % 4, 0u);
    // The quiet zone is light.
    for (size_t i = 0; i < side; ++i) {
      for (size_t q = 0; q < 4; ++q) {
        EXPECT_FALSE(want[q][i] || want[side - 1 - q][i] || want[i][q] || want[i][side - 1 - q]);
      }
    }
  }
  EXPECT_EQ(Encode("hi").size(), 29u);  // version 1
}

TEST(RenderMatrix, RunsPerRow) {
  Matrix m(29, std::vector<bool>(29, false));
  for (int x = 4; x <= 10; ++x) m[5][x] = true;
  // The light module at x = 11 splits the row into runs of 7 and 1.
  m[5][12] = true;
  EXPECT_EQ(RenderMatrix(m),
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29" shape-rendering="crispEdges">)"
            R"(<rect width="29" height="29" fill="#fff"/><path fill="#000" d="M4 5h7v1h-7zM12 5h1v1h-1z"/></svg>)");
  Matrix empty(29, std::vector<bool>(29, false));
  EXPECT_NE(RenderMatrix(empty).find(R"(d="")"), std::string::npos);
}

TEST(Render, RefusalIsAnError) {
  try {
    // The largest symbol holds 2331 bytes at level M, so 8000 cannot fit.
    Render(std::string(8000, 'x'));
    ADD_FAILURE() << "encoded";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("qrsvg: ")) << e.what();
  }
}

}  // namespace
}  // namespace vorlo::qrsvg
