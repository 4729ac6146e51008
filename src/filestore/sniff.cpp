/*
 * Decides whether an upload is accepted as the type it was declared to be. Sniff holds the
 * declared type against the four accepted ones, then asks Detect what the bytes are and demands
 * the same answer. Raster images have their size read by PNGSize or JPEGSize from header bytes
 * alone, while drawings are scanned with SVGUnsafe before SVGSize looks for a size. The readers
 * only report what they found; turning a bad result into an error is left to Sniff.
 */
#include "filestore/sniff.h"

#include <re2/re2.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <optional>

#include "base/mediatype.h"

namespace vorlo::filestore {
namespace {

// Lets a byte-order mark, an XML declaration and comments stand before the root element. A DOCTYPE
// there does not match, so Detect returns nothing for it.
const RE2& SVGHead() {
  static const RE2 re(R"((?is)^(?:\x{FEFF})?\s*(?:<\?xml[^>]*\?>\s*)?(?:<!--.*?-->\s*)*<svg[\s>])");
  return re;
}
// A link matches only when its value starts with http:, https:, //, data: or javascript:, so
// href="#a" passes.
const RE2& SVGUnsafe() {
  static const RE2 re(
      R"((?i)<\s*script|<\s*foreignObject|<!ENTITY|<!DOCTYPE|javascript:|\son[a-z]+\s*=|<\s*(?:iframe|embed|object)\b|(?:href|src)\s*=\s*["']\s*(?:https?:|//|data:))");
  return re;
}
// Captures the whole part of the last two numbers: "0 0 800.75 600.2" gives 800 and 600.
const RE2& SVGViewBox() {
  static const RE2 re(
      R"((?is)<svg[^>]*\sviewBox\s*=\s*["']\s*[-\d.]+[\s,]+[-\d.]+[\s,]+(\d+)(?:\.\d*)?[\s,]+(\d+)(?:\.\d*)?\s*["'])");
  return re;
}
const RE2& SVGWidth() {
  static const RE2 re(R"((?is)<svg[^>]*\swidth\s*=\s*["']\s*(\d+))");
  return re;
}
const RE2& SVGHeight() {
  static const RE2 re(R"((?is)<svg[^>]*\sheight\s*=\s*["']\s*(\d+))");
  return re;
}

// The caller must have checked that four bytes exist at `at`. Each goes through uint8_t first,
// because a negative char such as 0x89 would set all the higher bits.
uint32_t BE32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}
uint16_t BE16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]));
}

// Overflow and a number above the limit both become 0, as 300000 does.
int Dimension(const std::string& digits) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || p != digits.data() + digits.size() || n > 262144) return 0;
  return static_cast<int>(n);
}

}  // namespace

namespace internal {

std::string_view Detect(std::string_view data) {
  std::string_view got = SniffContentType(data);
  if (got == "image/png" || got == "image/jpeg" || got == "application/pdf") return got;
  // Prefixes are compared because the sniffer appends a charset. A drawing without an XML
  // declaration comes back as text/plain, so SVGHead has to decide.
  if ((got.substr(0, 8) == "text/xml" || got.substr(0, 10) == "text/plain" ||
       got.substr(0, 13) == "image/svg+xml") &&
      RE2::PartialMatch(re2::StringPiece(data.data(), data.size()), SVGHead())) {
    return "image/svg+xml";
  }
  return "";
}

void SVGSize(std::string_view data, int& width, int& height) {
  re2::StringPiece in(data.data(), data.size());
  std::string w, h;
  if (RE2::PartialMatch(in, SVGViewBox(), &w, &h) ||
      (RE2::PartialMatch(in, SVGWidth(), &w) && RE2::PartialMatch(in, SVGHeight(), &h))) {
    width = Dimension(w);
    height = Dimension(h);
    return;
  }
  width = 0;
  height = 0;
}

bool PNGSize(std::string_view d, int64_t& width, int64_t& height) {
  // Signature, then the IHDR chunk: length 13, type, data, CRC.
  if (d.size() < 8 + 8 + 13 + 4 || d.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8) ||
      BE32(d, 8) != 13 || d.substr(12, 4) != "IHDR") {
    return false;
  }
  // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12, and is stored right
  // after them at 29.
  uint32_t crc = static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(d.data() + 12), 17));
  if (crc != BE32(d, 29)) return false;
  uint32_t w = BE32(d, 16), h = BE32(d, 20);
  uint8_t depth = static_cast<uint8_t>(d[24]), color = static_cast<uint8_t>(d[25]);
  bool ok = false;
  switch (color) {
    case 0: ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: ok = depth == 8 || depth == 16; break;
    default: ok = false;
  }
  if (!ok || d[26] != 0 || d[27] != 0 || static_cast<uint8_t>(d[28]) > 1) return false;
  if (w > 0x7fffffff || h > 0x7fffffff) return false;
  width = w;
  height = h;
  return true;
}

bool JPEGSize(std::string_view d, int64_t& width, int64_t& height) {
  if (d.size() < 2 || static_cast<uint8_t>(d[0]) != 0xFF || static_cast<uint8_t>(d[1]) != 0xD8) {
    return false;
  }
  size_t at = 2;
  // Every step moves forward by at least one byte, so the walk ends with the data.
  while (at < d.size()) {
    if (static_cast<uint8_t>(d[at]) != 0xFF) {  // stray bytes before a marker are skipped
      ++at;
      continue;
    }
    while (at < d.size() && static_cast<uint8_t>(d[at]) == 0xFF) ++at;  // fill bytes
    if (at >= d.size()) return false;
    uint8_t marker = static_cast<uint8_t>(d[at++]);
    // These markers carry no length field, so the walk goes straight on.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) return false;  // end of image before a frame header
    if (d.size() - at < 2) return false;
    // The length counts its own two bytes and `at` still points at them, so adding len later lands
    // just behind the segment.
    size_t len = BE16(d, at);
    if (len < 2 || d.size() - at < len) return false;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (len < 8) return false;
      size_t comps = static_cast<uint8_t>(d[at + 7]);
      // Each component takes three bytes: with 3 of them the segment must be 17 long.
      if ((comps != 1 && comps != 3 && comps != 4) || len != 8 + 3 * comps) return false;
      height = BE16(d, at + 3);
      width = BE16(d, at + 5);
      return true;
    }
    if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return false;  // a frame type this system does not take
    }
    at += len;
  }
  return false;
}

}  // namespace internal

Sniffed Sniff(std::string_view data, std::string_view declared) {
  std::string type = ParseMediaType(declared).value_or("");
  if (type != "image/png" && type != "image/jpeg" && type != "image/svg+xml" &&
      type != "application/pdf") {
    throw Error(kErrUnsupportedType);
  }
  std::string_view detected = internal::Detect(data);
  if (detected.empty() || detected != type) throw Error(kErrTypeMismatch);
  Sniffed out;
  out.content_type = type;
  if (type == "image/png" || type == "image/jpeg") {
    int64_t w = 0, h = 0;
    bool ok = type == "image/png" ? internal::PNGSize(data, w, h) : internal::JPEGSize(data, w, h);
    // A size of zero passes both readers and is refused here. The comparison is made in 64 bits,
    // before narrowing to int.
    if (!ok || w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) throw Error(kErrBadImage);
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
  } else if (type == "image/svg+xml") {
    if (RE2::PartialMatch(re2::StringPiece(data.data(), data.size()), SVGUnsafe())) {
      throw Error(kErrUnsafeSVG);
    }
    // A drawing without a readable size is still accepted, with 0.
    internal::SVGSize(data, out.width, out.height);
  }
  return out;
}

}  // namespace vorlo::filestore
