#include "base/mediatype.h"

#include <gtest/gtest.h>

namespace vorlo {
namespace {

using namespace std::string_view_literals;

TEST(SniffContentType, EverySignatureWholeAndCutShort) {
  struct Case {
    std::string_view body;  // the shortest body that carries the signature
    std::string_view want;
  };
  const Case cases[] = {
      {"<!DOCTYPE HTML>", "text/html; charset=utf-8"},
      {" \t\r\n\f<html ", "text/html; charset=utf-8"},
      {"<P>", "text/html; charset=utf-8"},
      {"<!-- ", "text/html; charset=utf-8"},
      {"<?xml", "text/xml; charset=utf-8"},
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"\xFE\xFF", "text/plain; charset=utf-16be"},
      {"\xFF\xFE", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"BM", "image/bmp"},
      {"RIFF\x10\x00\x00\x00WEBPVP"sv, "image/webp"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"OTTO", "font/otf"},
      {"\x00\x01\x00\x00"sv, "font/ttf"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.body)));
    EXPECT_EQ(SniffContentType(c.body), c.want);
    // Every shorter prefix is some other answer (the UTF-8 mark's answer is also that of plain
    // text), and none throws or reads past the body.
    for (size_t n = 0; n < c.body.size(); ++n) {
      std::string cut(c.body.substr(0, n));  // its own buffer, so a read past it is caught
      std::string_view got = SniffContentType(cut);
      if (c.want != "text/plain; charset=utf-8") {
        EXPECT_NE(got, c.want) << n << " bytes";
      }
    }
  }
  // RIFF bodies of every length up to the WebP tag, which once threw out_of_range.
  const std::string_view webp = "RIFF\xff\xf7\x00\x00WEBPVP8 "sv;
  for (size_t n = 4; n < 14; ++n) {
    std::string cut(webp.substr(0, n));
    EXPECT_NE(SniffContentType(cut), "image/webp") << n;
  }
  EXPECT_EQ(SniffContentType("RIFF"), "text/plain; charset=utf-8");
  EXPECT_EQ(SniffContentType("RIFF\xff\xf7"), "text/plain; charset=utf-8");
  EXPECT_EQ(SniffContentType("RIFF\x01\x00\x00\x00WAVE"sv), "application/octet-stream");
  EXPECT_EQ(SniffContentType(""), "text/plain; charset=utf-8");
  // Only the first 512 bytes count.
  EXPECT_EQ(SniffContentType(std::string(512, 'a') + '\x01'), "text/plain; charset=utf-8");
  EXPECT_EQ(SniffContentType(std::string(511, 'a') + '\x01'), "application/octet-stream");
}

TEST(ParseMediaType, Forms) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"application/json", "application/json"},
      {" Image/PNG ", "image/png"},
      {"text/plain; charset=utf-8", "text/plain"},
      {"image/png; name=\"a b;c.png\"", "image/png"},
      {"a/b; x=\"q\\\"uote\" ; y=1;", "a/b"},
      {"a/b;", "a/b"},
      {"application/", std::nullopt},
      {"/json", std::nullopt},
      {"json", std::nullopt},
      {"a b/c", std::nullopt},
      {"a/b; x", std::nullopt},
      {"a/b; x=", std::nullopt},
      {"a/b; x=\"open", std::nullopt},
      {"a/b; x=\"ends in a backslash\\", std::nullopt},
      {"a/b; x=1 y=2", std::nullopt},
      {"a/b; ; x=1", std::nullopt},
      {"image/png\v", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ParseMediaType(in), want) << in;
}

}  // namespace
}  // namespace vorlo
