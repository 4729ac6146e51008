/*
 * Feeds Sniff hand-built uploads and compares each outcome with an expected one. PNG and JPEG
 * write just enough of a header for the readers, with whatever size a case wants, so the limits
 * can be tried without real images. Check runs one case and covers both outcomes, a returned type
 * and size or a thrown sentinel. The last test pins answers of SniffContentType, on which Detect
 * builds.
 */
#include "filestore/sniff.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/mediatype.h"

namespace vorlo::filestore {
namespace {

// Appends the high byte first, the order in which the PNG reader takes its numbers.
void BE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

std::string PNG(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1A\n", 8);
  BE32(s, 13);
  std::string chunk = "IHDR";
  BE32(chunk, w);
  BE32(chunk, h);
  // Depth 8 with colour type 6, a pair the reader allows, then zero for compression, filter and
  // interlace.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  s += chunk;
  // The CRC is computed over the finished chunk, so a size out of range reaches the size check
  // instead of failing as a damaged header.
  BE32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), 17)));
  return s + "rest of the file";
}

std::string JPEG(uint16_t w, uint16_t h) {
  std::string s("\xFF\xD8", 2);
  // An APP0 segment of length 16, which the walk must step over to reach the frame header.
  s += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  s += std::string("\xFF\xFF\xC0\x00\x11\x08", 6);  // a fill byte before the frame marker
  s.push_back(static_cast<char>(h >> 8));
  s.push_back(static_cast<char>(h & 0xff));
  s.push_back(static_cast<char>(w >> 8));
  s.push_back(static_cast<char>(w & 0xff));
  // Three components of three bytes each, which with the 8 bytes before them make up the declared
  // length of 17 (0x11).
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return s + "\xFF\xD9";
}

// A null err means the upload must be accepted; otherwise the thrown error must be this one.
struct Want {
  std::string type;
  int w = 0, h = 0;
  const Sentinel* err = nullptr;
};

void Check(std::string_view name, std::string_view data, std::string_view declared, const Want& want) {
  try {
    Sniffed got = Sniff(data, declared);
    EXPECT_EQ(want.err, nullptr) << name << ": accepted";
    EXPECT_EQ(got.content_type, want.type) << name;
    EXPECT_EQ(got.width, want.w) << name;
    EXPECT_EQ(got.height, want.h) << name;
  } catch (const Error& e) {
    // ASSERT rather than EXPECT: want.err is dereferenced below, so an unexpected error must leave
    // the function here.
    ASSERT_NE(want.err, nullptr) << name << ": " << e.message();
    // Sentinels are compared by address, and the message must equal the sentinel's own text, which
    // shows that nothing was wrapped around it.
    EXPECT_EQ(e.sentinel(), want.err) << name << ": " << e.message();
    EXPECT_EQ(e.message(), want.err->text()) << name;
  }
}

TEST(Sniff, RasterAndPDF) {
  const std::string png = PNG(800, 600);
  Check("png", png, "image/png", {"image/png", 800, 600});
  Check("png with parameter", png, "image/png; name=\"a b.png\"", {"image/png", 800, 600});
  Check("capitals", png, " IMAGE/PNG ", {"image/png", 800, 600});
  Check("png as jpeg", png, "image/jpeg", {"", 0, 0, &kErrTypeMismatch});
  Check("image/jpg", JPEG(10, 10), "image/jpg", {"", 0, 0, &kErrUnsupportedType});
  Check("gif", "GIF89a....", "image/gif", {"", 0, 0, &kErrUnsupportedType});
  Check("16384 square", PNG(16384, 16384), "image/png", {"image/png", 16384, 16384});
  Check("too wide", PNG(16385, 10), "image/png", {"", 0, 0, &kErrBadImage});
  Check("zero high", PNG(10, 0), "image/png", {"", 0, 0, &kErrBadImage});
  // The signature is intact, so Detect still answers PNG, but 20 bytes are fewer than the 33 the
  // reader needs.
  Check("cut short", png.substr(0, 20), "image/png", {"", 0, 0, &kErrBadImage});
  std::string bad_crc = png;
  // Byte 20 is the top byte of the height; flipping a bit there makes the stored CRC stale.
  bad_crc[20] ^= 1;
  Check("damaged header", bad_crc, "image/png", {"", 0, 0, &kErrBadImage});
  Check("jpeg", JPEG(640, 480), "image/jpeg", {"image/jpeg", 640, 480});
  // The frame segment's length field sits at offset 23 and claims 17 bytes, but only 7 are left.
  Check("jpeg cut", JPEG(640, 480).substr(0, 30), "image/jpeg", {"", 0, 0, &kErrBadImage});
  Check("jpeg too high", JPEG(10, 20000), "image/jpeg", {"", 0, 0, &kErrBadImage});
  // Only fill bytes and restart markers after the start: the walk ends with the data.
  std::string loop("\xFF\xD8\xFF", 3);
  for (int i = 0; i < 10000; ++i) loop += std::string("\xFF\xD0\xFF\xFF", 4);
  Check("marker loop", loop, "image/jpeg", {"", 0, 0, &kErrBadImage});
  Check("jpeg zero length segment", std::string("\xFF\xD8\xFF\xE0\x00\x00", 6), "image/jpeg",
        {"", 0, 0, &kErrBadImage});
  Check("pdf", "%PDF-1.7\n...", "application/pdf", {"application/pdf", 0, 0});
  Check("text as pdf", "hello", "application/pdf", {"", 0, 0, &kErrTypeMismatch});
}

TEST(Sniff, Drawings) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 600"><rect/></svg>)";
  Check("plain", svg, "image/svg+xml", {"image/svg+xml", 800, 600});
  Check("declaration", "<?xml version=\"1.0\"?>\n" + svg, "image/svg+xml", {"image/svg+xml", 800, 600});
  Check("byte-order mark", "\xEF\xBB\xBF" + svg, "image/svg+xml", {"image/svg+xml", 800, 600});
  Check("comment after declaration", "<?xml version=\"1.0\"?><!-- made by hand -->" + svg, "image/svg+xml",
        {"image/svg+xml", 800, 600});
  // SniffContentType takes a leading comment for HTML, so SVGHead is never tried.
  Check("comment opener first is HTML", "<!-- x -->" + svg, "image/svg+xml", {"", 0, 0, &kErrTypeMismatch});
  Check("not a drawing", "<html><body></body></html>", "image/svg+xml", {"", 0, 0, &kErrTypeMismatch});
  Check("fraction view box", R"(<svg viewBox="0 0 800.75 600.2"/>)", "image/svg+xml", {"image/svg+xml", 800, 600});
  Check("width and height", R"(<svg width="100%" height="50mm"/>)", "image/svg+xml", {"image/svg+xml", 100, 50});
  Check("no size", R"(<svg width="auto"/>)", "image/svg+xml", {"image/svg+xml", 0, 0});
  // Each side is judged alone: 300000 exceeds 262144 and becomes 0, while 20 stays.
  Check("huge view box", R"(<svg viewBox="0 0 300000 20"/>)", "image/svg+xml", {"image/svg+xml", 0, 20});
  Check("fragment link", R"(<svg><use href="#a"/></svg>)", "image/svg+xml", {"image/svg+xml", 0, 0});
  // The delimiter x is needed where the text itself holds )" and would end a plain raw string
  // early.
  for (std::string_view bad : {
           R"x(<svg onload="alert(1)"/>)x", R"(<svg><script>x</script></svg>)",
           R"(<svg><SCRIPT>x</SCRIPT></svg>)", R"(<svg><foreignObject/></svg>)",
           R"(<svg><image href="https://evil.example/x.png"/></svg>)",
           R"(<svg><image xlink:href='data:image/png;base64,AAAA'/></svg>)",
           R"(<svg><image src = "//evil.example/x"/></svg>)", R"x(<svg><a href="javascript:x()"/></svg>)x",
           R"(<svg><iframe/></svg>)"}) {
    Check(bad, bad, "image/svg+xml", {"", 0, 0, &kErrUnsafeSVG});
  }
  // The DOCTYPE sits inside the root element, so the type check passes and SVGUnsafe has to catch
  // it.
  Check("doctype", "<?xml version=\"1.0\"?><svg><!DOCTYPE x></svg>", "image/svg+xml",
        {"", 0, 0, &kErrUnsafeSVG});
  // Known gap of the deny-list: a character reference hides the script address. Such a drawing
  // is stored, which is why stored drawings are only ever served sandboxed (respond::StoredFile).
  Check("character reference", R"x(<svg><a href="&#106;avascript:alert(1)"/></svg>)x", "image/svg+xml",
        {"image/svg+xml", 0, 0});
  // 16 MiB of drawing: scanned whole, once.
  std::string big = "<svg viewBox=\"0 0 10 10\">" + std::string(16 << 20, ' ') + "<script/></svg>";
  Check("16 MiB", big, "image/svg+xml", {"", 0, 0, &kErrUnsafeSVG});
}

TEST(SniffContentType, Subset) {
  EXPECT_EQ(SniffContentType("%PDF-1.7\n"), "application/pdf");
  EXPECT_EQ(SniffContentType(std::string("\x89PNG\r\n\x1A\nxxxx", 12)), "image/png");
  EXPECT_EQ(SniffContentType("  <html><body>"), "text/html; charset=utf-8");
  EXPECT_EQ(SniffContentType(" <?xml version='1.0'?>"), "text/xml; charset=utf-8");
  EXPECT_EQ(SniffContentType(std::string_view("ab\x00\x01", 4)), "application/octet-stream");
  EXPECT_EQ(SniffContentType("plain words"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace vorlo::filestore
